// Records shared by the record and schema tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"

namespace tamso::sample {

using base::json::OrderedValue;
using base::json::RawJSON;
using base::json::Value;

// A string enumeration.
struct RunStatus {
  // An empty string counts as empty for kOmitEmpty, so a default status leaves no key in an
  // encoded Sample.
  std::string value;
  using JsonText = void;
  // Error messages show this name, as in "expected a value of type RunStatus".
  static constexpr std::string_view kJsonTypeName = "RunStatus";
  bool operator==(const RunStatus&) const = default;
};

// A one-of value that keeps its JSON text, as the unions do.
struct Shape {
  // Unset and the text "null" are different states that both encode as null; decoding a null into
  // a plain Shape leaves the text "null" here.
  std::optional<std::string> held;
  static constexpr std::string_view kJsonTypeName = "Shape";

  std::string MarshalJSON() const { return held ? *held : "null"; }
  base::Status UnmarshalJSON(std::string_view text) {
    // The view holds raw JSON, quotes included. This one input gives the tests a decoder that
    // fails, and it returns before held is changed.
    if (text == "\"refuse\"") return base::Error("shape refused");
    // Copies the text, so the Shape does not depend on the buffer behind the view.
    held = std::string(text);
    return base::Ok();
  }
  static OrderedValue JsonSchema() {
    return OrderedValue::parse(
        R"({"oneOf":[{"type":"string"},{"type":"object"},{"type":"null"}]})");
  }
  bool operator==(const Shape&) const = default;
};

// Tests build this with positional braces, as in Tag{"t1", "first", "red"}, so the order of the
// members matters.
struct Tag {
  std::string id;
  std::string name;
  std::string color;
  bool operator==(const Tag&) const = default;
};
// The order of the field calls sets the order of keys in the encoded text and in the schema.
TAMSO_JSON_RECORD(Tag) {
  field("id", &Self::id, "The tag's id");
  field("name", &Self::name);
  field("color", &Self::color, kOmitEmpty);
}

// One field per presence rule.
struct Presences {
  std::string always;
  std::string omit;
  std::optional<std::string> opt;
  std::optional<std::string> nullable;
  std::vector<std::string> list;
  // Three states: unset is written as null, set but empty as [], and otherwise the items.
  std::optional<std::vector<std::string>> nil_list;
  bool operator==(const Presences&) const = default;
};
TAMSO_JSON_RECORD(Presences) {
  field("always", &Self::always);
  field("omit", &Self::omit, kOmitEmpty);
  field("opt", &Self::opt, kOptional);
  field("nullable", &Self::nullable, kNullable);
  field("list", &Self::list);
  field("nil_list", &Self::nil_list, kNullable);
}

struct Sample {
  std::string name;
  int64_t count = 0;
  uint64_t size = 0;
  double ratio = 0;
  bool enabled = false;
  std::vector<std::string> labels;
  std::map<std::string, int64_t> totals;
  Tag primary;
  std::optional<Tag> secondary;
  std::optional<std::vector<Tag>> tags;
  std::optional<int64_t> limit;
  std::optional<std::string> cursor;
  RunStatus status;
  base::UUID id;
  base::Time at;
  RawJSON extra;
  Value meta;
  Shape shape;
  std::optional<Shape> maybe_shape;
  bool operator==(const Sample&) const = default;
};
// A new field must also be added to the key lists in DescribesARecord, and to the encoded texts in
// EncodesInFieldOrder if it is written there.
TAMSO_JSON_RECORD(Sample) {
  field("name", &Self::name, "Display name");
  field("count", &Self::count, "How many");
  field("size", &Self::size, kOmitEmpty);
  field("ratio", &Self::ratio, kOmitEmpty);
  field("enabled", &Self::enabled);
  field("labels", &Self::labels, kOmitEmpty, "Free labels");
  field("totals", &Self::totals, kOmitEmpty);
  field("primary", &Self::primary, "The main tag");
  field("secondary", &Self::secondary, kOptional);
  field("tags", &Self::tags, kNullable, "All tags");
  field("limit", &Self::limit, kOptional, "Page size");
  field("cursor", &Self::cursor, kNullable);
  field("status", &Self::status, kOmitEmpty);
  field("id", &Self::id);
  field("at", &Self::at);
  field("extra", &Self::extra, kOmitEmpty);
  field("meta", &Self::meta, kOmitEmpty);
  field("shape", &Self::shape);
  field("maybe_shape", &Self::maybe_shape, kOptional);
}

// Keys that fold alike: exact matches win, then the first in order.
struct Folding {
  std::string id;
  std::string ID;
  std::string kind;
  std::string status;
  bool operator==(const Folding&) const = default;
};
TAMSO_JSON_RECORD(Folding) {
  // id has to stay ahead of ID: a key such as "Id" matches both by folding, and the first declared
  // field gets it.
  field("id", &Self::id);
  field("ID", &Self::ID);
  field("kind", &Self::kind);
  field("status", &Self::status);
}

// A record that contains itself.
struct Node {
  std::string name;
  // A vector may name its own enclosing type before that type is complete, which a plain Node
  // member could not.
  std::vector<Node> children;
};
TAMSO_JSON_RECORD(Node) {
  field("name", &Self::name);
  field("children", &Self::children);
}

struct Empty {};
TAMSO_JSON_RECORD(Empty) {}

}  // namespace tamso::sample
