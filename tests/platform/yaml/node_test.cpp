/*
 * Checks the Node tree itself, without reading or writing YAML: copying, equality, key lookup,
 * sorting and the builders. Most tests start from Sample and change one thing, relying on its
 * fixed child order. Children are stored as alternating keys and values, which is why some tests
 * index them directly.
 */
#include "platform/yaml/node.h"

#include <gtest/gtest.h>

namespace tamso::platform::yaml {
namespace {

// Child indexes are 0 and 1 for "b" and 2, 2 and 3 for "a" and its sequence, 4 and 5 for "c" and
// the inner mapping. The keys are unsorted, so SortKeys has a visible effect.
Node Sample() {
  Node m = Node::Mapping();
  m.Add("b", Node::Int(2));
  m.Add("a", Node::Sequence({Node::Text("x"), Node::Bool(true), Node::Null()}));
  Node inner = Node::Mapping();
  inner.Add("k", Node::Text("v"));
  m.Add("c", std::move(inner));
  return m;
}

TEST(Node, CopyIsDeepAndShareNothing) {
  Node a = Sample();
  Node b = a;
  EXPECT_TRUE(DeepEqual(a, b));
  // Find gives a pointer into the tree, so this write would reach a too if the copies shared
  // children.
  b.Find("c")->Find("k")->value = "changed";
  EXPECT_EQ(a.Find("c")->Find("k")->value, "v");
  EXPECT_FALSE(DeepEqual(a, b));
}

TEST(Node, DeepEqualComparesMeaningNotPresentation) {
  Node a = Sample();
  Node b = Sample();
  b.line = 7;
  b.column = 3;
  b.children[1].style = Style::DoubleQuoted;
  b.style = Style::Flow;
  EXPECT_TRUE(DeepEqual(a, b));

  struct Change {
    const char* what;
    void (*apply)(Node&);
  };
  // Each change touches one property. Changing the kind leaves tag and children alone, so the kind
  // itself must be compared.
  const Change changes[] = {
      {"tag", [](Node& n) { n.children[1].tag = "!!str"; }},
      {"value", [](Node& n) { n.children[1].value = "3"; }},
      {"anchor", [](Node& n) { n.children[3].anchor = "x"; }},
      {"kind", [](Node& n) { n.children[3].kind = Kind::Mapping; }},
      {"child count", [](Node& n) { n.children[3].children.pop_back(); }},
      {"nested value", [](Node& n) { n.children[3].children[0].value = "y"; }},
      {"key order", [](Node& n) { n.SortKeys(); }},
  };
  for (const Change& c : changes) {
    Node changed = Sample();
    c.apply(changed);
    EXPECT_FALSE(DeepEqual(a, changed)) << c.what;
  }
}

TEST(Node, FindAndSortKeys) {
  Node m = Sample();
  ASSERT_NE(m.Find("b"), nullptr);
  EXPECT_EQ(m.Find("b")->value, "2");
  EXPECT_EQ(m.Find("B"), nullptr);
  // "x" is only an item inside the sequence under "a"; lookup covers the mapping's own keys.
  EXPECT_EQ(m.Find("x"), nullptr);
  EXPECT_EQ(Node::Text("b").Find("b"), nullptr);
  EXPECT_EQ(m.MappingSize(), 3u);

  m.SortKeys();
  ASSERT_EQ(m.MappingSize(), 3u);
  EXPECT_EQ(m.KeyAt(0).value, "a");
  EXPECT_EQ(m.KeyAt(1).value, "b");
  EXPECT_EQ(m.KeyAt(2).value, "c");
  // Values travel with their keys: 2 followed "b" from first to second place.
  EXPECT_EQ(m.ValueAt(1).value, "2");
  EXPECT_TRUE(m.ValueAt(0).IsSequence());

  // Byte order: upper case before lower case, shorter prefix first.
  Node k = Node::Mapping();
  k.Add("ab", Node::Null())
      .Add("a", Node::Null())
      .Add("B", Node::Null())
      .Add("\xc3\xa9", Node::Null());
  // Bytes must compare as unsigned: 0xc3 sorts last here, but as a negative char it would come
  // first.
  k.SortKeys();
  EXPECT_EQ(k.KeyAt(0).value, "B");
  EXPECT_EQ(k.KeyAt(1).value, "a");
  EXPECT_EQ(k.KeyAt(2).value, "ab");
  EXPECT_EQ(k.KeyAt(3).value, "\xc3\xa9");
}

TEST(Node, BuildersSetTags) {
  // Text keeps its string tag even when the content looks like a number.
  EXPECT_TRUE(Node::Text("1").IsText());
  EXPECT_EQ(Node::Int(-5).value, "-5");
  EXPECT_EQ(Node::Int(-5).tag, kIntTag);
  EXPECT_EQ(Node::Bool(false).value, "false");
  EXPECT_TRUE(Node::Null().IsNull());
  EXPECT_EQ(Node::Float("1.5").tag, kFloatTag);
  EXPECT_EQ(Node::Sequence().tag, kSeqTag);
  EXPECT_EQ(Node::Mapping().tag, kMapTag);
}

}  // namespace
}  // namespace tamso::platform::yaml
