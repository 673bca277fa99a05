// The JSON writer for everything the program prints or sends. Its bytes are
// those of Go's encoding/json: strings escaped as Go escapes them, integers
// exact, floats in Go's shortest round-trip layout (1, 1.5, 1e+21, 1e-7).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::base::json {

struct WriteOptions {
  // Two spaces per level, a line break after each member and element, ": "
  // after keys (empty objects and arrays stay "{}" and "[]").
  bool indent = false;
  // A line feed after the document.
  bool newline = false;
  // "<", ">" and "&" as \u003c, \u003e, \u0026, and inside raw values also
  // U+2028 and U+2029. Strings always escape U+2028 and U+2029, as Go does.
  bool escape_html = true;
};

// Request bodies and other compact texts.
inline constexpr WriteOptions kCompact{};
// The program's printed documents: indented, then a line feed.
inline constexpr WriteOptions kIndented{.indent = true, .newline = true};
// One compact line with a line feed.
inline constexpr WriteOptions kCompactLine{.newline = true};

// Builds one document. Calls must form a well-nested document (the codecs
// guarantee it); the first failure (a NaN, a raw value that is not JSON)
// sticks and is returned by Finish.
class Writer {
 public:
  explicit Writer(bool escape_html = true) : escape_html_(escape_html) {}
  // Streams the document to sink as it is built, laid out as the options
  // say (the same bytes as Finish), in pieces of about 64 KiB; Close writes
  // the rest. Bytes already streamed stay written when a value fails.
  Writer(std::ostream& sink, const WriteOptions& options);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // A member's key; its value follows.
  void Key(std::string_view key);

  void Null();
  void Bool(bool value);
  void Int(int64_t value);
  void Uint(uint64_t value);
  // NaN and infinities fail ("json: unsupported value: NaN").
  void Double(double value);
  // Invalid UTF-8 is written as \ufffd, one per bad byte.
  void String(std::string_view value);
  // The text of one JSON value, checked and compacted; `type_name` names the
  // source in the error for text that is not a single JSON value.
  void Raw(std::string_view text, std::string_view type_name = "RawJSON");

  // A whole tree (Value or OrderedValue); objects in the tree's key order.
  template <class J>
  void Tree(const J& v);

  void Fail(Error err);
  bool failed() const { return error_.has_value(); }

  // The document laid out as the options say, or the first failure.
  Result<std::string> Finish(const WriteOptions& options) &&;
  // A streaming writer's last bytes (and line feed), then the first failure;
  // the sink's state tells whether it took them all.
  Status Close() &&;

 private:
  void Separate();
  void LineBreak(size_t depth);
  void Spill();

  std::string out_;
  std::ostream* sink_ = nullptr;
  bool indent_ = false;  // laid out while streaming
  bool newline_ = false;
  std::vector<bool> has_elements_;  // one per open container
  bool after_key_ = false;
  bool escape_html_;
  std::optional<Error> error_;
};

// Writes a tree as one document.
template <class J>
Result<std::string> Write(const J& v, const WriteOptions& options = kCompact) {
  Writer w(options.escape_html);
  w.Tree(v);
  return std::move(w).Finish(options);
}

// Go's layout of a float64 (finite values only).
std::string FormatFloat(double value);

template <class J>
void Writer::Tree(const J& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Null();
    case nlohmann::json::value_t::boolean:
      return Bool(v.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Int(v.template get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Uint(v.template get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Double(v.template get<double>());
    case nlohmann::json::value_t::string:
      return String(v.template get_ref<const std::string&>());
    case nlohmann::json::value_t::binary:
      if (auto raw = RawNodeText(v)) return Raw(*raw);
      return Fail(Error("json: unsupported value: binary data"));
    case nlohmann::json::value_t::array:
      BeginArray();
      for (const auto& item : v)
        Tree(item);
      return EndArray();
    case nlohmann::json::value_t::object:
      BeginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {
        Key(it.key());
        Tree(it.value());
      }
      return EndObject();
  }
}

}  // namespace tamso::base::json
