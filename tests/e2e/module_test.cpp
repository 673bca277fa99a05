// The module commands through the binary against the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/yaml/reader.h"
#include "support/fake_library.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Runs the tamso binary's module commands against a fake service and checks exit codes, printed
// text and the requests that arrive. The fixture seeds four modules in a fake library built on the
// service and the sample organisation. Each test passes arguments to run() and reads the
// RunResult: payloads such as YAML and JSON are expected in out, messages for people in err.
// Commands that change something are also checked from the far side, through the requests svc_
// recorded or the modules library_ still holds. Expected texts and numbers come from the seeded
// data, so a change to a seeded module can break several tests.
constexpr char kLoginID[] = "d1000000-0000-4000-8000-000000000001";
constexpr char kCheckoutID[] = "d1000000-0000-4000-8000-000000000002";
constexpr char kSpacedID[] = "d1000000-0000-4000-8000-000000000003";
constexpr char kEmptyID[] = "d1000000-0000-4000-8000-000000000004";
// A UUID that is no module's ID but one module's name.
constexpr char kNamedLikeAUUID[] = "d1000000-0000-4000-8000-0000000000ff";

// Binary mode keeps the bytes as stored, because the caller compares the whole output for
// equality. A file that cannot be opened yields an empty string instead of an error, so a wrong
// name shows up as a failed comparison.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(harness::SourceDir() + "/tests/e2e/fixtures/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Blocks chosen to be hard to carry through YAML: a "yes" that must stay a string, a colon inside
// a text, a null, nested lists, a multi-line script and an empty list. The raw string leaves \"
// and \n for the JSON parser to decode. The json type keeps object keys sorted, so comparing two
// values ignores the order in which keys were written.
json LoginBlocks() {
  return json::parse(R"([
    {"type": "instructions", "step_description": "Tap \"Sign in\"", "timeout": 30},
    {"type": "validation", "step_description": "yes", "optional": false, "ratio": 0.5,
     "note": null, "checks": [{"kind": "text", "value": "Welcome: back"},
                              {"kind": "count", "value": 3}]},
    {"type": "code_execution", "script": "first line\nsecond line\n",
     "env": {"B": "2", "A": "1"}, "tags": []}
  ])");
}

// Shared setup: each test gets its own service contents and its own working directory, so adding
// or deleting modules in one test does not affect the next.
class ModuleTest : public TamsoTest {
 protected:
  ModuleTest() : org_(ServeSampleOrganisation(svc_)), library_(svc_, org_) {
    // The working directory is the temporary one, which lets tests name files relatively, as in
    // --from-file login.yaml after work_.Write("login.yaml", ...).
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = work_.path(),
                 .timeout = std::chrono::milliseconds(60000)};
    // The module most tests use. Version 4 is what an update must send back as expected_version,
    // and the one using test is what blocks a delete. The three history entries cover the three
    // ways to name an author: an email, an empty email with a user ID, and neither.
    library_.AddModule({.id = kLoginID,
                        .name = "Login Flow",
                        .description = "Signs in with the test account",
                        .blocks_json = LoginBlocks().dump(),
                        .version = 4,
                        .used_by = {{org_.login_test_id, "Login"}},
                        .history_json = R"([
                          {"version": 4, "modified_by_email": "dev@stand-in.invalid",
                           "modified_by": "u1", "created_at": "2025-02-02T09:30:00Z"},
                          {"version": 3, "modified_by_email": "", "modified_by": "u2",
                           "created_at": "2025-02-01T08:00:00Z"},
                          {"version": 2, "created_at": "2025-01-31T08:00:00Z"}])"});
    // A description of 51 characters, one more than the list shows whole. With no history and no
    // using test, this module also serves the empty history case and the successful delete.
    library_.AddModule({.id = kCheckoutID,
                        .name = "checkout",
                        .description = std::string(51, 'c'),
                        .blocks_json = R"([{"type": "instructions"}])"});
    // The name starts with a space on purpose, and the description of 50 characters is the longest
    // the list leaves uncut.
    library_.AddModule({.id = kSpacedID,
                        .name = " onboarding",
                        .description = std::string(50, 'o'),
                        .blocks_json = R"([{"type": "instructions"}])"});
    // Has no blocks, and its name has the form of a UUID that differs from its ID, so finding it
    // by that name needs a second lookup after the ID fails.
    library_.AddModule({.id = kEmptyID, .name = kNamedLikeAUUID, .description = "REGISTRATION"});
  }

  // Members are built in the order declared here: library_ takes org_ in its constructor, so org_
  // must stay above it.
  SampleOrganisation org_;
  FakeLibrary library_;
  TempDir work_;
};

TEST_F(ModuleTest, GetPrintsTheDetailsAndTheBlocksAsYAML) {
  RunResult r = run({"module", "get", "Login Flow"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, ReadFixture("module_get_login_flow.yaml"));
  EXPECT_THAT(r.err, HasSubstr("Module: Login Flow"));
  EXPECT_THAT(r.err, HasSubstr("  ID:          " + std::string(kLoginID)));
  EXPECT_THAT(r.err, HasSubstr("  Description: Signs in with the test account"));
  EXPECT_THAT(r.err, HasSubstr("  Blocks:      3"));
  EXPECT_THAT(r.err, HasSubstr("  Created:     2025-02-01T08:00:00Z"));
  // The newline matters: it matches the heading over the YAML and not the "  Blocks:      3" line
  // of the details.
  EXPECT_THAT(r.err, HasSubstr("Blocks:\n"));
}

// Checks the output with an independent parser. PyYAML reads a bare yes as a boolean, so this
// fails if the writer leaves that string unquoted.
TEST_F(ModuleTest, TheBlocksYAMLReadsBackInPyYAML) {
  RunResult r = run({"module", "get", kLoginID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  work_.Write("blocks.yaml", r.out);
  RunResult py =
      RunProgram("/usr/bin/python3",
                 {.args = {"-c",
                           "import json, sys, yaml\n"
                           "print(json.dumps(yaml.safe_load(open(sys.argv[1])), sort_keys=True))",
                           work_.Path("blocks.yaml")}});
  ASSERT_EQ(py.exit_code, 0) << py.Describe();
  EXPECT_EQ(json::parse(py.out), json({{"blocks", LoginBlocks()}}));
}

TEST_F(ModuleTest, GetJSONAndAModuleWithoutBlocks) {
  RunResult r = run({"--json", "module", "get", kLoginID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["blocks"], LoginBlocks());
  EXPECT_EQ(doc["version"], 4);
  // Order is checked in the raw text, since the parsed document sorts its keys and no longer shows
  // how they were printed.
  EXPECT_LT(r.out.find("\"id\""), r.out.find("\"blocks\""));
  EXPECT_LT(r.out.find("\"A\""), r.out.find("\"B\""));  // block keys in byte order

  // Without blocks, out stays empty and the heading is dropped, while the details still report a
  // count of 0.
  RunResult empty = run({"module", "get", kNamedLikeAUUID});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_EQ(empty.out, "");
  EXPECT_THAT(empty.err, Not(HasSubstr("Blocks:\n")));
  EXPECT_THAT(empty.err, HasSubstr("  Blocks:      0"));
}

TEST_F(ModuleTest, NamesAreTrimmedOnBothSidesAndCaseCounts) {
  RunResult spaced = run({"module", "insert", "onboarding "});
  ASSERT_EQ(spaced.exit_code, 0) << spaced.Describe();
  // The argument "onboarding " has a trailing space and the stored name a leading one; they match
  // once both are trimmed. The snippet still carries the stored name, space included, and the
  // quotes keep that space when the YAML is read.
  EXPECT_EQ(
      spaced.out,
      "# Paste this into your test YAML:\n- type: module_import\n  module: \" onboarding\"\n");

  RunResult lower = run({"module", "insert", "login flow"});
  EXPECT_EQ(lower.exit_code, 1);
  EXPECT_THAT(lower.err,
              HasSubstr("✗ module \"login flow\" not found; use an exact module name or UUID"));

  RunResult json_mode = run({"--json", "module", "insert", "Login Flow"});
  ASSERT_EQ(json_mode.exit_code, 0);
  EXPECT_EQ(json_mode.out, "{\n  \"module\": \"Login Flow\",\n  \"type\": \"module_import\"\n}\n");
}

// The snippets to paste hold the name as a YAML double-quoted scalar: a name
// with a quote, a backslash or a control reads back as itself, for modules
// and for scripts.
TEST_F(ModuleTest, InsertSnippetsReadBackAsTheNameInYAML) {
  // Each name would be damaged by careless quoting: "a: b # c" unquoted would read as a mapping
  // followed by a comment. "Login Flow" is the ordinary case.
  const std::vector<std::string> names = {"say \"hi\"", "back\\slash", "tab\there", "a: b # c",
                                          "Login Flow"};
  int n = 0;
  for (const std::string& name : names) {
    ++n;
    // The counter supplies the last digit of the ID, so the last group has its 12 digits only
    // while n stays at 9 or below.
    const std::string id = "d3000000-0000-4000-8000-00000000000" + std::to_string(n);
    library_.AddModule({.id = id, .name = name});
    library_.AddScript({.id = "e3000000-0000-4000-8000-00000000000" + std::to_string(n),
                        .name = name,
                        .code = "x"});
    for (const std::string kind : {"module", "script"}) {
      SCOPED_TRACE(kind + " " + name);
      // Both kinds are looked up by ID, so the awkward name plays no part in finding the item and
      // is tested in the output alone.
      RunResult r =
          run({kind, "insert",
               kind == "module" ? id : "e3000000-0000-4000-8000-00000000000" + std::to_string(n)});
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
      platform::yaml::Reader reader(r.out);
      auto doc = reader.Next();
      // Two checks come before the double dereference: the first catches a parse error, the second
      // an output that holds no document.
      ASSERT_TRUE(doc.ok()) << doc.error().text() << "\n" << r.out;
      ASSERT_TRUE(doc->has_value()) << r.out;
      const platform::yaml::Node& root = **doc;
      ASSERT_EQ(root.children.size(), 1u) << r.out;
      // The snippet is a list of one item, and the key that holds the name is the kind itself,
      // module or script.
      const platform::yaml::Node* got = root.children[0].Find(kind);
      ASSERT_NE(got, nullptr) << r.out;
      EXPECT_EQ(got->value, name) << r.out;
    }
  }
}

TEST_F(ModuleTest, AUUIDThatIsNoModulesIDResolvesByName) {
  RunResult r = run({"module", "usage", kNamedLikeAUUID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(
      r.err, HasSubstr("Module \"" + std::string(kNamedLikeAUUID) + "\" is not used by any tests"));
  // This UUID is neither an ID nor a name in the library, so both lookups fail and the command
  // exits with 1.
  const std::string other = "d1000000-0000-4000-8000-0000000000ee";
  RunResult missing = run({"module", "usage", other});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: module \"" + other + "\" not found"));
}

TEST_F(ModuleTest, ListFiltersCutsDescriptionsAndCountsBlocks) {
  RunResult r = run({"module", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Modules (4)"));
  EXPECT_THAT(r.err, ContainsRegex("Login Flow +" + std::string(kLoginID) + " +3 +Signs in"));
  // 51 characters become 47 plus three dots, 50 in all. The next check rules out 48 in a row,
  // which pins the cut exactly; the 50-character description then has to appear whole.
  EXPECT_THAT(r.err, HasSubstr(std::string(47, 'c') + "..."));
  EXPECT_THAT(r.err, Not(HasSubstr(std::string(48, 'c'))));
  EXPECT_THAT(r.err, HasSubstr(std::string(50, 'o')));

  // The search text occurs only in a description, which shows that the filter looks beyond names.
  // In the list's JSON, blocks is a count, not the array that get prints.
  RunResult search = run({"module", "list", "--json", "--search", "REGIS"});
  ASSERT_EQ(search.exit_code, 0) << search.Describe();
  json doc = json::parse(search.out);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0], json({{"blocks", 0},
                          {"description", "REGISTRATION"},
                          {"id", kEmptyID},
                          {"name", kNamedLikeAUUID}}));

  RunResult none = run({"--json", "module", "list", "--search", "zzz"});
  // Scripts reading JSON get an empty array when nothing matches, not empty output.
  EXPECT_EQ(none.out, "[]\n");
  RunResult none_text = run({"module", "list", "--search", "zzz"});
  EXPECT_THAT(none_text.err, HasSubstr("No modules found matching \"zzz\""));
}

// The name comes from the command line, not from the file's own name key. The scalars must keep
// their types on the way to JSON: 2 an integer, 1.5 a fraction, false a boolean, the quoted yes a
// string and ~ a null.
TEST_F(ModuleTest, CreateSendsTheBlocksOfTheFile) {
  work_.Write("login.yaml", R"(name: ignored
blocks:
    - type: instructions
      step_description: Tap the Sign in button
      retries: 2
      wait: 1.5
      optional: false
    - type: validation
      step_description: "yes"
      extra: ~
)");
  RunResult r =
      run({"module", "create", "sign-in", "--from-file", "login.yaml", "--description", "Sign in"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("POST", "/api/v1/modules/create");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Json(), json::parse(R"({"name": "sign-in", "description": "Sign in", "blocks": [
      {"type": "instructions", "step_description": "Tap the Sign in button", "retries": 2,
       "wait": 1.5, "optional": false},
      {"type": "validation", "step_description": "yes", "extra": null}]})"));
  EXPECT_THAT(r.err, HasSubstr("✓ Module created: sign-in"));
  EXPECT_THAT(r.err, HasSubstr("  Blocks: 2"));
  EXPECT_THAT(r.err, HasSubstr("Insert into a test:  tamso module insert sign-in"));
}

// Each refusal is expected twice in err: as a line marked ✗ and in the final Error: line.
TEST_F(ModuleTest, CreateRefusals) {
  work_.Write("empty.yaml", "blocks: []\n");
  work_.Write("broken.yaml", "blocks:\n  - [unclosed\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
    std::string error;
  };
  // The first case pairs a bad name with a file that has no blocks, and the name's message is the
  // one expected. For the broken file only the start of the message is compared, leaving out the
  // parser's own detail.
  for (const Case& c : {
           Case{{"module", "create", "login.yaml", "--from-file", "empty.yaml"},
                "✗ module name should not include a file extension (got 'login.yaml')",
                "Error: module name should not include a file extension"},
           Case{{"module", "create", "login", "--from-file", "missing.yaml"},
                "✗ Failed to read file: open missing.yaml: no such file or directory",
                "Error: failed to read file: open missing.yaml: no such file or directory"},
           Case{{"module", "create", "login", "--from-file", "broken.yaml"},
                "✗ Failed to parse YAML: ",
                "Error: failed to parse YAML: "},
           Case{{"module", "create", "login", "--from-file", "empty.yaml"},
                "✗ No blocks found in file. Expected a 'blocks:' key with an array of blocks.",
                "Error: no blocks found in file"},
       }) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[2];
    EXPECT_THAT(r.err, HasSubstr(c.line)) << c.args[2];
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.args[2];
  }
  // Checked after all four cases: none of them may have reached the service.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/modules/create"), 0u);

  RunResult required = run({"module", "create", "login"});
  EXPECT_EQ(required.exit_code, 1);
  EXPECT_THAT(required.err, HasSubstr("\"from-file\""));
}

TEST_F(ModuleTest, UpdateSendsTheVersionItRead) {
  RunResult r = run({"module", "update", "Login Flow", "--description", ""});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("PUT", "/api/v1/modules/update/{id}");
  ASSERT_TRUE(req);
  // Only the changed field is sent, together with the version from the fixture. An empty
  // --description counts as a change that clears the text, whereas the empty --name below counts
  // as no update at all.
  EXPECT_EQ(req->Json(), json({{"description", ""}, {"expected_version", 4}}));
  EXPECT_THAT(r.err, HasSubstr("✓ Module updated: Login Flow"));

  RunResult nothing = run({"module", "update", "Login Flow", "--name", ""});
  EXPECT_EQ(nothing.exit_code, 1);
  EXPECT_THAT(nothing.err,
              HasSubstr("✗ No updates specified. Use --name, --description, or --from-file."));
  EXPECT_THAT(nothing.err, HasSubstr("Error: no updates specified"));
}

TEST_F(ModuleTest, AStaleVersionGivesTheConcurrencyMessage) {
  // Another user changes the module between our read and our update.
  svc_.Script("PUT", "/api/v1/modules/update/{id}",
              {Reply::Error(409, "Conflict", "Module version is 5, not 4")});
  RunResult r = run({"module", "update", "Login Flow", "--name", "Login"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Module was modified by another user since you last fetched it"));
  EXPECT_THAT(r.err, HasSubstr("  Module version is 5, not 4"));
  EXPECT_THAT(r.err, HasSubstr("Fetch the latest version and try again."));
  // The conflict has its own message, which must replace the general failure line, not follow it.
  EXPECT_THAT(r.err, Not(HasSubstr("Failed to update module")));
  EXPECT_EQ(library_.Modules()[0].name, "Login Flow");
}

// The answer " yes " is accepted despite its spaces and full spelling, so the command gets past
// the prompt and the refusal comes from the module being in use. Running on a pty, the test reads
// the messages from out.
TEST_F(ModuleTest, DeleteOfAModuleInUseIsRefused) {
  RunResult r = run({"module", "delete", "Login Flow"},
                    {.pty = true, .cols = 200, .steps = {{"[y/N]", " yes " + keys::kEnter}}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("Delete module \"Login Flow\"?"));
  EXPECT_THAT(r.out, HasSubstr("✗ Cannot delete module \"Login Flow\": it is in use by tests"));
  EXPECT_THAT(r.out, HasSubstr("  Used by tests: Login"));
  EXPECT_THAT(r.out,
              HasSubstr("Remove the module from those tests first, or use a different module."));
}

TEST_F(ModuleTest, DeleteAsksFirst) {
  // The empty answer is Enter alone, which takes the default of [y/N]. Declining is not an error,
  // so the exit code is 0.
  for (const std::string answer : {"", "n"}) {
    RunResult declined =
        run({"module", "delete", "checkout"},
            {.pty = true, .cols = 200, .steps = {{"[y/N]", answer + keys::kEnter}}});
    EXPECT_EQ(declined.exit_code, 0) << declined.Describe();
    EXPECT_THAT(declined.out, HasSubstr("Cancelled"));
  }
  // All four modules are still there after both refusals; the accepted answer below, a capital Y,
  // brings the count to 3.
  EXPECT_EQ(library_.Modules().size(), 4u);
  RunResult deleted = run({"module", "delete", "checkout"},
                          {.pty = true, .cols = 200, .steps = {{"[y/N]", "Y" + keys::kEnter}}});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.Describe();
  EXPECT_THAT(deleted.out, HasSubstr("✓ Module deleted: checkout"));
  // The two leading spaces tell this separate line from the ✓ line above, where a single space
  // precedes "Module deleted".
  EXPECT_THAT(deleted.out, HasSubstr("  Module deleted"));
  EXPECT_EQ(library_.Modules().size(), 3u);
}

TEST_F(ModuleTest, VersionsRestoreAndUsage) {
  RunResult versions = run({"module", "versions", "Login Flow"});
  ASSERT_EQ(versions.exit_code, 0) << versions.Describe();
  EXPECT_THAT(versions.err, HasSubstr("Version history for module \"Login Flow\""));
  // The author column falls back step by step: the email for version 4, the user ID u2 for version
  // 3 because its email is empty, and a dash for version 2, which has neither.
  EXPECT_THAT(versions.err, ContainsRegex("4 +dev@stand-in\\.invalid +2025-02-02T09:30:00Z"));
  EXPECT_THAT(versions.err, ContainsRegex("3 +u2 +2025-02-01T08:00:00Z"));
  EXPECT_THAT(versions.err, ContainsRegex("2 +- +2025-01-31T08:00:00Z"));
  // The suggested command quotes the name, since a shell would otherwise split it at the space.
  EXPECT_THAT(versions.err, HasSubstr("tamso module restore 'Login Flow' --version <n>"));
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/modules/{id}/versions").back().raw_query,
            "limit=50&offset=0");

  RunResult none = run({"module", "versions", "checkout"});
  EXPECT_THAT(none.err, HasSubstr("No version history for module \"checkout\""));

  RunResult restored = run({"module", "restore", "Login Flow", "--version", "2"});
  ASSERT_EQ(restored.exit_code, 0) << restored.Describe();
  EXPECT_EQ(svc_.WaitForRequest("POST", "/api/v1/modules/{id}/restore")->body, R"({"version":2})");
  EXPECT_THAT(restored.err, HasSubstr("✓ Module \"Login Flow\" restored to version 2"));

  RunResult zero = run({"module", "restore", "Login Flow", "--version", "0"});
  EXPECT_EQ(zero.exit_code, 1);
  // An explicit 0 is sent on like any other number, and the failure is reported after the request.
  // Leaving the flag out, as below, is a different error that names the flag. back() picks the
  // latest request, because the restore to version 2 is recorded too.
  EXPECT_EQ(svc_.Requests("POST", "/api/v1/modules/{id}/restore").back().body, R"({"version":0})");
  EXPECT_THAT(zero.err, HasSubstr("✗ Failed to restore module: "));

  RunResult without = run({"module", "restore", "Login Flow"});
  EXPECT_EQ(without.exit_code, 1);
  EXPECT_THAT(without.err, HasSubstr("\"version\""));

  RunResult usage = run({"module", "usage", "Login Flow"});
  ASSERT_EQ(usage.exit_code, 0) << usage.Describe();
  EXPECT_THAT(usage.err, HasSubstr("Module \"Login Flow\" is used by 1 test(s)"));
  EXPECT_THAT(usage.err, ContainsRegex("Login +" + org_.login_test_id));
}

}  // namespace
}  // namespace tamso::harness
