/*
 * Sets a member in JSON text by splicing at byte offsets, so the rest of the document keeps its
 * formatting. Scanner finds where the members of an object begin and end, first for the document
 * and then for the nested object. StyleOf reads the layout from the nested object's existing
 * members, and Laid spreads the compact value out to match. The result is a new string joined from
 * the untouched text before and after the edit.
 */
#include "build/json_text_edit.h"

#include <optional>
#include <vector>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace tamso::build {
namespace {

// Offsets count from the start of the whole text, not of the object, and each end is one past the
// last byte. They can therefore cut the document directly.
struct Member {
  std::string key;
  size_t key_begin = 0;  // of the opening quote
  size_t key_end = 0;    // after the closing quote
  size_t value_begin = 0;
  size_t value_end = 0;
};

struct ObjectLayout {
  std::vector<Member> members;
  size_t open = 0;   // offset of the opening brace
  size_t close = 0;  // offset of the closing brace
};

// Walks JSON text by offsets. Checks bounds everywhere, so text that is not
// JSON fails instead of being read past its end.
class Scanner {
 public:
  Scanner(std::string_view text, size_t at) : s_(text), i_(at) {}

  size_t at() const { return i_; }

  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  bool SkipString() {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        ++i_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  bool SkipValue() {
    SkipSpace();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '"') return SkipString();
    if (c == '{' || c == '[') {
      // Braces and brackets share one counter, and their kinds are not matched against each other.
      // Strings are skipped whole, so a brace inside one does not count. The first character is an
      // opener, so depth is at least 1 before the first decrement.
      size_t depth = 0;
      while (i_ < s_.size()) {
        char d = s_[i_];
        if (d == '"') {
          if (!SkipString()) return false;
          continue;
        }
        ++i_;
        if (d == '{' || d == '[') {
          ++depth;
        } else if (d == '}' || d == ']') {
          if (--depth == 0) return true;
        }
      }
      return false;
    }
    // A number or literal runs up to a delimiter or white space and is not checked further. An
    // empty run, as in {"a":,}, fails.
    size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' &&
           s_[i_] != '\t' && s_[i_] != '\n' && s_[i_] != '\r') {
      ++i_;
    }
    return i_ > start;
  }

  // The members of the object that starts here (after white space).
  std::optional<ObjectLayout> Object() {
    SkipSpace();
    if (i_ >= s_.size() || s_[i_] != '{') return std::nullopt;
    ObjectLayout layout;
    layout.open = i_++;
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      layout.close = i_++;
      return layout;
    }
    for (;;) {
      SkipSpace();
      size_t key_begin = i_;
      if (!SkipString()) return std::nullopt;
      auto key = base::json::Parse(s_.substr(key_begin, i_ - key_begin));
      if (!key.ok() || !key->is_string()) return std::nullopt;
      size_t key_end = i_;
      SkipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return std::nullopt;
      ++i_;
      SkipSpace();
      Member m;
      m.key = key->get<std::string>();
      m.key_begin = key_begin;
      m.key_end = key_end;
      m.value_begin = i_;
      if (!SkipValue()) return std::nullopt;
      m.value_end = i_;
      layout.members.push_back(std::move(m));
      SkipSpace();
      if (i_ >= s_.size()) return std::nullopt;
      // After a comma the loop demands another key, so a trailing comma makes the object fail.
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != '}') return std::nullopt;
      layout.close = i_++;
      return layout;
    }
  }

 private:
  std::string_view s_;
  size_t i_;
};

// The pointer refers into layout and is valid as long as the layout is.
const Member* Find(const ObjectLayout& layout, std::string_view key) {
  for (const Member& m : layout.members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

bool IsIndentChar(char c) {
  return c == ' ' || c == '\t';
}

// The blanks before `at` when only blanks precede it on its line.
std::optional<std::string> LineIndent(std::string_view text, size_t at) {
  size_t begin = at;
  while (begin > 0 && IsIndentChar(text[begin - 1]))
    --begin;
  // In {"a":1} the key follows a brace, so there is no indent to report; the start of the text
  // counts as the start of a line.
  if (begin > 0 && text[begin - 1] != '\n') return std::nullopt;
  return std::string(text.substr(begin, at - begin));
}

// How a multi-line object lays out its members: their indentation, one
// level of it, the text between a key and its value, and the line break.
struct MemberStyle {
  std::string indent;
  std::string unit;
  std::string colon;
  std::string newline;
};

MemberStyle StyleOf(std::string_view text, const ObjectLayout& layout) {
  MemberStyle style;
  style.newline = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string closing = LineIndent(text, layout.close).value_or("");
  std::optional<std::string> indent;
  // Searches from the last member back, since a new one is placed after it, and skips members that
  // share a line with earlier text.
  for (auto m = layout.members.rbegin(); m != layout.members.rend() && !indent; ++m)
    indent = LineIndent(text, m->key_begin);
  // One level is what the members have beyond the closing brace: 4 blanks against 2 gives a unit
  // of 2. If that comparison fails, the brace's own indent serves as the unit, or two blanks when
  // it has none.
  if (indent && indent->size() > closing.size() && indent->starts_with(closing)) {
    style.unit = indent->substr(closing.size());
  } else {
    style.unit = closing.empty() ? "  " : closing;
  }
  style.indent = indent.value_or(closing + style.unit);
  style.colon = ": ";
  if (!layout.members.empty()) {
    const Member& last = layout.members.back();
    std::string_view between = text.substr(last.key_end, last.value_begin - last.key_end);
    // A separator containing a line break is not copied; ": " stays in use then.
    if (between.find('\n') == std::string_view::npos) style.colon = std::string(between);
  }
  return style;
}

// Compact JSON laid out one member or element a line, nested levels
// indented by the style's unit below `indent`; empty containers stay "{}".
std::string Laid(std::string_view compact, const std::string& indent, const MemberStyle& style) {
  std::string out;
  size_t depth = 0;
  auto line = [&] {
    out += style.newline;
    out += indent;
    for (size_t i = 0; i < depth; ++i)
      out += style.unit;
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (c == '"') {
      size_t end = i + 1;
      // Copies strings whole, so commas, colons and brackets inside them cause no line breaks.
      while (end < compact.size() && compact[end] != '"')
        end += compact[end] == '\\' ? 2 : 1;
      out.append(compact.substr(i, end + 1 - i));
      i = end;
    } else if (c == '{' || c == '[') {
      out += c;
      if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
        out += compact[++i];
        continue;
      }
      ++depth;
      line();
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
      line();
      out += c;
    } else if (c == ',') {
      out += c;
      line();
    } else if (c == ':') {
      out += style.colon;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool hasTopLevelMember(std::string_view text, std::string_view key) {
  auto top = Scanner(text, 0).Object();
  return top && Find(*top, key) != nullptr;
}

base::Result<std::string> setNestedMember(std::string_view text, std::string_view object,
                                          std::string_view key, std::string_view raw) {
  auto top = Scanner(text, 0).Object();
  if (!top) return base::Error("the document is not an object");
  const Member* outer = Find(*top, object);
  if (!outer) return base::Error(std::string(object) + " is missing");
  auto inner = Scanner(text, outer->value_begin).Object();
  if (!inner) return base::Error(std::string(object) + " is not an object");

  // A one-line object takes the member as it is; a multi-line one gets it
  // laid out as its own members are.
  const bool multiline =
      text.substr(inner->open, inner->close - inner->open).find('\n') != std::string_view::npos;
  const MemberStyle style = StyleOf(text, *inner);
  std::string out;
  out.reserve(text.size() + key.size() + raw.size() * 2 + 4);
  if (const Member* existing = Find(*inner, key)) {
    out.append(text.substr(0, existing->value_begin));
    if (multiline) {
      // Uses the indent of the member being replaced, which may differ from that of its siblings,
      // and falls back to the common one if the key does not start its line.
      out += Laid(raw, LineIndent(text, existing->key_begin).value_or(style.indent), style);
    } else {
      out.append(raw);
    }
    out.append(text.substr(existing->value_end));
    return out;
  }
  // Writes the key as a JSON string, so quotes or backslashes in it are escaped.
  auto quoted_key = base::json::Write(base::json::Value(std::string(key)));
  if (!quoted_key.ok()) return quoted_key.error();
  if (!multiline) {
    out.append(text.substr(0, inner->close));
    if (!inner->members.empty()) out += ',';
    out += *quoted_key;
    out += ':';
    out.append(raw);
    out.append(text.substr(inner->close));
    return out;
  }
  // After the last member (or the opening brace), on a line of its own.
  size_t at = inner->members.empty() ? inner->open + 1 : inner->members.back().value_end;
  out.append(text.substr(0, at));
  if (!inner->members.empty()) out += ',';
  out += style.newline;
  out += style.indent;
  out += *quoted_key;
  out += style.colon;
  out += Laid(raw, style.indent, style);
  out.append(text.substr(at));
  return out;
}

}  // namespace tamso::build
