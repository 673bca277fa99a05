/*
 * Holds the non-template parts of the codecs: scalar decoding, schema building and key folding.
 * Each decoder peeks at the kind, consumes a null without touching the destination, and assigns
 * only after the value has converted, so a failed decode leaves the destination as it was.
 * AcceptNull widens a finished schema for optional types.
 */
#include "base/json/codec.h"

#include <algorithm>

#include "base/text.h"
#include "base/uuid_parse_error.h"

namespace tamso::base::json {

// Records are told apart by address and kept as a stack. A refused record is not pushed, so Leave
// may follow only a call that returned true; otherwise it would pop an enclosing record.
bool SchemaContext::Enter(const void* record) {
  if (std::find(open_.begin(), open_.end(), record) != open_.end()) return false;
  open_.push_back(record);
  return true;
}

OrderedValue TypeSchema(std::string_view type) {
  OrderedValue s = OrderedValue::object();
  s["type"] = type;
  return s;
}

OrderedValue TypeSchema(std::string_view type, std::string_view key, OrderedValue sub) {
  OrderedValue s = TypeSchema(type);
  s[std::string(key)] = std::move(sub);
  return s;
}

OrderedValue AnySchema() {
  return OrderedValue::object();
}

OrderedValue Codec<bool>::Schema(SchemaContext&) {
  return TypeSchema("boolean");
}
OrderedValue Codec<double>::Schema(SchemaContext&) {
  return TypeSchema("number");
}
OrderedValue Codec<std::string>::Schema(SchemaContext&) {
  return TypeSchema("string");
}
OrderedValue Codec<UUID>::Schema(SchemaContext&) {
  return TypeSchema("string");
}
OrderedValue Codec<Time>::Schema(SchemaContext&) {
  return TypeSchema("string");
}
OrderedValue Codec<RawJSON>::Schema(SchemaContext&) {
  return AnySchema();
}

OrderedValue AcceptNull(OrderedValue schema) {
  auto type = schema.find("type");
  if (type != schema.end()) {
    if (type->is_string()) {
      // {"type":"string"} becomes {"type":["string","null"]}; a second pass takes the array branch
      // and adds nothing.
      if (*type != "null") *type = OrderedValue::array({*type, "null"});
      return schema;
    }
    if (type->is_array()) {
      if (std::find(type->begin(), type->end(), "null") == type->end()) type->push_back("null");
      return schema;
    }
  }
  if (schema.empty()) return schema;  // accepts anything already
  OrderedValue wrapped = OrderedValue::object();
  // A schema without a type to extend, such as one that is itself an anyOf, becomes one
  // alternative beside null.
  wrapped["anyOf"] = OrderedValue::array({std::move(schema), TypeSchema("null")});
  return wrapped;
}

std::string FoldKey(std::string_view key) {
  // ASCII letters to upper case; other runes to the upper case of their
  // lower case.
  std::string out;
  out.reserve(key.size());
  size_t i = 0;
  while (i < key.size()) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
      ++i;
      continue;
    }
    text::DecodedRune d = text::DecodeRune(key.substr(i));
    // Lower case comes first to merge runes that share it: by Unicode's mappings the Kelvin sign
    // U+212A becomes k, then K, like an ASCII k.
    out += text::ToUpper(text::ToLower(key.substr(i, d.size)));
    i += d.size;
  }
  return out;
}

Status Codec<double>::Decode(Decoder& d, double& v) {
  Kind k = d.Peek();
  if (k == Kind::kNull) return d.ReadNull(), Ok();
  if (k != Kind::kNumber) return d.TypeError(KindName(k), TypeName());
  std::string_view text = d.ReadNumber();
  double parsed;
  // The "number " prefix matters: DecodeError::Text looks for it to report 1e400 as out of range
  // rather than of the wrong kind.
  if (!ParseFloat(text, parsed)) return d.TypeError("number " + std::string(text), TypeName());
  v = parsed;
  return Ok();
}

Status Codec<std::string>::Decode(Decoder& d, std::string& v) {
  Kind k = d.Peek();
  if (k == Kind::kNull) return d.ReadNull(), Ok();
  if (k != Kind::kString) return d.TypeError(KindName(k), TypeName());
  v = d.ReadString();
  return Ok();
}

Status Codec<UUID>::Decode(Decoder& d, UUID& v) {
  Kind k = d.Peek();
  if (k == Kind::kNull) return d.ReadNull(), Ok();
  if (k != Kind::kString) return d.TypeError(KindName(k), TypeName());
  std::string text = d.ReadString();
  std::optional<UUID> parsed = UUID::Parse(text);
  if (!parsed) {
    return d.FieldError(KindName(k), TypeName(), UUIDParseErrorText(text));
  }
  v = *parsed;
  return Ok();
}

Status Codec<Time>::Decode(Decoder& d, Time& v) {
  Kind k = d.Peek();
  if (k == Kind::kNull) return d.ReadNull(), Ok();
  if (k != Kind::kString) return d.TypeError(KindName(k), TypeName());
  Result<Time> parsed = ParseRFC3339(d.ReadString());
  // Passing the Error itself, not just its text, keeps the parse failure reachable as the cause.
  if (!parsed.ok()) return d.FieldError(KindName(k), TypeName(), parsed.error());
  v = *parsed;
  return Ok();
}

}  // namespace tamso::base::json
