// Reading values out of validated JSON text, for the codecs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::base::json {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

// "null", "bool", "number", "string", "array", "object": the words of the
// decoding errors.
std::string_view KindName(Kind kind);

// A value that does not fit the type it is decoded into. Its text names the
// record being decoded (the outermost one), the field's key path and what
// was wanted against what was found:
//   decode Sample: field "count": expected a 64-bit integer, got a string
//   expected a number in the 64-bit float range, got the number 1e400
// with ": " and the detail appended when there is one (a UUID or time that
// does not parse, a custom decoder's failure).
struct DecodeError {
  std::string value;   // the JSON kind, "number 1.5" for a number that does not fit
  std::string type;    // the destination type
  std::string record;  // the innermost record being decoded; empty at the top level
  std::string field;   // the keys from the outermost record down, joined by "."
  std::string detail;
  std::string top;       // the outermost record being decoded; empty at the top level
  std::string expected;  // what the type takes, in words; empty to derive it from type

  std::string Text() const;
};

// A pull reader over text that json::Validate accepted. The codecs consume one
// value each; the reader also tracks which record field is being decoded so
// that errors can name it.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  // The kind of the next value (white space skipped).
  Kind Peek();

  // Consumes the next value and returns its exact text.
  std::string_view Raw();
  void Skip() { Raw(); }

  void ReadNull();
  bool ReadBool();
  // The number's text as written.
  std::string_view ReadNumber();
  // The string's content; invalid UTF-8 and lone surrogate escapes become
  // U+FFFD.
  std::string ReadString();

  // Objects: BeginObject consumes "{"; each NextKey reads one key and its
  // colon and returns true, or consumes "}" and returns false. The caller
  // consumes the member's value before the next call.
  void BeginObject();
  bool NextKey(std::string& key);
  // Arrays: BeginArray consumes "["; NextElement returns true when an element
  // follows, or consumes "]" and returns false.
  void BeginArray();
  bool NextElement();

  // Errors naming the value being decoded (see DecodeError).
  Error TypeError(std::string_view value, std::string_view type) const;
  // A value in place of a record (which takes an object).
  Error RecordTypeError(std::string_view value, std::string_view record) const;
  Error FieldError(std::string_view value, std::string_view type, std::string_view detail) const;
  // The same with cause's text as the detail; cause stays reachable.
  Error FieldError(std::string_view value, std::string_view type, const Error& cause) const;

  // Field context, kept by the record codecs.
  void EnterField(std::string_view record, std::string_view key);
  void LeaveField();

 private:
  void SkipSpace();
  // The next string's content appended to out.
  void AppendString(std::string& out);
  DecodeError Describe(std::string_view value, std::string_view type,
                       std::string_view detail) const;

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string_view> records_;
  std::vector<std::string_view> keys_;
};

// The kind of a parsed value, in the words of DecodeError.
std::string_view KindName(const Value& v);

// The DecodeError for a parsed value of the wrong kind, for code that reads
// a tree by hand: what is decoded ("device state answer"), the key path of
// the field (empty for the whole value) and the type it takes.
Error WrongKind(std::string_view what, std::string_view field, const Value& v,
                std::string_view type);

// Reads a number's text as a double: false for a value beyond the double
// range; one too small reads as zero, as in Go.
bool ParseFloat(std::string_view text, double& out);

// Reads the next value as a tree (numbers as in json::Parse).
Status ReadTree(Decoder& d, Value& out, const ParseOptions& options = {});
Status ReadTree(Decoder& d, OrderedValue& out, const ParseOptions& options = {});

}  // namespace tamso::base::json
