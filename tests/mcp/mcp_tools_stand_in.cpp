// The stand-in service of the MCP tool checks (sdk/tools_check.mjs): the
// sample organisation, plus
//  - runs: the sample's tests play out on the event stream; the test
//    kSlowTestID starts and never ends, so a check can cancel it. After a
//    POST /__stand-in/pace-next-run, the next run pushes each event only once
//    the client has told POST /__stand-in/progress-seen?progress=N that the
//    previous one's progress notification arrived (the SDK hands
//    notifications on later than it takes an answer, and drops those of an
//    answered call);
//  - the test-status, cancel, update and delete routes of tests and
//    workflows; updates keep a version per test and answer 409
//    version_conflict to a stale expected_version;
//  - the hot-reload relay with its public door, and the npx stand-in that
//    plays the Expo dev server (its directory is printed for PATH);
//  - GET /__stand-in/requests: every request so far but its own routes, as
//    JSON, for the checks.
// It prints the same export lines as tamso-stand-in and serves until SIGTERM.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "support/fake_npx.h"
#include "support/fake_relay.h"
#include "support/fake_service.h"
#include "support/relay_public_door.h"
#include "support/sample_org.h"
#include "support/stand_in_program.h"
#include "support/wait_for.h"

namespace {

using nlohmann::json;
using tamso::harness::Authorized;
using tamso::harness::EventStream;
using tamso::harness::FakeService;
using tamso::harness::RecordedRequest;
using tamso::harness::Reply;

constexpr char kSlowTestID[] = "c1b2c3d4-0000-4000-8000-0000000000aa";

struct runState {
  std::mutex mu;
  int next = 0;
  std::map<std::string, std::string> test_of_task;  // task id -> test id
  std::map<std::string, int64_t> versions;          // test id -> version
  bool pace_next = false;                           // the next run waits for each notification
  std::set<int> seen;  // the progress of the notifications the client told of
  std::condition_variable seen_cv;
};

json testEvent(const std::string& task_id, const std::string& test_id, const std::string& name,
               const char* status, int steps_done, const char* step) {
  return {{"test",
           {{"id", task_id},
            {"task_id", task_id},
            {"test_id", test_id},
            {"test_name", name},
            {"status", status},
            {"progress", steps_done * 25},
            {"current_step", step},
            {"steps_completed", steps_done},
            {"total_steps", 4}}}};
}

void serveRuns(FakeService& svc, const tamso::harness::SampleOrganisation& org,
               std::shared_ptr<runState> state) {
  const std::map<std::string, std::string> names = {{org.login_test_id, "Login"},
                                                    {org.checkout_test_id, "Checkout"},
                                                    {org.search_test_id, "Search"},
                                                    {kSlowTestID, "Slow"}};
  EventStream* stream = &svc.Events("/api/v1/monitor/stream/unified");
  svc.On(
      "POST", "/api/v1/execution/api/execute_test_id_async",
      Authorized(org.api_key, [names, stream, state](const RecordedRequest& r) {
        json body = r.Json();
        std::string test_id = body.is_object() ? body.value("test_id", "") : "";
        auto it = names.find(test_id);
        if (it == names.end()) return Reply::Error(404, "Test not found");
        char task[40];
        bool paced = false;
        {
          std::lock_guard lock(state->mu);
          std::snprintf(task, sizeof task, "7c000000-0000-4000-8000-%012d", ++state->next);
          state->test_of_task[task] = test_id;
          paced = std::exchange(state->pace_next, false);
          if (paced) state->seen.clear();
        }
        std::thread([stream, state, paced, task = std::string(task), test_id, name = it->second] {
          int previous = -1;  // the steps done of the event pushed last
          auto push = [&](const char* event, const char* status, int done, const char* step) {
            // A paced run's next event once the previous one's notification
            // has arrived (or the client's deadline has passed).
            if (paced && previous >= 0) {
              std::unique_lock lock(state->mu);
              state->seen_cv.wait_for(lock, tamso::harness::WaitDeadline(),
                                      [&] { return state->seen.contains(previous); });
            }
            previous = done;
            stream->Push(event, testEvent(task, test_id, name, status, done, step));
          };
          push("test_started", "running", 0, "Launch");
          push("test_updated", "running", 1, "Open");
          if (test_id == kSlowTestID) return;
          push("test_updated", "running", 2, "Type");
          push("test_updated", "running", 3, "Submit");
          push("test_completed", "completed", 4, "Done");
        }).detach();
        return Reply::Json({{"task_id", task}, {"status", "queued"}});
      }));
  svc.On("POST", "/__stand-in/pace-next-run", [state](const RecordedRequest&) {
    std::lock_guard lock(state->mu);
    state->pace_next = true;
    return Reply::Json(json::object());
  });
  svc.On("POST", "/__stand-in/progress-seen", [state](const RecordedRequest& r) {
    {
      std::lock_guard lock(state->mu);
      state->seen.insert(std::atoi(r.Query("progress").c_str()));
    }
    state->seen_cv.notify_all();
    return Reply::Json(json::object());
  });
  svc.On("GET", "/api/v1/tests/get_test_execution_task",
         Authorized(org.api_key, [state](const RecordedRequest& r) {
           const std::string task = r.Query("task_id");
           std::string test_id;
           {
             std::lock_guard lock(state->mu);
             auto it = state->test_of_task.find(task);
             if (it == state->test_of_task.end()) return Reply::Error(404, "Task not found");
             test_id = it->second;
           }
           const bool slow = test_id == kSlowTestID;
           return Reply::Json({{"id", task},
                               {"test_id", test_id},
                               {"status", slow ? "running" : "completed"},
                               {"progress", slow ? 25.7 : 100.0},
                               {"current_step", slow ? "Open" : "Done"},
                               {"steps_completed", slow ? 1 : 4},
                               {"total_steps", 4},
                               {"success", !slow},
                               {"execution_time_seconds", slow ? 3.25 : 12.5}});
         }));
  svc.On("POST", "/api/v1/execution/tests/status/cancel/{id}",
         Authorized(org.api_key, [](const RecordedRequest& r) {
           return Reply::Json({{"success", true},
                               {"message", "Cancellation requested"},
                               {"task_id", r.Param("id")},
                               {"status", "cancelling"}});
         }));
  svc.On("POST", "/api/v1/workflows/status/cancel/{id}",
         Authorized(org.api_key, [](const RecordedRequest& r) {
           return Reply::Json({{"success", true},
                               {"message", "Workflow cancellation requested"},
                               {"task_id", r.Param("id")}});
         }));
}

void serveTestChanges(FakeService& svc, const tamso::harness::SampleOrganisation& org,
                      std::shared_ptr<runState> state) {
  {
    std::lock_guard lock(state->mu);
    for (const std::string& id : {org.login_test_id, org.checkout_test_id, org.search_test_id})
      state->versions[id] = 5;
  }
  svc.On("PUT", "/api/v1/tests/update/{id}",
         Authorized(org.api_key, [state](const RecordedRequest& r) {
           std::lock_guard lock(state->mu);
           auto it = state->versions.find(r.Param("id"));
           if (it == state->versions.end()) return Reply::Error(404, "Test not found");
           json body = r.Json();
           if (!body.is_object()) return Reply::Error(400, "Invalid body");
           if (body.contains("expected_version") && body["expected_version"] != it->second) {
             return Reply::Json({{"detail",
                                  {{"error", "version_conflict"},
                                   {"current_version", it->second},
                                   {"message", "Test was modified"}}}},
                                409);
           }
           ++it->second;
           return Reply::Json({{"id", it->first}, {"version", it->second}});
         }));
  svc.On("DELETE", "/api/v1/tests/delete/{id}",
         Authorized(org.api_key, [state](const RecordedRequest& r) {
           std::lock_guard lock(state->mu);
           if (!state->versions.erase(r.Param("id"))) return Reply::Error(404, "Test not found");
           return Reply::Json({{"id", r.Param("id")}, {"message", "Test deleted successfully"}});
         }));
}

void serveRequestLog(FakeService& svc) {
  svc.On("GET", "/__stand-in/requests", [&svc](const RecordedRequest&) {
    json list = json::array();
    for (const RecordedRequest& r : svc.Requests()) {
      if (r.path.starts_with("/__stand-in/")) continue;
      json body = r.Json();
      list.push_back({{"method", r.method},
                      {"path", r.path},
                      {"query", r.raw_query},
                      {"status", r.status},
                      {"body", body.is_discarded() ? json(r.body) : body}});
    }
    return Reply::Json(list);
  });
}

}  // namespace

int main() {
  tamso::harness::StopSignals stop;  // before any server thread starts

  try {
    FakeService svc;
    auto org = tamso::harness::ServeSampleOrganisation(svc);
    auto state = std::make_shared<runState>();
    serveRuns(svc, org, state);
    serveTestChanges(svc, org, state);
    serveRequestLog(svc);
    tamso::harness::FakeRelay relay(svc);
    tamso::harness::RelayPublicDoor door(relay);
    tamso::harness::FakeNpx npx;

    tamso::harness::PrintStandInExports(svc.url(), org.api_key);
    std::printf("  export STAND_IN_NPX_BIN=%s\n", npx.bin_dir().c_str());
    std::printf("  export STAND_IN_SLOW_TEST=%s\n", kSlowTestID);
    std::printf("ready\n");
    std::fflush(stdout);
    stop.Wait();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_tools_stand_in: %s\n", e.what());
    return 1;
  }
  return 0;
}
