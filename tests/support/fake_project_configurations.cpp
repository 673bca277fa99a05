/*
 * Answers a service's project configuration routes for one repository from an in-memory list of
 * projects. The constructor registers the handlers; each takes mu_, finds the project by ID and
 * answers either a coded error or JSON built from the stored copy. A test changes the same list
 * through Add, Publish and Remove, so a request sees whatever the last call left there. An empty
 * configuration string means nothing is published, and a stored hash override wins over the hasher
 * until the copy is replaced.
 */
#include "support/fake_project_configurations.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace tamso::harness {

namespace {

using nlohmann::json;

// Used for project IDs and for owner and repository names, so all of these compare without regard
// to case. The cast to unsigned char is needed because tolower is undefined for negative char
// values.
std::string LowerID(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Reply CodedError(int status, std::string_view code, std::string_view message) {
  return Reply::Json({{"code", code}, {"error", message}}, status);
}

// A missing key, a value of another type and a non-object all read as "", so handlers can compare
// request fields without checking their shape first. The contains test must come before obj[key],
// which must not be used on a const object for an absent key.
std::string StringAt(const json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string()) return "";
  return obj[key].get<std::string>();
}

}  // namespace

// The handlers capture this, so the object has to outlive every request the service still handles
// on these routes.
FakeProjectConfigurations::FakeProjectConfigurations(FakeService& svc, std::string api_key,
                                                     std::string owner, std::string repository,
                                                     Hasher hasher)
    : namespace_(std::move(owner)), repository_(std::move(repository)), hasher_(std::move(hasher)) {
  svc.On("POST", "/api/v1/projects/catalog", Authorized(api_key, [this](const RecordedRequest& r) {
           json query = r.Json();
           // Here the request body itself is the locator; the other routes that check one take it
           // from the "locator" member.
           if (StringAt(query, "provider") != "github" || !SameRepository(query)) {
             return CodedError(404, "repository_projects_inaccessible",
                               "Repository is not accessible");
           }
           std::lock_guard lock(mu_);
           json projects = json::array();
           for (const auto& p : projects_) {
             // An unlisted project is only left out of the catalogue: the other routes still find
             // it by ID.
             if (p.removed || !p.listed) continue;
             projects.push_back({{"project_id", p.project_id},
                                 {"repository_relative_config_path", ConfigPathOf(p)},
                                 {"repository_relative_project_root", p.root}});
           }
           return Reply::Json({{"projects", projects},
                               {"repository",
                                {{"namespace", namespace_},
                                 {"provider", "github"},
                                 {"report_mode", "pr_comment"},
                                 {"repository_name", repository_}}}});
         }));

  svc.On("POST", "/api/v1/projects/{id}/configuration/read",
         Authorized(api_key, [this](const RecordedRequest& r) {
           // value() throws on anything but an object, hence the test. A null locator then reads
           // as empty names and ends in the 404 below.
           json locator = r.Json().is_object() ? r.Json().value("locator", json()) : json();
           const std::string id = r.Param("id");
           Reply reply;
           // The hook is copied under the lock and called after it is released, because it may
           // call Publish or Remove, which take the same non-recursive mutex. The reply is already
           // built by then, so the client gets the copy from before the hook's change.
           std::function<void(const std::string&)> hook;
           {
             std::lock_guard lock(mu_);
             hook = on_read_;
             FakeConfiguredProject* p = Find(id);
             // The root must match exactly, case included: "Apps/mobile" does not find
             // "apps/mobile", and a locator without a root does not match the default ".". This
             // comes before the removal check, so a wrong locator gets 404 even for a removed
             // project.
             if (p == nullptr || !SameRepository(locator) ||
                 StringAt(locator, "repository_relative_project_root") != p->root) {
               reply = CodedError(404, "project_configuration_inaccessible",
                                  "Project configuration is not accessible");
             } else if (p->removed) {
               reply = CodedError(410, "project_removed", "Project was removed");
             } else if (p->configuration.empty()) {
               reply = Reply::Json({{"state", "absent"}});
             } else {
               reply = Reply::Json({{"resource", Resource(*p)}, {"state", "present"}});
             }
           }
           // Runs after error and "absent" replies too, with the ID as the request spelled it.
           if (hook) hook(id);
           return reply;
         }));

  // Checks the candidate against the project's locator and answers its hash
  // with the current copy.
  svc.On("POST", "/api/v1/projects/{id}/configuration/validate",
         Authorized(api_key, [this](const RecordedRequest& r) {
           json body = r.Json();
           if (!body.is_object() || !body.contains("configuration"))
             return Reply::Error(422, "Invalid request");
           json locator = body.value("locator", json());
           std::lock_guard lock(mu_);
           FakeConfiguredProject* p = Find(r.Param("id"));
           if (p == nullptr || !SameRepository(locator) ||
               StringAt(locator, "repository_relative_project_root") != p->root) {
             return CodedError(404, "project_configuration_inaccessible",
                               "Project configuration is not accessible");
           }
           if (p->removed) return CodedError(410, "project_removed", "Project was removed");
           // Works on a copy, so validation leaves the store as it was. The copy keeps the
           // project's root, which the hasher needs, but drops the override, which belongs to the
           // published text and not to the candidate.
           FakeConfiguredProject candidate = *p;
           candidate.configuration = body["configuration"].dump();
           candidate.hash.reset();
           json current = p->configuration.empty()
                              ? json{{"state", "absent"}}
                              : json{{"resource", Resource(*p)}, {"state", "present"}};
           return Reply::Json({{"candidate_project_configuration_hash", HashOf(candidate)},
                               {"current", current},
                               {"status", "valid"}});
         }));

  svc.On("PUT", "/api/v1/projects/{id}/configuration",
         Authorized(api_key, [this](const RecordedRequest& r) {
           json body = r.Json();
           if (!body.is_object() || !body.contains("configuration"))
             return Reply::Error(422, "Invalid request");
           json locator = body.value("locator", json());
           json precondition = body.value("precondition", json());
           const bool force = body.value("force", false);
           std::lock_guard lock(mu_);
           FakeConfiguredProject* p = Find(r.Param("id"));
           if (p == nullptr || !SameRepository(locator) ||
               StringAt(locator, "repository_relative_project_root") != p->root) {
             return CodedError(404, "project_configuration_inaccessible",
                               "Project configuration is not accessible");
           }
           if (p->removed) return CodedError(410, "project_removed", "Project was removed");
           // force lifts this check alone; the precondition below still applies. A forced write
           // leaves the authority as it was.
           if (p->authority == "git_default_branch" && !force) {
             return CodedError(409, "git_authority_rejects_manual_write",
                               "Configuration is managed from the default branch");
           }
           // Compare and swap: "absent" requires that nothing is published, "present" that the
           // caller's hash is still the current one. Any other state, or no precondition, writes
           // unconditionally.
           const std::string state = StringAt(precondition, "state");
           if (state == "absent" && !p->configuration.empty()) {
             return CodedError(409, "observed_configuration_now_present",
                               "Configuration is now present");
           }
           if (state == "present") {
             if (p->configuration.empty()) {
               return CodedError(409, "observed_configuration_no_longer_present",
                                 "Configuration is no longer present");
             }
             if (StringAt(precondition, "project_configuration_hash") != HashOf(*p)) {
               return CodedError(409, "observed_configuration_changed", "Configuration changed");
             }
           }
           FakeConfiguredProject next = *p;
           next.configuration = body["configuration"].dump();
           next.hash.reset();
           // Must be computed before the move overwrites *p. It compares hashes rather than text,
           // so two texts that the hasher maps to one hash count as unchanged. The new text is
           // stored in either case, and an override is gone afterwards.
           const bool unchanged = !p->configuration.empty() && HashOf(next) == HashOf(*p);
           *p = std::move(next);
           return Reply::Json(
               {{"outcome", unchanged ? "unchanged" : "applied"}, {"resource", Resource(*p)}});
         }));

  // Looks the project up by ID alone, without a locator. Repeating the call gives the same answer,
  // since the time is fixed.
  svc.On("PUT", "/api/v1/projects/{id}/cursor-proof-authorization",
         Authorized(api_key, [this](const RecordedRequest& r) {
           std::lock_guard lock(mu_);
           FakeConfiguredProject* p = Find(r.Param("id"));
           if (p == nullptr) return CodedError(404, "project_not_found", "Project not found");
           if (p->removed) return CodedError(410, "project_removed", "Project was removed");
           if (!p->cursor_proof_selected) {
             return CodedError(409, "cursor_proof_not_configured",
                               "Cursor proof is not configured");
           }
           p->cursor_proof_authorized = true;
           return Reply::Json({{"authorized", true},
                               {"authorized_at", "2026-12-17T09:30:05Z"},
                               {"project_id", p->project_id},
                               {"repository",
                                {{"namespace", namespace_},
                                 {"provider", "github"},
                                 {"repository_name", repository_},
                                 {"repository_relative_project_root", p->root}}},
                               {"required", true}});
         }));
}

// IDs are not checked for duplicates; lookups return the first match, so a later entry with the
// same ID shows only in the catalogue.
void FakeProjectConfigurations::Add(FakeConfiguredProject project) {
  std::lock_guard lock(mu_);
  projects_.push_back(std::move(project));
}

// Returns a snapshot, which later requests do not change.
std::optional<FakeConfiguredProject> FakeProjectConfigurations::Get(
    const std::string& project_id) const {
  std::lock_guard lock(mu_);
  for (const auto& p : projects_) {
    if (LowerID(p.project_id) == LowerID(project_id)) return p;
  }
  return std::nullopt;
}

// Skips the authority and precondition checks of the PUT route. An empty string unpublishes the
// copy; other text must be valid JSON, since Resource parses it. An unknown ID is ignored.
void FakeProjectConfigurations::Publish(const std::string& project_id, std::string configuration) {
  std::lock_guard lock(mu_);
  if (FakeConfiguredProject* p = Find(project_id)) {
    p->configuration = std::move(configuration);
    p->hash.reset();
  }
}

// Keeps the entry and marks it, so that later requests get 410 "project_removed" instead of the
// 404 for an unknown ID.
void FakeProjectConfigurations::Remove(const std::string& project_id) {
  std::lock_guard lock(mu_);
  if (FakeConfiguredProject* p = Find(project_id)) p->removed = true;
}

void FakeProjectConfigurations::OnRead(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mu_);
  on_read_ = std::move(hook);
}

// Call with mu_ held and drop the pointer before releasing it: Add may reallocate the vector.
FakeConfiguredProject* FakeProjectConfigurations::Find(const std::string& project_id) {
  for (auto& p : projects_) {
    if (LowerID(p.project_id) == LowerID(project_id)) return &p;
  }
  return nullptr;
}

std::string FakeProjectConfigurations::HashOf(const FakeConfiguredProject& p) const {
  if (p.hash) return *p.hash;
  return hasher_ ? hasher_(p.configuration, p.root) : "";
}

// The root "." is special so that the path has no "./" prefix: "." gives ".tamso/config.yaml",
// "apps/mobile" gives "apps/mobile/.tamso/config.yaml".
std::string FakeProjectConfigurations::ConfigPathOf(const FakeConfiguredProject& p) const {
  if (p.config_path) return *p.config_path;
  return p.root == "." ? ".tamso/config.yaml" : p.root + "/.tamso/config.yaml";
}

bool FakeProjectConfigurations::SameRepository(const json& locator) const {
  return LowerID(StringAt(locator, "namespace")) == LowerID(namespace_) &&
         LowerID(StringAt(locator, "repository_name")) == LowerID(repository_);
}

// Callers must rule out an empty configuration first, because json::parse throws on it.
json FakeProjectConfigurations::Resource(const FakeConfiguredProject& p) const {
  json source = p.authority == "git_default_branch"
                    ? json{{"kind", "git_default_branch"}, {"resolved_config_commit_sha", "abc"}}
                    : json{{"kind", "manual"}};
  return {{"authority", p.authority},
          {"configuration", json::parse(p.configuration)},
          {"namespace", namespace_},
          {"project_configuration_hash", HashOf(p)},
          {"provider", "github"},
          {"repository_name", repository_},
          {"repository_relative_config_path", ConfigPathOf(p)},
          {"repository_relative_project_root", p.root},
          {"source", source}};
}

}  // namespace tamso::harness
