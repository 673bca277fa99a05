/*
 * Answers the remote build routes of a fake service from scripted state and records what the
 * program sent. The constructor installs four handlers that share one State with the setters and
 * getters; both sides hold its mutex, so a test may change the script while requests arrive. The
 * handlers capture this, so the object must outlive any request that svc routes to them.
 */
#include "support/fake_remote_builds.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "support/fake_storage.h"

namespace tamso::harness {

using json = nlohmann::json;

json FakeSourceUpload::request() const {
  return json::parse(body);
}

struct FakeRemoteBuilds::State {
  std::mutex mu;
  std::vector<FakeSourceUpload> uploads;
  std::vector<json> triggers;
  std::vector<json> statuses{json{{"status", "queued"}}};
  size_t polled = 0;
  json events = json::array();
};

FakeRemoteBuilds::~FakeRemoteBuilds() = default;

FakeRemoteBuilds::FakeRemoteBuilds(FakeService& svc)
    : svc_(svc), state_(std::make_unique<State>()) {
  svc_.On("POST", "/api/v1/apps/remote/upload-url", [this](const RecordedRequest& r) {
    json body = r.Json();
    std::lock_guard<std::mutex> lock(state_->mu);
    // The number comes from the uploads recorded so far, so a repeated file name still gets its
    // own key: the first app.zip is sources/1/app.zip, the second sources/2/app.zip.
    std::string key = "sources/" + std::to_string(state_->uploads.size() + 1) + "/" +
                      body.value("filename", std::string("source"));
    state_->uploads.push_back({body.dump(), key});
    PresignedPost post = svc_.storage().PostForm(key);
    return Reply::Json({{"expires_in", 900},
                        {"max_size_bytes", 524288000},
                        {"source_key", key},
                        {"upload_fields", post.fields},
                        {"upload_url", post.url}});
  });
  svc_.On("POST", "/api/v1/apps/remote", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->triggers.push_back(r.Json());
    return Reply::Json(
        {{"build_job_id", "job-" + std::to_string(state_->triggers.size())}, {"status", "queued"}});
  });
  svc_.On("GET", "/api/v1/apps/remote/{id}/status", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(state_->mu);
    // One counter serves all job ids. With two statuses, three polls read entries 0, 1 and 1. An
    // empty list would make size() - 1 wrap, which is why ScriptStatuses fills one in.
    size_t i = std::min(state_->polled, state_->statuses.size() - 1);
    ++state_->polled;
    return Reply::Json(state_->statuses[i]);
  });
  svc_.On("GET", "/api/v1/apps/remote/{id}/logs", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(state_->mu);
    std::string cursor =
        state_->events.empty() ? "0-0" : state_->events.back().value("id", std::string());
    return Reply::Json({{"events", state_->events}, {"next_cursor", cursor}});
  });
}

void FakeRemoteBuilds::ScriptStatuses(std::vector<json> statuses) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (statuses.empty()) statuses.push_back({{"status", "queued"}});
  state_->statuses = std::move(statuses);
  // A new script starts at its first entry, however many polls came before.
  state_->polled = 0;
}

void FakeRemoteBuilds::SetLogEvents(json events) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->events = std::move(events);
}

std::vector<FakeSourceUpload> FakeRemoteBuilds::Uploads() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->uploads;
}

std::vector<json> FakeRemoteBuilds::Triggers() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->triggers;
}

}  // namespace tamso::harness
