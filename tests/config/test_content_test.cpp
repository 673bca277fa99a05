// Which YAML texts hold a test that may be sent to replace or create one.
#include "config/test_content.h"

#include <gtest/gtest.h>

#include <string>

#include "config/local_tests.h"

namespace tamso::config {
namespace {

// Metadata and one step in block style; its list under test.blocks is not empty, so it passes with
// blocks_required set.
constexpr char kBlocks[] =
    "test:\n"
    "    metadata:\n"
    "        name: Login\n"
    "    blocks:\n"
    "        - type: instructions\n"
    "          step_description: Tap Sign in\n";

TEST(TestContent, AcceptsTheLocalTestFileFormat) {
  struct Case {
    std::string text;
    bool blocks_required;
  };
  // The metadata-only text is the one case run with blocks_required false, because it has no
  // blocks key. An empty list counts as given. Names under variables are free, so any_name is no
  // unknown key, and steps may nest under then, else and body. In the last case the second step
  // merges the first through <<, which must not be reported as an unknown key.
  const Case accepted[] = {
      {kBlocks, true},
      {"test:\n    blocks: []\n", true},
      {"test: {blocks: []}\n", true},
      {"_meta:\n    remote_version: 3\ntest:\n    blocks: []\n", true},
      {"test:\n    metadata: {name: x, platform: ios, description: d, tags: [a]}\n", false},
      {"test:\n    build: {name: App, pinned_version: '1', system_prompt: p}\n"
       "    device: {model: m, os_version: '17', orientation: portrait}\n"
       "    location: {latitude: 1, longitude: 2}\n"
       "    variables: {any_name: v}\n    env_vars: [a]\n    blocks: []\n",
       true},
      {"test:\n    blocks:\n        - type: if\n          condition: c\n          then:\n"
       "              - {type: validation, step_description: v}\n          else:\n"
       "              - type: while\n                body: [{type: manual, step_type: wait}]\n",
       true},
      {"test:\n    blocks:\n        - &s {type: instructions, step_description: a}\n"
       "        - <<: *s\n          step_description: b\n",
       true},
  };
  for (const Case& c : accepted) {
    base::Status got = CheckTestContent(c.text, {.blocks_required = c.blocks_required});
    EXPECT_TRUE(got.ok()) << c.text << "\n" << got.error().text();
  }
}

TEST(TestContent, RefusesWhatHoldsNoTestNamingTheFault) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // A bare top-level blocks or metadata draws the hint that it belongs under test, but blocks
  // beside an existing test mapping is refused without the hint. No text, a lone comment and ~ all
  // count as empty. Paths use zero-based list positions: in the case with two steps under then,
  // the first passes and the fault is named as test.blocks[0].then[1].
  const Case refused[] = {
      {"foo: bar\n", "unknown key \"foo\" at the top level"},
      {"blocks:\n    - type: instructions\n",
       "unknown key \"blocks\" at the top level: the test's keys go under \"test\""},
      {"metadata: {name: x}\n",
       "unknown key \"metadata\" at the top level: the test's keys go under \"test\""},
      {"_meta: {remote_version: 1}\n", "no \"test\" mapping at the top level"},
      {"", "the document is empty"},
      {"# only a comment\n", "the document is empty"},
      {"~\n", "the document is empty"},
      {"- a\n- b\n", "the document is not a mapping"},
      {"just text\n", "the document is not a mapping"},
      {"test:\n", "\"test\" is not a mapping"},
      {"test: [a]\n", "\"test\" is not a mapping"},
      {"test:\n    steps: []\n", "unknown key \"steps\" in test"},
      {"test:\n    blocks: []\nblocks: []\n", "unknown key \"blocks\" at the top level"},
      {"test:\n    metadata: {title: x}\n    blocks: []\n",
       "unknown key \"title\" in test.metadata"},
      {"test:\n    build: {app: x}\n    blocks: []\n", "unknown key \"app\" in test.build"},
      {"test:\n    device: {os: x}\n    blocks: []\n", "unknown key \"os\" in test.device"},
      {"test:\n    location: {lat: 1}\n    blocks: []\n", "unknown key \"lat\" in test.location"},
      {"_meta: {version: 1}\ntest:\n    blocks: []\n", "unknown key \"version\" in _meta"},
      {"test:\n    metadata: [x]\n    blocks: []\n", "test.metadata is not a mapping"},
      {"test:\n    blocks: {type: x}\n", "test.blocks is not a list"},
      {"test:\n    blocks: [x]\n", "test.blocks[0] is not a mapping"},
      {"test:\n    blocks:\n        - {type: instructions, step: Tap}\n",
       "unknown key \"step\" in test.blocks[0]"},
      {"test:\n    blocks:\n        - type: if\n          then:\n              - {type: v}\n"
       "              - {type: v, text: t}\n",
       "unknown key \"text\" in test.blocks[0].then[1]"},
      {"test:\n    blocks:\n        - type: while\n          body: [{kind: x}]\n",
       "unknown key \"kind\" in test.blocks[0].body[0]"},
      {"test: {blocks: []}\n---\ntest: {blocks: []}\n",
       "the text holds more than one YAML document"},
  };
  for (const Case& c : refused) {
    base::Status got = CheckTestContent(c.text, {.blocks_required = true});
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().text(), c.refusal) << c.text;
    // The error's type, not only its wording, marks a refusal, so a caller can tell it from a YAML
    // error.
    EXPECT_TRUE(base::As<TestContentRefusal>(got.error())) << c.text;
  }
}

// A missing key, a key with nothing after it and a written null all mean that no blocks were
// given. They pass under the default options and fail alike when blocks are required; the null is
// reported as missing, not as a value that is no list.
TEST(TestContent, BlocksAreRequiredOnlyWhenAskedAndOnlyAnExplicitListCounts) {
  const char* without_blocks[] = {
      "test:\n    metadata: {name: x}\n",
      "test:\n    blocks:\n",
      "test:\n    blocks: ~\n",
  };
  for (const char* text : without_blocks) {
    EXPECT_TRUE(CheckTestContent(text).ok()) << text;
    base::Status got = CheckTestContent(text, {.blocks_required = true});
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().text(),
              "test.blocks is missing: give the test's full list of blocks (\"blocks: []\" removes "
              "every step)");
  }
}

// An unclosed list, a repeated key and an alias without its anchor are faults of the YAML itself,
// so the call still fails but its error must not be a TestContentRefusal.
TEST(TestContent, YAMLErrorsAreNoRefusals) {
  const char* broken[] = {"test: [x", "test:\n    blocks: []\n    blocks: []\n",
                          "test: *nowhere\n"};
  for (const char* text : broken) {
    base::Status got = CheckTestContent(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_FALSE(base::As<TestContentRefusal>(got.error())) << text << ": " << got.error().text();
  }
}

// Ties the writer to the checker: a key that MarshalLocalTest writes but CheckTestContent does not
// know would make a saved file fail its own check. A field added to LocalTest needs a value here,
// so that its key appears in the text being checked.
TEST(TestContent, EveryKeyThatASavedFileWritesIsKnown) {
  LocalTest t;
  t.Meta = {"6f1c2d3e-0000-4000-8000-000000000001", 3, 4, "2026-01-02T03:04:05Z", "dev@x", "ab"};
  t.Test.Metadata = {"Login", "ios", "d", {"smoke"}};
  t.Test.Build = {"App", "1.2.3", "p"};
  t.Test.Device = TestDeviceConfig{"iPhone 15", "17.2", "portrait"};
  t.Test.Variables = {{"user", "u"}};
  t.Test.EnvVars = {"E"};
  t.Test.Location = TestLocation{1.5, 2.5};
  TestBlock leaf{.ID = "1",
                 .Type = "instructions",
                 .StepType = "wait",
                 .StepDescription = "s",
                 .Condition = "c"};
  leaf.VariableName = "v";
  leaf.ModuleID = "m";
  leaf.ScriptID = "s";
  leaf.Script = "sc";
  leaf.Module = "mo";
  leaf.File = "f";
  leaf.FileURI = "tamso-file://f";
  // Copied once leaf is complete, so branch has every value of leaf plus the three lists of nested
  // steps. leaf's own lists stay empty, which ends the nesting after one level.
  TestBlock branch = leaf;
  branch.Then = {leaf};
  branch.Else = {leaf};
  branch.Body = {leaf};
  t.Test.Blocks = {branch};
  auto text = MarshalLocalTest(t);
  ASSERT_TRUE(text.ok()) << text.error().text();
  base::Status got = CheckTestContent(*text, {.blocks_required = true});
  EXPECT_TRUE(got.ok()) << *text << "\n" << got.error().text();
}

}  // namespace
}  // namespace tamso::config
