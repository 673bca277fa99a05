/*
 * Gives the sample organisation a memory: a set of fake stores on one FakeService, filled with the
 * sample's tests, runs, tags, variables, workflow and knowledge graph. The constructor installs
 * the fixed sample routes, then the stores, then the run routes, and last the account and app
 * routes again; this order decides who answers a shared path, since a later route replaces an
 * earlier one. A run started over the service reaches the stores through a hook, which writes the
 * history entry and the report that later requests read.
 */
#include "support/stand_in_org.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_device_approval.h"
#include "support/fake_devices.h"
#include "support/fake_github_app.h"
#include "support/fake_library.h"
#include "support/fake_reports.h"
#include "support/fake_tags.h"
#include "support/fake_tests.h"
#include "support/fake_tovra.h"
#include "support/fake_variables.h"
#include "support/fake_workflows.h"

namespace tamso::harness {

namespace {

using nlohmann::json;

constexpr int kRunSeconds = 42;  // how long each test run takes

// UTC in ISO 8601 form with a literal Z: 0 gives 1970-01-01T00:00:00Z.
std::string Stamp(std::time_t at) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  return text;
}

// "1m 24s", "42s": durations as the service words them.
std::string Words(int seconds) {
  // 84 seconds give 84 / 60 = 1 and 84 % 60 = 24. A full minute keeps its zero (60 gives "1m 0s"),
  // and there are no hours: 3600 gives "60m 0s".
  if (seconds < 60) return std::to_string(seconds) + "s";
  return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
}

// The steps every sample test takes, as the run events name them.
const char* const kSteps[][2] = {{"launch_app", "Launch the app"},
                                 {"tap", "Open sign-in"},
                                 {"input", "Enter credentials"},
                                 {"tap", "Submit"}};
// Has to equal the number of rows in kSteps, which the loops index up to it; progress is also
// divided by it.
constexpr int kStepCount = 4;

// Three instructions and one validation, which the total_validations of 1 in ReportContext
// matches. The sample's module reuses the list as its blocks.
json SampleTasks() {
  return json::array(
      {{{"type", "instructions"}, {"step_description", "Open the sign-in screen"}},
       {{"type", "instructions"},
        {"step_description", "Enter the sample user's e-mail and password"}},
       {{"type", "instructions"}, {"step_description", "Tap Sign in"}},
       {{"type", "validation"}, {"step_description", "The home screen greets the user"}}});
}

// How a run ended: "passed", "failed", or "running" (two steps done).
struct RunOutcome {
  // The only member, so a caller can write an outcome as {"passed"}. Any word other than "running"
  // counts as finished, with all four steps done.
  std::string status;
  int steps_done() const { return status == "running" ? 2 : kStepCount; }
  bool finished() const { return status != "running"; }
};

// A test run as the history lists it, over FakeReports' item.
json HistoryItem(const std::string& test_id, const RunOutcome& outcome, std::time_t started) {
  // The inner task says "completed" where the item says "passed"; "failed" and "running" read the
  // same in both. A running run shows 2 * 100 / 4 = 50 percent and the step at index 1, "Open
  // sign-in". That index is steps_done() - 1, so an outcome needs at least one step done.
  json task = {{"test_id", test_id},
               {"status", outcome.status == "passed" ? "completed" : outcome.status},
               {"progress", outcome.steps_done() * 100 / kStepCount},
               {"current_step", kSteps[outcome.steps_done() - 1][1]},
               {"steps_completed", outcome.steps_done()},
               {"total_steps", kStepCount},
               {"started_at", Stamp(started)}};
  json item = {{"test_uid", test_id},
               {"execution_time", Stamp(started)},
               {"status", outcome.status},
               {"has_report", true}};
  // A running run has no result, end or duration yet, so these keys are left out instead of being
  // set to null.
  if (outcome.finished()) {
    task["success"] = outcome.status == "passed";
    task["completed_at"] = Stamp(started + kRunSeconds);
    task["execution_time_seconds"] = kRunSeconds;
    item["duration"] = kRunSeconds;
  }
  item["enhanced_task"] = std::move(task);
  return item;
}

// The report of a test run, shaped as the service's report context.
json ReportContext(const std::string& task_id, const std::string& test_name,
                   const std::string& platform, const std::string& app_url,
                   const RunOutcome& outcome, std::time_t started) {
  json steps = json::array();
  int passed = 0, failed = 0;
  for (int i = 0; i < kStepCount; ++i) {
    std::string status = "PASSED";
    json step = {{"execution_order", i + 1},
                 {"step_type", kSteps[i][0]},
                 {"step_description", kSteps[i][1]}};
    // For a running run steps_done() is 2: indexes 0 and 1 stay PASSED, 2 is "running" and 3 is
    // "pending". A finished run has 4 and never enters this branch.
    if (i >= outcome.steps_done()) {
      status = i == outcome.steps_done() ? "running" : "pending";
    } else if (outcome.status == "failed" && i == kStepCount - 1) {
      // Only the last step of a failed run fails, so its counts come out as 3 passed and 1 failed.
      status = "FAILED";
      step["effective_status_reason"] = "The order confirmation did not appear";
    }
    // Running and pending steps enter neither count, so the two add up to total_steps only for a
    // finished run.
    if (status == "PASSED") ++passed;
    if (status == "FAILED") ++failed;
    step["effective_status"] = status;
    steps.push_back(std::move(step));
  }
  json context = {{"id", "rep-" + task_id},
                  {"test_name", test_name},
                  {"report_url", app_url + "/tests/report?taskId=" + task_id},
                  {"effective_passed_steps", passed},
                  {"effective_failed_steps", failed},
                  {"total_steps", kStepCount},
                  {"total_validations", 1},
                  {"validations_passed", outcome.status == "passed" ? 1 : 0},
                  {"platform", platform},
                  {"app_name", "Stand-in Shop"},
                  {"build_version", "1.0.0"},
                  {"device_model", platform == "android" ? "Pixel 8" : "iPhone 15"},
                  {"os_version", platform == "android" ? "14" : "17.0"},
                  {"started_at", Stamp(started)},
                  {"steps", steps}};
  // As in the history item, a running run's report carries neither a result nor an end time.
  if (outcome.finished()) {
    context["success"] = outcome.status == "passed";
    context["completed_at"] = Stamp(started + kRunSeconds);
  }
  return context;
}

}  // namespace

// Held behind a pointer, so its address stays fixed for the run hooks, which keep a reference to
// it.
struct StandInOrganisation::Stores {
  Stores(FakeService& svc, const SampleOrganisation& org)
      : app_url(svc.url()),
        tests(svc, org.api_key),
        reports(svc, org.api_key),
        library(svc, org),
        variables(svc, org),
        tags(svc, org),
        workflows(svc, org),
        github(svc, org.api_key),
        devices(svc, org.org_id, org.email, org.api_key),
        approval(svc, org),
        tovra(svc, org.api_key) {}

  // A finished or running test run: its history item and its report.
  void RecordTestRun(const std::string& test_id, const std::string& task_id,
                     const RunOutcome& outcome, std::time_t started) {
    // When the store has no object for this id, the run is still recorded, with an empty name and
    // as an iOS run.
    const json test = tests.Test(test_id);
    const std::string name = test.is_object() ? test.value("name", "") : "";
    const std::string platform = test.is_object() ? test.value("platform", "ios") : "ios";
    // The history item and the report are filed under the same task id, and both derive from the
    // same outcome and start, so they agree on status and times.
    reports.AddTestExecution(test_id, task_id, HistoryItem(test_id, outcome, started));
    reports.SetReportContext(task_id,
                             ReportContext(task_id, name, platform, app_url, outcome, started));
  }

  // A workflow run whose tests all passed, one after the other: its history
  // entry, its status, its unified report and a run of each of its tests.
  void RecordWorkflowRun(const SampleRun& run, std::time_t started,
                         const std::vector<std::string>& child_tasks, bool in_histories) {
    json children = json::array();
    // child_tasks needs at least as many ids as run.test_ids, because one index reads both.
    for (size_t i = 0; i < run.test_ids.size(); ++i) {
      // The tests run back to back: at 42 seconds each, the third starts 84 seconds after the
      // workflow.
      const std::time_t at = started + static_cast<std::time_t>(i) * kRunSeconds;
      const json test = tests.Test(run.test_ids[i]);
      const std::string name = test.is_object() ? test.value("name", "") : "";
      const std::string platform = test.is_object() ? test.value("platform", "ios") : "ios";
      // Without in_histories a child run gets its report but no entry in its test's history.
      if (in_histories) {
        RecordTestRun(run.test_ids[i], child_tasks[i], {"passed"}, at);
      } else {
        reports.SetReportContext(
            child_tasks[i], ReportContext(child_tasks[i], name, platform, app_url, {"passed"}, at));
      }
      children.push_back({{"task_id", child_tasks[i]},
                          {"test_id", run.test_ids[i]},
                          {"test_name", name},
                          {"platform", platform},
                          {"status", "completed"},
                          {"success", true},
                          {"started_at", Stamp(at)},
                          {"completed_at", Stamp(at + kRunSeconds)},
                          {"execution_time_seconds", kRunSeconds},
                          {"duration", kRunSeconds},
                          {"steps_completed", kStepCount},
                          {"total_steps", kStepCount}});
    }
    // Two tests make 84 seconds, which the execution entry shows as the words "1m 24s" and the
    // unified report as the number 84.
    const int total = static_cast<int>(run.test_ids.size());
    const int seconds = total * kRunSeconds;
    const json execution = {{"execution_id", run.task_id},  {"workflow_id", run.id},
                            {"status", "completed"},        {"progress", 100},
                            {"completed_tests", total},     {"total_tests", total},
                            {"passed_tests", total},        {"failed_tests", 0},
                            {"started_at", Stamp(started)}, {"duration", Words(seconds)}};
    // The same entry goes to both stores, so the workflow's own executions and the reports' list
    // of workflow runs show the same figures.
    workflows.AddExecution(run.id, execution);
    reports.AddWorkflowExecution(execution);
    reports.SetUnifiedReport(run.task_id,
                             {{"workflow_task",
                               {{"task_id", run.task_id},
                                {"workflow_id", run.id},
                                {"status", "completed"},
                                {"success", true},
                                {"duration", seconds},
                                {"total_tests", total},
                                {"completed_tests", total},
                                {"started_at", Stamp(started)}}},
                              {"workflow_detail", {{"id", run.id}, {"name", run.name}}},
                              {"child_tasks", children}});
  }

  // A task id of a workflow's test run.
  std::string NextChildTask() {
    // All workflow runs draw from one counter; the lock keeps two that arrive together from
    // getting the same id.
    std::lock_guard lock(mu);
    char id[40];
    // The first id ends in 000000000001. The text is 24 characters of prefix and 12 digits, so 36
    // and the terminator fit into the 40.
    std::snprintf(id, sizeof id, "7c000000-0000-4000-8000-%012d", ++child_tasks);
    return id;
  }

  const std::string app_url;
  FakeTestLibrary tests;
  FakeReports reports;
  FakeLibrary library;
  FakeVariables variables;
  FakeTags tags;
  FakeWorkflows workflows;
  FakeGithubApp github;
  FakeDevices devices;
  FakeDeviceApproval approval;
  FakeTovra tovra;
  std::mutex mu;
  // How many child ids have been handed out; read and changed under mu.
  int child_tasks = 0;
};

// Defined here because deleting through the unique_ptr needs the complete Stores type.
StandInOrganisation::~StandInOrganisation() = default;

// The stores are built from org_, so the class has to declare org_ before stores_. That order also
// installs the sample's fixed routes ahead of those of the stores.
StandInOrganisation::StandInOrganisation(FakeService& svc)
    : org_(ServeSampleOrganisation(svc)), stores_(std::make_unique<Stores>(svc, org_)) {
  Stores& s = *stores_;
  // One reading of the clock serves all the sample's times, so their distances from each other are
  // exact.
  const std::time_t now = std::time(nullptr);

  // The sample's tests, each with the run the sample shows for it.
  struct SampleTest {
    std::string id, name, run_id, status;
    // Counted back from the end of a finished run, not from its start.
    int minutes_ago;
  };
  const SampleTest sample_tests[] = {
      {org_.login_test_id, "Login", "e1b2c3d4-0000-4000-8000-000000000001", "passed", 5},
      {org_.checkout_test_id, "Checkout", "e1b2c3d4-0000-4000-8000-000000000002", "failed", 90},
      {org_.search_test_id, "Search", "e1b2c3d4-0000-4000-8000-000000000003", "running", 0}};
  for (const SampleTest& t : sample_tests) {
    s.tests.AddTest({{"id", t.id},
                     {"name", t.name},
                     {"platform", "ios"},
                     {"app_id", org_.app_id},
                     {"app_name", "Stand-in Shop"},
                     {"tasks", SampleTasks()}});
    // Login, with 5 minutes, starts 342 seconds before now and ends 300 seconds before now.
    // Search, still running with 0 minutes, started 42 seconds ago.
    s.RecordTestRun(t.id, t.run_id, {t.status}, now - t.minutes_ago * 60 - kRunSeconds);
  }

  s.tags.Add({"7a900000-0000-4000-8000-000000000101", "smoke", "#22c55e",
              "Quick checks before a release"});
  s.tags.Add({"7a900000-0000-4000-8000-000000000102", "payments", "#f59e0b", "Money moves"});
  s.tags.Attach(org_.login_test_id, "7a900000-0000-4000-8000-000000000101");
  s.tags.Attach(org_.checkout_test_id, "7a900000-0000-4000-8000-000000000101");
  s.tags.Attach(org_.checkout_test_id, "7a900000-0000-4000-8000-000000000102");
  // The tests' store holds tag names of its own beside the attachments in the tag store, so the
  // two are set alike here; a change to one needs the same change in the other.
  s.tests.SetTags(org_.login_test_id, {"smoke"});
  s.tests.SetTags(org_.checkout_test_id, {"smoke", "payments"});

  // The module keeps its blocks as JSON text, hence the dump(). The test's name in used_by is
  // written out, so a renamed sample test has to be changed here as well.
  s.library.AddModule({.id = "d9000000-0000-4000-8000-000000000101",
                       .name = "Sign in",
                       .description = "Signs the sample user in",
                       .blocks_json = SampleTasks().dump(),
                       .used_by = {{org_.login_test_id, "Login"}}});
  s.library.AddScript({.id = "e9000000-0000-4000-8000-000000000101",
                       .name = "seed_cart",
                       .code = "cart = ['socks', 'hat']\nprint(len(cart))\n",
                       .description = "Puts two items in the cart",
                       .tests = {{org_.checkout_test_id, "Checkout"}}});
  s.variables.AddGlobal({.id = "b7000000-0000-4000-8000-000000000101",
                         .name = "BASE_URL",
                         .value = "https://shop.stand-in.invalid",
                         .is_secret = false,
                         .description = "Where the shop lives"});
  s.variables.AddGlobal({.id = "b7000000-0000-4000-8000-000000000102",
                         .name = "PASSWORD",
                         .value = "stand-in-password",
                         .is_secret = true});
  // The count of attached tests is a stated figure; no attachment is made here.
  s.variables.AddLaunch({.id = "c7000000-0000-4000-8000-000000000101",
                         .key = "FEATURE_FLAGS",
                         .value = "new-checkout",
                         .description = "Flags the app starts with",
                         .attached_test_count = 1});

  // The sample's workflow with the run the sample lists for it.
  s.workflows.Add({.id = org_.workflow_id,
                   .name = "Smoke",
                   .tests = {org_.login_test_id, org_.checkout_test_id}});
  // Started three hours ago and, with two tests, took 84 seconds. Leaving the histories out keeps
  // Login and Checkout at the one run each recorded above, so the failed Checkout run stays its
  // latest at this point.
  s.RecordWorkflowRun(
      {"e2b2c3d4-0000-4000-8000-000000000001",
       org_.workflow_id,
       "Smoke",
       {org_.login_test_id, org_.checkout_test_id}},
      now - 3 * 3600,
      {"e3b2c3d4-0000-4000-8000-000000000001", "e3b2c3d4-0000-4000-8000-000000000002"},
      /*in_histories=*/false);

  s.github.ConnectAfter(1);
  s.github.Grant("stand-in", "shop");

  // The nested braces make "sessions" an array holding one object: the JSON library reads a list
  // of string-keyed pairs as an object and other lists as arrays.
  s.devices.SetHistory({{"sessions",
                         {{{"id", "5e000000-0000-4000-8000-000000000001"},
                           {"platform", "ios"},
                           {"status", "completed"},
                           {"created_at", Stamp(now - 24 * 3600)},
                           {"duration_seconds", 312.0}}}},
                        {"total", 1}});

  // The sample app's knowledge graph, its screenshots and the evidence
  // behind it, with the report of each run that made a screen's evidence.
  const json graph = SampleTovraGraph(org_.app_id);
  s.tovra.SetGraph(org_.app_id, graph);
  ServeSampleTovraImages(s.tovra);
  ServeSampleTovraEvidence(s.tovra, graph, "Stand-in Shop", "ios");
  // graph is const, so the lookup cannot add a missing key; "nodes" has to be there.
  for (const json& node : graph["nodes"]) {
    const std::string screen = node.value("id", "");
    const std::string label = node.value("label", "");
    const json steps = json::array({{{"execution_order", 1},
                                     {"step_type", "launch_app"},
                                     {"step_description", "Launch the app"},
                                     {"effective_status", "PASSED"}},
                                    {{"execution_order", 2},
                                     {"step_type", "explore"},
                                     {"step_description", "Reach " + label},
                                     {"effective_status", "PASSED"}}});
    // A node with the id "home" gets the report "rep-home" under the task id "exec-home". The
    // counts of 2 match the two steps built above.
    s.reports.SetReportContext("exec-" + screen, {{"id", "rep-" + screen},
                                                  {"test_name", "Explore " + label},
                                                  {"test_goal_summary", "Reach " + label},
                                                  {"success", true},
                                                  {"effective_passed_steps", 2},
                                                  {"effective_failed_steps", 0},
                                                  {"total_steps", 2},
                                                  {"steps", steps}});
  }

  // Runs of the store's tests and workflows, each remembered as it ends.
  SampleRunHooks hooks;
  // The hooks hold a reference to the stores, so they can run only while this organisation is
  // alive. They look a test or workflow up at each call, so one added after start-up can be run
  // too.
  hooks.test_name = [&s](const std::string& id) -> std::optional<std::string> {
    const json test = s.tests.Test(id);
    // An empty optional means the store has no such test, as distinct from a test whose name is
    // empty.
    if (!test.is_object()) return std::nullopt;
    return test.value("name", "");
  };
  hooks.workflow = [&s](const std::string& id) -> std::optional<SampleWorkflow> {
    std::optional<FakeWorkflow> w = s.workflows.Get(id);
    if (!w) return std::nullopt;
    return SampleWorkflow{w->name, w->tests};
  };
  // The hook is called before the run's events are queued, so the history and report are in place
  // by the time a client sees the run end. The start is set 42 seconds back, which makes the
  // recorded end the present moment.
  hooks.test_ran = [&s](const SampleRun& run) {
    s.RecordTestRun(run.id, run.task_id, {"passed"}, std::time(nullptr) - kRunSeconds);
  };
  hooks.workflow_ran = [&s](const SampleRun& run) {
    std::vector<std::string> children;
    // One new id for each test, in the same order, as RecordWorkflowRun pairs them by index.
    for (size_t i = 0; i < run.test_ids.size(); ++i)
      children.push_back(s.NextChildTask());
    // Two tests put the start 84 seconds back, so the last one ends now. A workflow without tests
    // starts and ends at the same moment.
    const auto took = static_cast<std::time_t>(run.test_ids.size()) * kRunSeconds;
    s.RecordWorkflowRun(run, std::time(nullptr) - took, children, /*in_histories=*/true);
  };
  // Comes after the stores, so on a path that both answer, the run routes win.
  ServeSampleRuns(svc, org_, std::move(hooks));

  // The stores above answer some of the account's and the apps' paths too:
  // the sample's own answers win.
  ServeSampleAccount(svc, org_);
  ServeSampleApps(svc, org_);
}

// The reference points into the stores and is valid only as long as this object.
FakeDevices& StandInOrganisation::devices() {
  return stores_->devices;
}

}  // namespace tamso::harness
