// `github connect` and `github status` through the real binary against the
// stand-in's GitHub App and project configuration store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_browser.h"
#include "support/fake_github_app.h"
#include "support/fake_project_configurations.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kKey[] = "gh-key";
// Written into the worktree's configuration and registered with store_. The two must agree for a
// status run to find the project's published copy.
constexpr char kGithubProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
// The route the failure tests answer by hand, overriding the normal answers of app_.
constexpr char kGithubRepositories[] = "/api/v1/integrations/github/repositories";

// The hash callback store_ requires. It ignores both arguments, so every content gets the same
// hash and no test here can depend on a computed one.
std::string githubAnyHash(const std::string&, const std::string&) {
  return "hash";
}

// Gives each test its own service, a GitHub App and a configuration store served by it, and a Git
// worktree whose origin is Acme/Shop. A test sets the fakes to the state it wants, starts the
// binary with run(), and reads the exit status, the output and what the fakes recorded.
class GithubTest : public ::testing::Test {
 protected:
  GithubTest() : app_(svc_, kKey), store_(svc_, kKey, "Acme", "Shop", githubAnyHash) {
    // The capitals matter: tests grant the repository as "acme/shop" and still expect "Acme/Shop"
    // in the output, which shows that matching ignores letter case while the origin's spelling is
    // kept.
    tree_.Git({"remote", "add", "origin", "https://github.com/Acme/Shop.git"});
  }
  // An empty cwd stands for the worktree's root, so only a test that must run elsewhere passes a
  // path. The browser is lent by pointer and has to outlive the call; without one the pointer is
  // null.
  RunResult run(std::vector<std::string> args, std::string cwd = {},
                const FakeBrowser* browser = nullptr) {
    RunOptions opts{.args = std::move(args),
                    .env = {{"TAMSO_API_KEY", kKey}},
                    .service = &svc_,
                    .browser = browser,
                    .cwd = cwd.empty() ? tree_.root() : cwd};
    return RunTamso(opts);
  }

  // Declared before app_ and store_, because members are built in declaration order and both
  // constructors take the service. Destruction runs in reverse, so the service also outlives them.
  FakeService svc_;
  FakeGithubApp app_;
  FakeProjectConfigurations store_;
  TempWorktree tree_;
};

TEST_F(GithubTest, ConnectOpensTheInstallPageAndPollsUntilConnected) {
  app_.ConnectAfter(3);  // the first check, then two polls
  FakeBrowser browser;
  RunResult r = run({"github", "connect"}, {}, &browser);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(browser.Opened(), ElementsAre(FakeGithubApp::kInstallURL));
  EXPECT_THAT(r.err, HasSubstr("Opening the GitHub App install page in your browser ...\n"));
  EXPECT_THAT(r.err, HasSubstr("Waiting for the installation to complete ...\n"));
  EXPECT_THAT(r.err, HasSubstr("GitHub App connected\n"));
  // An exact count, so one more poll after the connected answer would fail the test as surely as
  // one too few.
  EXPECT_EQ(app_.RepositoryRequests(), 3);

  // Once installed, connect does nothing more.
  RunResult again = run({"github", "connect"}, {}, &browser);
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.err, HasSubstr("GitHub App already connected\n"));
  // The same browser object served both runs, so a size of still 1 means the second run opened no
  // page.
  EXPECT_EQ(browser.Opened().size(), 1u);
}

TEST_F(GithubTest, ARefusalDuringTheWaitEndsIt) {
  FakeBrowser browser;
  // The answers are used in order: "no access yet" starts the wait, a 429 arrives in the middle of
  // it, and the 404 with an error body is the refusal that ends it with exit status 1.
  svc_.Script("GET", kGithubRepositories,
              {Reply::Json({{"repositories", json::array()}, {"has_access", false}}),
               Reply::Status(429), Reply::Json({{"code", "missing"}, {"error", "no"}}, 404)});
  RunResult r = run({"github", "connect"}, {}, &browser);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: Tamso rejected the GitHub installation status request; "
                               "run 'tamso auth status' to verify the active account and "
                               "organization, then retry 'tamso github connect'; run 'tamso "
                               "doctor' if it still fails\n"));
}

TEST_F(GithubTest, StatusRequestFailuresAreOneSentence) {
  struct Case {
    int status;
    std::string message;
  } cases[] = {
      // The key is TAMSO_API_KEY's: its value is what to change.
      {401,
       "Error: TAMSO_API_KEY holds a key the service rejects; set it to a valid API key, or "
       "unset it to use a stored sign-in, then retry 'tamso github status'\n"},
      {403,
       "Error: the active Tamso account cannot access GitHub integration status; run 'tamso "
       "auth status' to verify the account and organization, then retry 'tamso github "
       "status'\n"},
  };
  for (const Case& c : cases) {
    // Replaces the route's previous answer, so each case sees only its own status.
    svc_.On("GET", kGithubRepositories, Reply::Json({{"error", "no"}}, c.status));
    RunResult r = run({"github", "status", "--json"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    // With --json a failure leaves standard output empty, so a reader never gets an error sentence
    // where it expects a document.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

// The stages build on one another in a single fixture: grant, connect, write the configuration,
// register the project, publish it. Moving one changes the state that every later run reports.
TEST_F(GithubTest, StatusJSONFollowsTheNullRules) {
  // Not connected: repository and project null, no project_error.
  app_.Grant("acme", "shop");
  RunResult off = run({"github", "status", "--json"});
  ASSERT_EQ(off.exit_code, 0) << off.Describe();
  // The whole document is compared after parsing, so a stray project_error key would fail while
  // key order and spacing do not matter.
  EXPECT_EQ(json::parse(off.out), json::parse(R"({"connected":false,"repository_count":1,
                                                 "repository":null,"project":null})"));
  // The layout is checked apart from the content: a brace, a line break and two spaces of
  // indentation are exactly these four characters.
  EXPECT_EQ(off.out.substr(0, 4), "{\n  ");

  // With 1, the very next check is already answered as connected, with no wait.
  app_.ConnectAfter(1);
  // Outside a worktree: the local sentence, no repository.
  TempDir elsewhere;
  RunResult outside = run({"github", "status", "--json"}, elsewhere.path());
  ASSERT_EQ(outside.exit_code, 0) << outside.Describe();
  json doc = json::parse(outside.out);
  EXPECT_EQ(doc["connected"], true);
  EXPECT_TRUE(doc["repository"].is_null());
  EXPECT_TRUE(doc["project"].is_null());
  EXPECT_TRUE(doc["project_error"].is_string() && !doc["project_error"].empty()) << doc.dump();

  // In the worktree without a configuration: the repository, granted under
  // another letter case, keeps the origin's spelling.
  RunResult bare = run({"github", "status", "--json"});
  ASSERT_EQ(bare.exit_code, 0) << bare.Describe();
  doc = json::parse(bare.out);
  EXPECT_EQ(doc["repository"], json({{"full_name", "Acme/Shop"}, {"access_granted", true}}));
  EXPECT_TRUE(doc["project"].is_null());

  // A project whose copy is not published, then published with automation.
  tree_.WriteConfig(std::string("project:\n    id: ") + kGithubProjectID + "\n");
  // The service now knows the project but holds no published copy. The status is therefore
  // "not_published", and the authority set here is left out of the document until there is a copy.
  store_.Add({.project_id = kGithubProjectID, .authority = "git_default_branch"});
  RunResult unpublished = run({"github", "status", "--json"});
  ASSERT_EQ(unpublished.exit_code, 0) << unpublished.Describe();
  doc = json::parse(unpublished.out);
  EXPECT_EQ(doc["project"], json({{"root", "."}, {"status", "not_published"}})) << doc.dump();
  EXPECT_FALSE(doc.contains("project_error"));

  // The published content names the same project id and has a pr_review section with a build kind.
  // After this the status turns from "not_published" to "enabled" and the authority appears.
  store_.Publish(kGithubProjectID, json({{"project", {{"id", kGithubProjectID}}},
                                         {"pr_review", {{"build", {{"kind", "none"}}}}}})
                                       .dump());
  RunResult enabled = run({"github", "status", "--json"});
  ASSERT_EQ(enabled.exit_code, 0) << enabled.Describe();
  doc = json::parse(enabled.out);
  EXPECT_EQ(doc["project"],
            json({{"root", "."}, {"status", "enabled"}, {"authority", "git_default_branch"}}))
      << doc.dump();

  RunResult text = run({"github", "status"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  // The text form goes to standard error, unlike the JSON document, so these checks read err.
  EXPECT_THAT(text.err, HasSubstr("GitHub App connected\n"));
  EXPECT_THAT(text.err, HasSubstr("Acme/Shop \u2014 access granted"));
  EXPECT_THAT(text.err, HasSubstr("Acme/Shop (.) \u2014 enabled"));
  EXPECT_THAT(text.err, HasSubstr("git_default_branch"));
}

TEST_F(GithubTest, AnUngrantedRepositoryHasNoProject) {
  app_.ConnectAfter(1);
  // Only the repository name differs from the origin, Acme/Shop; a match on the owner alone would
  // wrongly report access.
  app_.Grant("acme", "other");
  // The configuration is present on purpose: the null project below then cannot be put down to a
  // missing file.
  tree_.WriteConfig(std::string("project:\n    id: ") + kGithubProjectID + "\n");
  RunResult r = run({"github", "status", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["repository"], json({{"full_name", "Acme/Shop"}, {"access_granted", false}}));
  EXPECT_TRUE(doc["project"].is_null());
  RunResult text = run({"github", "status"});
  EXPECT_THAT(text.err, HasSubstr("Grant this repository to the Tamso GitHub App, then retry."));
}

}  // namespace
}  // namespace tamso::harness
