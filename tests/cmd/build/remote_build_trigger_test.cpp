// The trigger's repository road against the stand-in: the patch of tracked
// changes uploaded beside the configured repository, the source record and
// the stages the operation passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/uuid.h"
#include "cli/command.h"
#include "cmd/build/remote_build.h"
#include "cmd/kit/services.h"
#include "support/fake_builds.h"
#include "support/fake_remote_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/shell_command.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using harness::FakeBuilds;
using harness::FakeRemoteBuilds;
using harness::FakeService;
using harness::TempDir;
using harness::TempWorktree;
using json = nlohmann::json;

// The families of the key the stand-in accepts, as the command builds them.
std::shared_ptr<const api::Families> keyFamilies(const cli::Command& cmd) {
  // Goes through the services of the command, as a real run does, with dev false. The fixture has
  // set the backend URL in the environment by then.
  return services(cmd).serviceFamiliesFor(api::Credential{"key-1"}, false);
}

class RemoteBuildTrigger : public ::testing::Test {
 protected:
  RemoteBuildTrigger() : builds_(svc_), remote_(svc_) {
    ::setenv("TAMSO_BACKEND_URL", svc_.url().c_str(), 1);
    ::setenv("TAMSO_APP_URL", svc_.url().c_str(), 1);
    app_ = builds_.AddApp("Shop", "ios");
    // The source values are untidy: blanks around the URL and ref, slashes around the subdirectory
    // and a capital in the type. The trigger has to send them cleaned.
    recipe_.Platform = "ios";
    recipe_.AppID = app_;
    recipe_.Commands = {config::BuildStepItem::Plain("xcodebuild build")};
    recipe_.Source = {.Type = "Git",
                      .RepoURL = " https://git.example/shop.git ",
                      .Ref = " release ",
                      .Subdir = "/ios/",
                      .LFS = true};
  }
  ~RemoteBuildTrigger() override {
    ::unsetenv("TAMSO_BACKEND_URL");
    ::unsetenv("TAMSO_APP_URL");
  }

  // Runs a dirty-inclusive build of the repository. Resolved points at recipe_ itself, so a test
  // may alter the recipe before calling this. The stage callback appends to stages_, which gives
  // the order the operation passed through.
  base::Status trigger(const TempWorktree& repo) {
    remoteBuildOptions opts;
    opts.Profile = "beta";
    opts.ProjectRoot = repo.root();
    opts.WorktreeRoot = repo.root();
    opts.Resolved = &recipe_;
    opts.IncludeDirty = true;
    opts.JSON = true;
    opts.SetFailureStage = [this](const std::string& s) { stages_.push_back(s); };
    cli::Command cmd({.use = "build"});
    return runRemoteBuildWithOptions(cmd, keyFamilies(cmd), opts);
  }

  // Has to stay ahead of builds_ and remote_: members are constructed in declaration order, and
  // both take svc_ in their constructors.
  FakeService svc_;
  FakeBuilds builds_;
  FakeRemoteBuilds remote_;
  std::string app_;
  remoteBuildPlatformConfig recipe_;
  std::vector<std::string> stages_;
};

TEST_F(RemoteBuildTrigger, TrackedChangesTravelAsAPatch) {
  TempWorktree repo("", {{"ios/App.swift", "let a = 1\n"}});
  // Changes a file the repository already tracks, which is what makes a patch necessary.
  repo.Write("ios/App.swift", "let a = 2\n");
  base::Status st = trigger(repo);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(stages_, (std::vector<std::string>{"configuration", "app_resolution", "source_archive",
                                               "source_upload", "enqueue"}));
  auto uploads = remote_.Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].request()["filename"], "source.patch");
  TempDir dir;
  // The uploaded patch is tried on a fresh clone, which holds the committed state without the
  // working changes. git apply --check exits with 0 just when the patch fits there, as it must for
  // a builder that checks out the repository.
  dir.Write("source.patch", svc_.storage().Object(uploads[0].key).value_or(""));
  int code = 0;
  std::string out =
      harness::Shell("git clone -q " + repo.root() + " " + dir.Path("c") + " && cd " +
                         dir.Path("c") + " && git apply --check " + dir.Path("source.patch"),
                     &code);
  EXPECT_EQ(code, 0) << out;

  auto triggers = remote_.Triggers();
  ASSERT_EQ(triggers.size(), 1u);
  // The whole source record is compared, so an extra field would fail too. patch_key ties the
  // trigger to the upload above, and the subdirectory travels in the config instead.
  EXPECT_EQ(triggers[0]["source"], json({{"lfs", true},
                                         {"patch_key", uploads[0].key},
                                         {"ref", "release"},
                                         {"repo_url", "https://git.example/shop.git"},
                                         {"type", "git"}}));
  EXPECT_EQ(triggers[0]["config"]["source_subdir"], "ios");
  EXPECT_EQ(triggers[0]["set_as_current"], false);
}

TEST_F(RemoteBuildTrigger, UntrackedChangesAloneSendNoPatch) {
  TempWorktree repo("", {{"ios/App.swift", "let a = 1\n"}});
  // A new file that was never added to Git. It is not part of the patch, so there is nothing to
  // upload even though dirty changes were asked for.
  repo.Write("ios/New.swift", "untracked\n");
  base::Status st = trigger(repo);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_TRUE(remote_.Uploads().empty());
  // The source_upload stage is absent: it is passed when there is a patch to send.
  EXPECT_EQ(stages_, (std::vector<std::string>{"configuration", "app_resolution", "source_archive",
                                               "enqueue"}));
  auto triggers = remote_.Triggers();
  ASSERT_EQ(triggers.size(), 1u);
  // The key is left out altogether, not sent empty.
  EXPECT_FALSE(triggers[0]["source"].contains("patch_key"));

  // Committed-only: the dirty tree is reported, never sent.
  repo.Write("ios/App.swift", "let a = 3\n");
  remoteBuildOptions opts;
  opts.ProjectRoot = opts.WorktreeRoot = repo.root();
  opts.Resolved = &recipe_;
  opts.IncludeDirty = true;
  // Set together with IncludeDirty, and it wins: a tracked file is modified by now, yet no patch
  // is uploaded.
  opts.CommittedOnly = true;
  opts.JSON = true;
  cli::Command cmd({.use = "build"});
  ASSERT_TRUE(runRemoteBuildWithOptions(cmd, keyFamilies(cmd), opts).ok());
  EXPECT_TRUE(remote_.Uploads().empty());
}

TEST_F(RemoteBuildTrigger, ArchiveRoadRefusals) {
  // An empty source takes away the configured repository, so the code itself would have to be
  // sent.
  recipe_.Source = {};
  TempWorktree repo("", {{"main.swift", "print(1)\n"}});
  repo.Write("main.swift", "print(2)\n");
  remoteBuildOptions opts;
  opts.ProjectRoot = opts.WorktreeRoot = repo.root();
  opts.Resolved = &recipe_;
  // IncludeDirty stays unset, so the modified main.swift makes the upload refuse rather than
  // silently leave the change out.
  opts.LegacyUpload = true;
  cli::Command cmd({.use = "build"});
  base::Status st = runRemoteBuildWithOptions(cmd, keyFamilies(cmd), opts);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "uncommitted changes detected; commit or pass --include-dirty");

  // From here each step breaks one precondition and puts the one before it right again, so each
  // message can be matched to its own cause. A worktree root of blanks counts as missing.
  opts.LegacyUpload = false;
  opts.WorktreeRoot = " ";
  EXPECT_EQ(runRemoteBuildWithOptions(cmd, keyFamilies(cmd), opts).error().text(),
            "remote build requires a resolved Git worktree root");
  opts.WorktreeRoot = repo.root();
  opts.Resolved = nullptr;
  EXPECT_EQ(runRemoteBuildWithOptions(cmd, keyFamilies(cmd), opts).error().text(),
            "remote build requires a resolved project profile and platform");
  // opts.Resolved points at recipe_, so this change reaches the next call once the pointer is
  // restored.
  recipe_.AppID = "not-a-uuid";
  opts.Resolved = &recipe_;
  EXPECT_THAT(runRemoteBuildWithOptions(cmd, keyFamilies(cmd), opts).error().text(),
              ::testing::StartsWith("app id must be a valid UUID: "));
  // Checked after all four refusals: none of them uploaded or triggered anything before failing.
  EXPECT_TRUE(remote_.Uploads().empty());
  EXPECT_TRUE(remote_.Triggers().empty());
}

}  // namespace
}  // namespace tamso::cmd
