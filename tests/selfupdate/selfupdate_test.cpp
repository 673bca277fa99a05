#include "selfupdate/selfupdate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/chan.h"
#include "base/encoding.h"
#include "platform/signal/signal.h"
#include "support/fake_service.h"
#include "support/recording_sink.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::selfupdate {
namespace {

using harness::Reply;
using harness::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kAsset[] = "tamso-test-amd64";

// A program that tells its version.
std::string VersionScript(const std::string& version) {
  return "#!/bin/sh\necho \"tamso version " + version + "\"\n";
}

// The release v0.2.0 on a server of the test's, and an installed v0.1.0.
class SelfUpdateTest : public ::testing::Test {
 protected:
  SelfUpdateTest() : exe_(dir_.Write("bin/tamso", VersionScript("v0.1.0"), 0755)) {
    Publish(VersionScript("v0.2.0"));
  }

  // The asset's bytes and a checksum file that lists them.
  void Publish(const std::string& asset) {
    svc_.On("GET", "/dl/v0.2.0/" + std::string(kAsset),
            Reply::Text(asset, 200, "application/octet-stream"));
    svc_.On("GET", "/dl/v0.2.0/checksums.txt",
            Reply::Text(base::Sha256Hex(asset) + "  " + kAsset + "\n"));
  }

  Release release() const {
    return {.tag = "v0.2.0",
            .asset = kAsset,
            .checksums_url = svc_.url() + "/dl/v0.2.0/checksums.txt",
            .binary_url = svc_.url() + "/dl/v0.2.0/" + kAsset};
  }

  // What the program at the executable's path says when it runs.
  std::string Ran() const { return harness::RunProgram(exe_, {}).out; }

  harness::FakeService svc_;
  TempDir dir_{"tamso-selfupdate-"};
  std::string exe_;
};

TEST_F(SelfUpdateTest, PutsTheVerifiedReleaseInPlaceWithTheExecutablesMode) {
  struct Case {
    mode_t mode;
    bool through_link;  // the path run is a link to the executable
  };
  for (const Case& c : {Case{0755, false}, Case{0750, false}, Case{0700, true}}) {
    SCOPED_TRACE(c.mode);
    TempDir dir("tamso-selfupdate-");
    std::string real = dir.Write("libexec/tamso-1", VersionScript("v0.1.0"), c.mode);
    std::string run = real;
    if (c.through_link) {
      run = dir.Path("bin/tamso");
      std::filesystem::create_directories(dir.Path("bin"));
      std::filesystem::create_symlink(real, run);
    }
    harness::RecordingSink sink;
    auto replaced = ReplaceExecutable(base::Background(), release(), sink, {.executable = run});
    ASSERT_TRUE(replaced.ok()) << replaced.error().text();
    EXPECT_EQ(*replaced, real);
    EXPECT_EQ(dir.Read("libexec/tamso-1"), VersionScript("v0.2.0"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_THAT(dir.List("libexec"), ElementsAre("tamso-1")) << "nothing left beside it";
    EXPECT_EQ(harness::RunProgram(run, {}).out, "tamso version v0.2.0\n");
    EXPECT_EQ(sink.lines(),
              (std::vector<std::string>{
                  "info: Downloading tamso-test-amd64...", "info: Verifying checksum...",
                  "success: Checksum verified", "info: Creating backup at " + real + ".old",
                  "info: Installing new version...", "done: Successfully upgraded to v0.2.0"}));
  }
}

// The process of one upgrade: its status when it was killed, or its exit
// code (0: upgraded).
struct Ending {
  bool killed = false;
  int code = -1;
};

// Runs ReplaceExecutable in a process of its own, whose termination signal
// ends the context as the program's interrupt watch does, and which sends
// itself `signal` when it reaches `stop_at` (nothing when empty).
Ending UpgradeInChild(const Release& release, const std::string& exe, std::string_view stop_at,
                      int signal) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto [ctx, cancel] = base::WithCancel(base::Background());
    base::Chan<int> signals(1);
    platform::signal::Notify(signals, {SIGTERM});
    std::thread watch([&signals, ctx = ctx, cancel = cancel] {
      auto got = signals.Recv(ctx);
      if (got.ok() && *got) cancel();
    });
    Options opts{.executable = exe};
    opts.at_step = [&, ctx = ctx](std::string_view step) {
      if (step != stop_at) return;
      ::kill(::getpid(), signal);
      // A termination has ended the context before the upgrade goes on.
      (void)harness::WaitFor([&] { return ctx.Done(); }, "the termination");
    };
    auto replaced = ReplaceExecutable(ctx, release, progress::Discard(), opts);
    cancel();
    watch.join();
    platform::signal::Stop(signals);
    ::_exit(replaced.ok() ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

// Killed or terminated at any of its steps, an upgrade leaves the old
// program or the new one at the path, and it runs. A termination cleans up
// on its way out; what a kill leaves beside the executable, the next upgrade
// removes.
TEST_F(SelfUpdateTest, AKillAtAnyStepLeavesAProgramThatRuns) {
  for (int signal : {SIGTERM, SIGKILL}) {
    for (std::string_view step : kSteps) {
      SCOPED_TRACE(std::string(step) + (signal == SIGKILL ? " killed" : " terminated"));
      TempDir dir("tamso-selfupdate-");
      const std::string exe = dir.Write("tamso", VersionScript("v0.1.0"), 0755);
      const bool replaced = step == "renamed";

      Ending ending = UpgradeInChild(release(), exe, step, signal);
      if (signal == SIGKILL) {
        EXPECT_TRUE(ending.killed);
        EXPECT_EQ(ending.code, SIGKILL);
      } else {
        EXPECT_FALSE(ending.killed);
        EXPECT_EQ(ending.code, replaced ? 0 : 1) << "only a rename that happened is a success";
        EXPECT_THAT(dir.List(), ElementsAre("tamso")) << "a termination leaves nothing behind";
      }
      EXPECT_EQ(harness::RunProgram(exe, {}).out,
                replaced ? "tamso version v0.2.0\n" : "tamso version v0.1.0\n");

      Ending next = UpgradeInChild(release(), exe, "", 0);
      EXPECT_FALSE(next.killed);
      EXPECT_EQ(next.code, 0);
      EXPECT_THAT(dir.List(), ElementsAre("tamso")) << "the next upgrade removes the leftovers";
      EXPECT_EQ(harness::RunProgram(exe, {}).out, "tamso version v0.2.0\n");
    }
  }
}

// What the code host sends is bounded: a checksum file or an executable
// that announces more than its limit, or passes it while it arrives, stops
// the upgrade before the executable changes, and nothing is left beside it.
TEST_F(SelfUpdateTest, LimitsStopWhatTheCodeHostSends) {
  constexpr int64_t kLimit = 256 * 1024;
  const std::string big(4 << 20, 'x');
  struct Case {
    std::string name;
    std::function<void(harness::FakeService&)> serve;
    std::string error;
  };
  auto endless = [](harness::FakeService& svc, const std::string& path) {
    auto stream = std::make_shared<harness::EventStream>();
    for (int i = 0; i < 64; ++i)
      stream->PushRaw(std::string(64 * 1024, 'y'));
    svc.On("GET", path, Reply::Stream(stream));
  };
  const std::string sums = "/dl/v0.2.0/checksums.txt";
  const std::string asset = std::string("/dl/v0.2.0/") + kAsset;
  const std::vector<Case> cases = {
      {"checksum file announced too large",
       [&](harness::FakeService& svc) { svc.On("GET", sums, Reply::Text(big)); },
       "upgrade aborted: checksum file unavailable (possible tampering or network issue): "
       "response body exceeds the limit of 256 KiB"},
      {"checksum file growing past the limit",
       [&](harness::FakeService& svc) { endless(svc, sums); },
       "upgrade aborted: checksum file unavailable (possible tampering or network issue): "
       "response body exceeds the limit of 256 KiB"},
      {"executable announced too large",
       [&](harness::FakeService& svc) {
         svc.On("GET", sums, Reply::Text(base::Sha256Hex(big) + "  " + kAsset + "\n"));
         svc.On("GET", asset, Reply::Text(big, 200, "application/octet-stream"));
       },
       "response body exceeds the limit of 256 KiB"},
      {"executable growing past the limit", [&](harness::FakeService& svc) { endless(svc, asset); },
       "response body exceeds the limit of 256 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve(svc_);
    harness::RecordingSink sink;
    auto replaced = ReplaceExecutable(
        base::Background(), release(), sink,
        {.executable = exe_, .max_checksums_bytes = kLimit, .max_executable_bytes = kLimit});
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().text(), c.error);
    EXPECT_EQ(Ran(), "tamso version v0.1.0\n");
    EXPECT_THAT(dir_.List("bin"), ElementsAre("tamso"));
    Publish(VersionScript("v0.2.0"));
  }
}

// Refusals of the installation folder: the executable and its folder stay
// as they were, and the messages say what to do.
TEST_F(SelfUpdateTest, AFolderThatRefusesTheUpgradeKeepsTheExecutable) {
  {
    SCOPED_TRACE("a backup that cannot be made");
    dir_.Write("bin/tamso.old/kept", "x");
    harness::RecordingSink sink;
    auto replaced = ReplaceExecutable(base::Background(), release(), sink, {.executable = exe_});
    ASSERT_FALSE(replaced.ok());
    EXPECT_THAT(sink.lines(), ::testing::Contains(HasSubstr("failure: Failed to create backup: ")));
    EXPECT_THAT(sink.lines(), ::testing::Contains(
                                  "failure: You may need to run with elevated permissions (sudo)"));
    EXPECT_EQ(Ran(), "tamso version v0.1.0\n");
    EXPECT_THAT(dir_.List("bin"), ElementsAre("tamso", "tamso.old"));
    std::filesystem::remove_all(dir_.Path("bin/tamso.old"));
  }
  if (::geteuid() != 0) {
    SCOPED_TRACE("a folder this user may not write");
    ASSERT_EQ(::chmod(dir_.Path("bin").c_str(), 0555), 0);
    harness::RecordingSink sink;
    auto replaced = ReplaceExecutable(base::Background(), release(), sink, {.executable = exe_});
    ::chmod(dir_.Path("bin").c_str(), 0755);
    ASSERT_FALSE(replaced.ok());
    EXPECT_THAT(replaced.error().text(), HasSubstr("permission denied"));
    EXPECT_THAT(sink.lines(), ::testing::Contains(
                                  "failure: You may need to run with elevated permissions (sudo)"));
    EXPECT_EQ(svc_.Count("GET", std::string("/dl/v0.2.0/") + kAsset), 0u) << "nothing downloaded";
    EXPECT_EQ(Ran(), "tamso version v0.1.0\n");
    EXPECT_THAT(dir_.List("bin"), ElementsAre("tamso"));
  }
}

TEST(Checksums, TwoFieldLinesLaterOnesWin) {
  auto sums = parseChecksums(
      "aaa  tamso-linux-amd64\n"
      "# comment line\n"
      "bbb\ttamso-darwin-arm64\n"
      "ccc tamso-windows-amd64.exe extra\n"
      "\n"
      "   ddd    tamso-linux-amd64   \r\n"
      "lonely\n");
  EXPECT_EQ(sums, (std::map<std::string, std::string>{{"tamso-darwin-arm64", "bbb"},
                                                      {"tamso-linux-amd64", "ddd"}}));
}

TEST(Checksums, FileDigestAndCopy) {
  TempDir dir;
  dir.Write("a", "hello\n");
  auto sum = calculateChecksum(dir.Path("a"));
  ASSERT_TRUE(sum.ok()) << sum.error().text();
  EXPECT_EQ(*sum, "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
  EXPECT_THAT(calculateChecksum(dir.Path("missing")).error().text(),
              HasSubstr("no such file or directory"));

  dir.Write("b", "older and longer content");
  ASSERT_TRUE(copyFile(dir.Path("a"), dir.Path("b")).ok());
  EXPECT_EQ(dir.Read("b"), "hello\n");
  EXPECT_FALSE(copyFile(dir.Path("missing"), dir.Path("c")).ok());
  EXPECT_FALSE(dir.Exists("c"));
}

}  // namespace
}  // namespace tamso::selfupdate
