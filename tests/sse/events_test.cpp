/*
 * These tests pin down how raw server-sent event text becomes status records. The first part feeds
 * byte chunks to EventParser, which calls back with a name and data pair at an empty line. The
 * second part hands such pairs directly to handleTestEvent and handleWorkflowEvent, which give a
 * status only when the event concerns the given task. No state is shared between the cases, since
 * both handlers get everything they need as arguments.
 */
#include "sse/events.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamso::sse {
namespace {

// Runs one parser over all the chunks, so a line cut in two by a chunk border has to be carried
// over from one Feed to the next. Nothing is called after the last chunk, so text that is still
// pending at the end never reaches the result.
std::vector<SSEEvent> ParseAll(const std::vector<std::string>& chunks) {
  EventParser parser;
  std::vector<SSEEvent> out;
  for (const auto& chunk : chunks) {
    auto s = parser.Feed(chunk, [&](SSEEvent ev) {
      out.push_back(std::move(ev));
      return base::Ok();
    });
    EXPECT_TRUE(s.ok());
  }
  return out;
}

// Each row lists the chunks in feeding order and the exact events wanted, so an extra event fails
// a row just as a missing one does. In the split row, "eve", "nt: heart" and "beat\nda" build the
// name heartbeat, and the event appears only with the final "\n".
TEST(EventParserTest, LinesToEvents) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<SSEEvent> want;
  };
  const Case cases[] = {
      {"two data lines join with a line feed",
       {"event: test_updated\ndata: {\ndata: }\n\n"},
       {{"test_updated", "{\n}"}}},
      {"data is trimmed", {"data:    hello  \n\n"}, {{"", "hello"}}},
      {"carriage returns", {"event: a\r\ndata: 1\r\n\r\n"}, {{"a", "1"}}},
      {"no closing empty line dispatches nothing", {"event: a\ndata: 1\n"}, {}},
      {"last line without a line feed is dropped",
       {"event: a\ndata: 1\n\nevent: b\ndata: 2"},
       {{"a", "1"}}},
      {"comments, ids and retries are ignored",
       {": keep-alive\nid: 7\nretry: 100\nevent: a\ndata: x\n\n"},
       {{"a", "x"}}},
      {"empty lines with nothing pending do nothing", {"\n\n\nevent: a\n\n\n"}, {{"a", ""}}},
      {"split across chunks",
       {"eve", "nt: heart", "beat\nda", "ta: {}\n", "\n"},
       {{"heartbeat", "{}"}}},
      {"name and data are cleared after dispatch",
       {"event: a\ndata: 1\n\ndata: 2\n\n"},
       {{"a", "1"}, {"", "2"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAll(c.chunks), c.want) << c.name;
  }
}

// The callback's error travels out of Feed unchanged and ends the parsing of that chunk. The
// second event is already in the same input, yet the callback runs only once.
TEST(EventParserTest, DispatchErrorStopsFeeding) {
  EventParser parser;
  int calls = 0;
  auto s = parser.Feed("data: 1\n\ndata: 2\n\n", [&](SSEEvent) {
    ++calls;
    return base::Status(base::Error("stop"));
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "stop");
  EXPECT_EQ(calls, 1);
}

// A result is tested as an optional: empty means the event says nothing about this task.
TEST(TestEventTest, EventsToStatuses) {
  const std::string task = "task-1";
  // Items of other tasks, heartbeats and unknown names yield nothing.
  EXPECT_FALSE(handleTestEvent({"test_updated", R"({"test":{"id":"x","task_id":"other"}})"}, task));
  EXPECT_FALSE(handleTestEvent({"heartbeat", "{}"}, task));
  EXPECT_FALSE(handleTestEvent({"connection_ready", ""}, task));
  // The item does match the task here, so it is the unknown event name alone that rules it out.
  EXPECT_FALSE(handleTestEvent({"something_new", R"({"test":{"task_id":"task-1"}})"}, task));
  // Payloads that do not decode yield nothing.
  EXPECT_FALSE(handleTestEvent({"test_updated", "{"}, task));
  // A field of the wrong type, a number where the id should be text, counts as a failed decode and
  // is not converted to "5".
  EXPECT_FALSE(handleTestEvent({"test_updated", R"({"test":{"task_id":5}})"}, task));

  auto updated =
      handleTestEvent({"test_updated", R"({"test":{"id":"e1","task_id":"task-1","test_name":"Login",
        "status":"running","progress":57.9,"current_step":"Tap","total_steps":4,
        "steps_completed":2,"error_message":""}})"},
                      task);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->TaskID, "task-1");
  EXPECT_EQ(updated->Status, "running");
  // Progress is cut to a whole number, not rounded: 57.9 gives 57.
  EXPECT_EQ(updated->Progress, 57);
  EXPECT_EQ(updated->CurrentStep, "Tap");
  EXPECT_EQ(updated->TestName, "Login");
  EXPECT_EQ(updated->TotalSteps, 4);
  EXPECT_EQ(updated->CompletedSteps, 2);
  EXPECT_EQ(updated->Duration, "");
  // An update carries no verdict, and the flag stays unset, which is different from false.
  EXPECT_FALSE(updated->Success.has_value());

  // Matched by id too.
  EXPECT_TRUE(handleTestEvent({"test_started", R"({"test":{"id":"task-1"}})"}, task));

  auto initial = handleTestEvent(
      {"initial_state", R"({"running_tests":[{"id":"a","task_id":"b","status":"queued"},
        {"id":"c","task_id":"task-1","status":"running"},
        {"id":"task-1","status":"later"}]})"},
      task);
  // The list is searched in order and the first match is taken. The entry "c" matches through its
  // task_id, so the later entry whose id is "task-1" is never used.
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->Status, "running");
  EXPECT_FALSE(handleTestEvent({"initial_state", R"({"running_tests":[]})"}, task));
}

TEST(TestEventTest, CompletionRule) {
  const std::string task = "task-1";
  auto failed =
      handleTestEvent({"test_failed_with_data", R"({"task_id":"task-1","test_name":"Login",
        "failed_test":{"status":"error","execution_time_seconds":12.34,
        "enhanced_task":{"total_steps":5,"steps_completed":3,"error_message":"boom","success":true}}})"},
                      task);
  ASSERT_TRUE(failed);
  // The event name decides the status and the verdict: the record says "error" and carries a
  // success flag of true, yet the result is "failed" and false.
  EXPECT_EQ(failed->Status, "failed");
  EXPECT_EQ(failed->Success, false);
  // Seconds are shown with one decimal, so 12.34 becomes "12.3s".
  EXPECT_EQ(failed->Duration, "12.3s");
  EXPECT_EQ(failed->TaskID, "task-1");
  EXPECT_EQ(failed->TestName, "Login");
  EXPECT_EQ(failed->ErrorMessage, "boom");
  EXPECT_EQ(failed->TotalSteps, 5);
  EXPECT_EQ(failed->CompletedSteps, 3);

  auto completed = handleTestEvent(
      {"test_completed", R"({"test":{"id":"e1","task_id":"task-1","status":"x","progress":100,
        "test_name":"Login"}})"},
      task);
  ASSERT_TRUE(completed);
  // The item's own status "x" gives way to the one implied by the event name. Without a success
  // flag in the payload, the verdict stays unset even for a completion.
  EXPECT_EQ(completed->Status, "completed");
  EXPECT_EQ(completed->Progress, 100);
  EXPECT_FALSE(completed->Success.has_value());

  // The success flag of a completion is kept; the first present record wins.
  auto with_data = handleTestEvent(
      {"test_completed_with_data", R"({"id":"task-1","completed_test":{"status":"completed",
        "execution_time_seconds":0,"enhanced_task":{"total_steps":0,"steps_completed":9,
        "success":true}},"failed_test":{"status":"failed"}})"},
      task);
  ASSERT_TRUE(with_data);
  EXPECT_EQ(with_data->Status, "completed");
  EXPECT_EQ(with_data->Success, true);
  // An execution time of zero gives an empty text, not "0.0s".
  EXPECT_EQ(with_data->Duration, "");
  EXPECT_EQ(with_data->TotalSteps, 0);
  // With a total of zero steps, the 9 completed steps of the payload are not taken over.
  EXPECT_EQ(with_data->CompletedSteps, 0);

  auto cancelled = handleTestEvent({"test_cancelled", R"({"task_id":"task-1"})"}, task);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->Status, "cancelled");
  // A cancellation counts as unsuccessful even though the payload has no flag at all.
  EXPECT_EQ(cancelled->Success, false);

  EXPECT_FALSE(handleTestEvent({"test_completed", R"({"task_id":"other","id":"x"})"}, task));
  // The inner ids win over the top-level ones.
  EXPECT_FALSE(handleTestEvent(
      {"test_completed", R"({"test":{"id":"x","task_id":"y"},"task_id":"task-1"})"}, task));
}

TEST(WorkflowEventTest, EventsToStatuses) {
  const std::string task = "wf-1";
  auto updated = handleWorkflowEvent(
      {"workflow_updated", R"({"workflow":{"workflow_name":"Smoke","progress":50,
        "task":{"id":"wf-1","status":"running","total_tests":4,"completed_tests":2,
        "passed_tests":1,"failed_tests":1,"duration":"1m","error_message":""}}})"},
      task);
  // The values come from two levels: the name from the workflow object, the id, status and
  // counters from the task inside it.
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->WorkflowName, "Smoke");
  EXPECT_EQ(updated->Status, "running");
  EXPECT_EQ(updated->TotalTests, 4);
  EXPECT_EQ(updated->PassedTests, 1);
  EXPECT_EQ(updated->FailedTests, 1);
  EXPECT_EQ(updated->Duration, "1m");
  EXPECT_TRUE(updated->ChildTests.empty());

  EXPECT_FALSE(
      handleWorkflowEvent({"workflow_updated", R"({"workflow":{"task":{"id":"x"}}})"}, task));
  auto initial = handleWorkflowEvent(
      {"initial_state", R"({"running_workflows":[{"task":{"id":"wf-1","status":"queued"}}]})"},
      task);
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->Status, "queued");

  auto by_top_level =
      handleWorkflowEvent({"workflow_failed", R"({"task_id":"wf-1","status":"error"})"}, task);
  // A payload without a workflow object is matched by its top-level id, and the event name again
  // replaces the status "error" with "failed".
  ASSERT_TRUE(by_top_level);
  EXPECT_EQ(by_top_level->TaskID, "wf-1");
  EXPECT_EQ(by_top_level->Status, "failed");

  auto from_item =
      handleWorkflowEvent({"workflow_completed",
                           R"({"workflow":{"task":{"id":"wf-1","status":"x","passed_tests":3}}})"},
                          task);
  // Here the only id sits in the nested task, and the counters of that task survive while its
  // status "x" does not.
  ASSERT_TRUE(from_item);
  EXPECT_EQ(from_item->Status, "completed");
  EXPECT_EQ(from_item->PassedTests, 3);

  // The top-level id comes before the task id.
  EXPECT_FALSE(
      handleWorkflowEvent({"workflow_cancelled", R"({"id":"other","task_id":"wf-1"})"}, task));
  EXPECT_FALSE(handleWorkflowEvent({"heartbeat", "{}"}, task));
}

}  // namespace
}  // namespace tamso::sse
