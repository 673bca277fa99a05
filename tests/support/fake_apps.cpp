/*
 * Serves a list of apps over HTTP routes and lets a test seed and read the same list. The
 * constructor registers the routes, each wrapped by Authorized with the organisation's key and the
 * mutex that Add, All and RefuseDuplicateNames lock. What a test adds shows up in the listing, and
 * what a request creates or deletes shows up in All. The handlers hold a pointer to this object,
 * so it has to outlive the requests.
 */
#include "support/fake_apps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {

using nlohmann::json;

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

json AppJSON(const FakeApp& a) {
  json out = {{"id", a.id},
              {"name", a.name},
              {"platform", a.platform},
              {"versions_count", a.versions_count}};
  if (!a.latest_version.empty()) out["latest_version"] = a.latest_version;
  return out;
}

}  // namespace

FakeApps::FakeApps(FakeService& svc, const SampleOrganisation& org) : org_(org) {
  auto route = [this, &svc](std::string method, std::string pattern, Handler body) {
    svc.On(std::move(method), std::move(pattern), Authorized(org_.api_key, std::move(body), &mu_));
  };

  route("GET", "/api/v1/apps/", [this](const RecordedRequest& r) {
    const int page_size = std::max(1, IntQuery(r, "page_size", 50));
    const int page = std::max(1, IntQuery(r, "page", 1));
    const std::string search = Lower(r.Query("search"));
    const std::string platform = r.Query("platform");
    std::vector<const FakeApp*> matching;
    for (const FakeApp& a : apps_) {
      // The search matches any part of the name, ignoring case, while the platform must match
      // exactly.
      if (!search.empty() && Lower(a.name).find(search) == std::string::npos) continue;
      if (!platform.empty() && a.platform != platform) continue;
      matching.push_back(&a);
    }
    json items = json::array();
    // With 5 matches, a page size of 2 and page 3, first is 4 and one item is left; pages is (5 +
    // 1) / 2 = 3. A page past the end has no items, and no match still counts as one page.
    const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(page_size);
    for (size_t i = first; i < matching.size() && i < first + static_cast<size_t>(page_size); ++i) {
      items.push_back(AppJSON(*matching[i]));
    }
    const int total = static_cast<int>(matching.size());
    const int pages = std::max(1, (total + page_size - 1) / page_size);
    return Reply::Json({{"items", items},
                        {"total", total},
                        {"page", page},
                        {"page_size", page_size},
                        {"total_pages", pages},
                        {"has_next", page < pages},
                        {"has_previous", page > 1}});
  });

  route("GET", "/api/v1/apps/{id}", [this](const RecordedRequest& r) {
    for (const FakeApp& a : apps_) {
      if (a.id == r.Param("id")) return Reply::Json(AppJSON(a));
    }
    return Reply::Error(404, "App not found");
  });

  route("POST", "/api/v1/apps/", [this](const RecordedRequest& r) {
    json body = r.Json();
    // The object check comes first, because indexing a JSON array or string by name throws; a
    // missing key reads as null and gives 422 as well.
    if (!body.is_object() || !body["name"].is_string() || !body["platform"].is_string()) {
      return Reply::Error(422, "Invalid app");
    }
    if (refuse_duplicates_) {
      for (const FakeApp& a : apps_) {
        if (Lower(a.name) == Lower(body["name"].get<std::string>()) &&
            Lower(a.platform) == Lower(body["platform"].get<std::string>())) {
          return Reply::Error(409, "App already exists");
        }
      }
    }
    char id[40];
    // The counter only grows, so a deleted app's number is not given out again; the first id ends
    // in 000000000001.
    std::snprintf(id, sizeof id, "a9000000-0000-4000-8000-%012d", ++created_);
    FakeApp app{id, body["name"].get<std::string>(), body["platform"].get<std::string>()};
    apps_.push_back(app);
    return Reply::Json({{"id", app.id}, {"name", app.name}, {"platform", app.platform}}, 201);
  });

  route("DELETE", "/api/v1/apps/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(apps_.begin(), apps_.end(),
                           [&](const FakeApp& a) { return a.id == r.Param("id"); });
    if (it == apps_.end()) return Reply::Error(404, "App not found");
    // The answer is built before erase, which invalidates the iterator.
    json out = {{"message", "App deleted"}};
    if (it->detached_tests > 0) out["detached_tests"] = it->detached_tests;
    apps_.erase(it);
    return Reply::Json(out);
  });
}

void FakeApps::Add(FakeApp app) {
  std::lock_guard lock(mu_);
  apps_.push_back(std::move(app));
}

void FakeApps::RefuseDuplicateNames() {
  std::lock_guard lock(mu_);
  refuse_duplicates_ = true;
}

std::vector<FakeApp> FakeApps::All() const {
  std::lock_guard lock(mu_);
  return apps_;
}

}  // namespace tamso::harness
