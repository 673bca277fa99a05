/*
 * Follows a delta archive on its way to a device session: bytes are PUT to a presigned URL, the
 * proxy transport asks for that URL, uploads and returns a reference, and the reference then goes
 * to the worker in an install request. The service, storage and worker are fakes: a test sets
 * their replies, makes the call and inspects the result or the recorded requests. Setting a reply
 * for a route again replaces the one before, so the order of steps within a test matters.
 */
#include "devpush/devpush.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/json/codec.h"
#include "device/worker_test_util.h"
#include "support/fake_dev_builds.h"
#include "support/fake_storage.h"
#include "support/free_port.h"

namespace tamso::devpush {
namespace {

using harness::Reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class PresignedPutTest : public ::testing::Test {
 protected:
  harness::FakeService svc_;
};

TEST_F(PresignedPutTest, StoresTheBytesWithTheirTypeAndLength) {
  // The explicit length carries the data past the embedded NUL, where a string built from the
  // literal alone would stop. 4 leading bytes, 12 of text, the NUL and 8 more make 25; the 26th is
  // the literal's own terminator, so the data also ends in a NUL.
  const std::string zip("PK\x03\x04 delta bytes\0with nul", 26);
  const std::string url = svc_.storage().PutURL("d/one.zip");
  base::Status put = putBytesToPresignedURL(base::Background(), url, "application/zip", zip);
  ASSERT_TRUE(put.ok()) << put.error().text();
  EXPECT_EQ(svc_.storage().Object("d/one.zip"), zip);
  auto req = svc_.WaitForRequest("PUT", "/storage/{key...}");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Content-Type"), "application/zip");
  EXPECT_EQ(req->Header("Content-Length"), std::to_string(zip.size()));
  // The signed URL itself grants access, so the client's own credentials must not be sent along to
  // the storage host.
  EXPECT_FALSE(req->HasHeader("Authorization"));
}

TEST_F(PresignedPutTest, OnlyA2xxAnswerIsSuccess) {
  struct Case {
    Reply reply;
    std::string want;
  };
  // Longer than the 4096 bytes of a reply that the error quotes, so the last case shows the cut:
  // 904 bytes are dropped.
  const std::string longBody(5000, 'x');
  const std::vector<Case> cases = {
      {Reply::Status(204), ""},
      {Reply::Text("", 304), "upload returned status 304: "},
      {Reply::Text("<Error>SignatureDoesNotMatch</Error>", 403),
       "upload returned status 403: <Error>SignatureDoesNotMatch</Error>"},
      {Reply::Text(longBody, 500), "upload returned status 500: " + std::string(4096, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    svc_.On("PUT", "/put-target", c.reply);
    base::Status put = putBytesToPresignedURL(
        base::Background(), svc_.url() + "/put-target?X-Sig=secret", "application/zip", "bytes");
    // An empty expectation stands for success; among these cases only status 204 has one, and 304
    // already counts as a failure.
    if (c.want.empty()) {
      EXPECT_TRUE(put.ok());
      continue;
    }
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error().text(), c.want);
  }
  // One request for each case, so even the 500 answer is not tried again.
  EXPECT_EQ(svc_.Count("PUT", "/put-target"), cases.size()) << "no retry";
}

TEST_F(PresignedPutTest, RequestAndTransportFailures) {
  // An unsupported scheme fails while the request is being built, and the prefix tells this apart
  // from a transfer that failed.
  base::Status bad =
      putBytesToPresignedURL(base::Background(), "ftp://host/x", "application/zip", "b");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().text(), StartsWith("failed to create upload request: "));

  // A free port has no listener, so the connection is refused. The URL carries a signature in its
  // query to check that the error text does not repeat it, since such messages end up in logs.
  const std::string closed = "http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort()) +
                             "/bucket/key?X-Amz-Signature=topsecret";
  base::Status down = putBytesToPresignedURL(base::Background(), closed, "application/zip", "b");
  ASSERT_FALSE(down.ok());
  EXPECT_THAT(down.error().text(), StartsWith("upload failed: "));
  EXPECT_THAT(down.error().text(), Not(HasSubstr("topsecret")));
}

class ProxyS3TransportTest : public device::testing::WorkerFixture {
 protected:
  ProxyS3TransportTest()
      : m_(device::testing::ServicesOf(client_), dir_.path(), clock_), artifacts_(svc_) {
    // Registration needs the finished manager, so it runs in the body, after the initialisers.
    // Each test then starts with a session the manager knows.
    s_ = Register(m_);
  }
  device::DeviceSessionManager m_;
  device::DeviceSession s_;
  harness::FakeDevArtifacts artifacts_;
};

TEST_F(ProxyS3TransportTest, PushesToTheSessionsArtifactStore) {
  ProxyS3Transport transport(client_, m_);
  auto ref = transport.PushArtifact(base::Background(), s_, "zip-bytes");
  ASSERT_TRUE(ref.ok()) << ref.error().text();
  auto req = svc_.WaitForRequest("POST", harness::FakeDevArtifacts::kUploadURL);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Param("id"), device::testing::kSession);
  // The declared size is that of the content: "zip-bytes" has 9 bytes.
  EXPECT_EQ(req->Json()["file_size"], 9);
  EXPECT_EQ(req->Json()["content_type"], "application/zip");
  ASSERT_EQ(artifacts_.Keys().size(), 1u);
  EXPECT_EQ(svc_.storage().Object(artifacts_.Keys()[0]), "zip-bytes");
  EXPECT_THAT(ref->URL, HasSubstr("/storage/dev-artifacts"));
  // This transport hands the artifact over by URL, so no path is set.
  EXPECT_EQ(ref->Path, "");

  // Replaces the answer of the artifact fake, so the push now fails before any upload begins.
  svc_.On("POST", harness::FakeDevArtifacts::kUploadURL, Reply::Error(404, "no session"));
  auto refused = transport.PushArtifact(base::Background(), s_, "zip-bytes");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().text(), StartsWith("failed to get upload URL: "));

  // The URL request succeeds again, but its upload address leads to a route that denies the PUT.
  // The prefix therefore names the second stage, followed by the upload's own message.
  svc_.On("POST", harness::FakeDevArtifacts::kUploadURL,
          Reply::Json({{"upload_url", svc_.url() + "/refuse"}, {"download_url", "x"}}));
  svc_.On("PUT", "/refuse", Reply::Text("denied", 403));
  auto failed = transport.PushArtifact(base::Background(), s_, "zip-bytes");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "failed to upload delta: upload returned status 403: denied");
}

TEST_F(ProxyS3TransportTest, InstallsInTheGivenModeWithDeletedFiles) {
  worker_.SetInstall("i-1", 1, "completed",
                     {{"success", true},
                      {"action", "install"},
                      {"bundle_id", "com.example.shop"},
                      {"data_preserved", true},
                      {"install_method", "delta"},
                      {"latency_ms", 12.5}});
  ProxyS3Transport transport(client_, m_);
  auto result = transport.SendInstall(base::Background(), s_,
                                      ArtifactRef{.URL = "https://cdn.example/delta.zip"},
                                      InstallOpts{.Mode = "delta",
                                                  .BundleID = "com.example.shop",
                                                  .Platform = "ios",
                                                  .DeletedFiles = {"Old.nib", "Assets/gone.png"}});
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_TRUE(result->Success);
  EXPECT_TRUE(result->DataPreserved);
  EXPECT_EQ(result->BundleID, "com.example.shop");
  EXPECT_EQ(result->InstallMethod, "delta");
  EXPECT_EQ(result->LatencyMs, 12.5);
  json body;
  // Without a break the body of the last install_async call wins; with no such call it stays null
  // and the comparisons below fail.
  for (const auto& call : worker_.Calls())
    if (call.action == "install_async") body = call.body();
  EXPECT_EQ(body["app_url"], "https://cdn.example/delta.zip");
  EXPECT_EQ(body["install_mode"], "delta");
  EXPECT_EQ(body["platform"], "ios");
  EXPECT_EQ(body["deleted_files"], json({"Old.nib", "Assets/gone.png"}));
  // The reference had only a URL, so the path key is left out instead of being sent empty.
  EXPECT_FALSE(body.contains("app_path"));
}

TEST_F(ProxyS3TransportTest, ARefusedInstallCarriesTheWorkersAnswer) {
  worker_.SetInstall(
      "i-2", 0, "failed",
      {{"success", false}, {"action", "install"}, {"error", "delta not applicable"}});
  ProxyS3Transport transport(client_, m_);
  auto result = transport.SendInstall(base::Background(), s_, ArtifactRef{.URL = "u"},
                                      InstallOpts{.Mode = "delta"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "worker install failed: delta not applicable");
  // Beyond its text, the error carries the worker's decoded result, which a caller can get at by
  // type.
  const InstallFailure* failure = base::As<InstallFailure>(result.error());
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->result.Success);

  // With no error text in the answer, the message falls back to one built on the action name.
  worker_.SetInstall("i-3", 0, "failed", {{"success", false}, {"action", "install"}});
  result = transport.SendInstall(base::Background(), s_, ArtifactRef{.URL = "u"},
                                 InstallOpts{.Mode = "delta"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "worker install failed: install action failed");

  // Here the request itself is refused, so there is no install result to report and the prefix
  // differs.
  worker_.Set("install_async", Reply::Error(400, "bad request"));
  result = transport.SendInstall(base::Background(), s_, ArtifactRef{.URL = "u"},
                                 InstallOpts{.Mode = "delta"});
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().text(), StartsWith("install request failed: "));
}

TEST(InstallResultCodec, KeepsTheWireNames) {
  auto text = base::json::Encode(InstallResult{.Success = true, .LatencyMs = 3});
  ASSERT_TRUE(text.ok());
  // Fields left unset are omitted, and a whole latency is written without decimals.
  EXPECT_EQ(*text, R"({"success":true,"latency_ms":3})");
  // Decoding accepts an answer that lacks latency_ms.
  auto back = base::json::Decode<InstallResult>(
      R"({"success":false,"bundle_id":"b","data_preserved":true,"install_method":"m","error":"e"})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->BundleID, "b");
  EXPECT_TRUE(back->DataPreserved);
  EXPECT_EQ(back->Error, "e");
}

}  // namespace
}  // namespace tamso::devpush
