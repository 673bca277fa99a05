// The test sync planner: reconciles the local test files with the
// organisation's tests in five passes (classification, name matches, imports,
// statuses, duplicate aliases) and reports every decision as one syncItem.
// Questions go to a syncPrompter; the lines shown on the way, the workflow of
// a filter and the diagnostics of a checked file go to the caller's
// syncCallbacks.
//
//   syncPlan plan = syncTestsDomain(ctx, services, workflows, tests_dir,
//                                   {.Prune = true, .SkipImport = true}, prompter, callbacks);
//   if (plan.error) ... // the items are still reported
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "ui/prompt.h"

namespace tamso::api {
class WorkflowsService;
struct SimpleTest;
struct ValidateYAMLResponse;
}  // namespace tamso::api

namespace tamso::config {
struct LocalTest;
}

namespace tamso::sync {

struct NameMappings;

struct ResolverServices;

struct syncOptions {
  bool Prompt = false;
  bool Prune = false;
  bool DryRun = false;
  bool SkipImport = false;
  bool JSONOutput = false;
  // A workflow name or ID; empty for the whole organisation.
  std::string WorkflowFilter;
};

// One reported decision.
struct syncItem {
  std::string Name;
  std::string ID;
  std::string Status;
  std::string Action;
  std::string Message;
  bool Prompted = false;
  std::string Error;
  bool operator==(const syncItem&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(syncItem);

struct syncPlan {
  std::vector<syncItem> items;
  // The remote list could not be prepared, or an action failed.
  std::optional<base::Error> error;
};

// Where the planner's questions go. Select answers with the chosen option or
// fails ("selection cancelled" when the user backed out); Confirm answers yes
// or no or fails.
class syncPrompter {
 public:
  virtual ~syncPrompter() = default;
  virtual base::Result<ui::Selection> Select(std::string_view title,
                                             const std::vector<ui::SelectOption>& options,
                                             int default_index) = 0;
  virtual base::Result<bool> Confirm(std::string_view message, bool default_yes) = 0;
};

// A workflow that a filter names.
struct syncWorkflow {
  std::string id;
  std::string name;  // empty when the resolution did not learn it
};

enum class syncLine { blank, info, dim };

// What the planner leaves to the program that runs it. An unset show drops
// the lines, an unset showDiagnostics the diagnostics; without
// resolveWorkflow a filter does not resolve.
struct syncCallbacks {
  std::function<base::Result<syncWorkflow>(const base::Context& ctx, const std::string& filter)>
      resolveWorkflow;
  // A line for the user (the text is empty for a blank line).
  std::function<void(syncLine kind, std::string_view text)> show;
  // The service's diagnostics of a file checked before it is pushed.
  std::function<void(const std::string& path, const api::ValidateYAMLResponse& answer)>
      showDiagnostics;
};

// The planner: the pushes, pulls and the organisation's tests through
// services, the tests of a workflow filter through workflows.
syncPlan syncTestsDomain(const base::Context& ctx, const ResolverServices& services,
                         const api::WorkflowsService& workflows, const std::string& tests_dir,
                         const syncOptions& opts, syncPrompter& prompter,
                         const syncCallbacks& callbacks = {});

// --- Steps of the planner ---

// A push or pull of one alias through a resolver over the files on disk; a
// conflict gives "conflict detected". A push first checks the file with the
// service and hands its diagnostics to the callbacks. A pull keeps the
// script and module names it fetched in `names` for the pulls after it.
base::Status pullSingleTest(const base::Context& ctx, const ResolverServices& services,
                            const std::string& tests_dir, const std::string& alias,
                            std::optional<NameMappings>* names = nullptr);
base::Status pushSingleTest(const base::Context& ctx, const ResolverServices& services,
                            const std::string& tests_dir, const std::string& alias,
                            const syncCallbacks& callbacks = {});

// The base when it is not in use, else the first free "<base>-2", "<base>-3", ...
std::string ensureUniqueAlias(const std::string& base, const std::set<std::string>& in_use);

// Whether anything (of any kind, a dangling link too) is at path.
bool syncFileExists(const std::string& path);

struct localTestForAlias {
  config::LocalTest* test = nullptr;
  std::string path;
  bool exists = false;
};
localTestForAlias resolveLocalTestForAlias(std::map<std::string, config::LocalTest>& tests,
                                           const std::string& tests_dir, const std::string& alias);

// Clears the remote link (id, version, last sync) and saves the file when
// anything changed; reports whether it did.
base::Result<bool> detachTestLink(config::LocalTest* test, const std::string& path);

// The answers' values: pull, push or skip; skip, pull or push; keep,
// prune-alias or prune-all; keep, detach or prune-all; keep or prune-alias.
// A cancelled selection gives the fallback; a prompt that cannot be answered
// (no terminal, end of input) fails and names the flag that decides instead.
base::Result<std::string> promptNameMatchAction(syncPrompter& p, const std::string& alias);
base::Result<std::string> promptConflictAction(syncPrompter& p, const std::string& name);
base::Result<std::string> promptStaleTestAction(syncPrompter& p, const std::string& name,
                                                bool file_exists);
base::Result<std::string> promptOrphanedTestAction(syncPrompter& p, const std::string& name,
                                                   const std::string& link_issue, bool file_exists);
base::Result<std::string> promptDuplicateAliasAction(syncPrompter& p, const std::string& kind,
                                                     const std::string& alias,
                                                     const std::string& kept);

// "not found remotely", "access denied", "invalid remote id",
// "unauthorized", else "stale".
std::string linkIssueWords(std::string_view issue);

// "ios, 3 blocks, build: App", "ios, 3 blocks"; "empty" for no test.
std::string describeLocalTest(const config::LocalTest* test);
// "ios, build: App" or "ios".
std::string describeRemoteSimpleTest(const api::SimpleTest& test);

}  // namespace tamso::sync
