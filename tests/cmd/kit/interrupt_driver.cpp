// A waiting run under the interrupt handler, for the signal tests: starts a
// test on the service at TAMSO_BACKEND_URL, prints "started" once the task id
// is known and "cancelled" once the wait has ended by the first interrupt,
// then lingers so that a second interrupt can force the exit.
#include <csignal>
#include <iostream>
#include <thread>

#include "api/client.h"
#include "api/executions.h"
#include "api/families.h"
#include "cmd/kit/run_interrupt.h"
#include "cmd/kit/terminal_sink.h"
#include "execution/execution.h"
#include "platform/signal/signal.h"

using namespace tamso;

int main() {
  base::Chan<int> signals(2);
  platform::signal::Notify(signals, {SIGINT, SIGTERM});
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cmd::runInterruptState state;
  api::Client client = api::NewClientWithDevMode(api::Credential{"key-1"}, false);
  cmd::runInterruptOptions options;
  options.nounLower = "test";
  options.nounTitle = "Test";
  options.sink = &cmd::TerminalSink();
  options.requestCancel = [&client](const base::Context& c, const std::string& task_id) {
    return base::Status(client.CancelTest(c, task_id).ok() ? base::Ok()
                                                           : base::Error("cancel failed"));
  };
  auto stop = cmd::startRunInterruptHandler(ctx, cancel, signals, &state, options);

  execution::RunTestParams params;
  params.TestNameOrID = "test-1";
  params.MonitoringMode = "polling";
  params.OnTaskStarted = [&](const std::string& id) {
    state.SetTaskID(id);
    std::cout << "started" << std::endl;
  };
  // The run and its cancel share the client.
  auto result = execution::RunTest(ctx, execution::runServicesOf(api::FamiliesOf(client)), params);
  std::cout << (state.Cancelled() ? "cancelled " : "ended ") << (result.ok() ? result->status : "")
            << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(20));
  stop();
  platform::signal::Stop(signals);
  return 0;
}
