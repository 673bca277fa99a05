/*
 * Keeps an in-memory catalogue of apps and build versions and serves it through handlers that the
 * constructor registers on a FakeService, while tests seed and read the same vectors through the
 * member functions. An upload takes two requests: the upload-session route records an upload id
 * with its storage key and hands out a PUT address, and the builds route then accepts that id once
 * the object is in storage. Versions are appended in creation order, so newest-first answers walk
 * the vector backwards. One mutex guards this state, and callbacks supplied by a test run with it
 * released.
 */
#include "support/fake_builds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_storage.h"

namespace tamso::harness {

namespace {

using json = nlohmann::json;

// A missing value, text without a leading number and a number too large for int all give the
// fallback, because std::stoi throws for the last two. Trailing text is ignored, so "12abc" gives
// 12. Zero and negative numbers pass through, which is why callers clamp the result.
int intQuery(const RecordedRequest& r, const char* key, int fallback) {
  std::string v = r.Query(key);
  if (v.empty()) return fallback;
  try {
    return std::stoi(v);
  } catch (...) {
    return fallback;
  }
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

// The handlers capture this, so the object must stay alive for as long as svc can call them.
FakeBuilds::FakeBuilds(FakeService& svc) : svc_(svc) {
  svc_.On("GET", "/api/v1/apps/", [this](const RecordedRequest& r) {
    std::function<void()> gate;
    {
      // The gate is copied under the lock and called after its release, so it may block or call
      // AddApp and the like without deadlocking on the non-recursive mutex. The list is built
      // after the gate returns and so includes what was added during the wait.
      std::lock_guard<std::mutex> lock(mu_);
      gate = app_list_gate_;
    }
    if (gate) gate();
    std::lock_guard<std::mutex> lock(mu_);
    // Clamping to 1 keeps the total_pages division away from zero and stops page 0 from turning
    // the start index into a huge unsigned number.
    const int page_size = std::max(1, intQuery(r, "page_size", 50));
    const int page = std::max(1, intQuery(r, "page", 1));
    const std::string platform = lower(r.Query("platform"));
    const std::string search = lower(r.Query("search"));
    // The pointers refer to elements of apps_ and hold only while the lock keeps the vector from
    // growing, so the reply is built before it is released.
    std::vector<const App*> hits;
    for (const App& a : apps_) {
      // An empty filter matches everything. Platform must match as a whole and search may match
      // any part of the name, both ignoring case.
      if (!platform.empty() && lower(a.platform) != platform) continue;
      if (!search.empty() && lower(a.name).find(search) == std::string::npos) continue;
      hits.push_back(&a);
    }
    json items = json::array();
    // With 120 hits, page 2 of size 50 covers indexes 50 to 99. A page past the end gives an empty
    // items array, not an error.
    const size_t start = static_cast<size_t>(page - 1) * page_size;
    for (size_t i = start; i < hits.size() && i < start + page_size; ++i) {
      items.push_back(AppJson(*hits[i]));
    }
    // Rounds up: 120 hits at 50 a page give (120 + 49) / 50 = 3. No hits give 0 pages, so has_next
    // is false on page 1.
    const int total_pages = static_cast<int>((hits.size() + page_size - 1) / page_size);
    return Reply::Json({{"items", items},
                        {"total", hits.size()},
                        {"page", page},
                        {"page_size", page_size},
                        {"total_pages", total_pages},
                        {"has_next", page < total_pages},
                        {"has_previous", page > 1}});
  });
  svc_.On("POST", "/api/v1/apps/", [this](const RecordedRequest& r) {
    json body = r.Json();
    std::lock_guard<std::mutex> lock(mu_);
    const std::string name = body.value("name", "");
    const std::string platform = body.value("platform", "");
    for (const App& a : apps_) {
      // Names compare exactly but platforms ignore case: "Shop" on "Android" conflicts with "Shop"
      // on "android", while "shop" does not. The lock spans this check and the insertion, so two
      // simultaneous creates cannot both succeed.
      if (a.name == name && lower(a.platform) == lower(platform)) {
        return Reply::Error(409, "Conflict", "App with this name already exists");
      }
    }
    apps_.push_back({NextID('a'), name, platform});
    return Reply::Json({{"id", apps_.back().id}, {"name", name}, {"platform", platform}}, 201);
  });
  svc_.On("GET", "/api/v1/apps/{id}", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const App& a : apps_) {
      if (a.id == r.Param("id")) return Reply::Json(AppJson(a));
    }
    return Reply::Error(404, "App not found", "App not found");
  });
  svc_.On("GET", "/api/v1/apps/{id}/builds", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    const int page_size = std::max(1, intQuery(r, "page_size", 20));
    const int page = std::max(1, intQuery(r, "page", 1));
    std::vector<const FakeBuildVersion*> mine;
    // versions_ is in creation order, so the reverse walk puts the newest version first on page 1.
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it) {
      if (it->app_id == r.Param("id")) mine.push_back(&*it);
    }
    json items = json::array();
    const size_t start = static_cast<size_t>(page - 1) * page_size;
    for (size_t i = start; i < mine.size() && i < start + page_size; ++i) {
      const FakeBuildVersion& v = *mine[i];
      json item = {{"id", v.id},
                   {"version", v.version},
                   {"uploaded_at", "2026-12-01T10:00:00Z"},
                   {"metadata", v.metadata()}};
      // The key is present only for a version marked current; for others it is left out instead of
      // being sent as false.
      if (v.is_current) item["is_current"] = true;
      items.push_back(std::move(item));
    }
    const int total_pages = static_cast<int>((mine.size() + page_size - 1) / page_size);
    return Reply::Json({{"items", items},
                        {"total", mine.size()},
                        {"page", page},
                        {"page_size", page_size},
                        {"total_pages", total_pages},
                        {"has_next", page < total_pages},
                        {"has_previous", page > 1}});
  });
  svc_.On("POST", "/api/v1/apps/{id}/builds/upload-session", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string upload_id = NextID('c');
    // The upload id is part of the key, so two sessions for the same app never share a storage
    // object.
    const std::string key = "builds/" + r.Param("id") + "/" + upload_id;
    sessions_.emplace_back(upload_id, key);
    return Reply::Json({{"upload_id", upload_id},
                        {"upload_url", svc_.storage().PutURL(key)},
                        {"content_type", "application/octet-stream"}});
  });
  svc_.On("POST", "/api/v1/apps/{id}/builds", [this](const RecordedRequest& r) {
    json body = r.Json();
    std::lock_guard<std::mutex> lock(mu_);
    const std::string upload_id = body.value("upload_id", "");
    std::string key;
    // Ids come from a counter, so at most one session matches, and key stays empty when none does.
    // The session is kept after use, so the same upload id can create a further version with the
    // same storage key.
    for (const auto& [id, k] : sessions_) {
      if (id == upload_id) key = k;
    }
    // An unknown upload id and a session whose artifact was never stored get the same 400, so the
    // PUT has to finish before this request.
    if (key.empty() || !svc_.storage().Object(key)) {
      return Reply::Error(400, "Bad Request", "upload not found");
    }
    FakeBuildVersion v;
    v.id = NextID('b');
    v.app_id = r.Param("id");
    v.version = body.value("version", "");
    v.storage_key = key;
    // Metadata is stored as text; a body without it is stored as "{}", which metadata() can parse
    // again.
    v.metadata_json = body.value("metadata", json::object()).dump();
    v.is_current = body.value("set_as_current", false);
    versions_.push_back(v);
    return Reply::Json({{"id", v.id}, {"version", v.version}, {"package_name", "com.example.app"}},
                       201);
  });
  svc_.On("POST", "/api/v1/apps/{id}/builds/from-url", [this](const RecordedRequest& r) {
    json body = r.Json();
    std::lock_guard<std::mutex> lock(mu_);
    FakeBuildVersion v;
    v.id = NextID('b');
    v.app_id = r.Param("id");
    v.version = body.value("version", "");
    // The address is only recorded: nothing is fetched and storage_key stays empty, which tells
    // this version from an uploaded one.
    v.from_url = body.value("from_url", "");
    v.metadata_json = body.value("metadata", json::object()).dump();
    v.is_current = body.value("set_as_current", false);
    versions_.push_back(v);
    return Reply::Json({{"id", v.id},
                        {"app_id", v.app_id},
                        {"version", v.version},
                        {"artifact_url", "s3://stand-in/" + v.id},
                        {"package_name", "com.example.app"},
                        {"was_reused", false}});
  });
}

// One counter serves apps, versions and sessions, so the numbers run across kinds: an app made
// first ends in 1 and a version made next ends in 2. For kind 'b' and n = 7 the id is
// b0000007-0000-4000-8000-000000000007, 36 characters, which fits the buffer with its terminator.
std::string FakeBuilds::NextID(char kind) {
  const int n = ++counter_;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%c%07d-0000-4000-8000-%012d", kind, n, n);
  return buf;
}

json FakeBuilds::AppJson(const App& a) const {
  int count = 0;
  std::string latest;
  for (const FakeBuildVersion& v : versions_) {
    if (v.app_id == a.id) {
      ++count;
      // Each match overwrites the last, and versions_ runs oldest first, so the newest version
      // remains. With no versions it stays empty and latest_version is left out below.
      latest = v.version;
    }
  }
  json out = {{"id", a.id}, {"name", a.name}, {"platform", a.platform}, {"versions_count", count}};
  if (!latest.empty()) out["latest_version"] = latest;
  return out;
}

// Unlike the POST route this does not look for duplicates, so a test can add two apps with the
// same name and platform.
std::string FakeBuilds::AddApp(const std::string& name, const std::string& platform) {
  std::lock_guard<std::mutex> lock(mu_);
  apps_.push_back({NextID('a'), name, platform});
  return apps_.back().id;
}

json FakeBuildVersion::metadata() const {
  return json::parse(metadata_json);
}

// Takes no lock itself, because the overload it calls locks the non-recursive mutex.
std::string FakeBuilds::AddVersion(const std::string& app_id, const std::string& version) {
  return AddVersion(app_id, version, json::object());
}

std::string FakeBuilds::AddVersion(const std::string& app_id, const std::string& version,
                                   const json& metadata) {
  std::lock_guard<std::mutex> lock(mu_);
  FakeBuildVersion v;
  v.id = NextID('b');
  v.app_id = app_id;
  v.version = version;
  v.metadata_json = metadata.dump();
  versions_.push_back(v);
  return v.id;
}

// Returns copies, so the result stays valid and unchanged while later requests add versions.
std::vector<FakeBuildVersion> FakeBuilds::Versions(const std::string& app_id) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<FakeBuildVersion> out;
  for (auto it = versions_.rbegin(); it != versions_.rend(); ++it) {
    if (it->app_id == app_id) out.push_back(*it);
  }
  return out;
}

void FakeBuilds::ServeBuildDetail(
    std::vector<std::string> app_ids, std::string package_name,
    std::function<std::string(const FakeBuildVersion&)> download_url) {
  if (!download_url) {
    download_url = [](const FakeBuildVersion& v) { return "https://storage.invalid/" + v.id; };
  }
  svc_.On("GET", "/api/v1/apps/builds/{id}",
          [this, app_ids = std::move(app_ids), package_name = std::move(package_name),
           download_url = std::move(download_url)](const RecordedRequest& r) {
            // The version is copied out so that the lock is free when download_url runs; that
            // callback may then call Versions() or other locking members.
            std::optional<FakeBuildVersion> found;
            {
              std::lock_guard<std::mutex> lock(mu_);
              for (const FakeBuildVersion& v : versions_) {
                // An id that exists but belongs to an app outside app_ids is treated as not found.
                const bool of_app = app_ids.empty() || std::find(app_ids.begin(), app_ids.end(),
                                                                 v.app_id) != app_ids.end();
                if (of_app && v.id == r.Param("id")) found = v;
              }
            }
            if (!found) return Reply::Error(404, "Build not found");
            return Reply::Json({{"id", found->id},
                                {"app_id", found->app_id},
                                {"version", found->version},
                                {"download_url", download_url(*found)},
                                {"package_name", package_name},
                                {"metadata", found->metadata()}});
          });
}

json FakeBuilds::Apps() const {
  std::lock_guard<std::mutex> lock(mu_);
  json out = json::array();
  for (const App& a : apps_)
    out.push_back(AppJson(a));
  return out;
}

// An empty function removes the gate. A request that has already copied the previous gate still
// runs that one.
void FakeBuilds::GateAppList(std::function<void()> wait) {
  std::lock_guard<std::mutex> lock(mu_);
  app_list_gate_ = std::move(wait);
}

}  // namespace tamso::harness
