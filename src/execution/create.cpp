/*
 * Creates tests and workflows through the service and builds the web addresses of their editors.
 * On the main path, CreateTestWithServices has buildCreateTestRequest check the input, parse the
 * YAML, turn module references into import blocks and pick the app and organisation; then it
 * creates the test and syncs its tags. Resolving comes before the creating call, so a reference
 * that cannot be resolved leaves no test behind. The helpers return base::Result, and TAMSO_TRY
 * hands an error straight to the caller. The workflow and editor functions are separate, shorter
 * paths.
 */
#include "execution/create.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <set>

#include "api/account_service.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/tags_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "config/yaml_document.h"
#include "execution/create_yaml.h"
#include "orgguard/orgguard.h"
#include "platform/yaml/emitter.h"

namespace tamso::execution {

TAMSO_JSON_RECORD_FIELDS(CreateTestResult) {
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
  field("test_url", &Self::test_url);
}

TAMSO_JSON_RECORD_FIELDS(CreateWorkflowResult) {
  field("workflow_id", &Self::workflow_id);
  field("workflow_name", &Self::workflow_name);
  field("workflow_url", &Self::workflow_url);
}

TAMSO_JSON_RECORD_FIELDS(OpenTestEditorResult) {
  field("test_id", &Self::test_id);
  field("test_url", &Self::test_url);
}

TAMSO_JSON_RECORD_FIELDS(OpenWorkflowEditorResult) {
  field("workflow_id", &Self::workflow_id);
  field("workflow_url", &Self::workflow_url);
}

namespace {

// The id is a query value here but a path segment in workflowEditorURL and TestEditPageURL, hence
// the different escape functions.
std::string testEditorURL(bool dev_mode, std::string_view test_id) {
  return fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(dev_mode),
                     base::url::QueryEscape(test_id));
}

std::string workflowEditorURL(bool dev_mode, std::string_view workflow_id) {
  return fmt::format("{}/workflows/{}", config::GetAppURL(dev_mode),
                     base::url::PathEscape(workflow_id));
}

// Applied both to the caller's platform and to the one stored with an app, so " iOS " and "ios"
// compare equal.
std::string normalizeCreatePlatform(std::string_view platform) {
  return base::text::ToLower(base::text::TrimSpace(platform));
}

base::Result<createTestYAMLDefinition> parseCreateTestYAML(std::string_view content) {
  // Blank content is valid and gives an empty definition; buildCreateTestRequest decides later
  // whether a test without blocks is allowed.
  if (base::text::TrimSpace(content).empty()) return createTestYAMLDefinition{};
  auto definition = decodeCreateTestYAML(content);
  if (!definition.ok()) return base::Error::Wrap("failed to parse YAML", definition.error());
  return definition;
}

// 36 characters with dashes where a UUID has them; nothing else is checked.
bool looksLikeUUID(std::string_view s) {
  // The size test comes first and keeps the indexes below in range.
  return s.size() == 36 && s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-';
}

struct resolvedModule {
  std::string id;
  std::string name;
};

base::Result<resolvedModule> resolveCreateTestModule(const base::Context& ctx,
                                                     const api::LibraryService& client,
                                                     const std::string& ref) {
  // A failed lookup by id is not final: a module's name may itself look like a UUID, so the search
  // goes on by name and the lookup's error is dropped.
  if (looksLikeUUID(ref)) {
    if (auto got = client.GetModule(ctx, ref); got.ok()) {
      return resolvedModule{got->result.id, got->result.name};
    }
  }
  auto listed = client.ListModules(ctx);
  if (!listed.ok()) return base::Error::Wrap("failed to list modules", listed.error());
  for (const auto& module : listed->result) {
    // The comparison is exact and case-sensitive, and the caller has already trimmed ref. If
    // several modules share the name, the first one listed wins.
    if (base::text::TrimSpace(module.name) == ref) return resolvedModule{module.id, module.name};
  }
  return base::Error(
      fmt::format("module {} not found; use an exact module name or UUID", base::Quote(ref)));
}

// Keeps the order of refs and any duplicates, one import block for each non-blank entry. The first
// reference that cannot be resolved ends the whole call.
base::Result<std::vector<base::json::Value>> resolveCreateTestModules(
    const base::Context& ctx, const api::LibraryService& client,
    const std::vector<std::string>& refs) {
  std::vector<base::json::Value> blocks;
  for (const auto& raw : refs) {
    std::string ref = base::text::Trimmed(raw);
    if (ref.empty()) continue;
    resolvedModule module = TAMSO_TRY(resolveCreateTestModule(ctx, client, ref));
    // The block stores the module's name as the service returned it, even when the caller gave a
    // UUID.
    blocks.push_back({{"type", "module_import"}, {"module", module.name}});
  }
  return blocks;
}

// {{ global.NAME }} with optional white space inside the braces.
const RE2& globalBuildNamePattern() {
  // Compiled once, on first use, and shared by later calls.
  static const RE2 pattern(R"(\{\{\s*global\.([A-Za-z0-9_.-]+)\s*\}\})");
  return pattern;
}

// A variable is secret when flagged so, or when it has a secret value and no plaintext one. An
// unflagged row with both kinds of value counts as plain.
bool globalVariableIsSecret(const api::GlobalVariableRow& variable) {
  if (variable.is_secret.value_or(false)) return true;
  return variable.has_secret_value.value_or(false) && !variable.variable_value.has_value();
}

// Works in two passes: find the placeholders, then splice in the values. With ENV set to "beta",
// "App {{global.ENV}} x" has one match from 4 to 18 and becomes "App " + "beta" + " x". Inserted
// values are not scanned again, so a placeholder inside a value stays as text.
base::Result<std::string> resolveGlobalBuildNamePlaceholders(const base::Context& ctx,
                                                             const api::VariablesService& client,
                                                             const std::string& build_name) {
  struct match {
    size_t begin, end;
    std::string name;
  };
  std::vector<match> matches;
  re2::StringPiece input(build_name);
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= build_name.size() && globalBuildNamePattern().Match(input, pos, build_name.size(),
                                                                    RE2::UNANCHORED, groups, 2)) {
    // The groups point into build_name, so subtracting its start gives an offset. A match holds at
    // least its braces, so pos moves forward each time and the loop ends.
    size_t begin = static_cast<size_t>(groups[0].data() - build_name.data());
    size_t end = begin + groups[0].size();
    matches.push_back({begin, end, std::string(groups[1].data(), groups[1].size())});
    pos = end;
  }
  // Names without placeholders return here and cost no request for the variables.
  if (matches.empty()) return build_name;

  auto listed = client.ListGlobalVariables(ctx);
  if (!listed.ok()) {
    return base::Error::Wrap("failed to resolve global variable in yaml build.name",
                             listed.error());
  }
  // The map points into listed->result, which must stay alive and unchanged until the loop below
  // is done. On a duplicate name the later row wins.
  std::map<std::string, const api::GlobalVariableRow*> by_name;
  for (const auto& variable : listed->result)
    by_name[variable.variable_name] = &variable;

  std::string out;
  size_t last = 0;
  for (const auto& m : matches) {
    out.append(build_name, last, m.begin - last);
    auto it = by_name.find(m.name);
    if (it == by_name.end()) {
      return base::Error(fmt::format(
          "yaml build.name references missing global variable {{{{global.{}}}}}", m.name));
    }
    const api::GlobalVariableRow& variable = *it->second;
    // Tested before the missing value, because a secret without plaintext would otherwise be
    // reported as merely having no value.
    if (globalVariableIsSecret(variable)) {
      return base::Error(
          fmt::format("yaml build.name cannot reference secret global variable {{{{global.{}}}}} "
                      "because app names must resolve before runtime",
                      m.name));
    }
    if (!variable.variable_value || base::text::TrimSpace(*variable.variable_value).empty()) {
      return base::Error(fmt::format(
          "yaml build.name references global variable {{{{global.{}}}}} with no plaintext value",
          m.name));
    }
    out += *variable.variable_value;
    last = m.end;
  }
  // Adds the text after the last placeholder.
  out.append(build_name, last, std::string::npos);
  return out;
}

// One sign is enough: a versions_count of 0 with a non-blank latest_version still counts as having
// builds.
bool appHasBuilds(const api::App& app) {
  return app.versions_count > 0 || !base::text::TrimSpace(app.current_version).empty() ||
         !base::text::TrimSpace(app.latest_version).empty();
}

base::Error noBuildsError(const api::App& app) {
  return base::Error(
      fmt::format("app {} has no uploaded builds. Upload a build or choose another app",
                  base::Quote(app.name)));
}

// platform must already be normalized, since it is compared as it stands. source only names the
// id's origin in messages, such as "app_id" or "configured app".
base::Result<api::App> resolveAppByID(const base::Context& ctx, const api::AppsService& client,
                                      const std::string& app_id, const std::string& platform,
                                      std::string_view source) {
  auto app = client.GetApp(ctx, app_id);
  if (!app.ok()) {
    return base::Error::Wrap(
        fmt::format("{} {} could not be resolved", source, base::Quote(app_id)), app.error());
  }
  std::string app_platform = normalizeCreatePlatform(app->platform);
  // An app without a stored platform is let through; only a different platform is refused.
  if (!app_platform.empty() && app_platform != platform) {
    return base::Error(fmt::format("{} {} targets platform {}, not {}", source, base::Quote(app_id),
                                   app_platform, platform));
  }
  if (!appHasBuilds(*app)) return noBuildsError(*app);
  return std::move(app).value();
}

// Lower-cased words of letters a to z and digits, single blanks between.
std::string canonicalAppName(std::string_view name) {
  std::string lowered = base::text::ToLower(base::text::TrimSpace(name));
  std::string out;
  // The blank is held back until another word character arrives, so none is left at the end, and
  // runs collapse to one. " My-App  (2) " becomes "my app 2". Bytes outside a to z and 0 to 9
  // separate words, including those of accented letters.
  bool pending_blank = false;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (pending_blank) out += ' ';
      pending_blank = false;
      out += c;
    } else if (!out.empty()) {
      pending_blank = true;
    }
  }
  return out;
}

base::Result<api::App> resolveAppByName(const base::Context& ctx, const api::AppsService& client,
                                        const std::string& build_name,
                                        const std::string& platform) {
  const std::string key = canonicalAppName(build_name);
  // A name of symbols alone, such as "***", also ends here; its empty key would otherwise match
  // any app whose own name reduces to nothing.
  if (key.empty()) return base::Error("yaml build.name is empty");
  auto apps = client.ListAllApps(ctx, platform, 100);
  if (!apps.ok()) {
    return base::Error::Wrap(fmt::format("failed to list {} apps", platform), apps.error());
  }
  std::vector<api::App> matches;
  for (auto& app : *apps) {
    // Matching apps are moved out of the listing, so code after this loop must read matches and
    // not apps.
    if (canonicalAppName(app.name) == key) matches.push_back(std::move(app));
  }
  if (matches.empty()) {
    return base::Error(fmt::format(
        "yaml build.name {} did not match any {} app. Provide app_id or upload/link a build first",
        base::Quote(build_name), platform));
  }
  // Builds are checked only for a single match; they do not help to choose between several apps of
  // the same name.
  if (matches.size() == 1) {
    if (!appHasBuilds(matches.front())) return noBuildsError(matches.front());
    return std::move(matches.front());
  }
  // Sorting by id keeps the error text the same whatever order the service lists the apps in.
  std::sort(matches.begin(), matches.end(),
            [](const api::App& a, const api::App& b) { return a.id < b.id; });
  std::vector<std::string> lines;
  for (const auto& app : matches)
    lines.push_back(fmt::format("  - {} ({})", app.id, app.name));
  return base::Error(
      fmt::format("multiple {} apps match yaml build.name {}. Use app_id instead:\n{}", platform,
                  base::Quote(build_name), fmt::join(lines, "\n")));
}

// Tries the explicit app id, then the YAML build name, then the project's configured app.
// Placeholders in the build name are resolved before that choice, so a missing or secret variable
// fails the call even when an app id is given.
base::Result<api::App> resolveCreateTestApp(const base::Context& ctx,
                                            const CreateTestServices& services,
                                            const config::ProjectContext* project,
                                            const std::string& platform,
                                            std::string_view explicit_app_id,
                                            std::string_view yaml_build_name) {
  std::string app_id = base::text::Trimmed(explicit_app_id);
  std::string build_name = base::text::Trimmed(yaml_build_name);
  if (!build_name.empty()) {
    build_name = base::text::Trimmed(
        TAMSO_TRY(resolveGlobalBuildNamePlaceholders(ctx, services.variables, build_name)));
  }
  if (!app_id.empty()) {
    api::App app = TAMSO_TRY(resolveAppByID(ctx, services.apps, app_id, platform, "app_id"));
    if (!build_name.empty()) {
      auto named = resolveAppByName(ctx, services.apps, build_name, platform);
      // With an explicit id the build name is only a cross-check. A name that resolves to another
      // app is a conflict; one that does not resolve is ignored, and the id stands.
      if (named.ok() && named->id != app.id) {
        return base::Error(
            fmt::format("app_id {} conflicts with yaml build.name {} (resolved to {})",
                        base::Quote(app_id), base::Quote(build_name), named->id));
      }
    }
    return app;
  }
  if (!build_name.empty()) return resolveAppByName(ctx, services.apps, build_name, platform);
  std::string configured = TAMSO_TRY(ResolveCanonicalConfiguredAppID(project, platform));
  // An empty id means that nothing is configured for the platform, which leads to the general
  // error below; several configured ids have already failed above.
  if (!configured.empty()) {
    return resolveAppByID(ctx, services.apps, configured, platform, "configured app");
  }
  return base::Error(
      fmt::format("could not resolve an app for platform {}: provide app_id, include yaml_content "
                  "with test.build.name, or configure a default app in .tamso/config.yaml",
                  platform));
}

// The document the test would be saved as must be writable as YAML.
base::Status validateCreateTestContent(const std::string& name, const std::string& platform,
                                       const std::string& app_name,
                                       const std::vector<base::json::Value>& content) {
  platform::yaml::Node metadata = platform::yaml::Node::Mapping();
  metadata.Add("name", platform::yaml::Node::Text(name));
  metadata.Add("platform", platform::yaml::Node::Text(platform));
  platform::yaml::Node build = platform::yaml::Node::Mapping();
  build.Add("name", platform::yaml::Node::Text(app_name));
  platform::yaml::Node test = platform::yaml::Node::Mapping();
  test.Add("metadata", std::move(metadata));
  test.Add("build", std::move(build));
  test.Add("blocks", config::NodeFromGenericDocument(base::json::Value(content)));
  platform::yaml::Node root = platform::yaml::Node::Mapping();
  root.Add("test", std::move(test));
  // The text itself is thrown away; what counts is whether it can be emitted.
  auto text = platform::yaml::Emit(root);
  if (!text.ok()) return base::Error::Wrap("failed to marshal composed test content", text.error());
  return base::Ok();
}

// The platform, name and YAML are checked locally before the first request goes out. Modules, app
// and organisation follow, each able to end the call with its own error.
base::Result<api::CreateTestRequest> buildCreateTestRequest(const base::Context& ctx,
                                                            const CreateTestServices& services,
                                                            const CreateTestParams& params) {
  const std::string platform = normalizeCreatePlatform(params.Platform);
  if (platform != "ios" && platform != "android") {
    return base::Error(
        fmt::format("invalid platform '{}': must be 'ios' or 'android'", params.Platform));
  }
  const std::string name = base::text::Trimmed(params.Name);
  if (name.empty()) return base::Error("name is required");
  createTestYAMLDefinition definition = TAMSO_TRY(parseCreateTestYAML(params.YAMLContent));

  // Imported modules precede the YAML's own blocks: module "login" with blocks A and B gives
  // login, A, B.
  std::vector<base::json::Value> content =
      TAMSO_TRY(resolveCreateTestModules(ctx, services.library, params.ModuleNamesOrIDs));
  for (auto& block : definition.Blocks)
    content.push_back(std::move(block));
  // This counts blocks, not text, so YAML that holds only a build name still needs AllowEmpty or a
  // module.
  if (content.empty() && !params.AllowEmpty) {
    return base::Error(
        "test content is required: provide yaml_content or module_names_or_ids, or use "
        "open_test_editor for manual authoring");
  }

  api::App app = TAMSO_TRY(resolveCreateTestApp(ctx, services, params.Project, platform,
                                                params.AppID, definition.BuildName));
  if (!content.empty()) TAMSO_TRY(validateCreateTestContent(name, platform, app.name, content));

  std::string org_id = base::text::Trimmed(params.OrgID);
  // The organisation is looked up only when the caller gives none or a blank one.
  if (org_id.empty()) org_id = TAMSO_TRY(orgguard::ResolveCreateOrgID(ctx, &services.account));

  api::CreateTestRequest req;
  req.name = name;
  req.platform = platform;
  req.tasks = base::json::Value(content);
  // Set explicitly, so that an empty test is sent with the array [] as its tasks.
  if (content.empty()) req.tasks = base::json::Value::array();
  req.app_id = app.id;
  req.org_id = org_id;
  return req;
}

}  // namespace

std::string TestEditPageURL(bool dev_mode, std::string_view test_id) {
  return fmt::format("{}/tests/{}/edit", config::GetAppURL(dev_mode),
                     base::url::PathEscape(test_id));
}

CreateTestServices createTestServicesOf(const api::Families& families) {
  return {.account = families.account,
          .apps = families.apps,
          .library = families.library,
          .tags = families.tags,
          .tests = families.tests,
          .variables = families.variables};
}

base::Result<CreateTestResult> CreateTestWithServices(const base::Context& ctx,
                                                      const CreateTestServices& services,
                                                      const CreateTestParams& params) {
  auto req = buildCreateTestRequest(ctx, services, params);
  if (!req.ok()) return base::Error::Wrap("failed to create test", req.error());
  auto created = services.tests.CreateTest(ctx, *req);
  if (!created.ok()) return base::Error::Wrap("failed to create test", created.error());

  std::vector<std::string> tags = params.Tags;
  // Tags from the caller replace those in the YAML and are not merged: "smoke" given with "slow"
  // in the YAML syncs "smoke" alone. The YAML is decoded again because buildCreateTestRequest
  // returns just the request, not the definition.
  if (tags.empty() && !params.YAMLContent.empty()) {
    if (auto definition = decodeCreateTestYAML(params.YAMLContent); definition.ok()) {
      tags = definition->Tags;
    }
  }
  if (!tags.empty()) {
    api::CLISyncTagsRequest sync;
    sync.tag_names = tags;
    // The test exists already; a tag failure does not undo that.
    (void)services.tags.SyncTestTags(ctx, created->id, sync);
  }

  CreateTestResult result;
  result.test_id = created->id;
  // This is the trimmed name that was sent, not one read back from the service.
  result.test_name = req->name;
  result.test_url = testEditorURL(params.DevMode, result.test_id);
  return result;
}

// An empty string is a normal answer: no project, a platform other than ios or android, or no app
// id configured. Only conflicting ids are an error.
base::Result<std::string> ResolveCanonicalConfiguredAppID(const config::ProjectContext* project,
                                                          std::string_view platform) {
  if (!project) return std::string();
  const std::string wanted = base::text::ToLower(base::text::TrimSpace(platform));
  if (wanted != "ios" && wanted != "android") return std::string();
  // A set, so an app shared by several profiles counts once: "a1" and " a1 " are one id, while
  // "a1" and "b2" are ambiguous.
  std::set<std::string> ids;
  for (const auto& profile : project->Aggregate.Profiles) {
    for (const auto& configuration : profile.Configurations) {
      // The configuration's platform is compared as stored; only the argument is trimmed and
      // lower-cased.
      if (configuration.Platform != wanted || !configuration.AppID) continue;
      std::string id(base::text::TrimSpace(*configuration.AppID));
      if (!id.empty()) ids.insert(std::move(id));
    }
  }
  if (ids.empty()) return std::string();
  if (ids.size() > 1) {
    return base::Error(fmt::format(
        "multiple {} apps are configured across build profiles; provide an app ID explicitly",
        wanted));
  }
  return *ids.begin();
}

// The name, test ids and owner are passed on as given, and the result repeats params.Name with the
// id the service assigned.
base::Result<CreateWorkflowResult> CreateWorkflow(const base::Context& ctx,
                                                  const api::WorkflowsService& workflows,
                                                  const CreateWorkflowParams& params) {
  api::CLICreateWorkflowRequest req;
  req.name = params.Name;
  req.tests = params.TestIDs;
  req.schedule = "No Schedule";
  req.owner = params.Owner;
  auto created = workflows.CreateWorkflow(ctx, req);
  if (!created.ok()) return base::Error::Wrap("failed to create workflow", created.error());
  CreateWorkflowResult result;
  result.workflow_id = created->data.id;
  result.workflow_name = params.Name;
  result.workflow_url = workflowEditorURL(params.DevMode, result.workflow_id);
  return result;
}

OpenTestEditorResult OpenTestEditor(const OpenTestEditorParams& params) {
  // The caller's text serves as the id unless the tests directory yields a non-empty remote id. A
  // failed lookup is not reported, so an address is returned in either case.
  std::string test_id = params.TestNameOrID;
  if (!base::text::TrimSpace(params.TestsDir).empty()) {
    auto remote = config::GetLocalTestRemoteID(params.TestsDir, params.TestNameOrID);
    if (remote.ok() && !remote->empty()) test_id = *remote;
  }
  return {test_id, testEditorURL(params.DevMode, test_id)};
}

OpenWorkflowEditorResult OpenWorkflowEditor(const OpenWorkflowEditorParams& params) {
  // No lookup takes place: the given text is returned as workflow_id and, path-escaped, ends the
  // address.
  return {params.WorkflowNameOrID, workflowEditorURL(params.DevMode, params.WorkflowNameOrID)};
}

}  // namespace tamso::execution
