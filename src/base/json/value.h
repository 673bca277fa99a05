// JSON documents: the tree types, exact raw values, and the parser.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::base::json {

// Value, OrderedValue, Object and RawJSON are declared in base/json/forward.h.

// The reader's error for text that is not JSON; its text is Go's
// ("invalid character 'x' looking for beginning of value",
// "unexpected end of JSON input").
struct SyntaxError {
  std::string message;
  size_t offset = 0;  // bytes read when the error was found

  std::string Text() const { return message; }
};

// Checks that text holds exactly one JSON value (white space around it is
// allowed). Nesting deeper than kMaxDepth fails ("exceeded max depth"): the
// readers and nlohmann's tree recurse per level, so the bound keeps hostile
// input from exhausting a thread's stack.
inline constexpr int kMaxDepth = 1000;
Status Validate(std::string_view text);

struct ParseOptions {
  // Keep every number as its exact text (a raw node, see below) instead of
  // converting it, so that "1.50" and 20-digit integers are written back as
  // they were read.
  bool exact_numbers = false;
};

// Parses one JSON document. Invalid UTF-8 inside strings becomes U+FFFD (one
// per bad byte), invalid \u escapes (lone surrogates) too; nothing throws.
// Integers that fit become int64 or uint64 values, other numbers doubles; a
// number beyond the double range fails. Later duplicate keys win.
Result<Value> Parse(std::string_view text, const ParseOptions& options = {});
Result<OrderedValue> ParseOrdered(std::string_view text, const ParseOptions& options = {});

// Raw nodes: a tree node that holds JSON text to be written as it is (after
// compaction). They are stored as binary values with a reserved subtype, so
// nlohmann's own dump() does not know them; write trees with json::Write.
inline constexpr std::uint64_t kRawSubtype = 0x6a736f6e;  // "json"

template <class J = Value>
J RawNode(std::string_view text) {
  return J::binary(typename J::binary_t::container_type(text.begin(), text.end()), kRawSubtype);
}

// The text of a raw node, or nothing for any other node.
template <class J>
std::optional<std::string_view> RawNodeText(const J& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bin = v.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kRawSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size());
}

}  // namespace tamso::base::json
