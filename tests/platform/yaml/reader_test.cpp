/*
 * Feeds YAML text to Reader and checks the nodes, positions and errors that come back. Next hands
 * out one document per call, then an empty optional at the end of the stream, or an error. ReadOne
 * wraps the single-document case and FailureOf drains a stream until the first error. Lines and
 * columns are counted from 1.
 */
#include "platform/yaml/reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tamso::platform::yaml {
namespace {

// Returns the first document, or a default Node after recording a failure. The Reader is destroyed
// on return, so the tree must hold its own text.
Node ReadOne(std::string_view text) {
  Reader r(text);
  auto doc = r.Next();
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().text());
  if (!doc.ok() || !doc->has_value()) return Node();
  return std::move(**doc);
}

// An empty result means no error was met, either because the stream ended or because ten documents
// were read. The bound keeps a reader that never reports the end from hanging the test.
std::string FailureOf(std::string_view text) {
  Reader r(text);
  for (int i = 0; i < 10; ++i) {
    auto doc = r.Next();
    if (!doc.ok()) return doc.error().text();
    if (!doc->has_value()) return "";
  }
  return "";
}

TEST(Reader, PositionsKindsAndStyles) {
  Node root = ReadOne(
      "project:\n"
      "  id: 'abc'\n"
      "list: [a, \"b\"]\n"
      "block: |\n"
      "  one\n"
      "folded: >-\n"
      "  two\n"
      "  three\n"
      "empty:\n"
      "seq:\n"
      "  - x\n");
  ASSERT_TRUE(root.IsMapping());
  EXPECT_EQ(root.style, Style::Block);
  EXPECT_EQ(root.tag, kMapTag);
  EXPECT_EQ(root.line, 1);
  EXPECT_EQ(root.column, 1);
  ASSERT_EQ(root.MappingSize(), 6u);

  const Node& key = root.KeyAt(0);
  EXPECT_EQ(key.value, "project");
  EXPECT_EQ(key.line, 1);
  EXPECT_EQ(key.column, 1);

  const Node& project = root.ValueAt(0);
  ASSERT_TRUE(project.IsMapping());
  EXPECT_EQ(project.line, 2);
  EXPECT_EQ(project.column, 3);
  const Node& id = project.ValueAt(0);
  EXPECT_EQ(id.value, "abc");
  EXPECT_EQ(id.style, Style::SingleQuoted);
  EXPECT_EQ(id.tag, kStrTag);
  EXPECT_TRUE(id.written_tag.empty());
  EXPECT_EQ(id.line, 2);
  EXPECT_EQ(id.column, 7);

  const Node& list = *root.Find("list");
  ASSERT_TRUE(list.IsSequence());
  EXPECT_EQ(list.style, Style::Flow);
  EXPECT_EQ(list.column, 7);
  ASSERT_EQ(list.children.size(), 2u);
  EXPECT_EQ(list.children[0].style, Style::Plain);
  EXPECT_EQ(list.children[1].style, Style::DoubleQuoted);
  // Quoted scalars are positioned at the opening quote: in "list: [a, "b"]" the bracket is at
  // column 7 and the quote at 11.
  EXPECT_EQ(list.children[1].column, 11);

  EXPECT_EQ(root.Find("block")->value, "one\n");
  EXPECT_EQ(root.Find("block")->style, Style::Literal);
  // Folding turns the inner line break into a space, and the "-" in the header drops the final
  // one.
  EXPECT_EQ(root.Find("folded")->value, "two three");
  EXPECT_EQ(root.Find("folded")->style, Style::Folded);

  // A key without a value yields an empty plain scalar tagged as null, not a missing child.
  const Node& empty = *root.Find("empty");
  EXPECT_TRUE(empty.IsPlain());
  EXPECT_EQ(empty.value, "");
  EXPECT_EQ(empty.tag, kNullTag);

  const Node& seq = *root.Find("seq");
  EXPECT_EQ(seq.style, Style::Block);
  EXPECT_EQ(seq.line, 11);
  EXPECT_EQ(seq.column, 3);
}

TEST(Reader, ColumnsCountCharacters) {
  Node root = ReadOne("\xc3\xa9\xc3\xa9: v\n");
  // Two accented letters take four bytes but two columns, so v is at column 5; counting bytes
  // would give 7.
  EXPECT_EQ(root.ValueAt(0).column, 5);
}

// written_tag keeps the tag as it stands in the source, while tag holds the resolved one. Without
// a written tag, plain 12 resolves to an integer and quoted "12" to a string.
TEST(Reader, TagsAnchorsAndAliases) {
  Node root = ReadOne(
      "a: !!str 12\n"
      "b: !local x\n"
      "c: ! 12\n"
      "d: &anchor {k: 1}\n"
      "e: *anchor\n"
      "f: !!map {}\n"
      "g: 12\n"
      "h: \"12\"\n");
  const Node& a = *root.Find("a");
  EXPECT_EQ(a.written_tag, "!!str");
  EXPECT_EQ(a.tag, kStrTag);
  // The position is that of the tag, not of the 12 after it.
  EXPECT_EQ(a.column, 4);
  const Node& b = *root.Find("b");
  EXPECT_EQ(b.written_tag, "!local");
  EXPECT_EQ(b.tag, "!local");
  const Node& c = *root.Find("c");
  EXPECT_EQ(c.written_tag, "!");
  // A lone "!" turns off resolution by content, so 12 becomes a string here.
  EXPECT_EQ(c.tag, kStrTag);
  const Node& d = *root.Find("d");
  EXPECT_EQ(d.anchor, "anchor");
  EXPECT_TRUE(d.IsMapping());
  EXPECT_EQ(d.ValueAt(0).tag, kIntTag);
  EXPECT_EQ(d.column, 4);  // the anchor's position
  const Node& e = *root.Find("e");
  // The alias stays a node of its own that names the anchor; it is not replaced by the anchored
  // mapping.
  EXPECT_TRUE(e.IsAlias());
  EXPECT_EQ(e.alias, "anchor");
  EXPECT_EQ(e.line, 5);
  EXPECT_EQ(e.column, 4);
  EXPECT_EQ(root.Find("f")->written_tag, "!!map");
  EXPECT_EQ(root.Find("g")->tag, kIntTag);
  EXPECT_EQ(root.Find("h")->tag, kStrTag);
}

TEST(Reader, DocumentsAndEndOfStream) {
  Reader r("a: 1\n---\n- b\n--- \n...\n");
  auto first = r.Next();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE((*first)->IsMapping());
  auto second = r.Next();
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second->has_value());
  EXPECT_TRUE((*second)->IsSequence());
  auto third = r.Next();  // "---" alone: an empty scalar
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(third->has_value());
  EXPECT_TRUE((*third)->IsScalar());
  EXPECT_EQ((*third)->value, "");
  // Asking again after the end is allowed and gives the same empty answer.
  for (int i = 0; i < 2; ++i) {
    auto end = r.Next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
  }
}

TEST(Reader, NoDocument) {
  // Blank or comment-only input holds no document at all, unlike a bare "---", which yields an
  // empty scalar.
  for (std::string_view text : {"", "# only a comment\n", "\n\n"}) {
    Reader r(text);
    auto doc = r.Next();
    ASSERT_TRUE(doc.ok()) << text;
    EXPECT_FALSE(doc->has_value()) << text;
  }
}

TEST(Reader, FailuresNameLineAndColumn) {
  struct Case {
    std::string_view text;
    std::string_view contains;
  };
  const Case cases[] = {
      {"a: 1\nb: [1, 2\n", "line 3, column 1: did not find expected ',' or ']'"},
      {"a: 1\n  b: 2\n", "line 2, column 4: mapping values are not allowed in this context"},
      {"a: 1\nb\n", "line 3, column 1: could not find expected ':'"},
      {"a: \"x\n", "line 2, column 1: found unexpected end of stream"},
      {"a: 1\n\tb: 2\n", "line 2, column 1: found a tab character that violates indentation"},
      {"a: b\x01\n", "line 1, column 5: control characters are not allowed"},
      {"a: 1\n- b\n", "line 2, column 1: did not find expected key"},
  };
  for (const Case& c : cases) {
    std::string failure = FailureOf(c.text);
    EXPECT_NE(failure.find(c.contains), std::string::npos) << c.text << " gave: " << failure;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(failure.rfind("yaml: ", 0), 0u) << failure;
  }
}

// Documents are parsed as they are asked for, so the first one is delivered before the error in
// the second is known. After that the reader keeps returning the same error.
TEST(Reader, FailureInSecondDocumentAndThenStays) {
  Reader r("a: 1\n---\nb: [\n");
  auto first = r.Next();
  ASSERT_TRUE(first.ok());
  auto second = r.Next();
  ASSERT_FALSE(second.ok());
  auto again = r.Next();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), second.error().text());
}

TEST(Reader, RefusesDeepNesting) {
  // The limit is inclusive: kMaxDepth nested lists pass.
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  EXPECT_EQ(FailureOf(ok), "");
  // With one bracket per column, the first one over the limit is at column 1001. The brackets are
  // balanced, so depth is the only thing wrong.
  std::string deep(kMaxDepth + 1, '[');
  deep += std::string(kMaxDepth + 1, ']');
  EXPECT_NE(FailureOf(deep).find("line 1, column 1001: collections nested deeper than 1000"),
            std::string::npos)
      << FailureOf(deep);
}

}  // namespace
}  // namespace tamso::platform::yaml
