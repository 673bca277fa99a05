// The handlers of `test cancel` and `workflow cancel`.
#include "cmd/run_cancel/run_cancel.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/executions.h"
#include "api/families.h"
#include "api/runs_service.h"
#include "base/json/codec.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

constexpr auto kCancelTimeout = std::chrono::seconds(30);

// The words and texts in which the two handlers differ.
struct cancelKind {
  std::string_view noun;        // "test", "workflow"
  std::string_view title;       // "Test", "Workflow"
  std::string_view plural;      // "tests", "workflows"
  std::string_view notFound;    // "Test execution not found: %s"
  std::string_view confirmTip;  // after "... cancellation requested"
};

constexpr cancelKind kTestCancel{"test", "Test", "tests", "Test execution not found: {}",
                                 "Check the test status to confirm the execution has ended"};
constexpr cancelKind kWorkflowCancel{
    "workflow", "Workflow", "workflows", "Workflow execution not found: {}",
    "Check child test statuses to confirm their executions have ended"};

// Maps a failed cancel request to its lines and error.
base::Error cancelFailure(const cancelKind& kind, const std::string& task_id,
                          const base::Error& err) {
  if (const auto* api_err = base::As<api::APIError>(err)) {
    if (api_err->StatusCode == 404) {
      ui::PrintError(fmt::runtime(kind.notFound), task_id);
      ui::PrintInfo("Make sure you're using the correct task ID");
      return base::Error(fmt::format("{} execution not found", kind.noun));
    }
    if (api_err->StatusCode == 403) {
      ui::PrintError("Permission denied");
      ui::PrintInfo("You can only cancel {} in your organization", kind.plural);
      return base::Error("permission denied");
    }
  }
  ui::PrintError("Failed to cancel {}: {}", kind.noun, err.text());
  return err;
}

template <class Response>
base::Status writeCancelJSON(cli::Command& cmd, const Response& answer) {
  auto text = base::json::Encode(answer, base::json::kIndented);
  if (!text.ok()) {
    ui::PrintError("Failed to marshal JSON response: {}", text.error().text());
    return base::Error::Wrap("failed to marshal JSON", text.error());
  }
  TAMSO_TRY(writeJSONText(cmd.DocumentOut(), *text));
  if (!answer.success) return base::Error(fmt::format("cancellation failed: {}", answer.message));
  return base::Ok();
}

template <class Response, class Send>
base::Result<Response> sendCancel(cli::Command& cmd, const std::vector<std::string>& args,
                                  const cancelKind& kind, std::string& task_id, Send send) {
  api::Credential key = TAMSO_TRY(getAPIKey());
  task_id = args.empty() ? std::string() : args[0];
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(key, rootFlags(cmd).dev);
  auto [ctx, release] = base::WithTimeout(base::Background(), kCancelTimeout);
  ui::PrintInfo("Cancelling {} {}...", kind.noun, task_id);
  base::Result<Response> answer = send(families->runs, ctx, task_id);
  release();
  if (!answer.ok()) return cancelFailure(kind, task_id, answer.error());
  return answer;
}

}  // namespace

base::Status runCancelTest(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string task_id;
  api::CancelTestResponse answer = TAMSO_TRY(sendCancel<api::CancelTestResponse>(
      cmd, args, kTestCancel, task_id,
      [](const api::RunsService& runs, const base::Context& ctx, const std::string& id) {
        return runs.CancelTest(ctx, id);
      }));
  if (rootFlags(cmd).json) return writeCancelJSON(cmd, answer);
  if (answer.success) {
    if (answer.status && *answer.status == "cancelled") {
      ui::PrintSuccess("Test cancelled successfully");
    } else {
      ui::PrintInfo("Test cancellation requested");
      ui::PrintInfo(kTestCancel.confirmTip);
    }
    if (answer.status) ui::PrintInfo("Status: {}", *answer.status);
    return base::Ok();
  }
  ui::PrintWarning("Could not cancel test: {}", answer.message);
  if (answer.status) ui::PrintInfo("Current status: {}", *answer.status);
  return base::Error(fmt::format("could not cancel test: {}", answer.message));
}

base::Status runCancelWorkflow(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string task_id;
  api::WorkflowCancelResponse answer = TAMSO_TRY(sendCancel<api::WorkflowCancelResponse>(
      cmd, args, kWorkflowCancel, task_id,
      [](const api::RunsService& runs, const base::Context& ctx, const std::string& id) {
        return runs.CancelWorkflow(ctx, id);
      }));
  if (rootFlags(cmd).json) return writeCancelJSON(cmd, answer);
  if (answer.success) {
    ui::PrintInfo("Workflow cancellation requested");
    ui::PrintInfo(kWorkflowCancel.confirmTip);
    return base::Ok();
  }
  ui::PrintWarning("Could not cancel workflow: {}", answer.message);
  return base::Error(fmt::format("could not cancel workflow: {}", answer.message));
}

}  // namespace tamso::cmd
