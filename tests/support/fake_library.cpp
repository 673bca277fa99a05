/*
 * Serves module and script endpoints from two in-memory lists that a test seeds and inspects
 * directly. The constructor registers each route through one helper that adds the API key and mu_;
 * a handler then finds its entry by id, changes it in place and renders it as JSON. Modules carry
 * a version that guards updates, while scripts are simply overwritten. The handlers capture this,
 * so the library must outlive the requests, but org_ is a copy and the caller's organisation need
 * not.
 */
#include "support/fake_library.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {

using nlohmann::json;

// blocks_json must hold valid JSON, because json::parse throws on anything else. An empty
// description is left out of the result, whereas ScriptJSON leaves one out only when it was never
// set.
json ModuleJSON(const FakeModule& m, const std::string& org_id) {
  json out = {{"id", m.id},
              {"name", m.name},
              {"blocks", json::parse(m.blocks_json)},
              {"version", m.version},
              {"created_at", "2025-02-01T08:00:00Z"},
              {"updated_at", "2025-02-02T09:30:00Z"},
              {"org_id", org_id}};
  if (!m.description.empty()) out["description"] = m.description;
  return out;
}

json ScriptJSON(const FakeScript& s) {
  json out = {{"id", s.id},
              {"name", s.name},
              {"code", s.code},
              {"runtime", s.runtime},
              {"created_at", "2025-02-01T08:00:00Z"},
              {"updated_at", "2025-02-03T10:00:00Z"}};
  if (s.description) out["description"] = *s.description;
  return out;
}

json Users(const std::vector<std::pair<std::string, std::string>>& users) {
  json out = json::array();
  for (const auto& [id, name] : users)
    out.push_back({{"id", id}, {"name", name}});
  return out;
}

}  // namespace

FakeLibrary::FakeLibrary(FakeService& svc, const SampleOrganisation& org) : org_(org) {
  // The bodies passed in use modules_ and scripts_ without locking; mu_ goes to Authorized
  // together with them. A body that locked mu_ itself would deadlock if the wrapper already held
  // it.
  auto route = [this, &svc](std::string method, std::string pattern, Handler body) {
    svc.On(std::move(method), std::move(pattern), Authorized(org_.api_key, std::move(body), &mu_));
  };

  // --- modules ---
  route("GET", "/api/v1/modules/list", [this](const RecordedRequest&) {
    json list = json::array();
    for (const FakeModule& m : modules_)
      list.push_back(ModuleJSON(m, org_.org_id));
    return Reply::Json({{"message", "ok"}, {"result", list}});
  });
  route("GET", "/api/v1/modules/{id}", [this](const RecordedRequest& r) {
    FakeModule* m = FindModule(r.Param("id"));
    if (!m) return Reply::Error(404, "Module not found");
    return Reply::Json({{"message", "ok"}, {"result", ModuleJSON(*m, org_.org_id)}});
  });
  route("POST", "/api/v1/modules/create", [this](const RecordedRequest& r) {
    json body = r.Json();
    // The object test comes first, since operator[] with a key throws on an array or a number. On
    // an object it adds a missing key as null, which fails the type test, so a body with a name
    // but no blocks gets the 422.
    if (!body.is_object() || !body["name"].is_string() || !body["blocks"].is_array()) {
      return Reply::Error(422, "Invalid module");
    }
    char id[40];
    // Modules and scripts draw on the same counter: if the first module created ends in 1, a
    // script created next ends in 2. The prefixes d9 and e9 tell them apart.
    std::snprintf(id, sizeof id, "d9000000-0000-4000-8000-%012d", ++created_);
    // Fills the first four fields in declaration order; version keeps its default of 1 and used_by
    // stays empty, so a created module can be deleted.
    FakeModule m{id, body["name"].get<std::string>(), body.value("description", ""),
                 body["blocks"].dump()};
    modules_.push_back(m);
    return Reply::Json({{"message", "created"}, {"result", ModuleJSON(m, org_.org_id)}});
  });
  route("PUT", "/api/v1/modules/update/{id}", [this](const RecordedRequest& r) {
    FakeModule* m = FindModule(r.Param("id"));
    if (!m) return Reply::Error(404, "Module not found");
    json body = r.Json();
    // Checked before any field is written, so a conflict leaves the module as it was. With the
    // module at 3, a body sending 2 is told "Module version is 3, not 2"; a body without the field
    // also conflicts and reads "not null".
    if (!body.contains("expected_version") || body["expected_version"] != m->version) {
      return Reply::Error(409, "Conflict",
                          "Module version is " + std::to_string(m->version) + ", not " +
                              body.value("expected_version", json()).dump());
    }
    if (body.contains("name")) m->name = body["name"].get<std::string>();
    if (body.contains("description")) m->description = body["description"].get<std::string>();
    if (body.contains("blocks")) m->blocks_json = body["blocks"].dump();
    // One step per accepted update, however many fields it changed. The client must send the new
    // number with its next update.
    ++m->version;
    return Reply::Json({{"message", "updated"}, {"result", ModuleJSON(*m, org_.org_id)}});
  });
  route("DELETE", "/api/v1/modules/delete/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(modules_.begin(), modules_.end(),
                           [&](const FakeModule& m) { return m.id == r.Param("id"); });
    if (it == modules_.end()) return Reply::Error(404, "Module not found");
    // A module in use stays in the list, and the reply names its tests, joined like "Login,
    // Checkout".
    if (!it->used_by.empty()) {
      std::string names;
      for (const auto& [id, name] : it->used_by)
        names += (names.empty() ? "" : ", ") + name;
      return Reply::Error(409, "Module in use", "Used by tests: " + names);
    }
    modules_.erase(it);
    return Reply::Json({{"message", "Module deleted"}});
  });
  route("GET", "/api/v1/modules/{id}/versions", [this](const RecordedRequest& r) {
    FakeModule* m = FindModule(r.Param("id"));
    if (!m) return Reply::Error(404, "Module not found");
    // The history is the text the test seeded; updates and restores don't add entries to it.
    json history = json::parse(m->history_json);
    return Reply::Json({{"total", history.size()}, {"versions", history}});
  });
  route("POST", "/api/v1/modules/{id}/restore", [this](const RecordedRequest& r) {
    FakeModule* m = FindModule(r.Param("id"));
    if (!m) return Reply::Error(404, "Module not found");
    json body = r.Json();
    if (!body.contains("version") || !body["version"].is_number_integer()) {
      return Reply::Error(422, "version required");
    }
    // At version 3 the numbers 1 to 3 are accepted, while 0 and 4 get the 404.
    if (body["version"].get<int64_t>() < 1 || body["version"].get<int64_t>() > m->version) {
      return Reply::Error(404, "Version not found");
    }
    // A restore counts as a new version: restoring 2 while at 4 gives 5. The name and blocks stay
    // as they are.
    ++m->version;
    return Reply::Json({{"message", "restored"}});
  });
  route("GET", "/api/v1/modules/{id}/tests", [this](const RecordedRequest& r) {
    FakeModule* m = FindModule(r.Param("id"));
    if (!m) return Reply::Error(404, "Module not found");
    return Reply::Json({{"tests", Users(m->used_by)}, {"total", m->used_by.size()}});
  });

  // --- scripts ---
  route("GET", "/api/v1/tests/scripts", [this](const RecordedRequest& r) {
    const std::string runtime = r.Query("runtime");
    // atoi turns text that isn't a number into 0, so such a limit gives an empty page and such an
    // offset starts at the beginning.
    const int limit = r.HasQuery("limit") ? std::atoi(r.Query("limit").c_str()) : 50;
    const int offset = r.HasQuery("offset") ? std::atoi(r.Query("offset").c_str()) : 0;
    json list = json::array();
    int seen = 0;
    for (const FakeScript& s : scripts_) {
      if (!runtime.empty() && s.runtime != runtime) continue;
      // Counted after the runtime filter, so offset skips matching scripts only. With five
      // matches, offset 1 and limit 2, the first is skipped, the second and third are listed, and
      // the loop stops at the fourth.
      if (seen++ < offset) continue;
      if (static_cast<int>(list.size()) >= limit) break;
      list.push_back(ScriptJSON(s));
    }
    // count is the size of this page, not the number of matching scripts.
    return Reply::Json({{"scripts", list}, {"count", list.size()}});
  });
  route("GET", "/api/v1/tests/scripts/{id}", [this](const RecordedRequest& r) {
    FakeScript* s = FindScript(r.Param("id"));
    if (!s) return Reply::Error(404, "Script not found");
    return Reply::Json(ScriptJSON(*s));
  });
  route("POST", "/api/v1/tests/scripts", [this](const RecordedRequest& r) {
    json body = r.Json();
    if (!body.is_object() || !body["name"].is_string() || !body["code"].is_string()) {
      return Reply::Error(422, "Invalid script");
    }
    char id[40];
    std::snprintf(id, sizeof id, "e9000000-0000-4000-8000-%012d", ++created_);
    FakeScript s{id, body["name"].get<std::string>(), body["code"].get<std::string>(),
                 body.value("runtime", "")};
    if (body.contains("description")) s.description = body["description"].get<std::string>();
    scripts_.push_back(s);
    return Reply::Json(ScriptJSON(s), 201);
  });
  // Unlike the module update this checks no version, so the last writer wins.
  route("PUT", "/api/v1/tests/scripts/{id}", [this](const RecordedRequest& r) {
    FakeScript* s = FindScript(r.Param("id"));
    if (!s) return Reply::Error(404, "Script not found");
    json body = r.Json();
    if (body.contains("name")) s->name = body["name"].get<std::string>();
    if (body.contains("code")) s->code = body["code"].get<std::string>();
    if (body.contains("runtime")) s->runtime = body["runtime"].get<std::string>();
    if (body.contains("description")) s->description = body["description"].get<std::string>();
    return Reply::Json(ScriptJSON(*s));
  });
  route("DELETE", "/api/v1/tests/scripts/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(scripts_.begin(), scripts_.end(),
                           [&](const FakeScript& s) { return s.id == r.Param("id"); });
    if (it == scripts_.end()) return Reply::Error(404, "Script not found");
    // Scripts are removed even when tests or modules are listed as using them; only modules have
    // the in-use check.
    scripts_.erase(it);
    return Reply::Status(204);
  });
  route("GET", "/api/v1/tests/scripts/{id}/tests", [this](const RecordedRequest& r) {
    FakeScript* s = FindScript(r.Param("id"));
    if (!s) return Reply::Error(404, "Script not found");
    return Reply::Json({{"tests", Users(s->tests)},
                        {"modules", Users(s->modules)},
                        {"total", s->tests.size() + s->modules.size()}});
  });
}

void FakeLibrary::AddModule(FakeModule m) {
  std::lock_guard lock(mu_);
  modules_.push_back(std::move(m));
}

void FakeLibrary::AddScript(FakeScript s) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(s));
}

// Returns a copy made under the lock, so the caller can read it while requests go on changing the
// list.
std::vector<FakeModule> FakeLibrary::Modules() const {
  std::lock_guard lock(mu_);
  return modules_;
}

std::vector<FakeScript> FakeLibrary::Scripts() const {
  std::lock_guard lock(mu_);
  return scripts_;
}

// Makes the version a client has read stale: after it read 1, this gives 2, and its update
// expecting 1 gets the 409. An unknown id changes nothing.
void FakeLibrary::TouchModule(const std::string& id) {
  std::lock_guard lock(mu_);
  if (FakeModule* m = FindModule(id)) ++m->version;
}

// Takes no lock, because TouchModule calls it with mu_ already held. The pointer goes into
// modules_ and is valid only until an entry is added or erased.
FakeModule* FakeLibrary::FindModule(const std::string& id) {
  for (FakeModule& m : modules_) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

FakeScript* FakeLibrary::FindScript(const std::string& id) {
  for (FakeScript& s : scripts_) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace tamso::harness
