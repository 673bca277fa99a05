/*
 * Reads the `blocks` list of a YAML document into JSON values and writes such a list back as YAML.
 * The parser is tested on scalar types, on documents with no blocks, on malformed input and on
 * aliases. The renderer is tested by feeding its text back to the parser, so a failure there can
 * come from either side.
 */
#include "cmd/library/module_blocks.h"

#include <gtest/gtest.h>

namespace tamso::cmd {
namespace {

using base::json::Value;

TEST(ParseModuleBlocksYAML, ScalarsTakeTheirCoreSchemaTypes) {
  // Quoted '3' and plain yes stay strings, while 0x1f becomes 1 * 16 + 15 = 31. The value of big
  // is 2^64 - 1, which a signed 64-bit integer cannot hold.
  auto blocks = parseModuleBlocksYAML(
      "blocks:\n"
      "  - {n: 3, f: 2.5, b: true, z: null, s: '3', y: yes, hex: 0x1f, big: "
      "18446744073709551615}\n");
  ASSERT_TRUE(blocks.ok()) << blocks.error().text();
  ASSERT_EQ(blocks->size(), 1u);
  EXPECT_EQ((*blocks)[0], Value::parse(R"({"n": 3, "f": 2.5, "b": true, "z": null, "s": "3",
                                           "y": "yes", "hex": 31, "big": 18446744073709551615})"));
}

TEST(ParseModuleBlocksYAML, DocumentsWithoutBlocks) {
  for (const char* text : {"", "name: x\n", "blocks:\n", "blocks: []\n"}) {
    auto blocks = parseModuleBlocksYAML(text);
    ASSERT_TRUE(blocks.ok()) << text;
    EXPECT_TRUE(blocks->empty()) << text;
  }
  // In order: a top level that is a list, blocks given as a mapping, brackets left open, and a
  // NaN, for which JSON has no number.
  for (const char* text :
       {"- a\n", "blocks: {type: x}\n", "blocks: [a, [b\n", "blocks: [.nan]\n"}) {
    EXPECT_FALSE(parseModuleBlocksYAML(text).ok()) << text;
  }
}

TEST(ParseModuleBlocksYAML, AliasesExpandWithinABound) {
  auto shared = parseModuleBlocksYAML("base: &b {type: instructions}\nblocks: [*b, *b]\n");
  ASSERT_TRUE(shared.ok()) << shared.error().text();
  EXPECT_EQ(shared->size(), 2u);
  EXPECT_EQ((*shared)[1], Value::parse(R"({"type": "instructions"})"));

  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each level names the one before it ten times: a holds 10 scalars, b 100, and g 10^7, all from
  // a few hundred bytes of text. The bound therefore has to count expanded nodes, not input
  // length.
  for (char c = 'b'; c <= 'g'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i)
      bomb += (i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  bomb += "blocks: [*g]\n";
  auto refused = parseModuleBlocksYAML(bomb);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "yaml: document is too large after expanding aliases");
}

TEST(RenderModuleBlocksYAML, ReadsBackAsTheSameBlocks) {
  std::vector<Value> blocks = {Value::parse(R"({"z": [1, {"b": "multi\nline\n", "a": "1"}],
                                                "m": {"k": false, "j": -0.25}, "t": ""})")};
  auto text = renderModuleBlocksYAML(blocks);
  ASSERT_TRUE(text.ok()) << text.error().text();
  // The input object starts with z, yet m is written first: keys come out sorted.
  EXPECT_EQ(text->substr(0, 16), "blocks:\n    - m:");
  auto again = parseModuleBlocksYAML(*text);
  ASSERT_TRUE(again.ok()) << *text;
  EXPECT_EQ(*again, blocks);
}

}  // namespace
}  // namespace tamso::cmd
