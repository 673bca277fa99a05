// `config validate` through the real binary in real git worktrees against the
// stand-in service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks both stages of `config validate`: the local one, and the connected one that asks the
// service. The fixture puts the project in a subdirectory of a worktree whose origin carries a
// token, and `validate` runs the binary there with or without a key, as text or as JSON. A
// connected run succeeds only if the service repeats the hash the command computed itself. Tests
// that need a matching answer therefore call `localHash` first, hand its result to `answer`, and
// only then run signed in.
constexpr char kValidateProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kValidate[] = "/api/v1/projects/{id}/configuration/validate";
constexpr char kToken[] = "ghp_SECRETTOKEN";

std::string config() {
  return std::string("project:\n    id: ") + kValidateProjectID + "\n";
}

class ConfigValidateTest : public ::testing::Test {
 protected:
  // The project lives in `apps/mobile`, so the relative root in requests and answers is a real
  // path and not just ".".
  ConfigValidateTest() {
    tree_.Write("apps/mobile/.tamso/config.yaml", config());
    setOrigin(std::string("https://ci:") + kToken + "@github.com/acme/shop.git");
  }
  // `git remote add` refuses a name that is already taken, so the old origin goes first. That lets
  // a test call this again after the constructor has.
  void setOrigin(const std::string& url) {
    tree_.Git({"remote", "remove", "origin"});
    tree_.Git({"remote", "add", "origin", url});
  }
  // The two flags are independent. Leaving out the key is what keeps a run in the local stage,
  // even though the service is passed either way.
  RunResult validate(bool signed_in, bool as_json) {
    RunOptions opts;
    opts.args = {"config", "validate"};
    if (as_json) opts.args.push_back("--json");
    opts.cwd = tree_.Path("apps/mobile");
    if (signed_in) opts.env = {{"TAMSO_API_KEY", "k"}};
    opts.service = &svc_;
    return RunTamso(opts);
  }
  // The local hash, from a run that does not reach the service.
  std::string localHash() {
    // Signed out, so no route has to be registered yet, and as JSON, since the hash is read from
    // the document.
    RunResult r = validate(false, true);
    // An `ASSERT_` macro cannot be used in a function that returns a value, so a failure is
    // recorded here and the run goes on.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    // A missing key yields an empty string instead of an exception; callers have to check for
    // that.
    return json::parse(r.out).value("candidate_project_configuration_hash", "");
  }
  // The hash is a parameter so that a test can also return one that does not match. Calling this
  // again replaces the earlier answer, which the table of inconsistent answers relies on.
  void answer(const json& current, const std::string& hash) {
    svc_.On("POST", kValidate,
            Reply::Json({{"candidate_project_configuration_hash", hash},
                         {"current", current},
                         {"status", "valid"}}));
  }
  // Only the authority varies. The hash "remote" differs from the candidate's, so a successful run
  // also shows that the copy on the service need not equal the local file.
  static json resource(std::string_view authority) {
    return {{"authority", authority},
            {"configuration", {{"project", {{"id", kValidateProjectID}}}}},
            {"namespace", "acme"},
            {"project_configuration_hash", "remote"},
            {"provider", "github"},
            {"repository_name", "shop"},
            {"repository_relative_config_path", "apps/mobile/.tamso/config.yaml"},
            {"repository_relative_project_root", "apps/mobile"},
            {"source", {{"kind", "git_default_branch"}, {"resolved_config_commit_sha", "abc"}}}};
  }

  TempWorktree tree_;
  FakeService svc_;
};

TEST_F(ConfigValidateTest, NobodySignedInSkipsTheConnectedStage) {
  RunResult text = validate(false, false);
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  // The text report goes to standard error as a whole; standard output is kept for JSON.
  EXPECT_EQ(text.out, "");
  EXPECT_THAT(text.err, HasSubstr("✓ Configuration is valid locally\n"));
  EXPECT_THAT(text.err, HasSubstr("Connected validation skipped: Tamso is not authenticated\n"));
  EXPECT_THAT(text.err, HasSubstr("Next: run \"tamso auth login\" to enable connected validation"));

  RunResult js = validate(false, true);
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  json doc = json::parse(js.out);
  EXPECT_EQ(js.out.find('\n'), js.out.size() - 1) << "one compact line";
  EXPECT_EQ(doc["status"], "valid");
  EXPECT_EQ(doc["scope"], "local");
  EXPECT_EQ(doc["project_id"], kValidateProjectID);
  // Holds for an explicit null and also for an absent key, because `operator[]` on a mutable json
  // object adds a null member.
  EXPECT_TRUE(doc["current_state"].is_null());
  EXPECT_TRUE(doc["authority"].is_null());
  // Compares the whole object, so an additional member would fail; the order of the members does
  // not matter.
  EXPECT_EQ(doc["connected"],
            json({{"status", "skipped"},
                  {"next_action", "run \"tamso auth login\" to enable connected validation"},
                  {"explanation", "Tamso is not authenticated"}}));
  // Covers the text run and the JSON run above.
  EXPECT_EQ(svc_.Count("POST", kValidate), 0u);
}

TEST_F(ConfigValidateTest, OriginOnAnotherHostIsSkippedWithoutItsCredentials) {
  setOrigin(std::string("https://ci:") + kToken + "@gitlab.com/acme/shop.git");
  RunResult r = validate(true, true);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Looks at the raw output, where angle brackets are written as escapes. After parsing they are
  // plain `<` and `>` again, as the comparison of `next_action` below expects.
  EXPECT_THAT(r.out, HasSubstr("\\u003cowner\\u003e/\\u003crepository\\u003e.git"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kToken)));
  json connected = json::parse(r.out)["connected"];
  // Skipped, not failed: the local result still counts and the exit code stays 0, although the
  // user is signed in.
  EXPECT_EQ(connected["status"], "skipped");
  EXPECT_EQ(connected["explanation"], "the worktree has no supported GitHub repository remote");
  std::string root = tree_.root();
  EXPECT_EQ(
      connected["next_action"],
      "run \"git -C " + root +
          " remote add origin https://github.com/<owner>/<repository>.git\""
          " if origin is missing or \"git -C " +
          root +
          " remote set-url origin https://github.com/<owner>/<repository>.git\" to update the "
          "existing origin, then retry");
  EXPECT_EQ(svc_.Count("POST", kValidate), 0u);
}

TEST_F(ConfigValidateTest, ConnectedSuccessReportsStateAndAuthority) {
  std::string hash = localHash();
  // Stops here if no hash was found, because the answer built from it would say nothing about a
  // match.
  ASSERT_FALSE(hash.empty());
  answer({{"resource", resource("git_default_branch")}, {"state", "present"}}, hash);

  RunResult js = validate(true, true);
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  json doc = json::parse(js.out);
  EXPECT_EQ(doc["current_state"], "present");
  EXPECT_EQ(doc["authority"], "git_default_branch");
  // JSON spells out "none" when nothing is left to do, whereas the text run below must not print a
  // "Next:" line at all.
  EXPECT_EQ(doc["connected"],
            json({{"status", "succeeded"},
                  {"current_state", "present"},
                  {"authority", "git_default_branch"},
                  {"next_action", "none"},
                  {"explanation",
                   "Tamso validated repository identity, authority, and referenced resources"}}));
  auto sent = svc_.WaitForRequest("POST", kValidate);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Param("id"), kValidateProjectID);
  EXPECT_EQ(sent->Header("Authorization"), "Bearer k");
  // The configuration travels as parsed JSON and not as file text. The locator joins the origin,
  // `acme/shop`, with the directory of the project, `apps/mobile`, and leaves out the credentials.
  EXPECT_EQ(sent->Json(), json({{"configuration", {{"project", {{"id", kValidateProjectID}}}}},
                                {"locator",
                                 {{"namespace", "acme"},
                                  {"provider", "github"},
                                  {"repository_name", "shop"},
                                  {"repository_relative_project_root", "apps/mobile"}}}}));
  for (const auto& req : svc_.Requests())
    EXPECT_THAT(req.body + req.target, Not(HasSubstr(kToken)));

  RunResult text = validate(true, false);
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Connected validation succeeded\n"));
  // Label and value are matched separately, so the spacing between them is free to change.
  EXPECT_THAT(text.err, HasSubstr("Authority:"));
  EXPECT_THAT(text.err, HasSubstr("git_default_branch"));
  EXPECT_THAT(text.err, Not(HasSubstr("Next:")));
}

TEST_F(ConfigValidateTest, InconsistentAnswersFail) {
  std::string hash = localHash();
  struct Case {
    json current;
    std::string hash;
    std::string explanation;
    std::string error;
  };
  // Each case breaks one rule: a hash other than the local one, "present" without a resource, and
  // "absent" with a resource. The last two use the real hash, because a mismatch would lead to the
  // first error instead.
  const std::vector<Case> cases = {
      {{{"state", "absent"}},
       "other-hash",
       "Tamso returned an inconsistent candidate hash",
       "server returned an invalid project configuration validation result"},
      {{{"state", "present"}},
       hash,
       "Tamso returned an invalid project configuration state",
       "server returned an invalid project configuration state"},
      {{{"resource", resource("manual")}, {"state", "absent"}},
       hash,
       "Tamso returned an invalid project configuration state",
       "server returned an invalid project configuration state"},
  };
  for (const auto& c : cases) {
    answer(c.current, c.hash);
    RunResult js = validate(true, true);
    EXPECT_EQ(js.exit_code, 1) << js.Describe();
    // A failed connected stage still prints its JSON document, next to exit code 1 and the error
    // line.
    json connected = json::parse(js.out)["connected"];
    EXPECT_EQ(connected["status"], "failed");
    EXPECT_EQ(connected["next_action"], "retry connected validation");
    EXPECT_EQ(connected["explanation"], c.explanation);
    EXPECT_THAT(js.err, HasSubstr("Error: " + c.error + "\n"));

    RunResult text = validate(true, false);
    EXPECT_EQ(text.exit_code, 1) << text.Describe();
    EXPECT_THAT(text.err, HasSubstr("Connected validation failed: " + c.explanation + "\n"));
    // The retry advice found in `next_action` is not repeated as a "Next:" line in text.
    EXPECT_THAT(text.err, Not(HasSubstr("Next:")));
    EXPECT_THAT(text.err, HasSubstr("Error: " + c.error + "\n"));
  }
}

TEST_F(ConfigValidateTest, ServiceRefusalIsOneActionableSentence) {
  // The three strings play different parts: the sentence below matches the meaning of `code`,
  // `detail` feeds the explanation, and the wording of `error` appears in neither.
  svc_.On("POST", kValidate,
          Reply::Json({{"code", "referenced_workflow_not_available"},
                       {"error", "workflow missing"},
                       {"detail", "Workflow 123 is not available, then republish."}},
                      422));
  const std::string sentence =
      "Tamso rejected a workflow_id reference because it is not available to this "
      "organization; run \"tamso workflow list\", repair the reference in .tamso/config.yaml, "
      "then retry \"tamso config validate\"";
  RunResult js = validate(true, true);
  EXPECT_EQ(js.exit_code, 1) << js.Describe();
  json connected = json::parse(js.out)["connected"];
  EXPECT_EQ(connected["status"], "failed");
  // The same sentence serves as next action and as error line, so a change to one has to be made
  // to the other.
  EXPECT_EQ(connected["next_action"], sentence);
  // The tail ", then republish." of the service's detail is dropped, which leaves the explanation
  // without a second instruction.
  EXPECT_EQ(connected["explanation"], "Workflow 123 is not available");
  EXPECT_THAT(js.err, HasSubstr("Error: " + sentence + "\n"));
}

TEST_F(ConfigValidateTest, InvalidLocalConfigurationPrintsNoJson) {
  // An unclosed list, so the file is not even valid YAML.
  tree_.Write("apps/mobile/.tamso/config.yaml", "project: [\n");
  RunResult js = validate(true, true);
  EXPECT_EQ(js.exit_code, 1) << js.Describe();
  // Unlike a failure in the connected stage, a local failure yields no document, even with
  // `--json`. Scripts must look at the exit code before they parse.
  EXPECT_EQ(js.out, "");
  EXPECT_THAT(js.err, HasSubstr("Error: "));
  // The user is signed in, so it is the local failure that keeps the request from being sent.
  EXPECT_EQ(svc_.Count("POST", kValidate), 0u);

  RunResult extra = RunTamso({.args = {"config", "validate", "x"}, .cwd = tree_.root()});
  EXPECT_EQ(extra.exit_code, 1) << extra.Describe();
}

}  // namespace
}  // namespace tamso::harness
