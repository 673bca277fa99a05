/*
 * Looks up the app and workflow names of a legacy config and folds the outcome into the
 * migration's change records. Each resolve function checks its requirement and token before it
 * builds a client, then returns IDs beside issues, so one bad name doesn't spoil the rest; an
 * error result means the whole lookup failed. The annotate functions come afterwards and match
 * issues to change records by joined path. App issues are keyed by that path already, workflow
 * issues by name, so these are mapped to paths first.
 */
#include "configmigration/lookups.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/apps.h"
#include "api/errors.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/uuid.h"
#include "workflowref/workflowref.h"

namespace tamso::configmigration {

namespace {

// The command where the sentence writes it with %q.
std::string recoveryQuoted(const recoveryLine& recovery, const std::vector<std::string>& args) {
  return base::ShellCommandInText(recovery(args), '"');
}

const std::vector<std::string> kMigrate = {"config", "migrate"};
const std::vector<std::string> kLogin = {"auth", "login"};
const std::vector<std::string> kAuthStatus = {"auth", "status"};

// An empty code in the returned error means success, and only then is *id written. The caller
// tests that code, so each failure here needs a non-empty one.
configMigrationAppError searchIssue(const base::Context& ctx,
                                    const configMigrationAppClient& client,
                                    const config::LegacyAppLookup& lookup, const std::string& path,
                                    const recoveryLine& recovery, std::string* id) {
  const std::vector<std::string> app_list = {"app", "list", "--platform", lookup.Platform};
  auto page = client.SearchApps(ctx, lookup.Name, lookup.Platform, 100);
  if (!page.ok()) {
    return {"app_catalog_unavailable",
            fmt::format("could not read the {} app catalog needed to preserve an enabled PR "
                        "build; retry {}, then run {} if the failure continues",
                        lookup.Platform, recoveryQuoted(recovery, kMigrate),
                        recoveryQuoted(recovery, {"doctor"}))};
  }
  // Uniqueness can be judged only on the full result, because a second app of the same name might
  // sit on a page that isn't read. With a total of 130 and 100 items, the lookup stops here even
  // if one match is in hand.
  if (page->has_next || page->total > static_cast<int64_t>(page->items.size())) {
    return {"app_catalog_incomplete",
            fmt::format("could not verify a complete {} app catalog for an enabled PR build; run "
                        "{}, replace the legacy app name with its UUID, then retry {}",
                        lookup.Platform, recoveryQuoted(recovery, app_list),
                        recoveryQuoted(recovery, kMigrate))};
  }
  std::vector<const api::App*> matches;
  for (const api::App& app : page->items) {
    // The name must agree in case while the platform need not: for Demo on ios, an app Demo on iOS
    // counts and an app demo on ios doesn't.
    if (app.name == lookup.Name && base::text::EqualFold(app.platform, lookup.Platform))
      matches.push_back(&app);
  }
  if (matches.size() == 1) {
    // Parsing the ID and printing it again stores the UUID's own text form, not the server's
    // spelling or surrounding spaces. If it doesn't parse, *id stays untouched.
    auto parsed = base::UUID::Parse(base::text::TrimSpace(matches.front()->id));
    if (!parsed) {
      return {"app_id_invalid",
              fmt::format("the matched app for {} has an invalid server ID; contact Tamso support "
                          "before retrying migration",
                          path)};
    }
    *id = parsed->String();
    return {};
  }
  // Zero and several matches share one message, since the cure is the same: put the UUID in place
  // of the name. Only the code tells them apart.
  return {matches.empty() ? "app_name_not_found" : "app_name_ambiguous",
          fmt::format("could not resolve the enabled PR build app at {} to exactly one {} app; "
                      "run {}, replace the legacy app name with its UUID, then retry {}",
                      path, lookup.Platform, recoveryQuoted(recovery, app_list),
                      recoveryQuoted(recovery, kMigrate))};
}

// The NUL between path and code sorts below any other character, so records of a path come before
// those of its children: path a with code z precedes path a.b with code c, because NUL is less
// than the dot.
std::string changeSortKey(const config::LegacyConfigOmission& change) {
  return config::joinLegacyPath(change.Path) + '\0' + change.Code;
}

}  // namespace

base::Result<appLookups> resolveConfigMigrationAppLookups(
    const base::Context& ctx, const config::LegacyAppLookupsRequired* requirement,
    const base::Result<std::string>& token,
    const std::function<std::unique_ptr<configMigrationAppClient>(const std::string&)>& new_client,
    const recoveryLine& recovery) {
  if (requirement == nullptr || requirement->Lookups.empty()) {
    return base::Error::Of(
        configMigrationAppError{"app_lookup_invalid", "legacy app lookup requirements were empty"});
  }
  // ok() is tested before the token is read. A token of spaces counts as signed out, but the
  // trimming serves this test only: new_client gets the token as it came.
  if (!token.ok() || base::text::TrimSpace(*token).empty()) {
    return base::Error::Of(configMigrationAppError{
        "app_authentication_required",
        fmt::format("enabled legacy PR builds reference app names; run {}, then retry {} so "
                    "migration can preserve their canonical app IDs",
                    recoveryQuoted(recovery, kLogin), recoveryQuoted(recovery, kMigrate))});
  }
  std::unique_ptr<configMigrationAppClient> client = new_client(*token);
  appLookups found;
  for (const config::LegacyAppLookup& lookup : requirement->Lookups) {
    auto& by_name = found.ids[lookup.Platform];
    auto known = by_name.find(lookup.Name);
    // A name resolved once for a platform isn't searched again at its other paths. A failed name
    // isn't remembered, so a second path searches anew and gets an issue under its own path.
    if (known != by_name.end() && !known->second.empty()) continue;
    const std::string path = config::joinLegacyPath(lookup.Path);
    std::string id;
    configMigrationAppError issue = searchIssue(ctx, *client, lookup, path, recovery, &id);
    if (issue.code.empty()) {
      by_name[lookup.Name] = id;
    } else {
      found.issues[path] = std::move(issue);
    }
  }
  // Looking up a platform above creates its map even if the search then fails, so the empty ones
  // are removed here. erase returns the next iterator, which keeps the walk valid.
  for (auto it = found.ids.begin(); it != found.ids.end();) {
    it = it->second.empty() ? found.ids.erase(it) : std::next(it);
  }
  return found;
}

// Replaces the generic unresolved code with the precise reason. Records with another code, or with
// no issue at their path, stay as they are.
void annotateAppLookupMigrationChanges(config::LegacyChanges& changes,
                                       const config::LegacyAppLookupsRequired* requirement,
                                       const appIssueMap& issues,
                                       const base::Error* lookup_failure) {
  if (requirement == nullptr) return;
  appIssueMap whole;
  const appIssueMap* used = &issues;
  if (lookup_failure != nullptr) {
    // A failure of the entire lookup takes the place of issues: each required path gets the same
    // reason. A failure of another type leaves used on issues.
    if (const auto* failure = base::As<configMigrationAppError>(*lookup_failure)) {
      for (const auto& lookup : requirement->Lookups)
        whole[config::joinLegacyPath(lookup.Path)] = *failure;
      used = &whole;
    }
  }
  for (config::LegacyConfigOmission& change : changes) {
    if (change.Code != "legacy_app_reference_unresolved") continue;
    auto issue = used->find(config::joinLegacyPath(change.Path));
    if (issue == used->end()) continue;
    // For example, app_name_not_found becomes legacy_app_name_not_found.
    change.Code = "legacy_" + issue->second.code;
    change.Message = issue->second.message +
                     "; the review build was omitted from this "
                     "best-effort proposal";
  }
}

base::Result<workflowLookups> resolveConfigMigrationWorkflowLookups(
    const base::Context& ctx, const config::LegacyWorkflowLookupsRequired* requirement,
    const base::Result<std::string>& token,
    const std::function<std::unique_ptr<workflowref::BoundedCatalogClient>(const std::string&)>&
        new_client,
    const recoveryLine& recovery) {
  // This error carries no configMigrationWorkflowError, so appendWorkflowLookupMigrationChange
  // would report it under its default code.
  if (requirement == nullptr || requirement->Lookups.empty())
    return base::Error("legacy workflow lookup requirements were empty");
  if (!token.ok() || base::text::TrimSpace(*token).empty()) {
    return base::Error::Of(configMigrationWorkflowError{
        "workflow_authentication_required",
        fmt::format("legacy PR workflow names require authentication; run {}, then retry {}",
                    recoveryQuoted(recovery, kLogin), recoveryQuoted(recovery, kMigrate))});
  }
  std::vector<std::string> names;
  for (const auto& lookup : requirement->Lookups)
    names.push_back(lookup.Name);
  std::unique_ptr<workflowref::BoundedCatalogClient> client = new_client(*token);
  auto resolved = workflowref::ResolveExactNamesBestEffort(ctx, client.get(), names);
  // Failures of single names come back in resolved->issues; this branch handles the call failing
  // as a whole. 401 and 403 get codes of their own, which appendWorkflowLookupMigrationChange
  // tests by exact text.
  if (!resolved.ok()) {
    const base::Error& err = resolved.error();
    const api::APIError* api_err = api::AsAPIError(err);
    if (api_err != nullptr && api_err->StatusCode == 401) {
      return base::Error::Of(configMigrationWorkflowError{
          "workflow_authentication_required",
          fmt::format("legacy PR workflow names could not be read because Tamso authentication "
                      "is no longer valid; run {}, then retry {} before applying the migration",
                      recoveryQuoted(recovery, kLogin), recoveryQuoted(recovery, kMigrate))});
    }
    if (api_err != nullptr && api_err->StatusCode == 403) {
      return base::Error::Of(configMigrationWorkflowError{
          "workflow_access_denied",
          fmt::format("legacy PR workflow names could not be read because the active account "
                      "cannot access this organization's workflow catalog; run {}, ask an "
                      "organization admin for access if needed, then retry {} before applying "
                      "the migration",
                      recoveryQuoted(recovery, kAuthStatus), recoveryQuoted(recovery, kMigrate))});
    }
    std::string code = "workflow_lookup_failed";
    if (const auto* kind = base::As<workflowref::ExactNameResolutionError>(err))
      code = "workflow_" + std::string(workflowref::KindName(kind->Kind));
    return base::Error::Of(configMigrationWorkflowError{code, err.text()});
  }
  workflowLookups found;
  for (const auto& [name, resolution] : resolved->resolved)
    found.ids[name] = resolution.ID;
  found.issues = resolved->issues;
  return found;
}

void annotateWorkflowLookupMigrationChanges(
    config::LegacyChanges& changes, const config::LegacyWorkflowLookupsRequired* requirement,
    const workflowIssueMap& issues) {
  if (requirement == nullptr || issues.empty()) return;
  std::map<std::string, workflowref::ExactNameResolutionErrorKind> noted;
  // Joins name to path: one issue for a name used at two paths marks both.
  for (const auto& lookup : requirement->Lookups) {
    auto issue = issues.find(lookup.Name);
    if (issue != issues.end()) noted[config::joinLegacyPath(lookup.Path)] = issue->second.Kind;
  }
  using Kind = workflowref::ExactNameResolutionErrorKind;
  for (config::LegacyConfigOmission& change : changes) {
    if (change.Code != "legacy_workflow_reference_unresolved") continue;
    auto kind = noted.find(config::joinLegacyPath(change.Path));
    if (kind == noted.end()) continue;
    switch (kind->second) {
      case Kind::Ambiguous:
        change.Code = "legacy_workflow_reference_ambiguous";
        change.Message = "the legacy workflow name matched multiple workflows and was omitted";
        break;
      case Kind::NotFound:
        change.Code = "legacy_workflow_reference_not_found";
        change.Message = "the legacy workflow name was not found and was omitted";
        break;
      case Kind::InvalidWorkflowID:
        change.Code = "legacy_workflow_reference_invalid";
        change.Message = "the matched workflow had an invalid canonical ID and was omitted";
        break;
      // The code stays generic here and only the message changes.
      default:
        change.Code = "legacy_workflow_reference_unresolved";
        change.Message = "the legacy workflow name could not be resolved exactly and was omitted";
        break;
    }
  }
}

// Adds a single record under pr_review.actions.workflows, whichever names were affected. The code
// of a typed failure is passed on as it is, without the legacy_ prefix that app issues get.
void appendWorkflowLookupMigrationChange(config::LegacyChanges& changes,
                                         const base::Error& lookup_failure,
                                         const recoveryLine& recovery) {
  std::string code = "workflow_lookup_unavailable";
  std::string message =
      "legacy workflow names could not be resolved exactly and were omitted; retry migration "
      "when the workflow catalog is available to preserve them";
  if (const auto* failure = base::As<configMigrationWorkflowError>(lookup_failure)) {
    code = failure->code;
    // Only two codes have advice of their own. A failure such as workflow_lookup_failed keeps its
    // code but shows the general message above, not its own text.
    if (code == "workflow_access_denied") {
      message = fmt::format(
          "legacy workflow names could not be resolved because the active account cannot access "
          "this organization's workflow catalog and were omitted; run {}, ask an organization "
          "admin for access if needed, then retry {} before applying the migration to preserve "
          "them; if already applied, restore the reported migration backup first",
          recoveryQuoted(recovery, kAuthStatus), recoveryQuoted(recovery, kMigrate));
    } else if (code == "workflow_authentication_required") {
      message = fmt::format(
          "legacy workflow names could not be resolved because Tamso authentication is "
          "unavailable and were omitted; run {}, then retry {} before applying the migration to "
          "preserve them; if already applied, restore the reported migration backup first",
          recoveryQuoted(recovery, kLogin), recoveryQuoted(recovery, kMigrate));
    }
  }
  changes.push_back({code, {"pr_review", "actions", "workflows"}, message, "omitted"});
  // Sorting puts the new record in its place by path and code. Being stable, the sort keeps
  // records with equal keys in their earlier order, the new one last.
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return changeSortKey(a) < changeSortKey(b);
  });
}

}  // namespace tamso::configmigration
