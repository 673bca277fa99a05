// The texts around the init wizard: detection hints, the dev-loop
// description, the deferred hot-reload block, the summary and the next steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/init/init.h"
#include "support/captured_stderr.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Makes a Bazel detection result with the given platforms. Each one lists a build command, an
// artifact path and a third string, which is "manual" where no target could be inferred.
build::DetectedBuild bazelWith(std::map<std::string, build::BuildPlatform> platforms) {
  build::DetectedBuild d;
  d.System = build::BuildSystem::SystemBazel;
  d.Platforms = std::move(platforms);
  return d;
}

// The hint depends on how many platforms have a concrete target: one, both or none. Each block has
// its own capture, so exact comparisons see a single call.
TEST(InitOutput, BazelHints) {
  {
    harness::CapturedStderr err;
    // The android entry is present but marked "manual", so it does not count as concrete. The text
    // names ios and then gives advice for the platform that lacks a target.
    build::DetectedBuild one =
        bazelWith({{"ios", {"bazel build //ios:App", "bazel-bin/App.ipa", ""}},
                   {"android", {"", "", "manual"}}});
    printBuildSystemHints(&one);
    EXPECT_EQ(err.text(),
              "\n  Bazel workspace detected with a concrete ios target.\n"
              "  Configure a separate Android-oriented Tamso project if this workspace has a "
              "native Android app too.\n");
  }
  {
    harness::CapturedStderr err;
    // The names come out as "android and ios" although ios is listed first here, because the
    // platforms sit in a sorted map.
    build::DetectedBuild both = bazelWith({{"ios", {"b", "o", ""}}, {"android", {"b", "o", ""}}});
    printBuildSystemHints(&both);
    EXPECT_EQ(err.text(), "\n  Bazel workspace detected with concrete android and ios targets.\n");
  }
  {
    harness::CapturedStderr err;
    build::DetectedBuild none = bazelWith({{"ios", {"", "", "manual"}}});
    printBuildSystemHints(&none);
    EXPECT_THAT(err.text(),
                HasSubstr("  Tamso detected a Bazel workspace but cannot infer build targets "
                          "automatically.\n"));
    EXPECT_THAT(err.text(), HasSubstr("  Example: bazel build //ios:MyApp -c dbg\n"));
  }
  // One capture serves both calls, since neither may print: a null result is accepted, and a
  // system other than Bazel gets no hint.
  harness::CapturedStderr err;
  printBuildSystemHints(nullptr);
  build::DetectedBuild xcode;
  xcode.System = build::BuildSystem::SystemXcode;
  printBuildSystemHints(&xcode);
  EXPECT_EQ(err.text(), "");
}

TEST(InitOutput, PlaceholderDraftDefersHotReload) {
  harness::TempDir dir;
  projectinit::initConfigDraft draft;
  draft.Build.DetectedSystem = build::BuildSystem::SystemXcode;
  // Assigning a blank recipe creates the key, so ios is a configured platform with nothing to
  // build it.
  draft.Build.Recipes["ios"] = {};
  devLoopDescription described = describeDevLoop(dir.path(), &draft);
  // A known build system is not enough. Without a runnable recipe the description is not ok, and
  // its text gives the reason.
  EXPECT_FALSE(described.ok);
  EXPECT_EQ(described.text, "build setup incomplete");

  harness::CapturedStderr err;
  printInitSummary(draft);
  // The blank recipe is still listed among the platforms, and its setup is shown as skipped rather
  // than left out.
  EXPECT_THAT(err.text(), HasSubstr("✓ Detected: Xcode\n  Platforms: ios\n"));
  EXPECT_THAT(err.text(), HasSubstr("  ios build setup: skipped for now\n"));
  EXPECT_THAT(err.text(),
              HasSubstr("Hot reload and live dev setup are deferred until at least one build "
                        "platform has a build command and artifact path.\nFinish native setup in "
                        ".tamso/config.yaml or re-run: tamso init --detect\n"));
  // The deferral block takes the place of the explanation, so the two must not appear together.
  EXPECT_THAT(err.text(), Not(HasSubstr("How it works")));

  // Completing the recipe with a command and a path changes the description from "build setup
  // incomplete" to "rebuild loop".
  draft.Build.Recipes["ios"].BuildCommands = {"xcodebuild"};
  draft.Build.Recipes["ios"].OutputPath = "build/App.app";
  EXPECT_EQ(describeDevLoop(dir.path(), &draft).text, "rebuild loop");
  // An unknown system outranks the recipe: it is complete by now, yet the description falls to
  // "not detected".
  draft.Build.DetectedSystem = build::BuildSystem::SystemUnknown;
  EXPECT_EQ(describeDevLoop(dir.path(), &draft).text, "not detected");
}

TEST(InitOutput, SummaryExplainsTheSystemAndAndroid) {
  projectinit::initConfigDraft draft;
  draft.Build.DetectedSystem = build::BuildSystem::SystemGradle;
  draft.Build.Recipes["android"].BuildCommands = {"./gradlew assembleDebug"};
  // The wildcard must be printed as written. The summary shows the recipe and does not resolve it
  // to a file.
  draft.Build.Recipes["android"].OutputPath = "app/build/outputs/apk/debug/*.apk";
  harness::CapturedStderr err;
  printInitSummary(draft);
  EXPECT_THAT(err.text(), HasSubstr("✓ Detected: Gradle (Android)\n"));
  EXPECT_THAT(err.text(),
              HasSubstr("  android build command: ./gradlew assembleDebug\n"
                        "  android artifact path: app/build/outputs/apk/debug/*.apk\n"));
  EXPECT_THAT(err.text(), HasSubstr("  Builds a debug APK using ./gradlew assembleDebug."));
  EXPECT_THAT(err.text(), HasSubstr("Android: APK must include x86_64 and be debuggable. "
                                    "https://docs.tamso.dev/builds/artifact-requirements\n"));
}

// Comparing the whole output, not a substring, also rules out a stray heading or blank line when a
// default draft meets an empty directory.
TEST(InitOutput, NoSupportedProviderPrintsNothing) {
  harness::TempDir dir;
  projectinit::initConfigDraft draft;
  harness::CapturedStderr err;
  printHotReloadInfo(dir.path(), &draft);
  EXPECT_EQ(err.text(), "");
}

// Crosses two drafts with the two sign-in states. The sign-in step takes number 1 and pushes the
// others down, so building is step 2 when signed out and step 1 when signed in.
TEST(InitOutput, StaticNextStepsLeadWithSignInOnlyWhenSignedOut) {
  projectinit::initConfigDraft empty;
  projectinit::initConfigDraft built;
  // A build command without an output path already counts as built here and replaces the
  // placeholder commands with concrete ones.
  built.Build.Recipes["ios"].BuildCommands = {"make"};
  struct Case {
    // Points at the drafts declared above, which outlive the table.
    const projectinit::initConfigDraft* draft;
    bool signed_in;
    std::string steps;
  };
  const Case cases[] = {
      {&empty, false,
       "  1. tamso auth login              # Authenticate\n"
       "  2. tamso build --platform <ios|android>\n"
       "  3. tamso test create <name> --platform <ios|android>\n"
       "  4. tamso test run <name>\n"},
      {&empty, true,
       "  1. tamso build --platform <ios|android>\n"
       "  2. tamso test create <name> --platform <ios|android>\n"
       "  3. tamso test run <name>\n"},
      {&built, false,
       "  1. tamso auth login              # Authenticate\n"
       "  2. tamso build                   # Build and upload\n"
       "  3. tamso test create smoke-test  # Create your first test\n"
       "  4. tamso test run smoke-test     # Run it\n"},
      {&built, true,
       "  1. tamso build                   # Build and upload\n"
       "  2. tamso test create smoke-test  # Create your first test\n"
       "  3. tamso test run smoke-test     # Run it\n"},
  };
  for (const Case& c : cases) {
    harness::CapturedStderr err;
    printInitNextSteps(*c.draft, c.signed_in);
    // The steps already end in a newline, so the added one requires a blank line right after them.
    // An extra step at the end would therefore fail the match.
    EXPECT_THAT(err.text(), HasSubstr("Next steps:\n" + c.steps + "\n")) << err.text();
    EXPECT_THAT(err.text(), HasSubstr("  tamso init --force\n"));
    // Looks through the whole output, so a sign-in command outside the numbered list would be
    // caught too.
    if (c.signed_in) EXPECT_THAT(err.text(), Not(HasSubstr("auth login")));
  }
}

TEST(InitOutput, NextSteps) {
  harness::TempDir dir;
  // login is written first, yet the expected suggestion is checkout, so the choice does not follow
  // the order of writing.
  dir.Write(".tamso/tests/login.yaml", "name: login\n");
  dir.Write(".tamso/tests/checkout.yaml", "name: checkout\n");
  projectinit::initConfigDraft draft;
  draft.Build.Recipes["ios"].BuildCommands = {"make"};
  draft.Build.Recipes["ios"].OutputPath = "App.app";
  draft.Build.Recipes["android"] = {};
  // This entry is the draft's only hot-reload setting, and the dev loop step is still expected.
  draft.HotReload.Providers["expo"] = {};
  harness::CapturedStderr err;
  printDynamicNextSteps(draft, "test-1", dir.path(), {});
  const std::string& text = err.text();
  EXPECT_THAT(text, HasSubstr("Create an app:"));
  EXPECT_THAT(text, HasSubstr("tamso build --platform android"));
  EXPECT_THAT(text, HasSubstr("tamso test run checkout"));
  EXPECT_THAT(text, HasSubstr("Start dev loop:"));
  // Tests already exist in the directory and a test id is passed, so the step for creating one
  // must be absent.
  EXPECT_THAT(text, Not(HasSubstr("Create a test:")));
}

// At most one build command is suggested at a time. With nothing built it is android, after
// android it is ios, and once both are built there is none.
TEST(InitOutput, DynamicNextStepsSuggestOnlyPlatformsNotBuiltYet) {
  projectinit::initConfigDraft draft;
  draft.Build.Recipes["android"].AppID = "a1";
  draft.Build.Recipes["ios"].AppID = "a2";
  const std::string android = "Build and upload:  tamso build --platform android";
  const std::string ios = "Build and upload:  tamso build --platform ios";
  struct Case {
    std::vector<std::string> built;
    // Together the two lists name both platforms in each row, so every suggestion is checked as
    // either present or absent.
    std::vector<std::string> shown, hidden;
  };
  const Case cases[] = {
      {{}, {android}, {ios}},
      {{"android"}, {ios}, {android}},
      {{"ios"}, {android}, {ios}},
      {{"ios", "android"}, {}, {android, ios}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.built));
    harness::CapturedStderr err;
    printDynamicNextSteps(draft, "", "", c.built);
    for (const std::string& line : c.shown)
      EXPECT_THAT(err.text(), HasSubstr(line));
    for (const std::string& line : c.hidden)
      EXPECT_THAT(err.text(), Not(HasSubstr(line)));
    // Creating a test does not depend on what was built, so the step is expected in every row,
    // including the one with no builds left.
    EXPECT_THAT(err.text(), HasSubstr("Create a test:"));
  }
}

}  // namespace
}  // namespace tamso::cmd
