// Live steps and local variables through the binary: the step request, the
// summary line, the printed document without image data, the failure of an
// unsuccessful outcome, interrupts and temporary scripts.
#include <csignal>
#include <nlohmann/json.hpp>
#include <regex>

#include "device_worker_fixture.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs live device steps through the built program against a fake worker and checks both ends: the
// request the worker received and what the program printed. A test starts a session, plants the
// worker's result for step st-1 with Step, runs a command and reads the request back with
// SentStep. The planted result stays until the next Step call, so it must be set before the
// command runs. Other tests cover bad input, scripts made for inline code, and an interrupt sent
// while a step is still running.
class DeviceLiveStepTest : public DeviceWorkerTest {
 protected:
  // The step's worker result for a step type and its output.
  void Step(const std::string& type, json output, bool success = true) {
    worker_.SetStep("st-1", 1,
                    {{"success", success}, {"step_type", type}, {"step_output", output}});
  }
  // The body of the latest execute_step call. The worker's log covers the whole test, so the loop
  // runs to the end and the last match wins. With no such call last_ keeps what it held, which is
  // null in a fresh test.
  json SentStep() {
    for (const FakeWorker::Call& c : worker_.Calls()) {
      if (c.action == "execute_step") last_ = c.body();
    }
    return last_;
  }
  json last_;
};

TEST_F(DeviceLiveStepTest, StepsSendTheirRequestAndPrintTheirSummary) {
  Start(1);
  // Description words are joined with one blank and trimmed only at the ends, so the first row
  // keeps two blanks before button. An output without a status reads as success, and extracted
  // data or variables take the place of the status in the summary.
  struct Case {
    std::vector<std::string> args;
    std::string type;
    json output;
    std::string description;
    json metadata;  // null: none sent
    std::string summary;
  } cases[] = {
      {{"instruction", "tap", "the", " button "},
       "instruction",
       {{"status", "completed"}},
       "tap the  button",
       nullptr,
       "Instruction step completed"},
      {{"instruction", "go"},
       "instruction",
       json::object(),
       "go",
       nullptr,
       "Instruction step success"},
      {{"validation", "logo", "visible"},
       "validation",
       {{"status", "completed"}, {"validation_result", true}},
       "logo visible",
       nullptr,
       "Validation step completed (validation=true)"},
      {{"extract", "total", "--variable-name", " total "},
       "extract",
       {{"extracted_data", {{"information", "42"}}}},
       "total",
       {{"variable_name", "total"}},
       "total=42"},
      {{"extract", "total"},
       "extract",
       {{"extracted_data", {{"information", "42"}}}},
       "total",
       nullptr,
       "42"},
      {{"extract", "total"},
       "extract",
       {{"status", "done"}},
       "total",
       nullptr,
       "Extract step done"},
      {{"code-execution", " sc-1 ", "--variable-name", "out"},
       "code_execution",
       {{"metadata", {{"stdout", "hi\nthere"}}}},
       "sc-1",
       {{"variable_name", "out"}},
       "out=hi\nthere"},
      {{"local-var", "list"},
       "local_var",
       {{"variables", {{"b", "2"}, {"a", "1"}}}},
       "local-var list",
       {{"operation", "list"}},
       "Local vars:\na=1\nb=2"},
      {{"local-var", "list"},
       "local_var",
       json::object(),
       "local-var list",
       {{"operation", "list"}},
       "No local vars set"},
      {{"local-var", "set", "--variable-name", " user "},
       "local_var",
       {{"variable_name", "user"}, {"variable_value", ""}},
       "local-var set",
       {{"operation", "set"}, {"variable_name", "user"}, {"variable_value", ""}},
       "user="},
      {{"local-var", "get", "--variable-name", "user"},
       "local_var",
       {{"variable_name", "user"}, {"variable_value", "ann"}},
       "local-var get",
       {{"operation", "get"}, {"variable_name", "user"}},
       "user=ann"},
      {{"local-var", "delete", "--variable-name", "user"},
       "local_var",
       {{"variable_name", "user"}, {"variable_value", "ann"}},
       "local-var delete",
       {{"operation", "delete"}, {"variable_name", "user"}},
       "Deleted user (was ann)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Step(c.type, c.output);
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // Info lines of several lines are padded to one width.
    std::string err = std::regex_replace(r.err, std::regex(" +\n"), "\n");
    EXPECT_THAT(err, HasSubstr(c.summary + "\n")) << r.err;
    // A missing key comes back as null from this non-const copy, so a field the request lacks
    // shows up as a failed comparison and not as an exception.
    json sent = SentStep();
    EXPECT_EQ(sent["step_type"], c.type);
    EXPECT_EQ(sent["step_description"], c.description);
    EXPECT_EQ(sent["session_id"], SessionID(1));
    EXPECT_EQ(sent["workflow_run_id"], RunID(1));
    if (c.metadata.is_null()) {
      EXPECT_FALSE(sent.contains("metadata") && !sent["metadata"].is_null()) << sent.dump();
    } else {
      EXPECT_EQ(sent["metadata"], c.metadata);
    }
  }
}

TEST_F(DeviceLiveStepTest, FailedValidationPrintsItsOutcomeThenFails) {
  Start(1);
  // The worker calls the step a success here, and it is the false validation_result alone that
  // makes the command fail.
  Step("validation",
       {{"status", "completed"}, {"validation_result", false}, {"status_reason", " not visible "}});
  RunResult text = run({"device", "validation", "logo"});
  EXPECT_EQ(text.exit_code, 1) << text.Describe();
  // The reason as sent, less the blank at the end of the line.
  EXPECT_THAT(text.err, HasSubstr("Validation step failed (validation=false):  not visible\n"));
  // The error line trims the reason, while the summary line keeps its leading blank after the
  // colon and so shows two.
  EXPECT_THAT(text.err, HasSubstr("Error: not visible\n"));

  Step("validation",
       {{"status", "completed"}, {"validation_result", false}, {"status_reason", "gone"}});
  RunResult doc = run({"device", "validation", "logo", "--json"});
  EXPECT_EQ(doc.exit_code, 1);
  // The document goes to standard output even though the command fails, and its success follows
  // the validation result: the worker said true, the document says false.
  EXPECT_EQ(json::parse(doc.out)["success"], false);
  EXPECT_THAT(doc.err, HasSubstr("Error: gone"));

  // A completed validation with no result is an error of its own, not a pass.
  Step("validation", {{"status", "completed"}});
  RunResult missing = run({"device", "validation", "logo"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: validation completed without a validation result"));
}

TEST_F(DeviceLiveStepTest, PrintedOutputHasNoImageData) {
  Start(1);
  // Image fields stand at the top level, in the objects of an array and in a nested object, so the
  // removal has to go below the top level.
  json output = {
      {"status", "completed"},
      {"screenshot_base64", "AAAA"},
      {"actions",
       {{{"screenshot_base64", "BBBB"}, {"kind", "tap"}, {"n", 3}}, {{"tagged_image", "CCCC"}}}},
      {"nested", {{"post_action_image_base64", "DDDD"}, {"keep", "<ok>"}}}};
  Step("instruction", output);
  RunResult r = run({"device", "instruction", "tap", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  for (const char* data : {"AAAA", "BBBB", "CCCC", "DDDD", "screenshot_base64", "tagged_image"}) {
    EXPECT_THAT(r.out, Not(HasSubstr(data)));
  }
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["success"], true);
  // The fields beside the image data survive. An object that held nothing else stays as an empty
  // object, so the second action keeps its place in the array.
  EXPECT_EQ(doc["step_output"]["actions"][0], json({{"kind", "tap"}, {"n", 3}}));
  EXPECT_EQ(doc["step_output"]["actions"][1], json::object());
  EXPECT_EQ(doc["step_output"]["nested"], json({{"keep", "<ok>"}}));
  // Angle brackets are escaped in the printed text, and parsing turns them back, which is why the
  // comparison above sees them plain.
  EXPECT_THAT(r.out, HasSubstr("\\u003cok\\u003e"));

  RunResult text = run({"device", "instruction", "tap"});
  EXPECT_THAT(text.err, HasSubstr("Instruction step completed"));
}

TEST_F(DeviceLiveStepTest, InputChecksComeBeforeTheSession) {
  // No session is started in this test, so a command that looked for one first would fail with
  // another message. The two rows with a missing file fix the order of the checks: an empty
  // --runtime is reported before the file is opened, and without that flag the missing file comes
  // up.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"instruction", "  ", " "}, "instruction description is required"},
      {{"validation", ""}, "validation description is required"},
      {{"extract", " "}, "extract description is required"},
      {{"local-var", "set", "--variable-name", "  "}, "--variable-name is required"},
      {{"local-var", "get"}, "--variable-name is required"},
      {{"local-var", "delete"}, "--variable-name is required"},
      {{"code-execution"}, "provide a script ID, --file, or --code"},
      {{"code-execution", "sc-1", "--code", "print(1)"},
       "use only one of: script ID, --file, or --code"},
      {{"code-execution", "--file", "/nonexistent/x.py", "--runtime", ""},
       "--runtime is required when using --file or --code"},
      {{"code-execution", "--file", "/nonexistent/x.py"},
       "failed to read file: open /nonexistent/x.py: no such file or directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << c.args[0];
  }
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u);
}

TEST_F(DeviceLiveStepTest, InlineCodeRunsThroughATemporaryScript) {
  std::vector<json> created;
  // The stub answers each creation with the same id, so the deletions of both runs are counted
  // under one path: one after the first run, two after the second.
  svc_.On("POST", "/api/v1/tests/scripts", [&](const RecordedRequest& r) {
    created.push_back(r.Json());
    return Reply::Json(
        {{"id", "tmp-1"}, {"name", r.Json()["name"]}, {"code", ""}, {"runtime", "bash"}}, 201);
  });
  svc_.On("DELETE", "/api/v1/tests/scripts/{id}", Reply::Status(204));

  // Without a session the script is still removed.
  RunResult none = run({"device", "code-execution", "--code", "echo hi", "--runtime", "bash"});
  EXPECT_EQ(none.exit_code, 1) << none.Describe();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["code"], "echo hi");
  EXPECT_EQ(created[0]["runtime"], "bash");
  EXPECT_THAT(created[0]["name"].get<std::string>(), ::testing::MatchesRegex("_ephemeral_[0-9]+"));
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/tests/scripts/tmp-1"), 1u);

  Start(1);
  std::string file = repo_.root() + "/s.py";
  repo_.Write("s.py", "print('x')\n");
  Step("code_execution", {{"metadata", {{"stdout", "x\n"}}}});
  RunResult ran = run({"device", "code-execution", "--file", file});
  ASSERT_EQ(ran.exit_code, 0) << ran.Describe();
  EXPECT_THAT(ran.err, HasSubstr("x\n"));
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[1]["code"], "print('x')\n");
  EXPECT_EQ(created[1]["runtime"], "python");
  // The step carries the id the service gave the script, not the code itself.
  EXPECT_EQ(SentStep()["step_description"], "tmp-1");
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/tests/scripts/tmp-1"), 2u);
}

TEST_F(DeviceLiveStepTest, InterruptCancelsTheStepOnTheWorker) {
  Start(1);
  worker_.SetStep("st-1", -1, json::object());  // runs until cancelled
  RunOptions options = runOptions({"device", "instruction", "wait", "forever"});
  // With a terminal, Ctrl-C arrives as a typed key. What other tests find in err is looked for in
  // out below, as the program has one terminal for both.
  options.pty = true;
  options.cols = 120;
  PtySession term(TamsoBinary(), options);
  // Interrupted once the program polls the step, so that it knows the step.
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        // rfind with position 0 tests for a prefix, so a poll matches whatever follows the step's
        // id in its action.
        for (const FakeWorker::Call& c : worker_.Calls())
          if (c.action.rfind("step_status/st-1", 0) == 0) return true;
        return false;
      },
      "a poll of the step"));
  // Taken before the key is sent, so a cancel caused by it cannot bear an earlier time. Taken
  // afterwards, a quick cancel could seem to precede the interrupt.
  auto sent = std::chrono::steady_clock::now();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait(harness::WaitDeadline());
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Cancelling instruction... (^C again to force-exit)"));
  EXPECT_THAT(r.out, HasSubstr("Instruction cancelled by user"));
  EXPECT_THAT(r.out, HasSubstr("Error: instruction cancelled"));
  bool cancelled = false;
  for (const FakeWorker::Call& c : worker_.Calls()) {
    if (c.action == "step_cancel/st-1") {
      cancelled = true;
      // A reply to the interrupt; how soon it comes depends on the machine.
      EXPECT_GE(c.started, sent) << "the cancel came before the interrupt";
    }
  }
  EXPECT_TRUE(cancelled) << "the worker was asked to cancel the step";
}

}  // namespace
}  // namespace tamso::harness
