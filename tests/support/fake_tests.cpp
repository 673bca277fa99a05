/*
 * Plays the service's test library in memory: tests, tags, variables, scripts, modules and apps,
 * served by routes that the constructor registers. Setup methods and handlers share the same data
 * under mu_, which is not recursive, so a handler that needs AddTest or GateOf calls it without
 * holding the lock. tests_ holds the documents and order_ their listing order; AddTest and SetTest
 * keep the two in step. Gates are callbacks that let a test hold a lookup or update at a chosen
 * point.
 */
#include "support/fake_tests.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

using json = nlohmann::json;

namespace {

// Text that is not a number or does not fit an int makes stoi throw and gives the fallback. stoi
// stops at the first other character, so "12abc" counts as 12.
int intQuery(const RecordedRequest& r, const char* key, int fallback) {
  std::string v = r.Query(key);
  if (v.empty()) return fallback;
  try {
    return std::stoi(v);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// Kept out of the header so that json need not be complete there; the destructor is defaulted
// after this definition because unique_ptr needs the full type.
struct FakeTestLibrary::Store {
  std::map<std::string, nlohmann::json> tests_;
  std::vector<nlohmann::json> scripts_;
  std::vector<nlohmann::json> modules_;
  std::vector<nlohmann::json> apps_;
  std::vector<nlohmann::json> launch_vars_;
  std::map<std::string, std::vector<nlohmann::json>> variables_;
};

FakeTestLibrary::~FakeTestLibrary() = default;

FakeTestLibrary::FakeTestLibrary(FakeService& svc, const std::string& api_key)
    : store_(std::make_unique<Store>()), svc_(svc) {
  // With an empty api_key the handlers are registered without the Authorized wrapper. The handlers
  // that capture this object need it to outlive their use by the service.
  auto route = [&svc, api_key](std::string method, std::string pattern, Handler handler) {
    svc.On(std::move(method), std::move(pattern),
           api_key.empty() ? std::move(handler) : Authorized(api_key, std::move(handler)));
  };

  route("GET", "/api/v1/entity/users/get_user_uuid", [](const RecordedRequest&) {
    return Reply::Json({{"user_id", "5b0c8f0e-3c2a-4a5e-9d61-0f6e2c1a7b01"},
                        {"org_id", kOrgID},
                        {"email", "dev@stand-in.invalid"}});
  });

  route("GET", "/api/v1/tests/get_test_by_id/{id}", [this](const RecordedRequest& r) {
    ++lookups_;
    OverlapGate::Inside inside(lookups_gate_);
    // Runs before mu_ is taken, so a gate that blocks does not hold up other requests and may
    // itself call the library. The test is read afterwards, so the answer includes changes made in
    // the meantime.
    if (auto gate = GateOf(lookup_gates_, r.Param("id"))) gate();
    Reply reply = Reply::Error(404, "Test not found");
    {
      std::lock_guard<std::mutex> lock(mu_);
      const std::string id = r.Param("id");
      // A set failure wins over a stored test, and it also works for an id that was never added.
      if (auto f = failures_.find(id); f != failures_.end()) {
        reply = Reply::Error(f->second.first, "lookup refused", f->second.second);
      } else if (auto t = store_->tests_.find(id); t != store_->tests_.end()) {
        reply = Reply::Json(t->second);
      }
    }
    return reply;
  });

  route("PUT", "/api/v1/tests/update/{id}", [this](const RecordedRequest& r) {
    // Held here, an update has not been applied yet, so another change can get in first and
    // provoke the version conflict below.
    if (auto gate = GateOf(update_gates_, r.Param("id"))) gate();
    Reply reply = Reply::Error(404, "Test not found");
    bool applied = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto t = store_->tests_.find(r.Param("id"));
      if (t == store_->tests_.end()) return reply;
      json body = r.Json();
      json& test = t->second;
      // Without expected_version the update is unconditional. With the stored version at 3, an
      // expected 2 answers 409 and reports 3, while an expected 3 is applied and stores 4.
      if (body.contains("expected_version") && body["expected_version"] != test["version"]) {
        return Reply::Json({{"detail",
                             {{"error", "version_conflict"},
                              {"message", "the test changed since you last saw it"},
                              {"current_version", test["version"]}}}},
                           409);
      }
      // Other keys in the body are ignored, and keys that are absent keep their stored value.
      for (const char* key :
           {"name", "description", "tasks", "app_id", "pinned_version", "run_config"}) {
        if (body.contains(key)) test[key] = body[key];
      }
      // The version rises by one for any accepted update, even if none of the listed keys was
      // sent.
      test["version"] = test["version"].get<int64_t>() + 1;
      reply = Reply::Json({{"id", test["id"]}, {"version", test["version"]}});
      applied = true;
    }
    if (applied) {
      // Runs after the lock is released: the change is already visible to other requests while its
      // answer is still held back. Refused updates returned earlier and do not get here.
      if (auto gate = GateOf(update_answer_gates_, r.Param("id"))) gate();
    }
    return reply;
  });

  route("POST", "/api/v1/tests/create", [this](const RecordedRequest& r) {
    json body = r.Json();
    json test = {{"name", body.value("name", "")},
                 {"platform", body.value("platform", "")},
                 {"tasks", body.value("tasks", json::array())},
                 {"app_id", body.value("app_id", "")},
                 {"version", 1}};
    // mu_ is not held here because AddTest locks it. The new document carries no id, so AddTest
    // generates one.
    std::string id = AddTest(test);
    return Reply::Json({{"id", id}, {"version", 1}, {"name", test["name"]}})
        .WithDelay(create_delay_.load());
  });

  route("GET", "/api/v1/tests/get_simple_tests", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    int limit = intQuery(r, "limit", 100);
    int offset = intQuery(r, "offset", 0);
    json page = json::array();
    // With 250 tests, offset 200 and limit 100, this covers indexes 200 to 249. The count in the
    // answer is still 250, the size of the library and not of the page.
    for (int i = offset; i < static_cast<int>(order_.size()) && i < offset + limit; ++i) {
      // at() throws for an unknown id, so an id in order_ must have its document in tests_.
      const json& t = store_->tests_.at(order_[static_cast<size_t>(i)]);
      json item = {
          {"id", t["id"]}, {"name", t.value("name", "")}, {"platform", t.value("platform", "")}};
      for (const char* key : {"app_id", "app_name"}) {
        // A missing, null or empty value is left out of the item rather than sent as an empty
        // string.
        if (t.contains(key) && t[key].is_string() && !t[key].get<std::string>().empty()) {
          item[key] = t[key];
        }
      }
      page.push_back(std::move(item));
    }
    return Reply::Json({{"tests", page}, {"count", order_.size()}});
  });

  route("GET", "/api/v1/tests/get_tests", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // The default page here is 150 tests, against 100 in the simple listing, and the items carry
    // their tags.
    int limit = intQuery(r, "limit", 150);
    int offset = intQuery(r, "offset", 0);
    json page = json::array();
    for (int i = offset; i < static_cast<int>(order_.size()) && i < offset + limit; ++i) {
      const std::string& id = order_[static_cast<size_t>(i)];
      const json& t = store_->tests_.at(id);
      json tags = json::array();
      for (const std::string& name : tags_[id])
        tags.push_back({{"id", "tag-" + name}, {"name", name}});
      page.push_back({{"id", id},
                      {"name", t.value("name", "")},
                      {"platform", t.value("platform", "")},
                      {"tags", tags}});
    }
    return Reply::Json({{"tests", page}, {"count", order_.size()}});
  });

  route("GET", "/api/v1/tests/tags/tests/{id}", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json tags = json::array();
    for (const std::string& name : tags_[r.Param("id")]) {
      // Tags are stored as names only, so the id is derived from the name: "smoke" becomes
      // "tag-smoke".
      tags.push_back({{"id", "tag-" + name}, {"name", name}});
    }
    return Reply::Json(tags);
  });
  route("POST", "/api/v1/tests/tags/tests/{id}/sync", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // The given names replace the old ones, so a body without tag_names clears them. The answer's
    // "tags" array is always empty; the stored names are read through the GET route.
    std::vector<std::string> names = r.Json().value("tag_names", std::vector<std::string>{});
    tags_[r.Param("id")] = names;
    return Reply::Json({{"test_id", r.Param("id")}, {"tags", json::array()}});
  });

  route("GET", "/api/v1/variables/custom/read_variables", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Indexing creates an empty list for an unknown test, so the answer is an empty result and not
    // an error.
    return Reply::Json({{"message", "ok"}, {"result", store_->variables_[r.Query("test_uid")]}});
  });
  route("DELETE", "/api/v1/variables/custom/delete_all", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    store_->variables_[r.Query("test_uid")].clear();
    return Reply::Json({{"message", "deleted"}});
  });
  route("POST", "/api/v1/variables/custom/add", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json body = r.Json();
    // Draws on the same counter as AddTest, so numbers may skip between variables but are not
    // reused. A variable with the same name is not looked for; the new one is simply appended.
    json v = {{"id", "var-" + std::to_string(next_id_++)},
              {"test_uid", body.value("test_uid", "")},
              {"variable_name", body.value("variable_name", "")},
              {"variable_value", body.value("variable_value", "")}};
    store_->variables_[body.value("test_uid", "")].push_back(v);
    return Reply::Json({{"message", "added"}, {"result", v}});
  });

  route("PUT", "/api/v1/variables/custom/update_value", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json body = r.Json();
    for (json& v : store_->variables_[body.value("test_uid", "")]) {
      // The variable id comes from the body here, whereas the rename route below takes it from the
      // path. Both need test_uid in the body to pick the list to search.
      if (v["id"] == body.value("variable_id", "")) {
        v["variable_value"] = body.value("new_value", "");
        return Reply::Json({{"message", "updated"}});
      }
    }
    return Reply::Error(404, "Variable not found");
  });
  route("PUT", "/api/v1/variables/custom/update/{id}", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json body = r.Json();
    for (json& v : store_->variables_[body.value("test_uid", "")]) {
      if (v["id"] == r.Param("id")) {
        v["variable_name"] = body.value("variable_name", "");
        return Reply::Json({{"message", "renamed"}});
      }
    }
    return Reply::Error(404, "Variable not found");
  });
  route("DELETE", "/api/v1/variables/custom/delete", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    auto& list = store_->variables_[r.Query("test_uid")];
    const std::string name = r.Query("variable_name");
    // Removes every variable of that name, and answers with success even if there was none.
    std::erase_if(list, [&](const json& v) { return v["variable_name"] == name; });
    return Reply::Json({{"message", "deleted"}});
  });

  route("GET", "/api/v1/variables/org_launch_env", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    return Reply::Json({{"message", "ok"}, {"result", store_->launch_vars_}});
  });
  route("GET", "/api/v1/variables/org_launch_env/test-attachments",
        [this](const RecordedRequest& r) {
          std::lock_guard<std::mutex> lock(mu_);
          json out = json::array();
          // Results follow the order of the attached ids, and an id without a launch variable is
          // skipped.
          for (const std::string& id : attachments_[r.Query("test_id")]) {
            for (const json& v : store_->launch_vars_) {
              if (v["id"] == id) out.push_back(v);
            }
          }
          return Reply::Json({{"message", "ok"}, {"result", out}});
        });
  route("PUT", "/api/v1/variables/org_launch_env/test-attachments",
        [this](const RecordedRequest& r) {
          std::lock_guard<std::mutex> lock(mu_);
          json body = r.Json();
          // Replaces the whole set, so a body without env_var_ids detaches everything.
          attachments_[body.value("test_id", "")] =
              body.value("env_var_ids", std::vector<std::string>{});
          return Reply::Json({{"message", "ok"}, {"result", json::array()}});
        });

  route("PATCH", "/api/v1/tests/{id}/device-target", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    auto t = store_->tests_.find(r.Param("id"));
    if (t == store_->tests_.end()) return Reply::Error(404, "Test not found");
    json body = r.Json();
    // The model and the orientation are changed independently. A new model replaces the whole
    // target list with a single entry, whose os_version is empty if none was sent. The test's
    // version does not rise.
    if (body.contains("device_model")) {
      t->second["mobile_targets"] = json::array(
          {{{"device_model", body["device_model"]}, {"os_version", body.value("os_version", "")}}});
    }
    if (body.contains("orientation")) t->second["orientation"] = body["orientation"];
    return Reply::Json({{"message", "ok"}});
  });

  route("GET", "/api/v1/tests/scripts", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    return Reply::Json({{"scripts", store_->scripts_}, {"count", store_->scripts_.size()}});
  });
  route("GET", "/api/v1/modules/list", [this](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(mu_);
    return Reply::Json({{"message", "ok"}, {"result", store_->modules_}});
  });

  route("GET", "/api/v1/apps/", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    json items = json::array();
    for (const json& a : store_->apps_) {
      std::string p = r.Query("platform");
      // Without a platform in the query, all apps are listed. The paging fields are constants:
      // everything is on page 1, whatever page was asked for.
      if (p.empty() || a["platform"] == p) items.push_back(a);
    }
    return Reply::Json({{"items", items},
                        {"total", items.size()},
                        {"page", 1},
                        {"page_size", 100},
                        {"total_pages", 1},
                        {"has_next", false},
                        {"has_previous", false}});
  });
  route("GET", "/api/v1/apps/{id}", [this](const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const json& a : store_->apps_) {
      if (a["id"] == r.Param("id")) return Reply::Json(a);
    }
    return Reply::Error(404, "App not found");
  });
  // Answers an empty list for any app id, known or not.
  route("GET", "/api/v1/apps/{id}/builds", [](const RecordedRequest&) {
    return Reply::Json({{"items", json::array()}, {"total", 0}});
  });

  // Reports any document as valid without reading the request.
  route("POST", "/api/v1/tests/yaml/validate-yaml", [](const RecordedRequest&) {
    return Reply::Json({{"is_valid", true},
                        {"validation_type", "full_test"},
                        {"errors", 0},
                        {"warnings", 0},
                        {"messages", json::array()}});
  });
}

// A given id is kept, and adding it again replaces the document but not its place in the listing.
// Otherwise an id is generated from the counter. Version and tasks get defaults, because the
// update route needs a number to count up from.
std::string FakeTestLibrary::AddTest(json test) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string id = test.value("id", "");
  if (id.empty()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "e0000000-0000-4000-8000-%012d", next_id_++);
    id = buf;
  }
  test["id"] = id;
  if (!test.contains("version")) test["version"] = 1;
  if (!test.contains("tasks")) test["tasks"] = json::array();
  // Has to run before the assignment, since indexing tests_ would insert the id and make it look
  // known.
  if (!store_->tests_.count(id)) order_.push_back(id);
  store_->tests_[id] = std::move(test);
  return id;
}

// Returns a copy, or a null json for an unknown id, which FakeTestVersions checks with is_null.
json FakeTestLibrary::Test(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto t = store_->tests_.find(id);
  return t == store_->tests_.end() ? json() : t->second;
}

// Unlike AddTest, this fills in nothing except the id, so a test that will be updated over PUT
// must bring its own numeric version.
void FakeTestLibrary::SetTest(const std::string& id, json test) {
  std::lock_guard<std::mutex> lock(mu_);
  test["id"] = id;
  if (!store_->tests_.count(id)) order_.push_back(id);
  store_->tests_[id] = std::move(test);
}

// Affects only the lookup by id; listings and updates of the same test go on working until and
// after ClearLookupFailure.
void FakeTestLibrary::FailLookup(const std::string& id, int status, std::string detail) {
  std::lock_guard<std::mutex> lock(mu_);
  failures_[id] = {status, std::move(detail)};
}

void FakeTestLibrary::ClearLookupFailure(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  failures_.erase(id);
}

// One gate is kept per id, and setting another replaces it. An empty function switches the gate
// off, since the handler tests it before calling.
void FakeTestLibrary::GateLookup(const std::string& id, std::function<void()> gate) {
  std::lock_guard<std::mutex> lock(mu_);
  lookup_gates_[id] = std::move(gate);
}

void FakeTestLibrary::GateUpdate(const std::string& id, std::function<void()> gate) {
  std::lock_guard<std::mutex> lock(mu_);
  update_gates_[id] = std::move(gate);
}

// For holding back the answer to an update that has been stored, so the client does not yet know
// that it succeeded.
void FakeTestLibrary::GateUpdateAnswer(const std::string& id, std::function<void()> gate) {
  std::lock_guard<std::mutex> lock(mu_);
  update_answer_gates_[id] = std::move(gate);
}

// Returns a copy so that the caller runs the gate after mu_ is released. Running it under the lock
// would deadlock a gate that calls back into the library. An unknown id gives an empty function,
// which tests as false.
std::function<void()> FakeTestLibrary::GateOf(
    const std::map<std::string, std::function<void()>>& gates, const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = gates.find(id);
  return it == gates.end() ? std::function<void()>() : it->second;
}

void FakeTestLibrary::AddScript(std::string id, std::string name) {
  std::lock_guard<std::mutex> lock(mu_);
  store_->scripts_.push_back({{"id", id}, {"name", name}, {"code", ""}, {"runtime", "python"}});
}

void FakeTestLibrary::AddModule(std::string id, std::string name) {
  std::lock_guard<std::mutex> lock(mu_);
  store_->modules_.push_back({{"id", id}, {"name", name}, {"blocks", json::array()}});
}

void FakeTestLibrary::AddApp(std::string id, std::string name, std::string platform) {
  std::lock_guard<std::mutex> lock(mu_);
  store_->apps_.push_back({{"id", id},
                           {"name", name},
                           {"platform", platform},
                           {"versions_count", 1},
                           {"latest_version", "1.0.0"}});
}

// The id is what SetAttachments and the attachment routes refer to.
void FakeTestLibrary::AddLaunchVariable(std::string id, std::string key) {
  std::lock_guard<std::mutex> lock(mu_);
  store_->launch_vars_.push_back({{"id", id}, {"key", key}, {"kind", "key_value"}});
}

void FakeTestLibrary::SetTags(const std::string& test_id, std::vector<std::string> tags) {
  std::lock_guard<std::mutex> lock(mu_);
  tags_[test_id] = std::move(tags);
}

// Replaces the test's variables, in order of name because the argument is a map. Ids come from the
// names, so "USER" gets "var-USER", while those added over HTTP are numbered.
void FakeTestLibrary::SetVariables(const std::string& test_id,
                                   std::map<std::string, std::string> vars) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& list = store_->variables_[test_id];
  list.clear();
  for (const auto& [k, v] : vars) {
    list.push_back(
        {{"id", "var-" + k}, {"test_uid", test_id}, {"variable_name", k}, {"variable_value", v}});
  }
}

// The ids need not exist yet: they are matched with the launch variables when the attachments are
// read.
void FakeTestLibrary::SetAttachments(const std::string& test_id, std::vector<std::string> ids) {
  std::lock_guard<std::mutex> lock(mu_);
  attachments_[test_id] = std::move(ids);
}

}  // namespace tamso::harness
