// test storekit and app storekit through the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_org_files.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Runs the tamso binary against a fake service and checks the storekit show, set, disable and
// clear commands on tests and apps. The fixture seeds one test, one app, two library files and two
// local files; the cases then compare exit codes and output with what the fakes recorded. A set
// takes either a local file, which it uploads first, or a file already in the library, and then
// attaches it with a PUT to the refs path below. Cases with several runs build on the state that
// the earlier runs left behind.
constexpr char kRefs[] = "/api/v1/variables/ios_storekit/refs";
constexpr char kAppID[] = "a0000000-0000-4000-8000-000000000001";

class StoreKitE2E : public TamsoTest {
 protected:
  // svc_ is inherited, so it exists before the two fakes receive it. dir_ is built before the
  // constructor body runs, which is why its path can be used there.
  StoreKitE2E() : lib_(svc_), files_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}}, .cwd = dir_.path()};
    id_ = lib_.AddTest({{"name", "Checkout"}, {"platform", "iOS"}});
    lib_.AddApp(kAppID, "Shop", "iOS");
    files_.AddFile("f-sk", "Products.storekit");
    files_.AddFile("f-json", "products.json");
    // The upper-case extension lets a successful set show that the .storekit check ignores case.
    // The content is 18 bytes long, the size that the upload message must report.
    dir_.Write("Premium.STOREKIT", "{\"identifier\":\"x\"}");
    dir_.Write("config.storekit.json", "{}");
  }

  FakeTestLibrary lib_;
  FakeOrgFiles files_;
  TempDir dir_;
  std::string id_;
};

TEST_F(StoreKitE2E, ShowJSONPrintsNullsWithoutAReference) {
  RunResult r = run({"--json", "test", "storekit", "show", "Checkout"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The whole document is compared, so key order and indentation count. The test was named by its
  // name, yet scope_id must hold the resolved ID, and the unset fields must appear as null instead
  // of being left out.
  EXPECT_EQ(r.out, "{\n  \"scope_type\": \"test\",\n  \"scope_id\": \"" + id_ +
                       "\",\n  \"configured\": false,\n  \"mode\": null,\n  \"file_id\": null,\n"
                       "  \"filename\": null\n}\n");
  RunResult quiet = run({"-q", "test", "storekit", "show", "Checkout"});
  ASSERT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_THAT(quiet.err, Not(HasSubstr("No explicit StoreKit config")));
  RunResult text = run({"test", "storekit", "show", "Checkout"});
  EXPECT_THAT(text.err,
              HasSubstr("No explicit StoreKit config on test \"Checkout\" (inherits default)."));
}

TEST_F(StoreKitE2E, SetUploadsALocalFileAndAttachesIt) {
  RunResult r = run({"test", "storekit", "set", "Checkout", "Premium.STOREKIT"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  ASSERT_EQ(files_.Uploaded().size(), 1u);
  const std::string uploaded = files_.Uploaded().front();
  EXPECT_THAT(r.err, HasSubstr("Uploaded \"Premium.STOREKIT\" (18 B)"));
  EXPECT_THAT(r.err,
              HasSubstr("StoreKit config \"Premium.STOREKIT\" attached to test \"Checkout\""));
  // Ties the two steps together: the ID stored in the reference must be the one the upload
  // produced.
  EXPECT_EQ(files_.Ref("test", id_)["file_id"], uploaded);

  RunResult shown = run({"--json", "test", "storekit", "show", id_});
  json doc = json::parse(shown.out);
  EXPECT_EQ(doc["configured"], true);
  EXPECT_EQ(doc["mode"], "file");
  EXPECT_EQ(doc["file_id"], uploaded);
  EXPECT_EQ(doc["filename"], "Premium.STOREKIT");
}

TEST_F(StoreKitE2E, FileChecksComeBeforeAnyUpload) {
  RunResult none = run({"test", "storekit", "set", "Checkout"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr("Error: provide a .storekit file path or --file-id"));
  // Must stay directly after the first run, since it shows that a missing argument is refused
  // before test names are looked up.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/tests/get_simple_tests"), 0u);

  // Both sources are valid on their own, so only the combination can cause this refusal.
  RunResult both = run({"test", "storekit", "set", "Checkout", "Premium.STOREKIT", "--file-id",
                        "Products.storekit"});
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_THAT(both.err, HasSubstr("provide either a .storekit file path or --file-id, not both"));

  // The file exists and has .storekit inside its name, so only a check of the final extension
  // rejects it.
  RunResult ext = run({"test", "storekit", "set", "Checkout", "config.storekit.json"});
  EXPECT_EQ(ext.exit_code, 1);
  EXPECT_THAT(ext.err,
              HasSubstr("StoreKit config must be a .storekit file, got \"config.storekit.json\""));

  // The lookup ignores case: PRODUCTS.JSON finds products.json, and the error quotes the name as
  // the library spells it.
  RunResult lib_file = run({"test", "storekit", "set", "Checkout", "--file-id", "PRODUCTS.JSON"});
  EXPECT_EQ(lib_file.exit_code, 1);
  EXPECT_THAT(lib_file.err, HasSubstr("file \"products.json\" is not a .storekit file"));

  EXPECT_TRUE(files_.Uploaded().empty());
  EXPECT_EQ(svc_.Count("PUT", kRefs), 0u);
}

TEST_F(StoreKitE2E, ALibraryNameSeveralFilesCarryIsRefusedWithTheirIDs) {
  // Both names equal dup.storekit once case is ignored. One file has a description and the other
  // has none, which covers both forms of the listed line.
  files_.AddFile("f-a", "Dup.storekit", "monthly");
  files_.AddFile("f-b", "dup.STOREKIT");
  RunResult r = run({"test", "storekit", "set", "Checkout", "--file-id", "dup.storekit"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("multiple files named \"dup.storekit\" found. Use a file ID:\n"
                               "  - f-a (monthly)\n  - f-b (no description)"));
  RunResult missing = run({"test", "storekit", "set", "Checkout", "--file-id", "Gone.storekit"});
  EXPECT_THAT(missing.err, HasSubstr("file \"Gone.storekit\" not found"));
  EXPECT_EQ(svc_.Count("PUT", kRefs), 0u);
}

TEST_F(StoreKitE2E, AFailedAttachNamesTheUploadedFile) {
  // Only the attach is refused, so the upload before it still succeeds and leaves a file in the
  // library. The message has to give its ID, or a retry would upload the file again.
  svc_.On("PUT", kRefs, Reply::Error(400, "scope refused"));
  RunResult r = run({"test", "storekit", "set", "Checkout", "Premium.STOREKIT"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  ASSERT_EQ(files_.Uploaded().size(), 1u);
  EXPECT_THAT(r.err, HasSubstr("Failed to attach StoreKit config:"));
  EXPECT_THAT(r.err, HasSubstr("File was uploaded (ID: " + files_.Uploaded().front() +
                               "); reuse it with --file-id"));
}

TEST_F(StoreKitE2E, AppDefaultTestDisableAndClear) {
  RunResult app = run({"app", "storekit", "set", "Shop", "--file-id", "Products.storekit"});
  ASSERT_EQ(app.exit_code, 0) << app.Describe();
  EXPECT_THAT(app.err, HasSubstr("StoreKit config \"Products.storekit\" attached to app \"Shop\""));
  EXPECT_EQ(files_.Ref("app", kAppID)["file_id"], "f-sk");
  RunResult app_show = run({"app", "storekit", "show", kAppID});
  EXPECT_THAT(app_show.err, HasSubstr("StoreKit config on app \"Shop\": Products.storekit"));
  EXPECT_THAT(app_show.err, HasSubstr("File ID: f-sk"));

  RunResult off = run({"test", "storekit", "disable", "Checkout"});
  ASSERT_EQ(off.exit_code, 0) << off.Describe();
  EXPECT_THAT(off.err, HasSubstr("StoreKit explicitly disabled on test \"Checkout\""));
  auto sent = svc_.Requests("PUT", kRefs).back().Json();
  EXPECT_EQ(sent["mode"], "disabled");
  // contains comes first because operator[] on a non-const json adds a missing key as null, so
  // is_null alone would also pass when file_id was not sent.
  EXPECT_TRUE(sent.contains("file_id") && sent["file_id"].is_null());
  EXPECT_THAT(run({"test", "storekit", "show", "Checkout"}).err,
              HasSubstr("StoreKit is explicitly disabled on test \"Checkout\"."));

  RunResult clear = run({"test", "storekit", "clear", "Checkout"});
  ASSERT_EQ(clear.exit_code, 0) << clear.Describe();
  EXPECT_THAT(clear.err,
              HasSubstr("Cleared StoreKit config on test \"Checkout\" (inherits default)"));
  // Clearing removes the reference itself, unlike disable, which sends one with mode "disabled".
  EXPECT_TRUE(files_.Ref("test", id_).is_null());

  RunResult missing = run({"app", "storekit", "show", "Nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("app \"Nope\" not found"));
}

}  // namespace
}  // namespace tamso::harness
