// Writing node trees as block YAML, deterministically.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/yaml/node.h"

namespace tamso::platform::yaml {

// Writes the tree as one YAML document in block layout:
// - four spaces of indentation per level; a sequence is indented under its
//   key, and a mapping or sequence that is a sequence item starts on the
//   item's line ("- key: value", further keys under the first);
// - mapping entries in the order of the tree (sort maps with SortKeys first);
// - text ("!!str" or untagged) plain where YAML 1.1 and 1.2 readers alike read
//   it back as the same text, as a literal block when it spans lines and a
//   block can hold it exactly, double-quoted otherwise; keys never as blocks;
// - integers, floats, booleans and null as their text ("null" for an empty
//   null), which must then be writable as a plain scalar;
// - empty collections as "{}" and "[]".
// Anchors are not written. Aliases, other tags, scalars that are not valid
// UTF-8 and trees deeper than kMaxDepth are refused. The text ends with a
// line feed; equal trees give equal texts.
base::Result<std::string> Emit(const Node& root);

// Whether a text can be written as a plain scalar under the rules above.
bool CanWritePlain(std::string_view text);

// The text as a double-quoted scalar, as Emit writes one: a quote, a
// backslash, a control or an invisible character escaped, so that every
// reader reads back the text.
std::string DoubleQuoted(std::string_view text);

}  // namespace tamso::platform::yaml
