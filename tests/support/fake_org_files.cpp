/*
 * Keeps an organisation's files and its StoreKit references in memory and serves them over HTTP.
 * An upload takes three requests: the first adds a pending file and returns an address on this
 * same service, the PUT to that address records the id, and the last marks the file ready.
 * References are stored per scope and may point to a file. The routes and the test's own calls
 * share the data under mu_, and the handlers capture this, so the object must outlive the
 * requests.
 */
#include "support/fake_org_files.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

using json = nlohmann::json;

namespace {

// Makes one map key from the pair, such as "test/42", so each scope holds at most one reference.
std::string scopeKey(const std::string& type, const std::string& id) {
  return type + "/" + id;
}

}  // namespace

struct FakeOrgFiles::Store {
  std::vector<nlohmann::json> files_;
  std::map<std::string, nlohmann::json> refs_;
};

FakeOrgFiles::~FakeOrgFiles() = default;

FakeOrgFiles::FakeOrgFiles(FakeService& svc) : store_(std::make_unique<Store>()), svc_(svc) {
  svc.On("GET", "/api/v1/files/", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    return Reply::Json({{"files", store_->files_}, {"count", store_->files_.size()}});
  });
  svc.On("GET", "/api/v1/files/{id}/download-url", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json f = FindFile(r.Param("id"));
    // FindFile gives null for an unknown id. The status isn't looked at, so a pending file gets an
    // address too.
    if (f.is_null()) return Reply::Error(404, "File not found");
    return Reply::Json({{"url", svc_.url() + "/download/" + r.Param("id")},
                        {"filename", f["filename"]},
                        {"expires_in", 60}});
  });
  svc.On("POST", "/api/v1/files/upload-url", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json body = r.Json();
    char buf[40];
    // The counter also numbers the references saved below, so file ids can have gaps.
    std::snprintf(buf, sizeof buf, "f0000000-0000-4000-8000-%012d", next_id_++);
    // The inner lookup is the fallback of the outer one: display_name wins, then filename, then an
    // empty name.
    json file = {{"id", buf},
                 {"filename", body.value("display_name", body.value("filename", ""))},
                 {"file_size", body.value("file_size", 0)},
                 {"description", body.value("description", "")},
                 {"status", "pending"}};
    store_->files_.push_back(file);
    // The address ends in the new file's id, which is how the PUT route knows what was uploaded.
    return Reply::Json({{"file", file},
                        {"upload_url", svc_.url() + "/signed-upload/" + std::string(buf)},
                        {"s3_key", "org/" + std::string(buf)},
                        {"expires_in", 600},
                        {"content_type", body.value("content_type", "application/octet-stream")}});
  });
  svc.On("PUT", "/signed-upload/{id}", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the id is kept, not the content, and the file stays pending. A repeated PUT adds the id
    // again.
    uploaded_.push_back(r.Param("id"));
    return Reply::Status(200);
  });
  svc.On("POST", "/api/v1/files/{id}/complete-upload", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Loops by reference because the stored entry must change; FindFile returns a copy, so setting
    // the status on that would be lost.
    for (json& f : store_->files_) {
      if (f["id"] == r.Param("id")) {
        f["status"] = "ready";
        return Reply::Json(f);
      }
    }
    return Reply::Error(404, "File not found");
  });

  const std::string refs = "/api/v1/variables/ios_storekit/refs";
  svc.On("GET", refs, [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = store_->refs_.find(scopeKey(r.Query("scope_type"), r.Query("scope_id")));
    // A scope without a reference is answered with a message and no result key, not with an error.
    if (it == store_->refs_.end()) return Reply::Json({{"message", "no reference"}});
    return Reply::Json({{"message", "ok"}, {"result", it->second}});
  });
  svc.On("PUT", refs, [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json body = r.Json();
    json ref = {{"id", "ref-" + std::to_string(next_id_++)},
                {"scope_type", body.value("scope_type", "")},
                {"scope_id", body.value("scope_id", "")},
                {"mode", body.value("mode", "")},
                {"file_id", body.contains("file_id") ? body["file_id"] : json()}};
    // Runs before the reference is stored, so an unknown file gets the 404 and leaves the scope's
    // earlier reference in place. A null file_id, for a mode that needs no file, skips the lookup.
    if (ref["file_id"].is_string()) {
      json f = FindFile(ref["file_id"]);
      if (f.is_null()) return Reply::Error(404, "File not found");
      ref["filename"] = f["filename"];
      ref["file_size"] = f.value("file_size", 0);
    }
    // Replaces any earlier reference of the scope, and the new one has a new id.
    store_->refs_[scopeKey(ref["scope_type"], ref["scope_id"])] = ref;
    return Reply::Json({{"message", "saved"}, {"result", ref}});
  });
  svc.On("DELETE", refs, [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Erasing an absent key does nothing, so a repeated delete gets 204 as well.
    store_->refs_.erase(scopeKey(r.Query("scope_type"), r.Query("scope_id")));
    return Reply::Status(204);
  });
}

// The file is ready at once, without the upload requests, and its size is always 2048.
void FakeOrgFiles::AddFile(std::string id, std::string filename, std::string description) {
  std::lock_guard<std::mutex> lock(mu_);
  store_->files_.push_back({{"id", id},
                            {"filename", filename},
                            {"file_size", 2048},
                            {"description", description},
                            {"status", "ready"}});
}

// Returns a null value, not an empty object, when the scope has no reference.
json FakeOrgFiles::Ref(const std::string& scope_type, const std::string& scope_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = store_->refs_.find(scopeKey(scope_type, scope_id));
  return it == store_->refs_.end() ? json() : it->second;
}

// Sets up a reference without the checks of the PUT route: an unknown file_id is stored, just
// without a filename. With an empty file_id the key is left out, where the route would store null.
void FakeOrgFiles::SetRef(const std::string& scope_type, const std::string& scope_id,
                          std::string mode, std::string file_id) {
  std::lock_guard<std::mutex> lock(mu_);
  json ref = {
      {"id", "ref-set"}, {"scope_type", scope_type}, {"scope_id", scope_id}, {"mode", mode}};
  if (!file_id.empty()) {
    ref["file_id"] = file_id;
    json f = FindFile(file_id);
    if (!f.is_null()) ref["filename"] = f["filename"];
  }
  store_->refs_[scopeKey(scope_type, scope_id)] = ref;
}

std::vector<std::string> FakeOrgFiles::Uploaded() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploaded_;
}

// Takes no lock, since its callers already hold mu_. Stored entries are objects, so a null result
// can only mean that the id wasn't found.
json FakeOrgFiles::FindFile(const std::string& id) const {
  for (const json& f : store_->files_) {
    if (f["id"] == id) return f;
  }
  return json();
}

}  // namespace tamso::harness
