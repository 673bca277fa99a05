/*
 * Exercises how a waiting run is cancelled by signals, then the cancel commands and the choice to
 * open a report. The interrupt handler takes ends from a channel: the first cancels the wait's
 * context and, if a task id is known, sends a cancel request, and a later SIGINT can force exit
 * code 130. Most signal cases feed the channel directly and record exits through a callback, so
 * the suite itself lives on; one signals a separate driver process. Because the handler works on
 * its own thread, cases wait for a line, an event or an emptied channel before they check.
 */
#include "cmd/kit/run_interrupt.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "api/executions.h"
#include "api/families.h"
#include "cli/command.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/run_cancel/run_cancel.h"
#include "cmd/run_start/run_options.h"
#include "cmd/run_start/run_shared.h"
#include "platform/http/http.h"
#include "platform/proc/proc.h"
#include "platform/scoped_env.h"
#include "platform/signal/ends.h"
#include "progress/run.h"
#include "progress/sink.h"
#include "support/fake_families.h"
#include "support/fake_service.h"
#include "support/output_lines.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/unfaked_services.h"
#include "support/wait_for.h"
#include "ui/testing.h"
#include "ui/ui.h"

namespace tamso::cmd {
namespace {

using harness::FakeService;
using harness::Reply;
using namespace std::chrono_literals;

// Collects the output kit's lines.
class Lines : public harness::OutputLines {
 public:
  std::vector<std::string> Get() { return lines(); }
  ::testing::AssertionResult WaitFor(const std::string& line) {
    // The lines are fetched anew on each poll, because the handler's thread adds to them while the
    // test waits.
    return harness::WaitFor(
        [&] {
          std::vector<std::string> lines = Get();
          return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        "the line \"" + line + "\"");
  }
};

// Takes the place of ending the process. The handler reports exit codes from its own thread, so
// adding and reading both take the lock, and readers get a copy.
struct Exits {
  std::mutex mu;
  std::vector<int> codes;
  void Add(int c) {
    std::lock_guard lock(mu);
    codes.push_back(c);
  }
  std::vector<int> Get() {
    std::lock_guard lock(mu);
    return codes;
  }
  ::testing::AssertionResult WaitCount(size_t n) {
    // Get takes the lock itself, so this must not be called with mu held. It waits for at least n
    // codes; the exact list is compared after stop.
    return harness::WaitFor([&] { return Get().size() >= n; }, std::to_string(n) + " exits");
  }
};

TEST(RunInterrupt, FirstSignalCancelsAndRequestsCancelSecondExits) {
  Lines lines;
  Exits exits;
  base::Chan<int> signals(2);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  runInterruptState state;
  // The padding around the id must be gone by the time the request is made, which gets plain
  // "task-9".
  state.SetTaskID("  task-9 \n");
  std::mutex mu;
  std::vector<std::string> requested;
  runInterruptOptions options{"test", "Test",
                              [&](const base::Context& c, const std::string& id) {
                                // The wait's own context is cancelled first, so the request needs
                                // another one, and the deadline keeps a silent service from
                                // holding it open.
                                EXPECT_TRUE(c.Deadline().has_value());
                                std::lock_guard lock(mu);
                                requested.push_back(id);
                                return base::Ok();
                              },
                              [&](int code) { exits.Add(code); }, &TerminalSink()};
  auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
  signals.TrySend(SIGINT);
  // This line follows the request's answer, so once it is there the request has been recorded and
  // the context cancelled.
  ASSERT_TRUE(lines.WaitFor("info: Test cancellation requested"));
  EXPECT_TRUE(state.Cancelled());
  EXPECT_TRUE(ctx.Done());
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(requested, std::vector<std::string>{"task-9"});
  }
  // One interrupt alone must leave the process running.
  EXPECT_TRUE(exits.Get().empty());
  signals.TrySend(SIGINT);
  signals.TrySend(SIGINT);
  ASSERT_TRUE(exits.WaitCount(1));
  stop();
  // Stopping twice has to be harmless.
  stop();
  // 130 is the shell convention for an end by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(exits.Get(), std::vector<int>{130});  // the third is never seen
  auto got = lines.Get();
  EXPECT_NE(
      std::find(got.begin(), got.end(), "warning: Cancelling test... (^C again to force-exit)"),
      got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "warning: Force exiting test..."), got.end());
}

// The wait that the first interrupt cancels awaits the cancel request as soon
// as it wakes: the request must already be registered by then.
TEST(RunInterrupt, TheCancelledWaitAwaitsTheRequestItWakesTo) {
  Lines lines;
  base::Chan<int> signals(2);
  auto [ctx, cancel_ctx] = base::WithCancel(base::Background());
  runInterruptState state;
  state.SetTaskID("task-3");
  std::atomic<bool> waiter_done{false};
  // Starts as true so that the case also fails if the request is not made at all.
  std::atomic<bool> waiter_done_at_request{true};
  std::thread waiter;
  // Starts the waiter from inside the cancel call, the earliest moment at which a real wait could
  // wake. A handler that registered its request only after cancelling would let this waiter
  // through.
  base::CancelFunc cancel = [&, cancel_ctx = cancel_ctx] {
    cancel_ctx();
    waiter = std::thread([&] {
      state.AwaitCancelRequest();
      waiter_done = true;
    });
    // Room for a waiter that found no request to finish. Not a wait for a
    // condition: a correct handler passes however long this takes, and a
    // waiter that does not wait has nothing to show but its early end.
    std::this_thread::sleep_for(100ms);
  };
  runInterruptOptions options{"test", "Test",
                              [&](const base::Context&, const std::string&) {
                                // Samples the waiter while the request is being made; it must
                                // still be blocked in AwaitCancelRequest at this point.
                                waiter_done_at_request = waiter_done.load();
                                return base::Ok();
                              },
                              [](int) {}, &TerminalSink()};
  auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
  signals.TrySend(SIGINT);
  ASSERT_TRUE(lines.WaitFor("info: Test cancellation requested"));
  // A joinable thread shows that the handler called the wrapper above. The join then makes sure
  // the waiter has finished before its flag is read.
  ASSERT_TRUE(waiter.joinable()) << "the wait was never cancelled";
  waiter.join();
  stop();
  EXPECT_FALSE(waiter_done_at_request) << "the waiter ended before the request was sent";
  EXPECT_TRUE(waiter_done);
}

TEST(RunInterrupt, NoTaskIDSendsNoRequestAndFailuresAreLines) {
  Lines lines;
  Exits exits;
  {
    base::Chan<int> signals(2);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    // No task id is set, so there is nothing to cancel on the service. The wait is still
    // cancelled, and a second interrupt still exits.
    runInterruptState state;
    bool requested = false;
    runInterruptOptions options{"workflow", "Workflow",
                                [&](const base::Context&, const std::string&) {
                                  requested = true;
                                  return base::Ok();
                                },
                                [&](int code) { exits.Add(code); }, &TerminalSink()};
    auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
    signals.TrySend(SIGINT);
    // Seeing the line proves that the first signal was taken before the second is sent.
    ASSERT_TRUE(lines.WaitFor("warning: Cancelling workflow... (^C again to force-exit)"));
    signals.TrySend(SIGINT);
    ASSERT_TRUE(exits.WaitCount(1));
    stop();
    EXPECT_FALSE(requested);
  }
  {
    base::Chan<int> signals(2);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    runInterruptState state;
    state.SetTaskID("t-1");
    runInterruptOptions options{
        "workflow", "Workflow",
        [&](const base::Context&, const std::string&) { return base::Status(base::Error("boom")); },
        [&](int code) { exits.Add(code); }, &TerminalSink()};
    auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
    signals.TrySend(SIGINT);
    // A failed request is reported as a line with the error's own text; the interrupt handling
    // itself does not fail.
    ASSERT_TRUE(lines.WaitFor("error: Failed to cancel workflow: boom"));
    stop();
  }
}

// A lost output is the first end, never the second: the interrupt after it
// is the one the user gave to cancel, and only a further one forces the exit.
TEST(RunInterrupt, ALostOutputCancelsAndIsNeverTheSecondEnd) {
  Lines lines;
  Exits exits;
  base::Chan<int> signals(2);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  runInterruptState state;
  state.SetTaskID("task-4");
  std::atomic<int> requests{0};
  runInterruptOptions options{"test", "Test",
                              [&](const base::Context&, const std::string&) {
                                ++requests;
                                return base::Ok();
                              },
                              [&](int code) { exits.Add(code); }, &TerminalSink()};
  auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
  // A lost output travels through the same channel as the signal numbers.
  signals.TrySend(platform::signal::kOutputLost);
  ASSERT_TRUE(lines.WaitFor("info: Test cancellation requested"));
  EXPECT_TRUE(state.Cancelled());
  EXPECT_TRUE(ctx.Done());
  // Neither of these may exit: the interrupt is the first end that came from a signal. The channel
  // holds two, so each send is retried until there is room.
  for (int end : {platform::signal::kOutputLost, SIGINT}) {
    ASSERT_TRUE(harness::WaitFor([&] { return signals.TrySend(end); }, "room for an end"));
  }
  // Once the handler took them both, the next interrupt is a second one.
  ASSERT_TRUE(harness::WaitFor([&] { return signals.size() == 0; }, "the ends taken"));
  EXPECT_TRUE(exits.Get().empty());
  signals.TrySend(SIGINT);
  ASSERT_TRUE(exits.WaitCount(1));
  stop();
  EXPECT_EQ(exits.Get(), std::vector<int>{130});
  // Four ends went in, yet the service is asked to cancel once.
  EXPECT_EQ(requests.load(), 1);
}

// Two ends that arrive together, as a closed terminal's two hang-ups, are one
// end: the cancel request goes to the service and the process is not ended
// under it. Only an interrupt after an end by a signal forces the exit, and
// only once the request is on the wire: never waiting for its answer, which
// the service here holds until the case is over.
TEST(RunInterrupt, EndsThatArriveTogetherAreOneEndAndOnlyAnInterruptForcesTheExit) {
  struct Case {
    const char* name;
    std::vector<int> ends;
    // Whether the second end must force exit code 130 while the first one's request is still
    // unanswered.
    bool forced;
  };
  const Case cases[] = {
      {"the kernel's hang-up and the shell's resend", {SIGHUP, SIGHUP}, false},
      {"a terminate request, then a hang-up", {SIGTERM, SIGHUP}, false},
      {"terminate requests again and again", {SIGTERM, SIGTERM}, false},
      {"ctrl+c, then a hang-up", {SIGINT, SIGHUP}, false},
      {"ctrl+c twice", {SIGINT, SIGINT}, true},
      {"a hang-up, then ctrl+c", {SIGHUP, SIGINT}, true},
  };
  constexpr const char* kCancel = "/api/v1/execution/tests/status/cancel/{id}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines lines;
    Exits exits;
    // The service's thread holds these until the service goes.
    base::Event arrived;
    base::Event answer;
    FakeService svc;
    svc.On("POST", kCancel, [&arrived, &answer](const harness::RecordedRequest&) {
      // From here the request is known to be on the wire, and its answer is held back until the
      // test releases it. The deadline lets the service's thread go even if the test fails before
      // that.
      arrived.Fire();
      answer.Wait(base::Background(), harness::WaitDeadline());
      return Reply::Json({{"success", true}, {"message", "ok"}});
    });
    base::Chan<int> signals(2);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    runInterruptState state;
    state.SetTaskID("task-8");
    const platform::http::Client http;
    runInterruptOptions options{
        "test", "Test",
        [&](const base::Context& c, const std::string& id) -> base::Status {
          // A real request is sent, so its arrival at the service, and not just a call of the
          // callback, is what the case observes.
          auto sent =
              http.Do(c, platform::http::Request{
                             .method = "POST",
                             .url = svc.url() + "/api/v1/execution/tests/status/cancel/" + id});
          if (!sent.ok()) return sent.error();
          return base::Ok();
        },
        [&](int code) { exits.Add(code); }, &TerminalSink()};
    auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
    // Both ends go in without a pause between them. The channel has room for two, so neither send
    // may be refused.
    for (int end : c.ends)
      ASSERT_TRUE(signals.TrySend(end));
    // The request has to arrive in the forced cases too: the exit must not overtake it.
    ASSERT_TRUE(arrived.Wait(base::Background(), harness::WaitDeadline())) << svc.Describe();
    if (c.forced) {
      // An expectation and not an assertion, so that a failure still reaches the release of the
      // answer below.
      EXPECT_TRUE(exits.WaitCount(1)) << "the exit waited for the answer";
    } else {
      // The answer is held until both ends have been taken, so the second one is handled while the
      // request is still open.
      ASSERT_TRUE(harness::WaitFor([&] { return signals.size() == 0; }, "the ends taken"));
      answer.Fire();
      EXPECT_TRUE(lines.WaitFor("info: Test cancellation requested"));
    }
    // In the forced cases this is the first release. It has to come before the wait for the
    // request, which would otherwise sit until the service's deadline.
    answer.Fire();
    state.AwaitCancelRequest();
    stop();
    // Read after stop, when the handler can add no further code.
    EXPECT_EQ(exits.Get(), c.forced ? std::vector<int>{130} : std::vector<int>{});
    EXPECT_EQ(svc.Count("POST", kCancel), 1u);
    std::vector<std::string> got = lines.Get();
    // The second end must not print the cancelling line again.
    EXPECT_EQ(
        std::count(got.begin(), got.end(), "warning: Cancelling test... (^C again to force-exit)"),
        1);
  }
}

// An output that takes no line (a stuck terminal, a full pipe) does not
// hold the cancel request back: the request goes out before the lines.
TEST(RunInterrupt, TheCancelRequestGoesOutBeforeAnyLine) {
  // Each of its methods blocks until the event fires, for at most 60 seconds. A handler that wrote
  // a line before sending the request would therefore get stuck before the request went out.
  class stuckSink final : public progress::Sink {
   public:
    void Noted(const progress::Note&) override { unstuck.Wait(base::Background(), 60s); }
    void StepEnded() override { unstuck.Wait(base::Background(), 60s); }
    void Interrupted(const progress::RunInterrupted&) override {
      unstuck.Wait(base::Background(), 60s);
    }
    base::Event unstuck;
  } stuck;
  base::Chan<int> signals(2);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  runInterruptState state;
  state.SetTaskID("task-5");
  base::Event requested;
  runInterruptOptions options{"test", "Test",
                              [&](const base::Context&, const std::string&) {
                                requested.Fire();
                                return base::Ok();
                              },
                              [](int) {}, &stuck};
  auto stop = startRunInterruptHandler(ctx, cancel, signals, &state, options);
  signals.TrySend(SIGINT);
  EXPECT_TRUE(requested.Wait(base::Background(), harness::WaitDeadline()))
      << "the request waited for the lines";
  // The wait is cancelled as well while the sink is still stuck.
  EXPECT_TRUE(ctx.Done());
  // The sink must be released before stop, which joins a handler that may be blocked inside it.
  stuck.unstuck.Fire();
  state.AwaitCancelRequest();
  stop();
}

TEST(RunInterrupt, AWaitThatEndsStopsTheHandler) {
  Exits exits;
  {
    base::Chan<int> signals(2);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    runInterruptState state;
    // No cancel function is given, as neither half of this case gets as far as a request.
    auto stop = startRunInterruptHandler(
        ctx, cancel, signals, &state,
        {"test", "Test", {}, [&](int c) { exits.Add(c); }, &TerminalSink()});
    // Stopped before the signal is sent, so a handler still running would show up by emptying the
    // channel.
    stop();
    signals.TrySend(SIGINT);
    // The handler has been joined: the signal stays unread.
    EXPECT_EQ(signals.size(), 1u);
    EXPECT_FALSE(state.Cancelled());
  }
  {
    // The wait's context ends on its own: the handler ends too.
    base::Chan<int> signals(2);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    runInterruptState state;
    // The handler's task holds the only other copy of its options until it ends.
    auto held = std::make_shared<int>(0);
    auto stop = startRunInterruptHandler(
        ctx, cancel, signals, &state,
        {"test", "Test", {}, [&, held](int c) { exits.Add(c); }, &TerminalSink()});
    cancel();
    // The count drops to one when the handler's copy of the exit callback is destroyed. That shows
    // its end without calling stop, which would end it anyway.
    ASSERT_TRUE(harness::WaitFor([&] { return held.use_count() == 1; }, "the handler's end"));
    signals.TrySend(SIGINT);
    EXPECT_EQ(signals.size(), 1u);
    EXPECT_FALSE(state.Cancelled());
    // Stopping a handler that has already ended must work too.
    stop();
  }
  EXPECT_TRUE(exits.Get().empty());
}

// The driver program under real signals: two interrupts exit 130, and the
// service received the cancel request after the first.
TEST(RunInterrupt, TwoInterruptsToARealProcessExit130) {
  FakeService svc;
  svc.On("POST", "/api/v1/execution/api/execute_test_id_async",
         Reply::Json({{"task_id", "task-7"}}));
  // The status stays at running, so the driver's wait can end only through the interrupt.
  svc.On("GET", "/api/v1/tests/get_test_execution_task", Reply::Json({{"status", "running"}}));
  svc.On("POST", "/api/v1/execution/tests/status/cancel/{id}",
         Reply::Json({{"success", true}, {"message", "ok"}}));
  harness::TempDir home;
  platform::proc::Command command =
      platform::proc::MakeCommand({harness::BinaryDir() + "/tests/cmd/interrupt_driver"});
  command.SetEnv("TAMSO_BACKEND_URL", svc.url());
  // A fresh home keeps files under the real one from influencing the driver.
  command.SetEnv("HOME", home.path());
  command.stdout_to = platform::proc::Output::Pipe();
  command.timeout = 60s;
  auto proc = platform::proc::Process::Start(command);
  ASSERT_TRUE(proc.ok()) << proc.error().text();
  // The driver prints this after it has stored the task id. An interrupt sent any earlier could
  // find no id and make no request.
  auto line = proc->ReadLine(base::Background(), platform::proc::Process::Stream::kStdout);
  ASSERT_TRUE(line.ok() && line->has_value());
  EXPECT_EQ(**line, "started");
  ASSERT_EQ(::kill(proc->pid(), SIGINT), 0);
  auto req = svc.WaitForRequest("POST", "/api/v1/execution/tests/status/cancel/{id}");
  ASSERT_TRUE(req.has_value()) << svc.Describe();
  EXPECT_EQ(req->Param("id"), "task-7");
  line = proc->ReadLine(base::Background(), platform::proc::Process::Stream::kStdout);
  ASSERT_TRUE(line.ok() && line->has_value());
  // The first word comes from the interrupt state, the second from the status in the run's result.
  EXPECT_EQ(**line, "cancelled cancelled");
  // The driver lingers for 20 seconds after that line with its handler still listening, and the
  // second interrupt has to land in that time.
  ASSERT_EQ(::kill(proc->pid(), SIGINT), 0);
  auto state = proc->Wait();
  ASSERT_TRUE(state.ok()) << state.error().text();
  // The process must exit by itself with 130. A death by the signal would also look like 130 in a
  // shell, so the two are told apart here.
  EXPECT_FALSE(state->signaled);
  EXPECT_EQ(state->exit_code, 130);
}

// --- getAPIKey and the cancel handlers ---

class CancelTest_ : public ::testing::Test {
 protected:
  // Runs a handler on a bare command whose output goes to `out`; json is the
  // value of its root's --json.
  base::Status Run(base::Status (*handler)(cli::Command&, const std::vector<std::string>&),
                   const std::string& task_id, bool json = false) {
    // The handlers are called directly, so the command carries just what they read: the json flag,
    // the output stream and the environment's key and address.
    cli::Command command(cli::CommandSpec{});
    command.PersistentFlags().Bool("json", json, "");
    command.SetOut(&out);
    return handler(command, {task_id});
  }

  FakeService svc;
  harness::TempDir home_;
  // Declared after the service and the directory because its values come from both; members are
  // built in the order of declaration.
  tamso::testing::ScopedEnvVars env_{
      {{"HOME", home_.path()}, {"TAMSO_API_KEY", "key-1"}, {"TAMSO_BACKEND_URL", svc.url()}}};
  std::ostringstream out;
};

TEST_F(CancelTest_, NotAuthenticated) {
  // The home directory is empty as well, so no file under it can supply a key instead.
  unsetenv("TAMSO_API_KEY");
  Lines lines;
  auto key = getAPIKey();
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().text(), "not authenticated");
  // The function prints the advice itself and returns only the short error, so callers need not
  // print it again.
  EXPECT_EQ(lines.Get(),
            (std::vector<std::string>{"error: Not authenticated",
                                      "info: Run 'tamso auth login' to authenticate"}));
}

TEST_F(CancelTest_, TestCancelOutcomes) {
  const char* route = "/api/v1/execution/tests/status/cancel/{id}";
  struct Case {
    std::string name;
    Reply reply;
    bool json;
    std::string want_error;  // empty: success
    std::vector<std::string> want_lines;
    std::string want_out;
  };
  // Success alone does not count as cancelled: without the status "cancelled" the user is told
  // that it was requested and should be checked. A refusal returns an error even though the
  // service answered normally. With json on, the refusal goes to the command's output as an object
  // instead of lines, while the not-found case still prints lines and leaves the output empty.
  const std::vector<Case> cases = {
      {"cancelled",
       Reply::Json({{"success", true}, {"status", "cancelled"}, {"message", "done"}}),
       false,
       "",
       {"info: Cancelling test t 1...", "success: Test cancelled successfully",
        "info: Status: cancelled"},
       ""},
      {"requested",
       Reply::Json({{"success", true}, {"message", "queued"}}),
       false,
       "",
       {"info: Cancelling test t 1...", "info: Test cancellation requested",
        "info: Check the test status to confirm the execution has ended"},
       ""},
      {"refused",
       Reply::Json({{"success", false}, {"status", "completed"}, {"message", "already done"}}),
       false,
       "could not cancel test: already done",
       {"info: Cancelling test t 1...", "warning: Could not cancel test: already done",
        "info: Current status: completed"},
       ""},
      {"not found",
       Reply::Error(404, "nope"),
       true,
       "test execution not found",
       {"info: Cancelling test t 1...", "error: Test execution not found: t 1",
        "info: Make sure you're using the correct task ID"},
       ""},
      {"forbidden",
       Reply::Error(403, "no"),
       false,
       "permission denied",
       {"info: Cancelling test t 1...", "error: Permission denied",
        "info: You can only cancel tests in your organization"},
       ""},
      {"json refused",
       Reply::Json({{"success", false}, {"message", "already done"}, {"task_id", "t 1"}}),
       true,
       "cancellation failed: already done",
       {"info: Cancelling test t 1..."},
       "{\n  \"message\": \"already done\",\n  \"success\": false,\n  \"task_id\": \"t 1\"\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is registered again for each case, and the newest reply is the one that counts.
    svc.On("POST", route, c.reply);
    // The stream belongs to the fixture, so text from the case before has to be cleared.
    out.str("");
    Lines lines;
    base::Status st = Run(runCancelTest, "t 1", c.json);
    if (c.want_error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), c.want_error);
    }
    EXPECT_EQ(lines.Get(), c.want_lines);
    EXPECT_EQ(out.str(), c.want_out);
  }
  auto req = svc.WaitForRequest("POST", route);
  // The id "t 1" has a space in it to show that it is escaped in the path, as t%201.
  EXPECT_EQ(req->raw_path, "/api/v1/execution/tests/status/cancel/t%201");
  // The key comes from the environment variable that the fixture sets.
  EXPECT_EQ(req->Header("Authorization"), "Bearer key-1");
}

TEST_F(CancelTest_, WorkflowCancel) {
  const char* route = "/api/v1/workflows/status/cancel/{id}";
  svc.On("POST", route, Reply::Json({{"success", true}, {"message", "ok"}, {"task_id", "w"}}));
  Lines lines;
  ASSERT_TRUE(Run(runCancelWorkflow, "w").ok());
  // The reply has no status, so the workflow counts as requested, not cancelled, and the advice
  // points to its child tests.
  EXPECT_EQ(lines.Get(),
            (std::vector<std::string>{
                "info: Cancelling workflow w...", "info: Workflow cancellation requested",
                "info: Check child test statuses to confirm their executions have ended"}));
  svc.On("POST", route, Reply::Error(404, "x"));
  base::Status st = Run(runCancelWorkflow, "w");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "workflow execution not found");
  svc.On("POST", route, Reply::Json({{"success", false}, {"message", "late"}}));
  st = Run(runCancelWorkflow, "w");
  ASSERT_FALSE(st.ok());
  // The service's message is passed on in the returned error, in the same form as for a test.
  EXPECT_EQ(st.error().text(), "could not cancel workflow: late");
}

// --- Report opening ---

// Whether standard input is a terminal is the test's own choice, never the
// streams the suite happens to run with.
TEST(RunReport, BrowserSupportFromTheEnvironment) {
  struct Case {
    bool terminal;
    // An empty optional means that the variable is unset, which is not the same as set to an empty
    // string.
    std::map<std::string, std::optional<std::string>> env;
    bool want;
  };
  // Names each variable the cases vary, so that a CI or SSH setting of the machine running the
  // suite does not leak into the result.
  const std::map<std::string, std::optional<std::string>> none = {
      {"TAMSO_HEADLESS_CLOUD", std::nullopt},
      {"CI", std::nullopt},
      {"SSH_CONNECTION", std::nullopt}};
  // Starts from the cleared set and gives a value to one variable, so each row shows the effect of
  // that one.
  auto with = [&](std::string name, std::string value) {
    auto env = none;
    env[name] = value;
    return env;
  };
  // The variables matter by value: "0" leaves the headless switch off, and an empty CI is the same
  // as none. Without a terminal the answer is no, even with the variables cleared.
  const Case cases[] = {
      {false, none, false},
      {true, none, true},
      {true, with("TAMSO_HEADLESS_CLOUD", "1"), false},
      {true, with("TAMSO_HEADLESS_CLOUD", "0"), true},
      {true, with("CI", "true"), false},
      {true, with("CI", ""), true},
      {true, with("SSH_CONNECTION", "10.0.0.1 22 10.0.0.2 22"), false},
  };
  for (const Case& c : cases) {
    // Only the input stream varies; output and error are held at true so that they cannot decide a
    // row.
    ui::testing::ScopedTerminalFlags flags({.input = c.terminal, .output = true, .error = true});
    tamso::testing::ScopedEnvVars env(c.env);
    EXPECT_EQ(runReportBrowserSupported(), c.want) << c.terminal << ::testing::PrintToString(c.env);
  }
}

TEST(RunReport, ResolveRunOpen) {
  struct Case {
    std::vector<std::string> args;
    bool supported;
    bool want;
  };
  // With no flags the answer follows the browser support. An explicit --open cannot overrule a
  // missing browser, --no-open beats --open, and the --no-wait, --github-actions and --json modes
  // keep the report closed.
  const std::vector<Case> cases = {
      {{}, true, true},
      {{}, false, false},
      {{"--open"}, false, false},
      {{"--open=false"}, true, false},
      {{"--no-open", "--open"}, true, false},
      {{"--no-wait"}, true, false},
      {{"--github-actions"}, true, false},
      {{"--json"}, true, false},
  };
  for (const auto& c : cases) {
    cli::Command command(cli::CommandSpec{});
    runFlags flags;
    addRunFlags(command, flags, {});
    ASSERT_TRUE(command.ParseFlags(c.args).ok());
    // Starts from the default services and replaces only the browser check, which reaches the
    // function through the command's context.
    auto s = std::make_shared<Services>(defaultServices());
    s->runReportBrowserSupported = [&] { return c.supported; };
    command.SetContext(withServices(base::Background(), s));
    EXPECT_EQ(resolveRunOpen(command, flags), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(RunReport, OpenCompletedRunReport) {
  std::vector<std::string> opened;
  Services s = defaultServices();
  // Records the address and then fails, so the warning can be checked in the same call.
  s.openBrowser = [&](std::string_view url) {
    opened.emplace_back(url);
    return base::Status(base::Error("no browser"));
  };
  Lines lines;
  // A blank address opens nothing and prints nothing: the two lines expected below both come from
  // the next call, whose address is trimmed first.
  openCompletedRunReport(s, "   ");
  openCompletedRunReport(s, " https://app/r ");
  EXPECT_EQ(opened, std::vector<std::string>{"https://app/r"});
  EXPECT_EQ(lines.Get(), (std::vector<std::string>{"info: Opening report in browser...",
                                                   "warning: Could not open browser: no browser"}));
}

// The cancel handlers reach the service through the runs family that the
// services value hands out for the credential and --dev.
class recordingRuns final : public tamso::testing::UnfakedRuns {
 public:
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view task_id) const override {
    std::lock_guard lock(mu);
    calls.push_back("CancelTest " + std::string(task_id));
    api::CancelTestResponse answer;
    // Both answers report success, so the handlers return without an error and the recorded call
    // is what tells them apart.
    answer.success = true;
    answer.status = "cancelled";
    return answer;
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(
      const base::Context&, std::string_view task_id) const override {
    std::lock_guard lock(mu);
    calls.push_back("CancelWorkflow " + std::string(task_id));
    api::WorkflowCancelResponse answer;
    answer.success = true;
    return answer;
  }
  // Mutable because the overridden methods are const and yet have to record their calls.
  mutable std::mutex mu;
  mutable std::vector<std::string> calls;
};

TEST_F(CancelTest_, TheHandlersTakeTheRunsFamilyOfTheServices) {
  // Declared before the families object, which refers to it, so that it is destroyed later.
  recordingRuns runs;
  auto families = std::make_shared<tamso::testing::FakeFamilies>();
  families->Fake(runs);
  std::vector<std::string> asked;
  auto s = std::make_shared<Services>(defaultServices());
  // Notes which credential and dev setting the handler asks with, then hands out the shared fake
  // in place of a real client.
  s->serviceFamiliesFor = [&](const api::Credential& key, bool dev) {
    asked.push_back(key.key + (dev ? " dev" : ""));
    return tamso::testing::FakeFamilies::Share(families);
  };
  struct Case {
    base::Status (*handler)(cli::Command&, const std::vector<std::string>&);
    std::string want_call;
  };
  for (const Case& c :
       {Case{runCancelTest, "CancelTest t-1"}, Case{runCancelWorkflow, "CancelWorkflow t-1"}}) {
    runs.calls.clear();
    cli::Command command(cli::CommandSpec{});
    command.PersistentFlags().Bool("json", false, "");
    // The dev flag is on here, which shows up as the " dev" ending in the recorded requests.
    command.PersistentFlags().Bool("dev", true, "");
    command.SetOut(&out);
    command.SetContext(withServices(base::Background(), s));
    base::Status st = c.handler(command, {"t-1"});
    EXPECT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(runs.calls, std::vector<std::string>{c.want_call});
  }
  // Each handler asks for the families once, with the key from the environment and the value of
  // its dev flag.
  EXPECT_EQ(asked, (std::vector<std::string>{"key-1 dev", "key-1 dev"}));
  // The backend address in the environment still points at the fixture's service, so a handler
  // that built its own client would leave a request here.
  EXPECT_TRUE(svc.Requests().empty()) << svc.Describe();
}

}  // namespace
}  // namespace tamso::cmd
