// The service lookups of a migration: legacy app and workflow names turned
// into IDs with read-only calls, and the change records of names that stayed
// unresolved rewritten to say why.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/shown_command.h"
#include "config/legacy_changes.h"

namespace tamso::api {
struct CLIPaginatedAppsResponse;
}
namespace tamso::workflowref {
class BoundedCatalogClient;
struct ExactNameResolutionError;
}  // namespace tamso::workflowref

namespace tamso::configmigration {

// A command line of the program for the arguments (recovery advice).
using recoveryLine = std::function<base::ShownCommand(const std::vector<std::string>& args)>;

struct configMigrationAppError {
  std::string code;
  std::string message;
  std::string Text() const { return message; }
};
struct configMigrationWorkflowError {
  std::string code;
  std::string message;
  std::string Text() const { return message; }
};

class configMigrationAppClient {
 public:
  virtual ~configMigrationAppClient() = default;
  virtual base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context& ctx,
                                                                 std::string_view query,
                                                                 std::string_view platform,
                                                                 int page_size) const = 0;
};

// platform → app name → app ID.
using appIDMap = std::map<std::string, std::map<std::string, std::string>>;
// dotted path → why the name there stayed unresolved.
using appIssueMap = std::map<std::string, configMigrationAppError>;
using workflowIDMap = std::map<std::string, std::string>;
using workflowIssueMap = std::map<std::string, workflowref::ExactNameResolutionError>;

struct appLookups {
  appIDMap ids;
  appIssueMap issues;
};
struct workflowLookups {
  workflowIDMap ids;
  workflowIssueMap issues;
};

// The token is the active one ("" when signed out); the client is built only
// once one is there.
base::Result<appLookups> resolveConfigMigrationAppLookups(
    const base::Context& ctx, const config::LegacyAppLookupsRequired* requirement,
    const base::Result<std::string>& token,
    const std::function<std::unique_ptr<configMigrationAppClient>(const std::string&)>& new_client,
    const recoveryLine& recovery);

void annotateAppLookupMigrationChanges(config::LegacyChanges& changes,
                                       const config::LegacyAppLookupsRequired* requirement,
                                       const appIssueMap& issues,
                                       const base::Error* lookup_failure);

base::Result<workflowLookups> resolveConfigMigrationWorkflowLookups(
    const base::Context& ctx, const config::LegacyWorkflowLookupsRequired* requirement,
    const base::Result<std::string>& token,
    const std::function<std::unique_ptr<workflowref::BoundedCatalogClient>(const std::string&)>&
        new_client,
    const recoveryLine& recovery);

void annotateWorkflowLookupMigrationChanges(
    config::LegacyChanges& changes, const config::LegacyWorkflowLookupsRequired* requirement,
    const workflowIssueMap& issues);

void appendWorkflowLookupMigrationChange(config::LegacyChanges& changes,
                                         const base::Error& lookup_failure,
                                         const recoveryLine& recovery);

}  // namespace tamso::configmigration
