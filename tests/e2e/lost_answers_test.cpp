// Starts and creations whose answer the program does not see whole: the
// command line and the MCP server say what may have happened and the command
// that looks, never "could not be started" or a retry, and exit 1; a device
// that may have started is named with the command that stops it. A run whose
// follow the service cuts off by refusing the key may still be going, and is
// neither cancelled nor failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_devices.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness::lost_answers {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Crosses two front ends with four kinds of work and five faults, and runs the real program once
// for each pair that makes sense. Roads gives the command, the MCP call and the expected words;
// LostAnswerWorld plants the fault on the route that starts the work before the program is
// launched. The command line's output or the MCP tool's record is then brought to one text and one
// exit code, so that a single switch on the fault judges both. The service's request counts show
// whether a start was sent again.
constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kExecuteTest[] = "/api/v1/execution/api/execute_test_id_async";
constexpr char kExecuteWorkflow[] = "/api/v1/workflow-executions";
constexpr char kCreateTest[] = "/api/v1/tests/create";
// The placeholder stands for whichever run is cancelled, so a count on this route does not depend
// on knowing the id.
constexpr char kCancelTest[] = "/api/v1/execution/tests/status/cancel/{id}";
constexpr char kCancelWorkflow[] = "/api/v1/workflows/status/cancel/{id}";
// The run's id in the pushed events and in the start's answer alike; the program must give it back
// when it loses sight of the run.
constexpr char kLostTask[] = "7a000000-0000-4000-8000-0000000000ff";

// The three in the middle all leave the program without a whole answer, so it must speak of them
// alike and they share one set of expectations. Whether the service acted differs between them,
// and Acted accounts for that. In the last one the start itself succeeds and the trouble comes
// later.
enum class Fault {
  kBusyThenAnswered,  // 503, then the route's answer
  kResetBeforeActing,
  kResetAfterActing,
  kCutAnswer,
  kKeyRefusedWhileFollowed,
};

std::string FaultName(Fault f) {
  switch (f) {
    case Fault::kBusyThenAnswered:
      return "503 then success";
    case Fault::kResetBeforeActing:
      return "a reset before the service acted";
    case Fault::kResetAfterActing:
      return "a reset after the service acted";
    case Fault::kCutAnswer:
      return "a cut answer";
    case Fault::kKeyRefusedWhileFollowed:
      return "a 401 while the run is followed";
  }
  // Reached just for a value outside the enum; with no default label, a compiler can warn when a
  // new fault is left out of the switch.
  return "";
}

enum class Work { kTestRun, kWorkflowRun, kDeviceStart, kTestCreate };

// One kind of work as both front ends ask for it: cli for the command line, tool and arguments for
// the MCP server. The method and route say where the fault is planted and which requests are
// counted, so they must be the ones that both forms end up calling.
struct WorkRoad {
  Work work;
  std::string name;
  std::string method;
  std::string route;
  std::vector<std::string> cli;  // after "tamso"
  std::string tool;
  json arguments;
  std::string may_have;  // what an unknown outcome says may have happened
  std::string look;      // the command that shows it on the command line
  std::string mcp_look;  // what the MCP server names instead, when not the same
};

// One protocol line.
std::string Message(const json& message) {
  return message.dump() + "\n";
}

// The record of the answer to call 2 on standard output, or null.
json ToolRecord(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The output is read while the server may still be writing, so the last line can be half a
    // message; it fails to parse, is skipped, and is whole on a later poll.
    json message = json::parse(line, nullptr, false);
    // The answer to initialize has id 1, and a notification without an id counts as 0, so neither
    // is taken for the tool's answer.
    if (message.is_discarded() || message.value("id", 0) != 2) continue;
    const json result = message.value("result", json::object());
    json content = result.value("structuredContent", json::object());
    // Without structured content, the record is read from the text of the first content item,
    // which is then expected to be JSON.
    if (content.empty() && result.contains("content") && !result["content"].empty()) {
      content = json::parse(result["content"][0].value("text", ""), nullptr, false);
    }
    return content;
  }
  // Null means "not yet" to the caller, which polls until it gets something else.
  return nullptr;
}

// The stand-in organisation with one fault on the road's route.
class LostAnswerWorld {
 public:
  LostAnswerWorld(const WorkRoad& road, Fault fault) : stand_in_(svc_), project_(kProject) {
    stand_in_.devices().ListStartedSessions();
    // Sets a worker address for three session ids before any device starts; n = 1 gives
    // 00000000-0000-4000-8000-000000000001. An id has 36 characters, so it fits the buffer with
    // its closing zero.
    for (int n = 1; n <= 3; ++n) {
      char run[40];
      std::snprintf(run, sizeof run, "00000000-0000-4000-8000-%012d", n);
      stand_in_.devices().SetWorkerURL(run, std::string("wss://worker.example/ws/") + run);
    }
    switch (fault) {
      case Fault::kBusyThenAnswered:
        svc_.Script(road.method, road.route, {Reply::Error(503, "busy")});
        break;
      case Fault::kResetBeforeActing:
        svc_.Script(road.method, road.route, {Reply::Drop()});
        break;
      case Fault::kResetAfterActing:
        svc_.Script(road.method, road.route, {Reply::DropAfterActing()});
        break;
      case Fault::kCutAnswer:
        svc_.Script(road.method, road.route, {Reply::CutAfterActing(4)});
        break;
      case Fault::kKeyRefusedWhileFollowed:
        keyRefusedAfterStart(road);
        break;
    }
  }

  // Each call gives the same service, home and project, so a later device stop acts on the world
  // in which the start was lost. The key comes from the environment, which decides the advice
  // expected when it is refused. The options point to this object's service, so the world must
  // outlive the run.
  RunOptions Options(std::vector<std::string> args) const {
    return {
        .args = std::move(args),
        .env = {{"TAMSO_API_KEY", stand_in_.org().api_key}, {"TAMSO_PROJECT_DIR", project_.root()}},
        .service = &svc_,
        .home = home_.path(),
        .cwd = project_.root(),
        .timeout = std::chrono::milliseconds(120000)};
  }

  FakeService& svc() { return svc_; }
  FakeDevices& devices() { return stand_in_.devices(); }

 private:
  // The start is answered and the run reported running once; then the event
  // stream closes and the service refuses the key on every request.
  void keyRefusedAfterStart(const WorkRoad& road) {
    EventStream* stream = &svc_.Events();
    const bool workflow = road.work == Work::kWorkflowRun;
    // Replaces the route's own handler. The events go out before the start is answered, so the run
    // has been reported as running by the time the stream breaks off.
    svc_.On("POST", road.route, [this, stream, workflow](const RecordedRequest&) {
      if (workflow) {
        stream->Push("workflow_started", {{"workflow",
                                           {{"workflow_name", "Smoke"},
                                            {"task",
                                             {{"id", kLostTask},
                                              {"status", "running"},
                                              {"total_tests", 2},
                                              {"completed_tests", 0},
                                              {"passed_tests", 0},
                                              {"failed_tests", 0}}}}}});
      } else {
        stream->Push("test_started", {{"test",
                                       {{"id", kLostTask},
                                        {"task_id", kLostTask},
                                        {"status", "running"},
                                        {"progress", 10},
                                        {"current_step", "Launching app"},
                                        {"test_name", "Login"}}}});
      }
      stream->Abort();
      // Set before the start's own reply is returned, so no later request can slip through with
      // the key still accepted.
      revoked_ = true;
      return Reply::Json({{"task_id", kLostTask}, {"status", "queued"}});
    });
    const std::string start = road.route;
    svc_.RewriteReplies([this, start](const RecordedRequest& r, Reply& reply) {
      // The start's reply may be rewritten when the flag is already set; without the exception for
      // its route, the start would be answered 401 and there would be no run to lose sight of.
      if (revoked_ && r.route != start) {
        reply = Reply::Error(401, "Not authenticated", "Invalid or missing API key");
      }
    });
  }

  FakeService svc_;
  StandInOrganisation stand_in_;
  TempWorktree project_;
  TempDir home_;
  // Written by the start's handler and read while other requests are answered, which may happen on
  // different threads.
  std::atomic<bool> revoked_{false};
};

// The expected phrases are searched for in the program's output word for word. Test create alone
// fills mcp_look: its MCP answer must name list_remote_tests, while for the other three the MCP
// answer must name the same command as the command line.
std::vector<WorkRoad> Roads(const SampleOrganisation& org) {
  return {
      {Work::kTestRun,
       "test run",
       "POST",
       kExecuteTest,
       {"test", "run", org.login_test_id, "--no-open"},
       "run_test",
       {{"test_name", org.login_test_id}},
       "the test run may have started",
       "tamso test history " + org.login_test_id},
      {Work::kWorkflowRun,
       "workflow run",
       "POST",
       kExecuteWorkflow,
       {"workflow", "run", org.workflow_id, "--no-open"},
       "run_workflow",
       {{"workflow_name", org.workflow_id}},
       "the workflow run may have started",
       "tamso workflow history " + org.workflow_id},
      {Work::kDeviceStart,
       "device start",
       "POST",
       FakeDevices::kStart,
       {"device", "start", "--platform", "ios", "--open=false"},
       "start_device_session",
       {{"platform", "ios"}, {"no_open", true}},
       "the device may have started",
       "tamso device list"},
      {Work::kTestCreate,
       "test create",
       "POST",
       kCreateTest,
       {"test", "create", "Fresh", "--platform", "ios", "--app", org.app_id, "--no-open"},
       "create_test",
       {{"name", "Fresh"},
        {"platform", "ios"},
        {"app_id", org.app_id},
        {"yaml_content",
         "test:\n    blocks:\n        - type: instructions\n          step_description: Tap "
         "Pay\n"}},
       "the test may have been created",
       "tamso test remote",
       "list_remote_tests"},
  };
}

// How many of the start requests the route itself answered.
size_t Acted(Fault fault, size_t requests) {
  // In these two faults the first request never reached the route's handler. Two requests after a
  // 503 give 1, and a single request reset before acting gives 0. The count must be at least 1, as
  // the subtraction is unsigned.
  if (fault == Fault::kBusyThenAnswered || fault == Fault::kResetBeforeActing) {
    return requests - 1;
  }
  return requests;
}

// The session ids that a lost device start names with the command that
// stops it.
std::vector<std::string> NamedStops(const std::string& text) {
  // The match stops at the first character that cannot belong to an id, such as the quote or
  // backslash that follows it in dumped JSON.
  std::vector<std::string> ids;
  static const std::regex stop("tamso device stop --session-id ([0-9a-f-]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), stop), end; it != end; ++it) {
    // Repeats are kept, so a session named twice counts as two and fails the caller's comparison.
    ids.push_back((*it)[1]);
  }
  return ids;
}

struct Front {
  std::string name;
  bool mcp;
};

TEST(LostAnswersTest, EveryFrontEndSaysAStartWhoseAnswerWasLostMayHaveHappened) {
  const SampleOrganisation sample;
  const Fault faults[] = {Fault::kBusyThenAnswered, Fault::kResetBeforeActing,
                          Fault::kResetAfterActing, Fault::kCutAnswer,
                          Fault::kKeyRefusedWhileFollowed};
  for (const Front& front : {Front{"CLI", false}, Front{"MCP", true}}) {
    for (const WorkRoad& road : Roads(sample)) {
      for (Fault fault : faults) {
        const bool runs = road.work == Work::kTestRun || road.work == Work::kWorkflowRun;
        // Only a run is followed.
        if (fault == Fault::kKeyRefusedWhileFollowed && !runs) continue;
        SCOPED_TRACE(front.name + " / " + road.name + " / " + FaultName(fault));
        // A new world for each combination, so that request counts start at zero and no fault,
        // session or refused key carries over.
        LostAnswerWorld world(road, fault);

        std::string said;
        int exit_code = 0;
        json record;
        if (!front.mcp) {
          RunResult r = RunTamso(world.Options(road.cli));
          // Both streams together: the checks ask what the user is told, not on which stream.
          said = r.out + r.err;
          exit_code = r.exit_code;
        } else {
          PipeSession session(TamsoBinary(), world.Options({"mcp", "serve"}));
          // The three messages go out at once, without waiting for the answer to initialize; id 2
          // is the one ToolRecord looks for.
          session.Send(Message({{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"method", "initialize"},
                                {"params",
                                 {{"protocolVersion", "2025-06-18"},
                                  {"capabilities", json::object()},
                                  {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}) +
                       Message({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) +
                       Message({{"jsonrpc", "2.0"},
                                {"id", 2},
                                {"method", "tools/call"},
                                {"params", {{"name", road.tool}, {"arguments", road.arguments}}}}));
          // The input stays open until the answer is there and is closed afterwards to let the
          // server end.
          ASSERT_TRUE(WaitFor([&] { return !ToolRecord(session.Out()).is_null(); }, "the answer"))
              << session.Out() << session.Err();
          record = ToolRecord(session.Out());
          session.CloseInput();
          RunResult r = session.Wait();
          said = record.dump();
          // A tool's failure is not the server's exit code, so one is derived from the record to
          // hold both front ends to the same numbers; a record without success counts as failed.
          exit_code = record.value("success", false) ? 0 : 1;
        }

        // Counted after the program has ended, so a late second attempt would be seen too.
        const size_t requests = world.svc().Count(road.method, road.route);
        switch (fault) {
          case Fault::kBusyThenAnswered:
            EXPECT_EQ(exit_code, 0) << said;
            // The 503 and the repeat that succeeded: a busy answer says that nothing was started,
            // so sending again cannot start the work twice.
            EXPECT_EQ(requests, 2u) << world.svc().Describe();
            break;
          case Fault::kResetBeforeActing:
          case Fault::kResetAfterActing:
          case Fault::kCutAnswer: {
            EXPECT_EQ(exit_code, 1) << said;
            // Sent once: a start is never repeated after it went out.
            EXPECT_EQ(requests, 1u) << world.svc().Describe();
            EXPECT_THAT(said, HasSubstr(road.may_have));
            EXPECT_THAT(said, Not(HasSubstr("could not be started")));
            EXPECT_THAT(said, Not(HasSubstr("Failed to create")));
            EXPECT_THAT(said, Not(HasSubstr("Retry")));
            if (front.mcp) {
              // Suggesting one of the starting tools as a next step would be advice to retry, even
              // if the text never says so.
              for (const json& step : record.value("next_steps", json::array())) {
                EXPECT_THAT(step.value("tool", ""),
                            Not(::testing::AnyOf("run_test", "run_workflow", "start_device_session",
                                                 "create_test")))
                    << step.dump();
              }
            }
            // The command that looks; for a device the session it may have
            // made, with the command that stops it.
            EXPECT_THAT(said,
                        HasSubstr(front.mcp && !road.mcp_look.empty() ? road.mcp_look : road.look))
                << said;
            if (road.work == Work::kDeviceStart) {
              const std::vector<std::string> named = NamedStops(said);
              // One stop command for each session the service really made: none after a reset
              // before acting, one after a reset that followed it or a cut answer.
              EXPECT_EQ(named.size(), Acted(fault, requests)) << said;
              for (const std::string& id : named) {
                // Following the advice proves that the id named is the real one. The fault sits on
                // the start route, so the stop is answered normally.
                RunResult stopped =
                    RunTamso(world.Options({"device", "stop", "--session-id", id, "--json"}));
                EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
              }
              // Holds in the case without a named session as well, where the loop did nothing and
              // no device may have been started.
              EXPECT_TRUE(world.devices().Active().empty())
                  << json(world.devices().Active()).dump();
            }
            break;
          }
          // The start was answered, so the run exists and its id is known; what is unknown is how
          // it ends. That rules out success, failure and cancelling alike.
          case Fault::kKeyRefusedWhileFollowed:
            EXPECT_EQ(exit_code, 1) << said;
            EXPECT_EQ(requests, 1u) << world.svc().Describe();
            EXPECT_THAT(said, HasSubstr("may still be going"));
            // The key came from TAMSO_API_KEY: every front end names the
            // variable, which signing in does not mend.
            EXPECT_THAT(said, HasSubstr("TAMSO_API_KEY holds a key the service rejects"));
            EXPECT_THAT(said, Not(HasSubstr("tamso auth login")));
            EXPECT_THAT(said, Not(HasSubstr("cancelled")));
            EXPECT_THAT(said, Not(HasSubstr("Retry")));
            EXPECT_THAT(said, Not(HasSubstr("Re-run")));
            EXPECT_THAT(said, Not(HasSubstr("Live Report:")));
            if (front.mcp) {
              // The record keeps the task id next to the unknown status, so that the agent can
              // still ask about the run.
              EXPECT_EQ(record.value("status", ""), "unknown") << said;
              EXPECT_EQ(record.value("task_id", ""), kLostTask) << said;
            } else {
              // The status command takes the test's id for a test run but the task's id for a
              // workflow run, as in "tamso workflow status 7a000000-0000-4000-8000-0000000000ff".
              EXPECT_THAT(said, HasSubstr(road.work == Work::kTestRun
                                              ? "tamso test status " + sample.login_test_id
                                              : std::string("tamso workflow status ") + kLostTask));
            }
            // Nobody asked for the run to end.
            EXPECT_EQ(world.svc().Count("POST", kCancelTest), 0u);
            EXPECT_EQ(world.svc().Count("POST", kCancelWorkflow), 0u);
            break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tamso::harness::lost_answers
