/*
 * Answers a service's launch-variable endpoints from a list in memory, which the routes and the
 * test's own calls share under mu_. The constructor registers the routes, and their handlers
 * capture this, so the object must outlive the requests it answers. Values enter through Add or an
 * update and reach the test again through Value and Find, while the replies to clients go through
 * Public, which strips them.
 */
#include "support/fake_launch_vars.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {
using json = nlohmann::json;
constexpr char kPath[] = "/api/v1/variables/org_launch_env";
}  // namespace

struct FakeLaunchVars::Store {
  std::vector<nlohmann::json> vars_;
};

// Defined after Store, because unique_ptr needs the complete type to delete it.
FakeLaunchVars::~FakeLaunchVars() = default;

FakeLaunchVars::FakeLaunchVars(FakeService& svc) : store_(std::make_unique<Store>()) {
  svc.On("GET", kPath, [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    json list = json::array();
    for (const json& v : store_->vars_)
      list.push_back(Public(v));
    return Reply::Json({{"message", "ok"}, {"result", list}});
  });
  svc.On("POST", kPath, [this](const RecordedRequest& r) {
    json body = r.Json();
    // Add locks mu_ itself, and one thread can't lock a std::mutex twice, so the lock below is
    // taken only after Add returns. A body without is_secret makes a secret variable.
    Add(body.value("key", ""), body.value("value", ""), body.value("is_secret", true),
        body.value("description", ""));
    std::lock_guard<std::mutex> lock(mu_);
    return Reply::Json({{"message", "created"}, {"result", Public(store_->vars_.back())}}, 201);
  });
  svc.On("PUT", std::string(kPath) + "/{id}", [this](const RecordedRequest& r) {
    json body = r.Json();
    std::lock_guard<std::mutex> lock(mu_);
    for (json& v : store_->vars_) {
      if (v["id"] != r.Param("id")) continue;
      // Keys absent from the body keep what is stored, so sending only a new description leaves
      // the value as it was.
      for (const char* k : {"key", "value", "description", "is_secret"}) {
        if (body.contains(k)) v[k] = body[k];
      }
      v["updated_at"] = "2026-12-02T09:00:00Z";
      return Reply::Json({{"message", "updated"}, {"result", Public(v)}});
    }
    return Reply::Error(404, "Not found", "variable not found");
  });
  svc.On("DELETE", std::string(kPath) + "/{id}", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = store_->vars_.begin(); it != store_->vars_.end(); ++it) {
      if ((*it)["id"] != r.Param("id")) continue;
      // Copied before the erase, which invalidates the iterator; the reply still needs the entry
      // and its test count.
      json gone = Public(*it);
      store_->vars_.erase(it);
      return Reply::Json({{"message", "deleted"},
                          {"result", gone},
                          {"detached_test_count", gone.value("attached_test_count", 0)}});
    }
    return Reply::Error(404, "Not found", "variable not found");
  });
}

std::string FakeLaunchVars::Add(const std::string& key, const std::string& value, bool secret,
                                const std::string& description, int attached_tests) {
  std::lock_guard<std::mutex> lock(mu_);
  char id[40];
  const int n = ++counter_;
  // For n = 1 this gives e0000001-0000-4000-8000-000000000001, 36 characters. A ten-digit n widens
  // the first group by three, and 39 characters plus the terminator exactly fill id.
  std::snprintf(id, sizeof id, "e%07d-0000-4000-8000-%012d", n, n);
  store_->vars_.push_back({{"id", id},
                           {"key", key},
                           {"value", value},
                           {"is_secret", secret},
                           {"description", description},
                           {"attached_test_count", attached_tests},
                           {"updated_at", "2026-12-01T09:00:00Z"}});
  return id;
}

json FakeLaunchVars::Public(const json& v) const {
  json out = v;
  out.erase("value");
  out["has_value"] = true;
  return out;
}

// Add doesn't look for an equal key, so with duplicates the oldest entry wins, here and in Find.
std::optional<std::string> FakeLaunchVars::Value(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const json& v : store_->vars_) {
    if (v["key"] == key) return v["value"].get<std::string>();
  }
  return std::nullopt;
}

std::optional<json> FakeLaunchVars::Find(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const json& v : store_->vars_) {
    if (v["key"] == key) return v;
  }
  return std::nullopt;
}

size_t FakeLaunchVars::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return store_->vars_.size();
}

}  // namespace tamso::harness
