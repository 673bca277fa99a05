#include "platform/yaml/emitter.h"

#include <cstdio>
#include <vector>

#include "base/text.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/resolve.h"

namespace tamso::platform::yaml {
namespace {

constexpr int kIndent = 4;
// Implicit keys may not be longer than 1024 characters; longer ones are
// written in the explicit "? key" form.
constexpr size_t kMaxImplicitKeyBytes = 1000;

// Splits UTF-8 text into runes; false when it is not valid UTF-8.
bool Runes(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  while (!s.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(s);
    if (r.rune == base::text::kRuneError && r.size == 1) return false;
    out.push_back(r.rune);
    s.remove_prefix(r.size);
  }
  return true;
}

// Characters that every reader takes as they are, outside of quotes. Tabs and
// line breaks are excluded, and so are the characters that YAML 1.1 reads as
// line breaks and the byte order mark.
bool IsPlainPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c == 0xFFFE || c == 0xFFFF) return false;
  return c <= 0x10FFFF;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Plain text that is free of YAML syntax: no indicator or white space at the
// start, no white space at the end, no ": " or " #", no ':' at the end, only
// plain-printable characters.
bool PlainSyntaxOK(std::string_view text, const std::vector<char32_t>& runes) {
  if (runes.empty()) return false;
  for (char32_t c : runes) {
    if (!IsPlainPrintable(c)) return false;
  }
  if (base::text::IsSpace(runes.front()) || base::text::IsSpace(runes.back())) return false;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos ||
      text.back() == ':') {
    return false;
  }
  return true;
}

std::string QuotedScalar(std::string_view text) {
  std::string out = "\"";
  std::vector<char32_t> runes;
  Runes(text, runes);
  char buf[16];
  for (char32_t c : runes) {
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case 0:
        out += "\\0";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += buf;
    } else if (!IsPlainPrintable(c)) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      base::text::AppendRune(out, c);
    }
  }
  out += '"';
  return out;
}

// Whether a multi-line text can be a literal block that every reader reads
// back exactly: printable characters and tabs, at least one line with
// content, and no white space at the end of a line.
bool CanWriteLiteral(std::string_view text, const std::vector<char32_t>& runes) {
  if (text.find('\n') == std::string_view::npos) return false;
  bool content = false;
  for (size_t i = 0; i < runes.size(); ++i) {
    char32_t c = runes[i];
    if (c == '\n') {
      if (i > 0 && (runes[i - 1] == ' ' || runes[i - 1] == '\t')) return false;
      continue;
    }
    if (c != '\t' && !IsPlainPrintable(c)) return false;
    content = true;
  }
  if (runes.back() == ' ' || runes.back() == '\t') return false;
  return content;
}

class Writer {
 public:
  base::Status Root(const Node& n) {
    switch (n.kind) {
      case Kind::Mapping:
        if (n.children.empty()) {
          out_ += "{}\n";
          return base::Ok();
        }
        return Entries(n, 0, false, 1);
      case Kind::Sequence:
        if (n.children.empty()) {
          out_ += "[]\n";
          return base::Ok();
        }
        return Items(n, 0, false, 1);
      default:
        return ScalarLine(n, 0, true);
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  base::Status Entries(const Node& n, int indent, bool first_inline, int depth) {
    if (depth > kMaxDepth) return TooDeep();
    for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
      if (i > 0 || !first_inline) Pad(indent);
      const Node& key = n.children[i];
      const Node& value = n.children[i + 1];
      std::string key_text = TAMSO_TRY(KeyText(key));
      if (key_text.size() > kMaxImplicitKeyBytes) {
        out_ += "? ";
        out_ += key_text;
        out_ += '\n';
        Pad(indent);
        out_ += ':';
      } else {
        out_ += key_text;
        out_ += ':';
      }
      TAMSO_TRY(Value(value, indent, depth));
    }
    return base::Ok();
  }

  base::Status Items(const Node& n, int indent, bool first_inline, int depth) {
    if (depth > kMaxDepth) return TooDeep();
    for (size_t i = 0; i < n.children.size(); ++i) {
      if (i > 0 || !first_inline) Pad(indent);
      out_ += "- ";
      const Node& item = n.children[i];
      switch (item.kind) {
        case Kind::Mapping:
          if (item.children.empty()) {
            out_ += "{}\n";
          } else {
            TAMSO_TRY(Entries(item, indent + 2, true, depth + 1));
          }
          break;
        case Kind::Sequence:
          if (item.children.empty()) {
            out_ += "[]\n";
          } else {
            TAMSO_TRY(Items(item, indent + 2, true, depth + 1));
          }
          break;
        default:
          TAMSO_TRY(ScalarLine(item, indent, true));
      }
    }
    return base::Ok();
  }

  // A mapping value, written after the key's ':' (the key starts at `indent`).
  base::Status Value(const Node& v, int indent, int depth) {
    switch (v.kind) {
      case Kind::Mapping:
        if (v.children.empty()) {
          out_ += " {}\n";
          return base::Ok();
        }
        out_ += '\n';
        return Entries(v, indent + kIndent, false, depth + 1);
      case Kind::Sequence:
        if (v.children.empty()) {
          out_ += " []\n";
          return base::Ok();
        }
        out_ += '\n';
        return Items(v, indent + kIndent, false, depth + 1);
      default:
        out_ += ' ';
        return ScalarLine(v, indent, true);
    }
  }

  // Writes a scalar and ends the line. Block content goes at parent + 4.
  base::Status ScalarLine(const Node& n, int parent, bool allow_block) {
    if (n.kind == Kind::Alias) return base::Error("yaml: cannot write an alias");
    if (n.tag.empty() || n.tag == kStrTag) {
      if (!Runes(n.value, runes_)) return NotUTF8();
      if (allow_block && CanWriteLiteral(n.value, runes_)) {
        Literal(n.value, parent);
        return base::Ok();
      }
      out_ += CanWritePlain(n.value) ? n.value : QuotedScalar(n.value);
      out_ += '\n';
      return base::Ok();
    }
    std::string text = TAMSO_TRY(TypedText(n));
    out_ += text;
    out_ += '\n';
    return base::Ok();
  }

  base::Result<std::string> KeyText(const Node& key) {
    if (key.kind != Kind::Scalar) {
      return base::Error("yaml: cannot write a collection or alias as a mapping key");
    }
    if (key.tag.empty() || key.tag == kStrTag) {
      if (!Runes(key.value, runes_)) return NotUTF8();
      return CanWritePlain(key.value) ? key.value : QuotedScalar(key.value);
    }
    return TypedText(key);
  }

  // Plain text for an integer, float, boolean or null scalar.
  base::Result<std::string> TypedText(const Node& n) {
    if (n.tag != kIntTag && n.tag != kFloatTag && n.tag != kBoolTag && n.tag != kNullTag) {
      return base::Error("yaml: cannot write a scalar tagged " + n.tag);
    }
    if (n.tag == kNullTag && n.value.empty()) return std::string("null");
    if (!Runes(n.value, runes_)) return NotUTF8();
    if (!PlainSyntaxOK(n.value, runes_) || n.value.find('\n') != std::string::npos) {
      return base::Error("yaml: cannot write " + n.tag + " scalar \"" + n.value + "\" plain");
    }
    return n.value;
  }

  void Literal(std::string_view text, int parent) {
    size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n')
      ++trailing;
    std::string_view body = text.substr(0, text.size() - (trailing > 0 ? 1 : 0));
    // The first line with content decides the indentation unless told.
    size_t first = 0;
    while (first < body.size() && body[first] == '\n')
      ++first;
    bool indicator = first < body.size() && (body[first] == ' ' || body[first] == '\t');
    out_ += '|';
    if (indicator) out_ += std::to_string(kIndent);
    if (trailing == 0) out_ += '-';
    if (trailing > 1) out_ += '+';
    out_ += '\n';
    size_t start = 0;
    for (;;) {
      size_t end = body.find('\n', start);
      std::string_view line =
          body.substr(start, end == std::string_view::npos ? body.size() - start : end - start);
      if (!line.empty()) {
        Pad(parent + kIndent);
        out_ += line;
      }
      out_ += '\n';
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  void Pad(int n) { out_.append(static_cast<size_t>(n), ' '); }
  static base::Error TooDeep() {
    return base::Error("yaml: cannot write collections nested deeper than " +
                       std::to_string(kMaxDepth) + " levels");
  }
  static base::Error NotUTF8() { return base::Error("yaml: cannot write text that is not UTF-8"); }

  std::string out_;
  std::vector<char32_t> runes_;
};

}  // namespace

bool CanWritePlain(std::string_view text) {
  std::vector<char32_t> runes;
  if (!Runes(text, runes) || !PlainSyntaxOK(text, runes)) return false;
  // Indicators, and every first character with which a YAML 1.1 or 1.2
  // reader may resolve a number, date, null, merge or value key.
  static constexpr std::string_view kNoStart = "-?:,[]{}#&*!|>'\"%@`+.~<=0123456789";
  if (kNoStart.find(text[0]) != std::string_view::npos) return false;
  // Booleans and nulls of YAML 1.1, 1.2 and common extensions, in any case.
  static constexpr std::string_view kWords[] = {
      "y", "n", "yes", "no", "on", "off", "true", "false", "null", "nan", "inf", "none", "nil"};
  for (std::string_view w : kWords) {
    if (AsciiEqualFold(text, w)) return false;
  }
  return ResolvePlainTag(text) == kStrTag;
}

base::Result<std::string> Emit(const Node& root) {
  Writer w;
  TAMSO_TRY(w.Root(root));
  return w.Take();
}

std::string DoubleQuoted(std::string_view text) {
  return QuotedScalar(text);
}

}  // namespace tamso::platform::yaml
