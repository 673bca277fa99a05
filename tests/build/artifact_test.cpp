/*
 * Checks how build output is recognised and located: the platform from a file name, an app bundle
 * from a directory, and a path or glob pattern resolved against a base directory. The resolution
 * tests work on real temporary trees and give files fixed modification times through one shared
 * helper, because the choice among several matches depends on which is newest. Errors are compared
 * by exact text, so rewording a message breaks these tests.
 */
#include "build/artifact.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "support/temp_dirs.h"

namespace tamso::build {
namespace {

// ASSERT_EQ returns only from this helper, so a failed utime marks the test as failed while the
// caller carries on.
void SetArtifactTime(const std::string& path, time_t t) {
  struct utimbuf times {
    t, t
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(PlatformFromFilePathTest, Endings) {
  // Case is ignored, and a zip needs the full .app.zip ending: x.app.zip is ios, but app.zip gives
  // no platform.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"App.APK", "android"},  {"b.aab", "android"}, {"bundle.TGZ", "ios"},
      {"build.tar.gz", "ios"}, {"x.app.zip", "ios"}, {"App.ipa", "ios"},
      {"My.app", "ios"},       {"app.zip", ""},      {"notes.txt", ""},
  };
  for (const auto& [path, want] : cases)
    EXPECT_EQ(PlatformFromFilePath(path), want) << path;
  EXPECT_TRUE(IsTarGz("x.tar.GZ"));
  EXPECT_TRUE(IsTarGz("x.tgz"));
  EXPECT_FALSE(IsTarGz("x.zip"));
}

TEST(IsAppBundleTest, ExactCaseAndExistingDirectory) {
  harness::TempDir dir("tamso-artifact-");
  // Foo.APP and Foo.app must exist side by side, so this needs a case-sensitive file system.
  ASSERT_EQ(::mkdir(dir.Path("Foo.APP").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.Path("Foo.app").c_str(), 0755), 0);
  dir.Write("File.app", "x");
  EXPECT_FALSE(IsAppBundle(dir.Path("Foo.APP")));
  EXPECT_TRUE(IsAppBundle(dir.Path("Foo.app")));
  EXPECT_FALSE(IsAppBundle(dir.Path("File.app")));
  EXPECT_FALSE(IsAppBundle(dir.Path("Missing.app")));
}

TEST(ResolveArtifactPathTest, GlobsExistingPathsAndErrors) {
  harness::TempDir dir("tamso-artifact-");
  dir.Write("build/a.apk", "a");
  dir.Write("build/b.apk", "b");
  SetArtifactTime(dir.Path("build/a.apk"), 1700000000);
  SetArtifactTime(dir.Path("build/b.apk"), 1700000100);
  EXPECT_EQ(*ResolveArtifactPath(dir.path(), "build/*.apk"), dir.Path("build/b.apk"));
  // With equal times the newest rule can't decide, and a.apk is expected rather than b.apk.
  SetArtifactTime(dir.Path("build/b.apk"), 1700000000);
  EXPECT_EQ(*ResolveArtifactPath(dir.path(), "build/*.apk"), dir.Path("build/a.apk"));
  EXPECT_EQ(*ResolveArtifactPath(dir.path(), "./build//../build/a.apk"), dir.Path("build/a.apk"));

  ASSERT_EQ(::mkdir(dir.Path("build/MyApp.app").c_str(), 0755), 0);
  EXPECT_EQ(*ResolveArtifactPath(dir.path(), dir.Path("build/MyApp.app")),
            dir.Path("build/MyApp.app"));
  EXPECT_EQ(*ResolveArtifactPath(dir.path(), dir.Path("build/*.app")), dir.Path("build/MyApp.app"));

  EXPECT_EQ(ResolveArtifactPath(dir.path(), "build/[a.apk").error().text(),
            "invalid glob pattern: syntax error in pattern");
  // The same unclosed bracket in an absolute path is reported as a missing artifact, not as a bad
  // pattern.
  EXPECT_EQ(ResolveArtifactPath(dir.path(), dir.Path("build/[a.apk")).error().text(),
            "artifact not found: " + dir.Path("build/[a.apk"));
  EXPECT_EQ(ResolveArtifactPath(dir.path(), "out/*.ipa").error().text(),
            "artifact not found: out/*.ipa");
}

TEST(GetMostRecentFileTest, EmptyUnreadableAndOldFiles) {
  EXPECT_EQ(getMostRecentFile({}).error().text(), "no files provided");
  // When no file can be examined, the first entry is returned instead of an error.
  EXPECT_EQ(*getMostRecentFile({"/nonexistent/a", "/nonexistent/b"}), "/nonexistent/a");
  harness::TempDir dir("tamso-artifact-");
  dir.Write("old", "x");
  // Time 0 is a real timestamp, and the missing file between the two must not disturb the
  // comparison.
  SetArtifactTime(dir.Path("old"), 0);
  dir.Write("new", "x");
  EXPECT_EQ(*getMostRecentFile({dir.Path("old"), "/nonexistent", dir.Path("new")}),
            dir.Path("new"));
}

}  // namespace
}  // namespace tamso::build
