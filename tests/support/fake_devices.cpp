/*
 * Serves the device-session routes from state that tests set through the member functions. The
 * handlers that can be gated first wait at their gate without the lock, then take the mutex and
 * answer with a reply set by the test or, failing that, a default. Starts, cancels and stops leave
 * the active list alone until ListStartedSessions is called; from then on a start adds an entry,
 * and a cancel or stop removes the matching one.
 */
#include "support/fake_devices.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace tamso::harness {

using nlohmann::json;

namespace {
// The accepted flag fills both success and request_accepted, so these two fields never disagree.
Reply stopAnswer(bool accepted, bool settled, bool released, const std::string& message) {
  return Reply::Json({{"success", accepted},
                      {"message", message},
                      {"request_accepted", accepted},
                      {"session_settled", settled},
                      {"device_released", released}});
}
}  // namespace

Reply FakeDevices::Confirmed() {
  return stopAnswer(true, true, true, "stopped");
}
Reply FakeDevices::Pending(bool settled, bool released) {
  return stopAnswer(true, settled, released, "stop requested");
}
Reply FakeDevices::Refused(std::string message) {
  return stopAnswer(false, false, false, message);
}

// Defined here so that the header can manage with a forward declaration of the JSON type.
struct FakeDevices::Store {
  std::vector<nlohmann::json> active_;
  nlohmann::json history_ = {{"sessions", nlohmann::json::array()}, {"total", 0}};
};

// Defaulted here, not in the header, because destroying the unique_ptr needs the complete Store
// type.
FakeDevices::~FakeDevices() = default;

FakeDevices::FakeDevices(FakeService& svc, std::string org_id, std::string email,
                         const std::string& api_key)
    : store_(std::make_unique<Store>()),
      svc_(svc),
      org_id_(std::move(org_id)),
      email_(std::move(email)) {
  // Without an API key the handler is installed bare; with one it is wrapped by Authorized. Only
  // one branch of the conditional is evaluated, so handler is moved from once.
  auto route = [this, api_key](std::string method, std::string pattern, Handler handler) {
    svc_.On(std::move(method), std::move(pattern),
            api_key.empty() ? std::move(handler) : Authorized(api_key, std::move(handler)));
  };
  route("GET", kValidate, [this](const RecordedRequest&) {
    // The wait must come before the lock: WaitAtGate locks the same non-recursive mutex, and a
    // held request would otherwise block the other routes and the setters.
    WaitAtGate(kValidate);
    std::lock_guard lock(mu_);
    if (validate_) return *validate_;
    return Reply::Json({{"user_id", "u-1"},
                        {"org_id", org_id_},
                        {"org_name", "Org"},
                        {"email", email_},
                        {"concurrency_limit", 2}});
  });
  route("POST", kStart, [this](const RecordedRequest& r) {
    WaitAtGate(kStart);
    std::lock_guard lock(mu_);
    // A reply set by SetStart returns at once, so such a start neither advances the counter nor
    // adds an active session.
    if (start_) return *start_;
    // Run and session share the number and differ in their prefix: the third start gives a run
    // beginning 00000000 and a session beginning 11111111, both ending in 000000000003.
    int n = ++starts_;
    char run[40], session[40];
    std::snprintf(run, sizeof run, "00000000-0000-4000-8000-%012d", n);
    std::snprintf(session, sizeof session, "11111111-0000-4000-8000-%012d", n);
    if (list_started_) {
      std::time_t now = std::time(nullptr);
      char stamp[32];
      // std::gmtime gives UTC, which the literal Z in the format claims.
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
      store_->active_.push_back({{"id", session},
                                 {"workflow_run_id", run},
                                 {"user_email", email_},
                                 {"created_at", stamp},
                                 {"started_at", stamp},
                                 {"platform", r.Json().value("platform", "")},
                                 {"org_id", org_id_},
                                 {"source", "cli"},
                                 {"status", "running"}});
    }
    return Reply::Json({{"platform", r.Json().value("platform", "")},
                        {"status", "queued"},
                        {"workflow_run_id", run},
                        {"session_id", session},
                        {"trace_id", "trace-" + std::to_string(n)}});
  });
  route("GET", kActive, [this](const RecordedRequest& r) {
    WaitAtGate(kActive);
    std::lock_guard lock(mu_);
    // Starting from an array makes an empty list serialise as [] and not null. The org_id in the
    // reply echoes the query, and the sessions are not filtered by it.
    json items = json::array();
    for (const json& item : store_->active_)
      items.push_back(item);
    return Reply::Json({{"org_id", r.Query("org_id")}, {"sessions", items}});
  });
  route("GET", "/api/v1/execution/device-sessions/history", [this](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    return Reply::Json(store_->history_);
  });
  route("GET", kDetail, [this](const RecordedRequest& r) {
    WaitAtGate(kDetail);
    std::lock_guard lock(mu_);
    auto it = details_.find(r.Param("id"));
    // A session without a set detail is a 404 even if it is in the active list, because the two
    // are kept separately. A test that needs both sets both.
    if (it == details_.end()) return Reply::Error(404, "device session not found");
    return it->second;
  });
  route("POST", kCancel, [this](const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    // Before ListStartedSessions is called, a cancel leaves the list exactly as the test set it.
    if (list_started_) {
      std::erase_if(store_->active_, [&](const json& item) {
        // The "" default lets an entry without a workflow_run_id count as no match instead of
        // throwing.
        return item.value("workflow_run_id", "") == r.Param("run");
      });
    }
    auto it = cancels_.find(r.Param("run"));
    return it == cancels_.end() ? Confirmed() : it->second;
  });
  // Works like the cancel route but matches on the session id, and its replies are kept apart: one
  // set by SetCancel has no effect here.
  route("POST", kSessionStop, [this](const RecordedRequest& r) {
    std::lock_guard lock(mu_);
    if (list_started_) {
      std::erase_if(store_->active_,
                    [&](const json& item) { return item.value("id", "") == r.Param("id"); });
    }
    auto it = session_stops_.find(r.Param("id"));
    return it == session_stops_.end() ? Confirmed() : it->second;
  });
  route("GET", kWorker, [this](const RecordedRequest& r) {
    WaitAtGate(kWorker);
    std::lock_guard lock(mu_);
    std::string run = r.Param("run");
    auto it = worker_urls_.find(run);
    // An address never set and one set to "" both answer not_ready, so a test can let a client
    // poll first and call SetWorkerURL later.
    if (it == worker_urls_.end() || it->second.empty()) {
      return Reply::Json({{"status", "not_ready"}, {"workflow_run_id", run}});
    }
    return Reply::Json(
        {{"status", "ready"}, {"workflow_run_id", run}, {"worker_ws_url", it->second}});
  });
  route("GET", kHealth, [this](const RecordedRequest& r) {
    WaitAtGate(kHealth);
    std::lock_guard lock(mu_);
    auto it = health_.find(r.Param("run"));
    if (it != health_.end()) return it->second;
    return Reply::Json({{"status", "ok"}, {"device_connected", true}});
  });
}

// The pattern is matched as an exact string, so only the constants passed to WaitAtGate take
// effect. Setting a pattern again replaces its gate, and an empty function removes it.
void FakeDevices::Gate(const std::string& pattern, std::function<void()> wait) {
  std::lock_guard lock(mu_);
  gates_[pattern] = std::move(wait);
}

void FakeDevices::WaitAtGate(const std::string& pattern) {
  std::function<void()> wait;
  {
    // Copying the function under the lock and calling it after release lets the wait use the
    // setters, and lets a gate be replaced while a request is held in the old one.
    std::lock_guard lock(mu_);
    if (auto it = gates_.find(pattern); it != gates_.end()) wait = it->second;
  }
  if (wait) wait();
}

void FakeDevices::AddActive(json item) {
  std::lock_guard lock(mu_);
  store_->active_.push_back(std::move(item));
}
void FakeDevices::ClearActive() {
  std::lock_guard lock(mu_);
  store_->active_.clear();
}
void FakeDevices::SetActive(std::vector<json> items) {
  std::lock_guard lock(mu_);
  store_->active_ = std::move(items);
}
// The reply is kept, not used up: each later request for this id gets it until another call
// replaces it. The other per-id setters work the same way.
void FakeDevices::SetDetail(const std::string& session_id, Reply reply) {
  std::lock_guard lock(mu_);
  details_[session_id] = std::move(reply);
}
void FakeDevices::SetCancel(const std::string& run_id, Reply reply) {
  std::lock_guard lock(mu_);
  cancels_[run_id] = std::move(reply);
}
void FakeDevices::SetSessionStop(const std::string& session_id, Reply reply) {
  std::lock_guard lock(mu_);
  session_stops_[session_id] = std::move(reply);
}
void FakeDevices::SetWorkerURL(const std::string& run_id, std::string ws_url) {
  std::lock_guard lock(mu_);
  worker_urls_[run_id] = std::move(ws_url);
}
void FakeDevices::SetHealth(const std::string& run_id, Reply reply) {
  std::lock_guard lock(mu_);
  health_[run_id] = std::move(reply);
}
// Replaces the whole body, so the caller supplies total as well as sessions; neither is computed
// from the other.
void FakeDevices::SetHistory(json body) {
  std::lock_guard lock(mu_);
  store_->history_ = std::move(body);
}
// Affects later starts only: sessions started earlier are not added afterwards. No method turns it
// off again.
void FakeDevices::ListStartedSessions() {
  std::lock_guard lock(mu_);
  list_started_ = true;
}

// Returns a copy taken under the lock, so a test can inspect it while requests go on changing the
// list.
std::vector<nlohmann::json> FakeDevices::Active() const {
  std::lock_guard lock(mu_);
  return store_->active_;
}

// Once set, the reply answers every start, and no method restores the default. SetValidateKey
// behaves likewise for key validation.
void FakeDevices::SetStart(Reply reply) {
  std::lock_guard lock(mu_);
  start_ = std::move(reply);
}
void FakeDevices::SetValidateKey(Reply reply) {
  std::lock_guard lock(mu_);
  validate_ = std::move(reply);
}

}  // namespace tamso::harness
