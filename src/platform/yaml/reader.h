// Reading YAML text into node trees, one document at a time (libyaml's event
// parser underneath).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/yaml/node.h"

namespace tamso::platform::yaml {

// Collections nested deeper than this are refused, which keeps every
// recursive walk over a tree within a small stack.
inline constexpr int kMaxDepth = 1000;

// Reads the documents of a UTF-8 text in order. Failure texts name the place
// as "line L, column C" (1-based) where the parser gives one, for example
// "yaml: line 3, column 1: did not find expected key (while parsing a block
// mapping at line 1, column 1)". After a failure or the end of the stream,
// Next keeps returning the same outcome.
class Reader {
 public:
  // The text must outlive the reader.
  explicit Reader(std::string_view text);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The root node of the next document, or nothing at the end of the stream.
  // An empty document ("---" alone) has an empty plain scalar as its root.
  base::Result<std::optional<Node>> Next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tamso::platform::yaml
