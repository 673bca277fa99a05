// Xcode helpers: scheme listing through a fake xcodebuild, the scheme
// placeholder, and the newest simulator build below a home directory.
#include "build/xcode.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "build/fake_tools.h"
#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeTools;
using ::testing::IsEmpty;
using testing::RealPath;

TEST(XcodebuildListTest, SchemesSectionOnly) {
  // The sample has two Schemes headers with different indentation. App appears under both but is
  // returned once, "App Staging " loses its trailing space, and the blank line ends the section,
  // so NotAScheme is not taken. Names under Targets and Build Configurations do not count.
  const std::string output =
      "Command line invocation:\n"
      "    /usr/bin/xcodebuild -list\n"
      "\n"
      "Information about project \"App\":\n"
      "    Targets:\n"
      "        App\n"
      "        AppTests\n"
      "\n"
      "    Build Configurations:\n"
      "        Debug\n"
      "        Release\n"
      "\n"
      "    Schemes:\n"
      "        App\n"
      "   Schemes:\n"
      "        App Staging \n"
      "        Widget\n"
      "\n"
      "        NotAScheme\n";
  EXPECT_THAT(parseXcodebuildListOutput(output), ElementsAre("App", "App Staging", "Widget"));
  // Another header ends the section even without a blank line before it.
  EXPECT_THAT(parseXcodebuildListOutput("Schemes:\n  A\nTargets:\n  B\n"), ElementsAre("A"));
  // Carriage returns are stripped, and the last name counts although no line feed follows it.
  EXPECT_THAT(parseXcodebuildListOutput("Schemes:\r\n  A\r\n  B"), ElementsAre("A", "B"));
  EXPECT_THAT(parseXcodebuildListOutput("Targets:\n  App\n"), IsEmpty());
  EXPECT_THAT(parseXcodebuildListOutput(""), IsEmpty());
}

TEST(ApplySchemeToCommandTest, FirstPlaceholderOnlyAndQuoted) {
  const std::string cmd = "xcodebuild -scheme * -configuration Debug && xcodebuild -scheme *";
  EXPECT_EQ(ApplySchemeToCommand(cmd, "App"),
            "xcodebuild -scheme 'App' -configuration Debug && xcodebuild -scheme *");
  // A quote inside the name closes the quoted text, adds an escaped quote and opens it again, so
  // the shell reads My'App as one argument.
  EXPECT_EQ(ApplySchemeToCommand("xcodebuild -scheme * build", "My'App"),
            "xcodebuild -scheme 'My'\\''App' build");
  // Within single quotes the shell does not expand $(...), so the scheme name stays plain text.
  EXPECT_EQ(ApplySchemeToCommand("xcodebuild -scheme * build", "$(rm -rf /)"),
            "xcodebuild -scheme '$(rm -rf /)' build");
  // An empty scheme leaves the placeholder in place, and a command without a placeholder comes
  // back unchanged.
  EXPECT_EQ(ApplySchemeToCommand(cmd, ""), cmd);
  EXPECT_EQ(ApplySchemeToCommand("xcodebuild -scheme App", "Other"), "xcodebuild -scheme App");
}

TEST(ListXcodeSchemesTest, RunsTheToolInTheDirectory) {
  FakeTools tools;
  tools.Install("xcodebuild");
  tools.SetStdout("xcodebuild",
                  "Information about project \"App\":\n    Schemes:\n        App\n\n");
  // The tool also writes to standard error, and none of that text may end up among the schemes.
  tools.SetStderr("xcodebuild", "2024-01-01 note: ignored\n");
  harness::TempDir project;
  auto schemes = ListXcodeSchemes(project.path());
  ASSERT_TRUE(schemes.ok()) << schemes.error().text();
  EXPECT_THAT(*schemes, ElementsAre("App"));
  auto call = tools.LastCall("xcodebuild");
  ASSERT_TRUE(call);
  EXPECT_THAT(call->argv, ElementsAre("-list"));
  EXPECT_EQ(call->dir, RealPath(project.path()));

  // Standard output still holds a valid list, but a non-zero exit status turns the call into a
  // failure.
  tools.SetExit("xcodebuild", 66);
  auto failed = ListXcodeSchemes(project.path());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "xcodebuild -list failed: exit status 66");
}

TEST(ListXcodeSchemesTest, MissingToolIsTheSameFailure) {
  // No fake tool is installed in this test, so the lookup of xcodebuild itself has to fail.
  harness::TempDir project;
  auto schemes = ListXcodeSchemes(project.path());
  ASSERT_FALSE(schemes.ok());
  EXPECT_EQ(schemes.error().text(),
            "xcodebuild -list failed: exec: \"xcodebuild\": executable file not found in $PATH");
}

// A home directory with Xcode's derived-data folder.
class SimulatorBuildTest : public ::testing::Test {
 protected:
  std::string DerivedData() const { return home_.Path("Library/Developer/Xcode/DerivedData"); }

  // An app bundle (a directory with one file) modified at the given second.
  std::string App(const std::string& folder, const std::string& bundle, int64_t mtime) {
    std::string rel = "Library/Developer/Xcode/DerivedData/" + folder +
                      "/Build/Products/Debug-iphonesimulator/" + bundle;
    home_.Write(rel + "/Info.plist", "x");
    std::string path = home_.Path(rel);
    // The bundle directory itself gets the time stamp, not the file in it. This must follow the
    // write, because creating Info.plist updates the directory's modification time.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  harness::TempDir home_{"tamso-home-"};
  harness::TempDir project_{"tamso-xcode-project-"};
};

TEST_F(SimulatorBuildTest, BaseNameFromWorkspaceOrProject) {
  EXPECT_EQ(xcodeProjectBaseName(project_.path()), "");
  // The workspace lies in the ios subdirectory and is still found, while the second project below
  // sits at the top level.
  project_.Write("ios/App.xcworkspace/contents.xcworkspacedata", "");
  EXPECT_EQ(xcodeProjectBaseName(project_.path()), "App");
  harness::TempDir other;
  other.Write("Shop.xcodeproj/project.pbxproj", "");
  EXPECT_EQ(xcodeProjectBaseName(other.path()), "Shop");
}

TEST_F(SimulatorBuildTest, NewestAppOfTheProjectsFolders) {
  project_.Write("App.xcodeproj/project.pbxproj", "");
  // Both test bundles are newer than any App.app but are passed over as test runners. AppClip.app
  // is newest of all, yet its folder does not start with "App-". That leaves App.app at 1000 and
  // at 2000, and the later one wins.
  App("App-abc", "AppTests.app", 3000);
  App("App-abc", "AppUITests.app", 3000);
  App("App-abc", "App.app", 1000);
  App("AppClip-def", "AppClip.app", 5000);
  std::string newer = App("App-xyz", "App.app", 2000);
  // A plain file whose name fits the folder pattern must be skipped without ending the search.
  home_.Write("Library/Developer/Xcode/DerivedData/App-file", "not a folder");

  auto found = FindSimulatorBuild(project_.path(), home_.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, newer);
  EXPECT_EQ(found->ModTime.unix_seconds, 2000);
  // The stamp lies 2000 seconds after the start of 1970, so the build is older than both limits on
  // any current clock.
  EXPECT_TRUE(found->IsStale(4h));
  EXPECT_GT(found->Age(), 24h);
}

TEST_F(SimulatorBuildTest, EqualSecondsGoToTheFirstMet) {
  std::string first = App("App-aaa", "App.app", 7000);
  App("App-bbb", "App.app", 7000);
  // Searching the root directly with a base name needs no Xcode project on disk.
  auto found = findSimulatorBuildInRoot(DerivedData(), "App");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, first);

  // Within one folder, by bundle name.
  App("App-000", "B.app", 9000);
  // A.app is created after B.app with the same time and still wins, so the tie is settled by name
  // and not by order of creation. Their folder beats the earlier ones because 9000 is later than
  // 7000.
  std::string a = App("App-000", "A.app", 9000);
  found = findSimulatorBuildInRoot(DerivedData(), "App");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, a);
}

TEST_F(SimulatorBuildTest, NothingFound) {
  project_.Write("App.xcodeproj/project.pbxproj", "");
  EXPECT_FALSE(FindSimulatorBuild(project_.path(), home_.path()));  // no derived data
  App("App-abc", "AppTests.app", 1000);
  EXPECT_FALSE(FindSimulatorBuild(project_.path(), home_.path()));  // only a test bundle
  App("App-abc", "App.app", 1000);
  // This success shows that the setup is complete, so the two failures after it come only from the
  // empty home and the missing project.
  EXPECT_TRUE(FindSimulatorBuild(project_.path(), home_.path()));
  EXPECT_FALSE(FindSimulatorBuild(project_.path(), ""));  // no home
  harness::TempDir plain;
  EXPECT_FALSE(FindSimulatorBuild(plain.path(), home_.path()));  // no Xcode project
}

TEST_F(SimulatorBuildTest, HomeComesFromTheEnvironment) {
  project_.Write("App.xcodeproj/project.pbxproj", "");
  std::string app = App("App-abc", "App.app", 1000);
  const char* old = ::getenv("HOME");
  // The value is copied before setenv, which may invalidate the pointer returned by getenv. HOME
  // is set back before the assertions, so a failure does not leave it pointing at the temporary
  // directory.
  std::string saved = old ? old : "";
  ::setenv("HOME", home_.path().c_str(), 1);
  auto found = FindSimulatorBuild(project_.path());
  ::setenv("HOME", saved.c_str(), 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Path, app);
}

TEST(TestRunnerBundleTest, NamesEndingInTests) {
  EXPECT_TRUE(isTestRunnerBundle("/p/AppTests.app"));
  EXPECT_TRUE(isTestRunnerBundle("/p/AppUITests.app"));
  EXPECT_TRUE(isTestRunnerBundle("AppTests"));
  EXPECT_FALSE(isTestRunnerBundle("/p/App.app"));
  EXPECT_FALSE(isTestRunnerBundle("/p/TestsApp.app"));
  // Only one .app suffix is removed. What is left here is AppTests.app, which does not end in
  // Tests.
  EXPECT_FALSE(isTestRunnerBundle("/p/AppTests.app.app"));
}

}  // namespace
}  // namespace tamso::build
