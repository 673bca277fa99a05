/*
 * Turns a sequence of calls into JSON bytes. A key or value that is accepted first goes through
 * Separate, which settles the comma and line break before it, and is then appended to out_. A
 * writer with a sink lays out lines as it goes and hands out_ over in pieces; one without a sink
 * builds compact text, which Finish passes through Indent at the end, with the same result. The
 * first failure stays in error_ while later calls still run, and Close or Finish returns it.
 */
#include "base/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::base::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, uint32_t code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

constexpr bool IsHTMLSpecial(unsigned char c) {
  return c == '<' || c == '>' || c == '&';
}

// Whether an ASCII byte is written as it is, by whether "<", ">" and "&"
// are escaped; bytes from 0x80 on take the rune path.
struct PlainBytes {
  bool plain[2][256] = {};
  constexpr PlainBytes() {
    for (int html = 0; html < 2; ++html) {
      // Control characters below 0x20 stay false and so get escaped, while DEL (0x7f) counts as
      // plain.
      for (int c = 0x20; c < 0x80; ++c) {
        plain[html][c] = c != '"' && c != '\\' && !(html && IsHTMLSpecial(c));
      }
    }
  }
};
constexpr PlainBytes kPlainBytes;

// Go's encoding/json string escaping.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  const bool* plain = kPlainBytes.plain[escape_html ? 1 : 0];
  size_t i = 0;
  while (i < s.size() && plain[static_cast<unsigned char>(s[i])])
    ++i;
  // The leading plain run has only been scanned so far; start is 0, so the first flush copies it.
  // The room reserved is exact when nothing needs an escape.
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t start = 0;
  auto flush = [&] { out.append(s.substr(start, i - start)); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (plain[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush();
      if (const char* escape = text::ShortEscape(c, /*go_literal=*/false)) {
        out += escape;
      } else {
        AppendUnicodeEscape(out, c);
      }
      ++i;
      start = i;
      continue;
    }
    text::DecodedRune d = text::DecodeRune(s.substr(i));
    // The size tells a bad byte from a genuine U+FFFD in the input, which decodes to the same rune
    // but takes three bytes and is copied as it is.
    if (d.rune == text::kRuneError && d.size == 1) {
      flush();
      out += "\\ufffd";
      ++i;
      start = i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      flush();
      AppendUnicodeEscape(out, d.rune);
      i += d.size;
      start = i;
      continue;
    }
    i += d.size;
  }
  flush();
  out += '"';
}

// Compacts valid JSON text, escaping inside strings as AppendQuoted would for
// HTML characters (Go's compaction of marshalled values) and replacing
// invalid UTF-8.
void AppendCompact(std::string& out, std::string_view s, bool escape_html) {
  bool in_string = false;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c == '"') in_string = true;
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\\') {
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '"') in_string = false;
    if (c < 0x80) {
      if (escape_html && IsHTMLSpecial(c)) {
        AppendUnicodeEscape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    text::DecodedRune d = text::DecodeRune(s.substr(i));
    if (d.rune == text::kRuneError && d.size == 1) {
      out += "\\ufffd";
    } else if (escape_html && (d.rune == 0x2028 || d.rune == 0x2029)) {
      AppendUnicodeEscape(out, d.rune);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
}

// Go's Indent with an empty prefix and two spaces, over compact text.
std::string Indent(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  int depth = 0;
  // Set after an opening bracket and resolved by the next character: a closing bracket leaves {}
  // or [] on one line, anything else opens a new level. {"a":[]} becomes "{", a line with "a": []
  // two spaces in, and "}" on its own line.
  bool need_indent = false;
  bool in_string = false;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      out += c;
      if (c == '\\') {
        // Reads the byte after the backslash without a bounds check, so the text must be valid
        // JSON, where an escape is never cut off.
        out += s[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (need_indent && c != '}' && c != ']') {
      need_indent = false;
      ++depth;
      newline();
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        need_indent = true;
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      case '}':
      case ']':
        if (need_indent) {
          need_indent = false;
        } else {
          --depth;
          newline();
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The decimal digits of an integer.
template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  // The longest results, the smallest int64 and the largest uint64, take 20 characters, so
  // to_chars cannot run out of room and its error code needs no check.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

std::string FormatFloat(double value) {
  return base::FormatFloat(value, base::FloatForm::kJSON);
}

constexpr size_t kSpillBytes = 64 * 1024;

Writer::Writer(std::ostream& sink, const WriteOptions& options)
    : sink_(&sink),
      indent_(options.indent),
      newline_(options.newline),
      escape_html_(options.escape_html) {
  // Spill looks at the size only between elements, so the buffer passes kSpillBytes by whatever
  // the last element added; the extra quarter usually absorbs that without a reallocation.
  out_.reserve(kSpillBytes + kSpillBytes / 4);
}

void Writer::LineBreak(size_t depth) {
  static constexpr std::string_view kBreak =
      "\n                                                                ";
  // One append covers the usual depths; the test ensures that kBreak holds the line feed and all 2
  // * depth spaces. Deeper levels build the spaces separately.
  if (2 * depth < kBreak.size()) {
    out_.append(kBreak.data(), 1 + 2 * depth);
    return;
  }
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

void Writer::Spill() {
  // Without a sink nothing may leave out_, because Finish needs the whole document.
  if (sink_ == nullptr || out_.size() < kSpillBytes) return;
  sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  out_.clear();
}

void Writer::Separate() {
  // A value right after its key belongs to the member whose comma Key has already settled. For
  // {"a":1,"b":2}, Key("a") finds has_elements_.back() false and sets it, the 1 only clears
  // after_key_, and Key("b") writes the comma. At the top level has_elements_ is empty and nothing
  // is written.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;
  Spill();
  if (has_elements_.back()) out_ += ',';
  has_elements_.back() = true;
  if (indent_) LineBreak(has_elements_.size());
}

void Writer::BeginObject() {
  Separate();
  out_ += '{';
  has_elements_.push_back(false);
}

void Writer::EndObject() {
  // The closing bracket stands at the parent's depth, hence size() - 1 while this container is
  // still on the stack. An empty container gets no break and stays {}. Needs an open container, as
  // back() and pop_back() do.
  if (indent_ && has_elements_.back()) LineBreak(has_elements_.size() - 1);
  out_ += '}';
  has_elements_.pop_back();
}

void Writer::BeginArray() {
  Separate();
  out_ += '[';
  has_elements_.push_back(false);
}

void Writer::EndArray() {
  if (indent_ && has_elements_.back()) LineBreak(has_elements_.size() - 1);
  out_ += ']';
  has_elements_.pop_back();
}

void Writer::Key(std::string_view key) {
  Separate();
  AppendQuoted(out_, key, escape_html_);
  out_ += indent_ ? ": " : ":";
  // Set only after Separate has run for the key itself; set earlier, it would swallow the comma
  // between members.
  after_key_ = true;
}

void Writer::Null() {
  Separate();
  out_ += "null";
}

void Writer::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
}

void Writer::Int(int64_t value) {
  Separate();
  AppendInteger(out_, value);
}

void Writer::Uint(uint64_t value) {
  Separate();
  AppendInteger(out_, value);
}

void Writer::Double(double value) {
  // Rejected before Separate, so the failing value leaves no comma or line break of its own.
  if (std::isnan(value)) return Fail(Error("json: unsupported value: NaN"));
  if (std::isinf(value)) {
    return Fail(
        Error(value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf"));
  }
  Separate();
  out_ += FormatFloat(value);
}

void Writer::String(std::string_view value) {
  Separate();
  AppendQuoted(out_, value, escape_html_);
}

void Writer::Raw(std::string_view text, std::string_view type_name) {
  // AppendCompact and Indent rely on valid JSON, so the check has to come first.
  Status valid = Validate(text);
  if (!valid.ok()) {
    return Fail(Error::WithCause("json: error calling MarshalJSON for type " +
                                     std::string(type_name) + ": " + valid.error().text(),
                                 valid.error()));
  }
  Separate();
  // A writer without a sink also ends here, even for an indented document, since Finish indents
  // the whole text later.
  if (!indent_) return AppendCompact(out_, text, escape_html_);
  std::string compact;
  AppendCompact(compact, text, escape_html_);
  for (char c : Indent(compact)) {
    // Valid JSON strings hold no bare line feed, so each one here comes from Indent. LineBreak
    // adds the spaces of the enclosing level, and the spaces Indent wrote for the inner level
    // follow: inside one open container, the member of {"a":1} lands four spaces in.
    if (c == '\n') {
      LineBreak(has_elements_.size());
    } else {
      out_ += c;
    }
  }
}

void Writer::Fail(Error err) {
  if (!error_) error_ = std::move(err);
}

Status Writer::Close() && {
  if (newline_) out_ += '\n';
  // The remaining bytes are written even after a failure; the error is reported afterwards.
  if (sink_ != nullptr && !out_.empty()) {
    sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
  }
  out_.clear();
  if (error_) return std::move(*error_);
  return Ok();
}

Result<std::string> Writer::Finish(const WriteOptions& options) && {
  if (error_) return std::move(*error_);
  // Only indent and newline are read from options here: HTML escaping was fixed when the writer
  // was constructed and is already in out_.
  std::string out = options.indent ? Indent(out_) : std::move(out_);
  if (options.newline) out += '\n';
  return out;
}

}  // namespace tamso::base::json
