// The global variable and launch variable commands through the binary
// against the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_variables.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Fixed ids let the tests compare the id in a request path or a printed document with the exact
// record meant. Those beginning with b belong to global variables, those beginning with c to
// launch variables.
constexpr char kBaseURLID[] = "b1000000-0000-4000-8000-000000000001";
constexpr char kTokenID[] = "b1000000-0000-4000-8000-000000000002";
constexpr char kBlankID[] = "b1000000-0000-4000-8000-000000000003";
constexpr char kAPIURLID[] = "c1000000-0000-4000-8000-000000000001";
constexpr char kFlagLowerID[] = "c1000000-0000-4000-8000-000000000002";
constexpr char kFlagUpperID[] = "c1000000-0000-4000-8000-000000000003";
constexpr char kHiddenID[] = "c1000000-0000-4000-8000-000000000004";

class GlobalTest : public TamsoTest {
 protected:
  GlobalTest() : org_(ServeSampleOrganisation(svc_)), vars_(svc_, org_) {
    // Applied to the runs of this fixture, so tests pass only what differs. The key comes from the
    // sample organisation, and the timeout is one minute.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    vars_.AddGlobal({kBaseURLID, "base-url", "https://staging.example.com", false, "Staging"});
    // The secret one: its text must never appear in a list or get, only the mask.
    vars_.AddGlobal({kTokenID, "api-token", "s3cr3t", true, std::nullopt});
    // Has neither a value, a secrecy mark nor a description; it is shown as "(empty)" rather than
    // masked or left blank.
    vars_.AddGlobal({kBlankID, "extracted", std::nullopt, std::nullopt, std::nullopt});
    // The last number is how many tests use the variable. It comes back as "Tests: 2" and, on
    // deletion, as "Detached from 2 test(s)".
    vars_.AddLaunch({kAPIURLID, "API_URL", "https://api.example.com", false, "", 2});
    // This key and the next differ only in letter case, which makes a lookup by any third spelling
    // ambiguous.
    vars_.AddLaunch({kFlagLowerID, "feature_flag", "on", false, "lower", 0});
    vars_.AddLaunch({kFlagUpperID, "FEATURE_FLAG", "off", false, "upper", 0});
    // A launch variable with a value but no record of its secrecy. The commands have to treat it
    // as secret.
    vars_.AddLaunch({kHiddenID, "HIDDEN", "value", std::nullopt, "", 0});
  }

  // Has to precede vars_, whose constructor takes it; members are built in declaration order.
  SampleOrganisation org_;
  FakeVariables vars_;
};

TEST_F(GlobalTest, VarListShowsValuesMaskedAndEmpty) {
  RunResult r = run({"global", "var", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Global variables (3)"));
  EXPECT_THAT(
      r.err,
      ContainsRegex(
          "base-url +https://staging\\.example\\.com +Staging +\\{\\{global\\.base-url\\}\\}"));
  // The mask is eight asterisks while the value "s3cr3t" has six characters, so the mask does not
  // give away the length. Nothing but spaces may stand between mask and usage text, as this
  // variable has no description.
  EXPECT_THAT(r.err, ContainsRegex("api-token +\\*{8} +\\{\\{global\\.api-token\\}\\}"));
  EXPECT_THAT(r.err, ContainsRegex("extracted +\\(empty\\)"));

  RunResult js = run({"--json", "global", "var", "list"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  // For the list, the document wraps the variables in "result" beside a "message"; the get command
  // prints the variable object itself.
  json doc = json::parse(js.out);
  EXPECT_EQ(doc["message"], "ok");
  EXPECT_EQ(doc["result"].size(), 3u);
}

TEST_F(GlobalTest, VarGetPrintsTheShownValueOnly) {
  struct Case {
    std::string name;
    std::string out;
  };
  for (const Case& c : {Case{"base-url", "https://staging.example.com\n"},
                        Case{"api-token", "********\n"}, Case{"extracted", "(empty)\n"}}) {
    RunResult r = run({"global", "var", "get", c.name});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // Equality on the whole of standard output: a label or a second line would break scripts that
    // capture the value.
    EXPECT_EQ(r.out, c.out);
  }
  RunResult js = run({"--json", "global", "var", "get", "base-url"});
  EXPECT_EQ(json::parse(js.out)["variable_name"], "base-url");

  // Global names are matched exactly. A leading space is not trimmed and case is not folded,
  // unlike the lookup of launch variables.
  for (const std::string name : {" base-url", "BASE-URL"}) {
    RunResult missing = run({"global", "var", "get", name});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_THAT(missing.err, HasSubstr("✗ Global variable '" + name + "' not found"));
    EXPECT_THAT(missing.err, HasSubstr("Error: variable not found"));
  }
}

TEST_F(GlobalTest, VarSetUpdatesOrCreates) {
  // Without an "=" the argument is only a name, and the value is sent as an empty string. The
  // variable exists, so this is a PUT to its id, and is_secret stays true as stored although no
  // flag was given.
  RunResult updated = run({"global", "var", "set", "api-token"});
  ASSERT_EQ(updated.exit_code, 0) << updated.Describe();
  auto put = svc_.WaitForRequest("PUT", "/api/v1/variables/global/{id}");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->Param("id"), kTokenID);
  EXPECT_EQ(put->Json(),
            json({{"variable_name", "api-token"}, {"variable_value", ""}, {"is_secret", true}}));
  EXPECT_THAT(updated.err, HasSubstr("✓ Updated global variable 'api-token'"));

  // The argument splits at the first "=" only: "region=eu=west 1" gives the name "region" and the
  // value "eu=west 1". The name is new, so this is a POST, and without a flag is_secret is left
  // out.
  RunResult created = run({"global", "var", "set", "region=eu=west 1"});
  ASSERT_EQ(created.exit_code, 0) << created.Describe();
  auto post = svc_.WaitForRequest("POST", "/api/v1/variables/global");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->Json(), json({{"variable_name", "region"}, {"variable_value", "eu=west 1"}}));
  EXPECT_THAT(created.err, HasSubstr("✓ Added global variable 'region' (use as {{global.region}} "
                                     "in step descriptions)"));
}

TEST_F(GlobalTest, VarSetSecrecyFlags) {
  // --secret given at all means secret, whatever its value.
  RunResult r = run({"global", "var", "set", "base-url=x", "--secret=false"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The stored variable was not secret, so true here can only come from the flag's presence.
  EXPECT_EQ(svc_.WaitForRequest("PUT", "/api/v1/variables/global/{id}")->Json()["is_secret"], true);

  RunResult plain = run({"global", "var", "set", "api-token=public", "--no-secret"});
  ASSERT_EQ(plain.exit_code, 0) << plain.Describe();
  // The log still holds the first PUT of this test, so the latest one is taken from the back.
  EXPECT_EQ(svc_.Requests("PUT", "/api/v1/variables/global/{id}").back().Json()["is_secret"],
            false);

  // Empties the log so that the zero at the end counts only the two refused commands.
  svc_.ClearLog();
  RunResult both = run({"global", "var", "set", "x=1", "--secret", "--no-secret"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_THAT(both.err, HasSubstr("✗ use either --secret or --no-secret, not both"));
  RunResult empty = run({"global", "var", "set", "=value"});
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_THAT(empty.err, HasSubstr("✗ Variable name cannot be empty"));
  EXPECT_THAT(empty.err, HasSubstr("Error: empty variable name"));
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();
}

// The run has no terminal and no scripted answer, yet the variable goes at once, where deleting a
// launch variable asks first. The second run finds the name gone and fails.
TEST_F(GlobalTest, VarDeleteAsksNothing) {
  RunResult r = run({"global", "var", "delete", "base-url"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Deleted global variable 'base-url'"));
  EXPECT_EQ(vars_.Globals().size(), 2u);
  RunResult missing = run({"global", "var", "delete", "base-url"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("✗ Global variable 'base-url' not found"));
}

TEST_F(GlobalTest, LaunchVarListMasksSecretsAndRecordsWithoutSecrecy) {
  // Even with --show-values, HIDDEN stays masked: a record without a secrecy mark is listed as
  // "secret".
  RunResult r = run({"global", "launch-var", "list", "--show-values"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Launch variables (4)"));
  // The columns are key, value, secrecy, description and number of tests. The empty description
  // appears as "-".
  EXPECT_THAT(r.err, ContainsRegex("API_URL +https://api\\.example\\.com +plain +- +2"));
  EXPECT_THAT(r.err, ContainsRegex("HIDDEN +\\*{8} +secret"));
}

TEST_F(GlobalTest, LaunchVarLookupByIDKeyAndCase) {
  // No key is spelled "api_url", and only API_URL equals it when case is ignored, so the lookup
  // succeeds.
  RunResult by_case = run({"global", "launch-var", "get", "api_url"});
  ASSERT_EQ(by_case.exit_code, 0) << by_case.Describe();
  EXPECT_THAT(by_case.err, HasSubstr("Launch variable: API_URL"));
  EXPECT_THAT(by_case.err, HasSubstr("  Secret:      false"));
  EXPECT_THAT(by_case.err, HasSubstr("  Tests:       2"));

  // Matches neither flag exactly but both when case is ignored. The command refuses instead of
  // picking one.
  RunResult ambiguous = run({"global", "launch-var", "get", "Feature_Flag"});
  EXPECT_EQ(ambiguous.exit_code, 1);
  EXPECT_THAT(
      ambiguous.err,
      HasSubstr("✗ multiple launch variables match \"Feature_Flag\"; use the UUID instead"));

  // An exact spelling wins over its twin in the other case, so this is not ambiguous; the id
  // proves which record was chosen.
  RunResult exact = run({"--json", "global", "launch-var", "get", "FEATURE_FLAG"});
  ASSERT_EQ(exact.exit_code, 0) << exact.Describe();
  EXPECT_EQ(json::parse(exact.out)["id"], kFlagUpperID);

  RunResult by_id = run({"global", "launch-var", "get", kFlagLowerID});
  EXPECT_THAT(by_id.err, HasSubstr("Launch variable: feature_flag"));

  RunResult missing = run({"global", "launch-var", "get", "NOPE"});
  EXPECT_THAT(missing.err, HasSubstr("✗ launch variable \"NOPE\" not found"));
}

TEST_F(GlobalTest, LaunchVarCreateSplitsTheArgument) {
  // The split is at the first "=" and only the key is trimmed: "  TOKEN = a=b= " becomes the key
  // "TOKEN" and the value " a=b= ", with both outer spaces kept.
  RunResult r = run({"global", "launch-var", "create", "  TOKEN = a=b= ", "--secret"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto post = svc_.WaitForRequest("POST", "/api/v1/variables/org_launch_env");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->Json(), json({{"key", "TOKEN"}, {"value", " a=b= "}, {"is_secret", true}}));
  EXPECT_THAT(r.err, HasSubstr("✓ Created launch variable 'TOKEN'"));

  // A description given as empty is sent as "", whereas the create above, without the flag, has no
  // description field. With --secret absent, is_secret is sent as false.
  RunResult described = run({"global", "launch-var", "create", "EMPTY=", "--description", ""});
  ASSERT_EQ(described.exit_code, 0) << described.Describe();
  EXPECT_EQ(svc_.Requests("POST", "/api/v1/variables/org_launch_env").back().Json(),
            json({{"key", "EMPTY"}, {"value", ""}, {"description", ""}, {"is_secret", false}}));

  svc_.ClearLog();
  // An "=" in first position counts as a format error, like a missing one. With blanks before it
  // there is a key to trim, and the message becomes that of an empty key.
  for (const auto& [arg, message] : std::vector<std::pair<std::string, std::string>>{
           {"=x", "invalid format, expected KEY=VALUE"},
           {"NOEQUALS", "invalid format, expected KEY=VALUE"},
           {"   =x", "key cannot be empty"}}) {
    RunResult bad = run({"global", "launch-var", "create", arg});
    EXPECT_EQ(bad.exit_code, 1) << arg;
    EXPECT_THAT(bad.err, HasSubstr("✗ " + message)) << arg;
    EXPECT_THAT(bad.err, HasSubstr("Error: " + message)) << arg;
  }
  // All three are refused before any request is made; the log was cleared just before the loop.
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();
}

TEST_F(GlobalTest, LaunchVarUpdateSendsOnlyTheFlagsGiven) {
  RunResult cleared = run({"global", "launch-var", "update", "API_URL", "--description", ""});
  ASSERT_EQ(cleared.exit_code, 0) << cleared.Describe();
  // The raw body is compared, so a field the user did not name, such as an unchanged value, would
  // fail the test.
  EXPECT_EQ(svc_.WaitForRequest("PUT", "/api/v1/variables/org_launch_env/{id}")->body,
            R"({"description":""})");
  EXPECT_THAT(cleared.err, HasSubstr("✓ Updated launch variable 'API_URL'"));

  // Here --secret=false really means false, unlike in the global var set command, where giving the
  // flag at all means secret.
  RunResult plain = run({"global", "launch-var", "update", "HIDDEN", "--secret=false"});
  ASSERT_EQ(plain.exit_code, 0) << plain.Describe();
  EXPECT_EQ(svc_.Requests("PUT", "/api/v1/variables/org_launch_env/{id}").back().body,
            R"({"is_secret":false})");

  // Counted before and after instead of clearing the log, so an unchanged number shows that no
  // update was sent.
  const size_t puts = svc_.Count("PUT", "/api/v1/variables/org_launch_env/{id}");
  RunResult nothing = run({"global", "launch-var", "update", "API_URL"});
  EXPECT_EQ(nothing.exit_code, 1);
  EXPECT_THAT(nothing.err, HasSubstr("✗ nothing to update; provide at least one of --key, "
                                     "--value, --description, or --secret"));
  EXPECT_EQ(svc_.Count("PUT", "/api/v1/variables/org_launch_env/{id}"), puts);
}

TEST_F(GlobalTest, LaunchVarDelete) {
  // Enter alone takes the capital N of the prompt, which is no. Declining is not an error: the
  // exit status is 0 and all four variables remain.
  RunResult declined = run({"global", "launch-var", "delete", "API_URL"},
                           {.pty = true, .cols = 200, .steps = {{"[y/N]", keys::kEnter}}});
  EXPECT_EQ(declined.exit_code, 0) << declined.Describe();
  // On a terminal the warning is read from out, where the other tests of this fixture find
  // messages in err.
  EXPECT_THAT(declined.out, HasSubstr("⚠ This will delete launch variable 'API_URL'"));
  EXPECT_THAT(declined.out, HasSubstr("Cancelled"));
  EXPECT_EQ(vars_.Launches().size(), 4u);

  // Uses the plural spelling of the command group as well, and -f in place of the prompt, so no
  // terminal is needed.
  RunResult deleted = run({"global", "launch-vars", "delete", "API_URL", "-f"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.Describe();
  EXPECT_THAT(deleted.err, HasSubstr("✓ Deleted launch variable 'API_URL'"));
  EXPECT_THAT(deleted.err, HasSubstr("  Detached from 2 test(s)"));
  EXPECT_EQ(vars_.Launches().size(), 3u);
}

}  // namespace
}  // namespace tamso::harness
