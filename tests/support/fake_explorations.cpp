/*
 * Serves the launch, report and cancel requests of exploration runs from one State that the route
 * handlers and the test's own calls share under its mutex. A launch creates a run and hands it the
 * states scripted beforehand; each report request then merges one state into a copy of that run,
 * and an accepted cancel request marks it. A setter has to be called before the request it is
 * meant to shape, and the query methods read back what the requests left behind.
 */
#include "support/fake_explorations.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace tamso::harness {

using nlohmann::json;

// Owned jointly by the fake and its route handlers, so the handlers still have their data after
// the FakeExplorations value is gone.
struct FakeExplorations::State {
  struct Run {
    json run;
    std::vector<json> states;
    // Index of the state the next report shows. It moves on by one per report and stops at the
    // last state.
    size_t next = 0;
    size_t fetches = 0;
    bool cancelled = false;
  };
  mutable std::mutex mu;
  std::map<std::string, Run> runs;
  // Launched runs only, in launch order. The map above is sorted by ID and also holds the runs
  // made by AddRun.
  std::vector<std::string> order;
  std::vector<json> next_states;
  int granted = 0;
  std::string report_url;
  std::chrono::milliseconds cancel_delay{0};
  int cancel_status = 200;
  int counter = 0;
  std::function<void()> launch_gate;

  // mu held
  std::string NewRun(const std::string& app_id, json config, std::optional<std::string> build) {
    char id_text[40];
    // The counter fills the last twelve digits: the first run gets
    // d0000000-0000-4000-8000-000000000001. That is 36 characters, which fit the buffer with the
    // terminator.
    std::snprintf(id_text, sizeof id_text, "d0000000-0000-4000-8000-%012d", ++counter);
    const std::string id = id_text;
    json run = {{"id", id},
                {"app_id", app_id},
                {"execution_status", "queued"},
                {"tovra_status", "not_started"},
                {"customer_status", "processing"},
                {"mode", "swarm"},
                {"config", std::move(config)},
                {"created_at", "2026-01-02T03:04:05Z"},
                {"updated_at", "2026-01-02T03:04:05Z"}};
    if (build) run["build_id"] = *build;
    runs[id] = Run{.run = std::move(run)};
    return id;
  }

  // mu held: the report of a run at its next state.
  json Report(Run& r) {
    // The run is copied, so a state's members never reach r.run. States do not add up: a member
    // set by one state and absent from the next falls back to its launch value.
    json report = {{"run", r.run}, {"children", json::array()}};
    if (!r.states.empty()) {
      // With three states, the reports show indexes 0, 1, 2, 2 and so on, since next only grows
      // while another state follows.
      const json& state = r.states[std::min(r.next, r.states.size() - 1)];
      if (r.next + 1 < r.states.size()) ++r.next;
      for (auto it = state.begin(); it != state.end(); ++it) {
        if (it.key() == "completed_children" || it.key() == "total_children" ||
            it.key() == "progress") {
          report[it.key()] = it.value();
        } else {
          report["run"][it.key()] = it.value();
        }
      }
    }
    // Applied after the merge so that cancelling wins over whatever execution status the script
    // gives.
    if (r.cancelled) report["run"]["execution_status"] = "cancelled";
    return report;
  }
};

FakeExplorations::FakeExplorations(FakeService& svc, std::string api_key)
    : state_(std::make_shared<State>()) {
  // The handlers capture this local pointer by value. Naming state_ in them would capture this
  // instead and tie the routes to the fake's lifetime.
  std::shared_ptr<State> state = state_;
  state->report_url = svc.url() + "/explorations/report?runId={id}";
  svc.On("POST", kLaunchRoute, Authorized(api_key, [state](const RecordedRequest& r) {
           json body = r.Json();
           if (!body.is_object()) return Reply::Error(422, "Invalid request body");
           std::unique_lock<std::mutex> lock(state->mu);
           const int64_t asked = body.value("lane_count", 0);
           // With 3 lanes granted, a launch asking for 5 gets 3; with 0 granted it gets 5. A body
           // without a lane count asks for 0.
           json config = {{"lane_count", state->granted > 0 ? state->granted : asked}};
           std::optional<std::string> build;
           if (body.contains("build_id")) build = body["build_id"].get<std::string>();
           const std::string id = state->NewRun(r.Param("id"), std::move(config), build);
           // The script serves one launch: a second launch without another SetNextReports finds it
           // empty and its run stays queued.
           state->runs[id].states = std::move(state->next_states);
           state->next_states.clear();
           state->order.push_back(id);
           std::string url = state->report_url;
           // Only the first placeholder is replaced, 4 being the length of "{id}". A pattern
           // without one is answered as it stands.
           if (auto at = url.find("{id}"); at != std::string::npos) url.replace(at, 4, id);
           // Built while the lock is held, so a setter called during the gate no longer changes
           // this answer.
           Reply launched = Reply::Json({{"report_url", url}, {"run", state->runs[id].run}}, 201);
           // The run exists from here on; its answer may be held.
           std::function<void()> gate = state->launch_gate;
           // The gate runs on a copy and without the lock. Otherwise a waiting gate would block
           // the report and cancel routes, and a gate calling back into this fake would deadlock.
           lock.unlock();
           if (gate) gate();
           return launched;
         }));
  svc.On("GET", kReportRoute, Authorized(api_key, [state](const RecordedRequest& r) {
           std::lock_guard<std::mutex> lock(state->mu);
           auto it = state->runs.find(r.Param("id"));
           if (it == state->runs.end()) return Reply::Error(404, "Exploration not found");
           ++it->second.fetches;
           return Reply::Json(state->Report(it->second));
         }));
  svc.On("POST", kCancelRoute, Authorized(api_key, [state](const RecordedRequest& r) {
           std::chrono::milliseconds delay;
           int status;
           {
             std::lock_guard<std::mutex> lock(state->mu);
             auto it = state->runs.find(r.Param("id"));
             if (it == state->runs.end()) return Reply::Error(404, "Exploration not found");
             delay = state->cancel_delay;
             status = state->cancel_status;
             // A refused cancel leaves the run as it was. An accepted one shows in reports from
             // here on, even while the delayed answer is still outstanding.
             if (status == 200) it->second.cancelled = true;
           }
           Reply reply = status == 200 ? Reply::Json({{"run_id", r.Param("id")},
                                                      {"execution_status", "Cancelled"},
                                                      {"hatchet_cancelled", true}})
                                       : Reply::Error(status, "Cancel refused");
           return reply.WithDelay(delay);
         }));
}

void FakeExplorations::SetGrantedLanes(int lanes) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->granted = lanes;
}

void FakeExplorations::SetReportURL(std::string pattern) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->report_url = std::move(pattern);
}

void FakeExplorations::SetNextReports(std::vector<json> states) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->next_states = std::move(states);
}

std::string FakeExplorations::AddRun(const std::string& app_id, std::vector<json> states) {
  std::lock_guard<std::mutex> lock(state_->mu);
  // The run gets an empty config and no build, and it is not added to order, so Runs() does not
  // list it.
  const std::string id = state_->NewRun(app_id, json::object(), std::nullopt);
  state_->runs[id].states = std::move(states);
  return id;
}

void FakeExplorations::GateLaunch(std::function<void()> wait) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->launch_gate = std::move(wait);
}

void FakeExplorations::SetCancelAnswer(std::chrono::milliseconds delay, int status) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->cancel_delay = delay;
  state_->cancel_status = status;
}

std::vector<std::string> FakeExplorations::Runs() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->order;
}

size_t FakeExplorations::ReportFetches(const std::string& run_id) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->runs.find(run_id);
  // An unknown ID counts as zero fetches, and the lookup uses find so that asking does not create
  // a run.
  return it == state_->runs.end() ? 0 : it->second.fetches;
}

bool FakeExplorations::Cancelled(const std::string& run_id) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->runs.find(run_id);
  return it != state_->runs.end() && it->second.cancelled;
}

}  // namespace tamso::harness
