/*
 * Serves a workflow API from an in-memory list that tests fill and inspect directly and clients
 * change over HTTP. Install registers the routes, whose bodies check the request, find the
 * workflow and edit or render it while mu_ is held. The public accessors take the same mutex and
 * hand out copies. Configurations, executions and last results are kept as JSON text and parsed
 * when a reply needs them, so that text has to be valid JSON.
 */
#include "support/fake_workflows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {

using nlohmann::json;

constexpr char kPrefix[] = "/api/v1/workflows";

Reply Ok() {
  return Reply::Json({{"message", "ok"}});
}

}  // namespace

// Names only the three sample tests; a workflow may list other ids, which are then served with an
// empty name and platform.
FakeWorkflows::FakeWorkflows(FakeService& svc, const SampleOrganisation& org) : org_(org) {
  test_names_[org.login_test_id] = {"Login", "ios"};
  test_names_[org.checkout_test_id] = {"Checkout", "ios"};
  test_names_[org.search_test_id] = {"Search", "ios"};
  Install(svc);
}

// List order is the order in which pages are served, and lookups by id return the first match.
void FakeWorkflows::Add(FakeWorkflow workflow) {
  std::lock_guard lock(mu_);
  workflows_.push_back(std::move(workflow));
}

// Puts the execution at the front, because the list route takes element 0 as the newest and the
// history route serves from the front. An unknown id changes nothing.
void FakeWorkflows::AddExecution(const std::string& workflow_id, const json& execution) {
  std::lock_guard lock(mu_);
  for (FakeWorkflow& w : workflows_) {
    if (w.id != workflow_id) continue;
    json all = json::parse(w.executions_json);
    all.insert(all.begin(), execution);
    w.executions_json = all.dump();
  }
}

// Returns a snapshot: later requests do not alter it, and editing it does not reach the store.
std::optional<FakeWorkflow> FakeWorkflows::Get(const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const FakeWorkflow& w : workflows_) {
    if (w.id == id) return w;
  }
  return std::nullopt;
}

std::vector<FakeWorkflow> FakeWorkflows::All() const {
  std::lock_guard lock(mu_);
  return workflows_;
}

// Bounds the page size of the workflow list and also replaces a limit of zero or less. The reply
// reports the limit in force, not the one asked for.
void FakeWorkflows::SetPageCap(int cap) {
  std::lock_guard lock(mu_);
  page_cap_ = cap;
}

// From here on total_count is one too high while has_more still follows the real total: 3
// workflows report 4, so a client that counts up to the total waits for a row that does not come.
// There is no way back to normal paging.
void FakeWorkflows::BreakPaging() {
  std::lock_guard lock(mu_);
  broken_paging_ = true;
}

// Joins the first 8 characters of the workflow id to the full test id: "abcdefgh-1" and "t1" give
// "entry-abcdefgh-t1". A shorter workflow id is used whole. The tests route and the PATCH route
// both rely on this form.
std::string FakeWorkflows::EntryID(const std::string& workflow_id, const std::string& test_id) {
  return "entry-" + workflow_id.substr(0, 8) + "-" + test_id;
}

// This and the two accessors below parse afresh on every call and throw when the stored text is
// not JSON.
json FakeWorkflow::location_config() const {
  return json::parse(location_config_json);
}
json FakeWorkflow::build_config() const {
  return json::parse(build_config_json);
}
json FakeWorkflow::run_config() const {
  return json::parse(run_config_json);
}

// Takes no lock itself; the route that calls it already holds mu_.
json FakeWorkflows::Record(const FakeWorkflow& w) const {
  return {{"id", w.id},
          {"name", w.name},
          {"tests", w.tests},
          {"schedule", "No Schedule"},
          {"location_config", w.location_config()},
          {"override_location", w.override_location},
          {"build_config", w.build_config()},
          {"override_build_config", w.override_build_config},
          {"run_config", w.run_config()}};
}

void FakeWorkflows::Install(FakeService& svc) {
  // Every route answers only the sample's key; the handler runs under the
  // store's lock with the workflow the path names (null when there is none).
  auto route = [this, &svc](std::string method, std::string pattern, Handler body) {
    svc.On(std::move(method), kPrefix + pattern, Authorized(org_.api_key, std::move(body), &mu_));
  };
  // The pointer leads into workflows_, so it is good only while the handler holds the lock and
  // until the vector grows or shrinks. Handlers copy find, which carries this.
  auto find = [this](const std::string& id) -> FakeWorkflow* {
    for (FakeWorkflow& w : workflows_) {
      if (w.id == id) return &w;
    }
    return nullptr;
  };

  route("GET", "/get_with_last_status", [this](const RecordedRequest& r) {
    int limit = IntQuery(r, "limit", 200);
    // With a cap of 2 and 5 workflows, offset=2 and limit=10 serve entries 2 and 3, report limit
    // 2, and set has_more because 2 + 2 < 5.
    if (limit <= 0 || limit > page_cap_) limit = page_cap_;
    const int offset = std::max(0, IntQuery(r, "offset", 0));
    const int total = static_cast<int>(workflows_.size());
    json data = json::array();
    for (int i = offset; i < total && i < offset + limit; ++i) {
      const FakeWorkflow& w = workflows_[static_cast<size_t>(i)];
      json item = {{"id", w.id}, {"name", w.name}, {"test_count", w.tests.size()}};
      const json executions = json::parse(w.executions_json);
      // A workflow that has not run gets no last_execution key at all, rather than a null one.
      if (!executions.empty() && executions[0].is_object()) {
        const json& newest = executions[0];
        // Gives an empty string for a key that is missing or not a string, which lets the lines
        // below leave out optional fields. Only status is present regardless, possibly empty.
        auto text = [&](const char* key) {
          return newest.contains(key) && newest[key].is_string() ? newest[key].get<std::string>()
                                                                 : std::string();
        };
        json last = {{"status", text("status")}};
        if (!text("execution_id").empty()) last["id"] = text("execution_id");
        if (!text("started_at").empty()) {
          last["started_at"] = text("started_at");
          last["last_run"] = text("started_at");
        }
        item["last_execution"] = std::move(last);
      }
      data.push_back(std::move(item));
    }
    const int count = static_cast<int>(data.size());
    return Reply::Json({{"data", data},
                        {"count", count},
                        {"has_more", offset + count < total},
                        {"limit", limit},
                        {"offset", offset},
                        {"total_count", broken_paging_ ? total + 1 : total}});
  });

  route("GET", "/get_workflow_info", [this, find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Query("workflow_id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    return Reply::Json(Record(*w));
  });

  route("GET", "/get_info/{id}", [this, find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json items = json::array();
    for (const std::string& t : w->tests) {
      auto known = test_names_.find(t);
      json item = {{"id", t},
                   {"name", known == test_names_.end() ? "" : known->second.first},
                   {"platform", known == test_names_.end() ? "" : known->second.second}};
      if (auto last = w->last_results_json.find(t); last != w->last_results_json.end()) {
        // Merges the stored result over the defaults, so a key it shares with them, such as name,
        // replaces the value set above.
        item.update(json::parse(last->second));
      }
      items.push_back(std::move(item));
    }
    return Reply::Json({{"data", {{"id", w->id}, {"name", w->name}, {"test_info", items}}}});
  });

  route("GET", "/status/history/{id}", [find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    // Raises zero and negative limits to 1 before the cast, as a negative value would turn into a
    // huge size_t. The total below counts the whole history: 12 executions with the default limit
    // return 10 and a total of 12.
    const size_t limit = static_cast<size_t>(std::max(1, IntQuery(r, "limit", 10)));
    const json all = json::parse(w->executions_json);
    json executions = json::array();
    for (size_t i = 0; i < all.size() && i < limit; ++i) {
      executions.push_back(all[i]);
    }
    return Reply::Json({{"workflow_id", w->id},
                        {"executions", executions},
                        {"total_count", all.size()},
                        {"success_rate", 0}});
  });

  route("POST", "/create", [this](const RecordedRequest& r) {
    json body = r.Json();
    // The object test has to come first, since indexing an array by key throws. On an object, a
    // missing "tests" is inserted as null, fails is_array and ends in the 422.
    if (!body.is_object() || !body.contains("name") || !body["tests"].is_array() ||
        !body.contains("owner")) {
      return Reply::Error(422, "Invalid workflow");
    }
    FakeWorkflow w;
    char id[40];
    // A fixed prefix of 24 characters and 12 padded digits make 36, which fits the buffer with its
    // terminator. The counter goes up before use and is not lowered by a delete, so a deleted
    // workflow's id is not handed out again.
    std::snprintf(id, sizeof id, "e0000000-0000-4000-8000-%012d", ++created_);
    w.id = id;
    w.name = body["name"].get<std::string>();
    w.tests = body["tests"].get<std::vector<std::string>>();
    workflows_.push_back(w);
    return Reply::Json({{"data", {{"id", w.id}, {"name", w.name}}}});
  });

  route("DELETE", "/delete/{id}", [this](const RecordedRequest& r) {
    auto it = std::find_if(workflows_.begin(), workflows_.end(),
                           [&](const FakeWorkflow& w) { return w.id == r.Param("id"); });
    if (it == workflows_.end()) return Reply::Error(404, "Workflow not found");
    // Built before the erase, which invalidates the iterator and the record it points to.
    json data = {{"id", it->id},
                 {"name", it->name},
                 {"schedule", "No Schedule"},
                 {"owner", org_.user_id},
                 {"deleted", true}};
    workflows_.erase(it);
    return Reply::Json({{"data", data}, {"message", "Workflow deleted"}});
  });

  route("PUT", "/update_name/{id}", [find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json body = r.Json();
    // A missing name reads as null and is refused like one of the wrong type, before the workflow
    // is touched.
    if (!body.is_object() || !body["name"].is_string()) return Reply::Error(422, "Invalid name");
    w->name = body["name"].get<std::string>();
    return Ok();
  });

  route("PUT", "/update_location_config/{id}", [find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json body = r.Json();
    // Both fields are required and checked before either is stored, so a 422 leaves the earlier
    // configuration and flag in place. The configuration itself may be any JSON value.
    if (!body.is_object() || !body.contains("location_config") ||
        !body["override_location"].is_boolean()) {
      return Reply::Error(422, "Invalid location config");
    }
    w->location_config_json = body["location_config"].dump();
    w->override_location = body["override_location"].get<bool>();
    return Ok();
  });

  route("PUT", "/update_build_config/{id}", [find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json body = r.Json();
    if (!body.is_object() || !body.contains("build_config") ||
        !body["override_build_config"].is_boolean()) {
      return Reply::Error(422, "Invalid build config");
    }
    w->build_config_json = body["build_config"].dump();
    w->override_build_config = body["override_build_config"].get<bool>();
    return Ok();
  });

  route("PUT", "/update_run_config/{id}", [find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json body = r.Json();
    if (!body.is_object()) return Reply::Error(422, "Invalid run config");
    // The whole body is the run configuration, with no wrapping key and no override flag, unlike
    // the two routes above.
    w->run_config_json = body.dump();
    return Ok();
  });

  // The body is the bare list of test ids.
  route("PUT", "/update_tests/{id}", [find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json body = r.Json();
    if (!body.is_array()) return Reply::Error(422, "Expected a list of test ids");
    // Replaces the list, order included. Policies are kept apart by test id and are not pruned, so
    // a test that is removed and later added again gets its earlier policy back.
    w->tests = body.get<std::vector<std::string>>();
    return Ok();
  });

  route("GET", "/workflow/{id}/tests", [this, find](const RecordedRequest& r) {
    FakeWorkflow* w = find(r.Param("id"));
    if (!w) return Reply::Error(404, "Workflow not found");
    json data = json::array();
    for (const std::string& t : w->tests) {
      auto known = test_names_.find(t);
      // A test without a stored policy is shown as "fail_workflow"; the default is filled in here
      // and not written to the store.
      auto policy = w->policies.find(t);
      data.push_back(
          {{"id", EntryID(w->id, t)},
           {"test_id", t},
           {"test_name", known == test_names_.end() ? "" : known->second.first},
           {"platform", known == test_names_.end() ? "" : known->second.second},
           {"failure_policy", policy == w->policies.end() ? "fail_workflow" : policy->second}});
    }
    return Reply::Json({{"data", data}});
  });

  route("PATCH", "/workflow-tests/{entry}", [this](const RecordedRequest& r) {
    json body = r.Json();
    if (!body.is_object() || !body["failure_policy"].is_string()) {
      return Reply::Error(422, "Invalid failure policy");
    }
    // The entry id is not taken apart; it is rebuilt for each workflow and test until one matches,
    // so any change to EntryID carries over to this search.
    for (FakeWorkflow& w : workflows_) {
      for (const std::string& t : w.tests) {
        if (EntryID(w.id, t) == r.Param("entry")) {
          w.policies[t] = body["failure_policy"].get<std::string>();
          return Ok();
        }
      }
    }
    // Reached when no current test matches, which includes tests that have since been removed from
    // their workflow.
    return Reply::Error(404, "Workflow test not found");
  });
}

}  // namespace tamso::harness
