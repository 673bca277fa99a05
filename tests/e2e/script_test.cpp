// The script commands through the binary against the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/fake_library.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Both IDs begin with e1000000, the eight characters the list shows, so the short form does not
// tell these two scripts apart.
constexpr char kValidatorID[] = "e1000000-0000-4000-8000-000000000001";
constexpr char kPriceID[] = "e1000000-0000-4000-8000-000000000002";

class ScriptTest : public TamsoTest {
 protected:
  // library_ is built from org_, so org_ must be declared before it: members are initialised in
  // the order of declaration, whatever this list says.
  ScriptTest() : org_(ServeSampleOrganisation(svc_)), library_(svc_, org_) {
    // The working directory is work_, so a relative --file such as validate.py finds what a test
    // wrote there with work_.Write.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = work_.path(),
                 .timeout = std::chrono::milliseconds(60000)};
    // The name starts with a space and the code ends without a newline on purpose: tests below
    // rely on both. The one test and one module are what the usage command counts.
    library_.AddScript({.id = kValidatorID,
                        .name = " my-validator",
                        .code = "import sys\nprint('ok')",
                        .runtime = "python",
                        .description = "Checks the order",
                        .tests = {{org_.login_test_id, "Login"}},
                        .modules = {{"d1000000-0000-4000-8000-000000000001", "Login Flow"}}});
    // No description and no users, for the cases where a field is left out and where the usage is
    // empty.
    library_.AddScript(
        {.id = kPriceID, .name = "price-check", .code = "console.log(1)", .runtime = "javascript"});
  }

  SampleOrganisation org_;
  FakeLibrary library_;
  TempDir work_;
};

TEST_F(ScriptTest, ListShowsShortIDsAndFiltersByRuntime) {
  RunResult r = run({"script", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The table goes to standard error; only the --json form is read from standard output.
  EXPECT_THAT(r.err, HasSubstr("Scripts (2):"));
  EXPECT_THAT(r.err, ContainsRegex("my-validator +python +e1000000 +Checks the order"));
  EXPECT_THAT(r.err, Not(HasSubstr(kValidatorID)));
  // back() is the latest request. Two scripts fit in the first page of 200, so the listing ends
  // with this request, which carries no offset.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/tests/scripts").back().raw_query, "limit=200");

  RunResult js = run({"script", "list", "--runtime", "javascript", "--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  json doc = json::parse(js.out);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["code"], "console.log(1)");
  // A script without a description has no such key in the JSON, instead of an empty string.
  EXPECT_FALSE(doc[0].contains("description"));
  // The runtime filter is passed on to the service as a query parameter.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/tests/scripts").back().raw_query,
            "limit=200&runtime=javascript");

  RunResult none = run({"script", "list", "--runtime", "bash"});
  EXPECT_THAT(none.err, HasSubstr("No scripts found."));
  RunResult none_json = run({"script", "list", "--runtime", "bash", "--json"});
  // No match still prints a valid JSON document, an empty array, where the plain form prints a
  // sentence.
  EXPECT_EQ(none_json.out, "[]\n");
}

TEST_F(ScriptTest, GetPrintsTheCodeAloneOnStandardOutput) {
  RunResult r = run({"script", "get", "my-validator"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The stored code has no final newline, so the last one here is added by the command. The
  // details go to standard error, which lets a user redirect the code into a file.
  EXPECT_EQ(r.out, "import sys\nprint('ok')\n");
  EXPECT_THAT(r.err, HasSubstr("Name:     my-validator"));
  EXPECT_THAT(r.err, HasSubstr("Runtime: python"));
  EXPECT_THAT(r.err, HasSubstr("Desc:    Checks the order"));
  EXPECT_THAT(r.err, HasSubstr("Updated: 2025-02-03T10:00:00Z"));

  // Empties the request log, so that the count below covers the second command alone and not the
  // lookup by name before it.
  svc_.ClearLog();
  RunResult js = run({"--json", "script", "get", kPriceID});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  EXPECT_EQ(json::parse(js.out)["name"], "price-check");
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/scripts"), 0u);  // the UUID needed no listing
}

TEST_F(ScriptTest, NamesMatchTrimmedAndCaseSensitive) {
  // The argument has trailing spaces and the stored name a leading one, so both sides must be
  // trimmed to match. The snippet still prints the name as stored, in quotes that keep the space
  // in YAML.
  RunResult insert = run({"script", "insert", "my-validator  "});
  ASSERT_EQ(insert.exit_code, 0) << insert.Describe();
  EXPECT_EQ(
      insert.out,
      "# Paste this into your test YAML:\n- type: code_execution\n  script: \" my-validator\"\n");
  // Differs from the stored name in case alone, and is refused.
  RunResult upper = run({"script", "insert", "My-Validator"});
  EXPECT_EQ(upper.exit_code, 1);
  EXPECT_THAT(upper.err,
              HasSubstr("✗ script \"My-Validator\" not found; use an exact script name or UUID"));
}

TEST_F(ScriptTest, ANameIsSearchedForPastTheFirstPage) {
  // With the fixture's two scripts this makes 202, more than the 200 one listing request asks for.
  for (int i = 0; i < 200; ++i) {
    char id[40];
    // The number is padded to twelve digits, so 199 ends in 000000000199, the ID looked up below.
    // An ID takes 36 characters and the terminating null, which fits the 40 bytes.
    std::snprintf(id, sizeof id, "e2000000-0000-4000-8000-%012d", i);
    library_.AddScript({.id = id, .name = "filler-" + std::to_string(i), .code = "x"});
  }
  RunResult by_name = run({"script", "insert", "filler-199"});
  ASSERT_EQ(by_name.exit_code, 0) << by_name.Describe();
  EXPECT_THAT(by_name.out, HasSubstr("script: \"filler-199\""));
  RunResult by_id = run({"script", "insert", "e2000000-0000-4000-8000-000000000199"});
  ASSERT_EQ(by_id.exit_code, 0) << by_id.Describe();
  EXPECT_THAT(by_id.out, HasSubstr("script: \"filler-199\""));
}

TEST_F(ScriptTest, CreateSendsTheFileUnchanged) {
  std::string code = "#!/usr/bin/env python3\n\tprint(\"é\")\r\n";
  // The null byte is appended as a one-character string, because a literal holding it would be cut
  // there when converted to std::string.
  code += std::string(1, '\0') + "tail";
  work_.Write("validate.py", code);
  RunResult r =
      run({"script", "create", "order check", "--runtime", "Python", "--file", "validate.py"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("POST", "/api/v1/tests/scripts");
  ASSERT_TRUE(req);
  json body = req->Json();
  // Equality covers the tab, the accented letter, the CRLF and the null byte, so trimming, newline
  // conversion or a cut at the null would all show.
  EXPECT_EQ(body["code"], code);
  EXPECT_EQ(body["name"], "order check");
  // The runtime goes out as typed, without being lowercased.
  EXPECT_EQ(body["runtime"], "Python");
  EXPECT_FALSE(body.contains("description"));
  EXPECT_THAT(r.err, HasSubstr("✓ Created script \"order check\" (ID: e9000000-0000-4000-8000-"));
}

TEST_F(ScriptTest, CreateReadsTheFileBeforeTheLogin) {
  // The key is unset and the file is missing, so either could be the error reported. The one
  // printed shows which is checked first.
  RunResult r =
      RunTamso({.args = {"script", "create", "x", "--runtime", "bash", "--file", "nope.sh"},
                .service = &svc_,
                .cwd = work_.path(),
                .unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to read file: open nope.sh: no such file or directory"));
  EXPECT_THAT(r.err, Not(HasSubstr("not authenticated")));
}

TEST_F(ScriptTest, Update) {
  work_.Write("v2.py", "print('v2')");
  RunResult r = run({"script", "update", "my-validator", "--file", "v2.py", "--name", "validator"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("PUT", "/api/v1/tests/scripts/{id}");
  ASSERT_TRUE(req);
  // The whole body is compared: fields not named on the command line must be absent, so that an
  // update does not touch them.
  EXPECT_EQ(req->Json(), json({{"name", "validator"}, {"code", "print('v2')"}}));
  EXPECT_THAT(r.err, HasSubstr("✓ Updated script \"validator\""));

  // The new name resolves because the update above renamed the script. An empty --description
  // counts as not given, which ends in a warning and exit code 0.
  RunResult nothing = run({"script", "update", "validator", "--description", ""});
  EXPECT_EQ(nothing.exit_code, 0) << nothing.Describe();
  EXPECT_THAT(nothing.err, HasSubstr("⚠ Nothing to update. Use --file, --name, or --description."));
  // Still the one PUT of the first update.
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/tests/scripts/{id}"), 1u);
}

// Every road that replaces a script's code, handed no code: the command line
// off a terminal refuses it unless --allow-empty says so, on a terminal it
// asks, and the MCP tool refuses it; the script keeps its code otherwise.
TEST_F(ScriptTest, CodeIsReplacedWithNothingOnlyWhenTheUserSaysSo) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // the command line's; empty: the MCP tool
    std::string file;               // the --file's bytes
    std::string answer;             // typed on a terminal ("" : no terminal)
    // For the MCP tool this is 0 even on a refusal, which comes back inside the tool's result.
    int exit_code;
    // A part of what the user is told: standard error, the terminal's output or the tool's error
    // text, depending on the road.
    std::string told;
    // Whether exactly one PUT is sent; otherwise none may be.
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"empty file",
       {"--file", "empty.js"},
       "",
       "",
       1,
       "✗ empty.js holds no code, so the script's code would be replaced with nothing; pass "
       "--allow-empty to do that",
       false},
      {"white space only",
       {"--file", "empty.js"},
       " \n\t\n",
       "",
       1,
       "empty.js holds no code",
       false},
      {"a byte-order mark only",
       {"--file", "empty.js"},
       "\xEF\xBB\xBF\n",
       "",
       1,
       "empty.js holds no code",
       false},
      {"allowed",
       {"--file", "empty.js", "--allow-empty"},
       "",
       "",
       0,
       "✓ Updated script \"price-check\"",
       true},
      {"declined on a terminal", {"--file", "empty.js"}, "", "n", 0, "Cancelled.", false},
      {"confirmed on a terminal",
       {"--file", "empty.js"},
       "",
       "y",
       0,
       "Updated script \"price-check\"",
       true},
      {"code on a terminal",
       {"--file", "empty.js"},
       "console.log(2)",
       "",
       0,
       "Updated script \"price-check\"",
       true},
      {"the MCP tool",
       {},
       " \n",
       "",
       0,
       "failed to update script: the new code is empty: a script's code is not replaced with "
       "nothing, so nothing was sent",
       false},
      {"the MCP tool, a byte-order mark only",
       {},
       "\xEF\xBB\xBF",
       "",
       0,
       "failed to update script: the new code is empty: a script's code is not replaced with "
       "nothing, so nothing was sent",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    auto code_now = [&] {
      for (const FakeScript& script : library_.Scripts()) {
        if (script.id == kPriceID) return script.code;
      }
      return std::string("(none)");
    };
    // Taken anew for each case, because an earlier one may have replaced the code: after "code on
    // a terminal" it is console.log(2), no longer the fixture's console.log(1).
    const std::string before = code_now();
    work_.Write("empty.js", c.file);
    std::vector<std::string> args = {"script", "update", "price-check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string told;
    int exit_code = 0;
    if (c.args.empty()) {
      int code = 0;
      // The comma drops Shell's result and tests the exit status it stored in code. Without node
      // on the path the MCP cases are skipped.
      if (Shell("command -v node", &code), code != 0) continue;
      json request = {{"args", {"mcp", "serve"}},
                      {"calls",
                       {{{"name", "update_script"},
                         {"arguments", {{"script_id", kPriceID}, {"code", c.file}}}}}}};
      RunResult r = RunProgram("node", runOptions({SourceDir() + "/tests/mcp/sdk/call_tools.mjs"},
                                                  {.env = {{"TAMSO_BINARY", TamsoBinary()}},
                                                   .stdin_data = request.dump()}));
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
      // With exceptions off, bad JSON gives a discarded value that is no object, so the check
      // below fails with the run's output instead of a throw.
      json out = json::parse(r.out, nullptr, false);
      ASSERT_TRUE(out.is_object()) << r.Describe();
      const json& content = out["results"][0]["result"]["structuredContent"];
      // The default is true, so a result without a success field fails here as well.
      EXPECT_EQ(content.value("success", true), false) << content.dump();
      told = content.value("error", "");
    } else if (!c.answer.empty() || c.name == "code on a terminal") {
      PtySession term(TamsoBinary(), runOptions(args, {.pty = true}));
      if (!c.answer.empty()) {
        // Typing waits for the question, so the answer cannot arrive before the command reads it.
        // The carriage return is what the Enter key sends.
        ASSERT_TRUE(term.WaitForText("[y/N]")) << term.Output();
        term.Send(c.answer + "\r");
      }
      // In the case with real code nothing was typed, so the command has to finish without asking.
      RunResult r = term.Wait();
      exit_code = r.exit_code;
      told = term.Output();
      if (!c.answer.empty()) {
        EXPECT_THAT(told, HasSubstr("empty.js holds no code: the code of script "
                                    "\"price-check\" would be replaced with nothing."));
      }
    } else {
      RunResult r = run(args);
      exit_code = r.exit_code;
      told = r.err;
    }
    EXPECT_EQ(exit_code, c.exit_code) << told;
    EXPECT_THAT(told, HasSubstr(c.told)) << svc_.Describe();
    EXPECT_EQ(svc_.Count("PUT", "/api/v1/tests/scripts/{id}"), c.replaced ? 1u : 0u)
        << svc_.Describe();
    // The PUT count shows that nothing was sent; this shows that the stored code did not change by
    // another way either.
    if (!c.replaced) EXPECT_EQ(code_now(), before);
  }
}

TEST_F(ScriptTest, DeleteAsksFirst) {
  // "sure" is not taken as a yes, and declining is no error. The wide terminal keeps the long
  // question, with its full UUID, from wrapping, which would break the match.
  RunResult declined = run({"script", "delete", "price-check"},
                           {.pty = true, .cols = 200, .steps = {{"[y/N]", "sure" + keys::kEnter}}});
  EXPECT_EQ(declined.exit_code, 0) << declined.Describe();
  EXPECT_THAT(declined.out, HasSubstr("⚠ Delete script \"price-check\" (" + std::string(kPriceID) +
                                      ")? This cannot be undone."));
  EXPECT_THAT(declined.out, HasSubstr("Delete script \"price-check\"? [y/N]"));
  EXPECT_THAT(declined.out, HasSubstr("Cancelled."));

  // An upper-case YES is accepted. This run also needs the script to have survived the declined
  // one, or its name would not be found.
  RunResult deleted = run({"script", "delete", "price-check"},
                          {.pty = true, .cols = 200, .steps = {{"[y/N]", "YES" + keys::kEnter}}});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.Describe();
  EXPECT_THAT(deleted.out, HasSubstr("✓ Deleted script \"price-check\""));
  // Only my-validator is left.
  EXPECT_EQ(library_.Scripts().size(), 1u);
}

TEST_F(ScriptTest, UsageListsTestsThenModules) {
  RunResult r = run({"script", "usage", "my-validator"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // One test and one module make 2, and the name is printed as stored, leading space included.
  EXPECT_THAT(r.err, HasSubstr("Script \" my-validator\" is used in 2 place(s):"));
  // [^\n]* cannot cross a line end, so the module must be on the line right after the test.
  EXPECT_THAT(r.err,
              ContainsRegex("test +Login +c1b2c3d4[^\n]*\n[^\n]*module +Login Flow +d1000000"));

  RunResult js = run({"--json", "script", "usage", "price-check"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  // An unused script gives empty arrays and a zero total, not null or missing keys.
  EXPECT_EQ(json::parse(js.out),
            json({{"tests", json::array()}, {"modules", json::array()}, {"total", 0}}));
  RunResult unused = run({"script", "usage", "price-check"});
  EXPECT_THAT(unused.err, HasSubstr("Script \"price-check\" is not used by any tests."));
}

}  // namespace
}  // namespace tamso::harness
