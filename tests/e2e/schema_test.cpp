// `tamso schema` through the real binary, checked with jq and with a JSON
// Schema validator over the project's own test files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// With -e, jq's exit status follows the last value the filter yields: 0 for anything but false or
// null, 1 for those two, and 4 when nothing comes out. A comparison thus becomes an exit code, and
// a select that matches no command fails too.
RunResult Jq(const std::string& filter, const std::string& input) {
  return RunProgram("jq", {.args = {"-e", filter}, .stdin_data = input});
}

TEST(SchemaCommand, JSONPassesJqChecks) {
  RunResult r = RunTamso({.args = {"schema"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.err, "");
  // keys_unsorted keeps the document's own order, where keys would sort, so these lists pin the
  // order of the fields as well as their names. Comparing a collected list with ["bool"] also
  // proves that exactly one command matched.
  for (const char* filter : {
           "keys_unsorted == [\"cli_schema\", \"yaml_test_schema\"]",
           ".cli_schema | keys_unsorted == [\"name\", \"version\", \"description\", \"commands\", "
           "\"global_flags\", \"workflows\"]",
           ".cli_schema.name == \"tamso\"",
           ".cli_schema.version == \"dev\"",
           "[.cli_schema.global_flags[].name] == [\"chdir\", \"debug\", \"json\", \"quiet\"]",
           ".cli_schema.commands[] | select(.path == \"schema\") | .flags[] | "
           "select(.name == \"format\") | .type == \"string\" and .default == \"json\"",
           "[.. | objects | select(.path? == \"test run\") | .flags[] | select(.name == "
           "\"build\") | .type] == [\"bool\"]",
           "[.. | objects | select(has(\"path\")) | .path | select(endswith(\"help\") or "
           "endswith(\"completion\"))] == []",
           "[.. | objects | select(.path? == \"skill tamso-cli-dev-loop install\")] | length == 1",
           ".cli_schema.workflows | length == 11",
           ".yaml_test_schema.criticalBehavior.autoAppOpen == true",
           ".yaml_test_schema | keys_unsorted == [\"bestPractices\", \"blockTypes\", "
           "\"criticalBehavior\", \"preGenerationChecklist\", \"purpose\", \"variableSystem\"]",
       }) {
    // Each filter gets its own jq run over the same output, and a failing one does not stop the
    // rest.
    RunResult q = Jq(filter, r.out);
    EXPECT_EQ(q.exit_code, 0) << filter << "\n" << q.Describe();
  }
  // Angle brackets and ampersands in texts are escaped.
  EXPECT_THAT(r.out, HasSubstr("\\u003cname\\u003e"));
  // Together with the escaped sample above, this holds for the whole output: no raw bracket
  // anywhere, not just in one text.
  EXPECT_THAT(r.out, Not(HasSubstr("<")));
  EXPECT_THAT(r.out, Not(HasSubstr(">")));
  // Pins the two-space indent and the field order at the byte level, which jq cannot see because
  // it parses the text first.
  EXPECT_THAT(r.out, StartsWith("{\n  \"cli_schema\": {\n    \"name\": \"tamso\",\n"));
  EXPECT_THAT(r.out, EndsWith("}\n"));
  // Arguments are ignored; the root's --json does not change the form.
  RunResult with_args = RunTamso({.args = {"schema", "extra", "words", "--json"}});
  // The extra words must not become an error, and the output has to match the plain run byte for
  // byte.
  EXPECT_EQ(with_args.exit_code, 0) << with_args.Describe();
  EXPECT_EQ(with_args.out, r.out);
}

TEST(SchemaCommand, MarkdownAndLLMForms) {
  // --json is given as well, to show that an explicit --format wins over it.
  RunResult md = RunTamso({.args = {"schema", "--format", "markdown", "--json"}});
  ASSERT_EQ(md.exit_code, 0) << md.Describe();
  EXPECT_THAT(md.out, StartsWith("# tamso CLI Reference\n\n**Version:** dev\n\n"));
  // This text spans the seam between the two documents: the last code fence of the CLI part, two
  // empty lines, the rule, then the heading of the YAML part.
  EXPECT_THAT(md.out, HasSubstr("tamso mcp serve\n```\n\n\n---\n\n# Tamso YAML Test Schema - "
                                "LLM Reference\n"));
  EXPECT_THAT(md.out, HasSubstr("### `schema`\n\nOutput CLI schema for LLM/tooling integration\n"));
  EXPECT_THAT(md.out, EndsWith("```\n"));
  EXPECT_THAT(md.out, Not(EndsWith("\n\n")));

  RunResult llm = RunTamso({.args = {"schema", "--format", "llm"}});
  ASSERT_EQ(llm.exit_code, 0) << llm.Describe();
  EXPECT_THAT(llm.out, StartsWith("# Tamso CLI - Complete Reference for LLMs\n"));
  // The newlines on both sides make this a whole heading line, so a longer heading that merely
  // contains the words does not count.
  EXPECT_THAT(llm.out, HasSubstr("\n### skill update\n"));
  EXPECT_THAT(llm.out, HasSubstr("\n---\n\n# Tamso YAML Test Schema - LLM Reference\n"));
}

TEST(SchemaCommand, RefusesOtherFormats) {
  // The format is matched exactly: upper case and a leading space are refused, and an explicit
  // empty value is an error instead of falling back to the json default.
  for (const char* format : {"JSON", " json", "yaml", ""}) {
    RunResult r = RunTamso({.args = {"schema", "--format", format}});
    EXPECT_EQ(r.exit_code, 1) << format << r.Describe();
    // A refused format leaves standard output empty, so a reader down a pipe never takes an error
    // for a document.
    EXPECT_EQ(r.out, "") << format;
    EXPECT_THAT(r.err, HasSubstr(std::string("Error: unknown format '") + format +
                                 "': must be json, markdown, or llm\n"));
  }
}

// The block types the document describes, turned into a JSON Schema, accept
// the project's own test files and reject a broken one.
TEST(SchemaCommand, TheYAMLTestSchemaValidatesTestFiles) {
  RunResult r = RunTamso({.args = {"schema"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  TempDir dir;
  // The whole output is saved, CLI part included, and the checker gets its path as the first
  // argument, ahead of the test files.
  std::string schema = dir.Write("schema.json", r.out);
  std::string source = harness::SourceDir();
  std::string script = source + "/tests/schema/check_test_files.py";
  RunResult good = RunProgram(
      "python3", {.args = {script, schema, source + "/tests/schema/fixtures/login_flow.yaml",
                           source + "/tests/e2e/fixtures/module_get_login_flow.yaml"}});
  EXPECT_EQ(good.exit_code, 0) << good.Describe();
  // The broken file has a run of its own, since one exit code covers all the files of a run.
  RunResult bad = RunProgram(
      "python3", {.args = {script, schema, source + "/tests/schema/fixtures/broken_blocks.yaml"}});
  // Python also exits with 1 on an uncaught exception, so the messages below are what tell a
  // reported violation from a crash.
  EXPECT_EQ(bad.exit_code, 1) << bad.Describe();
  // Paths count blocks from zero. A missing property is reported at its block (blocks/0), a bad
  // value at the field itself (blocks/1/step_type).
  EXPECT_THAT(bad.out, HasSubstr("blocks/0: 'step_description' is a required property"));
  EXPECT_THAT(bad.out, HasSubstr("blocks/1/step_type: 'shake_device' is not one of"));
  EXPECT_THAT(bad.out, HasSubstr("blocks/2: 'then' is a required property"));
  EXPECT_THAT(bad.out, HasSubstr("blocks/3/variable_name: 'not a valid name' does not match"));
}

}  // namespace
}  // namespace tamso::harness
