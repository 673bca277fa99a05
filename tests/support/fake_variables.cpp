/*
 * Keeps global and launch variables in two in-memory lists and serves list, create, update and
 * delete routes for both. Tests seed the lists with the Add methods and read them back with
 * Globals and Launches, which show stored values that the HTTP answers blank out or omit. The
 * handlers take no lock themselves; the mutex used by those methods is handed to Authorized with
 * each handler.
 */
#include "support/fake_variables.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {

using nlohmann::json;

json GlobalJSON(const FakeGlobalVariable& v, const SampleOrganisation& org) {
  json out = {{"id", v.id},
              {"org_id", org.org_id},
              {"variable_name", v.name},
              {"created_at", "2025-01-05T10:00:00Z"},
              {"updated_at", "2025-01-06T11:00:00Z"}};
  // An unset flag is left out, which differs from sending false. A global without the flag still
  // has its value sent.
  if (v.is_secret) out["is_secret"] = *v.is_secret;
  // A secret's value is never sent back.
  if (v.value && !(v.is_secret && *v.is_secret)) out["variable_value"] = *v.value;
  if (v.description) out["description"] = *v.description;
  return out;
}

json LaunchJSON(const FakeLaunchVariable& v, const SampleOrganisation& org) {
  // Here an unset flag counts as secret, unlike for globals. The value key stays in the answer as
  // "", and is_secret is missing, so a client sees a blank value with no flag to explain it.
  const bool secret = !v.is_secret || *v.is_secret;
  json out = {{"id", v.id},
              {"org_id", org.org_id},
              {"key", v.key},
              {"kind", "key_value"},
              {"value", secret ? "" : v.value},
              {"description", v.description},
              {"created_by", org.user_id},
              {"created_at", "2025-01-05T10:00:00Z"},
              {"updated_at", "2025-01-06T11:00:00Z"},
              {"attached_test_count", v.attached_test_count}};
  if (v.is_secret) out["is_secret"] = *v.is_secret;
  return out;
}

}  // namespace

// The handlers capture this, so the object must outlive the requests sent to the service.
FakeVariables::FakeVariables(FakeService& svc, const SampleOrganisation& org) : org_(org) {
  auto route = [this, &svc](std::string method, std::string pattern, Handler body) {
    svc.On(std::move(method), std::move(pattern), Authorized(org_.api_key, std::move(body), &mu_));
  };
  // Both kinds draw on one counter, so a global numbered 1 is followed by a launch variable
  // numbered 2. An eight-character prefix gives a 36-character id, which fits the buffer.
  auto new_id = [this](const char* prefix) {
    char id[40];
    std::snprintf(id, sizeof id, "%s-0000-4000-8000-%012d", prefix, ++created_);
    return std::string(id);
  };

  route("GET", "/api/v1/variables/global", [this](const RecordedRequest&) {
    json list = json::array();
    for (const FakeGlobalVariable& v : globals_)
      list.push_back(GlobalJSON(v, org_));
    return Reply::Json({{"message", "ok"}, {"result", list}});
  });
  route("POST", "/api/v1/variables/global", [this, new_id](const RecordedRequest& r) {
    json body = r.Json();
    // The object check comes first because indexing an array or string by key throws. A missing
    // name becomes null through operator[] and so fails is_string.
    if (!body.is_object() || !body["variable_name"].is_string()) {
      return Reply::Error(422, "variable_name required");
    }
    FakeGlobalVariable v{new_id("b7000000"), body["variable_name"].get<std::string>()};
    // Copied only when sent, so a variable created without a value differs from one created with
    // "".
    if (body.contains("variable_value")) v.value = body["variable_value"].get<std::string>();
    if (body.contains("is_secret")) v.is_secret = body["is_secret"].get<bool>();
    globals_.push_back(v);
    return Reply::Json({{"message", "added"}, {"result", GlobalJSON(v, org_)}});
  });
  route("PUT", "/api/v1/variables/global/{id}", [this](const RecordedRequest& r) {
    for (FakeGlobalVariable& v : globals_) {
      // Changes the entry in place, and members missing from the body keep their old values. An
      // unknown id falls through to the 404.
      if (v.id != r.Param("id")) continue;
      json body = r.Json();
      if (body.contains("variable_name")) v.name = body["variable_name"].get<std::string>();
      if (body.contains("variable_value")) v.value = body["variable_value"].get<std::string>();
      if (body.contains("is_secret")) v.is_secret = body["is_secret"].get<bool>();
      return Reply::Json({{"message", "updated"}, {"result", GlobalJSON(v, org_)}});
    }
    return Reply::Error(404, "Variable not found");
  });
  route("DELETE", "/api/v1/variables/global/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(globals_.begin(), globals_.end(),
                           [&](const FakeGlobalVariable& v) { return v.id == r.Param("id"); });
    if (it == globals_.end()) return Reply::Error(404, "Variable not found");
    globals_.erase(it);
    return Reply::Json({{"message", "deleted"}});
  });

  route("GET", "/api/v1/variables/org_launch_env", [this](const RecordedRequest&) {
    json list = json::array();
    for (const FakeLaunchVariable& v : launches_)
      list.push_back(LaunchJSON(v, org_));
    return Reply::Json({{"message", "ok"}, {"result", list}});
  });
  route("POST", "/api/v1/variables/org_launch_env", [this, new_id](const RecordedRequest& r) {
    json body = r.Json();
    if (!body.is_object() || !body["key"].is_string()) return Reply::Error(422, "key required");
    FakeLaunchVariable v{new_id("c7000000"), body["key"].get<std::string>(),
                         body.value("value", "")};
    // Creation sets the flag even when the body lacks it, so the value is echoed. A variable
    // seeded through AddLaunch without a flag is masked instead.
    v.is_secret = body.value("is_secret", false);
    v.description = body.value("description", "");
    launches_.push_back(v);
    return Reply::Json({{"message", "created"}, {"result", LaunchJSON(v, org_)}});
  });
  route("PUT", "/api/v1/variables/org_launch_env/{id}", [this](const RecordedRequest& r) {
    for (FakeLaunchVariable& v : launches_) {
      if (v.id != r.Param("id")) continue;
      json body = r.Json();
      if (body.contains("key")) v.key = body["key"].get<std::string>();
      if (body.contains("value")) v.value = body["value"].get<std::string>();
      if (body.contains("description")) v.description = body["description"].get<std::string>();
      if (body.contains("is_secret")) v.is_secret = body["is_secret"].get<bool>();
      // For a secret the answer shows "" although the new value was stored; Launches() returns the
      // real one.
      return Reply::Json({{"message", "updated"}, {"result", LaunchJSON(v, org_)}});
    }
    return Reply::Error(404, "Launch variable not found");
  });
  route("DELETE", "/api/v1/variables/org_launch_env/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(launches_.begin(), launches_.end(),
                           [&](const FakeLaunchVariable& v) { return v.id == r.Param("id"); });
    if (it == launches_.end()) return Reply::Error(404, "Launch variable not found");
    // Built before the erase, which invalidates the iterator it reads from.
    json out = {{"message", "deleted"},
                {"result", LaunchJSON(*it, org_)},
                {"detached_test_count", it->attached_test_count}};
    launches_.erase(it);
    return Reply::Json(out);
  });
}

// Ids are not checked for duplicates; update and delete act on the first match.
void FakeVariables::AddGlobal(FakeGlobalVariable v) {
  std::lock_guard lock(mu_);
  globals_.push_back(std::move(v));
}

void FakeVariables::AddLaunch(FakeLaunchVariable v) {
  std::lock_guard lock(mu_);
  launches_.push_back(std::move(v));
}

// Returns a copy made under the lock, so later requests do not change what the test holds.
std::vector<FakeGlobalVariable> FakeVariables::Globals() const {
  std::lock_guard lock(mu_);
  return globals_;
}

std::vector<FakeLaunchVariable> FakeVariables::Launches() const {
  std::lock_guard lock(mu_);
  return launches_;
}

}  // namespace tamso::harness
