/*
 * Checks how a local build file is vetted, uploaded and registered, from pure helper functions up
 * to whole client calls. The first tests feed validateLocalBuildArtifact and the small metadata
 * and error helpers directly, with no service involved. The later ones share a fixture holding a
 * fake service with its own storage, a client bound to it and a temporary home directory. There a
 * test registers replies first, then calls the client, then inspects the recorded requests and
 * stored bytes. Replies must be in place before the call, because they decide which upload flow
 * the client takes.
 */
#include "api/upload_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include "api/errors.h"
#include "api/upload_fixture.h"

namespace tamso::api {
namespace {

using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using harness::TempDir;
using ::testing::HasSubstr;

// Compared as the whole text in the name test but as a part of the text in the zip test, so a
// change in wording shows up in both.
constexpr std::string_view kSplit =
    "Android split APKs and APK Set archives are not supported. Upload one standalone installable "
    "APK instead";
constexpr std::string_view kIPA =
    "IPA files are not supported. Please upload a simulator-built .app bundle (zipped). IPAs are "
    "for real devices, not simulators";

// Writes a zip archive holding the given entry names (each with a little content).
void WriteZip(const std::string& path, const std::vector<std::string>& entries) {
  // The assertions in this helper return from the helper alone. A failed write marks the test as
  // failed, yet the calling test carries on with whatever is at the path.
  int err = 0;
  // ZIP_TRUNCATE discards an archive already at this path, so entries from an earlier write cannot
  // mix with the new ones.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& name : entries) {
    // A trailing slash asks for a directory entry. libzip adds the slash itself, so "Payload/" is
    // passed as "Payload" and stored as "Payload/".
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(z, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The last argument 0 keeps libzip from freeing the buffer. The bytes are not read until
    // zip_close, which a string literal outlives.
    zip_source_t* src = zip_source_buffer(z, "data", 4, 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  // The archive is written to disk here, so the path cannot be handed to the validator before this
  // succeeds.
  ASSERT_EQ(zip_close(z), 0);
}

// An empty argument still yields a "platform" key, with an empty string as its value. That differs
// from the {} used elsewhere, where the key is absent.
base::json::Object Platform(const std::string& p) {
  return {{"platform", p}};
}

// Every file holds the same few bytes, so the verdict has to come from the name and the metadata.
// Extensions match in any letter case, and "  iOS " is trimmed and case-folded before it conflicts
// with .apk. A platform that is not a string, such as 7, counts as no platform rather than an
// error, and names with an unknown or no extension pass.
TEST(LocalArtifactCheck, RefusesKindsByName) {
  TempDir dir;
  struct Case {
    std::string name;
    base::json::Object metadata;
    std::string want;  // "" passes
  } cases[] = {
      {"Build.AAB",
       {},
       "Android App Bundles (.aab) are not supported. Please use an APK build "
       "instead"},
      {"app.APKS", {}, std::string(kSplit)},
      {"App.ipa", {}, std::string(kIPA)},
      {"split_config.arm64_v8a.apk", {}, std::string(kSplit)},
      {"config.en.apk", {}, std::string(kSplit)},
      {"split.apk", {}, std::string(kSplit)},
      {"base.apk", Platform("  iOS "),
       "\"base.apk\" has an .apk extension but the iOS platform was selected; upload a "
       "simulator-built .app bundle (zipped) instead"},
      {"base.apk", Platform("android"), ""},
      {"base.apk", {{"platform", 7}}, ""},
      {"build.tar.gz", Platform("ios"), ""},
      {"noext", {}, ""},
  };
  for (const auto& c : cases) {
    dir.Write(c.name, "bytes");
    Status st = validateLocalBuildArtifact(dir.Path(c.name), c.metadata);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    } else {
      // The error may be read only after a failure, so a file that is wrongly accepted ends the
      // test here, while a mere difference in wording lets the remaining cases run.
      ASSERT_FALSE(st.ok()) << c.name;
      EXPECT_EQ(st.error().text(), c.want) << c.name;
    }
  }
}

// The platform decides what is looked for. With "a.apk", "b.APK" and an .app bundle, android and a
// blank platform report split APKs, while ios passes because the bundle is enough. A Payload
// directory with an .app is refused as an IPA even for android, a bundle under __MACOSX does not
// count, and neither does a directory named "apks/" as an .apk file.
TEST(LocalArtifactCheck, LooksIntoZipArchives) {
  TempDir dir;
  const std::string one_apk = "must contain exactly one .apk file";
  const std::string no_app =
      "no valid .app bundle found in the .zip. Please upload a zipped "
      "simulator-built .app bundle";
  const std::string nothing =
      "no supported build found in this .zip. Upload a .zip containing "
      "an .apk or a simulator-built .app bundle";
  struct Case {
    std::vector<std::string> entries;
    std::string platform;
    std::string want;  // "" passes; otherwise a part of the text
  } cases[] = {
      {{"Payload/", "Payload/App.app/Info.plist"}, "android", std::string(kIPA)},
      {{"Payload/App.app/Info.plist"}, "ios", std::string(kIPA)},
      {{"__MACOSX/App.app/Info.plist"}, "ios", no_app},
      {{"App.app/", "App.app/Info.plist"}, "ios", ""},
      {{"App.app/Info.plist"}, "", ""},
      {{"App.app/Info.plist"}, "android", one_apk},
      {{"app.apk", "App.app/Info.plist"}, "ios", ""},
      {{"app.apk", "App.app/Info.plist"}, "android", ""},
      {{"a.apk", "b.APK", "App.app/Info.plist"}, "android", std::string(kSplit)},
      {{"a.apk", "b.APK", "App.app/Info.plist"}, "", std::string(kSplit)},
      {{"a.apk", "b.APK", "App.app/Info.plist"}, "ios", ""},
      {{"out/split_config.xxhdpi.apk"}, "", std::string(kSplit)},
      {{"out/base.apk"}, "", ""},
      {{"readme.txt"}, "", nothing},
      {{"apks/"}, "android", one_apk},
  };
  int i = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own archive: a0.ZIP, a1.ZIP and so on. The upper-case
    // extension also proves that archives are recognised in any letter case; otherwise the
    // refusals below would not occur.
    std::string path = dir.Path("a" + std::to_string(i++) + ".ZIP");
    WriteZip(path, c.entries);
    Status st = validateLocalBuildArtifact(path, Platform(c.platform));
    std::string label = ::testing::PrintToString(c.entries) + " " + c.platform;
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << label << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << label;
      // A partial match is needed because some expected texts, such as the one about exactly one
      // .apk file, are fragments of the message.
      EXPECT_THAT(st.error().text(), HasSubstr(c.want)) << label;
    }
  }
}

// Bad content and a missing file share the same prefix but keep their own cause, so a user can
// tell a damaged archive from a wrong path.
TEST(LocalArtifactCheck, UnreadableArchive) {
  TempDir dir;
  dir.Write("broken.zip", "not a zip at all");
  Status st = validateLocalBuildArtifact(dir.Path("broken.zip"), {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "failed to read .zip artifact: zip: not a valid zip file");
  st = validateLocalBuildArtifact(dir.Path("missing.zip"), {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "failed to read .zip artifact: open " + dir.Path("missing.zip") +
                                   ": no such file or directory");
}

TEST(UploadPieces, Warnings) {
  // Numbers, nulls and blank strings are dropped and the order is kept. Blankness is judged on the
  // trimmed text, but the text itself is returned untouched, hence the trailing space in "Missing
  // icon ".
  auto metadata = nlohmann::json::parse(R"({"artifact_validation": {"warnings":
      ["  ", 42, "Missing icon ", "", null, "second"]}})");
  EXPECT_EQ(artifactValidationWarnings(metadata),
            (std::vector<std::string>{"Missing icon ", "second"}));
  // Metadata of an unexpected shape, even null or an array at the top, must give an empty list and
  // not throw, since the service decides what it holds.
  for (const char* other : {R"({"artifact_validation": {"warnings": "text"}})",
                            R"({"artifact_validation": ["x"]})", R"({})", R"(null)", R"([1])"}) {
    EXPECT_TRUE(artifactValidationWarnings(nlohmann::json::parse(other)).empty()) << other;
  }
}

TEST(UploadPieces, StampedMetadata) {
  // The source is a default: it is filled in when absent, and a caller's own value such as "ci"
  // stays.
  EXPECT_EQ(uploadStampedMetadata({}), (base::json::Object{{"source", "cli_upload"}}));
  EXPECT_EQ(uploadStampedMetadata({{"source", "ci"}, {"platform", "ios"}}),
            (base::json::Object{{"source", "ci"}, {"platform", "ios"}}));
}

TEST(UploadPieces, UnsupportedSessions) {
  // Builds an error whose outermost layer is an APIError, the form the check recognises.
  auto api = [](int status, std::string message, std::string detail) {
    APIError e;
    e.StatusCode = status;
    e.Message = std::move(message);
    e.Detail = std::move(detail);
    return base::Error::Of(e);
  };
  // A true result means the service lacks the session route, which sends UploadBuild to the older
  // flow. Both a 405 and a plain 404 count.
  EXPECT_TRUE(isUploadSessionUnsupported(api(405, "Method Not Allowed", "")));
  EXPECT_TRUE(isUploadSessionUnsupported(api(404, "Not Found", "")));
  // A 404 that says the app was not found comes from a route that does exist, so it must not
  // trigger the fallback. The phrase is looked for in the message and the detail, in any letter
  // case.
  EXPECT_FALSE(isUploadSessionUnsupported(api(404, "App Not Found", "")));
  EXPECT_FALSE(isUploadSessionUnsupported(api(404, "", "the APP NOT FOUND here")));
  EXPECT_FALSE(isUploadSessionUnsupported(api(400, "", "")));
  // A 405 beneath another message is not recognised, so adding context to the error before this
  // check would switch the fallback off.
  EXPECT_FALSE(isUploadSessionUnsupported(base::Error::Wrap("x", api(405, "", ""))));
  EXPECT_FALSE(isUploadSessionUnsupported(base::Error("plain")));
}

// ---- Flows against the stand-in ----

class UploadBuildTest : public ::testing::Test {
 protected:
  // The base name matters as well as the content, since the client sends it to the service as
  // file_name.
  std::string Artifact(std::string name, std::string content) {
    work_.Write(name, content);
    return work_.Path(name);
  }

  // An upload session over the stand-in storage and the build it creates.
  void ServeSession() {
    // The upload address points into the fake storage, so a test can read the uploaded bytes back
    // under the key staged/app.apk.
    svc_.On("POST", "/api/v1/apps/{app}/builds/upload-session",
            Reply::Json({{"upload_id", "sess-1"},
                         {"upload_url", svc_.storage().PutURL("staged/app.apk")},
                         {"content_type", "application/vnd.android.package-archive"}}));
    // The blank second warning is there to be filtered out: the finished build should list "small
    // icon" alone.
    svc_.On("POST", "/api/v1/apps/{app}/builds",
            Reply::Json(
                {{"id", "ver-7"},
                 {"version", "2.0"},
                 {"package_name", "com.example"},
                 {"metadata", {{"artifact_validation", {{"warnings", {"small icon", " "}}}}}}}));
  }

  // The older flow: the version row, the PUT address, extraction, completion.
  void ServeLegacy() { ServeLegacy(svc_); }
  // Takes the service as a parameter, which hides the member of the same name, so a test can set
  // up a separate service for each case.
  static void ServeLegacy(FakeService& svc_) {
    // This 405 is what moves the client from sessions to the routes below; without it they would
    // not be reached.
    svc_.On("POST", "/api/v1/apps/{app}/builds/upload-session", Reply::Error(405, "nope"));
    svc_.On("POST", "/api/v1/apps/{app}/builds/upload-url",
            Reply::Json({{"version_id", "row-1"},
                         {"version", "2.0"},
                         {"upload_url", svc_.storage().PutURL("legacy/app.apk")},
                         {"content_type", "application/octet-stream"}}));
    svc_.On("POST", "/api/v1/apps/builds/{id}/extract-package-id",
            Reply::Json({{"package_id", "com.legacy"}}));
    // The empty version_id checks that the client keeps the "row-1" it got with the upload address
    // instead of overwriting it with nothing.
    svc_.On("POST", "/api/v1/apps/builds/{id}/complete-upload",
            Reply::Json({{"version_id", ""}, {"version", "2.0"}, {"warnings", {"w1"}}}));
    svc_.On("DELETE", "/api/v1/apps/builds/{id}", Reply::Json({{"message", "deleted"}}));
  }

  // The space in the version shows how it is encoded: "2.0+beta" in a query, unchanged in a JSON
  // body. The metadata has no source, so the stamp added by the client becomes visible.
  UploadBuildRequest Request(const std::string& path) const {
    return {.AppID = "app-9",
            .Version = "2.0 beta",
            .FilePath = path,
            .Metadata = {{"platform", "android"}, {"git", "abc"}},
            .SetAsCurrent = true};
  }

  // Members are built in declaration order, and the order matters: env_ reads the path of home_,
  // and client_ is constructed from svc_. Moving either above what it uses would read an object
  // not yet built.
  TempDir home_;
  TempDir work_;
  testing::CleanEnv clean_env_;
  testing::ScopedEnv env_{{{"HOME", home_.path()}}};
  FakeService svc_;
  testing::UploadClient client_{svc_};
};

TEST_F(UploadBuildTest, SmallFileGoesThroughAnUploadSession) {
  ServeSession();
  const std::string content = testing::RandomBytes(5000);
  auto path = Artifact("app.apk", content);
  auto build = client_.client.UploadBuild(base::Background(), Request(path));
  ASSERT_TRUE(build.ok()) << build.error().text() << svc_.Describe();
  EXPECT_EQ(build->VersionID, "ver-7");
  // The version in the result is the one from the service's reply, "2.0", not the "2.0 beta" that
  // was requested.
  EXPECT_EQ(build->Version, "2.0");
  EXPECT_EQ(build->PackageID, "com.example");
  EXPECT_EQ(build->Warnings, std::vector<std::string>{"small icon"});

  auto session = svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds/upload-session");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->target, "/api/v1/apps/app-9/builds/upload-session?source=cli_upload");
  EXPECT_EQ(session->Json(), nlohmann::json({{"version", "2.0 beta"}, {"file_name", "app.apk"}}));
  EXPECT_EQ(svc_.storage().Object("staged/app.apk"), content);
  auto put = svc_.WaitForRequest("PUT", "/storage/{key...}");
  // The PUT has to carry the content type named in the session reply.
  EXPECT_EQ(put->Header("Content-Type"), "application/vnd.android.package-archive");
  // The storage address must not receive the client's API credentials.
  EXPECT_FALSE(put->HasHeader("Authorization"));
  auto created = svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds");
  EXPECT_EQ(created->Json(),
            nlohmann::json(
                {{"upload_id", "sess-1"},
                 {"version", "2.0 beta"},
                 {"metadata", {{"source", "cli_upload"}, {"platform", "android"}, {"git", "abc"}}},
                 {"set_as_current", true}}));
  // A session upload leaves no state directory behind. The check works because HOME points at the
  // temporary directory.
  EXPECT_FALSE(std::filesystem::exists(home_.Path(".tamso/uploads")));
}

TEST_F(UploadBuildTest, ThresholdBetweenSessionAndMultipart) {
  ServeSession();
  // Refusing the first multipart call ends that flow at once, and the distinctive text proves the
  // error came from this route.
  svc_.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start",
          Reply::Error(400, "stop here"));
  auto path = work_.Path("app.apk");
  // The threshold is inclusive: a file of exactly this size still goes through a session, and one
  // byte more switches to multipart.
  testing::WriteSparseFile(path, multipartUploadThresholdBytes);
  auto build = client_.client.UploadBuild(base::Background(), Request(path));
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/upload-session"), 1u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 0u);

  // The first upload already logged one session request, which would break the zero count expected
  // below.
  svc_.ClearLog();
  testing::WriteSparseFile(path, multipartUploadThresholdBytes + 1);
  build = client_.client.UploadBuild(base::Background(), Request(path));
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(), "stop here");
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/upload-session"), 0u);
  auto start = svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds/multipart-upload/start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->Json()["file_size"], multipartUploadThresholdBytes + 1);
}

TEST_F(UploadBuildTest, RefusedKindsAndMissingFilesSendNothing) {
  // The kind is checked before anything is sent, so a refused file costs no request and leaves
  // nothing on the service to clean up.
  auto aab = Artifact("app.aab", "x");
  auto build = client_.client.UploadBuild(base::Background(), Request(aab));
  ASSERT_FALSE(build.ok());
  EXPECT_THAT(build.error().text(), HasSubstr("Android App Bundles"));
  // The .apk name is acceptable, so the failure comes from reading the file's size and state,
  // still ahead of the first request.
  build = client_.client.UploadBuild(base::Background(), Request(work_.Path("none.apk")));
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "failed to stat file: stat " + work_.Path("none.apk") + ": no such file or directory");
  EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
}

TEST_F(UploadBuildTest, SessionRefusalForAMissingAppIsReturned) {
  svc_.On("POST", "/api/v1/apps/{app}/builds/upload-session", Reply::Error(404, "App not found"));
  auto build = client_.client.UploadBuild(base::Background(), Request(Artifact("a.apk", "x")));
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(), "App not found");
  // Proves that the older flow was not tried after the refusal.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/upload-url"), 0u);
}

TEST_F(UploadBuildTest, ServiceWithoutSessionsUsesTheRowBackedFlow) {
  ServeLegacy();
  const std::string content = "legacy bytes";
  auto build =
      client_.client.UploadBuild(base::Background(), Request(Artifact("my app.apk", content)));
  ASSERT_TRUE(build.ok()) << build.error().text() << svc_.Describe();
  EXPECT_EQ(build->VersionID, "row-1");
  EXPECT_EQ(build->PackageID, "com.legacy");
  // In this flow the warnings come from the top level of the completion reply, not from the
  // build's metadata.
  EXPECT_EQ(build->Warnings, std::vector<std::string>{"w1"});
  auto address = svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds/upload-url");
  // The parameters travel in the query with spaces as plus signs, and the body stays empty.
  EXPECT_EQ(address->target,
            "/api/v1/apps/app-9/builds/upload-url?version=2.0+beta&file_name=my+app.apk&source="
            "cli_upload");
  EXPECT_EQ(address->body, "");
  EXPECT_EQ(svc_.storage().Object("legacy/app.apk"), content);
  auto complete = svc_.WaitForRequest("POST", "/api/v1/apps/builds/{id}/complete-upload");
  EXPECT_EQ(complete->raw_path, "/api/v1/apps/builds/row-1/complete-upload");
  // The extracted package id is sent twice, as package_name and inside the metadata next to the
  // stamped source.
  EXPECT_EQ(complete->Json(), nlohmann::json({{"version_id", "row-1"},
                                              {"metadata",
                                               {{"source", "cli_upload"},
                                                {"platform", "android"},
                                                {"git", "abc"},
                                                {"package_id", "com.legacy"}}},
                                              {"package_name", "com.legacy"},
                                              {"set_as_current", true}}));
  // Deleting the row is for failures; after a success it would remove the finished build.
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/apps/builds/{id}"), 0u);
}

// Once the upload address has been issued a version row exists, so a failure at any later step
// must delete it and still return the original error. The cases break the PUT, the extraction and
// the completion in turn.
TEST_F(UploadBuildTest, RowBackedFailuresDeleteTheRow) {
  struct Case {
    std::string name;
    std::function<void(FakeService&)> fault;
    std::string want;
  } cases[] = {
      {"put refused",
       [](FakeService& s) {
         s.Script("PUT", "/storage/{key...}",
                  {Reply::Xml(403, "<Error><Code>AccessDenied</Code></Error>")});
       },
       "upload failed with status 403 (AccessDenied)"},
      {"extraction failed",
       [](FakeService& s) {
         s.Script("POST", "/api/v1/apps/builds/{id}/extract-package-id",
                  {Reply::Error(422, "cannot open")});
       },
       "cannot open"},
      {"extraction error",
       [](FakeService& s) {
         // Extraction can fail inside a successful HTTP reply, through an error field or an empty
         // package id. Such failures get the validation prefix, while an HTTP error keeps its own
         // text.
         s.Script("POST", "/api/v1/apps/builds/{id}/extract-package-id",
                  {Reply::Json({{"error", "not an APK"}})});
       },
       "failed to validate uploaded build: not an APK"},
      {"no package id",
       [](FakeService& s) {
         s.Script("POST", "/api/v1/apps/builds/{id}/extract-package-id",
                  {Reply::Json({{"package_id", ""}})});
       },
       "failed to validate uploaded build: package ID could not be extracted"},
      {"completion failed",
       [](FakeService& s) {
         s.Script("POST", "/api/v1/apps/builds/{id}/complete-upload",
                  {Reply::Error(409, "already complete")});
       },
       "already complete"},
  };
  for (const auto& c : cases) {
    // A fresh service per case keeps the log separate, so exactly one delete can be expected each
    // time.
    FakeService svc;
    ServeLegacy(svc);
    c.fault(svc);
    testing::UploadClient client(svc);
    ::testing::internal::CaptureStderr();
    auto build = client.client.UploadBuild(base::Background(), Request(Artifact("a.apk", "x")));
    // The capture ends before the first assertion that can leave the test; otherwise stderr would
    // stay redirected after a failure.
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(build.ok()) << c.name;
    EXPECT_THAT(build.error().text(), HasSubstr(c.want)) << c.name;
    auto deleted = svc.Requests("DELETE", "/api/v1/apps/builds/{id}");
    ASSERT_EQ(deleted.size(), 1u) << c.name << "\n" << svc.Describe();
    EXPECT_EQ(deleted[0].raw_path, "/api/v1/apps/builds/row-1");
    // A clean-up that works is silent, so the user sees the upload error alone.
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(UploadBuildTest, FailedCleanUpOnlyWarns) {
  ServeLegacy();
  svc_.Script("POST", "/api/v1/apps/builds/{id}/extract-package-id",
              {Reply::Error(422, "cannot open")});
  // Registered after ServeLegacy so that it replaces the successful delete reply.
  svc_.On("DELETE", "/api/v1/apps/builds/{id}", Reply::Error(403, "forbidden"));
  UploadBuildRequest req = Request(Artifact("a.apk", "x"));
  std::string err;
  // The callback receives the whole line including its newline. It writes to err by reference, so
  // err must outlive the upload call.
  req.Warn = [&err](std::string_view line) { err += line; };
  auto build = client_.client.UploadBuild(base::Background(), req);
  ASSERT_FALSE(build.ok());
  // The extraction error is returned even though the delete failed too; the second failure reaches
  // the caller just as a warning.
  EXPECT_EQ(build.error().text(), "cannot open");
  EXPECT_EQ(err, "warning: failed to clean up orphaned build version row-1: forbidden\n");
}

TEST_F(UploadBuildTest, CleanUpRunsAfterTheCallerGaveUp) {
  ServeLegacy();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The handler cancels the caller's context while the request is in flight, then holds the reply
  // back for 500 ms so that the client sees the cancellation before the answer.
  svc_.On("POST", "/api/v1/apps/builds/{id}/extract-package-id",
          [cancel = cancel](const RecordedRequest&) {
            cancel();
            return Reply::Json({{"package_id", "x"}}).WithDelay(std::chrono::milliseconds(500));
          });
  auto build = client_.client.UploadBuild(ctx, Request(Artifact("a.apk", "x")));
  ASSERT_FALSE(build.ok());
  EXPECT_THAT(build.error().text(), HasSubstr("context canceled"));
  // The delete must not run under the cancelled context, or it would never be sent. Counting right
  // after the return also requires that UploadBuild waits for it.
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/apps/builds/{id}"), 1u);
}

TEST_F(UploadBuildTest, BuildFromAnAddressIsSentOnceWithoutStamp) {
  // A 502 could pass for a temporary fault worth retrying; the single recorded request below shows
  // that this call is not repeated.
  svc_.On("POST", "/api/v1/apps/{app}/builds/from-url", Reply::Error(502, "bad gateway"));
  CreateBuildFromURLRequest req{.AppID = "app-9",
                                .FromURL = "https://example.invalid/app.apk",
                                .Headers = {{"X-Token", "t"}},
                                .Version = "3.0",
                                .Metadata = {{"k", "v"}}};
  auto build = client_.client.CreateBuildFromURL(base::Background(), req);
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(), "bad gateway");
  auto sent = svc_.Requests("POST", "/api/v1/apps/{app}/builds/from-url");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].raw_path, "/api/v1/apps/app-9/builds/from-url");
  // The metadata goes out exactly as given, without the source stamp that UploadBuild adds.
  EXPECT_EQ(sent[0].Json(), nlohmann::json({{"from_url", "https://example.invalid/app.apk"},
                                            {"headers", {{"X-Token", "t"}}},
                                            {"version", "3.0"},
                                            {"metadata", {{"k", "v"}}}}));

  // Replaces the failing reply, so the same request can now show how a success is read.
  svc_.On("POST", "/api/v1/apps/{app}/builds/from-url",
          Reply::Json({{"id", "b1"},
                       {"app_id", "app-9"},
                       {"version", "3.0"},
                       {"artifact_url", "s3://x"},
                       {"was_reused", true}}));
  build = client_.client.CreateBuildFromURL(base::Background(), req);
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_EQ(build->ID, "b1");
  EXPECT_EQ(build->WasReused, true);
  // The reply has no package name, and the field stays unset rather than becoming an empty string.
  EXPECT_FALSE(build->PackageName.has_value());
}

}  // namespace
}  // namespace tamso::api
