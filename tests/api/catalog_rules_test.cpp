// Operations of the catalogue with rules of their own: the 90-second project
// client, the proof requests, client-side checks and wrapped failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/api_env.h"
#include "api/client.h"
#include "api/device_authorization.h"
#include "api/errors.h"
#include "api/outcome.h"
#include "api/projects.h"
#include "api/remote_builds.h"
#include "api/sign_in.h"
#include "api/tovra_annotations.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"

namespace tamso::api {
namespace {

using base::Context;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using testing::CleanEnv;
using ::testing::HasSubstr;
using testing::RecordingClock;
using ::testing::StartsWith;

// Shared by the tests below. Members are built in declaration order: the environment is cleared
// first, then the service starts, and the client is built last because it needs the service's URL.
class CatalogRulesTest : public ::testing::Test {
 protected:
  // The recording clock returns from every wait at once, so tests that provoke retries do not
  // sleep.
  CatalogRulesTest() : client_(svc_.url(), "k") { client_.SetClock(clock_); }

  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  Context ctx_;
};

constexpr char kAuthorization[] =
    R"({"authorized":true,"project_id":"6ba7b811-9dad-11d1-80b4-00c04fd430c8",)"
    R"("repository":{"namespace":"acme","provider":"github","repository_name":"shop",)"
    R"("repository_relative_project_root":""},"required":true})";

TEST_F(CatalogRulesTest, ProjectOperationsUseANinetySecondCopyOfTheRequestClient) {
  // One second is shorter than the 1500 ms replies below. The unusual ca_file shows that the copy
  // keeps the other options and changes the timeout alone.
  HTTPClient short_client(platform::http::ClientOptions{.timeout = 1s, .ca_file = "/ca.pem"});
  client_.SetHTTPClient(&short_client);
  HTTPClient project = client_.projectConfigurationClient();
  EXPECT_EQ(project.options().timeout, base::Duration(90s));
  EXPECT_EQ(project.options().ca_file, "/ca.pem");

  // An answer slower than the request client's limit arrives for a project
  // operation and not for another operation.
  svc_.On("GET", "/api/v1/projects/p1/cursor-proof-authorization",
          Reply::Text(kAuthorization, 200, "application/json")
              .WithDelay(std::chrono::milliseconds(1500)));
  svc_.On("GET", "/api/v1/apps/build-caches",
          Reply::Text(R"({"caches":[]})", 200, "application/json")
              .WithDelay(std::chrono::milliseconds(1500)));
  client_.SetRetrySettings(0, 1ms, 1ms);
  auto slow = client_.GetProjectCursorProofAuthorization(ctx_, "p1");
  ASSERT_TRUE(slow.ok()) << slow.error().text();
  EXPECT_TRUE(slow->authorized);
  // 1500 ms exceeds the 1 s limit of the request client, so this call fails, while the project
  // read above had 90 s.
  auto other = client_.ListBuildCaches(ctx_);
  ASSERT_FALSE(other.ok());
  EXPECT_THAT(other.error().text(), StartsWith("request failed: "));
}

TEST_F(CatalogRulesTest, ReplaceAndAuthorizeAreNeverRepeated) {
  // A dropped connection and a busy answer: neither is tried again, also not
  // by the transport below (a PUT never rides a reused connection).
  for (Reply reply : {Reply::Drop(), Reply::Error(503, "busy")}) {
    svc_.ClearLog();
    // The open-ended route covers both the configuration and the proof authorization path, for any
    // method, so one reply serves both calls.
    svc_.On("*", "/api/v1/projects/p1/{rest...}", reply);
    EXPECT_FALSE(client_.ReplaceProjectConfiguration(ctx_, "p1", {}).ok());
    EXPECT_FALSE(client_.AuthorizeProjectCursorProof(ctx_, "p1").ok());
    // Two calls, one request each. A repeat of either would raise the count to 3 or more.
    EXPECT_EQ(svc_.Requests().size(), 2u) << svc_.Describe();
  }
  // The read of the same area is retried.
  svc_.ClearLog();
  // The route still holds the last reply of the loop, the 503, so the read runs through all of its
  // four tries.
  EXPECT_FALSE(client_.GetProjectCursorProofAuthorization(ctx_, "p1").ok());
  EXPECT_EQ(svc_.Requests().size(), 4u) << svc_.Describe();
}

TEST_F(CatalogRulesTest, ProofCommentCarriesTheHeaderSetAndATrimmedKey) {
  svc_.On("PUT", "/api/v1/scm/proof-runs/comment", Reply::Status(204));
  // The first key is trimmed to "key-1". The second is blank, trims to nothing and must send no
  // Authorization header at all.
  for (const char* key : {"  key-1 \n", "   "}) {
    Client keyed(svc_.url(), key);
    keyed.SetClock(clock_);
    keyed.SetVersion("1.2.3");
    ASSERT_TRUE(keyed.PublishProofComment(ctx_, "body", "", "").ok());
  }

  auto requests = svc_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer key-1");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("User-Agent"), "tamso-cli/1.2.3");
  EXPECT_EQ(requests[0].Header("X-Tamso-Client"), "cli");
  // The empty problem and blocked arguments leave no keys in the body.
  EXPECT_EQ(requests[0].body, R"({"body":"body"})");
  EXPECT_FALSE(requests[1].HasHeader("Authorization"));
}

// Three ways to fail give three kinds of error: a status from the service becomes an APIError, a
// lost connection is wrapped with the operation's name, and an unusable base address fails while
// the request is being built.
TEST_F(CatalogRulesTest, ProofCommentFailures) {
  svc_.On("PUT", "/api/v1/scm/proof-runs/comment", Reply::Error(403, "not a proof run"));
  auto refused = client_.PublishProofComment(ctx_, "body", "", "");
  ASSERT_FALSE(refused.ok());
  const APIError* api = AsAPIError(refused.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 403);

  svc_.On("PUT", "/api/v1/scm/proof-runs/comment", Reply::Drop());
  auto dropped = client_.PublishProofComment(ctx_, "body", "", "");
  ASSERT_FALSE(dropped.ok());
  EXPECT_THAT(dropped.error().text(), StartsWith("publish proof comment: "));

  Client bad("no address", "k");
  auto invalid = bad.PublishProofComment(ctx_, "body", "", "");
  ASSERT_FALSE(invalid.ok());
  EXPECT_THAT(invalid.error().text(), StartsWith("create request: "));
}

// Adds a temporary directory with a "shots" folder, so that uploaded paths can have a directory
// part.
class ProofMediaTest : public CatalogRulesTest {
 protected:
  ProofMediaTest() { std::filesystem::create_directories(dir_ / "shots"); }
  // The stream is a temporary that closes at the end of its statement, so the bytes are on file
  // before the path is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Must stay above dir_, whose initial value is taken from it.
  harness::TempDir tmp_{"tamso-proof-"};
  std::filesystem::path dir_ = tmp_.path();
};

TEST_F(ProofMediaTest, UploadsTheFileAsAMultipartForm) {
  // The explicit length of 8 is needed because the bytes contain a NUL; without it the string
  // would end after 6 bytes.
  std::string bytes("\x89PNG\r\n\0\x01", 8);
  std::string path = Write("shots/screen one.png", bytes);
  svc_.On("POST", "/api/v1/reports-v3/sessions/{id}/proof-media",
          Reply::Text(R"({"file_name":"screen one.png","public_url":"https://cdn/p.png"})", 201,
                      "application/json"));
  auto out = client_.PublishSessionProofMedia(ctx_, "s 1", path);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->public_url, "https://cdn/p.png");

  auto requests = svc_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  // The blank in the session id is escaped as %20 because it stands in the path.
  EXPECT_EQ(r.target, "/api/v1/reports-v3/sessions/s%201/proof-media");
  EXPECT_EQ(r.Header("Authorization"), "Bearer k");
  EXPECT_EQ(r.Header("X-Tamso-Client"), "cli");
  std::string type = r.Header("Content-Type");
  ASSERT_THAT(type, StartsWith("multipart/form-data; boundary="));
  ASSERT_EQ(r.form.size(), 1u);
  const auto* file = r.Form("file");
  ASSERT_NE(file, nullptr);
  // Only the last path component is sent, without "shots/", and the blank in it is kept.
  EXPECT_EQ(file->filename, "screen one.png");
  EXPECT_EQ(file->content_type, "application/octet-stream");
  EXPECT_EQ(file->content, bytes);
}

TEST_F(ProofMediaTest, FailsBeforeSendingWithoutAFileAndSendsOnce) {
  std::string missing = (dir_ / "nope.png").string();
  auto out = client_.PublishSessionProofMedia(ctx_, "s1", missing);
  ASSERT_FALSE(out.ok());
  EXPECT_THAT(out.error().text(), StartsWith("open " + missing + ": "));
  // The file is opened before anything is sent, so a missing one costs no request.
  EXPECT_TRUE(svc_.Requests().empty());

  svc_.On("POST", "/api/v1/reports-v3/sessions/{id}/proof-media", Reply::Error(503, "busy"));
  auto busy = client_.PublishSessionProofMedia(ctx_, "s1", Write("a.png", "x"));
  ASSERT_FALSE(busy.ok());
  ASSERT_NE(AsAPIError(busy.error()), nullptr);
  // The failed open sent nothing, so the one logged request is the busy upload, tried once.
  EXPECT_EQ(svc_.Requests().size(), 1u);

  svc_.On("POST", "/api/v1/reports-v3/sessions/{id}/proof-media", Reply::Drop());
  auto dropped = client_.PublishSessionProofMedia(ctx_, "s1", Write("a.png", "x"));
  ASSERT_FALSE(dropped.ok());
  EXPECT_THAT(dropped.error().text(), StartsWith("publish proof media: "));
}

TEST_F(ProofMediaTest, AMissingFileIsNamedOnce) {
  std::string missing = (dir_ / "nope.png").string();
  auto out = client_.PublishSessionProofMedia(ctx_, "s1", missing);
  ASSERT_FALSE(out.ok());
  const std::string text = out.error().text();
  // The first and the last place of the path coincide, so the message does not repeat it.
  EXPECT_EQ(text.find(missing), text.rfind(missing)) << text;
}

// The proofs build their requests themselves, yet fail as every request of
// the client does: a service that cannot be reached gives the connection
// hint, a write whose answer was lost an unknown outcome, and a 401 rejects
// the key.
TEST_F(CatalogRulesTest, ProofsFailThroughTheClientsFailurePath) {
  // Nothing is expected to listen on this local port, so the connection itself fails before any
  // answer.
  Client closed("http://127.0.0.1:1", "k");
  auto unreached = closed.PublishProofComment(ctx_, "body", "", "");
  ASSERT_FALSE(unreached.ok());
  EXPECT_THAT(unreached.error().text(),
              HasSubstr("Hint: Run 'tamso ping' to check the connection"));
  harness::TempDir tmp{"tamso-proof-"};
  const std::string path = tmp.Path("a.png");
  std::ofstream(path) << "x";
  auto media = closed.PublishSessionProofMedia(ctx_, "s1", path);
  ASSERT_FALSE(media.ok());
  EXPECT_THAT(media.error().text(), HasSubstr("Hint: Run 'tamso ping' to check the connection"));

  svc_.On("PUT", "/api/v1/scm/proof-runs/comment", Reply::Drop());
  auto dropped = client_.PublishProofComment(ctx_, "body", "", "");
  ASSERT_FALSE(dropped.ok());
  // The request was received before the connection dropped, so the client cannot tell whether the
  // comment was stored.
  EXPECT_TRUE(OutcomeUnknown(dropped.error())) << dropped.error().text();

  svc_.On("PUT", "/api/v1/scm/proof-runs/comment", Reply::Error(401, "Invalid API key"));
  ASSERT_FALSE(client_.PublishProofComment(ctx_, "body", "", "").ok());
  // The rejection is kept on the client that received the 401, not just in the returned error.
  EXPECT_EQ(client_.signIn().State(), SignInState::kRejected);
}

TEST_F(CatalogRulesTest, TriggerRemoteBuildChecksTheRequestAndSetsTheTimeout) {
  svc_.On("POST", "/api/v1/apps/remote",
          Reply::Text(R"({"build_job_id":"j1"})", 200, "application/json"));
  // A null request is refused before anything is sent, as the empty log shows.
  auto nil = client_.TriggerRemoteBuild(ctx_, nullptr, 1800);
  ASSERT_FALSE(nil.ok());
  EXPECT_EQ(nil.error().text(), "remote build request is nil");
  EXPECT_TRUE(svc_.Requests().empty());

  RemoteBuildRequest req;
  req.timeout_seconds = 60;
  ASSERT_TRUE(client_.TriggerRemoteBuild(ctx_, &req, 1800).ok());
  // The call writes through the pointer: the caller's own 60 becomes 1800, and the same value is
  // sent.
  EXPECT_EQ(req.timeout_seconds, 1800);
  ASSERT_EQ(svc_.Requests().size(), 1u);
  EXPECT_THAT(svc_.Requests()[0].body, HasSubstr(R"("timeout_seconds":1800)"));

  RemoteBuildRequest unset;
  ASSERT_TRUE(client_.TriggerRemoteBuild(ctx_, &unset, std::nullopt).ok());
  // Index 1 is the second request sent, since the null call sent none. With neither a field nor an
  // argument set, the key is left out.
  EXPECT_THAT(svc_.Requests()[1].body, ::testing::Not(HasSubstr("timeout_seconds")));
}

TEST_F(CatalogRulesTest, AnnotationStatusActionsAreCheckedBeforeSending) {
  // Actions are matched exactly: neither a capital letter nor a leading blank is forgiven, and the
  // message quotes the action as it was given.
  for (std::string action : {"Resolve", "closed", "", " resolve"}) {
    auto out = client_.ChangeTovraAnnotationStatusForSession(ctx_, "a1", "th1", "s1", action, {1});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text(), "unsupported annotation status action \"" + action + "\"");
  }
  EXPECT_TRUE(svc_.Requests().empty());
}

TEST_F(CatalogRulesTest, DeviceAuthorizationNamesAFailureToGetAnAnswer) {
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations", Reply::Drop());
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations/credentials", Reply::Drop());
  auto start = client_.CreateCLIDeviceAuthorization(ctx_, {});
  ASSERT_FALSE(start.ok());
  EXPECT_THAT(start.error().text(), StartsWith("failed to start device authorization: "));
  auto poll = client_.RedeemCLIDeviceCredential(ctx_, "d1");
  ASSERT_FALSE(poll.ok());
  EXPECT_THAT(poll.error().text(), StartsWith("failed to poll device authorization: "));

  // A refusal is the service's error, unwrapped.
  svc_.On("POST", "/api/v1/entity/users/cli-device-authorizations/credentials",
          Reply::Error(400, "expired_token"));
  auto refused = client_.RedeemCLIDeviceCredential(ctx_, "d1");
  ASSERT_FALSE(refused.ok());
  ASSERT_NE(AsAPIError(refused.error()), nullptr);
  // The wrapping text is reserved for calls that got no answer; here the service answered, so its
  // error passes through.
  EXPECT_THAT(refused.error().text(), ::testing::Not(HasSubstr("device authorization")));
}

TEST_F(CatalogRulesTest, AnswersWithoutARecord) {
  // A 204 without body succeeds where nothing is decoded; a 404 is the
  // service's error.
  svc_.On("DELETE", "/api/v1/variables/ios_storekit/refs", Reply::Status(204));
  // Success needs no body here because the call returns no record.
  EXPECT_TRUE(client_.DeleteStoreKitConfigRef(ctx_, "test", "t1").ok());
  svc_.On("DELETE", "/api/v1/variables/ios_storekit/refs", Reply::Error(404, "no ref"));
  auto missing = client_.DeleteStoreKitConfigRef(ctx_, "test", "t1");
  ASSERT_FALSE(missing.ok());
  ASSERT_NE(AsAPIError(missing.error()), nullptr);
  EXPECT_EQ(AsAPIError(missing.error())->StatusCode, 404);

  // A deleted comment must come back as a record.
  svc_.On("DELETE", "/api/v1/tovra/v2/apps/a1/annotation-comments/c1", Reply::Status(200));
  // The status is 200 but the body is empty. This call returns a record, so the empty body counts
  // as a parse failure, unlike the bodyless delete above.
  auto deleted = client_.DeleteTovraAnnotationComment(ctx_, "a1", "c1");
  ASSERT_FALSE(deleted.ok());
  EXPECT_THAT(deleted.error().text(), StartsWith("failed to parse response: "));
}

}  // namespace
}  // namespace tamso::api
