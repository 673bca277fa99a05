// `test cancel` and `workflow cancel`: ask the service to cancel an execution
// by its task id.
#include <fmt/format.h>

#include <chrono>
#include <iostream>

#include "api/errors.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "cmd/cmd.h"
#include "cmd/run_cmd.h"
#include "cmd/service_client.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Sends one cancel request for a test or workflow and turns the answer into terminal text or JSON
// plus an exit status. The two handlers supply their wording and the client call to runCancel,
// which gets the key, makes the call under this time limit and explains failed requests. An answer
// that did arrive goes to finishCancel, which still returns an error when the service declined.
// The command constructors at the end bind the handlers and demand exactly one argument.
constexpr auto kCancelTimeout = std::chrono::seconds(30);

// Gives 0 for an error that did not come from the API, such as a failed connection, so it matches
// neither the 404 nor the 403 branch.
int apiStatus(const base::Error& err) {
  const api::APIError* e = base::As<api::APIError>(err);
  return e ? e->StatusCode : 0;
}

// The wording of one of the two cancel commands.
struct cancelTexts {
  const char* noun;        // "test"
  const char* title;       // "Test"
  const char* scope_hint;  // "You can only cancel tests in your organization"
  // Shown when the service accepted the request but did not report the execution as cancelled yet.
  const char* requested_hint;
};

template <class Response>
base::Status finishCancel(const cancelTexts& t, const Response& answer,
                          const std::optional<std::string>& status) {
  if (rootFlags().json) {
    // Encoded to a string before anything is printed, so a failure here leaves standard output
    // empty.
    auto text = base::json::Encode(answer, base::json::kIndented);
    if (!text.ok()) {
      ui::PrintError("Failed to marshal JSON response: {}", text.error().text());
      return base::Error::Wrap("failed to marshal JSON", text.error());
    }
    std::cout << *text << std::flush;
    // The JSON is already out at this point; the error only makes the command fail, so a script
    // gets both the document and a failing status.
    if (!answer.success) return base::Error("cancellation failed: " + answer.message);
    return base::Ok();
  }
  if (answer.success) {
    // Only the exact status "cancelled" counts as finished. A successful answer with another
    // status, or with none, is reported as a request still under way.
    if (status && *status == "cancelled") {
      ui::PrintSuccess("{} cancelled successfully", t.title);
    } else {
      ui::PrintInfo("{} cancellation requested", t.title);
      ui::PrintInfo(t.requested_hint);
    }
    if (status) ui::PrintInfo("Status: {}", *status);
    return base::Ok();
  }
  ui::PrintWarning("Could not cancel {}: {}", t.noun, answer.message);
  if (status) ui::PrintInfo("Current status: {}", *status);
  return base::Error(fmt::format("could not cancel {}: {}", t.noun, answer.message));
}

// Call takes the client and the context and returns a result whose value has success and message;
// a status member is optional.
template <class Call>
base::Status runCancel(cli::Command& cmd, const std::string& task_id, const cancelTexts& t,
                       Call call) {
  std::string api_key = TAMSO_TRY(activeAPIKey());
  api::Client client = api::NewClientWithDevMode(api_key, boolFlag(cmd, "dev"));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCancelTimeout);
  ui::PrintInfo("Cancelling {} {}...", t.noun, task_id);
  auto answer = call(client, ctx);
  // Called right after the request and ahead of the branches, so every return path below has
  // released the timeout context.
  cancel();
  if (!answer.ok()) {
    int status = apiStatus(answer.error());
    if (status == 404) {
      ui::PrintError("{} execution not found: {}", t.title, task_id);
      ui::PrintInfo("Make sure you're using the correct task ID");
      return base::Error(fmt::format("{} execution not found", t.noun));
    }
    if (status == 403) {
      ui::PrintError("Permission denied");
      ui::PrintInfo(t.scope_hint);
      return base::Error("permission denied");
    }
    ui::PrintError("Failed to cancel {}: {}", t.noun, answer.error().text());
    // Other failures are printed and then returned unchanged, so the caller keeps the original
    // error and not a reworded one.
    return answer.error();
  }
  // Decided at compile time for each answer type. A type without a status member takes the other
  // branch, and finishCancel then leaves out its status lines.
  if constexpr (requires { answer->status; }) {
    return finishCancel(t, *answer, answer->status);
  } else {
    return finishCancel(t, *answer, std::nullopt);
  }
}

base::Status runCancelTest(cli::Command& cmd, const std::vector<std::string>& args) {
  static const cancelTexts kTexts{"test", "Test", "You can only cancel tests in your organization",
                                  "Check the test status to confirm the execution has ended"};
  // Capturing args by reference works because runCancel invokes the lambda before it returns.
  return runCancel(cmd, args.at(0), kTexts, [&](const api::Client& c, const base::Context& ctx) {
    return c.CancelTest(ctx, args.at(0));
  });
}

base::Status runCancelWorkflow(cli::Command& cmd, const std::vector<std::string>& args) {
  static const cancelTexts kTexts{
      "workflow", "Workflow", "You can only cancel workflows in your organization",
      "Check child test statuses to confirm their executions have ended"};
  return runCancel(cmd, args.at(0), kTexts, [&](const api::Client& c, const base::Context& ctx) {
    return c.CancelWorkflow(ctx, args.at(0));
  });
}

}  // namespace

std::unique_ptr<cli::Command> newTestCancelCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cancel <task_id>",
      .short_help = "Cancel a running test",
      .long_help = "Cancel a running test execution by its task ID.\n\n"
                   "Task ID is shown when you start a test or in the report URL.",
      .example = "  tamso test cancel <task-id>",
      .args = cli::ExactArgs(1),
      .run = runCancelTest,
  });
}

std::unique_ptr<cli::Command> newWorkflowCancelCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "cancel <task_id>",
      .short_help = "Cancel a running workflow",
      .long_help = "Cancel a running workflow execution by its task ID.\n\n"
                   "This will cancel the workflow and all of its child test executions.",
      .example = "  tamso workflow cancel <task-id>",
      .args = cli::ExactArgs(1),
      .run = runCancelWorkflow,
  });
}

}  // namespace tamso::cmd
