// What the client holds of an answer: a successful answer past its bound
// (counted decoded, so a small compressed body that inflates counts whole)
// fails and names the answer; a service's long message is cut, the cut said.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "api/errors.h"
#include "api/tests.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"

namespace tamso::api {
namespace {

using harness::FakeService;
using harness::Gzip;
using harness::Reply;
using ::testing::HasSubstr;

TEST(AnswerBounds, AnAnswerThatInflatesPastTheBoundFailsNamingIt) {
  testing::CleanEnv env;
  FakeService svc;
  std::string inflated = "{\"tags\":[" + std::string(kMaxAnswerBytes + 1024, ' ') + "]}";
  std::string bomb = Gzip(inflated);
  ASSERT_LT(bomb.size(), size_t{1} << 20) << "a small body on the wire";
  Reply reply = Reply::Text(bomb, 200, "application/json");
  reply.headers.emplace_back("Content-Encoding", "gzip");
  svc.On("GET", "/api/v1/tests/tags", reply);
  Client client(svc.url(), "k");
  auto tags = client.ListTags(base::Context());
  ASSERT_FALSE(tags.ok());
  EXPECT_THAT(tags.error().text(), HasSubstr("the answer of /api/v1/tests/tags is too large"));
  EXPECT_THAT(tags.error().text(), HasSubstr("64 MiB"));

  // Within the bound, the same answer is read.
  svc.On("GET", "/api/v1/tests/tags", Reply::Json({{"tags", {{{"id", "t1"}, {"name", "smoke"}}}}}));
  auto fine = client.ListTags(base::Context());
  ASSERT_TRUE(fine.ok()) << fine.error().text();
  EXPECT_EQ(fine->tags.size(), 1u);
}

TEST(AnswerBounds, AServicesLongMessageIsCutAndTheCutSaid) {
  testing::CleanEnv env;
  FakeService svc;
  std::string words;
  while (words.size() < 30000)
    words += "word ";
  svc.On("GET", "/api/v1/tests/tags", Reply::Error(400, words, words));
  Client client(svc.url(), "k");
  auto tags = client.ListTags(base::Context());
  ASSERT_FALSE(tags.ok());
  const APIError* e = AsAPIError(tags.error());
  ASSERT_NE(e, nullptr);
  EXPECT_LT(e->Message.size(), 4200u);
  EXPECT_THAT(e->Message, HasSubstr("more bytes cut]"));
  EXPECT_LT(e->Detail.size(), 4200u);
  EXPECT_LT(tags.error().text().size(), 9000u);
}

}  // namespace
}  // namespace tamso::api
