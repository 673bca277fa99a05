#include "build/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "base/encoding.h"
#include "build/archive_fixture.h"

namespace tamso::build {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RunPython;

void SetManifestTime(const std::string& path, int64_t t) {
  struct utimbuf times {
    static_cast<time_t>(t), static_cast<time_t>(t)
  };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(ManifestDiffTest, AddedChangedAndDeletedFiles) {
  harness::TempDir dir("tamso-manifest-");
  dir.Write("App.app/keep", "same");
  dir.Write("App.app/grow", "a");
  dir.Write("App.app/gone", "x");
  dir.Write("App.app/sub/old", "x");
  for (auto f : {"keep", "grow", "gone", "sub/old"})
    SetManifestTime(dir.Path(std::string("App.app/") + f), 1700000000);
  auto before = BuildManifest(dir.Path("App.app"));
  ASSERT_TRUE(before.ok()) << before.error().text();
  EXPECT_THAT(before->Files["keep"].ContentHash, IsEmpty());

  dir.Write("App.app/grow", "abc");
  SetManifestTime(dir.Path("App.app/grow"), 1700000000);
  dir.Write("App.app/sub/new", "n");
  ASSERT_EQ(::unlink(dir.Path("App.app/gone").c_str()), 0);
  auto after = BuildManifest(dir.Path("App.app"));
  ASSERT_TRUE(after.ok());

  auto diff = DiffManifest(&*before, *after);
  EXPECT_THAT(diff.Changed, ElementsAre("grow", "sub/new"));
  EXPECT_THAT(diff.Deleted, ElementsAre("gone"));
  EXPECT_EQ(DeltaSize(dir.Path("App.app"), diff.Changed), 4);

  auto full = DiffManifest(nullptr, *after);
  EXPECT_THAT(full.Changed, ElementsAre("grow", "keep", "sub/new", "sub/old"));
  EXPECT_THAT(full.Deleted, IsEmpty());

  auto zip = CreateDeltaZip(dir.Path("App.app"), diff.Changed);
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  dir.Write("delta.zip", *zip);
  EXPECT_EQ(testing::ZipListing(dir.Path("delta.zip")),
            "grow 8 0o100644 0x0 3 b'abc'\n"
            "sub/new 8 0o100644 0x0 3 b'n'\n");
}

TEST(ManifestTest, ReproducibleBuildsCompareContent) {
  harness::TempDir dir("tamso-manifest-");
  dir.Write("App.app/a", "aaaa");
  dir.Write("App.app/b", "bbbb");
  for (auto f : {"a", "b"})
    SetManifestTime(dir.Path(std::string("App.app/") + f), bazelEpochMtime);
  auto before = BuildManifest(dir.Path("App.app"));
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->Files["a"].ContentHash, base::Sha256Hex("aaaa"));

  dir.Write("App.app/b", "bbbc");
  SetManifestTime(dir.Path("App.app/b"), bazelEpochMtime);
  auto after = BuildManifest(dir.Path("App.app"));
  ASSERT_TRUE(after.ok());
  EXPECT_THAT(DiffManifest(&*before, *after).Changed, ElementsAre("b"));
  EXPECT_NE(before->Hash, after->Hash);
  EXPECT_EQ(after->Hash, base::Sha256Hex("a:4:" + base::Sha256Hex("aaaa") +
                                         "\nb:4:" + base::Sha256Hex("bbbc") + "\n"));

  // One file with another time: no content hashes at all.
  SetManifestTime(dir.Path("App.app/a"), 1700000000);
  auto mixed = BuildManifest(dir.Path("App.app"));
  ASSERT_TRUE(mixed.ok());
  EXPECT_THAT(mixed->Files["b"].ContentHash, IsEmpty());
  EXPECT_EQ(mixed->Hash, base::Sha256Hex("a:4:1700000000\nb:4:315532800\n"));
}

TEST(ManifestTest, EmptyDirectorySingleFileAndMissingPath) {
  harness::TempDir dir("tamso-manifest-");
  ASSERT_EQ(::mkdir(dir.Path("Empty.app").c_str(), 0755), 0);
  auto empty = BuildManifest(dir.Path("Empty.app"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Files.empty());
  EXPECT_EQ(empty->Hash, base::Sha256Hex(""));

  dir.Write("out/app.apk", "apk");
  SetManifestTime(dir.Path("out/app.apk"), bazelEpochMtime);
  auto apk = BuildManifest(dir.Path("out/app.apk"));
  ASSERT_TRUE(apk.ok());
  ASSERT_EQ(apk->Files.size(), 1u);
  EXPECT_EQ(apk->Files["app.apk"].ContentHash, base::Sha256Hex("apk"));
  SetManifestTime(dir.Path("out/app.apk"), 1700000000);
  EXPECT_THAT(BuildManifest(dir.Path("out/app.apk"))->Files["app.apk"].ContentHash, IsEmpty());

  auto missing = BuildManifest(dir.Path("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "stat " + dir.Path("nope") + ": stat " + dir.Path("nope") +
                                        ": no such file or directory");
}

TEST(ManifestFileTest, SaveLoadAndFailures) {
  harness::TempDir root("tamso-manifest-");
  auto none = LoadManifest(root.path(), ".tamso/dev-sessions/ctx/manifest.json");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  AppManifest m;
  m.AppPath = "/x/App.app";
  m.Files["b"] = {3, 10, ""};
  m.Files["a"] = {1, 315532800, std::string(64, 'f')};
  m.Hash = hashManifestFiles(m.Files);
  ASSERT_TRUE(SaveManifest(m, root.path(), ".tamso/dev-sessions/ctx/manifest.json").ok());
  const std::string text = root.Read(".tamso/dev-sessions/ctx/manifest.json");
  EXPECT_EQ(
      text,
      "{\n  \"app_path\": \"/x/App.app\",\n  \"hash\": \"" + m.Hash +
          "\",\n  \"files\": {\n    \"a\": {\n      \"size\": 1,\n      \"mtime\": 315532800,\n"
          "      \"content_hash\": \"" +
          std::string(64, 'f') +
          "\"\n    },\n    \"b\": {\n      \"size\": 3,\n      \"mtime\": 10\n    }\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(root.Path(".tamso/dev-sessions/ctx/manifest.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto listing =
      harness::RunProgram("/bin/ls", {.args = {"-A", root.Path(".tamso/dev-sessions/ctx")}});
  EXPECT_EQ(listing.out, "manifest.json\n");

  auto loaded = LoadManifest(root.path(), ".tamso/dev-sessions/ctx/manifest.json");
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_EQ((*loaded)->Hash, m.Hash);
  EXPECT_EQ((*loaded)->Files["a"].ContentHash, std::string(64, 'f'));
  EXPECT_EQ((*loaded)->Files["b"].Mtime, 10);

  root.Write(".tamso/dev-sessions/ctx/manifest.json", "not json");
  auto bad = LoadManifest(root.path(), ".tamso/dev-sessions/ctx/manifest.json");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("parse manifest: ", 0), 0u) << bad.error().text();

  root.Write(".tamso/dev-sessions/ctx/manifest.json",
             R"({"HASH":"h","extra":1,"files":{"x":{"size":2}}})");
  auto loose = LoadManifest(root.path(), ".tamso/dev-sessions/ctx/manifest.json");
  ASSERT_TRUE(loose.ok() && loose->has_value());
  EXPECT_EQ((*loose)->Hash, "h");
  EXPECT_EQ((*loose)->Files["x"].Size, 2);
}

}  // namespace
}  // namespace tamso::build
