#include "support/fake_remote_builds.h"

#include "support/fake_storage.h"

namespace tamso::harness {

using json = nlohmann::json;

FakeRemoteBuilds::FakeRemoteBuilds(FakeService& svc) : svc_(svc) {
  svc_.On("POST", "/api/v1/apps/remote/upload-url", [this](const RecordedRequest& r) {
    json body = r.Json();
    std::lock_guard<std::mutex> lock(mu_);
    std::string key = "sources/" + std::to_string(uploads_.size() + 1) + "/" +
                      body.value("filename", std::string("source"));
    uploads_.push_back({body, key});
    PresignedPost post = svc_.storage().PostForm(key);
    return Reply::Json({{"expires_in", 900},
                        {"max_size_bytes", 524288000},
                        {"source_key", key},
                        {"upload_fields", post.fields},
                        {"upload_url", post.url}});
  });
  svc_.On("POST", "/api/v1/apps/remote", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    triggers_.push_back(r.Json());
    return Reply::Json(
        {{"build_job_id", "job-" + std::to_string(triggers_.size())}, {"status", "queued"}});
  });
  svc_.On("GET", "/api/v1/apps/remote/{id}/status", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t i = std::min(polled_, statuses_.size() - 1);
    ++polled_;
    return Reply::Json(statuses_[i]);
  });
  svc_.On("GET", "/api/v1/apps/remote/{id}/logs", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    std::string cursor = events_.empty() ? "0-0" : events_.back().value("id", std::string());
    return Reply::Json({{"events", events_}, {"next_cursor", cursor}});
  });
}

void FakeRemoteBuilds::ScriptStatuses(std::vector<json> statuses) {
  std::lock_guard<std::mutex> lock(mu_);
  if (statuses.empty()) statuses.push_back({{"status", "queued"}});
  statuses_ = std::move(statuses);
  polled_ = 0;
}

void FakeRemoteBuilds::SetLogEvents(json events) {
  std::lock_guard<std::mutex> lock(mu_);
  events_ = std::move(events);
}

std::vector<FakeSourceUpload> FakeRemoteBuilds::Uploads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploads_;
}

std::vector<json> FakeRemoteBuilds::Triggers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return triggers_;
}

}  // namespace tamso::harness
