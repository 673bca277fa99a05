// The four live AI step tools of `mcp serve` through the real MCP SDK
// client against the fake worker: the step request each tool sends, the
// polled and the direct answer, the verdict on the step's output, which
// failures flag the result as an error, and a client cancel reaching the
// worker's step_cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/mcp_device_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::StartsWith;

// Each test sets up the worker and service first, then builds its whole batch and runs it with one
// Calls(). Results are read by position, so the result at index i belongs to the call at index i.
class MCPLiveStepTools : public MCPDeviceTools {
 protected:
  // Goes first in a batch that needs a session, so the step calls' results begin at index 1.
  static json StartCall() {
    return {{"name", "start_device_session"},
            {"arguments", {{"platform", "android"}, {"no_open", true}}}};
  }
  // Pass json::object() for a call without arguments: an empty brace pair would make a null json
  // value, not an empty object.
  static json Call(const std::string& tool, json arguments) {
    return {{"name", tool}, {"arguments", std::move(arguments)}};
  }
  // A result without the isError key counts as not flagged. The entry must hold "result", because
  // operator[] on a const json cannot add a missing key; at() throws if the batch returned too few
  // entries.
  static bool Flagged(const json& results, size_t i) {
    return results.at(i)["result"].value("isError", false);
  }
  // The worker's direct answer to "/execute_step".
  static Reply Done(json response) { return Reply::Json(std::move(response)); }
};

// Whitespace alone counts as blank: three spaces, an empty string and a tab all end in the same
// kind of refusal. These refusals stay unflagged even for device_instruction and
// device_validation, whose other failures are flagged in the tests below.
TEST_F(MCPLiveStepTools, BlankRequiredTextsAreAnsweredWithoutASession) {
  struct Case {
    std::string tool;
    json arguments;
    std::string error;
  } cases[] = {
      {"device_instruction", {{"description", "   "}}, "description is required"},
      {"device_validation", {{"description", ""}}, "description is required"},
      {"device_extract",
       {{"description", "\t"}, {"variable_name", "x"}},
       "description is required"},
      {"device_code_execution", {{"script_id", "  "}}, "script_id is required"},
  };
  std::vector<json> calls;
  for (const Case& c : cases)
    calls.push_back(Call(c.tool, c.arguments));
  json results = Calls(calls);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].tool);
    // The whole object is compared, so an extra key such as next_steps would fail here.
    EXPECT_EQ(Out(results, i), json({{"success", false}, {"error", cases[i].error}}));
    EXPECT_FALSE(Flagged(results, i)) << results[i].dump();
  }
  // Neither the session lookup nor the worker is reached, which pins the order: the text is
  // checked before a session is resolved.
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u);
  EXPECT_TRUE(worker_.Calls().empty());
}

// Under the version the SDK agrees to (2025-11-25) a refusal of the input
// schema is a tool result with isError, so that the model can correct its
// call.
TEST_F(MCPLiveStepTools, MissingAndUnknownKeysAreRefusedByTheInputSchema) {
  // Each call breaks one rule: the first lacks its required description, the second has its
  // script_id but adds a key that the tool does not take.
  json missing = Call("device_instruction", json::object());
  json unknown = Call("device_code_execution", {{"script_id", "sc-1"}, {"description", "x"}});
  json results = Calls({missing, unknown}, /*expect_valid=*/false);
  for (size_t i = 0; i < results.size(); ++i) {
    // Stops the test before Flagged() and the content lookup read a "result" that an error entry
    // would not have.
    ASSERT_TRUE(results[i].contains("result")) << results[i].dump();
    EXPECT_TRUE(Flagged(results, i)) << results[i].dump();
    // Only the prefix is pinned, leaving the detail after it free to change.
    EXPECT_THAT(results[i]["result"]["content"][0].value("text", ""),
                StartsWith("invalid params: validating \"arguments\": "))
        << results[i].dump();
  }
  EXPECT_TRUE(worker_.Calls().empty());
}

TEST_F(MCPLiveStepTools, WithoutASessionTheManagersTextAndItsNextStep) {
  json results = Calls({Call("device_instruction", {{"description", "open settings"}}),
                        Call("device_extract", {{"description", "read the total"}})});
  const std::string none =
      "no active device sessions. Start one with start_device_session(platform='ios') or "
      "start_device_session(platform='android')";
  json want = {{"success", false},
               {"error", none},
               {"next_steps",
                step("start_device_session", "Start a session first", "platform=\"android\"")}};
  // Both tools give the same body but differ in the flag: a failed instruction is flagged as an
  // error, a failed extract is not.
  EXPECT_EQ(Out(results, 0), want);
  EXPECT_TRUE(Flagged(results, 0));
  EXPECT_EQ(Out(results, 1), want);
  EXPECT_FALSE(Flagged(results, 1));
  EXPECT_TRUE(worker_.Calls().empty());
}

TEST_F(MCPLiveStepTools, StepRequestsAndVerdicts) {
  // The session has to be on offer before the batch runs, since the start call at its head picks
  // it up. The same number 1 gives the ids expected below through SessionID(1) and RunID(1).
  OfferSession(1, "android");
  // The replies are used up in order, one for each execute_step request. The start call takes
  // none, so the first reply answers call 1 and the ninth answers call 9. Adding or removing a
  // step call means changing this list at the same place.
  worker_.Script(
      "execute_step",
      {
          // device_validation: passed.
          Done({{"success", true},
                {"step_type", "validation"},
                {"step_id", "v-1"},
                {"session_id", SessionID(1)},
                {"execution_id", "e-1"},
                {"report_id", "r-1"},
                {"step_output", {{"status", "passed"}, {"validation_result", true}}}}),
          // device_validation: judged false with a reason.
          Done({{"success", true},
                {"step_type", "validation"},
                {"step_id", "v-2"},
                {"step_output",
                 {{"status", "failed"},
                  {"status_reason", "  the cart is empty  "},
                  {"validation_result", false},
                  {"seen", {{"items", 0}}}}}}),
          // device_validation: no validation result.
          Done({{"success", true}, {"step_type", "validation"}, {"step_output", {{"a", 1}}}}),
          // device_instruction: output that is no object.
          Done({{"success", true}, {"step_type", "instruction"}, {"step_output", "done"}}),
          // device_instruction: failed without a reason.
          Done({{"success", false}, {"step_type", "instruction"}, {"step_id", "i-2"}}),
          // device_extract: failed with a reason.
          Done({{"success", false},
                {"step_type", "extract"},
                {"step_output", {{"status_reason", "nothing to read"}}}}),
          // device_extract with a blank variable name: passed, empty output.
          Done({{"success", true}, {"step_type", "extract"}, {"step_output", json::object()}}),
          // device_code_execution: passed.
          Done({{"success", true},
                {"step_type", "code_execution"},
                {"step_output", {{"status", "passed"}, {"result", "42"}}}}),
          // device_validation: the worker fails the request.
          Reply::Error(500, "step engine down"),
      });
  json results = Calls({
      StartCall(),
      Call("device_validation", {{"description", "  the cart shows one item "}}),
      Call("device_validation", {{"description", "cart has items"}, {"session_index", 0}}),
      Call("device_validation", {{"description", "cart has items"}}),
      Call("device_instruction", {{"description", "add to cart"}}),
      Call("device_instruction", {{"description", "add to cart"}}),
      Call("device_extract", {{"description", "read the total"}, {"variable_name", "  total "}}),
      Call("device_extract", {{"description", "read the total"}, {"variable_name", "  "}}),
      Call("device_code_execution", {{"script_id", " sc-1 "}}),
      Call("device_validation", {{"description", "anything"}}),
  });
  // Without a running session every later check would fail for the same reason, so the test stops
  // here.
  ASSERT_EQ(Out(results, 0)["success"], true) << results[0].dump();

  // The worker's fields come through unchanged and the tool adds only next_steps.
  EXPECT_EQ(
      Out(results, 1),
      json({{"success", true},
            {"step_type", "validation"},
            {"step_id", "v-1"},
            {"session_id", SessionID(1)},
            {"execution_id", "e-1"},
            {"report_id", "r-1"},
            {"step_output", {{"status", "passed"}, {"validation_result", true}}},
            {"next_steps", step("screenshot", "Review the screen after the validation step")}}));
  EXPECT_FALSE(Flagged(results, 1));

  // The worker reported success, yet validation_result false turns the answer into a failure. The
  // error is the trimmed status_reason, while step_output keeps the reason with its spaces.
  json judged = Out(results, 2);
  EXPECT_EQ(judged["success"], false);
  EXPECT_EQ(judged["error"], "the cart is empty");
  EXPECT_EQ(judged["step_output"], json({{"status", "failed"},
                                         {"status_reason", "  the cart is empty  "},
                                         {"validation_result", false},
                                         {"seen", {{"items", 0}}}}));
  EXPECT_EQ(judged["step_id"], "v-2");
  EXPECT_TRUE(Flagged(results, 2));

  // The output {"a": 1} carries no verdict, and a missing verdict counts as a failure even though
  // the worker said success.
  EXPECT_EQ(Out(results, 3)["error"], "validation completed without a validation result");
  EXPECT_TRUE(Flagged(results, 3));

  // The output was the string "done" where an object is needed. The step fails despite the
  // worker's success, and the bad value is left out of the answer.
  json malformed = Out(results, 4);
  EXPECT_EQ(malformed["success"], false);
  EXPECT_THAT(malformed.value("error", ""), StartsWith("live step returned malformed output: "));
  EXPECT_FALSE(malformed.contains("step_output"));
  EXPECT_TRUE(Flagged(results, 4));

  // This reply had no step_output and so no status_reason to quote, which brings in the fixed
  // text. The step_id is still passed on.
  EXPECT_EQ(Out(results, 5)["error"], "live step failed");
  EXPECT_EQ(Out(results, 5)["step_id"], "i-2");
  EXPECT_TRUE(Flagged(results, 5));

  EXPECT_EQ(Out(results, 6)["success"], false);
  EXPECT_EQ(Out(results, 6)["error"], "nothing to read");
  EXPECT_FALSE(Flagged(results, 6));

  // An empty step_output object is dropped from the answer instead of being returned as {}.
  EXPECT_EQ(Out(results, 7),
            json({{"success", true},
                  {"step_type", "extract"},
                  {"next_steps", step("screenshot", "Review the screen after the extract step")}}));
  // The step type code_execution is written with a space in this text.
  EXPECT_EQ(Out(results, 8)["next_steps"],
            step("screenshot", "Review the screen after the code execution step"));
  EXPECT_EQ(Out(results, 8)["step_output"]["result"], "42");

  // The scripted error names no step type, so the tool supplies it from its own kind of step.
  json failed = Out(results, 9);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["step_type"], "validation");
  EXPECT_THAT(failed.value("error", ""), ::testing::HasSubstr("worker returned 500"));
  EXPECT_TRUE(Flagged(results, 9));

  // What the worker was sent: the trimmed text, the session's ids, and
  // metadata only for a named extract.
  std::vector<std::pair<std::string, json>> sent = Sent({"execute_step"});
  // Nine step calls made nine requests, so neither the malformed output nor the 500 led to a
  // second attempt.
  ASSERT_EQ(sent.size(), 9u);
  // The start call is not in this list, so sent[k] belongs to results[k + 1]. Comparing the whole
  // object also shows that a validation sends no metadata.
  EXPECT_EQ(sent[0].second, json({{"step_type", "validation"},
                                  {"step_description", "the cart shows one item"},
                                  {"session_id", SessionID(1)},
                                  {"workflow_run_id", RunID(1)}}));
  EXPECT_EQ(sent[3].second["step_type"], "instruction");
  EXPECT_EQ(sent[5].second["metadata"], json({{"variable_name", "total"}}));
  // A variable name of spaces only is treated as not given: the key is left out, not sent empty.
  EXPECT_FALSE(sent[6].second.contains("metadata")) << sent[6].second.dump();
  EXPECT_EQ(sent[7].second["step_type"], "code_execution");
  // The script id travels in step_description, trimmed from " sc-1 ".
  EXPECT_EQ(sent[7].second["step_description"], "sc-1");
}

TEST_F(MCPLiveStepTools, AnAcceptedStepIsPolledToItsResult) {
  OfferSession(1, "ios");
  // The step answers as running twice before it gives this result.
  worker_.SetStep("s-1", /*running=*/2,
                  {{"success", true},
                   {"step_type", "instruction"},
                   {"step_id", "s-1"},
                   {"step_output", {{"status", "passed"}}}});
  json results = Calls({StartCall(), Call("device_instruction", {{"description", "log in"}})});
  EXPECT_EQ(Out(results, 1)["success"], true) << results[1].dump();
  EXPECT_EQ(Out(results, 1)["step_id"], "s-1");
  // Two running answers plus the final one make three polls, so polling stops at the first
  // finished answer.
  EXPECT_EQ(worker_.Count("step_status/s-1"), 3u);
  EXPECT_EQ(worker_.Count("step_cancel/s-1"), 0u);
}

TEST_F(MCPLiveStepTools, AClientCancelReachesTheWorkersStepCancel) {
  OfferSession(1, "ios");
  // With -1 the step never finishes, so only a cancel can end the call and the empty result is
  // never used.
  worker_.SetStep("s-9", /*running=*/-1, json::object());
  // 200 once the step is being polled, so the cancel comes mid-step.
  svc_.On("GET", "/check/step-polled", [this](const RecordedRequest&) {
    return worker_.Count("step_status/s-9") > 0 ? Reply::Json({{"polled", true}})
                                                : Reply::Status(404);
  });
  // Answers 404 until the worker has counted a step_cancel, which holds back the call that waits
  // on this address.
  svc_.On("GET", "/check/step-cancelled", [this](const RecordedRequest&) {
    return worker_.Count("step_cancel/s-9") > 0 ? Reply::Json({{"cancelled", true}})
                                                : Reply::Status(404);
  });
  json cancelled = Call("device_validation", {{"description", "never ends"}});
  cancelled["cancel_when"] = svc_.url() + "/check/step-polled";
  // The next call waits for the worker's step_cancel, which must come from
  // the client's cancel while the server is still serving, not from its end.
  json after = Call("list_device_sessions", json::object());
  after["wait_for"] = svc_.url() + "/check/step-cancelled";
  json results = Calls({StartCall(), cancelled, after});
  ASSERT_EQ(results.size(), 3u);
  // A cancelled call is judged by its own cancelled and error keys, not through Out().
  EXPECT_EQ(results[1].value("cancelled", false), true) << results[1].dump();
  EXPECT_TRUE(results[1].contains("error")) << results[1].dump();
  // Cancelling the step leaves the session itself in place, and the server still answers.
  EXPECT_EQ(Out(results, 2)["sessions"].size(), 1u) << results[2].dump();
  // Exactly one cancel: the end of the server must not send a second one for the same step.
  EXPECT_EQ(worker_.Count("step_cancel/s-9"), 1u) << ::testing::PrintToString(worker_.Actions());
}

}  // namespace
}  // namespace tamso::harness
