/*
 * Serves test histories, report contexts, workflow status, share links, device sessions, proof
 * images and write-up comments from state that a test sets beforehand. The constructor registers
 * the routes through one helper that wraps each handler with the API key and mu_; the handlers
 * take no lock themselves, while the setters lock mu_. Ids tie the routes together: a task,
 * session or workflow must be registered before a share link for it is granted, and a registered
 * failure wins over a stored context or unified report.
 */
#include "support/fake_reports.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace tamso::harness {

using json = nlohmann::json;

namespace {

// Compares the lowercased end of the name, so Shot.PNG passes. The name must be longer than the
// extension: a bare ".png" is refused.
bool IsImageName(const std::string& name) {
  static const char* kExtensions[] = {".png", ".jpg", ".jpeg", ".gif", ".webp"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* ext : kExtensions) {
    std::string e(ext);
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string FakeReports::ShareLink(const std::string& kind, const std::string& id,
                                   const json& hours) {
  // An integer such as 24 gives expires=24; null or any other type gives expires=never.
  std::string expiry = hours.is_number_integer() ? std::to_string(hours.get<int64_t>()) : "never";
  return "https://share.stand-in.invalid/" + kind + "/" + id + "?expires=" + expiry + "&via=cli";
}

std::string FakeReports::PublicMediaURL(const std::string& session_id, const std::string& name) {
  return "https://media.stand-in.invalid/" + session_id + "/" + name + "?v=1&public=1";
}

struct FakeReports::Store {
  std::map<std::string, nlohmann::json> items_;  // task id -> members over its history item
  std::map<std::string, nlohmann::json> workflow_executions_;
  std::map<std::string, nlohmann::json> unified_;
  std::vector<nlohmann::json> comments_;
};

FakeReports::~FakeReports() = default;

FakeReports::FakeReports(FakeService& svc, std::string api_key)
    : store_(std::make_unique<Store>()) {
  auto route = [this, &svc, key = std::move(api_key)](std::string method, std::string pattern,
                                                      Handler body) {
    svc.On(std::move(method), std::move(pattern), Authorized(key, std::move(body), &mu_));
  };

  route("GET", "/api/v1/tests/get_test_enhanced_history", [this](const RecordedRequest& r) {
    json items = json::array();
    auto it = histories_.find(r.Query("test_id"));
    if (it != histories_.end()) {
      // A missing, non-numeric or negative limit becomes 1. With limit=2 and three runs, the two
      // newest are returned while total_count stays 3.
      const size_t limit = static_cast<size_t>(std::max(1, std::atoi(r.Query("limit").c_str())));
      for (size_t i = 0; i < it->second.size() && i < limit; ++i) {
        const std::string& task = it->second[i];
        json item = {{"id", "item-" + task},
                     {"status", "completed"},
                     {"enhanced_task", {{"id", task}, {"status", "completed"}}}};
        if (auto extra = store_->items_.find(task); extra != store_->items_.end()) {
          // A merge patch changes only the members it names: {"status": "failed"} leaves
          // enhanced_task as built above, and a null member removes the default one.
          item.merge_patch(extra->second);
        }
        items.push_back(std::move(item));
      }
    }
    const size_t total = it == histories_.end() ? 0 : it->second.size();
    return Reply::Json({{"items", items}, {"total_count", total}});
  });

  route("GET", "/api/v1/tests/get_test_execution_task", [this](const RecordedRequest& r) {
    if (!tasks_.count(r.Query("task_id"))) return Reply::Error(404, "Task not found");
    return Reply::Json({{"status", "completed"}, {"progress", 100}});
  });

  route("GET", "/api/v1/reports-v3/reports/by-execution/{id}/context",
        [this](const RecordedRequest& r) {
          const std::string id = r.Param("id");
          // Looked up before the stored context, so a failure can be set on a task that already
          // has one. It stays in force for later requests too.
          if (auto f = context_failures_.find(id); f != context_failures_.end()) return f->second;
          auto it = contexts_.find(id);
          if (it == contexts_.end()) {
            return Reply::Json({{"detail", {{"message", "No context for this execution"}}}}, 404);
          }
          // The stored text goes out unparsed, so a test can also serve a body that is not valid
          // JSON.
          return Reply::Text(it->second, 200, "application/json");
        });

  route("GET", "/api/v1/workflows/status/{id}", [this](const RecordedRequest& r) {
    auto it = store_->workflow_executions_.find(r.Param("id"));
    if (it == store_->workflow_executions_.end())
      return Reply::Error(404, "Workflow execution not found");
    return Reply::Json(it->second);
  });

  route("POST", "/api/v1/workflows/share/unified-report", [this](const RecordedRequest& r) {
    json body = r.Json();
    // The object check has to come first, because indexing an array or a string by name throws. On
    // an object, a missing member is inserted as null and so fails is_string.
    if (!body.is_object() || !body["workflow_task_id"].is_string()) {
      return Reply::Error(422, "workflow_task_id is required");
    }
    const std::string id = body["workflow_task_id"].get<std::string>();
    if (auto f = unified_failures_.find(id); f != unified_failures_.end()) return f->second;
    auto it = store_->unified_.find(id);
    if (it == store_->unified_.end()) return Reply::Error(404, "Report not found");
    return Reply::Json(it->second);
  });

  route("GET", "/api/v1/execution/device-sessions/{id}", [this](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    if (!sessions_.count(id)) return Reply::Error(404, "Session not found");
    return Reply::Json({{"id", id}, {"status", "completed"}, {"platform", "ios"}});
  });

  // Registers one share route: key names the body member that holds the id, and kind picks the
  // table that must know this id and becomes part of the link.
  auto share = [this, route](std::string pattern, std::string key, std::string kind) {
    route("POST", std::move(pattern), [this, key, kind](const RecordedRequest& r) {
      json body = r.Json();
      // expiration_hours must be present but may be null, which yields a link that never expires.
      if (!body.is_object() || !body[key].is_string() || !body.contains("expiration_hours")) {
        return Reply::Error(422, "Invalid share request");
      }
      const std::string id = body[key].get<std::string>();
      if (kind == "session" && !sessions_.count(id)) return Reply::Error(404, "Session not found");
      if (kind == "task" && !tasks_.count(id)) return Reply::Error(404, "Task not found");
      // Either a unified report or an execution status is enough to make a workflow shareable.
      if (kind == "workflow" && !store_->unified_.count(id) &&
          !store_->workflow_executions_.count(id)) {
        return Reply::Error(404, "Workflow execution not found");
      }
      json answer = {{"shareable_link", ShareLink(kind, id, body["expiration_hours"])}};
      if (kind == "workflow") answer["child_links_created"] = 2;
      return Reply::Json(answer);
    });
  };
  share("/api/v1/report/async-run/generate_shareable_report_link_by_task", "task_id", "task");
  share("/api/v1/report/async-run/generate_shareable_report_link_by_session", "session_id",
        "session");
  share("/api/v1/workflows/share/generate_shareable_link", "workflow_task_id", "workflow");

  route("POST", "/api/v1/reports-v3/sessions/{id}/proof-media", [this](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    if (!sessions_.count(id)) return Reply::Error(404, "Session not found");
    const FormPart* file = r.Form("file");
    if (!file || file->filename.empty()) return Reply::Error(422, "file is required");
    // Only the file name decides the type; the uploaded bytes are not looked at.
    if (!IsImageName(file->filename)) {
      return Reply::Error(415, "Unsupported media type", "Only PNG, JPEG, GIF and WebP");
    }
    return Reply::Json(
        {{"file_name", file->filename}, {"public_url", PublicMediaURL(id, file->filename)}});
  });

  route("PUT", "/api/v1/scm/proof-runs/comment", [this](const RecordedRequest& r) {
    json body = r.Json();
    if (!body.is_object() || !body["body"].is_string() || body["body"].get<std::string>().empty()) {
      return Reply::Error(422, "body is required");
    }
    // In cloud agent mode one stored comment blocks any further one, including a comment stored
    // before the mode was turned on. Otherwise valid comments pile up in order.
    if (cloud_agent_ && !store_->comments_.empty()) {
      return Reply::Error(409, "Conflict", "This agent already posted its write-up");
    }
    store_->comments_.push_back(body);
    return Reply::Json({{"ok", true}});
  });
}

void FakeReports::AddTestExecution(const std::string& test_id, const std::string& task_id) {
  std::lock_guard lock(mu_);
  auto& history = histories_[test_id];
  // Newest first, the order in which the history route cuts at its limit. Adding A and then B
  // gives B, A.
  history.insert(history.begin(), task_id);
  tasks_.insert(task_id);
}

void FakeReports::AddTestExecution(const std::string& test_id, const std::string& task_id,
                                   const json& item) {
  // The other overload locks mu_ itself, so it has to return before the lock below is taken. A
  // request served in between sees the default item.
  AddTestExecution(test_id, task_id);
  std::lock_guard lock(mu_);
  store_->items_[task_id] = item;
}

void FakeReports::SetReportContext(const std::string& task_id, json context) {
  SetReportContextBody(task_id, context.dump());
}

void FakeReports::SetReportContextBody(const std::string& task_id, std::string body) {
  std::lock_guard lock(mu_);
  contexts_[task_id] = std::move(body);
  // Makes the task known to the status and share routes as well, although it appears in no test's
  // history.
  tasks_.insert(task_id);
}

// Does not register the task, so its status and share routes still answer 404 unless it was added
// elsewhere.
void FakeReports::FailReportContext(const std::string& task_id, Reply reply) {
  std::lock_guard lock(mu_);
  context_failures_[task_id] = std::move(reply);
}

void FakeReports::AddWorkflowExecution(json status) {
  // The id is copied out before status is moved from. A status without a string execution_id
  // throws here, before anything is stored.
  const std::string id = status.at("execution_id").get<std::string>();
  std::lock_guard lock(mu_);
  store_->workflow_executions_[id] = std::move(status);
}

void FakeReports::SetUnifiedReport(const std::string& task_id, json report) {
  std::lock_guard lock(mu_);
  store_->unified_[task_id] = std::move(report);
}

void FakeReports::FailUnifiedReport(const std::string& task_id, Reply reply) {
  std::lock_guard lock(mu_);
  unified_failures_[task_id] = std::move(reply);
}

// A known session opens three routes: its status, its share link and its proof media upload.
void FakeReports::AddSession(const std::string& session_id) {
  std::lock_guard lock(mu_);
  sessions_.insert(session_id);
}

void FakeReports::SetCloudAgent(bool on) {
  std::lock_guard lock(mu_);
  cloud_agent_ = on;
}

std::vector<json> FakeReports::Comments() const {
  std::lock_guard lock(mu_);
  return store_->comments_;
}

}  // namespace tamso::harness
