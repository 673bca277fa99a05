// The YAML node tree: what the reader produces and the emitter writes.
//
// A Node is a plain value: copying one copies the whole tree (a deep copy),
// and nodes share nothing. Mapping children alternate key, value, key, value
// in document order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::platform::yaml {

enum class Kind { Scalar, Sequence, Mapping, Alias };

// How a node was written. Scalars: Plain, SingleQuoted, DoubleQuoted, Literal
// or Folded; collections: Block or Flow. Aliases: Plain.
enum class Style { Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Block, Flow };

// The standard tags in their short form.
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kTimestampTag = "!!timestamp";
inline constexpr std::string_view kMergeTag = "!!merge";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kSeqTag = "!!seq";

struct Node {
  Kind kind = Kind::Scalar;
  Style style = Style::Plain;
  // The node's type tag in short form ("!!str", "!!map", or a written local
  // tag such as "!thing"). The reader sets it from the written tag, else by
  // resolving plain scalars (see resolve.h); quoted and block scalars are
  // "!!str". Empty for aliases.
  std::string tag;
  // The tag as written in the text, in short form; empty when none was
  // written ("!" when only the non-specific tag was).
  std::string written_tag;
  // Scalar text (after unescaping and folding).
  std::string value;
  // The anchor defined on this node ("a" for "&a"), or empty.
  std::string anchor;
  // For aliases: the anchor name referred to ("a" for "*a"). The target is the
  // latest node before the alias, in document order, whose anchor is that name.
  std::string alias;
  // Sequence items, or mapping keys and values alternating.
  std::vector<Node> children;
  // 1-based position of the node's first character (its anchor or tag when it
  // has one); 0 for nodes that were built, not read.
  int line = 0;
  int column = 0;

  bool IsScalar() const { return kind == Kind::Scalar; }
  bool IsMapping() const { return kind == Kind::Mapping; }
  bool IsSequence() const { return kind == Kind::Sequence; }
  bool IsAlias() const { return kind == Kind::Alias; }
  // A scalar with the given tag.
  bool IsScalarTagged(std::string_view t) const { return kind == Kind::Scalar && tag == t; }
  bool IsText() const { return IsScalarTagged(kStrTag); }
  bool IsNull() const { return IsScalarTagged(kNullTag); }
  // Plain scalars, as opposed to quoted and block ones.
  bool IsPlain() const { return kind == Kind::Scalar && style == Style::Plain; }

  // Number of entries of a mapping (children / 2).
  size_t MappingSize() const { return kind == Kind::Mapping ? children.size() / 2 : 0; }
  const Node& KeyAt(size_t i) const { return children[2 * i]; }
  const Node& ValueAt(size_t i) const { return children[2 * i + 1]; }
  // The value of the first entry whose key is a scalar with exactly this text
  // (byte comparison), or nullptr. Only for mappings.
  const Node* Find(std::string_view key) const;
  Node* Find(std::string_view key);

  // Builders for emitting. Text, integers, booleans and null get their tags;
  // Float takes its text as it should be written.
  static Node Text(std::string value);
  static Node Int(int64_t value);
  static Node Bool(bool value);
  static Node Null();
  static Node Float(std::string text);
  static Node Sequence(std::vector<Node> items = {});
  static Node Mapping();
  // Appends an entry to a mapping (record-field order is the order of calls).
  Node& Add(std::string key, Node value);
  // Sorts a mapping's entries by key text in byte order (for maps, as opposed
  // to records). Does not descend.
  void SortKeys();
};

// Deep equality of what the trees mean: kind, tag, value, anchor, alias and
// children. Style, written tag and positions are presentation and not compared.
bool DeepEqual(const Node& a, const Node& b);

}  // namespace tamso::platform::yaml
