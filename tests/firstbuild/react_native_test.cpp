/*
 * Checks how a React Native project is readied for its first build: which dependencies are
 * missing, what a build error most likely means, which platform to build and what to suggest next.
 * The table tests write empty files into a temporary directory, since the presence of a file is
 * what decides the result. The bootstrap test goes further and runs shell scripts placed on PATH
 * under the names of the real tools. Messages are read back through RecordingOutput, and
 * ScriptedPrompts supplies the user's choices.
 */
#include "firstbuild/react_native.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "firstbuild/recording_output.h"
#include "platform/scoped_env.h"
#include "support/temp_dirs.h"

namespace tamso::firstbuild {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingOutput;
using testing::ScriptedPrompts;

const std::string kNodeModules =
    "node_modules/ is missing — JavaScript dependencies are not installed";
const std::string kPods = "ios/Pods/ is missing — CocoaPods dependencies are not installed";

// The lock file picks the install command: yarn.lock wins over pnpm-lock.yaml, which wins over
// either bun lock file, and npm is used when there is none. Pods are checked only for ios and only
// when ios/Podfile exists, and a Gemfile puts "bundle exec" before pod. When both are missing,
// node_modules is listed first, which is also the order the bootstrap runs them in.
TEST(DetectRNPrerequisiteIssues, LockFilesAndPods) {
  struct Case {
    std::vector<std::string> files;
    std::string platform;
    std::vector<rnPrerequisiteIssue> want;
  };
  const Case cases[] = {
      {{}, "android", {{kNodeModules, "npm install"}}},
      {{"yarn.lock", "pnpm-lock.yaml"}, "android", {{kNodeModules, "yarn install"}}},
      {{"pnpm-lock.yaml", "bun.lock"}, "android", {{kNodeModules, "pnpm install"}}},
      {{"bun.lockb"}, "android", {{kNodeModules, "bun install"}}},
      {{"bun.lock"}, "android", {{kNodeModules, "bun install"}}},
      {{"node_modules/x", "ios/Podfile"}, "android", {}},
      {{"node_modules/x", "ios/Podfile"}, "ios", {{kPods, "cd ios && pod install"}}},
      {{"node_modules/x", "ios/Podfile", "Gemfile"},
       "ios",
       {{kPods, "cd ios && bundle exec pod install"}}},
      {{"node_modules/x", "ios/Podfile", "ios/Pods/x"}, "ios", {}},
      {{"node_modules/x", "ios/other"}, "ios", {}},
      {{"ios/Podfile"}, "ios", {{kNodeModules, "npm install"}, {kPods, "cd ios && pod install"}}},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps one case's lock files from choosing the command for the
    // next.
    harness::TempDir dir;
    for (const auto& f : c.files)
      dir.Write(f, "");
    EXPECT_EQ(detectRNPrerequisiteIssues(dir.path(), c.platform), c.want)
        << ::testing::PrintToString(c.files) << " " << c.platform;
  }
}

TEST(ClassifyRNBuildFailure, Table) {
  struct Case {
    std::string err, platform;
    std::vector<std::string> files;
    rnFailureCause want;
  };
  const std::string js = "JavaScript dependencies are not installed (node_modules/ missing)";
  // Matching depends on the platform and on letter case: "permission denied" is recognised,
  // "Permission denied" is not, and a missing 'React' module means CocoaPods only on ios. The
  // fixes look at fewer files than detection does: with bun.lock the answer is still "npm
  // install", and a Gemfile does not add "bundle exec". An unknown error gives an empty cause.
  const Case cases[] = {
      {"Error: Cannot find module 'react-native'", "ios", {"bun.lock"}, {js, "npm install"}},
      {"node_modules/foo missing", "android", {"yarn.lock"}, {js, "yarn install"}},
      {"node_modules", "android", {"pnpm-lock.yaml"}, {js, "pnpm install"}},
      {"Plugin [id: 'com.facebook.react'] @react-native/gradle-plugin not found",
       "android",
       {},
       {"React Native Gradle plugin not found — run npm install first", "npm install"}},
      {"./gradlew: permission denied",
       "android",
       {},
       {"Gradle wrapper is not executable", "chmod +x android/gradlew"}},
      {"./gradlew: Permission denied", "android", {}, {}},
      {"error: No such module 'React'",
       "ios",
       {"Gemfile"},
       {"CocoaPods dependencies may not be installed", "cd ios && pod install"}},
      {"Unable to find a target named `App`",
       "ios",
       {},
       {"CocoaPods dependencies may not be installed", "cd ios && pod install"}},
      {"No such module 'React'", "android", {}, {}},
      {"gradle-plugin", "ios", {}, {}},
      {"something else", "ios", {}, {}},
  };
  for (const auto& c : cases) {
    harness::TempDir dir;
    for (const auto& f : c.files)
      dir.Write(f, "");
    EXPECT_EQ(classifyRNBuildFailure(base::Error(c.err), c.platform, dir.path()), c.want) << c.err;
  }
}

// Darwin, in any case shown here, prefers ios, and linux prefers android. If the preferred
// platform is not in the list the first entry is taken, so {"web", "tv"} gives "web", and an empty
// list gives "".
TEST(DefaultRNBuildTargetForHost, PrefersTheHostsPlatform) {
  EXPECT_EQ(defaultRNBuildTargetForHost({"android", "ios"}, "linux"), "android");
  EXPECT_EQ(defaultRNBuildTargetForHost({"android", "ios"}, "Darwin"), "ios");
  EXPECT_EQ(defaultRNBuildTargetForHost({"ios"}, "linux"), "ios");
  EXPECT_EQ(defaultRNBuildTargetForHost({"web", "tv"}, "darwin"), "web");
  EXPECT_EQ(defaultRNBuildTargetForHost({}, "darwin"), "");
}

TEST(PrintRNDeferredBuildHint, NamesTheOtherPlatform) {
  RecordingOutput out;
  // The other platform is found by family, so after an ios build the key "android-dev" counts as
  // android and is printed in full.
  printRNDeferredBuildHint({"android-dev", "ios"}, "ios", out);
  EXPECT_THAT(out.Lines(),
              ElementsAre("", "dim: Optional next: tamso build --platform android-dev"));
  RecordingOutput none;
  printRNDeferredBuildHint({"android"}, "android", none);
  // A build for "web" has no counterpart, so nothing is suggested even though both mobile
  // platforms are listed.
  printRNDeferredBuildHint({"ios", "android"}, "web", none);
  EXPECT_THAT(none.Lines(), IsEmpty());
}

TEST(OfferRNBootstrap, RunsEveryInstallCommandAndReportsEach) {
  harness::TempDir dir, bin;
  dir.Write("yarn.lock", "");
  dir.Write("ios/Podfile", "");
  // yarn installs the modules; pod fails.
  std::string yarn =
      bin.Write("yarn", "#!/bin/bash\necho \"installing $*\"\nmkdir -p node_modules\n");
  std::string pod = bin.Write("pod", "#!/bin/bash\necho 'pod exploded' >&2\nexit 2\n");
  ::chmod(yarn.c_str(), 0755);
  ::chmod(pod.c_str(), 0755);
  // The scripts' directory comes first, so they are found before any installed yarn or pod. The
  // system directories stay on the path because the yarn script needs mkdir.
  tamso::testing::ScopedEnvVars path({{"PATH", bin.path() + ":/usr/bin:/bin"}});

  ScriptedPrompts prompts;
  prompts.selections = {"install"};
  RecordingOutput out;
  // One failed command makes the whole offer false, even though yarn succeeded before it.
  EXPECT_FALSE(offerRNBootstrap(base::Background(), dir.path(), "ios", out, prompts.Bind()));
  EXPECT_TRUE(dir.Exists("node_modules"));
  auto said = out.Said();
  // Stops the test here if lines are missing, because the checks below index into the list.
  ASSERT_GE(said.size(), 8u);
  EXPECT_EQ(said[0], "warn: Missing prerequisites for ios build:");
  EXPECT_EQ(said[1], "dim:   1. " + kNodeModules);
  EXPECT_EQ(said[2], "dim:   2. " + kPods);
  EXPECT_EQ(said[3], "info: Running: yarn install");
  // The script echoes its arguments, so "installing" is followed by the argument "install".
  EXPECT_EQ(said[4], "dim:   installing install");
  EXPECT_EQ(said[5], "success:   Done");
  EXPECT_EQ(said[6], "info: Running: cd ios && pod install");
  EXPECT_THAT(said, ::testing::Contains("dim:   pod exploded"));
  EXPECT_THAT(said.back(), ::testing::StartsWith("warn:   Failed: "));
  EXPECT_THAT(prompts.asked, ElementsAre("What would you like to do?"));

  // Skipping (or a failed selection) goes ahead without running anything.
  harness::TempDir other;
  // The empty queue makes the selection itself fail with "EOF", and that has to count as going
  // ahead, just like "skip".
  for (std::deque<std::string> answer :
       {std::deque<std::string>{"skip"}, std::deque<std::string>{}}) {
    ScriptedPrompts p;
    p.selections = answer;
    RecordingOutput o;
    EXPECT_TRUE(offerRNBootstrap(base::Background(), other.path(), "android", o, p.Bind()));
    EXPECT_FALSE(other.Exists("node_modules"));
  }
  // Nothing missing: true, silently.
  RecordingOutput quiet;
  ScriptedPrompts never;
  // This relies on the run above: its yarn script created node_modules in this directory. The Pods
  // are still missing, but they do not matter for android.
  EXPECT_TRUE(offerRNBootstrap(base::Background(), dir.path(), "android", quiet, never.Bind()));
  EXPECT_THAT(quiet.Lines(), IsEmpty());
  EXPECT_THAT(never.asked, IsEmpty());
}

}  // namespace
}  // namespace tamso::firstbuild
