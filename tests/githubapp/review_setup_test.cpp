#include "githubapp/review_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "api/integrations.h"
#include "api/projects.h"
#include "config/config_error.h"
#include "config/config_write.h"
#include "config/project_context.h"
#include "support/temp_dirs.h"

namespace tamso::githubapp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kSetupProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kSetupIOSApp[] = "a1000000-0000-4000-8000-000000000011";

const std::string kIncomplete = std::string("project:\n    id: ") + kSetupProjectID + "\n";
const std::string kComplete =
    kIncomplete + "pr_review:\n    build:\n        kind: ci_upload_to_tamso\n        app_ids:\n" +
    "            ios: " + kSetupIOSApp + "\n";

// Every line printed, prefixed by its kind.
class recordingOutput final : public githubSetupOutput {
 public:
  void Blank() override { lines.push_back(""); }
  void Info(std::string_view l) override { lines.push_back("info " + std::string(l)); }
  void Success(std::string_view l) override { lines.push_back("ok " + std::string(l)); }
  void Dim(std::string_view l) override { lines.push_back("dim " + std::string(l)); }
  void KeyValue(std::string_view k, std::string_view v) override {
    lines.push_back("kv " + std::string(k) + " " + std::string(v));
  }
  std::vector<std::string> lines;
};

// The flow's collaborators as recorders; the file rewrite is the real one.
struct fakeWorld {
  bool tty = true;
  bool granted = true;
  std::string authority = "manual";  // "" for no copy
  std::optional<base::Error> validate_failure;
  std::optional<base::Error> publish_failure;
  std::deque<bool> confirmations;
  std::vector<std::string> calls;  // in order
  std::vector<std::string> outcomes;
  std::optional<config::ProjectContext> validated, published;
  std::function<void()> before_replace;

  githubSetupSteps steps() {
    githubSetupSteps s;
    s.githubSetupInputTTY = [this] { return tty; };
    s.ensureGithubSetupConnected = [this]() -> base::Result<api::GithubRepositoriesResponse> {
      calls.push_back("connect");
      api::GithubRepositoriesResponse r;
      r.has_access = true;
      r.installation = api::GithubOrgInstallation{};
      if (granted) r.repositories.push_back({.owner = "ACME", .repo = "Shop"});
      return r;
    };
    s.validateGithubSetupConfig = [this](const config::ProjectContext& updated)
        -> base::Result<api::ProjectConfigurationValidateResponse> {
      calls.push_back("validate");
      validated = updated;
      if (validate_failure) return *validate_failure;
      api::ProjectConfigurationValidateResponse r;
      r.status = "valid";
      if (authority.empty()) {
        r.current.state = "absent";
      } else {
        r.current.state = "present";
        r.current.resource = api::ProjectConfigurationResource{};
        r.current.resource->authority = authority;
      }
      return r;
    };
    s.confirmGithubSetup = [this](std::string_view q, bool default_yes) -> base::Result<bool> {
      calls.push_back("confirm " + std::string(q) + (default_yes ? " [Y/n]" : " [y/N]"));
      if (confirmations.empty()) return base::Error("EOF");
      bool a = confirmations.front();
      confirmations.pop_front();
      return a;
    };
    s.publishGithubSetupConfig = [this](const config::ProjectContext& updated) -> base::Status {
      calls.push_back("publish");
      published = updated;
      if (publish_failure) return *publish_failure;
      return base::Ok();
    };
    s.replaceGithubSetupConfig = [this](const std::string& path, std::string_view replacement,
                                        std::string_view expected) {
      calls.push_back("replace");
      if (before_replace) before_replace();
      return config::ReplaceConfigAtomically(path, replacement, expected);
    };
    s.recordGithubSetupOutcome = [this](std::string_view o) { outcomes.emplace_back(o); };
    s.prompts.promptGithubSetupSelect =
        [this](std::string_view q, const std::vector<std::string>&) -> base::Result<int> {
      calls.push_back("select " + std::string(q));
      return 0;  // iOS
    };
    s.prompts.selectGithubSetupApp =
        [this](const std::string& platform) -> base::Result<std::string> {
      calls.push_back("app " + platform);
      return std::string(kSetupIOSApp);
    };
    return s;
  }
};

const githubSetupProject kProject{.owner = "acme",
                                  .repository = "shop",
                                  .validate_command = "tamso config validate",
                                  .push_command = "tamso config push"};

class ReviewSetupTest : public ::testing::Test {
 protected:
  config::ProjectContext project(const std::string& yaml) {
    tree_.WriteConfig(yaml);
    auto ctx = config::ResolveProjectContext(tree_.root(), "");
    EXPECT_TRUE(ctx.ok()) << ctx.error().text();
    return ctx.ok() ? *ctx : config::ProjectContext{};
  }
  base::Status run(const config::ProjectContext& local) {
    return runGithubSetupForProject(local, kProject, world_.steps(), out_);
  }
  std::string file() const { return tree_.Read(".tamso/config.yaml"); }

  harness::TempWorktree tree_;
  fakeWorld world_;
  recordingOutput out_;
};

TEST_F(ReviewSetupTest, WithoutATerminalNothingHappens) {
  config::ProjectContext local = project(kComplete);
  world_.tty = false;
  base::Status s = run(local);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(),
            "tamso github setup requires an interactive terminal; edit the project config "
            "directly, run \"tamso config validate\", then run \"tamso config push\" or commit the "
            "designated file when Git-managed");
  EXPECT_THAT(world_.calls, IsEmpty());
  EXPECT_THAT(world_.outcomes, IsEmpty());
}

TEST_F(ReviewSetupTest, AnUngrantedRepositoryFailsBeforeAnyQuestion) {
  config::ProjectContext local = project(kIncomplete);
  world_.granted = false;
  base::Status s = run(local);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(),
            "the Tamso GitHub App cannot access acme/shop; grant that repository, then retry");
  EXPECT_THAT(world_.calls, ElementsAre("connect"));
}

TEST_F(ReviewSetupTest, WhatHappensAfterValidationDependsOnAuthorityAndChange) {
  const std::string publish_q =
      "confirm Publish this complete project configuration to Tamso? [Y/n]";
  const std::string commit_q =
      "confirm Write this complete project configuration for commit? [Y/n]";
  const std::string hint =
      "dim Run \"tamso config validate\", then commit the designated "
      ".tamso/config.yaml.";
  struct Case {
    std::string name;
    std::string yaml;
    std::string authority;
    std::deque<bool> confirmations;
    std::vector<std::string> calls;
    std::string outcome;
    bool rewritten;
    std::string last_line;
  } cases[] = {
      {"git-managed and complete: no question",
       kComplete,
       "git_default_branch",
       {},
       {"connect", "validate"},
       "proposal_preserved_for_commit",
       false,
       hint},
      {"git-managed and incomplete: written for commit",
       kIncomplete,
       "git_default_branch",
       {true},
       {"connect", "select Which platforms will CI upload to Tamso?", "app ios", "validate",
        commit_q, "replace"},
       "proposal_preserved_for_commit",
       true,
       hint},
      {"manual and complete: asked, published as is",
       kComplete,
       "manual",
       {true},
       {"connect", "validate", publish_q, "publish"},
       "published",
       false,
       ""},
      {"nothing published yet and incomplete: written, then published",
       kIncomplete,
       "",
       {true},
       {"connect", "select Which platforms will CI upload to Tamso?", "app ios", "validate",
        publish_q, "replace", "publish"},
       "published",
       true,
       ""},
      {"declined: nothing written or published",
       kIncomplete,
       "manual",
       {false},
       {"connect", "select Which platforms will CI upload to Tamso?", "app ios", "validate",
        publish_q},
       "declined",
       false,
       "dim GitHub setup cancelled; the local configuration was not changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_ = fakeWorld{.authority = c.authority, .confirmations = c.confirmations};
    out_.lines.clear();
    config::ProjectContext local = project(c.yaml);
    base::Status s = run(local);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(world_.calls, c.calls);
    EXPECT_THAT(world_.outcomes, ElementsAre(c.outcome));
    EXPECT_EQ(file() != c.yaml, c.rewritten);
    if (c.rewritten) {
      EXPECT_THAT(file(), HasSubstr(kSetupIOSApp));
      EXPECT_THAT(out_.lines, ::testing::Contains("ok Updated " + local.ConfigPath));
      EXPECT_THAT(out_.lines, ::testing::Contains("kv Config file: " + local.ConfigPath));
    } else {
      EXPECT_THAT(out_.lines,
                  ::testing::Contains("dim The local pr_review configuration is already complete.")
                      .Times(c.yaml == kComplete ? 1 : 0));
    }
    if (!c.last_line.empty()) EXPECT_EQ(out_.lines.back(), c.last_line);
    ASSERT_TRUE(world_.validated);
    EXPECT_TRUE(world_.validated->Authored.PRReview);
    EXPECT_EQ(world_.validated->Aggregate.ProjectConfigurationHash.empty(), false);
    if (world_.published) {
      EXPECT_EQ(world_.published->Authored, world_.validated->Authored);
      EXPECT_EQ(world_.published->OriginalBytes, file()) << "the new bytes once rewritten";
    }
    ASSERT_GE(out_.lines.size(), 3u);
    EXPECT_EQ(out_.lines[0], "");
    EXPECT_EQ(out_.lines[1], "info Project: acme/shop (.)");
    EXPECT_EQ(out_.lines[2], "kv Review builds: CI uploads for iOS");
  }
}

TEST_F(ReviewSetupTest, FailuresLeaveTheServiceCopyAlone) {
  // The service refuses the candidate: no question, nothing written.
  {
    config::ProjectContext local = project(kIncomplete);
    world_ = fakeWorld{.validate_failure = base::Error("rejected; retry \"tamso github setup\"")};
    base::Status s = run(local);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "rejected; retry \"tamso github setup\"");
    EXPECT_EQ(world_.calls.back(), "validate");
    EXPECT_EQ(file(), kIncomplete);
    EXPECT_THAT(world_.outcomes, IsEmpty());
  }
  // The file changed after it was read: the rewrite fails before publishing.
  {
    config::ProjectContext local = project(kIncomplete);
    world_ = fakeWorld{.confirmations = {true}};
    const std::string edited = kIncomplete + "# edited elsewhere\n";
    world_.before_replace = [&] { tree_.WriteConfig(edited); };
    base::Status s = run(local);
    ASSERT_FALSE(s.ok());
    const auto* code = base::As<config::ConfigError>(s.error());
    ASSERT_NE(code, nullptr) << s.error().text();
    EXPECT_EQ(code->Code, "config_changed_before_write");
    EXPECT_EQ(world_.calls.back(), "replace");
    EXPECT_EQ(file(), edited);
    EXPECT_THAT(world_.outcomes, IsEmpty());
  }
  // The publication fails after the rewrite: the rewritten file stays.
  {
    config::ProjectContext local = project(kIncomplete);
    world_ = fakeWorld{.publish_failure = base::Error("publish refused"), .confirmations = {true}};
    base::Status s = run(local);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "publish refused");
    EXPECT_THAT(file(), HasSubstr(kSetupIOSApp));
    EXPECT_THAT(world_.outcomes, IsEmpty());
  }
  // A failed confirmation is returned.
  {
    config::ProjectContext local = project(kIncomplete);
    world_ = fakeWorld{};
    base::Status s = run(local);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "EOF");
    EXPECT_EQ(file(), kIncomplete);
  }
}

}  // namespace
}  // namespace tamso::githubapp
