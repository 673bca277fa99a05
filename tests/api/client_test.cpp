/*
 * Drives the API client over real HTTP against a scriptable fake service on loopback and checks
 * both ends: what the service received, and what the caller got back as status, decoded value or
 * error. Most tests share one fixture of service, clock, client and root context, while table
 * tests that need a fresh log or script build their own. A reply given to On is a route's standing
 * answer; replies given to Script are used up first, one per request. Backoff waits go to a
 * recording clock, so a test can assert them without spending them, and can end a context at a
 * chosen wait through the clock's hook.
 */
#include "api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "agentinfo/ci_context.h"
#include "api/api_env.h"
#include "api/client_json.h"
#include "api/errors.h"
#include "api/outcome.h"
#include "api/records.h"
#include "api/retry_notice.h"
#include "api/run_follow.h"
#include "base/past_end.h"
#include "base/text.h"
#include "config/base_urls.h"
#include "platform/http/tinyproxy.h"
#include "support/fake_service.h"
#include "support/free_port.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using testing::CleanEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordingClock;

// The route that ValidateAPIKey reads, so tests can set its answer once and reach it either with a
// bare doRequest or through the decoding call.
constexpr const char* kWhoAmI = "/api/v1/entity/users/get_user_uuid";

// The header fields the service received (cpp-httplib adds its own
// connection facts under upper-case names, which are left out).
std::map<std::string, std::string> HeaderMap(const RecordedRequest& r) {
  static const std::set<std::string> kServerSide = {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR",
                                                    "REMOTE_PORT"};
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : r.headers) {
    // The name is compared before it is lower-cased, so only the exact upper-case spellings are
    // dropped. Lower-casing lets the expected maps ignore the case used on the wire; a field that
    // came twice would leave just its last value here.
    if (!kServerSide.count(k)) out[base::text::ToLower(k)] = v;
  }
  return out;
}

// The order of the members matters. The client's initializer reads svc_.url(), so svc_ has to be
// declared above client_, and since members are destroyed in reverse, the client goes before the
// clock and the service it uses. env_ comes first so that everything else is built and torn down
// within its lifetime.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : client_(svc_.url(), "key-123") { client_.SetClock(clock_); }

  CleanEnv env_;
  FakeService svc_;
  RecordingClock clock_;
  Client client_;
  base::Context ctx_;
};

TEST_F(ClientTest, TheServicesAnswersSayWhereTheKeyStands) {
  const Families families = FamiliesOf(client_);
  // Compares addresses, not states: a family and the client must share one standing object, or a
  // key rejected through one would still look good through the other.
  EXPECT_EQ(&families.signIn, &client_.signIn()) << "the families hand out the client's standing";
  // Reads the state afresh at each call, so the same lambda serves before and after every step.
  auto standing = [&] { return std::string(Text(client_.signIn().State())); };
  EXPECT_EQ(standing(), "unchecked");

  // Each answer to a request with the key, on the retrying path and on one
  // attempt: a 401 rejects the key, a success accepts it, the latest answer
  // wins, and anything else says nothing about the key.
  struct Step {
    Reply reply;
    bool once;  // the one-attempt path
    std::string want;
  };
  // The rows are one sequence, not independent cases: want is the standing after all the steps so
  // far. The 404 row expects "accepted" because the success before it said so, and the 500 after
  // the first 401 still expects "rejected". Moving a row changes what its neighbours must expect.
  const Step steps[] = {
      {Reply::Error(500, "down"), false, "unchecked"},
      {Reply::Drop(), false, "unchecked"},
      {Reply::Json({{"user_id", "u"}}), false, "accepted"},
      {Reply::Error(404, "gone"), false, "accepted"},
      {Reply::Error(403, "forbidden"), true, "accepted"},
      {Reply::Error(401, "Not authenticated"), false, "rejected"},
      {Reply::Error(500, "down"), true, "rejected"},
      {Reply::Json({{"user_id", "u"}}), true, "accepted"},
      {Reply::Error(401, "Not authenticated"), true, "rejected"},
  };
  int n = 0;
  for (const Step& step : steps) {
    // On replaces the standing answer, so each repeat on the retrying path gets the same reply and
    // the step ends on the answer it names.
    svc_.On("GET", kWhoAmI, step.reply);
    if (step.once) {
      (void)client_.doRequestOnce(ctx_, "GET", kWhoAmI);
    } else {
      (void)client_.doRequest(ctx_, "GET", kWhoAmI);
    }
    EXPECT_EQ(standing(), step.want) << "step " << n++;
  }

  // A client of a new key starts unchecked, whatever the old key's client
  // heard; without a key nothing the service says counts.
  Client renewed(svc_.url(), "key-456");
  renewed.SetClock(clock_);
  EXPECT_EQ(Text(renewed.signIn().State()), "unchecked");
  EXPECT_EQ(standing(), "rejected");
  Client keyless(svc_.url(), "");
  keyless.SetClock(clock_);
  EXPECT_EQ(Text(keyless.signIn().State()), "none");
  // A success and then a 401 are tried without a key; if either counted, the state would leave
  // "none".
  svc_.On("GET", kWhoAmI, Reply::Json({{"user_id", "u"}}));
  (void)keyless.doRequest(ctx_, "GET", kWhoAmI);
  EXPECT_EQ(Text(keyless.signIn().State()), "none");
  svc_.On("GET", kWhoAmI, Reply::Error(401, "Not authenticated"));
  (void)keyless.doRequest(ctx_, "GET", kWhoAmI);
  EXPECT_EQ(Text(keyless.signIn().State()), "none");
}

TEST_F(ClientTest, TheHeaderSetIsExactlyWhatTheServiceSees) {
  // Three sources are set at once. The GITHUB_ variables feed the x-ci- headers, CODEX_THREAD_ID
  // gives the agent name and its session id, and CURSOR_CONVERSATION_ID gives the cloud provider
  // pair. The agent and the cloud provider are told separately, so both appear in one request.
  env_.Set({{"CURSOR_CONVERSATION_ID", "bc-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
            {"GITHUB_ACTIONS", "true"},
            {"GITHUB_REPOSITORY", "acme/app"},
            {"GITHUB_SERVER_URL", "https://github.com"},
            {"GITHUB_RUN_ID", "77"},
            {"GITHUB_ACTOR", "octo"},
            {"GITHUB_SHA", "abc123"},
            {"GITHUB_REF_NAME", "main"},
            {"CODEX_THREAD_ID", "thread-9"}});
  svc_.On("POST", "/api/v1/things", Reply::Json({{"ok", true}}));
  client_.SetVersion("1.2.3");
  // Just the first of these three reaches the service: a header whose value is blank and one whose
  // name is blank are both dropped, as the full map below shows.
  ExtraHeaders extra = {{"X-Request-ID", "req-1"}, {"X-Blank", "  "}, {" ", "v"}};
  auto resp = client_.doRequestWithRetry(
      ctx_, "POST", "/api/v1/things", RequestBody::JSON(base::json::Value{{"name", "n"}}), &extra);
  ASSERT_TRUE(resp.ok()) << resp.error().text();
  EXPECT_EQ(resp->status, 200);
  auto req = svc_.WaitForRequest("POST", "/api/v1/things");
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->body, R"({"name":"n"})");
  const std::string host = "127.0.0.1:" + std::to_string(svc_.port());
  EXPECT_EQ(HeaderMap(*req), (std::map<std::string, std::string>{
                                 {"accept-encoding", "gzip"},
                                 {"authorization", "Bearer key-123"},
                                 {"content-length", "12"},
                                 {"content-type", "application/json"},
                                 {"host", host},
                                 {"user-agent", "tamso-cli/1.2.3"},
                                 {"x-ci-actor", "octo"},
                                 {"x-ci-actor-url", "https://github.com/octo"},
                                 {"x-ci-branch", "main"},
                                 {"x-ci-commit-sha", "abc123"},
                                 {"x-ci-repository", "acme/app"},
                                 {"x-ci-run-id", "77"},
                                 {"x-ci-run-url", "https://github.com/acme/app/actions/runs/77"},
                                 {"x-ci-system", "github-actions"},
                                 {"x-request-id", "req-1"},
                                 {"x-tamso-agent", "codex"},
                                 {"x-tamso-agent-session-id", "thread-9"},
                                 {"x-tamso-client", "cli"},
                                 {"x-tamso-cloud-agent-provider", "cursor_cloud"},
                                 {"x-tamso-cloud-agent-provider-conversation-id",
                                  "bc-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
                             }));
}

// The run monitor's reads: the key and the conversation context, none of the
// client's other headers even in CI or under an agent, in one attempt; each
// answer reports to the client's standing; an address that cannot be sent
// fails as a request not made.
TEST_F(ClientTest, TheRunMonitorsReadsSendTheKeyAloneAndReportWhereItStands) {
  // The CI and agent variables are set in order to be absent from the result: of these, just the
  // conversation id may show up in the headers.
  env_.Set({{"CURSOR_CONVERSATION_ID", "bc-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
            {"GITHUB_ACTIONS", "true"},
            {"GITHUB_REPOSITORY", "acme/app"},
            {"CODEX_THREAD_ID", "thread-9"}});
  client_.SetVersion("1.2.3");
  const std::string host = "127.0.0.1:" + std::to_string(svc_.port());
  // What each read sends at the least. There is no user-agent although a version was set, and no
  // content-type on a GET, which doRequest does send even without a body.
  const std::map<std::string, std::string> sent = {
      {"accept-encoding", "gzip"},
      {"authorization", "Bearer key-123"},
      {"host", host},
      {"x-tamso-cloud-agent-provider", "cursor_cloud"},
      {"x-tamso-cloud-agent-provider-conversation-id", "bc-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
  };
  auto with = [&](std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> all = sent;
    // insert leaves existing keys alone, so extra can add headers to the common set but not change
    // one of them.
    all.insert(extra.begin(), extra.end());
    return all;
  };
  auto standing = [&] { return std::string(Text(client_.signIn().State())); };

  svc_.On("GET", "/api/v1/tests/get_test_execution_task", Reply::Json({{"status", "running"}}));
  // The blank in the id shows the encoding of a query value, where it becomes a plus sign: "task
  // 1" arrives as task_id=task+1.
  auto test_run = client_.ReadTestRun(ctx_, "task 1");
  ASSERT_TRUE(test_run.ok()) << test_run.error().text();
  EXPECT_EQ(test_run->status, 200);
  EXPECT_EQ(test_run->body, R"({"status":"running"})");
  auto req = svc_.Requests().back();
  EXPECT_EQ(req.target, "/api/v1/tests/get_test_execution_task?task_id=task+1");
  EXPECT_EQ(HeaderMap(req), sent);
  EXPECT_EQ(standing(), "accepted");

  svc_.On("GET", "/api/v1/workflows/status/{id}", Reply::Error(401, "Not authenticated"));
  // Here the id is a path segment, so its slash must travel as %2F. Sent bare, "wt/1" would make
  // two segments and the request would be for another path.
  auto workflow_run = client_.ReadWorkflowRun(ctx_, "wt/1");
  ASSERT_TRUE(workflow_run.ok()) << workflow_run.error().text();
  // A 401 is still an ok result at this level: the caller reads the status itself, while the
  // client's standing has already turned to rejected.
  EXPECT_EQ(workflow_run->status, 401);
  EXPECT_EQ(svc_.Requests().back().target, "/api/v1/workflows/status/wt%2F1");
  EXPECT_EQ(HeaderMap(svc_.Requests().back()), sent);
  EXPECT_EQ(standing(), "rejected");
  EXPECT_EQ(svc_.Count("GET", "/api/v1/workflows/status/{id}"), 1u) << "one attempt";

  svc_.On("POST", "/api/v1/workflows/share/unified-report", Reply::Json({{"child_tasks", {}}}));
  auto tests = client_.ReadWorkflowRunTests(ctx_, "wt-1");
  ASSERT_TRUE(tests.ok()) << tests.error().text();
  EXPECT_EQ(tests->status, 200);
  EXPECT_EQ(svc_.Requests().back().body, R"({"workflow_task_id":"wt-1"})");
  // A read made by POST adds the two headers that describe its body; 27 is the length of
  // {"workflow_task_id":"wt-1"}.
  EXPECT_EQ(HeaderMap(svc_.Requests().back()),
            with({{"content-length", "27"}, {"content-type", "application/json"}}));
  EXPECT_EQ(standing(), "accepted");

  // The event is queued and the stream ended before the call, because StreamRunEvents keeps this
  // thread until the stream is over.
  svc_.Events().Push("test_completed", {{"test", {{"task_id", "t"}}}});
  svc_.Events().End();
  std::vector<int> heads;
  std::string body;
  base::Status streamed =
      client_.StreamRunEvents(ctx_, {.on_head = [&](int status) -> base::Status {
                                       heads.push_back(status);
                                       return base::Ok();
                                     },
                                     .on_data = [&](std::string_view chunk) -> base::Status {
                                       // Chunks need not match event boundaries, so they are
                                       // joined before the text is searched.
                                       body += chunk;
                                       return base::Ok();
                                     }});
  EXPECT_TRUE(streamed.ok()) << streamed.error().text();
  // The status is handed over exactly once, apart from the data.
  EXPECT_EQ(heads, std::vector<int>{200});
  EXPECT_THAT(body, HasSubstr("event: test_completed"));
  EXPECT_EQ(HeaderMap(svc_.Requests("GET", "/api/v1/monitor/stream/unified").back()),
            with({{"accept", "text/event-stream"}, {"cache-control", "no-cache"}}));

  // The port is that of the live service, so the scheme alone is what makes the address unusable.
  // Building the client succeeds; the failure comes with each request.
  Client unsendable("ftp://127.0.0.1:" + std::to_string(svc_.port()), "key-123");
  auto refused = unsendable.ReadTestRun(ctx_, "task-1");
  ASSERT_FALSE(refused.ok());
  // As looks for an error of that type in the error's chain and gives null when there is none, so
  // the type can be checked whatever text surrounds it.
  EXPECT_NE(base::As<RequestNotMade>(refused.error()), nullptr) << refused.error().text();
  base::Status refused_stream =
      unsendable.StreamRunEvents(ctx_, {.on_head = [](int) { return base::Ok(); },
                                        .on_data = [](std::string_view) { return base::Ok(); }});
  ASSERT_FALSE(refused_stream.ok());
  EXPECT_NE(base::As<RequestNotMade>(refused_stream.error()), nullptr);
  EXPECT_EQ(Text(unsendable.signIn().State()), "unchecked") << "no answer, no standing";
}

TEST_F(ClientTest, HeadersOutsideCIAndAgentsAndTheirEdgeCases) {
  svc_.On("GET", kWhoAmI, Reply::Json({{"org_id", "o"}}));
  // A key of nothing but blanks counts as no key: the map below has no authorization entry. It
  // also shows the defaults, version "dev" and a JSON content-type even on a GET without a body.
  Client blank(svc_.url(), "   ");
  ASSERT_TRUE(blank.doRequest(ctx_, "GET", kWhoAmI).ok());
  auto plain = svc_.Requests().back();
  EXPECT_EQ(HeaderMap(plain), (std::map<std::string, std::string>{
                                  {"accept-encoding", "gzip"},
                                  {"content-type", "application/json"},
                                  {"host", "127.0.0.1:" + std::to_string(svc_.port())},
                                  {"user-agent", "tamso-cli/dev"},
                                  {"x-tamso-client", "cli"},
                              }));

  // The key is sent untrimmed; a session id without an agent name sends
  // nothing; a review number of 0 sends no number; an extra Content-Type wins.
  Client padded(svc_.url(), " k");
  // The upload context is carried by the derived context, not by the client, so ctx_ stays plain
  // and the second case below can start from it again with another number. No CI variables are
  // set, and the system is then reported as "external".
  auto ctx = agentinfo::WithUploadSCMContext(ctx_, "acme/app", std::string(40, 'a'), 0);
  ASSERT_TRUE(ctx.ok());
  env_.Set({{"CURSOR_EXTENSION_HOST_ROLE", "agent"}});
  ExtraHeaders extra = {{"Content-Type", "text/plain"}};
  ASSERT_TRUE(padded.doRequestWithRetry(*ctx, "GET", kWhoAmI, {}, &extra).ok());
  auto r = svc_.Requests().back();
  // Two blanks, one that follows the word Bearer and one that is the key's own first character.
  EXPECT_EQ(r.Header("Authorization"), "Bearer  k");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("X-CI-System"), "external");
  EXPECT_EQ(r.Header("X-CI-Commit-SHA"), std::string(40, 'a'));
  EXPECT_FALSE(r.HasHeader("X-CI-PR-Number"));
  EXPECT_FALSE(r.HasHeader("X-CI-PR-URL"));
  EXPECT_FALSE(r.HasHeader("X-Tamso-Agent"));

  auto with_pr = agentinfo::WithUploadSCMContext(ctx_, "acme/app", std::string(40, 'b'), 12);
  ASSERT_TRUE(with_pr.ok());
  ASSERT_TRUE(padded.doRequest(*with_pr, "GET", kWhoAmI).ok());
  EXPECT_EQ(svc_.Requests().back().Header("X-CI-PR-Number"), "12");
  EXPECT_EQ(svc_.Requests().back().Header("X-CI-PR-URL"), "https://github.com/acme/app/pull/12");
}

// /api/v1/op answering method with replies first, then 200, and a client of
// it on a recording clock.
struct ScriptedOp {
  ScriptedOp(const std::string& method, const std::vector<Reply>& replies)
      : client(svc.url(), "k") {
    svc.On(method, "/api/v1/op", Reply::Json({{"done", true}}));
    // The script runs in front of the standing answer: with replies {503, 503} the third request
    // is the first to get the 200.
    svc.Script(method, "/api/v1/op", replies);
    client.SetClock(clock);
  }
  FakeService svc;
  RecordingClock clock;
  Client client;
};

TEST_F(ClientTest, RetriesTransportFailuresServerErrorsAndTooManyRequests) {
  struct Case {
    std::string label;
    std::string method;
    std::vector<Reply> replies;  // then 200
    // Counts all requests including the first, so it has to be at least 1; the expected number of
    // waits is one less.
    size_t attempts;
    int final_status;  // 0: a transport failure
  };
  auto drop = [] { return Reply::Drop(); };
  auto status = [](int s) { return Reply::Error(s, "no"); };
  // A client with default settings makes at most four attempts, the first and three retries. When
  // the fourth is still a 503 or a 429, the caller gets that response as an ok result with its
  // status; an error is returned here only when the last attempt brought no answer at all.
  const std::vector<Case> cases = {
      {"503 three times then 200", "GET", {status(503), status(503), status(503)}, 4, 200},
      {"503 four times", "GET", {status(503), status(503), status(503), status(503)}, 4, 503},
      {"500 then 200", "GET", {status(500)}, 2, 200},
      {"429 whatever Retry-After says",
       "GET",
       {Reply::Error(429, "slow").WithHeader("Retry-After", "3600"), status(429), status(429),
        status(429)},
       4,
       429},
      {"404 is final", "GET", {status(404)}, 1, 404},
      {"408 is final", "GET", {status(408)}, 1, 408},
      {"400 is final", "DELETE", {status(400)}, 1, 400},
      {"dropped connections", "GET", {drop(), drop(), drop(), drop()}, 4, 0},
      {"dropped then 200", "PUT", {drop()}, 2, 200},
      {"DELETE 502", "DELETE", {status(502)}, 2, 200},
      // Requests that create or act are repeated only when the service cannot
      // have acted on them.
      {"POST 500 is final", "POST", {status(500)}, 1, 500},
      {"POST 502 is final", "POST", {status(502)}, 1, 502},
      {"POST 503 is repeated", "POST", {status(503), status(503)}, 3, 200},
      {"POST 429 is repeated", "POST", {status(429)}, 2, 200},
      {"POST dropped connection is final", "POST", {drop()}, 1, 0},
      {"PATCH 500 is final", "PATCH", {status(500)}, 1, 500},
      {"PATCH 503 is repeated", "PATCH", {status(503)}, 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The "*" route answers every method, which lets one setup serve all the rows and makes the
    // count below cover whatever the client sent.
    ScriptedOp op("*", c.replies);
    auto resp = op.client.doRequest(ctx_, c.method, "/api/v1/op",
                                    c.method == "GET" || c.method == "DELETE"
                                        ? RequestBody()
                                        : RequestBody::JSON(base::json::Value::object()));
    EXPECT_EQ(op.svc.Count("*", "/api/v1/op"), c.attempts) << op.svc.Describe();
    std::vector<base::Duration> want_waits = {500ms, 1000ms, 2000ms};
    // One wait lies between two attempts, so 4 attempts keep all three waits, 2 keep just 500 ms
    // and 1 keeps none.
    want_waits.resize(c.attempts - 1);
    // The exact waits also show that Retry-After is not followed: the row that sends 3600 still
    // waits 500, 1000 and 2000 ms.
    EXPECT_EQ(op.clock.sleeps(), want_waits);
    if (c.final_status == 0) {
      ASSERT_FALSE(resp.ok());
      EXPECT_THAT(resp.error().text(), ::testing::StartsWith("request failed: "));
      // The transport error stays reachable behind the "request failed: " text, so callers can
      // test for its type and need not match words.
      EXPECT_NE(base::As<platform::http::TransportError>(resp.error()), nullptr);
    } else {
      ASSERT_TRUE(resp.ok()) << resp.error().text();
      EXPECT_EQ(resp->status, c.final_status);
    }
  }
}

// Before each retry the observer of the request's context is told which
// attempt comes and what is retried: a status, or 0 for no answer.
TEST_F(ClientTest, RetriesAreToldToTheObserverOfTheContext) {
  struct Case {
    std::string label;
    std::vector<Reply> replies;          // then 200
    std::vector<std::vector<int>> told;  // attempt, attempts, status
  };
  // A notice comes before an attempt and describes the one that failed before it. For a drop, a
  // 503 and then the 200, the first notice is {2, 4, 0} and the second {3, 4, 503}. Four 502s give
  // three notices, since no attempt follows the last, and a final 404 gives none.
  const std::vector<Case> cases = {
      {"first answer", {}, {}},
      {"a dropped connection then 503",
       {Reply::Drop(), Reply::Error(503, "no")},
       {{2, 4, 0}, {3, 4, 503}}},
      {"final 404", {Reply::Error(404, "no")}, {}},
      {"always 502",
       {Reply::Error(502, "a"), Reply::Error(502, "b"), Reply::Error(502, "c"),
        Reply::Error(502, "d")},
       {{2, 4, 502}, {3, 4, 502}, {4, 4, 502}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedOp op("GET", c.replies);
    std::mutex mu;
    std::vector<std::vector<int>> told;
    // The observer belongs to the derived context, so ctx and not ctx_ has to be passed to the
    // request for it to be heard.
    base::Context ctx = WithRetryObserver(ctx_, [&](const RetryNotice& n) {
      std::lock_guard lock(mu);
      told.push_back({n.attempt, n.attempts, n.status});
    });
    (void)op.client.doRequest(ctx, "GET", "/api/v1/op");
    EXPECT_EQ(told, c.told);
  }
}

// What became of a failed request, as every front end reads it: never sent,
// answered (refused) by the service, or sent without a whole answer, in
// which case a write may have been carried out and says so.
TEST_F(ClientTest, AFailedRequestIsNotSentRefusedOrOfUnknownOutcome) {
  constexpr char kMayHave[] = "may or may not have taken effect";
  struct Case {
    std::string label;
    std::string method;
    std::vector<Reply> replies;             // then the route's answer
    std::optional<RequestOutcome> outcome;  // none: the request succeeds
    size_t acted;                           // answers the route itself made
  };
  // acted tells the rows apart that look alike to the client. Drop loses the connection before the
  // route's handler runs and DropAfterActing after it; both are unknown outcomes, with 0 and 1
  // acts. A cut error answer is still a refusal, because its 404 status arrived and settles the
  // matter, while a cut 200 leaves a write's outcome open.
  const std::vector<Case> cases = {
      {"503 then success", "POST", {Reply::Error(503, "busy")}, std::nullopt, 1},
      {"a refusal", "POST", {Reply::Error(400, "bad")}, RequestOutcome::kRefused, 0},
      {"a reset after the service acted",
       "POST",
       {Reply::DropAfterActing()},
       RequestOutcome::kUnknown,
       1},
      {"a reset before the service acted", "POST", {Reply::Drop()}, RequestOutcome::kUnknown, 0},
      {"a cut answer", "POST", {Reply::CutAfterActing(4)}, RequestOutcome::kUnknown, 1},
      {"a cut error answer",
       "POST",
       {Reply::Truncated(R"({"error":"no such test"})", 4, 404, "application/json")},
       RequestOutcome::kRefused,
       0},
      // A write repeated after a lost answer: its later refusal may follow
      // its own success.
      {"a delete reset after acting, then 404",
       "DELETE",
       {Reply::DropAfterActing(), Reply::Error(404, "gone")},
       RequestOutcome::kUnknown,
       1},
      {"a delete reset every time",
       "DELETE",
       {Reply::DropAfterActing(), Reply::DropAfterActing(), Reply::DropAfterActing(),
        Reply::DropAfterActing()},
       RequestOutcome::kUnknown,
       4},
      {"a read reset every time",
       "GET",
       {Reply::Drop(), Reply::Drop(), Reply::Drop(), Reply::Drop()},
       RequestOutcome::kUnknown,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeService svc;
    // Atomic because the handler runs on the service's side while the test thread reads the count.
    std::atomic<size_t> acted{0};
    svc.On(c.method, "/api/v1/op", [&](const RecordedRequest&) {
      ++acted;
      return Reply::Json({{"id", "made-1"}});
    });
    svc.Script(c.method, "/api/v1/op", c.replies);
    Client client(svc.url(), "k");
    client.SetClock(clock_);
    auto resp = client.doRequest(
        ctx_, c.method, "/api/v1/op",
        c.method == "POST" ? RequestBody::JSON(base::json::Value::object()) : RequestBody());
    // Folds the two ways to fail into one. A lost connection is already an error in resp, whereas
    // a refusal or a cut answer comes as an ok response and turns into an error only when parsed.
    Status decoded = resp.ok() ? parseResponse(*resp) : Status(resp.error());
    EXPECT_EQ(acted.load(), c.acted) << svc.Describe();
    if (!c.outcome) {
      EXPECT_TRUE(decoded.ok()) << decoded.error().text();
      continue;
    }
    ASSERT_FALSE(decoded.ok());
    const base::Error& err = decoded.error();
    EXPECT_EQ(OutcomeOf(err), *c.outcome) << err.text();
    // A lost answer of a write says the request may have taken effect; a
    // read or a refusal never does.
    const bool may_have = *c.outcome == RequestOutcome::kUnknown && c.method != "GET";
    // Two wordings are accepted and both must be searched for, as neither contains the other: "may
    // have taken effect" does not occur inside "may or may not have taken effect".
    EXPECT_EQ(err.text().find(kMayHave) != std::string::npos ||
                  err.text().find("may have taken effect") != std::string::npos,
              may_have)
        << err.text();
  }

  // Nothing listening: never sent, and repeated.
  Client closed("http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort()), "k");
  closed.SetClock(clock_);
  auto refused =
      closed.doRequest(ctx_, "POST", "/api/v1/op", RequestBody::JSON(base::json::Value::object()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(OutcomeOf(refused.error()), RequestOutcome::kNotSent) << refused.error().text();
  EXPECT_THAT(refused.error().text(), Not(HasSubstr("taken effect")));
}

TEST_F(ClientTest, APOSTThatNeverReachedTheServiceIsRepeated) {
  int port = harness::FreeLoopbackPort();
  Client client("http://127.0.0.1:" + std::to_string(port), "k");
  client.SetClock(clock_);
  auto resp = client.doRequest(ctx_, "POST", "/api/v1/execute",
                               RequestBody::JSON(base::json::Value::object()));
  ASSERT_FALSE(resp.ok());
  // No service is there to count requests, so the three waits stand for the four attempts. A POST
  // is repeated here because a connection that was not made cannot have carried it.
  EXPECT_EQ(clock_.sleeps(), (std::vector<base::Duration>{500ms, 1000ms, 2000ms}));
  EXPECT_THAT(resp.error().text(),
              ::testing::StartsWith("request failed: Post \"http://127.0.0.1:" +
                                    std::to_string(port) + "/api/v1/execute\": "));
  // NeverSent has to see through the wrapping text, since this is what separates a POST that may
  // be repeated from one that may not.
  EXPECT_TRUE(platform::http::NeverSent(resp.error()));
}

TEST_F(ClientTest, ContextEndsAndRetryCounts) {
  // Cancelled during the second wait: no third attempt, the bare error.
  svc_.On("GET", kWhoAmI, Reply::Error(503, "busy"));
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // Waits are counted from 1. The run is request, wait 1, request, wait 2 with the cancellation in
  // it, which leaves two requests at the service. The hook holds its own copy of the cancel
  // function.
  clock_.on_sleep = [c = cancel](size_t n) {
    if (n == 2) c();
  };
  auto resp = client_.doRequest(ctx, "GET", kWhoAmI);
  ASSERT_FALSE(resp.ok());
  // Compared whole, so a "request failed: " prefix or an address around the cancellation would
  // fail the test.
  EXPECT_EQ(resp.error().text(), "context canceled");
  EXPECT_TRUE(base::Is(resp.error(), base::Canceled()));
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), 2u);

  // An ended context sends nothing.
  auto again = client_.doRequest(ctx, "GET", kWhoAmI);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "context canceled");
  // Still 2: the context is looked at before the first attempt, not just in the waits.
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), 2u);

  // No retries at all for a count of 0 or less.
  for (int retries : {0, -2}) {
    // The log is emptied in each round so that the count of 1 covers this round alone.
    svc_.ClearLog();
    client_.SetRetrySettings(retries, 500ms, 10s);
    auto once = client_.doRequest(ctx_, "GET", kWhoAmI);
    ASSERT_TRUE(once.ok());
    // Without retries the first 503 is handed to the caller as it is.
    EXPECT_EQ(once->status, 503);
    EXPECT_EQ(svc_.Count("GET", kWhoAmI), 1u);
  }

  // The cap: from the sixth retry on every wait is 10 s.
  client_.SetRetrySettings(3, 500ms, 10s);
  // The wait starts at the base and doubles with each retry. Retry 5 gives 500 ms times 16, or
  // 8000 ms; retry 6 would give 16000 ms and is held at the cap. Retry 60 would need 59 doublings,
  // more than 64 bits can hold, and must still come out as the cap.
  EXPECT_EQ(client_.calculateBackoff(1), 500ms);
  EXPECT_EQ(client_.calculateBackoff(5), 8000ms);
  EXPECT_EQ(client_.calculateBackoff(6), 10s);
  EXPECT_EQ(client_.calculateBackoff(60), 10s);
}

// A start runs past its caller's end, for the answer of an attempt already
// sent; an end that comes in the wait between two attempts returns the
// cancellation at once, with no further attempt.
TEST_F(ClientTest, AnEndInTheWaitBetweenAttemptsOfAStartSendsNoFurtherAttempt) {
  constexpr const char* kStart = "/api/v1/execute";
  // A 503 is used because a POST is repeated after it; a 500 would be final and there would be no
  // wait to cancel.
  svc_.On("POST", kStart, Reply::Error(503, "busy"));
  auto [ctx, cancel] = base::WithCancel(ctx_);
  clock_.on_sleep = [c = cancel](size_t) { c(); };
  std::optional<base::Result<HTTPResponse>> resp;
  // The request has to use the context passed to the lambda, which lives on past the caller's end,
  // and not ctx itself. The grace is long so that the cancellation seen below comes from the
  // caller's end and not from the grace running out.
  base::CallPastEnd(ctx, {.grace = 60s},
                    [&](const base::Context& c) { resp = client_.doRequest(c, "POST", kStart); });
  ASSERT_TRUE(resp.has_value());
  ASSERT_FALSE(resp->ok());
  EXPECT_TRUE(base::Is(resp->error(), base::Canceled())) << resp->error().text();
  EXPECT_EQ(svc_.Count("POST", kStart), 1u);
  // One wait was begun and no request followed it, so the end was noticed in the wait itself.
  EXPECT_EQ(clock_.sleeps().size(), 1u);
}

TEST_F(ClientTest, AnEndAfterALostAnswerLeavesTheOutcomeUnknown) {
  // The first attempt of a write is carried out and its answer lost; the
  // caller ends in the wait before the next: the end is said, and so is that
  // the service may have acted.
  constexpr const char* kWrite = "/api/v1/tests/t-1";
  svc_.On("DELETE", kWrite, Reply::Json({{"deleted", true}}));
  // The scripted reply first lets the standing answer be made and then drops the connection, so
  // the delete is done but the client cannot know it. A DELETE is repeated after a lost answer,
  // which leads into the wait where the caller ends.
  svc_.Script("DELETE", kWrite, {Reply::DropAfterActing()});
  auto [ctx, cancel] = base::WithCancel(ctx_);
  clock_.on_sleep = [c = cancel](size_t) { c(); };
  auto resp = client_.doRequest(ctx, "DELETE", kWrite);
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(base::Is(resp.error(), base::Canceled())) << resp.error().text();
  // Both facts must be readable from the same error, the cancellation and the unknown outcome,
  // because the caller acts on each.
  EXPECT_TRUE(api::OutcomeUnknown(resp.error())) << resp.error().text();
  EXPECT_THAT(resp.error().text(), ::testing::HasSubstr("may have taken effect"));
  EXPECT_EQ(svc_.Count("DELETE", kWrite), 1u);

  // With nothing sent before it, the end is only the end.
  svc_.On("DELETE", "/api/v1/tests/t-2", Reply::Error(503, "busy"));
  // The first context has ended and would send nothing, so this case needs its own, and the
  // clock's hook must be set again to cancel that one.
  auto [ctx2, cancel2] = base::WithCancel(ctx_);
  clock_.on_sleep = [c = cancel2](size_t) { c(); };
  auto busy = client_.doRequest(ctx2, "DELETE", "/api/v1/tests/t-2");
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(base::Is(busy.error(), base::Canceled()));
  // The only answer was a 503, after which the service is known not to have acted, so nothing is
  // left uncertain.
  EXPECT_FALSE(api::OutcomeUnknown(busy.error())) << busy.error().text();

  // The end cuts the only attempt in flight: no earlier answer was lost, and
  // the caller that ended it says what that means.
  svc_.On("DELETE", "/api/v1/tests/t-3", Reply::Json({{"deleted", true}}).WithDelay(30s));
  auto [ctx3, cancel3] = base::WithCancel(ctx_);
  // Cancels only once the service has the request. Cancelling earlier could stop it before it was
  // sent, and the count of 1 below would fail. The 30 s delay keeps the answer from arriving
  // first.
  std::thread ender([&svc = svc_, c = cancel3] {
    if (svc.WaitForCount("DELETE", "/api/v1/tests/t-3", 1)) c();
  });
  auto cut = client_.doRequest(ctx3, "DELETE", "/api/v1/tests/t-3");
  // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  ender.join();
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(base::Is(cut.error(), base::Canceled())) << cut.error().text();
  EXPECT_FALSE(api::OutcomeUnknown(cut.error())) << cut.error().text();
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/tests/t-3"), 1u);
}

TEST_F(ClientTest, ASilentServiceCostsEveryAttemptItsTimeLimit) {
  // Far longer than the 150 ms limit below, so that each attempt runs out of time and none is
  // answered.
  svc_.On("GET", kWhoAmI, Reply::Json({{"late", true}}).WithDelay(2s));
  HTTPClient quick(platform::http::ClientOptions{.timeout = 150ms});
  client_.SetHTTPClient(&quick);
  // The short limit has to stay in force after this call, as the timeouts checked below come from
  // it.
  client_.SetHTTPClient(nullptr);  // ignored
  auto start = std::chrono::steady_clock::now();
  auto resp = client_.doRequest(ctx_, "GET", kWhoAmI);
  ASSERT_FALSE(resp.ok());
  // Four attempts of 150 ms make at least 600 ms of real time; the waits between them go to the
  // recording clock and add nothing. Only a lower bound is checked, since a busy machine may take
  // longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4 * 150ms);
  EXPECT_EQ(clock_.sleeps().size(), 3u);
  EXPECT_THAT(resp.error().text(),
              ::testing::StartsWith("request failed: Get \"" + svc_.url() + kWhoAmI + "\": "));
  EXPECT_EQ(base::As<platform::http::TransportError>(resp.error())->kind,
            platform::http::ErrorKind::kTimeout);
}

TEST_F(ClientTest, SingleAttemptsAndRequestCreation) {
  // Echoes the body to show that the bytes arrive unchanged, and answers 503, which the retrying
  // path would repeat even for a POST. A count of 1 and no waits then prove the single attempt.
  svc_.On("POST", "/api/v1/raw", [](const RecordedRequest& r) { return Reply::Text(r.body, 503); });
  auto resp = client_.doRequestOnce(ctx_, "POST", "/api/v1/raw", RequestBody::Bytes("as-is"));
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 503);
  EXPECT_EQ(resp->body, "as-is");
  EXPECT_EQ(svc_.Count("POST", "/api/v1/raw"), 1u);
  EXPECT_TRUE(clock_.sleeps().empty());

  Client broken("http://127.0.0.1:1", "k");
  // Blanks and a line break cannot stand in a request's target, so the failure comes while the
  // request is built and carries its own prefix instead of "request failed: ".
  auto bad = broken.doRequestOnce(ctx_, "GET", "bad path with spaces\r\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().text(), ::testing::StartsWith("failed to create request: "));
  // An address without a scheme is accepted by the constructor and found out at the first request,
  // this time on the retrying path.
  Client no_scheme("127.0.0.1:8000", "k");
  auto unparsable = no_scheme.doRequest(ctx_, "GET", "/x");
  ASSERT_FALSE(unparsable.ok());
  EXPECT_THAT(unparsable.error().text(), ::testing::StartsWith("failed to create request: "));
  EXPECT_TRUE(clock_.sleeps().empty());

  // JSON has no way to write NaN, so the body cannot be encoded. The prefix tells this failure
  // from a request that could not be created and from one that failed on the way.
  auto nan = client_.doRequest(
      ctx_, "POST", "/api/v1/raw",
      RequestBody::JSON(base::json::Value(std::numeric_limits<double>::quiet_NaN())));
  ASSERT_FALSE(nan.ok());
  EXPECT_THAT(nan.error().text(), ::testing::StartsWith("failed to marshal request body: "));
}

// A request that never reached the service says how to check the
// connection and where the address comes from; one the service dropped
// after taking it does not.
// A request its caller's deadline cuts short names the request and the time
// it was given, as the client's other failures do; the deadline stays
// reachable as the cause.
TEST_F(ClientTest, ACallersDeadlineNamesTheRequestAndItsTime) {
  svc_.On("DELETE", "/api/v1/apps/remote/{id}",
          Reply::Json({{"ok", true}}).WithDelay(std::chrono::seconds(20)));
  auto [ctx, cancel] = base::WithTimeout(ctx_, std::chrono::seconds(1));
  auto r = client_.doRequest(ctx, "DELETE", "/api/v1/apps/remote/j1");
  // The call has returned with its result by now, so this only gives up the timer; the error below
  // is the deadline and not a cancellation.
  cancel();
  ASSERT_FALSE(r.ok());
  const std::string text = r.error().text();
  EXPECT_THAT(text, HasSubstr("/api/v1/apps/remote/j1")) << text;
  // Names the limit the caller set, 1 s, and not the 20 s the service would have taken.
  EXPECT_THAT(text, HasSubstr("no answer within 1s")) << text;
  EXPECT_TRUE(base::Is(r.error(), base::DeadlineExceeded())) << text;
}

TEST_F(ClientTest, AServiceThatCannotBeReachedIsNamedWithTheNextStep) {
  // The hint repeats the client's own base address, so this text has to change together with the
  // address of the client below.
  constexpr char kNextStep[] =
      "\nHint: Run 'tamso ping' to check the connection to http://127.0.0.1:1; TAMSO_BACKEND_URL "
      "sets the service's address.";
  Client closed("http://127.0.0.1:1", "k");
  closed.SetClock(clock_);
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto retried = closed.doRequest(ctx_, method, "/api/v1/x");
    // The single-attempt path is checked beside the retrying one because the hint must not depend
    // on which of them failed.
    auto once = closed.doRequestOnce(ctx_, method, "/api/v1/x");
    for (const auto* r : {&retried, &once}) {
      ASSERT_FALSE(r->ok());
      EXPECT_THAT(r->error().text(), ::testing::StartsWith("request failed: "));
      // Together with the prefix above this fixes the order: the failure and its cause come first
      // and the hint is last, on a line of its own.
      EXPECT_THAT(r->error().text(), ::testing::EndsWith(kNextStep));
      EXPECT_NE(base::As<platform::http::TransportError>(r->error()), nullptr);
    }
  }
  svc_.On("GET", "/api/v1/dropped", Reply::Drop());
  client_.SetRetrySettings(0, 500ms, 10s);
  auto dropped = client_.doRequest(ctx_, "GET", "/api/v1/dropped");
  ASSERT_FALSE(dropped.ok());
  EXPECT_THAT(dropped.error().text(), Not(HasSubstr("tamso ping")));
}

TEST_F(ClientTest, ErrorBodiesDecodeThroughTheWholePath) {
  // Each row scripts a single reply, so a retry of the 429, 500 or 502 rows would find it used up
  // and the wrong answer would be decoded.
  client_.SetRetrySettings(0, 500ms, 10s);
  struct Case {
    Reply reply;
    std::string text;
    std::string hint;
  };
  std::string long_body(700, 'z');
  // The expected text follows what the body offers: error and detail are joined, field errors are
  // written as "name: required", an HTML page gives the text of its pre block, plain text is shown
  // cut at 500 bytes, and an empty body falls back to the status line. A hint stands in Hint alone
  // and again in the text, after a line break.
  const std::vector<Case> cases = {
      {Reply::Error(403, "Not allowed", "Missing scope"), "Not allowed: Missing scope", ""},
      {Reply::Json({{"detail", "Invalid token"}}, 401),
       "Invalid token\nSession may have expired. Run 'tamso auth login' to re-authenticate.",
       "Session may have expired. Run 'tamso auth login' to re-authenticate."},
      {Reply::Json(
           {{"errors", {{{"field", "name"}, {"message", "required"}}}}, {"error", "Invalid"}}, 422),
       "Invalid: name: required", ""},
      {Reply::Html(500, "<!DOCTYPE html><html><body><pre>Traceback: boom</pre></body></html>"),
       "Traceback: boom", ""},
      {Reply::Text("gateway said no", 502), "gateway said no", ""},
      {Reply::Text(long_body, 500), std::string(500, 'z') + "...", ""},
      {Reply::Status(502), "HTTP 502: Bad Gateway", ""},
      {Reply::Json({{"detail", {{"message", "Busy"}, {"code", "concurrency_limit"}}}}, 429),
       "Busy\nUpgrade your plan for more concurrency: tamso auth billing",
       "Upgrade your plan for more concurrency: tamso auth billing"},
  };
  for (const Case& c : cases) {
    svc_.Script("GET", kWhoAmI, {c.reply});
    auto who = client_.ValidateAPIKey(ctx_);
    ASSERT_FALSE(who.ok());
    const APIError* e = AsAPIError(who.error());
    ASSERT_NE(e, nullptr) << who.error().text();
    EXPECT_EQ(e->StatusCode, c.reply.status);
    EXPECT_EQ(who.error().text(), c.text);
    EXPECT_EQ(e->Hint, c.hint);
  }
  // An error body that breaks off.
  svc_.Script("GET", kWhoAmI, {Reply::Truncated(R"({"error":"partial and more")", 5, 500)});
  auto cut = client_.ValidateAPIKey(ctx_);
  ASSERT_FALSE(cut.ok());
  // A broken error body still yields an APIError, so callers that test for the type need no
  // special case. Message holds the fixed words, and the full text adds the cause after them.
  ASSERT_NE(AsAPIError(cut.error()), nullptr);
  EXPECT_EQ(AsAPIError(cut.error())->Message, "failed to read error response body");
  EXPECT_THAT(cut.error().text(), ::testing::StartsWith("failed to read error response body: "));
  EXPECT_EQ(AsAPIError(cut.error())->Hint, "");
}

TEST_F(ClientTest, HugeErrorBodiesAreReadOnlyInPart) {
  client_.SetRetrySettings(0, 500ms, 10s);
  // 50 MB of detail: only the bound is kept, and the shown text is short and
  // cut between characters.
  std::string detail = "\xc3\xa9" + std::string(50 * 1024 * 1024, 'd');
  svc_.Script("GET", kWhoAmI, {Reply::Json({{"detail", detail}}, 400)});
  auto who = client_.ValidateAPIKey(ctx_);
  ASSERT_FALSE(who.ok());
  // 503 is 500 bytes of text and the three dots.
  EXPECT_LE(who.error().text().size(), 503u);
  // The 14 bytes are 11 of {"detail":" with its opening quote, 2 of the accented letter and one d.
  // They show the raw body, because JSON cut at the bound no longer parses. The literal is split
  // since d is a hexadecimal digit and would be read as part of the escape before it.
  EXPECT_EQ(who.error().text().substr(0, 14),
            "{\"detail\":\"\xc3\xa9"
            "d");

  // A multi-byte character across the 500-byte cut is left out whole.
  std::string text = std::string(499, 'a') + "\xe6\x97\xa5" + "tail";
  svc_.Script("GET", kWhoAmI, {Reply::Text(text, 502)});
  auto cut = client_.ValidateAPIKey(ctx_);
  ASSERT_FALSE(cut.ok());
  // The three-byte character takes bytes 500 to 502, so a cut at 500 would keep just its first
  // byte. The text goes back to the 499 whole characters instead.
  EXPECT_EQ(cut.error().text(), std::string(499, 'a') + "...");
}

// The first value of a body: containers end at their closing bracket, not
// at one inside a string, whatever escapes the string holds.
TEST(FirstJSONValueTest, ContainersEndAtTheirOwnBracket) {
  // Long enough to put thousands of bytes between the opening quote and the escapes that decide
  // where the string ends.
  const std::string run(3000, 'x');
  struct Case {
    std::string body;
    std::string want;
  };
  // Backslashes before a quote are read in pairs. In ["\\"]] the two form one escaped backslash,
  // so the quote closes the string and the first bracket ends the value. In ["\\\"]"]x the third
  // escapes the quote, so the bracket after it is still text. A container that is not closed comes
  // back whole with an ok result, not as an error.
  const Case cases[] = {
      {R"( {"a":1} trailing)", R"({"a":1})"},
      {R"({"a":"}]"} {"b":2})", R"({"a":"}]"})"},
      {R"({"a":"say \"}\" now"}x)", R"({"a":"say \"}\" now"})"},
      {R"(["\\"]])", R"(["\\"])"},
      {R"(["\\\"]"]x)", R"(["\\\"]"])"},
      {"[\"" + run + "\\\\\", \"" + run + "\"] tail", "[\"" + run + "\\\\\", \"" + run + "\"]"},
      {R"({"open":"never closed)", R"({"open":"never closed)"},
      {R"({"ends in":"\)", R"({"ends in":"\)"},
      {R"([[1], {"a": [2]}] [3])", R"([[1], {"a": [2]}])"},
  };
  for (const auto& c : cases) {
    auto value = detail::firstJSONValue(c.body);
    ASSERT_TRUE(value.ok()) << c.body;
    // Just 40 bytes of the body are printed on failure, as one of the bodies holds two runs of
    // 3000 characters.
    EXPECT_EQ(*value, c.want) << c.body.substr(0, 40);
  }
}

TEST_F(ClientTest, SuccessfulAnswersDecode) {
  // One body for several leniencies: blanks before the value, text after it, an unknown field, and
  // ORG_ID, which fills org_id because names are matched without regard to case.
  svc_.On(
      "GET", kWhoAmI,
      Reply::Text(
          R"( {"user_id":"u","ORG_ID":"o","org_name":"Acme","email":"a@b","concurrency_limit":3,"x":1} trailing)",
          200, "application/json"));
  auto who = client_.ValidateAPIKey(ctx_);
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(who->user_id, "u");
  EXPECT_EQ(who->org_id, "o");
  EXPECT_EQ(who->concurrency_limit, 3);

  svc_.On("GET", "/empty", Reply::Status(200));
  auto empty = client_.doRequest(ctx_, "GET", "/empty");
  ASSERT_TRUE(empty.ok());
  ValidateAPIKeyResponse target;
  // An empty body is an error only when there is something to fill: with a target the parse
  // reports EOF, and without one the same response is a success.
  Status parsed = parseResponse(*empty, &target);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text(), "failed to parse response: EOF");
  EXPECT_TRUE(parseResponse(*empty).ok());

  svc_.On("GET", "/wrong", Reply::Json({{"concurrency_limit", "three"}}));
  auto wrong = client_.doRequest(ctx_, "GET", "/wrong");
  ASSERT_TRUE(wrong.ok());
  Status typed = parseResponse(*wrong, &target);
  ASSERT_FALSE(typed.ok());
  // The text names the type and the field, so a mismatch can be traced without seeing the body.
  EXPECT_THAT(typed.error().text(),
              HasSubstr("failed to parse response: decode ValidateAPIKeyResponse: field "
                        "\"concurrency_limit\": expected "));

  svc_.On("DELETE", "/nothing", Reply::Status(204));
  auto none = client_.doRequest(ctx_, "DELETE", "/nothing");
  ASSERT_TRUE(none.ok());
  // Asked for the raw text, an empty 204 gives an empty string and no error. With a target it
  // fails like the empty 200 above, so callers of routes that answer 204 should pass none.
  auto raw = parseResponseWithRaw(*none);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(*raw, "");
  auto raw_target = parseResponseWithRaw(*none, &target);
  ASSERT_FALSE(raw_target.ok());
  EXPECT_THAT(raw_target.error().text(), ::testing::StartsWith("failed to parse response: "));
}

// A body that stops half way is a failed connection, or the deadline when
// the request's time ran out: never a body that did not parse, and never a
// success, whether or not the caller wants the body. Only a read is known
// to have changed nothing.
TEST_F(ClientTest, ABodyCutShortIsAFailedConnectionOrTheDeadline) {
  constexpr char kBody[] = R"({"user_id":"abcdef"})";
  constexpr char kClosed[] = "the connection closed before the service's whole answer arrived";
  constexpr char kUnknownEffect[] = ", so the request may or may not have taken effect (";
  struct Case {
    std::string name;
    std::string method;
    Reply reply;
    // Set for the stalled replies alone. There the connection stays open with the rest of the body
    // missing, so nothing but the deadline ends the read; a closed connection ends it by itself.
    std::optional<std::chrono::milliseconds> limit;
    std::string text;
    bool deadline;
  };
  const std::vector<Case> cases = {
      {"a read closed after 6 bytes", "GET", Reply::Truncated(kBody, 6, 200, "application/json"),
       std::nullopt, std::string(kClosed) + " (Get \"", false},
      {"a write closed after 6 bytes", "POST", Reply::Truncated(kBody, 6, 200, "application/json"),
       std::nullopt, std::string(kClosed) + kUnknownEffect + "Post \"", false},
      {"a delete closed after 6 bytes", "DELETE",
       Reply::Truncated(kBody, 6, 200, "application/json"), std::nullopt,
       std::string(kClosed) + kUnknownEffect + "Delete \"", false},
      {"a read stalled after 6 bytes", "GET", Reply::Stalled(kBody, 6, 200, "application/json"),
       200ms, "failed to read response: Get \"", true},
      {"a write stalled after 6 bytes", "PUT", Reply::Stalled(kBody, 6, 200, "application/json"),
       200ms, "failed to read response: Put \"", true},
  };
  for (const Case& c : cases) {
    svc_.On(c.method, "/cut", c.reply);
    base::Context ctx = ctx_;
    // A cancel that does nothing, so that the call after the request is right for rows without a
    // limit as well.
    base::CancelFunc cancel = [] {};
    if (c.limit) std::tie(ctx, cancel) = base::WithTimeout(ctx_, *c.limit);
    // The request itself counts as ok because the 200 head arrived. The broken body is remembered
    // in the response and comes out when the response is parsed, which is why it also has to fail
    // for callers who want no body.
    auto cut = client_.doRequestOnce(ctx, c.method, "/cut");
    // Runs before the parsing below, which must still report the deadline: the cause was settled
    // while the body was read and may not turn into a cancellation afterwards.
    cancel();
    ASSERT_TRUE(cut.ok()) << c.name << ": " << cut.error().text();
    ValidateAPIKeyResponse target;
    // A typed null pointer, to reach the form that takes a target while giving it nothing to fill.
    ValidateAPIKeyResponse* no_target = nullptr;
    // Brings the differing result types of the parse functions down to one optional error, so a
    // single loop can check them all.
    auto failure = [](const auto& r) -> std::optional<base::Error> {
      if (r.ok()) return std::nullopt;
      return r.error();
    };
    const std::optional<base::Error> decoded[] = {
        failure(parseResponse(*cut, &target)), failure(parseResponse(*cut, no_target)),
        failure(parseResponse(*cut)), failure(parseResponseWithRaw(*cut))};
    for (const std::optional<base::Error>& failed : decoded) {
      ASSERT_TRUE(failed.has_value()) << c.name;
      const base::Error& err = *failed;
      EXPECT_THAT(err.text(), ::testing::StartsWith(c.text)) << c.name;
      // A message about parsing would point at the service's data when it was the connection or
      // the time that failed.
      EXPECT_THAT(err.text(), Not(HasSubstr("parse"))) << c.name;
      EXPECT_EQ(base::Is(err, base::DeadlineExceeded()), c.deadline)
          << c.name << ": " << err.text();
    }
  }

  // An operation that reads nothing of its answer fails on it as well.
  svc_.On("DELETE", "/api/v1/tests/tags/{id}",
          Reply::Truncated(R"({"message":"deleted"})", 4, 200, "application/json"));
  // DeleteTag returns a bare status, so it could easily take the 200 head for success; the cut
  // body must reach it too.
  Status deleted = client_.DeleteTag(ctx_, "tag-1");
  ASSERT_FALSE(deleted.ok());
  EXPECT_THAT(deleted.error().text(),
              ::testing::StartsWith(std::string(kClosed) + kUnknownEffect + "Delete \""));
}

TEST_F(ClientTest, ClientsOfTwoKeysInManyThreadsEachSendTheirOwn) {
  svc_.On("GET", kWhoAmI, Reply::Json({{"org_id", "o"}}));
  const std::string key_a(64, 'a');
  const std::string key_b(64, 'b');
  Client a(svc_.url(), key_a);
  Client b(svc_.url(), key_b);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The clients are
    // captured by reference, which holds as the threads are joined before the clients leave scope.
    callers.emplace_back([&, t] {
      // Threads 1 and 3 share client a, threads 0 and 2 share b, so each client is used by two
      // threads at once while the other is busy too.
      Client& mine = t % 2 ? a : b;
      for (int i = 0; i < 10; ++i)
        (void)mine.doRequest(ctx_, "GET", kWhoAmI);
    });
  }
  for (auto& t : callers)
    t.join();
  std::map<std::string, int> seen;
  for (const auto& r : svc_.Requests())
    ++seen[r.Header("Authorization")];
  // Two threads of 10 requests make 20 for each key. Comparing the whole map also catches a mixed
  // or missing header, which would appear as a third entry.
  EXPECT_EQ(seen, (std::map<std::string, int>{{"Bearer " + key_a, 20}, {"Bearer " + key_b, 20}}));
}

TEST_F(ClientTest, NewClientsTakeThePackageSettings) {
  // The two slashes at the end must be trimmed, as BaseURL is compared with the plain address. The
  // set address also wins over developer mode, which is on for this client.
  env_.Set({{"TAMSO_BACKEND_URL", svc_.url() + "//"}});
  SetDefaultVersion("9.9.9");
  Client c = NewClientWithDevMode(Credential{"k"}, true);
  // The default version is shared by the whole process, so it is put back at once. The client made
  // before keeps 9.9.9, because it took the version when it was built; those made later fall back
  // to "dev".
  SetDefaultVersion("");
  EXPECT_EQ(c.BaseURL(), svc_.url());
  EXPECT_EQ(c.userAgent(), "tamso-cli/9.9.9");
  EXPECT_EQ(NewClientWithDevMode(Credential{"k"}, false).userAgent(), "tamso-cli/dev");
  // With the address gone the mode decides: off gives the production address, on gives localhost
  // with the port from TAMSO_BACKEND_PORT.
  unsetenv("TAMSO_BACKEND_URL");
  EXPECT_EQ(NewClientWithDevMode(Credential{"k"}, false).BaseURL(), config::kProductionBackendURL);
  env_.Set({{"TAMSO_BACKEND_PORT", "8123"}});
  EXPECT_EQ(NewClientWithDevMode(Credential{"k"}, true).BaseURL(), "http://localhost:8123");
  EXPECT_EQ(c.GetAPIKey(), "k");

  std::vector<std::string> lines;
  debugLogf("before {}", 1);  // no logger: nothing
  SetDebugLogger([&](std::string_view line) { lines.emplace_back(line); });
  debugLogf("retrying {} (attempt {}/{}): {}", "upload", 2, 4, "boom");
  // The logger is set for the process and refers to the local vector, so it has to be removed
  // before the test returns.
  SetDebugLogger(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"retrying upload (attempt 2/4): boom"}));
}

TEST_F(ClientTest, RequestsGoThroughARealProxyUnlessTheServiceIsLoopback) {
  tamso::testing::TinyProxy proxy;
  std::string why = proxy.Start();
  // Start gives the reason it could not run, or an empty string on success; without a working
  // proxy the test is skipped, not failed.
  if (!why.empty()) GTEST_SKIP() << why;
  svc_.On("GET", kWhoAmI, Reply::Json({{"org_id", "via"}}));
  env_.Set({{"HTTP_PROXY", proxy.URL()}});

  // Names under .test are reserved and do not resolve publicly, so this address stands for a
  // service that is not loopback by name, although the port is the local service's.
  Client named("http://service.test:" + std::to_string(svc_.port()), "k");
  auto who = named.ValidateAPIKey(ctx_);
  ASSERT_TRUE(who.ok()) << who.error().text();
  EXPECT_EQ(who->org_id, "via");
  auto proxied = svc_.Requests().back();
  // Via is added by the proxy on the way, which makes it the proof of the route taken. The key
  // passes through unchanged.
  EXPECT_THAT(proxied.Header("Via"), HasSubstr("tinyproxy"));
  EXPECT_EQ(proxied.Header("Authorization"), "Bearer k");

  ASSERT_TRUE(client_.ValidateAPIKey(ctx_).ok());
  // The fixture's client has a loopback address, so the same HTTP_PROXY setting is passed over and
  // no Via appears.
  EXPECT_FALSE(svc_.Requests().back().HasHeader("Via"));
  EXPECT_EQ(svc_.Count("GET", kWhoAmI), 2u);
}

}  // namespace
}  // namespace tamso::api
