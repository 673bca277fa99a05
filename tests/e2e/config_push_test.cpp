// `config push` through the real binary in real git worktrees against the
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

// Runs the push command against canned service answers and checks the text the user reads, the
// exit code and the requests that were sent. The fixture gives its worktree an origin URL with a
// token in it, `serve` registers the answers to the read and to the replace, and `push` starts the
// binary inside that tree. Answers have to be registered before `push`, because the state found by
// the read decides whether and how the replace is sent. Runs within one test share the tree and
// the service, so the order of runs and request counts matters.
constexpr char kPushProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kPushRead[] = "/api/v1/projects/{id}/configuration/read";
constexpr char kReplace[] = "/api/v1/projects/{id}/configuration";
constexpr char kPushToken[] = "ghp_PUSHSECRET";

// Any authority other than "manual" gets the default-branch source with its commit. The hash set
// here is the one a later replace must quote back as its precondition.
json resource(std::string_view authority) {
  // Both arms spell out `json{...}` because a bare braced list cannot be an operand of `?:`.
  json source = authority == "manual"
                    ? json{{"kind", "manual"}}
                    : json{{"kind", "git_default_branch"}, {"resolved_config_commit_sha", "abc"}};
  return {{"authority", authority},
          {"configuration", {{"project", {{"id", kPushProjectID}}}}},
          {"namespace", "acme"},
          {"project_configuration_hash", "h-read"},
          {"provider", "github"},
          {"repository_name", "shop"},
          {"repository_relative_config_path", ".tamso/config.yaml"},
          {"repository_relative_project_root", "."},
          {"source", source}};
}

class ConfigPushTest : public ::testing::Test {
 protected:
  // The token sits in the user part of the origin URL, so the command has to read past it to find
  // owner and repository. The tests then search requests and output for it.
  ConfigPushTest() : tree_(std::string("project:\n    id: ") + kPushProjectID + "\n") {
    tree_.Git({"remote", "add", "origin",
               std::string("https://bot:") + kPushToken + "@github.com/acme/shop.git"});
  }
  // `extra` goes after the subcommand, so `push({"--force"})` runs `config push --force`. The
  // service is passed even when `signed_in` is false, which lets a test prove that a signed-out
  // run sent nothing to it.
  RunResult push(std::vector<std::string> extra, bool signed_in = true) {
    RunOptions opts;
    opts.args = {"config", "push"};
    opts.args.insert(opts.args.end(), extra.begin(), extra.end());
    opts.cwd = tree_.root();
    if (signed_in) opts.env = {{"TAMSO_API_KEY", "k"}};
    opts.service = &svc_;
    return RunTamso(opts);
  }
  // An empty `authority` stands for a project with no copy on the service: the read then answers
  // only `{"state": "absent"}`. Otherwise the read answers "present" together with a resource of
  // that authority.
  void serve(std::string_view authority, std::string_view outcome) {
    if (authority.empty()) {
      svc_.On("POST", kPushRead, Reply::Json({{"state", "absent"}}));
    } else {
      svc_.On("POST", kPushRead,
              Reply::Json({{"resource", resource(authority)}, {"state", "present"}}));
    }
    // The replace answer carries a resource even when the read found none; `serve("", "applied")`
    // answers with a "manual" one. The outcome is fixed in advance and does not depend on the body
    // the command sends.
    json answer = {{"outcome", outcome},
                   {"resource", resource(authority.empty() ? "manual" : authority)}};
    svc_.On("PUT", kReplace, Reply::Json(answer));
  }

  TempWorktree tree_;
  FakeService svc_;
};

TEST_F(ConfigPushTest, AbsentCopyIsPublishedWithTheAbsentPrecondition) {
  serve("", "applied");
  RunResult r = push({});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ Published the complete project configuration\n"));
  auto sent = svc_.WaitForRequest("PUT", kReplace);
  ASSERT_TRUE(sent);
  json body = sent->Json();
  // Compares the whole object, so an extra member such as a hash would fail the test too.
  EXPECT_EQ(body["precondition"], json({{"state", "absent"}}));
  // Without the flag the key is left out of the body, not sent as false.
  EXPECT_FALSE(body.contains("force"));
  // Derived from the origin and the tree: github.com gives the provider, `/acme/shop.git` gives
  // namespace "acme" and repository "shop", and a project at the top of the worktree gives ".".
  EXPECT_EQ(body["locator"], json({{"namespace", "acme"},
                                   {"provider", "github"},
                                   {"repository_name", "shop"},
                                   {"repository_relative_project_root", "."}}));
  for (const auto& req : svc_.Requests())
    EXPECT_THAT(req.body + req.target, Not(HasSubstr(kPushToken)));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPushToken)));
}

TEST_F(ConfigPushTest, UnchangedCopyInTextAndJson) {
  serve("manual", "unchanged");
  RunResult text = push({"--force"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("✓ Tamso already has this project configuration\n"));
  // The default-branch notice depends on the authority of the copy, not on the flag: `--force`
  // over a manual copy stays silent about it.
  EXPECT_THAT(text.err, Not(HasSubstr("Default-branch")));
  auto sent = svc_.WaitForRequest("PUT", kReplace);
  ASSERT_TRUE(sent);
  // "h-read" travels from the read answer into the precondition, which ties the replace to the
  // copy that was read.
  EXPECT_EQ(sent->Json()["precondition"],
            json({{"project_configuration_hash", "h-read"}, {"state", "present"}}));
  EXPECT_EQ(sent->Json()["force"], true);

  RunResult js = push({"--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  // The first line feed is also the last character, so the document is one line. For empty output
  // both sides equal `npos`, and the parse below is what fails then.
  EXPECT_EQ(js.out.find('\n'), js.out.size() - 1);
  json doc = json::parse(js.out);
  EXPECT_EQ(doc["outcome"], "unchanged");
  EXPECT_EQ(doc["resource"]["authority"], "manual");
}

TEST_F(ConfigPushTest, DefaultBranchCopyNeedsForce) {
  serve("git_default_branch", "applied");
  RunResult refused = push({});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  // Has to be checked before the forced run below, which does send a replace. Zero here shows that
  // the refusal comes before any write.
  EXPECT_EQ(svc_.Count("PUT", kReplace), 0u);
  EXPECT_THAT(refused.err,
              HasSubstr("Error: configuration is managed from the default branch; run \"tamso "
                        "config validate\", then commit the designated .tamso/config.yaml; to "
                        "publish once without changing that management mode, run \"tamso config "
                        "push --force\"\n"));

  RunResult forced = push({"--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_THAT(forced.err, HasSubstr("✓ Published the complete project configuration\n"));
  // Success and notice appear together: forcing publishes this once and leaves the management mode
  // as it was.
  EXPECT_THAT(forced.err,
              HasSubstr("Default-branch configuration management remains enabled; its next "
                        "accepted change can replace this publication"));
  auto sent = svc_.WaitForRequest("PUT", kReplace);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Json()["force"], true);

  RunResult js = push({"--force", "--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  EXPECT_EQ(json::parse(js.out)["outcome"], "applied");
  // The same forced publication as above, but with `--json` the notice is kept off standard error.
  EXPECT_THAT(js.err, Not(HasSubstr("Default-branch")));
}

TEST_F(ConfigPushTest, LosingACompareAndSwapNamesPull) {
  // The read says absent while the replace answers 409, as if another writer had published in
  // between.
  svc_.On("POST", kPushRead, Reply::Json({{"state", "absent"}}));
  svc_.On("PUT", kReplace,
          Reply::Json({{"code", "observed_configuration_now_present"}, {"error", "changed"}}, 409));
  RunResult r = push({});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: project configuration changed on Tamso; run \"tamso "
                               "config pull\", review the result, and retry \"tamso config "
                               "push\"\n"));
  // Exactly one replace: the command does not retry by itself after the conflict but hands the
  // decision to the user.
  EXPECT_EQ(svc_.Count("PUT", kReplace), 1u);
}

TEST_F(ConfigPushTest, SignInAndOriginFailures) {
  RunResult anonymous = push({}, false);
  EXPECT_EQ(anonymous.exit_code, 1) << anonymous.Describe();
  EXPECT_THAT(anonymous.err, HasSubstr("✗ Not authenticated\n"));
  EXPECT_THAT(anonymous.err, HasSubstr("Error: not authenticated\n"));

  // Only the host changes; credentials and path stay the same, so the refusal can be put down to
  // the host.
  tree_.Git({"remote", "set-url", "origin",
             std::string("https://bot:") + kPushToken + "@gitlab.com/acme/shop.git"});
  RunResult other = push({});
  EXPECT_EQ(other.exit_code, 1) << other.Describe();
  EXPECT_THAT(other.err, HasSubstr("Error: the Git worktree has no supported GitHub origin; run "
                                   "\"git -C " +
                                   tree_.root() + " remote add origin"));
  EXPECT_THAT(other.err,
              HasSubstr("remote set-url origin https://github.com/<owner>/<repository>.git\""));
  EXPECT_THAT(other.out + other.err, Not(HasSubstr(kPushToken)));
  // Covers both runs above: neither a missing sign-in nor an unsupported origin gets as far as the
  // read.
  EXPECT_EQ(svc_.Requests().size(), 0u);
}

}  // namespace
}  // namespace tamso::harness
