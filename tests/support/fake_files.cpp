/*
 * Keeps an organisation's files in memory and answers the file routes, with the bytes themselves
 * passing through the service's fake storage. An upload takes two requests: Target stages a file
 * and hands out a storage address, and complete-upload moves the staged file into the library once
 * the bytes are stored. Until then listings and downloads show the old state. The bodies of both
 * requests are recorded for the test to read.
 */
#include "support/fake_files.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/fake_storage.h"

namespace tamso::harness {

using nlohmann::json;

// Bodies as received, including those of requests that were then refused.
struct FakeFiles::Store {
  std::vector<nlohmann::json> targets_;
  std::vector<nlohmann::json> completions_;
};

// Defined here because destroying the unique_ptr needs the complete Store, which the header only
// declares.
FakeFiles::~FakeFiles() = default;

FakeFiles::FakeFiles(FakeService& svc, const SampleOrganisation& org)
    : store_(std::make_unique<Store>()), svc_(svc), org_(org) {
  // Each route is registered with the organisation's key and with mu_. The handlers take no lock
  // of their own and rely on that one, so they must not call Add, All or the other locking
  // methods. They also capture this, which has to outlive their use by the service.
  auto route = [this, &svc](std::string method, std::string pattern, Handler body) {
    svc.On(std::move(method), std::move(pattern), Authorized(org_.api_key, std::move(body), &mu_));
  };

  route("GET", "/api/v1/files/", [this](const RecordedRequest& r) {
    // Text that is not a number reads as 0: such a limit is refused, while such an offset starts
    // at the first file.
    const int limit = std::atoi(r.Query("limit").c_str());
    const int offset = std::atoi(r.Query("offset").c_str());
    if (limit < 1 || limit > 1000 || offset < 0) return Reply::Error(422, "Invalid paging");
    json files = json::array();
    // With 4 files, limit 2 and offset 3, only index 3 is listed, while count still says 4. An
    // offset past the end gives an empty list.
    for (size_t i = static_cast<size_t>(offset);
         i < files_.size() && i < static_cast<size_t>(offset + limit); ++i) {
      files.push_back(FileJSON(files_[i]));
    }
    return Reply::Json({{"files", files}, {"count", files_.size()}});
  });

  route("POST", "/api/v1/files/upload-url",
        [this](const RecordedRequest& r) { return Target(r, nullptr); });

  route("PUT", "/api/v1/files/{id}/replace-url", [this](const RecordedRequest& r) {
    FakeFile* f = Find(r.Param("id"));
    if (!f) return Reply::Error(404, "File not found");
    return Target(r, f);
  });

  route("POST", "/api/v1/files/{id}/complete-upload", [this](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    store_->completions_.push_back(r.Json());
    auto key = pending_.find(id);
    if (key == pending_.end()) return Reply::Error(404, "No upload in progress");
    std::optional<std::string> bytes = svc_.storage().Object(key->second);
    // The pending entry stays, so the client can store the object and complete again.
    if (!bytes) return Reply::Error(409, "Upload incomplete", "The object was not stored");
    // Target fills pending_ and staged_ together, so a pending ID has a staged file.
    FakeFile staged = staged_[id];
    staged.content = *bytes;
    // Size and content come from the stored object, not from what the client claimed.
    staged.file_size = static_cast<int64_t>(bytes->size());
    json body = r.Json();
    if (body.is_object() && body.contains("filename") &&
        !body["filename"].get<std::string>().empty()) {
      staged.filename = body["filename"].get<std::string>();
    }
    // Both entries go, so completing the same upload twice answers 404 the second time.
    pending_.erase(key);
    staged_.erase(id);
    // A replaced file keeps its place in the listing; a new one goes to the end.
    if (FakeFile* existing = Find(id)) {
      *existing = staged;
    } else {
      files_.push_back(staged);
    }
    return Reply::Json(FileJSON(staged));
  });

  route("GET", "/api/v1/files/{id}/download-url", [this](const RecordedRequest& r) {
    FakeFile* f = Find(r.Param("id"));
    if (!f) return Reply::Error(404, "File not found");
    const std::string key = "files/" + f->id;
    // The content is put into storage on each request, so the address serves the file as it is
    // now.
    svc_.storage().PutObject(key, f->content);
    return Reply::Json({{"url", svc_.storage().GetURL(key)},
                        {"filename", f->download_name.empty() ? f->filename : f->download_name},
                        {"expires_in", 900}});
  });

  route("PUT", "/api/v1/files/{id}", [this](const RecordedRequest& r) {
    FakeFile* f = Find(r.Param("id"));
    if (!f) return Reply::Error(404, "File not found");
    json body = r.Json();
    // Members left out stay unchanged. Unlike in Target, an empty description is accepted here and
    // clears the old one.
    if (body.contains("filename")) f->filename = body["filename"].get<std::string>();
    if (body.contains("description")) f->description = body["description"].get<std::string>();
    return Reply::Json(FileJSON(*f));
  });

  route("DELETE", "/api/v1/files/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(files_.begin(), files_.end(),
                           [&](const FakeFile& f) { return f.id == r.Param("id"); });
    if (it == files_.end()) return Reply::Error(404, "File not found");
    files_.erase(it);
    return Reply::Status(204);
  });
}

Reply FakeFiles::Target(const RecordedRequest& r, FakeFile* replacing) {
  json body = r.Json();
  store_->targets_.push_back(body);
  // Indexing a missing filename adds a null to this local body, which then fails the string test.
  // The recorded copy was taken before and is not affected.
  if (!body.is_object() || !body["filename"].is_string()) return Reply::Error(422, "Invalid file");
  FakeFile staged;
  if (replacing) {
    // Starts from the current file, so its ID, name and creation time survive. A new name comes
    // only with complete-upload.
    staged = *replacing;
  } else {
    char id[40];
    std::snprintf(id, sizeof id, "f9000000-0000-4000-8000-%012d", ++created_);
    staged.id = id;
    staged.filename = body.value("display_name", body["filename"].get<std::string>());
    staged.created_at = "2025-06-01T09:00:00Z";
  }
  if (body.contains("description") && !body["description"].get<std::string>().empty()) {
    staged.description = body["description"].get<std::string>();
  }
  // The number of requests so far makes each key distinct: the second request ever received ends
  // in "/2".
  const std::string key = "org-files/" + staged.id + "/" + std::to_string(store_->targets_.size());
  // A further request for the same file overwrites the key, so completion looks only at the latest
  // address.
  pending_[staged.id] = key;
  staged_[staged.id] = staged;
  return Reply::Json({{"file", FileJSON(staged)},
                      {"upload_url", svc_.storage().PutURL(key)},
                      {"s3_key", key},
                      {"expires_in", 900},
                      {"content_type", body.value("content_type", "application/octet-stream")}});
}

json FakeFiles::FileJSON(const FakeFile& f) const {
  json out = {{"id", f.id},
              {"org_id", org_.org_id},
              {"user_id", org_.user_id},
              {"filename", f.filename},
              {"file_size", f.file_size},
              {"status", "ready"},
              {"created_at", f.created_at},
              {"updated_at", f.created_at}};
  if (!f.description.empty()) out["description"] = f.description;
  if (!f.content_type.empty()) out["content_type"] = f.content_type;
  return out;
}

// The pointer leads into files_ and is valid only until a file is added or erased. With duplicate
// IDs the first one wins.
FakeFile* FakeFiles::Find(const std::string& id) {
  for (FakeFile& f : files_) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

void FakeFiles::Add(FakeFile file) {
  std::lock_guard lock(mu_);
  files_.push_back(std::move(file));
}

std::vector<FakeFile> FakeFiles::All() const {
  std::lock_guard lock(mu_);
  return files_;
}

std::vector<json> FakeFiles::TargetRequests() const {
  std::lock_guard lock(mu_);
  return store_->targets_;
}

std::vector<json> FakeFiles::Completions() const {
  std::lock_guard lock(mu_);
  return store_->completions_;
}

}  // namespace tamso::harness
