/*
 * Builds, searches, sorts and compares YAML node trees that are held by value. The builders set
 * kind, style and tag together and leave line and column at 0. The code for mappings relies on
 * children alternating key and value, so it steps by two and handles an entry as two neighbouring
 * children.
 */
#include "platform/yaml/node.h"

#include <algorithm>
#include <utility>

namespace tamso::platform::yaml {

// Keys match by text alone, so 1 and "1" both answer to "1", while an alias key never matches. The
// pointer goes stale when children grows, for example through Add.
const Node* Node::Find(std::string_view key) const {
  if (kind != Kind::Mapping) return nullptr;
  for (size_t i = 0; i + 1 < children.size(); i += 2) {
    const Node& k = children[i];
    if (k.kind == Kind::Scalar && k.value == key) return &children[i + 1];
  }
  return nullptr;
}

Node* Node::Find(std::string_view key) {
  return const_cast<Node*>(static_cast<const Node*>(this)->Find(key));
}

namespace {

Node ScalarNode(std::string value, std::string_view tag) {
  Node n;
  n.kind = Kind::Scalar;
  n.style = Style::Plain;
  n.tag = std::string(tag);
  n.value = std::move(value);
  return n;
}

}  // namespace

Node Node::Text(std::string value) {
  return ScalarNode(std::move(value), kStrTag);
}
Node Node::Int(int64_t value) {
  return ScalarNode(std::to_string(value), kIntTag);
}
Node Node::Bool(bool value) {
  return ScalarNode(value ? "true" : "false", kBoolTag);
}
Node Node::Null() {
  return ScalarNode("null", kNullTag);
}
Node Node::Float(std::string text) {
  return ScalarNode(std::move(text), kFloatTag);
}

Node Node::Sequence(std::vector<Node> items) {
  Node n;
  n.kind = Kind::Sequence;
  n.style = Style::Block;
  n.tag = std::string(kSeqTag);
  n.children = std::move(items);
  return n;
}

Node Node::Mapping() {
  Node n;
  n.kind = Kind::Mapping;
  n.style = Style::Block;
  n.tag = std::string(kMapTag);
  return n;
}

Node& Node::Add(std::string key, Node value) {
  children.push_back(Text(std::move(key)));
  children.push_back(std::move(value));
  return *this;
}

void Node::SortKeys() {
  if (kind != Kind::Mapping) return;
  std::vector<std::pair<Node, Node>> entries;
  entries.reserve(children.size() / 2);
  for (size_t i = 0; i + 1 < children.size(); i += 2) {
    entries.emplace_back(std::move(children[i]), std::move(children[i + 1]));
  }
  // A stable sort keeps entries with equal keys in their order, so Find still returns the same
  // one. Bytes decide, which puts "10" before "9".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first.value < b.first.value; });
  children.clear();
  for (auto& [k, v] : entries) {
    children.push_back(std::move(k));
    children.push_back(std::move(v));
  }
}

bool DeepEqual(const Node& a, const Node& b) {
  // The sizes must agree before the loop may index both vectors. Scalars compare by text: a null
  // read from ~ differs from Null(), whose text is "null".
  if (a.kind != b.kind || a.tag != b.tag || a.value != b.value || a.anchor != b.anchor ||
      a.alias != b.alias || a.children.size() != b.children.size()) {
    return false;
  }
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!DeepEqual(a.children[i], b.children[i])) return false;
  }
  return true;
}

}  // namespace tamso::platform::yaml
