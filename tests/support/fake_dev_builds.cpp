/*
 * Answers each upload-url request with a new storage key and its PUT and GET addresses, and
 * records the key so that tests can find the artifact afterwards.
 */
#include "support/fake_dev_builds.h"

#include <nlohmann/json.hpp>

#include "support/fake_storage.h"

namespace tamso::harness {

FakeDevArtifacts::FakeDevArtifacts(FakeService& svc) : svc_(svc) {
  svc.On("POST", kUploadURL, [this](const RecordedRequest& req) {
    std::string key;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The number counts keys across all sessions: the first is delta-1.zip and the next
      // delta-2.zip, even for another session id. Reading the size and appending under one lock
      // keeps keys distinct.
      key = "dev-artifacts/" + req.Param("id") + "/delta-" + std::to_string(keys_.size() + 1) +
            ".zip";
      keys_.push_back(key);
    }
    return Reply::Json({{"upload_url", svc_.storage().PutURL(key)},
                        {"download_url", svc_.storage().GetURL(key)},
                        {"s3_key", key},
                        {"expires_in", 900}});
  });
}

std::vector<std::string> FakeDevArtifacts::Keys() const {
  std::lock_guard<std::mutex> lock(mu_);
  return keys_;
}

std::string FakeDevArtifacts::DownloadURL(const std::string& key) const {
  return svc_.storage().GetURL(key);
}

}  // namespace tamso::harness
