/*
 * Registers canned HTTP routes on a FakeService so that a client finds one small organisation: an
 * account, one app with one build, three tests and one workflow. ServeSampleOrganisation makes the
 * organisation, passes it to the three narrower functions and adds the test and workflow lookups
 * itself. The handlers capture values by copy, so they hold the same ids and key as the caller
 * after registration has returned. Lookups answer from fixed data. Starting a run is the
 * exception: it draws a number from a shared counter, tells the hooks and pushes a whole run's
 * progress to the event stream before it replies.
 */
#include "support/sample_org.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

namespace tamso::harness {

namespace {

using nlohmann::json;

// The one list of tests behind the test list, the lookup by id and the fallback name lookup for
// runs, so those three agree. The order Login, Checkout, Search is also the order in which paging
// cuts the list.
json SampleTests(const SampleOrganisation& org) {
  json tests = json::array();
  for (const auto& [id, name] :
       {std::pair{org.login_test_id, "Login"}, std::pair{org.checkout_test_id, "Checkout"},
        std::pair{org.search_test_id, "Search"}}) {
    // Each inner pair begins with a string, so the JSON library reads the braces as an object, not
    // as an array of arrays.
    tests.push_back({{"id", id},
                     {"name", name},
                     {"platform", "ios"},
                     {"app_id", org.app_id},
                     {"app_name", "Stand-in Shop"}});
  }
  return tests;
}

}  // namespace

// The health check is the one route here registered without Authorized, so it does not depend on
// the key. The lambda below copies `org`, because the caller's object may be gone by the time a
// request arrives.
void ServeSampleAccount(FakeService& svc, const SampleOrganisation& org) {
  svc.On("GET", "/health_check", Reply::Json({{"status", "ok"}}));

  svc.On("GET", "/api/v1/entity/users/get_user_uuid",
         Authorized(org.api_key, [org](const RecordedRequest&) {
           return Reply::Json({{"user_id", org.user_id},
                               {"org_id", org.org_id},
                               {"org_name", org.org_name},
                               {"email", org.email},
                               {"concurrency_limit", 2}});
         }));

  // These figures are constants and do not move when a run is started. The totals of 3 tests and 1
  // workflow match the sample data by hand, so a change to SampleTests needs one here too.
  svc.On("GET", "/api/v1/entity/users/get_dashboard_metrics",
         Authorized(org.api_key, [](const RecordedRequest&) {
           return Reply::Json({{"total_tests", 3},
                               {"total_tests_wow", 50.0},
                               {"total_workflows", 1},
                               {"test_runs", 12},
                               {"test_runs_wow", -25.0},
                               {"tests_failing_count", 1},
                               {"tests_failing_percent", 8.3},
                               {"avg_test_duration", 42.0}});
         }));

  // The token handed out is the same key the Authorized routes are registered with, so a client
  // that has signed in can go on to call them.
  svc.ServeBrowserSignIn({{"token", org.api_key},
                          {"email", org.email},
                          {"org_id", org.org_id},
                          {"user_id", org.user_id},
                          {"api_key_id", org.api_key_id},
                          {"auth_method", "api_key"}});
}

void ServeSampleApps(FakeService& svc, const SampleOrganisation& org) {
  const json app = {{"id", org.app_id},           {"name", "Stand-in Shop"},
                    {"platform", "iOS"},          {"description", "Sample app of the stand-in"},
                    {"current_version", "1.0.0"}, {"latest_version", "1.0.0"},
                    {"versions_count", 1}};
  // Version 1.0.0 is marked current and has to match the app's current_version and latest_version
  // above.
  const json build = {{"id", org.build_id},
                      {"version", "1.0.0"},
                      {"uploaded_at", "2025-01-01T12:00:00Z"},
                      {"package_id", "invalid.standin.shop"},
                      {"is_current", true}};

  svc.On("GET", "/api/v1/apps/", Authorized(org.api_key, [app](const RecordedRequest& r) {
           // Sizes and page numbers below 1 are raised to 1, so page=0 is answered as page 1.
           int page_size = std::max(1, IntQuery(r, "page_size", 50));
           int page = std::max(1, IntQuery(r, "page", 1));
           // The single app is on page 1. Page 2, for example, gets an empty list with
           // has_previous true, while total and total_pages stay at 1.
           json items = page == 1 ? json::array({app}) : json::array();
           return Reply::Json({{"items", items},
                               {"total", 1},
                               {"page", page},
                               {"page_size", page_size},
                               {"total_pages", 1},
                               {"has_next", false},
                               {"has_previous", page > 1}});
         }));

  svc.On("GET", "/api/v1/apps/{id}", Authorized(org.api_key, [app, org](const RecordedRequest& r) {
           if (r.Param("id") != org.app_id) return Reply::Error(404, "App not found");
           return Reply::Json(app);
         }));

  svc.On("GET", "/api/v1/apps/{id}/builds",
         Authorized(org.api_key, [build, org](const RecordedRequest& r) {
           if (r.Param("id") != org.app_id) return Reply::Error(404, "App not found");
           // Only the page size is read from the query and echoed. The page asked for is ignored,
           // so the one build comes back as page 1 each time.
           int page_size = std::max(1, IntQuery(r, "page_size", 20));
           return Reply::Json({{"items", json::array({build})},
                               {"total", 1},
                               {"page", 1},
                               {"page_size", page_size},
                               {"total_pages", 1},
                               {"has_next", false},
                               {"has_previous", false}});
         }));
}

// `hooks` is taken by value so that missing lookups can be filled in here before both handlers
// copy it. After that test_name and workflow are set and are called unchecked, while test_ran and
// workflow_ran may stay empty and are tested before each call.
void ServeSampleRuns(FakeService& svc, const SampleOrganisation& org, SampleRunHooks hooks) {
  if (!hooks.test_name) {
    // Both returns spell out the optional type because a lambda without a declared return type
    // must deduce the same type from each of them.
    hooks.test_name = [tests = SampleTests(org)](const std::string& id) {
      for (const auto& t : tests) {
        if (t["id"] == id) return std::optional<std::string>(t["name"].get<std::string>());
      }
      return std::optional<std::string>();
    };
  }
  if (!hooks.workflow) {
    hooks.workflow = [org](const std::string& id) {
      if (id != org.workflow_id) return std::optional<SampleWorkflow>();
      return std::optional<SampleWorkflow>(
          SampleWorkflow{"Smoke", {org.login_test_id, org.checkout_test_id}});
    };
  }

  // A client is greeted with a ready event and then with a state in which nothing is running, so
  // whatever it later shows as running comes from the events pushed below.
  EventStream& events = svc.Events("/api/v1/monitor/stream/unified");
  events.Greet("connection_ready", {{"status", "ready"}});
  events.Greet("initial_state",
               {{"running_tests", json::array()}, {"running_workflows", json::array()}});

  // One counter serves both routes, so task numbers are not reused between them: a test run ending
  // in 1 is followed by a workflow run ending in 2. An atomic cannot be copied into a lambda,
  // hence the shared pointer, which also keeps the counter alive after this function returns.
  auto runs = std::make_shared<std::atomic<int>>(0);
  // Capturing the reference `events` by value would capture a copy of the stream itself. A pointer
  // lets the handlers push to the stream that clients listen on.
  EventStream* stream = &events;
  svc.On("POST", "/api/v1/execution/api/execute_test_id_async",
         Authorized(org.api_key, [hooks, runs, stream](const RecordedRequest& r) {
           json body = r.Json();
           // value() throws on JSON that is not an object, so such a body is turned into an empty
           // id, which then goes to the lookup like any other id.
           std::string test_id = body.is_object() ? body.value("test_id", "") : "";
           std::optional<std::string> name = hooks.test_name(test_id);
           if (!name) return Reply::Error(404, "Test not found");
           char task_id[40];
           // The fixed prefix of 24 characters and 12 zero-padded digits make 36, which fits the
           // buffer with its terminator. The first run ends in 000000000001.
           std::snprintf(task_id, sizeof task_id, "7a000000-0000-4000-8000-%012d", ++*runs);
           // Called once the id is known to be good and before the first event, so a hook has
           // recorded the run by the time a listener hears of it. A single test passes an empty
           // list of test ids.
           if (hooks.test_ran) hooks.test_ran({task_id, test_id, *name, {}});
           // Captures by reference, which holds because it is used only within this request. Four
           // steps of 25 percent each give steps_completed: progress 50 yields 2 of 4, and 100
           // yields 4.
           auto item = [&](const char* status, int progress, const char* step) {
             return json{{"test",
                          {{"id", task_id},
                           {"task_id", task_id},
                           {"test_id", test_id},
                           {"test_name", *name},
                           {"status", status},
                           {"progress", progress},
                           {"current_step", step},
                           {"steps_completed", progress / 25},
                           {"total_steps", 4}}}};
           };
           // The whole run is pushed before the reply is returned. The reply still says "queued",
           // and a client may see the completed event before it has learned the task id.
           stream->Push("test_started", item("running", 0, "Launching app"));
           stream->Push("test_updated", item("running", 25, "Open sign-in"));
           stream->Push("test_updated", item("running", 50, "Enter credentials"));
           stream->Push("test_updated", item("running", 75, "Submit"));
           stream->Push("test_completed", item("completed", 100, "Done"));
           return Reply::Json({{"task_id", task_id}, {"status", "queued"}});
         }));
  svc.On("POST", "/api/v1/workflow-executions",
         Authorized(org.api_key, [hooks, runs, stream](const RecordedRequest& r) {
           json body = r.Json();
           std::string workflow_id = body.is_object() ? body.value("workflow_id", "") : "";
           std::optional<SampleWorkflow> workflow = hooks.workflow(workflow_id);
           if (!workflow) return Reply::Error(404, "Workflow not found");
           char task_id[40];
           std::snprintf(task_id, sizeof task_id, "7b000000-0000-4000-8000-%012d", ++*runs);
           if (hooks.workflow_ran) {
             hooks.workflow_ran({task_id, workflow_id, workflow->name, workflow->test_ids});
           }
           const int total = static_cast<int>(workflow->test_ids.size());
           // `done` is reported both as completed and as passed, with failures fixed at 0, so a
           // workflow run here always succeeds.
           auto item = [&](const char* status, int done) {
             return json{{"workflow",
                          {{"workflow_name", workflow->name},
                           {"task",
                            {{"id", task_id},
                             {"workflow_id", workflow_id},
                             {"status", status},
                             {"total_tests", total},
                             {"completed_tests", done},
                             {"passed_tests", done},
                             {"failed_tests", 0}}}}}};
           };
           stream->Push("workflow_started", item("running", 0));
           // Stops short of the total because the completed event carries the last count. Two
           // tests give counts 0, 1, 2; with one test or none there is no update in between.
           for (int done = 1; done < total; ++done) {
             stream->Push("workflow_updated", item("running", done));
           }
           stream->Push("workflow_completed", item("completed", total));
           return Reply::Json({{"task_id", task_id}});
         }));
}

// Returns the organisation so that a test can use the same ids and key that the routes answer to.
SampleOrganisation ServeSampleOrganisation(FakeService& svc) {
  SampleOrganisation org;
  const json tests = SampleTests(org);

  ServeSampleAccount(svc, org);

  svc.On("GET", "/api/v1/tests/get_simple_tests",
         Authorized(org.api_key, [tests](const RecordedRequest& r) {
           int limit = std::max(1, IntQuery(r, "limit", 100));
           int offset = std::max(0, IntQuery(r, "offset", 0));
           json page = json::array();
           // Stops at the end of the list or of the page, whichever comes first: offset=2 and
           // limit=2 yield Search alone, and offset=5 yields an empty page. `count` remains 3, the
           // size of the full list and not of the page.
           for (int i = offset; i < static_cast<int>(tests.size()) && i < offset + limit; ++i) {
             page.push_back(tests[static_cast<size_t>(i)]);
           }
           return Reply::Json({{"tests", page}, {"count", tests.size()}});
         }));

  // The newest run of each test, a few minutes before the request.
  svc.On("GET", "/api/v1/tests/get_test_enhanced_history",
         Authorized(org.api_key, [org](const RecordedRequest& r) {
           struct Run {
             std::string test_id, run_id, status;
             int minutes_ago;
           };
           const Run runs[] = {
               {org.login_test_id, "e1b2c3d4-0000-4000-8000-000000000001", "passed", 5},
               {org.checkout_test_id, "e1b2c3d4-0000-4000-8000-000000000002", "failed", 90},
               {org.search_test_id, "e1b2c3d4-0000-4000-8000-000000000003", "running", 0}};
           json items = json::array();
           for (const Run& run : runs) {
             // There is one row per test, so the answer holds at most one item. An unknown test id
             // gets an empty list, not a 404.
             if (run.test_id != r.Query("test_id")) continue;
             // Counted back from the time of the request, so the ages stay the same whenever the
             // tests run: 90 minutes is 5400 seconds ago. The stamp is formatted from gmtime
             // because its literal Z declares UTC.
             std::time_t at = std::time(nullptr) - run.minutes_ago * 60;
             char stamp[32];
             std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
             items.push_back({{"id", run.run_id},
                              {"test_uid", run.test_id},
                              {"execution_time", stamp},
                              {"status", run.status},
                              {"duration", 42.0},
                              {"has_report", true}});
           }
           return Reply::Json({{"items", items},
                               {"total_count", items.size()},
                               {"requested_count", 1},
                               {"found_count", items.size()}});
         }));

  svc.On("GET", "/api/v1/tests/get_test_by_id/{id}",
         Authorized(org.api_key, [tests, org](const RecordedRequest& r) {
           for (const auto& t : tests) {
             if (t["id"] == r.Param("id")) {
               return Reply::Json({{"id", t["id"]},
                                   {"name", t["name"]},
                                   {"platform", t["platform"]},
                                   {"app_id", org.app_id},
                                   {"tasks", json::array()},
                                   {"version", 1}});
             }
           }
           return Reply::Error(404, "Test not found");
         }));

  ServeSampleApps(svc, org);

  // The name and the two tests repeat the fallback workflow in ServeSampleRuns, and test_count in
  // the route below repeats their number. Change all three together.
  const json workflow = {{"id", org.workflow_id},
                         {"name", "Smoke"},
                         {"tests", json::array({org.login_test_id, org.checkout_test_id})}};
  // The last execution is fixed, so starting the workflow does not alter it. Limit and offset are
  // constants too, whatever the query says.
  svc.On("GET", "/api/v1/workflows/get_with_last_status",
         Authorized(org.api_key, [org](const RecordedRequest&) {
           return Reply::Json({{"data", json::array({{{"id", org.workflow_id},
                                                      {"name", "Smoke"},
                                                      {"test_count", 2},
                                                      {"last_execution",
                                                       {{"status", "completed"},
                                                        {"started_at", "2025-01-01T12:05:00Z"},
                                                        {"duration", 42.5}}}}})},
                               {"count", 1},
                               {"has_more", false},
                               {"limit", 200},
                               {"offset", 0},
                               {"total_count", 1}});
         }));
  svc.On("GET", "/api/v1/workflows/get_workflow_info",
         Authorized(org.api_key, [workflow, org](const RecordedRequest& r) {
           if (r.Query("workflow_id") != org.workflow_id) {
             return Reply::Error(404, "Workflow not found");
           }
           return Reply::Json(workflow);
         }));

  // Passes no hooks, leaving the lookups to the defaults of ServeSampleRuns.
  ServeSampleRuns(svc, org);
  return org;
}

// The default pair, Phone B with 18.0, is the second entry of both lists, so code that merely
// takes the first model or runtime gives a different result. Only Phone A has a
// compatible_runtimes entry, limited to 17.0; Phone B has none.
nlohmann::json TwoPhoneDeviceTargets() {
  return {{"platforms",
           {{"ios",
             {{"available_models", {"Phone A", "Phone B"}},
              {"available_runtimes", {"17.0", "18.0"}},
              {"compatible_runtimes", {{"Phone A", {"17.0"}}}},
              {"default_pair", {{"model", "Phone B"}, {"runtime", "18.0"}}}}}}}};
}

}  // namespace tamso::harness
