/*
 * Checks the client's transfers over presigned storage addresses against an in-process fake
 * service: PUT and form-post uploads, downloads to a local path, and the organisation-file flow
 * built on the PUT. The fixtures join a Client, a FakeService and a RecordingClock, so a test
 * scripts the answers, runs one call, then reads the error text, the request log and the waits
 * asked for. Scripted replies are used up one by one, after which the route's ordinary handler
 * answers again. The request log and the list of waits both grow within a test; ClearLog empties
 * the first and leaves the second, so later counts of waits are cumulative.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "api/errors.h"
#include "api/records.h"
#include "api/storage.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using harness::TempDir;
using testing::CleanEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordingClock;
using ::testing::StartsWith;

// Four attempts have three gaps between them, and each wait is twice the one before: 500 ms, 1 s,
// 2 s.
const std::vector<base::Duration> kThreeWaits = {500ms, 1000ms, 2000ms};

// Shared setup for the storage tests. Members are initialised in declaration order whatever the
// constructor's list says, so the order of the fields below is part of the setup.
class PresignedTest : public ::testing::Test {
 protected:
  // The file written here is 20 bytes long (3 + 1 + 5 + 1 + 10), which is the size the PUT tests
  // pass and expect as Content-Length. Change its text and those numbers must follow.
  PresignedTest() : client_(svc_.url(), "secret-key") {
    client_.SetClock(clock_);
    dir_.Write("app.apk", "APK-BYTES-0123456789");
  }
  void SetUp() override {
    // Debug lines arrive as views, so each is copied into a string that stays valid after the
    // callback returns.
    SetDebugLogger([this](std::string_view line) { debug_.emplace_back(line); });
  }
  // The logger is set through a free function and its closure holds this fixture's address, so it
  // must be gone before the fixture is destroyed.
  void TearDown() override { SetDebugLogger(nullptr); }

  // No service header and no key on a storage request.
  static void ExpectNoServiceHeaders(const RecordedRequest& r) {
    // env_ describes a CI run and a coding agent, so a missing X-CI-System or X-Tamso-Agent is not
    // just the result of a bare environment.
    for (const char* h :
         {"Authorization", "User-Agent", "X-Tamso-Client", "X-Tamso-Agent", "X-CI-System"}) {
      EXPECT_FALSE(r.HasHeader(h)) << h;
    }
  }

  // Comes first so that the environment is in place before the service and client are built, and
  // is restored after they are destroyed.
  CleanEnv env_{{{"GITHUB_ACTIONS", "true"}, {"CLAUDECODE", "1"}}};
  // Must stay above client_, whose initialiser calls svc_.url().
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  TempDir dir_;
  base::Context ctx_;
  std::vector<std::string> debug_;
};

// Covers the plain PUT, the PUT with signed headers, and the length check that runs before
// anything is sent.
TEST_F(PresignedTest, PutStreamsTheFileWithItsContentType) {
  std::string url = svc_.storage().PutURL("builds/app.apk");
  Status st = client_.UploadFileToPresignedURL(ctx_, url, "application/vnd.android.package-archive",
                                               dir_.Path("app.apk"), 20);
  ASSERT_TRUE(st.ok()) << st.error().text() << svc_.Describe();
  EXPECT_EQ(svc_.storage().Object("builds/app.apk"), "APK-BYTES-0123456789");
  auto put = svc_.Requests().back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.Header("Content-Type"), "application/vnd.android.package-archive");
  EXPECT_EQ(put.Header("Content-Length"), "20");
  ExpectNoServiceHeaders(put);
  // Success at the first attempt asks the clock for no wait.
  EXPECT_TRUE(clock_.sleeps().empty());

  // Signed headers: Content-Length in any case must match and is not copied.
  std::string url2 = svc_.storage().PutURL("builds/two.apk");
  st = client_.UploadFileToPresignedURLWithHeaders(
      ctx_, url2, {{"content-length", "20"}, {"x-amz-meta-sha", "abc"}, {"Content-Type", ""}},
      dir_.Path("app.apk"), 20);
  ASSERT_TRUE(st.ok()) << st.error().text();
  auto signed_put = svc_.Requests().back();
  EXPECT_EQ(signed_put.Header("Content-Length"), "20");
  EXPECT_EQ(signed_put.Header("x-amz-meta-sha"), "abc");

  // Emptying the log here lets the final check count just the requests of the loop below.
  svc_.ClearLog();
  // The signed length must be exactly the decimal size: a different number, a word, an empty value
  // and even a trailing space are all turned down, so the value is not trimmed first.
  for (const char* bad : {"19", "twenty", "", "20 "}) {
    st = client_.UploadFileToPresignedURLWithHeaders(ctx_, url2, {{"Content-Length", bad}},
                                                     dir_.Path("app.apk"), 20);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "signed upload Content-Length does not match the file size")
        << bad;
  }
  // All four mismatches were found before a connection was used, so the server never saw a partial
  // upload.
  EXPECT_TRUE(svc_.Requests().empty());
}

// Sorts failures into those that are tried again (503, 408, 429, a lost connection) and those that
// end the call at once (403, a missing file, a malformed address, an ended context).
TEST_F(PresignedTest, PutRetriesOnlyWhatIsWorthRepeating) {
  std::string url = svc_.storage().PutURL("builds/app.apk");
  svc_.Script("PUT", "/storage/{key...}",
              {Reply::Status(503), Reply::Status(503), Reply::Status(503), Reply::Status(503)});
  Status st = client_.UploadFileToPresignedURL(ctx_, url, "x", dir_.Path("app.apk"), 20);
  ASSERT_FALSE(st.ok());
  // The prefix with the attempt count appears when the attempts run out. Errors that end the call
  // at once come without it, which is how the later checks tell the two apart.
  EXPECT_EQ(st.error().text(), "upload failed after 4 attempts: upload failed with status 503");
  // The typed error can still be found beneath the added prefix, so callers can branch on the
  // status code without reading the text.
  ASSERT_NE(base::As<UploadHTTPError>(st.error()), nullptr);
  EXPECT_EQ(base::As<UploadHTTPError>(st.error())->StatusCode, 503);
  EXPECT_EQ(clock_.sleeps(), kThreeWaits);
  // Each line names the attempt about to start, not the one that failed, so four attempts give
  // three lines, from 2/4 to 4/4.
  EXPECT_EQ(debug_, (std::vector<std::string>{
                        "retrying upload (attempt 2/4): upload failed with status 503",
                        "retrying upload (attempt 3/4): upload failed with status 503",
                        "retrying upload (attempt 4/4): upload failed with status 503",
                    }));

  // A refusal with a short provider code ends at once.
  svc_.ClearLog();
  svc_.Script(
      "PUT", "/storage/{key...}",
      {Reply::Xml(403,
                  "<Error><Code>AccessDenied</Code><Message>secret detail</Message></Error>")});
  // The exact text below has the provider's code but not its Message, so "secret detail" does not
  // reach the user.
  st = client_.UploadFileToPresignedURL(ctx_, url, "x", dir_.Path("app.apk"), 20);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "upload failed with status 403 (AccessDenied)");
  EXPECT_EQ(svc_.Requests().size(), 1u);

  // 408 and 429 are repeated.
  svc_.ClearLog();
  svc_.Script("PUT", "/storage/{key...}", {Reply::Status(408), Reply::Status(429)});
  // Two scripted failures, then the storage handler's normal answer: three requests in all and a
  // successful result.
  st = client_.UploadFileToPresignedURL(ctx_, url, "x", dir_.Path("app.apk"), 20);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(svc_.Requests().size(), 3u);

  // A lost connection is repeated too, and its text keeps the signature out.
  FakeService dropping;
  dropping.On("PUT", "/storage/{key...}", Reply::Drop());
  Client to_dropping(dropping.url(), "k");
  // Shares the fixture's clock, so the waits of this second client join the same list.
  to_dropping.SetClock(clock_);
  std::string dropped_url = dropping.storage().PutURL("builds/app.apk");
  st = to_dropping.UploadFileToPresignedURL(ctx_, dropped_url, "x", dir_.Path("app.apk"), 20);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(),
              StartsWith("upload failed after 4 attempts: upload failed: Put \"" + dropping.url() +
                         "/storage/builds/app.apk\": "));
  // The query string of a presigned address carries its signature, and whoever holds it can use
  // the address until it expires. The next check is stricter and rules out the whole query.
  EXPECT_THAT(st.error().text(), Not(HasSubstr("Signature")));
  EXPECT_THAT(st.error().text(), Not(HasSubstr("?")));

  // A file that is not there, or an address that is not one, ends at once.
  svc_.ClearLog();
  // The local file is missing, so trying again could not help; the error has no attempt count and
  // the log stays empty.
  st = client_.UploadFileToPresignedURL(ctx_, url, "x", dir_.Path("missing.apk"), 20);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), StartsWith("failed to open file: "));
  st = client_.UploadFileToPresignedURL(ctx_, "not an address", "x", dir_.Path("app.apk"), 20);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), StartsWith("failed to create upload request: "));
  EXPECT_TRUE(svc_.Requests().empty());

  // An ended context: its own error, nothing sent.
  auto [done, cancel] = base::WithCancel(ctx_);
  cancel();
  st = client_.UploadFileToPresignedURL(done, url, "x", dir_.Path("app.apk"), 20);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "context canceled");
  EXPECT_TRUE(svc_.Requests().empty());

  // A context that ends during a wait: its own error at once, no further try.
  svc_.ClearLog();
  // A second 503 is ready in case the client tries again; the request count of 1 below shows that
  // it did not.
  svc_.Script("PUT", "/storage/{key...}", {Reply::Status(503), Reply::Status(503)});
  auto [waiting, stop] = base::WithCancel(ctx_);
  // Cancels from inside the wait, the moment between two attempts. The init-capture gives the
  // closure its own copy of the structured binding.
  clock_.on_sleep = [stop = stop](size_t) { stop(); };
  st = client_.UploadFileToPresignedURL(waiting, url, "x", dir_.Path("app.apk"), 20);
  // Cleared ahead of the ASSERTs, since a failing ASSERT returns from the test and would skip it.
  clock_.on_sleep = nullptr;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "context canceled");
  EXPECT_EQ(svc_.Requests().size(), 1u);
}

// The form post follows other retry rules than the PUT: even a 403 or a file that cannot be opened
// uses up all four attempts.
TEST_F(PresignedTest, FormPostSendsFieldsThenTheFile) {
  auto post = svc_.storage().PostForm("sources/src.tar.gz");
  // Nine bytes: two escapes, a space and six letters. 0x8b is not valid UTF-8 here, so the upload
  // has to pass bytes through untouched.
  dir_.Write("src.tar.gz", std::string("\x1f\x8b source", 9));
  Status st =
      client_.UploadFileToPresignedPost(ctx_, post.url, post.fields, dir_.Path("src.tar.gz"));
  ASSERT_TRUE(st.ok()) << st.error().text() << svc_.Describe();
  EXPECT_EQ(svc_.storage().Object("sources/src.tar.gz"), std::string("\x1f\x8b source", 9));
  auto req = svc_.Requests().back();
  ExpectNoServiceHeaders(req);
  ASSERT_FALSE(req.form.empty());
  // S3 ignores form fields that come after the file part, so the file must be last or the signed
  // fields would be lost.
  EXPECT_EQ(req.form.back().name, "file");
  // The base name alone is sent, not the local directory path.
  EXPECT_EQ(req.form.back().filename, "src.tar.gz");
  EXPECT_EQ(req.form.back().content_type, "application/octet-stream");
  EXPECT_EQ(req.form.size(), post.fields.size() + 1);

  // Every failure is repeated, a refusal included; the text carries the
  // whole answer body.
  svc_.ClearLog();
  svc_.Script(
      "POST", "/storage",
      {Reply::Text("denied 1", 403), Reply::Text("denied 2", 403), Reply::Text("denied 3", 403),
       Reply::Xml(403, "<Error><Code>AccessDenied</Code></Error>")});
  st = client_.UploadFileToPresignedPost(ctx_, post.url, post.fields, dir_.Path("src.tar.gz"));
  ASSERT_FALSE(st.ok());
  // The scripted bodies differ, so this text also shows that the last attempt's answer is the one
  // reported.
  EXPECT_EQ(st.error().text(),
            "upload failed after 4 attempts: S3 POST returned 403: "
            "<Error><Code>AccessDenied</Code></Error>");
  EXPECT_EQ(clock_.sleeps(), kThreeWaits);
  EXPECT_EQ(svc_.Requests().size(), 4u);

  svc_.ClearLog();
  // The file is opened anew within every attempt. That is why a missing one still gives "after 4
  // attempts" while no request leaves the client.
  st = client_.UploadFileToPresignedPost(ctx_, post.url, post.fields, dir_.Path("nope.tar.gz"));
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), StartsWith("upload failed after 4 attempts: open file: "));
  EXPECT_TRUE(svc_.Requests().empty());
  // Waits add up over the test: three from the refused posts and three from the missing file.
  EXPECT_EQ(clock_.sleeps().size(), 6u);

  // 204 with no body counts as success for a form post.
  svc_.Script("POST", "/storage", {Reply::Status(204)});
  EXPECT_TRUE(
      client_.UploadFileToPresignedPost(ctx_, post.url, post.fields, dir_.Path("src.tar.gz")).ok());
}

// A download either replaces the destination completely or leaves its old bytes alone. Each
// failing case therefore starts from "old content" and reads it back afterwards.
TEST_F(PresignedTest, DownloadsReplaceTheDestinationWholeOrNotAtAll) {
  svc_.storage().PutObject("reports/log.txt", std::string(100000, 'L'));
  dir_.Write("out/log.txt", "old content");
  std::string dest = dir_.Path("out/log.txt");

  Status st = client_.DownloadFileFromURL(ctx_, svc_.storage().GetURL("reports/log.txt"), dest);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(dir_.Read("out/log.txt"), std::string(100000, 'L'));
  struct stat info;
  ASSERT_EQ(stat(dest.c_str(), &info), 0);
  // The mask drops the file-type bits. What remains is read and write for the owner alone,
  // although an older file stood at that path.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ExpectNoServiceHeaders(svc_.Requests().back());

  dir_.Write("out/log.txt", "old content");
  st = client_.DownloadFileFromURL(ctx_, svc_.storage().GetURL("reports/missing.txt"), dest);
  ASSERT_FALSE(st.ok());
  // Downloads share the HTTP error type's wording, so a failed download also says "upload failed".
  EXPECT_THAT(st.error().text(), StartsWith("upload failed with status 404"));
  EXPECT_EQ(dir_.Read("out/log.txt"), "old content");

  // A body cut short leaves the old file too.
  svc_.Script("GET", "/storage/{key...}", {Reply::Truncated(std::string(5000, 'N'), 100)});
  st = client_.DownloadFileFromURL(ctx_, svc_.storage().GetURL("reports/log.txt"), dest);
  ASSERT_FALSE(st.ok());
  // A connection that ends before the full body has come is reported as a write failure, not as an
  // HTTP status.
  EXPECT_THAT(st.error().text(), StartsWith("failed to write file: "));
  EXPECT_EQ(dir_.Read("out/log.txt"), "old content");

  // The temporary file goes into the destination's own directory, and a missing directory is not
  // created, so the call fails at that step.
  st = client_.DownloadFileFromURL(ctx_, svc_.storage().GetURL("reports/log.txt"),
                                   dir_.Path("absent/log.txt"));
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), StartsWith("failed to create temp file: "));

  // A scheme other than HTTP is refused while the request is being built.
  st = client_.DownloadFileFromURL(ctx_, "ftp://127.0.0.1/x", dest);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), StartsWith("failed to create download request: "));

  // No temporary file is left behind by any of these.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path("out"))) {
    names.push_back(e.path().filename().string());
  }
  // Comparing the whole list catches a leftover under whatever name it was given.
  EXPECT_EQ(names, (std::vector<std::string>{"log.txt"}));
}

// Adds the service's side of the organisation-file flow: ask for an address, PUT to storage, then
// confirm.
class OrgFileTest : public PresignedTest {
 protected:
  // The upload-address route answers with a storage address for the key and
  // a content type of the service's choosing.
  void ServeAddresses(const std::string& service_type) {
    svc_.On("POST", "/api/v1/files/upload-url", [this, service_type](const RecordedRequest&) {
      return Reply::Json({{"file", {{"id", "file-1"}, {"filename", "x"}}},
                          {"upload_url", svc_.storage().PutURL("org/file-1")},
                          {"expires_in", 900},
                          {"content_type", service_type}});
    });
    // The id from the path shapes the storage key: "f-9" gives "org/f-9-v2". The same key is
    // returned as s3_key, which the client has to send back when it confirms.
    svc_.On(
        "PUT", "/api/v1/files/{id}/replace-url", [this, service_type](const RecordedRequest& r) {
          return Reply::Json({{"file", {{"id", r.Param("id")}}},
                              {"upload_url", svc_.storage().PutURL("org/" + r.Param("id") + "-v2")},
                              {"s3_key", "org/" + r.Param("id") + "-v2"},
                              {"content_type", service_type}});
        });
    // Answers with values the client never sent, such as status "ready", so a test can tell that
    // the returned record comes from the confirmation.
    svc_.On("POST", "/api/v1/files/{id}/complete-upload", [](const RecordedRequest& r) {
      return Reply::Json({{"id", r.Param("id")},
                          {"filename", "confirmed"},
                          {"status", "ready"},
                          {"file_size", 5}});
    });
  }
};

TEST_F(OrgFileTest, NewFileAsksUploadsAndConfirms) {
  // Differs on purpose from the application/pdf the client works out itself, so the checks below
  // can tell which type goes where.
  ServeAddresses("application/x-signed");
  dir_.Write("report.PDF", "%PDF-");
  // The empty display name falls back to the file name in the request checked below.
  auto file = client_.UploadOrgFile(ctx_, dir_.Path("report.PDF"), "", "Q3 numbers");
  ASSERT_TRUE(file.ok()) << file.error().text() << svc_.Describe();
  EXPECT_EQ(file->id, "file-1");
  EXPECT_EQ(file->status, "ready");

  auto ask = svc_.WaitForRequest("POST", "/api/v1/files/upload-url");
  ASSERT_TRUE(ask.has_value());
  // Comparing the whole object also rules out extra keys. The type is found from the extension
  // without regard to case, as ".PDF" shows.
  EXPECT_EQ(ask->Json(), (nlohmann::json{{"filename", "report.PDF"},
                                         {"file_size", 5},
                                         {"display_name", "report.PDF"},
                                         {"description", "Q3 numbers"},
                                         {"content_type", "application/pdf"}}));
  EXPECT_EQ(ask->Header("Authorization"), "Bearer secret-key");
  auto put = svc_.WaitForRequest("PUT", "/storage/{key...}");
  ASSERT_TRUE(put.has_value());
  // The PUT must use the type the service answered with, not the client's own, because a signed
  // address may cover that header.
  EXPECT_EQ(put->Header("Content-Type"), "application/x-signed");
  ExpectNoServiceHeaders(*put);
  EXPECT_EQ(svc_.storage().Object("org/file-1"), "%PDF-");
  auto confirm = svc_.WaitForRequest("POST", "/api/v1/files/{id}/complete-upload");
  ASSERT_TRUE(confirm.has_value());
  EXPECT_EQ(confirm->Param("id"), "file-1");
  // A new file is confirmed with an empty object; a replacement sends its details instead.
  EXPECT_EQ(confirm->body, "{}");

  // A file without an extension, with a display name.
  dir_.Write("NOTES", "n");
  ASSERT_TRUE(client_.UploadOrgFile(ctx_, dir_.Path("NOTES"), "My notes", "").ok());
  auto second = svc_.Requests("POST", "/api/v1/files/upload-url").back();
  // The empty description is left out rather than sent as "", and a name with no extension gets
  // the generic binary type.
  EXPECT_EQ(second.Json(), (nlohmann::json{{"filename", "NOTES"},
                                           {"file_size", 1},
                                           {"display_name", "My notes"},
                                           {"content_type", "application/octet-stream"}}));
}

TEST_F(OrgFileTest, ReplacementConfirmsWithTheStorageKey) {
  ServeAddresses("text/plain");
  dir_.Write("data.csv", "a,b\n");
  auto file = client_.ReplaceOrgFileContent(ctx_, "f-9", dir_.Path("data.csv"), "", "fresh");
  ASSERT_TRUE(file.ok()) << file.error().text() << svc_.Describe();
  EXPECT_EQ(svc_.storage().Object("org/f-9-v2"), "a,b\n");
  auto confirm = svc_.WaitForRequest("POST", "/api/v1/files/{id}/complete-upload");
  ASSERT_TRUE(confirm.has_value());
  EXPECT_EQ(confirm->Param("id"), "f-9");
  // Here the client reports the type it found itself, text/csv, and not the text/plain the service
  // answered with. The empty display name is left out.
  EXPECT_EQ(confirm->Json(), (nlohmann::json{{"s3_key", "org/f-9-v2"},
                                             {"filename", "data.csv"},
                                             {"file_size", 4},
                                             {"content_type", "text/csv; charset=utf-8"},
                                             {"description", "fresh"}}));
}

// Walks the flow from its first step to its last; the wording of each error tells whether storage
// already holds the bytes.
TEST_F(OrgFileTest, FailuresSayHowFarTheFlowGot) {
  ServeAddresses("text/plain");
  auto missing = client_.UploadOrgFile(ctx_, dir_.Path("absent.txt"), "", "");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().text(), StartsWith("failed to stat file: "));

  svc_.Script("POST", "/api/v1/files/upload-url", {Reply::Error(403, "Not allowed")});
  auto refused = client_.UploadOrgFile(ctx_, dir_.Path("app.apk"), "", "");
  ASSERT_FALSE(refused.ok());
  // A refusal of the first step passes the service's message on with no prefix, since nothing has
  // been stored yet.
  EXPECT_EQ(refused.error().text(), "Not allowed");
  ASSERT_NE(AsAPIError(refused.error()), nullptr);

  svc_.Script("POST", "/api/v1/files/{id}/complete-upload", {Reply::Error(409, "conflict")});
  auto unconfirmed = client_.UploadOrgFile(ctx_, dir_.Path("app.apk"), "", "");
  ASSERT_FALSE(unconfirmed.ok());
  EXPECT_EQ(unconfirmed.error().text(), "file uploaded to storage but failed to confirm: conflict");
  EXPECT_NE(AsAPIError(unconfirmed.error()), nullptr);
  // The stored object stays after a failed confirmation; the client does not delete it.
  EXPECT_TRUE(svc_.storage().Object("org/file-1").has_value());

  // Scripted again because the earlier 409 has been used up.
  svc_.Script("POST", "/api/v1/files/{id}/complete-upload", {Reply::Error(409, "conflict")});
  auto replaced = client_.ReplaceOrgFileContent(ctx_, "f-1", dir_.Path("app.apk"), "", "");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error().text(),
            "file uploaded to storage but failed to confirm replacement: conflict");
}

}  // namespace
}  // namespace tamso::api
