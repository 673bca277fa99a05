/*
 * Walks one cursor through JSON text that has already been validated, so the readers step over
 * punctuation and literals without checking them. A codec peeks at the kind, then calls the
 * matching reader; containers are loops over NextKey or NextElement, with each value consumed
 * before the next call. EnterField and LeaveField maintain the stacks from which Describe fills a
 * DecodeError, and DecodeError::Text later turns that into a sentence.
 */
#include "base/json/decoder.h"

#include <cassert>

#include "base/gotext.h"
#include "base/json/plain_runs.h"
#include "base/text.h"

namespace tamso::base::json {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at s[0..], or -1.
int32_t ReadU4(std::string_view s) {
  // Too short a text or anything but an escape gives -1, so AppendString can probe for the second
  // half of a surrogate pair wherever the first one ends.
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return -1;
  int32_t r = 0;
  for (size_t i = 2; i < 6; ++i) {
    int h = HexValue(s[i]);
    if (h < 0) return -1;
    r = r * 16 + h;
  }
  return r;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

namespace {

// The JSON value met, in words: "a string", "the number 1.5".
std::string GotWords(std::string_view value) {
  // Codecs send "number 1.5" when the kind was right but the value did not fit, and plain "number"
  // when the kind was wrong.
  if (value.starts_with("number ")) return "the number " + std::string(value.substr(7));
  if (value == "string") return "a string";
  if (value == "number") return "a number";
  if (value == "bool") return "a boolean";
  if (value == "array") return "a list";
  if (value == "object") return "an object";
  if (value == "null") return "null";
  return std::string(value);
}

// What a destination type takes, in words.
std::string ExpectedWords(std::string_view type) {
  if (type.starts_with("[]")) return "a list";
  if (type.starts_with("map[") || type.starts_with("struct ")) return "an object";
  if (type == "string") return "a string";
  if (type == "bool") return "true or false";
  if (type == "float64" || type == "float32") return "a number";
  if (type == "UUID") return "a UUID";
  if (type == "Time") return "an RFC 3339 time";
  for (std::string_view prefix : {"int", "uint"}) {
    if (!type.starts_with(prefix)) continue;
    std::string_view bits = type.substr(prefix.size());
    // "int64" leaves "64" and reads as a 64-bit integer; a name such as "interval" leaves letters
    // and falls through to the general wording.
    if (bits.empty() || bits.find_first_not_of("0123456789") != std::string_view::npos) break;
    if (prefix == "uint") return "a non-negative " + std::string(bits) + "-bit integer";
    return "a " + std::string(bits) + "-bit integer";
  }
  return "a value of type " + std::string(type);
}

}  // namespace

std::string DecodeError::Text() const {
  // What was decoded: the outermost record, else a record in place of which
  // another value came; a plain value needs no name.
  const std::string& what = !top.empty() ? top : (!expected.empty() ? type : top);
  // RecordTypeError outside any field leaves top empty but sets expected, so type supplies the
  // name: "decode Sample: expected an object, got a list".
  std::string text = what.empty() ? "" : "decode " + what + ": ";
  if (!field.empty()) text += "field " + Quote(field) + ": ";
  std::string wanted = expected.empty() ? ExpectedWords(type) : expected;
  // A number too large for a float is out of its range, not of its kind.
  if (value.starts_with("number ") && wanted == "a number") {
    wanted = "a number in the 64-bit float range";
  }
  text += "expected " + wanted + ", got " + GotWords(value);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

std::string_view KindName(const Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

Error WrongKind(std::string_view what, std::string_view field, const Value& v,
                std::string_view type) {
  // The initialisers follow the member order value, type, record, field, detail; top and expected
  // start out empty.
  DecodeError err{std::string(KindName(v)), std::string(type), {}, std::string(field), {}};
  err.top = std::string(what);
  if (!field.empty()) err.record = err.top;
  return Error::Of(std::move(err));
}

void Decoder::SkipSpace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    ++pos_;
  }
}

// Moves past white space only, so repeated calls agree. The first byte decides the kind, and in
// validated text whatever is not listed must start a number. A value must remain to be read.
Kind Decoder::Peek() {
  SkipSpace();
  assert(pos_ < text_.size());
  switch (text_[pos_]) {
    case 'n':
      return Kind::kNull;
    case 't':
    case 'f':
      return Kind::kBool;
    case '"':
      return Kind::kString;
    case '[':
      return Kind::kArray;
    case '{':
      return Kind::kObject;
    default:
      return Kind::kNumber;
  }
}

// Finds the end of a value by counting brackets outside strings. From {"a":"}"},1 it returns
// {"a":"}"} and leaves the cursor on the comma. The result is a view into the input, not a copy.
std::string_view Decoder::Raw() {
  SkipSpace();
  size_t start = pos_;
  int depth = 0;
  bool in_string = false;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character too, so that \" does not end the string.
        pos_ += 2;
        continue;
      }
      ++pos_;
      if (c == '"') {
        in_string = false;
        if (depth == 0) break;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++pos_;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
      ++pos_;
      continue;
    }
    if (c == '}' || c == ']') {
      // In 7] the bracket ends the number but stays unread, for NextElement to find.
      if (depth == 0) break;  // the end of the enclosing container
      --depth;
      ++pos_;
      if (depth == 0) break;
      continue;
    }
    if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':')) {
      break;
    }
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

void Decoder::ReadNull() {
  SkipSpace();
  pos_ += 4;
}

bool Decoder::ReadBool() {
  SkipSpace();
  bool value = text_[pos_] == 't';
  // Skips "true" or "false" by length; the caller must have peeked a bool.
  pos_ += value ? 4 : 5;
  return value;
}

std::string_view Decoder::ReadNumber() {
  return Raw();
}

std::string Decoder::ReadString() {
  std::string out;
  AppendString(out);
  return out;
}

// Copies unescaped stretches in one piece: run marks where the pending stretch starts, and flush
// appends it before anything is substituted. Each substitution must then reset run past the bytes
// it replaced, or they would be copied as well.
void Decoder::AppendString(std::string& out) {
  SkipSpace();
  assert(text_[pos_] == '"');
  ++pos_;
  size_t run = pos_;  // start of bytes copied unchanged
  auto flush = [&] { out.append(text_.substr(run, pos_ - run)); };
  // Picks out words with a byte the loop must examine: a quote, a backslash or one with its high
  // bit set.
  auto special = [](uint64_t word) {
    return (word & detail::kHighBits) != 0 || detail::WordHasByte(word, '"') ||
           detail::WordHasByte(word, '\\');
  };
  while (pos_ < text_.size()) {
    pos_ = detail::SkipPlainWords(text_, pos_, special);
    if (pos_ == text_.size()) break;
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      flush();
      ++pos_;
      return;
    }
    if (c == '\\') {
      flush();
      char e = text_[pos_ + 1];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t r = static_cast<char32_t>(ReadU4(text_.substr(pos_)));
          pos_ += 6;
          if (r >= 0xD800 && r < 0xE000) {
            int32_t r2 = ReadU4(text_.substr(pos_));
            if (r < 0xDC00 && r2 >= 0xDC00 && r2 < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(r2) - 0xDC00);
              pos_ += 6;
            } else {
              r = text::kRuneError;
            }
          }
          text::AppendRune(out, r);
          run = pos_;
          continue;
        }
        default:  // '"', '\\', '/'
          out += e;
          break;
      }
      pos_ += 2;
      run = pos_;
      continue;
    }
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    text::DecodedRune d = text::DecodeRune(text_.substr(pos_));
    // The size tells an invalid byte from a genuine U+FFFD, which takes three bytes and is copied
    // as it stands.
    if (d.rune == text::kRuneError && d.size == 1) {
      flush();
      text::AppendRune(out, text::kRuneError);
      ++pos_;
      run = pos_;
      continue;
    }
    pos_ += d.size;
  }
  flush();
}

void Decoder::BeginObject() {
  SkipSpace();
  ++pos_;
}

bool Decoder::NextKey(std::string& key) {
  SkipSpace();
  if (text_[pos_] == '}') {
    ++pos_;
    return false;
  }
  // The first key has no comma before it; validation has already ruled out a missing or extra one.
  if (text_[pos_] == ',') ++pos_;
  key.clear();
  AppendString(key);
  SkipSpace();
  ++pos_;  // ':'
  return true;
}

void Decoder::BeginArray() {
  SkipSpace();
  ++pos_;
}

// Leaves the cursor before the element, which the caller must consume, since the next call expects
// a comma or the closing bracket.
bool Decoder::NextElement() {
  SkipSpace();
  if (text_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') ++pos_;
  return true;
}

Error Decoder::TypeError(std::string_view value, std::string_view type) const {
  return FieldError(value, type, {});
}

Error Decoder::RecordTypeError(std::string_view value, std::string_view record) const {
  DecodeError err = Describe(value, record, {});
  // Set explicitly because ExpectedWords cannot tell that a bare record name stands for an object.
  err.expected = "an object";
  return Error::Of(std::move(err));
}

DecodeError Decoder::Describe(std::string_view value, std::string_view type,
                              std::string_view detail) const {
  DecodeError err{std::string(value), std::string(type), {}, {}, std::string(detail)};
  if (!records_.empty()) {
    err.record = std::string(records_.back());
    err.top = std::string(records_.front());
  }
  // Keys "owner" and then "id" give "owner.id". The path reflects the fields open now, so an error
  // must be built before LeaveField.
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (i > 0) err.field += '.';
    err.field += keys_[i];
  }
  return err;
}

Error Decoder::FieldError(std::string_view value, std::string_view type,
                          std::string_view detail) const {
  return Error::Of(Describe(value, type, detail));
}

Error Decoder::FieldError(std::string_view value, std::string_view type, const Error& cause) const {
  return Error::Of(Describe(value, type, cause.text()), cause);
}

// Stores views, not copies: the characters of record and key must stay alive and unchanged until
// the matching LeaveField. Both stacks grow and shrink together, which lets Describe pair the
// innermost record with the last key.
void Decoder::EnterField(std::string_view record, std::string_view key) {
  records_.push_back(record);
  keys_.push_back(key);
}

void Decoder::LeaveField() {
  records_.pop_back();
  keys_.pop_back();
}

}  // namespace tamso::base::json
