/*
 * Saves LocalTest records as YAML files, reads them back and checks what survives, what counts as
 * a local change and which errors come out. A file has a _meta part for the synchronisation state
 * and a test part for the definition. SaveLocalTest puts a checksum of the definition into both
 * the record and the file, and HasLocalChanges depends on that stored value, so many tests save
 * first and then alter the record or the text. Further tests cover editing text in place, linking
 * to a remote id, and listing or loading a whole directory. Each test that touches files works in
 * its own TempDir.
 */
#include "config/local_tests.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json/codec.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/file_helpers.h"
#include "platform/fs/fs.h"
#include "support/captured_stderr.h"
#include "support/temp_dirs.h"
#include "ui/output.h"

namespace tamso::config {
namespace {

using harness::TempDir;
using tamso::testing::ModeOf;
using tamso::testing::ReadText;
using tamso::testing::ScopedUmask;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Fills the fields broadly so that a key lost in writing or reading shows up as an unequal record.
// Several values are awkward in YAML on purpose of the round trip: a colon followed by a space,
// quotes with a line break, and the text "3", which would read as a number if left bare. The
// checksum stays empty until the record is saved.
LocalTest FullTest() {
  LocalTest t;
  // Has to be non-empty, because the tests for counting linked files and for looking up a remote
  // id rely on it.
  t.Meta.RemoteID = "6f1c2d3e-0000-4000-8000-000000000001";
  t.Meta.RemoteVersion = 3;
  t.Meta.LocalVersion = 4;
  t.Meta.LastSyncedAt = "2026-01-02T03:04:05Z";
  t.Meta.LastSyncedBy = "dev@example.com";
  t.Test.Metadata = {"Login Flow", "ios", "Signs in: then out", {"smoke", "auth"}};
  t.Test.Build = {"main-app", "1.2.3", "Be brief."};
  t.Test.Device = TestDeviceConfig{"iPhone 15", "17.2", "portrait"};
  t.Test.Variables = {{"user", "alice"}, {"count", "3"}};
  t.Test.EnvVars = {"API_TOKEN"};
  t.Test.Location = TestLocation{37.7749, -122.4194};
  // Gives the definition a nested level in both branches; the checksum test later edits the step
  // inside Then to show that nested blocks are covered.
  TestBlock check{.ID = "b2", .Type = "if", .Condition = "logged in"};
  check.Then = {TestBlock{.ID = "b3", .Type = "step", .StepDescription = "Tap Logout"}};
  check.Else = {TestBlock{.Type = "step", .StepDescription = "Give up"}};
  t.Test.Blocks = {TestBlock{.ID = "b1",
                             .Type = "step",
                             .StepType = "tap",
                             .StepDescription = "Tap \"Sign in\"\nthen wait"},
                   check,
                   TestBlock{.Type = "loop",
                             .Body = {TestBlock{.Type = "script", .ScriptID = "s1"}},
                             .VariableName = "i",
                             .ModuleID = "m1",
                             .Script = "print(1)",
                             .Module = "mod",
                             .File = "a.png",
                             .FileURI = "file:///a.png"}};
  return t;
}

TEST(LocalTestFile, SavedFileReadsBackAsTheSameRecord) {
  TempDir tmp;
  std::string path = tmp.Path("login-flow.yaml");
  LocalTest t = FullTest();
  ASSERT_TRUE(SaveLocalTest(path, t).ok());
  // The save has changed the record passed to it: the checksum is present here without a reload.
  // The comparison with the loaded record below depends on this, since it includes _meta.
  EXPECT_THAT(t.Meta.Checksum, MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(t.Meta.Checksum, ComputeTestChecksum(&t.Test));

  std::string text = ReadText(path);
  EXPECT_THAT(text, StartsWith("# Tamso Test Definition\n\n_meta:\n"));
  auto loaded = LoadLocalTest(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(*loaded, t);
  EXPECT_FALSE(loaded->HasLocalChanges());
  EXPECT_TRUE(loaded->HasDefinition());
}

TEST(LocalTestFile, OnlyRegularFilesOfBoundedSizeAreRead) {
  TempDir tmp;
  // Reading this device would not come to an end, so the kind of file has to be checked before its
  // content is read. The check applies to what the link points to, since a link to a regular file
  // is accepted further down.
  std::filesystem::create_symlink("/dev/zero", tmp.Path("zero.yaml"));
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
  // opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(tmp.Path("fifo.yaml").c_str(), 0600), 0);
  std::filesystem::create_directory(tmp.Path("dir.yaml"));
  for (const auto& [name, why] :
       {std::pair{"zero.yaml", "is not a regular file"},
        std::pair{"fifo.yaml", "is not a regular file"}, std::pair{"dir.yaml", "is a directory"}}) {
    auto loaded = LoadLocalTest(tmp.Path(name));
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_THAT(loaded.error().text(), HasSubstr(why)) << name;
  }

  // The configuration's size limit holds for test files too.
  const std::string body = "_meta:\n    local_version: 1\n# ";
  // Body, filler and the final newline add up to exactly 1048576 bytes: the filler is that number
  // less the body's size and less one. The body ends in "# ", so the filler is a comment and the
  // file remains valid YAML.
  std::string at_limit = body + std::string(1048576 - body.size() - 1, 'x') + "\n";
  tmp.Write("big.yaml", at_limit);
  EXPECT_TRUE(LoadLocalTest(tmp.Path("big.yaml")).ok());
  // One byte more, 1048577, is already refused, so the limit is inclusive.
  tmp.Write("big.yaml", at_limit + "x");
  auto too_big = LoadLocalTest(tmp.Path("big.yaml"));
  ASSERT_FALSE(too_big.ok());
  EXPECT_THAT(too_big.error().text(), HasSubstr("is larger than 1048576 bytes"));

  // A link to a regular file is followed as before.
  tmp.Write("real.yaml", body + "\n");
  std::filesystem::create_symlink(tmp.Path("real.yaml"), tmp.Path("link.yaml"));
  EXPECT_TRUE(LoadLocalTest(tmp.Path("link.yaml")).ok());
}

TEST(LocalTestFile, TextLayout) {
  LocalTest t;
  t.Meta.LocalVersion = 1;
  t.Test.Metadata.Name = "Smoke";
  t.Test.Location = TestLocation{37.7749, -122.4194};
  // Given out of order and with a number-like value: the text below lists a before b and puts
  // quotes around "2", because a bare 2 would be a number in YAML.
  t.Test.Variables = {{"b", "2"}, {"a", "x y"}};
  t.Test.Blocks = {TestBlock{.Type = "step", .StepDescription = "Open the app"},
                   TestBlock{.Type = "if",
                             .Condition = "ok",
                             .Then = {TestBlock{.Type = "step", .StepDescription = "Done"}}}};
  auto text = MarshalLocalTest(t);
  ASSERT_TRUE(text.ok()) << text.error().text();
  // Pins the layout down to the byte. Zero versions are written, while an empty remote id,
  // checksum or description is left out. The text starts at _meta, since the comment header is not
  // part of what MarshalLocalTest returns.
  EXPECT_EQ(*text,
            "_meta:\n"
            "    remote_version: 0\n"
            "    local_version: 1\n"
            "test:\n"
            "    metadata:\n"
            "        name: Smoke\n"
            "    variables:\n"
            "        a: x y\n"
            "        b: \"2\"\n"
            "    location:\n"
            "        latitude: 37.7749\n"
            "        longitude: -122.4194\n"
            "    blocks:\n"
            "        - type: step\n"
            "          step_description: Open the app\n"
            "        - type: if\n"
            "          condition: ok\n"
            "          then:\n"
            "              - type: step\n"
            "                step_description: Done\n");

  // Even an empty definition has its name and its list of blocks written out; the other keys
  // disappear.
  LocalTest empty;
  auto minimal = MarshalTestDefinition(empty.Test);
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(*minimal, "metadata:\n    name: \"\"\nblocks: []\n");
}

TEST(LocalTestFile, LocationNumbers) {
  struct Case {
    double value;
    const char* text;
  };
  // The change to exponent form lies between 0.0001 and 0.00001 at the small end and between
  // 123456 and 1234567 at the large end. No digits are lost: 1234567 becomes 1.234567e+06. Values
  // far outside real coordinates are in the table too, and both saving and loading take them.
  const Case cases[] = {{0, "0"},           {37.7749, "37.7749"},      {-122.4194, "-122.4194"},
                        {100, "100"},       {0.0001, "0.0001"},        {0.00001, "1e-05"},
                        {123456, "123456"}, {1234567, "1.234567e+06"}, {1e21, "1e+21"}};
  for (const Case& c : cases) {
    LocalTest t;
    t.Test.Location = TestLocation{c.value, c.value};
    auto text = MarshalTestDefinition(t.Test);
    ASSERT_TRUE(text.ok());
    // The line break in the expected text marks the end of the number; without it "100" would also
    // match 1000.
    EXPECT_THAT(*text, HasSubstr(std::string("latitude: ") + c.text + "\n")) << c.value;

    TempDir tmp;
    ASSERT_TRUE(SaveLocalTest(tmp.Path("t.yaml"), t).ok());
    auto back = LoadLocalTest(tmp.Path("t.yaml"));
    ASSERT_TRUE(back.ok());
    // Compared without tolerance, so the written text has to identify the very same double.
    EXPECT_EQ(back->Test.Location->Latitude, c.value);
  }
}

TEST(LocalTestFile, ChecksumFollowsTheDefinitionOnly) {
  TempDir tmp;
  std::string path = tmp.Path("t.yaml");
  LocalTest t = FullTest();
  ASSERT_TRUE(SaveLocalTest(path, t).ok());

  // Reloaded from the saved file so that the record holds the stored checksum; the edit then makes
  // the definition differ from it.
  LocalTest step_edited = *LoadLocalTest(path);
  step_edited.Test.Blocks[1].Then[0].StepDescription = "Tap Sign out";
  EXPECT_TRUE(step_edited.HasLocalChanges());

  // Fields of _meta are outside the checksum, so a new version or author does not make the test
  // look edited.
  LocalTest meta_edited = *LoadLocalTest(path);
  meta_edited.Meta.LocalVersion = 99;
  meta_edited.Meta.LastSyncedBy = "someone else";
  EXPECT_FALSE(meta_edited.HasLocalChanges());

  // An edit in the file itself.
  std::string text = ReadText(path);
  size_t at = text.find("Tap Logout");
  ASSERT_NE(at, std::string::npos);
  // Replaces the 10 characters of "Tap Logout". The checksum in the text stays as it was, so
  // loading finds a definition that no longer matches.
  text.replace(at, 10, "Tap Log out");
  tmp.Write("t.yaml", text);
  EXPECT_TRUE(LoadLocalTest(path)->HasLocalChanges());

  // This record was not saved and has no checksum, so there is nothing to compare with and even
  // removing its blocks is not reported.
  LocalTest no_checksum = FullTest();
  no_checksum.Test.Blocks.clear();
  EXPECT_FALSE(no_checksum.HasLocalChanges());
  // A null definition gives an empty string and not the checksum of an empty definition.
  EXPECT_EQ(ComputeTestChecksum(nullptr), "");
}

// Text the program did not write is a local change like an edited block;
// only a file with a stored checksum is guarded.
TEST(LocalTestFile, HandEditedTextIsALocalChange) {
  TempDir tmp;
  LocalTest saved = FullTest();
  ASSERT_TRUE(SaveLocalTest(tmp.Path("t.yaml"), saved).ok());
  const std::string text = ReadText(tmp.Path("t.yaml"));
  // Replaces the first occurrence in a copy of the saved text. A pattern that is not found fails
  // the test, since the row would otherwise pass or fail on unedited text.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string out = text;
    size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
  };
  LocalTest unguarded = FullTest();
  unguarded.Meta.Checksum.clear();
  // Put together by hand, because SaveLocalTest would fill in the checksum that these rows need to
  // be without.
  const std::string unguarded_text = kLocalTestHeader + MarshalLocalTest(unguarded).value();
  // Under test, even edits that leave the values alone count as changes, such as a comment, a
  // blank line or quotes around ios, and so does a lost header. The same kind of edit within _meta
  // does not, and without a stored checksum a comment is not reported either.
  struct Case {
    const char* what;
    std::string text;
    bool changed;
  } cases[] = {
      {"as saved", text, false},
      {"a comment line", replaced("test:\n", "test:\n    # local unpushed edit\n"), true},
      {"a trailing comment", replaced("name: main-app", "name: main-app # ours"), true},
      {"a quoted scalar", replaced("platform: ios", "platform: \"ios\""), true},
      {"a blank line", replaced("    blocks:\n", "\n    blocks:\n"), true},
      {"no header", text.substr(std::string_view(kLocalTestHeader).size()), true},
      {"a key the records do not know", replaced("test:\n", "test:\n    note: mine\n"), true},
      {"a version edited in the text", replaced("local_version: 4", "local_version: 9"), false},
      // "_meta" is the synchronisation's own: its layout is no local change.
      {"a key of _meta another version wrote", replaced("_meta:\n", "_meta:\n    reviewer: ada\n"),
       false},
      {"a comment in _meta", replaced("local_version: 4", "local_version: 4 # pulled"), false},
      {"no checksum, as written", unguarded_text, false},
      {"no checksum, a comment line", unguarded_text + "# mine\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.Write("t.yaml", c.text);
    auto loaded = LoadLocalTest(tmp.Path("t.yaml"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(loaded->HasLocalChanges(), c.changed);
    // A save writes the program's own text, which no longer differs.
    LocalTest resaved = *loaded;
    // Saving changes resaved in place, so both the record in memory and the file read again
    // afterwards have to be free of changes, also for the rows that started out as changed.
    ASSERT_TRUE(SaveLocalTest(tmp.Path("t.yaml"), resaved).ok());
    EXPECT_FALSE(resaved.HasLocalChanges());
    EXPECT_FALSE(LoadLocalTest(tmp.Path("t.yaml"))->HasLocalChanges());
  }
}

TEST(LocalTestFile, UnknownMetaKeysAreKeptAndOutsideTheChecksum) {
  TempDir tmp;
  LocalTest saved = FullTest();
  ASSERT_TRUE(SaveLocalTest(tmp.Path("t.yaml"), saved).ok());
  std::string text = ReadText(tmp.Path("t.yaml"));
  const std::string checksum = saved.Meta.Checksum;
  size_t at = text.find("_meta:\n");
  ASSERT_NE(at, std::string::npos);
  // The 7 is the length of "_meta:" with its line break, so the new key becomes the first one in
  // the mapping. It has nested keys to show that a whole subtree is kept and not only a plain
  // value.
  text.insert(at + 7, "    review:\n        by: ada\n        state: approved\n");
  tmp.Write("t.yaml", text);

  LocalTest loaded = LoadLocalTest(tmp.Path("t.yaml")).value();
  EXPECT_FALSE(loaded.HasLocalChanges());
  // Keys of _meta without a field of their own are collected here as pairs of name and value.
  ASSERT_EQ(loaded.Meta.Extra.size(), 1u);
  EXPECT_EQ(loaded.Meta.Extra[0].first, "review");
  // A save (a pull, a push) keeps the key; the checksum is the definition's.
  loaded.Meta.LocalVersion = 7;
  ASSERT_TRUE(SaveLocalTest(tmp.Path("t.yaml"), loaded).ok());
  // Neither the unknown key nor the new version has moved the checksum, because the definition is
  // the same as at the first save.
  EXPECT_EQ(loaded.Meta.Checksum, checksum);
  const std::string resaved = ReadText(tmp.Path("t.yaml"));
  EXPECT_THAT(resaved, HasSubstr("    review:\n        by: ada\n        state: approved\n"));
  LocalTest again = LoadLocalTest(tmp.Path("t.yaml")).value();
  EXPECT_FALSE(again.HasLocalChanges());
  EXPECT_EQ(again.Meta.Extra, loaded.Meta.Extra);
  EXPECT_EQ(again.Meta.LocalVersion, 7);
}

// A new name and sync state go into the file's own text in place, so that
// what was written by hand stays; text that cannot take them in place gives
// nothing.
TEST(LocalTestFile, EditingTheTextKeepsWhatWasWrittenByHand) {
  // The checksum is only a placeholder text; it agrees with the wanted record below, so that just
  // the two versions and the name are left to edit.
  const std::string meta =
      "_meta:\n    remote_id: r1\n    remote_version: 2 # pulled\n    local_version: 2\n"
      "    checksum: abc\n";
  LocalTest want;
  want.Meta = {.RemoteID = "r1", .RemoteVersion = 3, .LocalVersion = 3, .Checksum = "abc"};
  // A colon followed by a space cannot stand in a bare YAML scalar, so the name comes out in
  // double quotes whichever style the old one had.
  want.Test.Metadata.Name = "check out: now";
  // The successful rows keep comments and the spacing before them while the value is swapped. No
  // text is returned when the name sits in a flow mapping or carries an anchor, when a version
  // line to replace is absent, or when the text differs elsewhere: a platform of android that the
  // wanted record lacks cannot be settled by changing name and versions.
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> edited;
  } cases[] = {
      {"a plain name", meta + "# mine\ntest:\n    metadata:\n        name: checkout   # the flow\n",
       "_meta:\n    remote_id: r1\n    remote_version: 3 # pulled\n    local_version: 3\n"
       "    checksum: abc\n# mine\ntest:\n    metadata:\n        name: \"check out: now\"   # "
       "the flow\n"},
      {"a double-quoted name", meta + "test:\n    metadata:\n        name: \"a \\\" b\"  #x\n",
       "_meta:\n    remote_id: r1\n    remote_version: 3 # pulled\n    local_version: 3\n"
       "    checksum: abc\ntest:\n    metadata:\n        name: \"check out: now\"  #x\n"},
      {"a single-quoted name", meta + "test:\n    metadata:\n        name: 'it''s'\n",
       "_meta:\n    remote_id: r1\n    remote_version: 3 # pulled\n    local_version: 3\n"
       "    checksum: abc\ntest:\n    metadata:\n        name: \"check out: now\"\n"},
      {"a flow mapping", meta + "test:\n    metadata: {name: checkout}\n", std::nullopt},
      {"an anchored name", meta + "test:\n    metadata:\n        name: &n checkout\n",
       std::nullopt},
      {"no version to replace",
       "_meta:\n    remote_id: r1\n    checksum: abc\ntest:\n    metadata:\n        name: x\n",
       std::nullopt},
      {"another difference",
       meta + "test:\n    metadata:\n        name: x\n        platform: "
              "android\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> edited = EditLocalTestText(c.text, want);
    EXPECT_EQ(edited, c.edited);
    // Besides the exact text, the result has to parse to the wanted record, so an edit cannot look
    // right and mean something else.
    if (edited) EXPECT_EQ(*ParseLocalTest(*edited), want);
  }
}

TEST(LocalTestFile, HasDefinition) {
  struct Case {
    const char* what;
    void (*set)(TestDefinition&);
    bool want;
  };
  // A name and a platform alone are not a definition. Device and location count as soon as they
  // are present, even with no value set inside them, which is why those rows use a bare emplace.
  const Case cases[] = {
      {"name and platform only",
       [](TestDefinition& d) {
         d.Metadata = {"n", "ios", "", {}};
       },
       false},
      {"blocks", [](TestDefinition& d) { d.Blocks.push_back({.Type = "step"}); }, true},
      {"env vars", [](TestDefinition& d) { d.EnvVars = {"X"}; }, true},
      {"variables",
       [](TestDefinition& d) {
         d.Variables = {{"a", "b"}};
       },
       true},
      {"description", [](TestDefinition& d) { d.Metadata.Description = "d"; }, true},
      {"tags", [](TestDefinition& d) { d.Metadata.Tags = {"t"}; }, true},
      {"build prompt", [](TestDefinition& d) { d.Build.SystemPrompt = "p"; }, true},
      {"empty device", [](TestDefinition& d) { d.Device.emplace(); }, true},
      {"location", [](TestDefinition& d) { d.Location.emplace(); }, true},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, so that a field set by one row cannot make the next one true.
    LocalTest t;
    c.set(t.Test);
    EXPECT_EQ(t.HasDefinition(), c.want) << c.what;
  }
}

TEST(LocalTestFile, LinkingAMissingFileCreatesAMinimalOne) {
  TempDir tmp;
  std::string path = tmp.Path("new.yaml");
  auto linked = LinkLocalTestToRemote(path, "remote-1");
  ASSERT_TRUE(linked.status.ok()) << linked.status.error().text();
  // preserved tells whether an existing definition was kept; for a file that has just been created
  // there was none.
  EXPECT_FALSE(linked.preserved);
  auto t = LoadLocalTest(path);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->Meta.RemoteID, "remote-1");
  EXPECT_EQ(t->Meta.RemoteVersion, 0);
  EXPECT_EQ(t->Meta.LocalVersion, 0);
  EXPECT_EQ(t->Test.Metadata.Name, "");
  EXPECT_THAT(t->Test.Blocks, IsEmpty());
  // The minimal file gets a checksum as well, so a later edit to it can be recognised as a local
  // change.
  EXPECT_FALSE(t->Meta.Checksum.empty());
  EXPECT_THAT(ReadText(path), HasSubstr("    blocks: []\n"));

  LocalTest full = FullTest();
  // Cleared so that the remote id found after linking can only come from the link itself.
  full.Meta.RemoteID.clear();
  ASSERT_TRUE(SaveLocalTest(tmp.Path("full.yaml"), full).ok());
  auto kept = LinkLocalTestToRemote(tmp.Path("full.yaml"), "remote-2");
  ASSERT_TRUE(kept.status.ok());
  EXPECT_TRUE(kept.preserved);
  auto reloaded = LoadLocalTest(tmp.Path("full.yaml"));
  EXPECT_EQ(reloaded->Meta.RemoteID, "remote-2");
  // Linking changes _meta and leaves the definition equal to the one that was saved.
  EXPECT_EQ(reloaded->Test, full.Test);

  // A file that cannot be parsed makes linking fail with its text untouched; overwriting it with a
  // minimal file would destroy what the user wrote.
  tmp.Write("broken.yaml", "test: [unclosed\n");
  auto broken = LinkLocalTestToRemote(tmp.Path("broken.yaml"), "remote-3");
  EXPECT_FALSE(broken.status.ok());
  EXPECT_FALSE(broken.preserved);
  EXPECT_EQ(ReadText(tmp.Path("broken.yaml")), "test: [unclosed\n");
}

TEST(LocalTestFile, SavingReplacesALinkAndKeeps0644) {
  // With this umask a file created with 0644 would end up as 0600, so the mode checks below pass
  // only if the save sets the permissions regardless of the umask.
  ScopedUmask umask(077);
  TempDir tmp;
  tmp.Write("outside.txt", "keep me");
  tmp.Mkdir("tests");
  std::filesystem::create_symlink(tmp.Path("outside.txt"), tmp.Path("tests/evil.yaml"));
  LocalTest t = FullTest();
  // The save replaces the directory entry and does not write through the link, so the file outside
  // the directory keeps its text and the path becomes a regular file.
  ASSERT_TRUE(SaveLocalTest(tmp.Path("tests/evil.yaml"), t).ok());
  EXPECT_EQ(ReadText(tmp.Path("outside.txt")), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(tmp.Path("tests/evil.yaml")));
  EXPECT_EQ(ModeOf(tmp.Path("tests/evil.yaml")), 0644u);
  // The directory holds nothing but the saved file, so a save leaves no temporary file behind.
  EXPECT_THAT(tmp.List("tests"), ElementsAre("evil.yaml"));

  // An existing file of other bits gets 0644 too.
  ::chmod(tmp.Path("tests/evil.yaml").c_str(), 0600);
  ASSERT_TRUE(SaveLocalTest(tmp.Path("tests/evil.yaml"), t).ok());
  EXPECT_EQ(ModeOf(tmp.Path("tests/evil.yaml")), 0644u);

  // A missing parent directory is an error; saving does not create it.
  auto missing_dir = SaveLocalTest(tmp.Path("none/t.yaml"), t);
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_THAT(missing_dir.error().text(), StartsWith("failed to write test file: "));
}

TEST(LocalTestFile, LenientReading) {
  TempDir tmp;
  // Values of another type are converted where that is possible: 42 and true become text, 0x10
  // becomes 16, 2.9 is cut to 2, and a null becomes empty text. Unknown keys are passed over. The
  // first block takes its type from the anchor through a merge key, and the second is the anchored
  // mapping itself.
  tmp.Write("t.yaml",
            "# Tamso Test Definition\n\n"
            "_meta:\n"
            "    remote_id: 42\n"
            "    remote_version: 0x10\n"
            "    local_version: 2.9\n"
            "    future_key: ignored\n"
            "defaults: &d\n"
            "    type: step\n"
            "test:\n"
            "    metadata:\n"
            "        name: true\n"
            "        tags: [a, 1, ~]\n"
            "    variables: {n: 5, e: }\n"
            "    unknown: {deep: [1, 2]}\n"
            "    location: {latitude: 1, longitude: -2.5}\n"
            "    blocks:\n"
            "        - <<: *d\n"
            "          step_description: merged\n"
            "        - *d\n");
  auto t = LoadLocalTest(tmp.Path("t.yaml"));
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->Meta.RemoteID, "42");
  EXPECT_EQ(t->Meta.RemoteVersion, 16);
  EXPECT_EQ(t->Meta.LocalVersion, 2);
  EXPECT_EQ(t->Test.Metadata.Name, "true");
  EXPECT_THAT(t->Test.Metadata.Tags, ElementsAre("a", "1", ""));
  EXPECT_EQ(t->Test.Variables.at("n"), "5");
  EXPECT_EQ(t->Test.Variables.at("e"), "");
  EXPECT_EQ(t->Test.Location->Latitude, 1);
  EXPECT_EQ(t->Test.Location->Longitude, -2.5);
  ASSERT_EQ(t->Test.Blocks.size(), 2u);
  EXPECT_EQ(t->Test.Blocks[0].Type, "step");
  EXPECT_EQ(t->Test.Blocks[0].StepDescription, "merged");
  EXPECT_EQ(t->Test.Blocks[1].Type, "step");

  // A file of comments alone is not a parse error; it gives an empty record.
  tmp.Write("empty.yaml", "# Tamso Test Definition\n\n");
  auto empty = LoadLocalTest(tmp.Path("empty.yaml"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, LocalTest{});
}

TEST(LocalTestFile, ReadingFailures) {
  TempDir tmp;
  auto missing = LoadLocalTest(tmp.Path("none.yaml"));
  ASSERT_FALSE(missing.ok());
  // The cause can still be recognised although the message has gained a prefix, so a caller can
  // tell a missing file from a damaged one.
  EXPECT_TRUE(platform::fs::IsNotExist(missing.error()));
  EXPECT_THAT(missing.error().text(), StartsWith("failed to read test file: open "));

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"_meta:\n    remote_version: abc\n",
       "failed to parse test file: yaml: line 2: _meta.remote_version: expected a whole number, "
       "found \"abc\""},
      {"test:\n    blocks: {a: 1}\n",
       "failed to parse test file: yaml: line 2: test.blocks: expected a list, found a mapping"},
      {"test:\n    blocks:\n        - type: step\n        - type: [a]\n",
       "failed to parse test file: yaml: line 4: test.blocks[1].type: expected text, found a list"},
      {"test:\n    location:\n        latitude: north\n",
       "failed to parse test file: yaml: line 3: test.location.latitude: expected a number, found "
       "\"north\""},
      {"test:\n    metadata:\n        tags: [a, {b: c}]\n",
       "failed to parse test file: yaml: line 3: test.metadata.tags[1]: expected text, found a "
       "mapping"},
      {"just text\n",
       "failed to parse test file: yaml: line 1: expected a mapping, found \"just text\""},
      {"test: *nowhere\n", "failed to parse test file: yaml: unknown anchor 'nowhere' referenced"},
  };
  for (const Case& c : cases) {
    tmp.Write("bad.yaml", c.text);
    auto t = LoadLocalTest(tmp.Path("bad.yaml"));
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().text(), c.error);
  }
  tmp.Write("syntax.yaml", "test: [\n");
  auto syntax = LoadLocalTest(tmp.Path("syntax.yaml"));
  ASSERT_FALSE(syntax.ok());
  // Only the beginning is compared, so the test does not depend on the line and wording reported
  // for a syntax error.
  EXPECT_THAT(syntax.error().text(), StartsWith("failed to parse test file: yaml: line "));
}

TEST(TestsDirectory, WhichEntriesAreTests) {
  struct Case {
    const char* name;
    bool dir;
    const char* alias;
  };
  // Only the exact lower-case ending .yaml counts, and only that ending is cut off, so a.b.yaml
  // gives a.b. An empty alias means that the entry is not a test: a directory, another ending, or
  // a name with nothing in front of .yaml.
  const Case cases[] = {
      {"login.yaml", false, "login"}, {"a.b.yaml", false, "a.b"}, {"x.yaml", true, ""},
      {"login.yml", false, ""},       {".yaml", false, ""},       {"LOGIN.YAML", false, ""},
      {"login.Yaml", false, ""},      {"notes", false, ""},       {"a.yaml.bak", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testAliasFromFilename(c.name, c.dir), c.alias) << c.name;
  }
}

TEST(TestsDirectory, LoadingSkipsACorruptFileWithOneWarning) {
  TempDir tmp;
  LocalTest a = FullTest();
  LocalTest b;
  b.Test.Metadata.Name = "B";
  // Has no remote id, unlike the record saved as a.yaml, which makes the count of linked tests at
  // the end 1.
  ASSERT_TRUE(SaveLocalTest(tmp.Path("b.yaml"), b).ok());
  ASSERT_TRUE(SaveLocalTest(tmp.Path("a.yaml"), a).ok());
  tmp.Write("c.yaml", "test: [\n");
  tmp.Write("notes.txt", "x");
  tmp.Write("old.yml", "x");
  tmp.Mkdir("folder.yaml");

  // Set up before the load, since the warning is written while the directory is being read.
  harness::CapturedStderr err;
  auto tests = LoadLocalTests(tmp.path());
  ASSERT_TRUE(tests.ok());
  // The damaged file costs only its own entry: the call succeeds and the two readable files are
  // returned under their aliases.
  ASSERT_EQ(tests->size(), 2u);
  EXPECT_EQ(tests->at("a"), a);
  EXPECT_EQ(tests->at("b").Test.Metadata.Name, "B");
  EXPECT_THAT(err.text(), StartsWith("warning: skipping unparseable test file c.yaml: failed to "
                                     "parse test file: yaml: line "));
  // A single line break means a single warning, so the text file, the .yml file and the folder are
  // passed over in silence.
  EXPECT_EQ(std::count(err.text().begin(), err.text().end(), '\n'), 1);

  // Aliases are listed for c as well, although its content does not parse, so a listed alias is no
  // promise that the file can be loaded.
  EXPECT_THAT(ListLocalTestAliases(tmp.path()), ElementsAre("a", "b", "c"));
  EXPECT_EQ(CountLinkedTests(tmp.path()), 1);
}

TEST(TestsDirectory, MissingAndUnreadableDirectories) {
  TempDir tmp;
  // A directory that does not exist counts as one without tests and is not an error. A path that
  // exists but is no directory does fail, as checked below.
  auto none = LoadLocalTests(tmp.Path("missing"));
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());
  EXPECT_THAT(ListLocalTestAliases(tmp.Path("missing")), IsEmpty());
  EXPECT_EQ(CountLinkedTests(tmp.Path("missing")), 0);

  tmp.Write("file", "x");
  auto not_dir = LoadLocalTests(tmp.Path("file"));
  ASSERT_FALSE(not_dir.ok());
  EXPECT_THAT(not_dir.error().text(), StartsWith("failed to read tests directory: "));
}

TEST(TestsDirectory, RemoteIDOfAnAlias) {
  TempDir tmp;
  LocalTest t = FullTest();
  ASSERT_TRUE(SaveLocalTest(tmp.Path("login-flow.yaml"), t).ok());
  // The alias is turned into file name form first, so "Login Flow" finds login-flow.yaml.
  auto id = GetLocalTestRemoteID(tmp.path(), "Login Flow");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, t.Meta.RemoteID);

  // No file for the alias is a success with an empty id, which a caller has to check for
  // separately from an error.
  auto missing = GetLocalTestRemoteID(tmp.path(), "other");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, "");

  // Nothing of this alias survives the clean-up, so no file name can be formed and the call fails;
  // the message quotes the alias as it was given.
  auto empty = GetLocalTestRemoteID(tmp.path(), "!!!");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "test alias \"!!!\" is empty after sanitization");

  // A file that exists but cannot be parsed is an error and not an empty id, so it cannot be
  // mistaken for a test without a file.
  tmp.Write("broken.yaml", "_meta: [\n");
  EXPECT_FALSE(GetLocalTestRemoteID(tmp.path(), "broken").ok());
}

TEST(TestBlockJSON, ExchangeKeys) {
  TestBlock b{.Type = "if", .Condition = "c"};
  b.Then = {TestBlock{.Type = "step"}};
  b.Else = {TestBlock{.Type = "step", .StepDescription = "e"}};
  b.Body = {TestBlock{.ID = "x", .Type = "step"}};
  auto text = base::json::Encode(b, base::json::kCompact);
  ASSERT_TRUE(text.ok());
  // The exchange form has its own keys for nested blocks: what the file calls "then" is
  // thenChildren here, and the body is called children. Empty fields are left out at each level.
  EXPECT_EQ(*text,
            "{\"type\":\"if\",\"condition\":\"c\",\"thenChildren\":[{\"type\":\"step\"}],"
            "\"elseChildren\":[{\"type\":\"step\",\"step_description\":\"e\"}],\"children\":[{"
            "\"id\":\"x\",\"type\":\"step\"}]}");
  auto back = base::json::Decode<TestBlock>(*text);
  ASSERT_TRUE(back.ok());
  // Decoding has to accept the same keys, or the nested blocks would be lost on the way back.
  EXPECT_EQ(*back, b);
}

}  // namespace
}  // namespace tamso::config

namespace tamso::config {
namespace {

// An empty mapping or list is an instruction to clear; an absent key is not.
TEST(LocalTestFile, EmptyVariablesAndLaunchKeysAreTold) {
  TempDir tmp;
  std::string given = tmp.Path("given.yaml");
  tmp.Write("given.yaml", "test:\n    variables: {}\n    env_vars: []\n");
  auto loaded = LoadLocalTest(given);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_TRUE(loaded->Test.EmptyVariablesGiven);
  EXPECT_TRUE(loaded->Test.EmptyEnvVarsGiven);

  // Here variables is written with no value at all, which is a null and counts as absent, unlike
  // the {} above; env_vars is not mentioned.
  tmp.Write("absent.yaml", "test:\n    variables:\n    metadata:\n        name: x\n");
  auto absent = LoadLocalTest(tmp.Path("absent.yaml"));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->Test.EmptyVariablesGiven);
  EXPECT_FALSE(absent->Test.EmptyEnvVarsGiven);
}

// A file that says nothing of the test's steps is told apart from one that
// lists none; a save writes the list.
TEST(LocalTestFile, AMissingListOfBlocksIsTold) {
  struct Case {
    std::string text;
    bool missing;
  };
  // A null behaves like an absent key at both levels: "test:" and "blocks:" without a value count
  // as missing. Only an actual list, even the empty [], says something about the steps.
  const Case cases[] = {
      {"", true},
      {"_meta:\n    remote_id: x\n", true},
      {"test:\n", true},
      {"test:\n    metadata:\n        name: t2\n", true},
      {"test:\n    blocks:\n", true},
      {"test:\n    blocks: []\n", false},
      {"test:\n    blocks:\n        - type: instructions\n", false},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tmp.Write("t.yaml", c.text);
    auto loaded = LoadLocalTest(tmp.Path("t.yaml"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(loaded->BlocksMissing, c.missing);
    // The save clears the mark on the record passed to it, because the written file now contains a
    // list of blocks. Reading the file again confirms this even for the row that started as empty
    // text.
    ASSERT_TRUE(SaveLocalTest(tmp.Path("t.yaml"), *loaded).ok());
    EXPECT_FALSE(loaded->BlocksMissing);
    EXPECT_FALSE(LoadLocalTest(tmp.Path("t.yaml"))->BlocksMissing);
  }
}

}  // namespace
}  // namespace tamso::config
