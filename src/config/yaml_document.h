// Loading configuration YAML: the strict loader every reader of the project
// configuration uses, the lenient loader for older-layout documents, and the
// scalar typing both apply.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "base/json/value.h"
#include "platform/yaml/node.h"

namespace tamso::config {

// Largest configuration text, in bytes, at every stage that reads or writes it.
inline constexpr size_t MaxConfigBytes = 1048576;

// A loaded document in both forms.
struct LoadedYAMLDocument {
  // The root mapping node. Every scalar carries its configuration type as its
  // tag ("!!str", "!!int", "!!bool" or "!!null", see ConfigScalarTag).
  platform::yaml::Node root;
  // The generic document: a JSON object (base::json::Value) whose values are strings, 64-bit
  // integers, booleans, null, arrays and objects. An integer scalar outside
  // the signed 64-bit range is kept as its text here (the node still says
  // "!!int"; readers that expect an integer refuse it).
  base::json::Value document;
};

// Strict loading: at most MaxConfigBytes of UTF-8 holding exactly one YAML
// document whose root is a mapping, with no anchors, aliases or written tags,
// text keys only, no key twice in one mapping. Failures are ConfigError
// values (stages "read" and "yaml_syntax").
base::Result<LoadedYAMLDocument> loadYAMLDocument(std::string_view bytes);

// Lenient loading for older-layout documents: anchors, aliases and merge keys
// ("<<") are allowed and expanded, the expansion is written out as YAML with
// keys in byte order and that text is loaded strictly. Written tags, aliases
// without a target and aliases inside the node they refer to are refused, and
// so is an expansion larger than MaxConfigBytes nodes.
base::Result<LoadedYAMLDocument> loadLegacyMigrationYAMLDocument(std::string_view bytes);

// The configuration type of a scalar: quoted and block scalars are "!!str";
// a plain one is "!!int" for -?(0|[1-9][0-9]*), "!!bool" for true, True,
// TRUE, false, False, FALSE, "!!null" for ~, null, Null, NULL, and "!!str"
// otherwise (the empty value included).
std::string_view ConfigScalarTag(const platform::yaml::Node& scalar);

// A node tree for a generic value, for writing it out: objects become
// mappings with keys in byte order, strings text, integers, booleans and null
// their scalars, floats their JSON text.
platform::yaml::Node NodeFromGenericDocument(const base::json::Value& value);
// The same for a record's JSON form: mapping keys keep the document's order
// and floats take their shortest form ("1", "1e+21").
platform::yaml::Node NodeFromOrderedDocument(const base::json::OrderedValue& value);

}  // namespace tamso::config
