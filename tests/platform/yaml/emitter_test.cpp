/*
 * Builds Node trees in memory, emits them and compares the resulting YAML byte for byte. Most
 * tests go through EmitOK, which turns a failed emission into a test failure, while the refusal
 * cases call Emit directly and expect an error. CanWritePlain, which tells whether a text may
 * stand without quotes, is also tested on its own. The expected strings fix the layout exactly, so
 * a change to indentation, quoting or block headers shows up here.
 */
#include "platform/yaml/emitter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/yaml/reader.h"

namespace tamso::platform::yaml {
namespace {

// A failed emission is recorded without stopping the test. The caller then compares against an
// empty string, so the remaining checks still run.
std::string EmitOK(const Node& n) {
  auto r = Emit(n);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? *r : "";
}

// Nesting adds four columns, counted from where the parent's content starts. The dash of the cache
// item is at column 12 and its keys at 14, so the dashes under "paths" land at 18.
TEST(Emit, BlockLayout) {
  Node cache = Node::Mapping();
  cache.Add("key", Node::Text("deps"));
  cache.Add("paths", Node::Sequence({Node::Text("node_modules"), Node::Text("~/.gradle")}));
  Node recipe = Node::Mapping();
  recipe.Add("build_commands", Node::Sequence({Node::Text("make"), Node::Text("make test")}));
  recipe.Add("timeout_seconds", Node::Int(600));
  recipe.Add("caches", Node::Sequence({cache}));
  // Empty collections have no lines to indent, so they are written as {} and [] beside their key.
  recipe.Add("env", Node::Mapping());
  recipe.Add("secrets", Node::Sequence());
  Node root = Node::Mapping();
  root.Add("project",
           Node::Mapping().Add("id", Node::Text("0f8b6b1c-35e6-4d57-9f35-3b4c4ae2c2a1")));
  root.Add("build", Node::Mapping().Add("ios", recipe));
  root.Add("flags", Node::Sequence({Node::Bool(true), Node::Null(), Node::Float("1.5")}));
  // A sequence inside a sequence starts on its parent's dash line, and its later items line up two
  // columns further in.
  root.Add("nested", Node::Sequence({Node::Sequence({Node::Text("a"), Node::Text("b")}),
                                     Node::Sequence(), Node::Mapping()}));

  EXPECT_EQ(EmitOK(root),
            "project:\n"
            "    id: \"0f8b6b1c-35e6-4d57-9f35-3b4c4ae2c2a1\"\n"
            "build:\n"
            "    ios:\n"
            "        build_commands:\n"
            "            - make\n"
            "            - make test\n"
            "        timeout_seconds: 600\n"
            "        caches:\n"
            "            - key: deps\n"
            "              paths:\n"
            "                  - node_modules\n"
            "                  - \"~/.gradle\"\n"
            "        env: {}\n"
            "        secrets: []\n"
            "flags:\n"
            "    - true\n"
            "    - null\n"
            "    - 1.5\n"
            "nested:\n"
            "    - - a\n"
            "      - b\n"
            "    - []\n"
            "    - {}\n");
}

TEST(Emit, RootForms) {
  // At the root nothing is indented, and even a lone scalar ends with a newline.
  EXPECT_EQ(EmitOK(Node::Mapping()), "{}\n");
  EXPECT_EQ(EmitOK(Node::Sequence()), "[]\n");
  EXPECT_EQ(EmitOK(Node::Sequence({Node::Text("a")})), "- a\n");
  EXPECT_EQ(EmitOK(Node::Text("plain")), "plain\n");
  EXPECT_EQ(EmitOK(Node::Text("")), "\"\"\n");
}

TEST(Emit, ScalarStyles) {
  struct Case {
    std::string text;
    std::string written;  // after "k:"
  };
  // Quotes appear where plain text would be read differently: "a #b" would lose its end as a
  // comment, while "a#b" is harmless. For literal blocks the header records the final newlines: |
  // for one, |- for none, |+ for more. The digit in |4 is needed when the first non-blank line
  // starts with a space or tab, since a reader would otherwise take that whitespace as
  // indentation. A space before a line break, a carriage return or a text that is only a newline
  // falls back to double quotes.
  const Case cases[] = {
      {"plain words", " plain words\n"},
      {"", " \"\"\n"},
      {"123", " \"123\"\n"},
      {"yes", " \"yes\"\n"},
      {"Off", " \"Off\"\n"},
      {"null", " \"null\"\n"},
      {"~", " \"~\"\n"},
      {" lead", " \" lead\"\n"},
      {"trail ", " \"trail \"\n"},
      {"a: b", " \"a: b\"\n"},
      {"a #b", " \"a #b\"\n"},
      {"a#b", " a#b\n"},
      {"end:", " \"end:\"\n"},
      {"http://x/y?z#w", " http://x/y?z#w\n"},
      {"- item", " \"- item\"\n"},
      {"say \"hi\"", " say \"hi\"\n"},
      {"\"q\"", " \"\\\"q\\\"\"\n"},
      {"back\\slash", " back\\slash\n"},
      {"tab\there", " \"tab\\there\"\n"},
      {"caf\xc3\xa9", " caf\xc3\xa9\n"},
      {"\xc2\x85nel", " \"\\u0085nel\"\n"},
      {"ctl\x01", " \"ctl\\x01\"\n"},
      {"cr\r", " \"cr\\r\"\n"},
      {"\xe2\x80\xa8", " \"\\u2028\"\n"},
      // Lines.
      {"one\ntwo\n", " |\n    one\n    two\n"},
      {"one\ntwo", " |-\n    one\n    two\n"},
      {"one\n\n", " |+\n    one\n\n"},
      {"one\n\ntwo\n", " |\n    one\n\n    two\n"},
      {"  indented\nnext\n", " |4\n      indented\n    next\n"},
      {"\n\tx\n", " |4\n\n    \tx\n"},
      {"\nlead\n", " |\n\n    lead\n"},
      {"space \nbefore break", " \"space \\nbefore break\"\n"},
      {"ends in space\n ", " \"ends in space\\n \"\n"},
      {"\n", " \"\\n\"\n"},
      {"cr\r\nlf", " \"cr\\r\\nlf\"\n"},
  };
  for (const Case& c : cases) {
    Node m = Node::Mapping();
    m.Add("k", Node::Text(c.text));
    EXPECT_EQ(EmitOK(m), "k:" + c.written) << "text: " << c.text;
  }
}

// Block text is indented from its parent's column: 8 under the dash at 4, and 10 under "run" at 6.
// A key with a line break stays on one line, with the break escaped inside double quotes.
TEST(Emit, BlocksUnderSequencesAndKeysNeverBlocks) {
  Node m = Node::Mapping();
  m.Add("s",
        Node::Sequence({Node::Text("a\nb\n"), Node::Mapping().Add("run", Node::Text("x\ny\n"))}));
  m.Add("two\nlines", Node::Text("v"));
  EXPECT_EQ(EmitOK(m),
            "s:\n"
            "    - |\n"
            "        a\n"
            "        b\n"
            "    - run: |\n"
            "          x\n"
            "          y\n"
            "\"two\\nlines\": v\n");
}

// YAML limits a key written without "?" to 1024 characters, so 1500 needs the explicit form. A
// scalar value follows ": " on the same line, whereas a collection starts on the line below the
// colon.
TEST(Emit, LongKeysUseTheExplicitForm) {
  std::string key(1500, 'k');
  Node m = Node::Mapping();
  m.Add(key, Node::Text("v"));
  m.Add("short", Node::Mapping().Add(key, Node::Sequence({Node::Text("x")})));
  EXPECT_EQ(EmitOK(m), "? " + key + "\n: v\nshort:\n    ? " + key + "\n    :\n        - x\n");
}

TEST(Emit, IsDeterministic) {
  Node m = Node::Mapping();
  for (int i = 0; i < 50; ++i)
    m.Add("k" + std::to_string(i), Node::Int(i));
  // Comparing with a copy also shows that the output doesn't depend on where the nodes sit in
  // memory.
  EXPECT_EQ(EmitOK(m), EmitOK(Node(m)));
}

TEST(Emit, Refusals) {
  Node alias;
  alias.kind = Kind::Alias;
  alias.alias = "a";
  Node custom = Node::Text("x");
  custom.tag = "!thing";
  Node seq_key = Node::Mapping();
  // Children hold keys and values in turn, so these two entries make one pair whose key is a
  // sequence.
  seq_key.children.push_back(Node::Sequence());
  seq_key.children.push_back(Node::Null());
  Node bad_int = Node::Int(1);
  // The tag still says integer, but written plain this value would read back as a mapping.
  bad_int.value = "1: 2";
  Node deep = Node::Sequence({Node::Text("x")});
  // The starting sequence is wrapped kMaxDepth times, which gives kMaxDepth + 1 nested
  // collections, one over the limit. Moving avoids copying the whole tree at each step.
  for (int i = 0; i < kMaxDepth; ++i) {
    Node outer = Node::Sequence();
    outer.children.push_back(std::move(deep));
    deep = std::move(outer);
  }

  struct Case {
    const char* what;
    Node node;
  };
  const Case cases[] = {
      {"alias", Node::Sequence({alias})},
      {"custom tag", Node::Sequence({custom})},
      {"collection key", seq_key},
      {"int that is not plain", Node::Sequence({bad_int})},
      {"invalid UTF-8 value", Node::Sequence({Node::Text("\xff")})},
      {"invalid UTF-8 key", Node::Mapping().Add("\xc3", Node::Null())},
      {"too deep", deep},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Emit(c.node).ok()) << c.what;
  }
}

TEST(CanWritePlain, ReservedWordsAndStarts) {
  // These are words that YAML readers may take as booleans, nulls, numbers or merge keys, in
  // several letter cases, and texts whose first character is a digit, sign, dot or indicator.
  for (std::string_view text :
       {"Yes", "NO", "y",   "N",  "on",      "TRUE", "False", "Null", "NaN", "inf",
        "<<",  "=",  "1st", "+x", ".hidden", "@x",   "%x",    "`x`",  "!x",  "&x",
        "*x",  "|x", ">x",  "'x", "[x",      "{x",   "?x",    ":x",   ",x",  "#x"}) {
    EXPECT_FALSE(CanWritePlain(text)) << text;
  }
  // A reserved word counts only as the whole text, so "only" passes although "on" does not.
  // Brackets and commas are fine after the first character.
  for (std::string_view text :
       {"yesterday", "only", "a-b", "x1", "word with spaces", "a]", "a,b", "\xe6\x97\xa5"}) {
    EXPECT_TRUE(CanWritePlain(text)) << text;
  }
}

}  // namespace
}  // namespace tamso::platform::yaml
