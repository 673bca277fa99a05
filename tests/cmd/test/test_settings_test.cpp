// The pure steps of the per-test settings commands and of test rename.
#include "cmd/test/test_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cmd/resources/org_resources.h"
#include "config/local_tests.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using json = base::json::Value;

TEST(ApplyConfigSetTest, StoresTypedValuesAndKeepsOtherMembers) {
  base::json::Object rc = {{"keep", json{{"nested", 1}}},
                           {"execution_mode", json{{"speed", "fast"}}}};
  // A truth value may be written as "1" or "False" and is stored as a real boolean. The names
  // fail_fast and fail-fast lead to the same member, fail_fast.
  ASSERT_TRUE(applyConfigSet(rc, "fail_fast", "1").ok());
  ASSERT_TRUE(applyConfigSet(rc, "orientation", "LANDSCAPE").ok());
  ASSERT_TRUE(applyConfigSet(rc, "location", "37.7749, -122.4194").ok());
  EXPECT_EQ(rc["fail_fast"], true);
  EXPECT_EQ(rc["keep"], (json{{"nested", 1}}));
  EXPECT_EQ(rc["execution_mode"]["speed"], "fast");
  // Orientation and location live inside execution_mode, and setting them leaves its other
  // members, here speed, as they were. The value is stored in lower case.
  EXPECT_EQ(rc["execution_mode"]["initial_orientation"], "landscape");
  EXPECT_DOUBLE_EQ(rc["execution_mode"]["initial_location"]["latitude"].get<double>(), 37.7749);
  EXPECT_DOUBLE_EQ(rc["execution_mode"]["initial_location"]["longitude"].get<double>(), -122.4194);

  ASSERT_TRUE(applyConfigSet(rc, "fail-fast", "False").ok());
  EXPECT_EQ(rc["fail_fast"], false);
}

TEST(ApplyConfigSetTest, ANonObjectExecutionModeIsReplaced) {
  // A string cannot hold the new member, so the old value is dropped and a fresh object takes its
  // place.
  base::json::Object rc = {{"execution_mode", "legacy"}};
  ASSERT_TRUE(applyConfigSet(rc, "orientation", "portrait").ok());
  EXPECT_EQ(rc["execution_mode"], (json{{"initial_orientation", "portrait"}}));
}

TEST(ApplyConfigSetTest, RefusedValuesAndFieldsChangeNothing) {
  struct Case {
    const char* field;
    const char* value;
    const char* message;
  };
  // Field names are matched exactly, so "Fail-fast" is refused, and so is initial_location, the
  // name used in storage. A latitude of 91 is out of range, and "12" has no comma to split at.
  const Case cases[] = {
      {"fail-fast", "yes", "fail-fast must be true or false, got \"yes\""},
      {"orientation", "upside", "orientation must be portrait or landscape, got \"upside\""},
      {"location", "91,0", "latitude must be between -90 and 90 (got 91.000000)"},
      {"location", "12", "invalid --location format: expected lat,lng (e.g. 37.7749,-122.4194)"},
      {"Fail-fast", "true",
       "unknown field \"Fail-fast\" (supported: fail-fast, location, orientation)"},
      {"initial_location", "1,1",
       "unknown field \"initial_location\" (supported: fail-fast, location, orientation)"},
  };
  for (const Case& c : cases) {
    // Starts anew for each case. The comparison at the end also shows that a refused orientation
    // or location leaves no empty execution_mode behind.
    base::json::Object rc = {{"fail_fast", true}};
    base::Status s = applyConfigSet(rc, c.field, c.value);
    ASSERT_FALSE(s.ok()) << c.field << " " << c.value;
    EXPECT_EQ(s.error().text(), c.message);
    EXPECT_EQ(rc, (base::json::Object{{"fail_fast", true}}));
  }
}

TEST(ApplyConfigUnsetTest, RemovesOnlyTheField) {
  base::json::Object rc = {{"fail_fast", true},
                           {"execution_mode", json{{"initial_location", json{{"latitude", 1}}},
                                                   {"initial_orientation", "portrait"}}}};
  ASSERT_TRUE(applyConfigUnset(rc, "location").ok());
  EXPECT_EQ(rc["execution_mode"], (json{{"initial_orientation", "portrait"}}));
  ASSERT_TRUE(applyConfigUnset(rc, "orientation").ok());
  // Removing the last member keeps execution_mode as an empty object; the key itself is not
  // erased.
  EXPECT_TRUE(rc["execution_mode"].is_object());
  EXPECT_TRUE(rc["execution_mode"].empty());
  ASSERT_TRUE(applyConfigUnset(rc, "fail_fast").ok());
  EXPECT_FALSE(rc.count("fail_fast"));
  ASSERT_TRUE(applyConfigUnset(rc, "fail-fast").ok());  // absent: no error
  // An absent field is fine to unset, but an unknown name is still an error.
  EXPECT_FALSE(applyConfigUnset(rc, "speed").ok());
}

TEST(MergeAttachmentIDsTest, KeepsOrderAndFirstOccurrences) {
  // Duplicates are dropped within each list as well as between them: the second a, the repeated b
  // and the second c go, which leaves a, b, c.
  EXPECT_EQ(mergeAttachmentIDs({"a", "b", "a"}, {"c", "b", "c"}),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(mergeAttachmentIDs({}, {}).empty());
}

// Makes a local test that is tied to the given remote ID. An empty ID stands for a file not linked
// to a remote test.
config::LocalTest linked(std::string remote_id) {
  config::LocalTest t;
  t.Meta.RemoteID = std::move(remote_id);
  return t;
}

TEST(RenameChoiceTest, AliasChoiceFollowsItsRule) {
  // T has two aliases and T3 has one, which is what separates the ambiguous cases from the clear
  // ones. T9 is used below as an ID without an alias.
  const aliasTable table = {{"a", "T"}, {"b", "T"}, {"login", "T2"}, {"solo", "T3"}};
  struct Case {
    const char* old_name;
    const char* remote;
    const char* id;
    std::string alias;
    bool ambiguous;
  };
  const Case cases[] = {
      {"a", "Whatever", "T", "a", false},  // the old name is one of several aliases
      {"x", "b", "T", "b", false},         // else the remote name
      {"x", "y", "T", "", true},           // several, none preferred
      {"x", "y", "T3", "solo", false},     // the only alias
      {"x", "y", "T9", "", false},         // none
      {"login", "y", "T", "", true},       // an alias of another test is not taken
  };
  for (const Case& c : cases) {
    aliasChoice got = chooseAliasForTestRename(table, c.old_name, c.remote, c.id);
    EXPECT_EQ(got.alias, c.alias) << c.old_name << " " << c.id;
    EXPECT_EQ(got.ambiguous, c.ambiguous) << c.old_name << " " << c.id;
  }
  // With an empty table the old name is not used as an alias, even though it was given.
  EXPECT_EQ(chooseAliasForTestRename({}, "a", "a", "T").alias, "");
  EXPECT_EQ(aliasesForRemoteID(table, "T"), (std::vector<std::string>{"a", "b"}));
}

TEST(RenameChoiceTest, FileChoiceNamesAFileEvenWhenAmbiguous) {
  // Two files share T, draft is unlinked and other belongs to T2. When nothing is preferred, the
  // result is the file a and the ambiguous mark together, unlike the alias choice above, which
  // leaves the name empty. Callers have to check the mark before relying on the file.
  const localTestSet tests = {
      {"a", linked("T")}, {"b", linked("T")}, {"draft", linked("")}, {"other", linked("T2")}};
  struct Case {
    const char* alias;
    const char* old_name;
    const char* remote;
    std::string file;
    bool ambiguous;
  };
  const Case cases[] = {
      {"b", "x", "y", "b", false},
      {"draft", "x", "y", "draft", false},  // an unlinked file under the alias
      {"other", "x", "y", "a", true},       // another test's file is not taken
      {"", "b", "y", "b", false},
      {"", "x", "a", "a", false},
      {"", "x", "y", "a", true},
  };
  for (const Case& c : cases) {
    aliasChoice got = chooseLocalFileForTestRename(tests, c.alias, c.old_name, c.remote, "T");
    EXPECT_EQ(got.alias, c.file) << c.alias << " " << c.old_name;
    EXPECT_EQ(got.ambiguous, c.ambiguous) << c.alias << " " << c.old_name;
  }
  // Without a file linked to the ID there is nothing to fall back to, so the name stays empty.
  EXPECT_EQ(chooseLocalFileForTestRename(tests, "", "x", "y", "T9").alias, "");
  EXPECT_EQ(localAliasesForRemoteID(tests, "T"), (std::vector<std::string>{"a", "b"}));
}

TEST(OrgFileSizeTest, BinaryMultiples) {
  EXPECT_EQ(formatOrgFileSize(0), "0 B");
  // The unit changes at 1024 and not before. Bytes are printed whole, larger units with one
  // decimal: 1536 / 1024 gives 1.5 KB.
  EXPECT_EQ(formatOrgFileSize(1023), "1023 B");
  EXPECT_EQ(formatOrgFileSize(1024), "1.0 KB");
  EXPECT_EQ(formatOrgFileSize(1536), "1.5 KB");
  EXPECT_EQ(formatOrgFileSize(5 * 1024 * 1024), "5.0 MB");
  // The product is 3221225472, more than a 32-bit int can hold, so the first factor is widened
  // before multiplying.
  EXPECT_EQ(formatOrgFileSize(int64_t{3} * 1024 * 1024 * 1024), "3.0 GB");
}

TEST(ValidateFileForUploadTest, ChecksPathKindExtensionAndSize) {
  harness::TempDir dir;
  // The upper-case extension shows that the extension check ignores case.
  dir.Write("Premium.STOREKIT", "{}");
  dir.Write("notes.exe", "x");
  // The directory has an accepted extension, so its refusal can come just from being a directory.
  std::filesystem::create_directory(dir.Path("folder.storekit"));
  {
    // Seeks to 52428800 and writes one byte, which gives a file one byte above 50 MB without
    // writing the rest out. The inner scope closes the stream, so the size is final before it is
    // checked.
    std::ofstream big(dir.Path("big.storekit"), std::ios::binary);
    big.seekp(50 * 1024 * 1024);
    big.put('x');
  }
  EXPECT_TRUE(validateFileForUpload(dir.Path("Premium.STOREKIT")).ok());
  EXPECT_EQ(validateFileForUpload(dir.Path("none.storekit")).error().text(),
            "file not found: " + dir.Path("none.storekit"));
  EXPECT_EQ(validateFileForUpload(dir.Path("folder.storekit")).error().text(),
            "path is a directory, not a file: " + dir.Path("folder.storekit"));
  // rfind with position 0 gives 0 just when the text starts with this prefix. The rest of the list
  // of extensions is left open, so adding one at the end does not break the test.
  EXPECT_EQ(validateFileForUpload(dir.Path("notes.exe"))
                .error()
                .text()
                .rfind("unsupported file extension \".exe\"; allowed: .pem ", 0),
            0u);
  // One byte over the limit still rounds to 50.0 MB in the message. The message gives the file's
  // name, while the missing-file and directory errors give the full path.
  EXPECT_EQ(validateFileForUpload(dir.Path("big.storekit")).error().text(),
            "file big.storekit (50.0 MB) exceeds 50 MB limit for cert/config files");
}

}  // namespace
}  // namespace tamso::cmd
