/*
 * Checks the API client's operations by running them against an in-process fake service and
 * comparing the outcome with what the service recorded. A test registers a standing reply with On,
 * may put one-time replies ahead of it with Script, calls the client, then looks at both the
 * result and the request log. Requests stay in that log until ClearLog, so a count covers
 * everything sent since the last clear. The method table and the relay session helpers are tested
 * as plain functions, with no service.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "api/library.h"
#include "api/records.h"
#include "api/tests.h"
#include "base/json/value.h"
#include "support/fake_service.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using testing::CleanEnv;
using testing::RecordingClock;
using ::testing::StartsWith;

// Member order matters: C++ builds members in the order they are declared, and client_ needs
// svc_.url() while it is being built, so svc_ must stay above it. The key "k" is what later shows
// up as "Bearer k".
class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() : client_(svc_.url(), "k") { client_.SetClock(clock_); }
  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  base::Context ctx_;
};

// The method depends on the action's path, and a query does not change it: "device_state?bundle=x"
// is GET like "device_state", and "device_state/diff?since=1" is still POST. Under device_state,
// the bare name and "/list" read while the other listed sub-paths post. An action the table of
// reads does not know, even an empty one, falls back to POST.
TEST(ProxyMethodTest, MethodByAction) {
  struct Case {
    const char* action;
    const char* method;
  };
  for (const Case& c : std::vector<Case>{
           {"device_state", "GET"},
           {"device_state?bundle=x", "GET"},
           {"device_state/list", "GET"},
           {"device_state/diff?since=1", "POST"},
           {"device_state/snapshot", "POST"},
           {"device_state/sqlite/query", "POST"},
           {"device_state/userdefaults", "POST"},
           {"device_state/other", "POST"},
           {"step_status/abc", "GET"},
           {"install_status/42?verbose=1", "GET"},
           {"screenshot?scale=2", "GET"},
           {"health", "GET"},
           {"hierarchy", "GET"},
           {"device_info", "GET"},
           {"device_logs", "GET"},
           {"network_requests", "GET"},
           {"performance_metrics", "GET"},
           {"tap", "POST"},
           {"install", "POST"},
           {"", "POST"},
       }) {
    EXPECT_EQ(proxyWorkerMethodForAction(c.action), c.method) << c.action;
  }
}

TEST_F(OperationsTest, DeviceProxySendsEachActionOnItsPath) {
  // The reply echoes method, target and body with a space between them, so one string comparison
  // checks all three parts of what was sent.
  svc_.On("*", "/api/v1/execution/device-proxy/{run}/{action...}", [](const RecordedRequest& r) {
    return Reply::Text(r.method + " " + r.target + " " + r.body, 200);
  });
  base::json::Value body = {{"x", 10}, {"y", 20}};

  auto tap = client_.ProxyWorkerRequest(ctx_, "run-1", "tap", body);
  ASSERT_TRUE(tap.ok()) << tap.error().text();
  EXPECT_EQ(tap->status, 200);
  EXPECT_EQ(tap->body, R"(POST /api/v1/execution/device-proxy/run-1/tap {"x":10,"y":20})");

  auto shot = client_.ProxyWorkerRequest(ctx_, "run-1", "screenshot?scale=2", body);
  ASSERT_TRUE(shot.ok());
  // The text ends right after the space, which shows that the body passed in was dropped because
  // "screenshot" goes out as a GET.
  EXPECT_EQ(shot->body, "GET /api/v1/execution/device-proxy/run-1/screenshot?scale=2 ");

  auto nobody = client_.ProxyWorkerRequest(ctx_, "run-1", "swipe", std::nullopt);
  ASSERT_TRUE(nobody.ok());
  // With std::nullopt the POST carries zero bytes, not "null" or "{}".
  EXPECT_EQ(nobody->body, "POST /api/v1/execution/device-proxy/run-1/swipe ");
  EXPECT_EQ(svc_.Requests().back().Header("Authorization"), "Bearer k");
}

TEST_F(OperationsTest, DeviceProxyTransportModes) {
  const std::string pattern = "/api/v1/execution/device-proxy/{run}/{action...}";
  svc_.On("*", pattern, Reply::Json({{"ok", true}}));

  // Ordinary actions take the retrying path (POST only on 429 and 503).
  svc_.Script("*", pattern, {Reply::Error(503, "busy")});
  auto tap = client_.ProxyWorkerRequest(ctx_, "r", "tap", base::json::Value::object());
  ASSERT_TRUE(tap.ok());
  EXPECT_EQ(tap->status, 200);
  // The first request uses up the scripted 503 and the second falls through to the standing reply,
  // which makes two.
  EXPECT_EQ(svc_.Count("*", pattern), 2u);

  // Single tries: whatever the answer, it is returned as it is.
  for (const char* once : {"execute_step", "install_async", "install"}) {
    // Without this the two "tap" requests above, and those of earlier rounds, would be added to
    // the count of 1 expected below.
    svc_.ClearLog();
    svc_.Script("*", pattern, {Reply::Error(503, "busy")});
    auto r = client_.ProxyWorkerRequest(ctx_, "r", once, base::json::Value::object());
    // An ok result means that an answer arrived, not that its status was a success; the 503 is
    // found in status.
    ASSERT_TRUE(r.ok()) << once;
    EXPECT_EQ(r->status, 503) << once;
    EXPECT_EQ(svc_.Count("*", pattern), 1u) << once;
  }

  // A 404 is the caller's to judge.
  svc_.Script("*", pattern, {Reply::Text("no such action", 404)});
  auto missing = client_.ProxyWorkerRequest(ctx_, "r", "health", std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such action");

  // "install" waits on the long client: a slow answer within its limit.
  HTTPClient quick(platform::http::ClientOptions{.timeout = 200ms});
  client_.SetHTTPClient(&quick);
  svc_.Script("*", pattern, {Reply::Json({{"installed", true}}).WithDelay(500ms)});
  auto install = client_.ProxyWorkerRequest(ctx_, "r", "install", base::json::Value::object());
  ASSERT_TRUE(install.ok()) << install.error().text();
  EXPECT_EQ(install->status, 200);
  svc_.Script("*", pattern, {Reply::Json({{"late", true}}).WithDelay(500ms)});
  auto step = client_.ProxyWorkerRequest(ctx_, "r", "execute_step", base::json::Value::object());
  ASSERT_FALSE(step.ok());
  // The match stops at the opening quote because the address of the fake service follows it and is
  // not fixed text.
  EXPECT_THAT(step.error().text(),
              StartsWith("proxy request failed for execute_step: request failed: Post \""));

  // The status line arrives but the body breaks off, so the error has a different prefix from the
  // one for a failed request. A good standing reply is waiting behind this one, so the failure
  // also shows that a broken body is not fetched a second time.
  svc_.Script("*", pattern, {Reply::Truncated("0123456789", 3)});
  auto cut = client_.ProxyWorkerRequest(ctx_, "r", "health", std::nullopt);
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error().text(), StartsWith("failed to read proxy response: "));
}

TEST_F(OperationsTest, IdentityAndBuildVersionRemoval) {
  svc_.On("GET", "/api/v1/entity/users/get_user_uuid",
          Reply::Json({{"user_id", "u1"},
                       {"org_id", "o1"},
                       {"org_name", "Acme"},
                       {"email", "a@acme.test"},
                       {"concurrency_limit", 4}}));
  auto who = client_.ValidateAPIKey(ctx_);
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(who->org_name, "Acme");
  EXPECT_EQ(who->email, "a@acme.test");
  EXPECT_EQ(who->concurrency_limit, 4);

  // Echoing the id taken from the path proves that "bv-7" went into the URL; the request body is
  // checked to be empty.
  svc_.On("DELETE", "/api/v1/apps/builds/{id}", [](const RecordedRequest& r) {
    return Reply::Json({{"message", "deleted " + r.Param("id")}});
  });
  auto gone = client_.DeleteBuildVersion(ctx_, "bv-7");
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->Message, "deleted bv-7");
  EXPECT_TRUE(svc_.Requests().back().body.empty());
}

TEST(RelaySessionTest, ConnectAddressAndAuthorization) {
  EXPECT_EQ(ConnectWebSocketURL(nullptr).error().text(), "relay session is nil");
  HotReloadRelaySession s;
  s.connect_url = "   ";
  EXPECT_EQ(ConnectWebSocketURL(&s).error().text(), "relay connect url is empty");
  // Trimming touches just the two ends: the blank inside "x=a b" is kept as it is, not removed or
  // escaped.
  s.connect_url = " wss://relay.example.com/connect?x=a b ";
  auto url = ConnectWebSocketURL(&s);
  ASSERT_TRUE(url.ok()) << url.error().text();
  EXPECT_EQ(*url, "wss://relay.example.com/connect?x=a b");
  // The bracket that opens the IPv6 host is never closed, so the address cannot be parsed.
  s.connect_url = "http://[::1";
  EXPECT_THAT(ConnectWebSocketURL(&s).error().text(), StartsWith("invalid relay connect url: "));

  EXPECT_EQ(ConnectAuthHeader(nullptr), "");
  // No token has been set yet, so the header is empty instead of a bare "Bearer ". The session
  // still holds the broken address from above, which has no effect on the header.
  EXPECT_EQ(ConnectAuthHeader(&s), "");
  s.connect_token = " tok ";
  EXPECT_EQ(ConnectAuthHeader(&s), "Bearer tok");
}

// A block that is no step (no type, a blank or non-text type, not an object)
// never reaches the service, at any depth, in an update or a create; steps,
// an empty list and no tasks at all (a rename) are sent.
TEST_F(OperationsTest, TasksWithABlockThatIsNoStepAreNotSent) {
  using json = nlohmann::json;
  const json step = {{"type", "instructions"}, {"step_description", "Tap"}};
  // A loop that has a type itself but holds an untyped child, so a refusal has to come from
  // looking inside it.
  const json empty_loop = {{"type", "loop"}, {"children", json::array({json::object()})}};
  struct Case {
    const char* name;
    json tasks;
    std::string refused;  // the start of the error; empty: sent
  };
  // Positions in the errors count from 1 and name the list at each level. In the last case the
  // outer loop is block 2, empty_loop is its children 1, and the empty object is children 1 of
  // that, giving "block 2, children 1, children 1". json() is null and stands for no tasks, which
  // is different from the empty array.
  const Case cases[] = {
      {"steps", json::array({step, {{"type", "if"}, {"thenChildren", {step}}}}), ""},
      {"an empty list", json::array(), ""},
      {"no tasks", json(), ""},
      {"a block without a type", json::array({step, {{"step_description", "Tap"}}}),
       "block 2 has no type"},
      {"an empty block", json::array({json::object()}), "block 1 has no type"},
      {"an empty type", json::array({{{"type", ""}}}), "block 1 has no type"},
      {"a blank type", json::array({{{"type", "  "}}}), "block 1 has no type"},
      {"a type that is no text", json::array({{{"type", 3}}}), "block 1 has no type"},
      {"a block that is no object", json::array({"Tap"}), "block 1 has no type"},
      {"in a then branch",
       json::array({{{"type", "if"}, {"thenChildren", {step, json::object()}}}}),
       "block 1, thenChildren 2 has no type"},
      {"in an else branch", json::array({{{"type", "if"}, {"elseChildren", {json::object()}}}}),
       "block 1, elseChildren 1 has no type"},
      {"in a loop body",
       json::array({step, {{"type", "loop"}, {"children", json::array({empty_loop})}}}),
       "block 2, children 1, children 1 has no type"},
  };
  // Both routes answer with success, so a block that slipped through would show up as an ok result
  // and a logged request, not as an error that could pass for a refusal.
  svc_.On("PUT", "/api/v1/tests/update/{id}", Reply::Json({{"id", "t1"}, {"version", 2}}));
  svc_.On("POST", "/api/v1/tests/create", Reply::Json({{"id", "t2"}, {"version", 1}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    UpdateTestRequest update;
    update.TestID = "t1";
    update.name = "renamed";
    update.tasks = c.tasks;
    auto updated = client_.UpdateTest(ctx_, update);
    CreateTestRequest create;
    create.name = "n";
    create.platform = "ios";
    create.app_id = "a1";
    create.tasks = c.tasks;
    auto created = client_.CreateTest(ctx_, create);
    if (c.refused.empty()) {
      EXPECT_TRUE(updated.ok()) << updated.error().text();
      EXPECT_TRUE(created.ok()) << created.error().text();
      // One update and one create, counted from the ClearLog at the top of this round.
      EXPECT_EQ(svc_.Requests().size(), 2u);
      continue;
    }
    ASSERT_FALSE(updated.ok());
    ASSERT_FALSE(created.ok());
    const std::string want =
        c.refused + ": a block without a type is not a step, so nothing was sent";
    EXPECT_EQ(updated.error().text(), want);
    EXPECT_EQ(created.error().text(), want);
    EXPECT_TRUE(svc_.Requests().empty());
  }
}

// A script's code or a module's blocks are never replaced with nothing by
// mistake: blank code goes only with the say-so of code_may_be_blank, an
// empty block list never; other changes are sent.
TEST_F(OperationsTest, ContentIsNotReplacedWithNothing) {
  svc_.On("PUT", "/api/v1/tests/scripts/{id}", Reply::Json({{"id", "s1"}, {"name", "v"}}));
  svc_.On("PUT", "/api/v1/modules/update/{id}",
          Reply::Json({{"message", "ok"}, {"result", {{"id", "m1"}, {"name", "m"}}}}));
  // std::nullopt means the code is left alone, while "" means it would be replaced with nothing;
  // the second needs allowed to be true. A byte-order mark counts as blank by itself, but not in
  // front of real code. In C++ a hex escape runs on over any hex digits that follow, so text
  // placed directly after \xBF must not begin with 0-9 or a-f; "print" is fine.
  struct Case {
    const char* name;
    std::optional<std::string> code;
    bool allowed;
    bool sent;
  } cases[] = {
      {"code", "print(1)", false, true},
      {"empty code", "", false, false},
      {"white space", " \n\t", false, false},
      {"a byte-order mark", "\xEF\xBB\xBF", false, false},
      {"a byte-order mark and white space", "\xEF\xBB\xBF \r\n\t", false, false},
      {"a byte-order mark before code", "\xEF\xBB\xBFprint(1)", false, true},
      {"empty code, allowed", "", true, true},
      {"no code (a rename)", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.ClearLog();
    CLIUpdateScriptRequest req;
    req.name = "v";
    req.code = c.code;
    req.code_may_be_blank = c.allowed;
    auto updated = client_.UpdateScript(ctx_, "s1", req);
    EXPECT_EQ(updated.ok(), c.sent);
    EXPECT_EQ(svc_.Requests().size(), c.sent ? 1u : 0u);
    if (c.sent) {
      // code_may_be_blank steers the client's own check and must not appear in the JSON that is
      // sent.
      EXPECT_FALSE(svc_.Requests()[0].Json().contains("code_may_be_blank"));
    } else {
      EXPECT_EQ(updated.error().text(),
                "the new code is empty: a script's code is not replaced with nothing, so nothing "
                "was sent");
    }
  }

  svc_.ClearLog();
  CLIUpdateModuleRequest none;
  // The list is set but empty, which differs from leaving blocks unset as the rename below does.
  none.blocks = std::vector<base::json::Value>{};
  auto refused = client_.UpdateModule(ctx_, "m1", none);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the new block list is empty: a module's blocks are not replaced with none, so "
            "nothing was sent");
  CLIUpdateModuleRequest renamed;
  renamed.name = "m";
  EXPECT_TRUE(client_.UpdateModule(ctx_, "m1", renamed).ok());
  // The log was last cleared before the refused update, so a count of 1 means the rename was sent
  // and the refused call added nothing.
  EXPECT_EQ(svc_.Requests().size(), 1u);
}

}  // namespace
}  // namespace tamso::api
