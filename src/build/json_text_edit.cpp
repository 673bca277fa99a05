#include "build/json_text_edit.h"

#include <optional>
#include <vector>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace tamso::build {
namespace {

struct Member {
  std::string key;
  size_t value_begin = 0;
  size_t value_end = 0;
};

struct ObjectLayout {
  std::vector<Member> members;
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
    ++i_;
    ObjectLayout layout;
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
      SkipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return std::nullopt;
      ++i_;
      SkipSpace();
      Member m;
      m.key = key->get<std::string>();
      m.value_begin = i_;
      if (!SkipValue()) return std::nullopt;
      m.value_end = i_;
      layout.members.push_back(std::move(m));
      SkipSpace();
      if (i_ >= s_.size()) return std::nullopt;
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

const Member* Find(const ObjectLayout& layout, std::string_view key) {
  for (const Member& m : layout.members) {
    if (m.key == key) return &m;
  }
  return nullptr;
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

  std::string out;
  out.reserve(text.size() + key.size() + raw.size() + 4);
  if (const Member* existing = Find(*inner, key)) {
    out.append(text.substr(0, existing->value_begin));
    out.append(raw);
    out.append(text.substr(existing->value_end));
    return out;
  }
  auto quoted_key = base::json::Write(base::json::Value(std::string(key)));
  if (!quoted_key.ok()) return quoted_key.error();
  out.append(text.substr(0, inner->close));
  if (!inner->members.empty()) out += ',';
  out += *quoted_key;
  out += ':';
  out.append(raw);
  out.append(text.substr(inner->close));
  return out;
}

}  // namespace tamso::build
