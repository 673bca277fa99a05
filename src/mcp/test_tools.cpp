// The test tools: the project's linked local tests with the organisation's
// workflows, one page of the organisation's tests, and creating, updating
// (blocks only, guarded by the version the content was based on) and
// deleting a test.
#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "api/errors.h"
#include "api/families.h"
#include "api/outcome.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "config/test_content.h"
#include "execution/create.h"
#include "mcp/catalogue.h"
#include "mcp/message_output.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "mcp/tool_page.h"
#include "mcp/workflow_tools.h"
#include "sync/sync.h"

namespace tamso::mcp {

struct ListTestsInput {
  std::string ProjectDir;
};
TAMSO_JSON_RECORD(ListTestsInput) {
  field("project_dir", &Self::ProjectDir, kOmitEmpty,
        "Path to project directory (defaults to current directory)");
}

// Name is the alis of the local test and ID the remote test it is linked to, so a row exists only
// for a linked test.
struct TestInfo {
  std::string Name;
  std::string ID;
};
TAMSO_JSON_RECORD(TestInfo) {
  field("name", &Self::Name);
  field("id", &Self::ID);
}

struct ListTestsOutput {
  std::vector<TestInfo> Tests;
  std::vector<WorkflowInfo> Workflows;
  // Takes the project's ConfigPath and is set before the tests are loaded, so it is filled in even
  // when both lists stay empty.
  std::string ConfigDir;
};
TAMSO_JSON_RECORD(ListTestsOutput) {
  field("tests", &Self::Tests);
  field("workflows", &Self::Workflows);
  field("config_dir", &Self::ConfigDir);
}

// An omitted field keeps its 0, which ToolPage::Of receives together with the default of 50 and
// the cap kRemoteTestsPage.
struct ListRemoteTestsInput {
  int64_t Limit = 0;
  int64_t Offset = 0;
};
TAMSO_JSON_RECORD(ListRemoteTestsInput) {
  field("limit", &Self::Limit, kOmitEmpty, "Maximum number of tests to return (1-200, default 50)");
  field("offset", &Self::Offset, kOmitEmpty, "Offset for pagination (default 0)");
}

struct RemoteTestInfo {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::string Status;
};
TAMSO_JSON_RECORD(RemoteTestInfo) {
  field("id", &Self::ID);
  field("name", &Self::Name);
  field("platform", &Self::Platform, kOmitEmpty);
  field("status", &Self::Status, kOmitEmpty);
}

struct ListRemoteTestsOutput {
  std::vector<RemoteTestInfo> Tests;
  int64_t Total = 0;
  int64_t NextOffset = 0;  // 0: none follow
  std::string Error;
};
TAMSO_JSON_RECORD(ListRemoteTestsOutput) {
  field("tests", &Self::Tests);
  field("total", &Self::Total);
  field("next_offset", &Self::NextOffset, kOmitEmpty,
        "The offset of the next page when more tests follow");
  field("error", &Self::Error, kOmitEmpty);
}

struct CreateTestInput {
  std::string Name;
  std::string Platform;
  std::string YAMLContent;
  std::string AppID;
  std::vector<std::string> ModuleNamesOrIDs;
  std::vector<std::string> Tags;
};
TAMSO_JSON_RECORD(CreateTestInput) {
  field("name", &Self::Name, "Test name");
  field("platform", &Self::Platform, "Target platform (ios or android)");
  field("yaml_content", &Self::YAMLContent, kOmitEmpty,
        "Optional YAML test definition to create with real blocks");
  field("app_id", &Self::AppID, kOmitEmpty, "Optional explicit app ID to associate with the test");
  field("module_names_or_ids", &Self::ModuleNamesOrIDs, kOmitEmpty,
        "Optional ordered module names or IDs to prepend as module_import blocks");
  field("tags", &Self::Tags, kOmitEmpty, "Optional tag names to assign to the test after creation");
}

// A creation refused through the handler's failed helper is still an ordinary answer: Success
// stays false, Error holds the text and the empty test fields are omitted.
struct CreateTestOutput {
  bool Success = false;
  std::string TestID;
  std::string TestName;
  std::string TestURL;
  std::string Error;
};
TAMSO_JSON_RECORD(CreateTestOutput) {
  field("success", &Self::Success);
  field("test_id", &Self::TestID, kOmitEmpty);
  field("test_name", &Self::TestName, kOmitEmpty);
  field("test_url", &Self::TestURL, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

struct UpdateTestInput {
  std::string TestNameOrID;
  std::string YAMLContent;
  std::string AppID;
  // When true, no base version is worked out and the request carries no expected_version set by
  // the handler.
  bool Force = false;
};
TAMSO_JSON_RECORD(UpdateTestInput) {
  field("test_name_or_id", &Self::TestNameOrID, "Test name (from config) or UUID");
  field("yaml_content", &Self::YAMLContent, "Full YAML test definition with updated blocks");
  field("app_id", &Self::AppID, kOmitEmpty, "Optional app ID to associate with the test");
  field("force", &Self::Force, kOmitEmpty, "Force update even if remote has a newer version");
}

// NewVersion is what the service reports after the update; a failed update leaves it at 0, so the
// key is omitted.
struct UpdateTestOutput {
  bool Success = false;
  std::string TestID;
  int64_t NewVersion = 0;
  std::string EditorURL;
  std::string Error;
};
TAMSO_JSON_RECORD(UpdateTestOutput) {
  field("success", &Self::Success);
  field("test_id", &Self::TestID, kOmitEmpty);
  field("new_version", &Self::NewVersion, kOmitEmpty);
  field("editor_url", &Self::EditorURL, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

struct DeleteTestInput {
  std::string TestNameOrID;
};
TAMSO_JSON_RECORD(DeleteTestInput) {
  field("test_name_or_id", &Self::TestNameOrID, "Test name (alias from config) or UUID");
}

using DeleteTestOutput = MessageOutput;

namespace {

// The most tests one answer of list_remote_tests holds.
constexpr int kRemoteTestsPage = 200;

// Why the content may not be sent: it is YAML but holds no test, or keys the
// test format does not know; with yaml_errors, also YAML the check cannot
// read. Empty when it may be sent.
std::string refusedTestContent(const std::string& content, const config::TestContentRules& rules,
                               bool yaml_errors) {
  base::Status checked = config::CheckTestContent(content, rules);
  if (checked.ok()) return "";
  // An error of another type means the check could not read the YAML at all. Creation passes false
  // and lets such content go on to s.createTest; an update passes true and stops here.
  if (!base::As<config::TestContentRefusal>(checked.error())) {
    return yaml_errors ? "failed to parse YAML: " + checked.error().text() : "";
  }
  return "yaml_content is not a test definition: " + checked.error().text() +
         ". Use get_schema for the YAML format reference.";
}

// The YAML names an app in test.build.name.
bool createYAMLHasBuildName(const std::string& content) {
  // Content that does not parse counts as naming no app, and so does a name made only of spaces.
  auto test = config::ParseLocalTest(content);
  return test.ok() && !base::text::TrimSpace(test->Test.Build.Name).empty();
}

// The one app id that the project's build profiles give the platform ("ios",
// else android); empty without a project or any such id.
base::Result<std::string> canonicalAppIDForPlatform(const config::ProjectContext* project,
                                                    const std::string& platform) {
  if (!project) return std::string();
  // Expects the lowercase platform that handleCreateTest has already validated; anything but "ios"
  // is looked up as android.
  const std::string wanted = platform == "ios" ? "ios" : "android";
  std::set<std::string> ids;
  for (const auto& profile : project->Aggregate.Profiles) {
    for (const auto& recipe : profile.Configurations) {
      if (recipe.Platform != wanted || !recipe.AppID) continue;
      // Trimmed before it enters the set, so that " app1 " in one profile and "app1" in another
      // count as the same app. Blank ids are dropped for the same reason: they must not make a
      // single real id look ambiguous.
      std::string id(base::text::TrimSpace(*recipe.AppID));
      if (!id.empty()) ids.insert(std::move(id));
    }
  }
  if (ids.empty()) return std::string();
  // The same id repeated across profiles is fine, as the set holds it once. With "app1" and "app2"
  // for one platform there is no ground to choose, so the caller has to name the app.
  if (ids.size() > 1) {
    return base::Error(
        fmt::format("multiple {} apps are configured; provide app_id explicitly", platform));
  }
  return *ids.begin();
}

// Only a project that cannot be resolved makes the call fail. After that it answers with what it
// could gather, and a list that could not be read stays empty without an error text.
base::Result<ListTestsOutput> handleListTests(Server& s, const base::Context& ctx,
                                              const ListTestsInput& in) {
  config::ProjectContext project = TAMSO_TRY(s.resolveCanonicalProject(in.ProjectDir));
  ListTestsOutput out;
  out.ConfigDir = project.ConfigPath;
  auto local = config::LoadLocalTests(project.TestsDir);
  // The answer then holds just the config path; the workflows are not asked for either.
  if (!local.ok()) return out;
  for (const auto& [alias, test] : *local) {
    // A test without a remote id exists only locally and has no id to report, so it is left out.
    if (!test.Meta.RemoteID.empty()) out.Tests.push_back({alias, test.Meta.RemoteID});
  }
  auto workflows = s.services().workflows.ListAllWorkflows(ctx, 200);
  if (workflows.ok()) {
    for (const api::SimpleWorkflow& w : *workflows)
      out.Workflows.push_back({w.name, w.id});
  }
  return out;
}

base::Result<ListRemoteTestsOutput> handleListRemoteTests(Server& s, const base::Context& ctx,
                                                          const ListRemoteTestsInput& in) {
  const ToolPage page = ToolPage::Of(in.Limit, in.Offset, 50, kRemoteTestsPage);
  auto listed = s.services().tests.ListOrgTests(ctx, static_cast<int>(page.limit),
                                                static_cast<int>(page.offset));
  // Goes back as a returned error, unlike the failures of create, update and delete, which are
  // mostly put in the output's Error field.
  if (!listed.ok()) return base::Error::Wrap("list remote tests", listed.error());
  ListRemoteTestsOutput out;
  // Bounded by the page's limit as well as by what arrived, so the answer keeps to the limit even
  // if the service sends more rows.
  for (size_t i = 0; i < listed->tests.size() && i < page.limit; ++i) {
    const api::SimpleTest& t = listed->tests[i];
    out.Tests.push_back({t.id, t.name, t.platform, ""});
  }
  out.Total = listed->count;
  // Given the number of rows kept, not the number received, so that rows cut off by the limit do
  // not count as delivered.
  out.NextOffset = page.nextOf(out.Tests.size(), listed->count);
  return out;
}

// The order matters: input checks that need no service come first, then the organisation check,
// then the app id, and the test is created last. A refusal at any earlier step therefore leaves
// nothing behind on the service.
base::Result<CreateTestOutput> handleCreateTest(Server& s, const base::Context& ctx,
                                                const CreateTestInput& in) {
  CreateTestOutput out;
  // Writes the text into the shared output and returns a copy of it. Success is still false at
  // each use, since it is set only after the creation has succeeded.
  auto failed = [&](std::string text) {
    out.Error = std::move(text);
    return out;
  };
  if (in.Name.empty()) return failed("name is required");
  if (in.Platform.empty()) return failed("platform is required (ios or android)");
  // "iOS" and "Android" are accepted this way, and the code below can compare with the lowercase
  // names alone.
  const std::string platform = base::text::ToLower(in.Platform);
  if (platform != "ios" && platform != "android") {
    return failed("platform must be 'ios' or 'android'");
  }
  // Blank content leaves the blocks to the module imports.
  if (!base::text::TrimSpace(in.YAMLContent).empty()) {
    // The default rules do not ask for blocks, which an update does.
    if (std::string refused = refusedTestContent(in.YAMLContent, {}, false); !refused.empty()) {
      return failed(std::move(refused));
    }
  }
  if (std::string blocked = s.orgMismatchMessage(ctx); !blocked.empty()) return failed(blocked);

  std::string app_id(base::text::TrimSpace(in.AppID));
  // An explicit id wins. Otherwise the server's own project supplies it, even when the YAML names
  // an app. Without such a project, a build name in the YAML ends the search with an empty id, and
  // only content without one leads to resolving a project.
  if (app_id.empty()) {
    std::optional<config::ProjectContext> project;
    if (s.project()) {
      project = *s.project();
    } else if (!createYAMLHasBuildName(in.YAMLContent)) {
      auto resolved = s.resolveOptionalCanonicalProject();
      if (!resolved.ok()) {
        // A resolution error that calls for project setup is answered with that setup result
        // instead of the plain text.
        if (auto setup = s.compositeProjectSetupError(resolved.error())) return *setup;
        return failed(resolved.error().text());
      }
      project = std::move(*resolved);
    }
    // No project gives an empty id, which is no error: the test is then created without an
    // explicit app. Several candidate apps do stop the creation.
    auto canonical = canonicalAppIDForPlatform(project ? &*project : nullptr, platform);
    if (!canonical.ok()) return failed(canonical.error().text());
    app_id = *canonical;
  }

  execution::CreateTestParams params;
  params.Name = base::text::Trimmed(in.Name);
  params.Platform = platform;
  params.YAMLContent = in.YAMLContent;
  params.AppID = app_id;
  params.ModuleNamesOrIDs = in.ModuleNamesOrIDs;
  params.Tags = in.Tags;
  // The server's own client, so that the test is made on the service the
  // server talks to.
  params.DevMode = s.devMode();
  auto created = s.createTest(ctx, params);
  // Must be tested before the general failure below, which would also match. If the request may
  // have reached the service, a plain failure text would invite a retry and with it a second test
  // of the same name.
  if (!created.ok() && api::OutcomeUnknown(created.error())) {
    return failed("the test may have been created: " + created.error().text() +
                  "\nCall list_remote_tests to see whether it was before creating it again");
  }
  if (!created.ok()) return failed(created.error().text());
  out.Success = true;
  out.TestID = created->test_id;
  out.TestName = created->test_name;
  out.TestURL = created->test_url;
  return out;
}

// The version the update is based on: the content's own _meta, else the
// project's local file of the alias when it is linked to the same test, else
// the version the service has now.
base::Result<int64_t> updateBaseVersion(Server& s, const api::TestsService& tests,
                                        const base::Context& ctx, const config::LocalTest& content,
                                        const std::string& name, const std::string& test_id) {
  // A version of 0 or less counts as absent. Content carrying version 7 returns 7 at once, without
  // looking at the project or the service.
  if (content.Meta.RemoteVersion > 0) return content.Meta.RemoteVersion;
  const config::ProjectContext* project = s.project();
  // Owns a project resolved here, so that the pointer to it stays valid until the end of the
  // function.
  std::optional<config::ProjectContext> resolved;
  // 36 characters is the length of a UUID in text form. A name of that length is taken for an id,
  // for which no project is resolved; a project the server already holds is still consulted below.
  if (!project && name.size() != 36) {
    auto found = s.resolveOptionalCanonicalProject();
    // Neither an error nor the absence of a project ends the search; the service's version remains
    // as the last resort.
    if (found.ok() && *found) {
      resolved = std::move(**found);
      project = &*resolved;
    }
  }
  if (project) {
    sync::LocalTestFile file = sync::localTestWriteFile(project->TestsDir, name, test_id);
    auto local = config::LoadLocalTest(file.path);
    // The file must be linked to this very test, because versions of different tests cannot be
    // compared. If it says 3 while the service has reached 5, 3 is returned, and the update can
    // then be recognised as based on old content.
    if (local.ok() && local->Meta.RemoteID == test_id && local->Meta.RemoteVersion > 0) {
      return local->Meta.RemoteVersion;
    }
  }
  // With this version as the base, only a change made between this read and the update can show up
  // as a conflict. An error of the read is passed on to the caller.
  api::TestSummary current = TAMSO_TRY(tests.GetTest(ctx, test_id));
  return current.version;
}

// Resolving the name, reading the version and updating all go through the families passed in, not
// through s.services(), so that one call does not mix two sets of them.
base::Result<UpdateTestOutput> handleUpdateTest(Server& s, const api::Families& families,
                                                const base::Context& ctx,
                                                const UpdateTestInput& in) {
  UpdateTestOutput out;
  auto failed = [&](std::string text) {
    out.Error = std::move(text);
    return out;
  };
  if (in.TestNameOrID.empty()) return failed("test_name_or_id is required");
  if (in.YAMLContent.empty()) return failed("yaml_content is required");
  // The content is checked before anything is sent: an update replaces every
  // block of the remote test.
  auto content = config::ParseLocalTest(in.YAMLContent);
  if (!content.ok()) return failed("failed to parse YAML: " + content.error().text());
  // Blocks are required here because an update without them would leave nothing to put in place of
  // the ones it replaces.
  if (std::string refused = refusedTestContent(in.YAMLContent, {.blocks_required = true}, true);
      !refused.empty()) {
    return failed(std::move(refused));
  }
  // Converted before the organisation check and the id lookup, so content that cannot become tasks
  // is refused without resolving the test.
  auto tasks = sync::testContentTasks(*content);
  if (!tasks.ok()) {
    // This error describes the content itself rather than a parsing problem, so its text completes
    // a sentence about yaml_content.
    if (base::As<sync::NotPulledContent>(tasks.error())) {
      return failed("yaml_content is " + tasks.error().text());
    }
    return failed("failed to parse YAML: " + tasks.error().text());
  }
  if (std::string blocked = s.orgMismatchMessage(ctx); !blocked.empty()) return failed(blocked);

  auto test_id = s.resolveTestID(ctx, families, in.TestNameOrID);
  if (!test_id.ok()) {
    if (auto setup = s.compositeProjectSetupError(test_id.error())) return *setup;
    return failed(test_id.error().text());
  }

  api::UpdateTestRequest req;
  req.TestID = *test_id;
  req.tasks = std::move(*tasks);
  req.app_id = in.AppID;
  // The expected version is what lets the service notice that the remote test has moved on; force
  // gives up that guard.
  if (!in.Force) {
    auto base = updateBaseVersion(s, families.tests, ctx, *content, in.TestNameOrID, *test_id);
    if (!base.ok()) return failed("update failed: " + base.error().text());
    req.expected_version = *base;
  }
  auto updated = families.tests.UpdateTest(ctx, req);
  if (!updated.ok()) {
    // Kept apart from other failures because the caller can act on it by repeating the call with
    // force.
    if (api::IsTestVersionConflict(updated.error())) {
      return failed(
          "Version conflict: remote test has been modified. Use force=true to overwrite.");
    }
    return failed("update failed: " + updated.error().text());
  }
  out.Success = true;
  out.TestID = updated->id;
  out.NewVersion = updated->version;
  out.EditorURL = execution::TestEditPageURL(s.devMode(), *test_id);
  return out;
}

base::Result<DeleteTestOutput> handleDeleteTest(Server& s, const base::Context& ctx,
                                                const DeleteTestInput& in) {
  DeleteTestOutput out;
  if (in.TestNameOrID.empty()) {
    out.Error = "test_name_or_id is required";
    return out;
  }
  if (std::string blocked = s.orgMismatchMessage(ctx); !blocked.empty()) {
    out.Error = std::move(blocked);
    return out;
  }
  // An error means the lookup itself failed, and nothing is deleted. A name without a linked
  // remote id is not an error but gives an empty string.
  auto remote = s.localTestRemoteID(in.TestNameOrID);
  if (!remote.ok()) {
    if (auto setup = s.compositeProjectSetupError(remote.error())) return *setup;
    out.Error = remote.error().text();
    return out;
  }
  // An alias linked to a remote test is replaced by that test's id; any other input is sent to the
  // service unchanged, as an id.
  const std::string id = remote->empty() ? in.TestNameOrID : *remote;
  auto deleted = s.services().tests.DeleteTest(ctx, id);
  if (!deleted.ok()) {
    out.Error = "failed to delete test: " + deleted.error().text();
    return out;
  }
  out.Success = true;
  out.Message = deleted->message;
  return out;
}

// The definition is moved into the registration, so the caller must not use it afterwards. The
// registered lambda holds the server by reference, so the server must outlive every call of the
// tool.
template <class In, class Out>
void addTestTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def,
                 base::Result<Out> (*handler)(Server&, const base::Context&, const In&)) {
  protocol::AddTypedTool<In, Out>(
      protocol_server, std::move(def),
      [&server, handler](const base::Context& ctx, const protocol::CallRequest&, const In& in) {
        return protocol::TypedAnswerOf(handler(server, ctx, in));
      });
}

// The same for a handler of the service: the call's families are taken once
// and handed to it, so that it resolves and acts under one key.
template <class In, class Out>
void addTestTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def,
                 base::Result<Out> (*handler)(Server&, const api::Families&, const base::Context&,
                                              const In&)) {
  protocol::AddTypedTool<In, Out>(
      protocol_server, std::move(def),
      [&server, handler](const base::Context& ctx, const protocol::CallRequest&, const In& in) {
        // The local shared pointer keeps the families alive until the handler has returned, as the
        // handler only receives a reference.
        const std::shared_ptr<const api::Families> families = server.callFamilies();
        return protocol::TypedAnswerOf(handler(server, *families, ctx, in));
      });
}

// Taking the handler as a template argument yields a plain function without captured state, which
// is what a BindTool pointer needs. The handler's signature picks the overload: handleUpdateTest
// takes the families and gets the second, the other four get the first.
template <auto Handler>
void bindTestTool(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  addTestTool(server, protocol_server, def, Handler);
}

}  // namespace

std::span<const ToolBinding> testToolBindings() {
  // Static, because the returned span only points at the rows and must stay valid after the call.
  // No row sets a scope, so each serves every profile, and each name must equal its catalogue name
  // for the join to find it.
  static constexpr ToolBinding kBindings[] = {
      {"list_tests", bindTestTool<&handleListTests>},
      {"list_remote_tests", bindTestTool<&handleListRemoteTests>},
      {"create_test", bindTestTool<&handleCreateTest>},
      {"update_test", bindTestTool<&handleUpdateTest>},
      {"delete_test", bindTestTool<&handleDeleteTest>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
