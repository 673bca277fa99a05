#include "api/worker_ws_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "api/api_env.h"
#include "base/json/value.h"
#include "platform/http/tinyproxy.h"
#include "support/fake_websocket.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using harness::FakeWebSocket;
using harness::WsPeer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kDialHint =
    "check sandbox network permissions, HTTP_PROXY/HTTPS_PROXY, and trusted CA certificates";

StepDefinition TapStep(std::string id = "s1") {
  return StepDefinition{id, "tap", "action", "Tap login", 2, 0};
}

nlohmann::json StepMessage(const std::string& step_id, const std::string& status) {
  return {{"event_type", "STEP_EXECUTION"}, {"step_id", step_id}, {"status", status}};
}

// Waits for cond, polling.
bool Eventually(const std::function<bool()>& cond, base::Duration limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class WorkerWSClientTest : public ::testing::Test {
 protected:
  // Connects the client and returns the worker's side.
  std::shared_ptr<WsPeer> ConnectPeer(const std::string& path = "/worker") {
    Status st = client_->Connect(ctx_, ws_.url(path));
    EXPECT_TRUE(st.ok()) << st.error().text();
    return ws_.Accept();
  }

  testing::CleanEnv env_;
  FakeWebSocket ws_;
  std::unique_ptr<WorkerWSClient> client_ = NewWorkerWSClient("run-1");
  base::Context ctx_;
};

TEST_F(WorkerWSClientTest, AStepGoesOutAndItsResultComesBack) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_EQ(client_->workflowRunID(), "run-1");
  // No request headers of our own.
  EXPECT_EQ(peer->Header("User-Agent"), "");
  EXPECT_EQ(peer->Header("Authorization"), "");

  ASSERT_TRUE(client_->SendStepExecution(ctx_, "test-9", false, TapStep()).ok());
  auto frame = peer->Receive();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->text);
  EXPECT_EQ(frame->payload,
            R"({"event_type":"STEP_EXECUTION","action":"EXECUTE","step_details":{"steps":[)"
            R"({"id":"s1","type":"tap","step_type":"action","step_description":"Tap login",)"
            R"("index":2}],"testId":"test-9","is_simulation":false}})"
            "\n");

  peer->SendJson(StepMessage("s1", "running"));
  peer->SendJson(StepMessage("other", "completed"));
  peer->SendJson(StepMessage("s1", "failed"));
  peer->SendJson(StepMessage("s1", "cancelled"));
  peer->SendJson(
      {{"event_type", "STEP_EXECUTION"},
       {"step_id", "s1"},
       {"status", "completed"},
       {"success", true},
       {"duration_ms", 1234},
       {"actions_taken", {{{"type", "tap"}, {"coordinates", {{"x", 10}, {"y", 20}}}}}},
       {"result", {{"success", true}, {"reasoning", "done"}, {"action_value", {1, 2}}}}});
  std::vector<std::string> progress;
  auto result = client_->WaitForStepResultWithProgress(
      ctx_, "s1", 10s, [&](const StepStreamMessage& m) { progress.push_back(m.status); });
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(progress, (std::vector<std::string>{"running", "failed", "cancelled"}));
  EXPECT_EQ(result->status, "completed");
  EXPECT_EQ(result->success, std::optional<bool>(true));
  EXPECT_EQ(result->duration_ms, 1234);
  ASSERT_EQ(result->actions_taken.size(), 1u);
  ASSERT_TRUE(result->actions_taken[0].coordinates);
  EXPECT_EQ(result->actions_taken[0].coordinates->y, 20);
  ASSERT_TRUE(result->result);
  EXPECT_EQ(result->result->reasoning, "done");
  EXPECT_EQ(result->result->action_value.text, "[1,2]");

  // Terminal statuses; success may be absent.
  for (const char* status : {"error", "canceled"}) {
    peer->SendJson(StepMessage("s2", status));
    auto r = client_->WaitForStepResultWithProgress(ctx_, "s2", 10s, nullptr);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->status, status);
    EXPECT_FALSE(r->success.has_value());
  }
}

TEST_F(WorkerWSClientTest, TaskListsAndRawMessages) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  nlohmann::json task = {
      {"id", "s1"}, {"type", "tap"}, {"step_type", "action"}, {"step_description", "x"}};
  ASSERT_TRUE(client_->SendTaskList(ctx_, {task}).ok());
  auto frame = peer->Receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload,
            R"({"event_type":"TASK_LIST","tasks":[{"id":"s1","step_description":"x",)"
            R"("step_type":"action","type":"tap"}]})"
            "\n");
  ASSERT_TRUE(client_->SendRaw(ctx_, base::json::Value{{"hello", "<worker>"}}).ok());
  frame = peer->Receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, "{\"hello\":\"\\u003cworker\\u003e\"}\n");
}

TEST_F(WorkerWSClientTest, WorkerPingsAreAnsweredAndNeverQueued) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  // Were it queued, this ping would end the wait below as the step's result.
  peer->SendJson({{"type", "ping"},
                  {"id", "w-1"},
                  {"event_type", "STEP_EXECUTION"},
                  {"step_id", "s1"},
                  {"status", "completed"}});
  auto pong = peer->Receive();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, "{\"id\":\"w-1\",\"type\":\"pong\"}\n");
  // A protocol-level ping is answered by the connection itself.
  peer->Ping("proto");
  EXPECT_TRUE(peer->WaitForPong());
  EXPECT_EQ(client_->Messages()->size(), 0u);

  peer->SendJson(StepMessage("s1", "error"));
  auto r = client_->WaitForStepResultWithProgress(ctx_, "s1", 10s, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, "error");
}

TEST_F(WorkerWSClientTest, TheClientPingsOnItsInterval) {
  client_->SetPingInterval(100ms);
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  int64_t before = base::Time::Now().UnixNanos();
  auto ping = peer->ReceiveJson();
  int64_t after = base::Time::Now().UnixNanos();
  ASSERT_TRUE(ping);
  EXPECT_EQ((*ping)["type"], "ping");
  std::string id = (*ping)["id"];
  ASSERT_TRUE(std::regex_match(id, std::regex("cli-[0-9]+"))) << id;
  int64_t id_nanos = std::stoll(id.substr(4));
  EXPECT_GT(id_nanos, before - int64_t(1e9));
  EXPECT_LE(id_nanos, after);
  ASSERT_TRUE((*ping)["timestamp"].is_number_float());
  double ts = (*ping)["timestamp"];
  EXPECT_GE(ts, static_cast<double>(id_nanos) / 1e9 - 1e-3);
  EXPECT_LE(ts, static_cast<double>(after) / 1e9 + 1e-3);
  auto second = peer->ReceiveJson();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["type"], "ping");
}

TEST_F(WorkerWSClientTest, OtherMessagesGoToTheGeneralQueueInOrder) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  peer->SendJson(
      {{"event_type", "CONNECTION"}, {"status", "connected"}, {"workflow_run_id", "run-1"}});
  peer->SendJson({{"event_type", "LOG"}, {"data", {{"line", "hello"}}}, {"timestamp", 1.5}});
  peer->SendText("not json at all");
  peer->SendBinary(R"({"event_type":"DEVICE_INIT_STATUS","status":"ready"})");
  // More than the queue holds: the reader waits for room instead of dropping.
  for (int i = 0; i < 150; ++i)
    peer->SendJson({{"event_type", "LOG"}, {"data", i}});

  auto queue = client_->Messages();
  auto next = [&]() -> WorkerMessage {
    auto m = queue->Recv(ctx_);
    EXPECT_TRUE(m.ok() && m->has_value());
    return m.ok() && m->has_value() ? **m : WorkerMessage{};
  };
  WorkerMessage conn = next();
  EXPECT_EQ(conn.event_type, "CONNECTION");
  EXPECT_EQ(conn.status, "connected");
  EXPECT_EQ(conn.workflow_run_id, "run-1");
  WorkerMessage log = next();
  EXPECT_EQ(log.data.text, R"({"line":"hello"})");
  EXPECT_EQ(log.timestamp, 1.5);
  EXPECT_EQ(log.Raw, R"({"data":{"line":"hello"},"event_type":"LOG","timestamp":1.5})");
  WorkerMessage garbage = next();
  EXPECT_EQ(garbage.event_type, "");
  EXPECT_EQ(garbage.Raw, "not json at all");
  WorkerMessage binary = next();
  EXPECT_EQ(binary.event_type, "DEVICE_INIT_STATUS");
  EXPECT_EQ(binary.status, "ready");
  for (int i = 0; i < 150; ++i)
    EXPECT_EQ(next().data.text, std::to_string(i));
}

TEST_F(WorkerWSClientTest, WorkerErrorsEndTheWait) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  peer->SendJson({{"event_type", "ERROR"}, {"message", "device lost"}});
  EXPECT_EQ(client_->WaitForStepResultWithProgress(ctx_, "s1", 10s, nullptr).error().text(),
            "backend error: device lost");
  for (nlohmann::json body : {nlohmann::json{{"event_type", "ERROR"}},
                              nlohmann::json{{"event_type", "ERROR"}, {"message", ""}},
                              nlohmann::json{{"event_type", "ERROR"}, {"message", 5}}}) {
    peer->SendJson(body);
    EXPECT_EQ(client_->WaitForStepResultWithProgress(ctx_, "s1", 10s, nullptr).error().text(),
              "backend error (unknown)")
        << body.dump();
  }
}

TEST_F(WorkerWSClientTest, TheWaitEndsWithItsDeadlineOrTheCallersContext) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  peer->SendJson(StepMessage("other", "completed"));
  auto timed_out = client_->WaitForStepResultWithProgress(ctx_, "s1", 200ms, nullptr);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_TRUE(base::Is(timed_out.error(), base::DeadlineExceeded()));
  // The message of the other step was dropped, not put back.
  EXPECT_EQ(client_->Messages()->size(), 0u);

  auto [cancelled, cancel] = base::WithCancel(ctx_);
  cancel();
  auto r = client_->WaitForStepResultWithProgress(cancelled, "s1", 10s, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), base::Canceled()));
}

TEST_F(WorkerWSClientTest, ADroppedConnectionEndsTheWaitAndAReconnectResumes) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  auto old_messages = client_->Messages();
  peer->Drop();
  auto r = client_->WaitForStepResultWithProgress(ctx_, "s1", 10s, nullptr);
  ASSERT_FALSE(r.ok());
  const std::string text = r.error().text();
  EXPECT_TRUE(text == "connection closed" ||
              text ==
                  "connection error: read error: websocket: close 1006 (abnormal closure): "
                  "unexpected EOF")
      << text;
  EXPECT_TRUE(Eventually([&] { return !client_->IsConnected(); }));
  EXPECT_EQ(client_->SendStepExecution(ctx_, "", false, TapStep()).error().text(), "not connected");
  EXPECT_EQ(client_->SendRaw(ctx_, base::json::Value::object()).error().text(), "not connected");
  // The reader closed its queue.
  auto end = old_messages->Recv(ctx_);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());

  ASSERT_TRUE(client_->Reconnect(ctx_, ws_.url("/worker")).ok());
  auto again = ws_.Accept();
  ASSERT_TRUE(again);
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_NE(client_->Messages(), old_messages);
  ASSERT_TRUE(client_->SendStepExecution(ctx_, "", true, TapStep("s2")).ok());
  auto sent = again->ReceiveJson();
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["step_details"]["is_simulation"], true);
  EXPECT_FALSE((*sent)["step_details"].contains("testId"));
  again->SendJson(StepMessage("s2", "completed"));
  auto done = client_->WaitForStepResultWithProgress(ctx_, "s2", 10s, nullptr);
  ASSERT_TRUE(done.ok()) << done.error().text();
}

TEST_F(WorkerWSClientTest, AClientWhoseConnectionDroppedConnectsAgainWithNewQueues) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  auto old_messages = client_->Messages();
  peer->Drop();
  ASSERT_TRUE(Eventually([&] { return !client_->IsConnected(); }));
  auto again = ConnectPeer();
  ASSERT_TRUE(again);
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_NE(client_->Messages(), old_messages);
  again->SendJson({{"event_type", "LOG"}, {"data", "after"}});
  auto m = client_->Messages()->Recv(ctx_);
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_EQ((*m)->data.text, "\"after\"");
  again->SendJson(StepMessage("s1", "completed"));
  auto r = client_->WaitForStepResultWithProgress(ctx_, "s1", 10s, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text();
}

TEST_F(WorkerWSClientTest, AReconnectRetiresTheTasksOfTheReplacedConnection) {
  client_->SetPingInterval(50ms);
  auto first = ConnectPeer();
  ASSERT_TRUE(first);
  ASSERT_TRUE(client_->Reconnect(ctx_, ws_.url("/worker")).ok());
  auto second = ws_.Accept();
  ASSERT_TRUE(second);
  // The replaced connection was closed without a close frame.
  EXPECT_TRUE(first->WaitClosed());
  EXPECT_FALSE(first->close_frame());
  // Its ending tasks leave the new connection alone: by the new connection's
  // third ping the old ping task would have ticked too.
  std::optional<nlohmann::json> ping;
  for (int i = 0; i < 3; ++i)
    ping = second->ReceiveJsonWhere([](const nlohmann::json& j) { return j["type"] == "ping"; });
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_EQ(client_->Errors()->size(), 0u);
  EXPECT_TRUE(ping);
}

TEST_F(WorkerWSClientTest, CloseSendsNormalClosureOnceAndSendingStops) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  // A read is pending inside the connection while it closes: the read task
  // reads on after delivering a message.
  peer->SendJson({{"event_type", "LOG"}, {"data", "before"}});
  auto m = client_->Messages()->Recv(ctx_);
  ASSERT_TRUE(m.ok() && m->has_value());
  EXPECT_TRUE(client_->Close().ok());
  EXPECT_TRUE(peer->WaitClosed());
  auto frame = peer->close_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->first, 1000);
  EXPECT_EQ(frame->second, "client closing");
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_TRUE(client_->Close().ok());
  EXPECT_EQ(client_->SendStepExecution(ctx_, "t", false, TapStep()).error().text(),
            "not connected");
  EXPECT_EQ(client_->SendTaskList(ctx_, {}).error().text(), "not connected");
  // The closed reader ends its queue, and the waiter hears of it.
  auto r = client_->WaitForStepResultWithProgress(ctx_, "s1", 5s, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "connection closed");

  // A closed client comes back through Reconnect.
  ASSERT_TRUE(client_->Reconnect(ctx_, ws_.url("/worker")).ok());
  EXPECT_TRUE(ws_.Accept());
  EXPECT_TRUE(client_->IsConnected());
}

TEST_F(WorkerWSClientTest, ConnectFailuresAndAddresses) {
  auto peer = ConnectPeer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(client_->Connect(ctx_, ws_.url("/worker")).error().text(), "already connected");
  ASSERT_TRUE(client_->SendRaw(ctx_, base::json::Value{{"still", "open"}}).ok());
  EXPECT_TRUE(peer->ReceiveJson());
  ASSERT_TRUE(client_->Close().ok());

  // http is dialled as ws, https as wss.
  std::string http_url = "http://127.0.0.1:" + std::to_string(ws_.port()) + "/worker?token=secret";
  ASSERT_TRUE(client_->Connect(ctx_, http_url).ok());
  auto via_http = ws_.Accept();
  ASSERT_TRUE(via_http);
  EXPECT_EQ(via_http->target(), "/worker?token=secret");
  ASSERT_TRUE(client_->Close().ok());

  std::string https_url =
      "https://127.0.0.1:" + std::to_string(ws_.port()) + "/worker?token=secret";
  Status tls = client_->Connect(ctx_, https_url);
  ASSERT_FALSE(tls.ok());
  EXPECT_THAT(tls.error().text(), HasSubstr(std::string("WebSocket connection failed; ") +
                                            kDialHint + ": dial wss://"));
  EXPECT_THAT(tls.error().text(), Not(HasSubstr("secret")));
  EXPECT_FALSE(client_->IsConnected());

  ws_.RefuseNextHandshake(403);
  Status refused = client_->Connect(ctx_, ws_.url("/worker"));
  EXPECT_EQ(refused.error().text(), std::string("WebSocket connection failed; ") + kDialHint +
                                        ": websocket: bad handshake (HTTP 403 Forbidden)");

  EXPECT_THAT(client_->Connect(ctx_, "http://[::1").error().text(),
              HasSubstr("invalid WebSocket URL: "));
  EXPECT_THAT(client_->Reconnect(ctx_, "http://[::1").error().text(),
              HasSubstr("invalid WebSocket URL: "));

  ws_.RefuseNextHandshake(401);
  Status re = client_->Reconnect(ctx_, ws_.url("/worker"));
  EXPECT_EQ(re.error().text(), std::string("WebSocket reconnection failed; ") + kDialHint +
                                   ": websocket: bad handshake (HTTP 401 Unauthorized)");
  EXPECT_FALSE(client_->IsConnected());
}

// Through a real CONNECT proxy. Our rule never proxies loopback addresses, so
// the worker is addressed as worker.test, a name only the proxy resolves (to
// 127.0.0.1, see TinyProxy).
TEST_F(WorkerWSClientTest, StepsAndResultsThroughAConnectProxy) {
  tamso::testing::TinyProxy proxy({"worker.test"});
  if (std::string why = proxy.Start(); !why.empty()) GTEST_SKIP() << why;
  env_.Set({{"HTTP_PROXY", proxy.URL()}, {"NO_PROXY", "example.com"}});
  std::string url = "http://worker.test:" + std::to_string(ws_.port()) + "/worker";
  ASSERT_TRUE(client_->Connect(ctx_, url).ok());
  auto peer = ws_.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(client_->SendStepExecution(ctx_, "t", false, TapStep()).ok());
  auto step = peer->ReceiveJson();
  ASSERT_TRUE(step);
  EXPECT_EQ((*step)["event_type"], "STEP_EXECUTION");
  peer->SendJson({{"type", "ping"}, {"id", "via-proxy"}});
  auto pong = peer->ReceiveJson();
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["id"], "via-proxy");
  peer->SendJson(StepMessage("s1", "completed"));
  ASSERT_TRUE(client_->WaitForStepResultWithProgress(ctx_, "s1", 10s, nullptr).ok());

  peer->Drop();
  EXPECT_TRUE(Eventually([&] { return !client_->IsConnected(); }));
  ASSERT_TRUE(client_->Reconnect(ctx_, url).ok());
  auto again = ws_.Accept();
  ASSERT_TRUE(again);
  ASSERT_TRUE(client_->Close().ok());
  EXPECT_TRUE(again->WaitClosed());
  ASSERT_TRUE(again->close_frame());
  EXPECT_EQ(again->close_frame()->first, 1000);
  EXPECT_THAT(proxy.Log(), HasSubstr("CONNECT worker.test:" + std::to_string(ws_.port())));
  EXPECT_EQ(ws_.accepted(), 2u);
}

}  // namespace
}  // namespace tamso::api
