/*
 * Implements the workflow tools: each handler takes a parsed input record and answers with an
 * output record whose error field carries the failure text. The tools that change an existing
 * workflow check their arguments first, then the organisation guard, then resolve the reference to
 * an id, and only then send the change, so a refused call leaves the workflow as it was. Creating
 * has no reference to resolve, and the read-only tools skip the guard. The two membership tools
 * read the workflow's test list, work out a new list locally and send that whole list back. The
 * table at the end pairs each tool name with its handler.
 */
#include "mcp/workflow_tools.h"

#include <fmt/format.h>

#include <set>
#include <utility>

#include "api/account_service.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/families.h"
#include "api/records.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/json/record.h"
#include "execution/create.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "mcp/tool_page.h"

namespace tamso::mcp {

// The field names here are the tool's wire names, and the strings beside the input fields describe
// them to the client. The handler does not resolve test_ids, so unlike the membership tools it
// takes ids and not test names.
TAMSO_JSON_RECORD_FIELDS(CreateWorkflowInput) {
  field("name", &Self::name, "Workflow name");
  field("test_ids", &Self::test_ids, kOmitEmpty, "Optional test IDs to include in workflow");
}

TAMSO_JSON_RECORD_FIELDS(CreateWorkflowOutput) {
  field("success", &Self::success);
  field("workflow_id", &Self::workflow_id, kOmitEmpty);
  field("workflow_name", &Self::workflow_name, kOmitEmpty);
  field("workflow_url", &Self::workflow_url, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteWorkflowInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id,
        "Workflow name (alias from config) or UUID");
}

TAMSO_JSON_RECORD_FIELDS(DeleteWorkflowOutput) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

// Both fields may be left out. ToolPage::Of turns a limit of 0 or less into 200 and caps a larger
// one at 200, so limit 500 also gives 200; a negative offset becomes 0.
TAMSO_JSON_RECORD_FIELDS(ListWorkflowsInput) {
  field("limit", &Self::limit, kOmitEmpty,
        "Maximum number of workflows to return (1-200, default 200)");
  field("offset", &Self::offset, kOmitEmpty, "Offset for pagination (default 0)");
}

TAMSO_JSON_RECORD_FIELDS(WorkflowInfo) {
  field("name", &Self::name);
  field("id", &Self::id);
}

// There is no success field in this record, so a failed listing shows itself only by its error
// text. The total counts the whole catalogue and not the page returned.
TAMSO_JSON_RECORD_FIELDS(ListWorkflowsOutput) {
  field("workflows", &Self::workflows);
  field("total", &Self::total);
  field("next_offset", &Self::next_offset, kOmitEmpty,
        "The offset of the next page when more workflows follow");
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(OpenWorkflowEditorInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id, "Workflow name (from config) or UUID");
}

// The id and address carry no kOmitEmpty, unlike those of the create output, so they stay part of
// the answer's shape when the call fails.
TAMSO_JSON_RECORD_FIELDS(OpenWorkflowEditorOutput) {
  field("success", &Self::success);
  field("workflow_id", &Self::workflow_id);
  field("workflow_url", &Self::workflow_url);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetWorkflowSettingsInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id, "Workflow name (from config) or UUID");
}

// The ranges in these descriptions are only text for the client; handleSetWorkflowLocation does
// the checking.
TAMSO_JSON_RECORD_FIELDS(SetWorkflowLocationInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id, "Workflow name (from config) or UUID");
  field("latitude", &Self::latitude, "Latitude (-90 to 90)");
  field("longitude", &Self::longitude, "Longitude (-180 to 180)");
}

// Each app id is optional by itself, but handleSetWorkflowApp refuses a call that gives neither.
TAMSO_JSON_RECORD_FIELDS(SetWorkflowAppInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id, "Workflow name (from config) or UUID");
  field("ios_app_id", &Self::ios_app_id, kOmitEmpty, "iOS app ID to override");
  field("android_app_id", &Self::android_app_id, kOmitEmpty, "Android app ID to override");
}

TAMSO_JSON_RECORD_FIELDS(AddTestsToWorkflowInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id, "Workflow name (from config) or UUID");
  field("test_names_or_ids", &Self::test_names_or_ids, "Test names (from config) or UUIDs to add");
}

TAMSO_JSON_RECORD_FIELDS(RemoveTestsFromWorkflowInput) {
  field("workflow_name_or_id", &Self::workflow_name_or_id, "Workflow name (from config) or UUID");
  field("test_names_or_ids", &Self::test_names_or_ids,
        "Test names (from config) or UUIDs to remove");
}

// Each override flag is reported next to its stored configuration, so a client can tell whether
// the override is on separately from what is stored. The two configurations are optional objects.
TAMSO_JSON_RECORD_FIELDS(WorkflowSettingsOutput) {
  field("success", &Self::success);
  field("workflow_id", &Self::workflow_id, kOmitEmpty);
  field("override_location", &Self::override_location);
  field("location_config", &Self::location_config, kOptional);
  field("override_build_config", &Self::override_build_config);
  field("build_config", &Self::build_config, kOptional);
  field("error", &Self::error, kOmitEmpty);
}

// Shared by the four tools that set or clear a location or an app override.
TAMSO_JSON_RECORD_FIELDS(SimpleSuccessOutput) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

// The added and skipped lists hold the references as the caller wrote them, names or ids, and not
// the resolved ids.
TAMSO_JSON_RECORD_FIELDS(AddTestsToWorkflowOutput) {
  field("success", &Self::success);
  field("workflow_id", &Self::workflow_id, kOmitEmpty);
  field("added", &Self::added, kOmitEmpty);
  field("skipped", &Self::skipped, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

// A reference lands in not_found when it resolves to a test that the workflow does not hold. A
// reference that cannot be resolved at all fails the whole call instead.
TAMSO_JSON_RECORD_FIELDS(RemoveTestsFromWorkflowOutput) {
  field("success", &Self::success);
  field("workflow_id", &Self::workflow_id, kOmitEmpty);
  field("removed", &Self::removed, kOmitEmpty);
  field("not_found", &Self::not_found, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

namespace {

// The workflows one answer holds at most, and the page the catalogue is read in.
constexpr int kWorkflowPage = 200;

// Shared by the handlers and membershipWorkflow so that a missing reference gives the same text
// from each of them.
constexpr char kWorkflowRefRequired[] = "workflow_name_or_id is required";

// The record's failure: success false and the text.
template <class Out>
Out workflowFailure(std::string text) {
  // Works for any output record with an error field. The rest keeps its defaults, so a failure
  // answer carries no partial results, such as tests already sorted into added or skipped.
  Out out;
  out.error = std::move(text);
  return out;
}

// The guard and the resolution that every changing settings tool runs
// after its own checks, through the call's families: the workflow's id, or
// the record's error text.
base::Result<std::string> guardedWorkflowID(Server& server, const api::Families& families,
                                            const base::Context& ctx, const std::string& ref) {
  // An empty message means that nothing blocks the call. The guard comes before the resolution, so
  // a blocked call ends without looking the workflow up.
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return base::Error(std::move(blocked));
  }
  return server.resolveWorkflowID(ctx, families, ref);
}

// The workflow's current test list, resolved and read for the two
// membership tools: the workflow or the record's error text.
base::Result<api::Workflow> membershipWorkflow(Server& server, const api::Families& families,
                                               const base::Context& ctx, const std::string& ref,
                                               const std::vector<std::string>& tests) {
  // Empty arguments are refused before the guard and the lookup, so a malformed call costs no
  // request to the service.
  if (ref.empty()) return base::Error(kWorkflowRefRequired);
  if (tests.empty()) return base::Error("test_names_or_ids must contain at least one test");
  // TAMSO_TRY returns early with the guard's or the resolver's error, whose text the callers put
  // into their record unchanged.
  std::string id = TAMSO_TRY(guardedWorkflowID(server, families, ctx, ref));
  auto workflow = families.workflows.GetWorkflow(ctx, id);
  if (!workflow.ok()) return base::Error("failed to get workflow: " + workflow.error().text());
  // Both callers send their update to workflow->id and report it, so the resolved id fills in when
  // the service's answer carries none.
  if (workflow->id.empty()) workflow->id = id;
  return std::move(*workflow);
}

// A test reference of the membership tools resolved to its id; a project
// setup error of the composite profiles comes back in `returned`.
base::Result<std::string> membershipTestID(Server& server, const api::Families& families,
                                           const base::Context& ctx, const std::string& ref,
                                           std::optional<base::Error>& returned) {
  // There are two ways to fail. An ordinary failure comes back as an error that names the
  // reference; a project setup error also fills `returned`, which the callers must look at first,
  // because the result is an error in both cases.
  auto id = server.resolveTestID(ctx, families, ref);
  if (id.ok()) return std::move(*id);
  returned = server.compositeProjectSetupError(id.error());
  return base::Error("failed to resolve test '" + ref + "': " + id.error().text());
}

}  // namespace

CreateWorkflowOutput handleCreateWorkflow(Server& server, const api::Families& families,
                                          const base::Context& ctx, const CreateWorkflowInput& in) {
  using Out = CreateWorkflowOutput;
  // The name is checked before the organisation guard and the key validation. guardedWorkflowID
  // does not fit here, as there is no existing workflow to resolve, so the guard is called
  // directly.
  if (in.name.empty()) return workflowFailure<Out>("name is required");
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return workflowFailure<Out>(std::move(blocked));
  }
  // The key is validated for the user id it belongs to, which becomes the new workflow's owner.
  // Creation therefore cannot go ahead when validation fails.
  auto owner = families.account.ValidateAPIKey(ctx);
  if (!owner.ok()) {
    return workflowFailure<Out>("Failed to validate API key: " + owner.error().text());
  }
  auto created = execution::CreateWorkflow(
      ctx, families.workflows,
      {.Name = in.name, .TestIDs = in.test_ids, .Owner = owner->user_id, .DevMode = false});
  // The creation error is passed on without a prefix, unlike the service failures of the other
  // handlers.
  if (!created.ok()) return workflowFailure<Out>(created.error().text());
  return Out{.success = true,
             .workflow_id = created->workflow_id,
             .workflow_name = created->workflow_name,
             .workflow_url = created->workflow_url};
}

DeleteWorkflowOutput handleDeleteWorkflow(Server& server, const api::Families& families,
                                          const base::Context& ctx, const DeleteWorkflowInput& in) {
  using Out = DeleteWorkflowOutput;
  if (in.workflow_name_or_id.empty()) return workflowFailure<Out>(kWorkflowRefRequired);
  // The deletion uses the resolved id and not the caller's text, so a name from the config and a
  // UUID take the same path from here on.
  auto id = guardedWorkflowID(server, families, ctx, in.workflow_name_or_id);
  if (!id.ok()) return workflowFailure<Out>(id.error().text());
  auto deleted = families.workflows.DeleteWorkflow(ctx, *id);
  if (!deleted.ok()) {
    return workflowFailure<Out>("failed to delete workflow: " + deleted.error().text());
  }
  // The message is the one the service answered with, not a text built here.
  return Out{.success = true, .message = deleted->message};
}

ListWorkflowsOutput handleListWorkflows(Server& server, const base::Context& ctx,
                                        const ListWorkflowsInput& in) {
  // Reads through the server's own services, as this handler is given no families.
  ListWorkflowsOutput out;
  // The whole catalogue, so that the total is the organisation's; the
  // answer is one page of it.
  auto all = server.services().workflows.ListAllWorkflows(ctx, kWorkflowPage);
  if (!all.ok()) {
    out.error = "failed to list workflows: " + all.error().text();
    return out;
  }
  // With 450 workflows and no limit, offset 200 covers items 200 to 399 and gives next_offset 400;
  // offset 400 covers the last 50 and gives 0.
  const ToolPage page = ToolPage::Of(in.limit, in.offset, kWorkflowPage, kWorkflowPage);
  out.total = static_cast<int64_t>(all->size());
  // first() and end() are both clamped to the list's size, so an offset past the end gives an
  // empty page with the right total instead of an index out of range.
  for (size_t i = page.first(all->size()); i < page.end(all->size()); ++i) {
    out.workflows.push_back({.name = (*all)[i].name, .id = (*all)[i].id});
  }
  // 0 can stand for "no more" because the limit is at least 1, so a page that follows another
  // starts at offset 1 or later.
  out.next_offset = page.next(all->size());
  return out;
}

OpenWorkflowEditorOutput handleOpenWorkflowEditor(Server&, const base::Context&,
                                                  const OpenWorkflowEditorInput& in) {
  // An empty reference is the only failure this handler reports; the result of OpenWorkflowEditor
  // is used without an error check.
  if (in.workflow_name_or_id.empty()) {
    return workflowFailure<OpenWorkflowEditorOutput>(kWorkflowRefRequired);
  }
  // The reference is handed over as the caller wrote it. Neither the server nor the context is
  // used, so neither the organisation guard nor resolveWorkflowID runs here.
  execution::OpenWorkflowEditorResult opened =
      execution::OpenWorkflowEditor({.WorkflowNameOrID = in.workflow_name_or_id, .DevMode = false});
  return {.success = true,
          .workflow_id = std::move(opened.workflow_id),
          .workflow_url = std::move(opened.workflow_url)};
}

WorkflowSettingsOutput handleGetWorkflowSettings(Server& server, const api::Families& families,
                                                 const base::Context& ctx,
                                                 const GetWorkflowSettingsInput& in) {
  using Out = WorkflowSettingsOutput;
  if (in.workflow_name_or_id.empty()) return workflowFailure<Out>(kWorkflowRefRequired);
  // Reading changes nothing, so the reference is resolved directly, without the organisation guard
  // that guardedWorkflowID adds.
  auto id = server.resolveWorkflowID(ctx, families, in.workflow_name_or_id);
  if (!id.ok()) return workflowFailure<Out>(id.error().text());
  auto workflow = families.workflows.GetWorkflow(ctx, *id);
  if (!workflow.ok()) {
    return workflowFailure<Out>("failed to get workflow: " + workflow.error().text());
  }
  // The id reported is the resolved one, so a caller who gave a name learns the id behind it. The
  // configurations are moved out, as the workflow is not used again.
  return Out{.success = true,
             .workflow_id = *id,
             .override_location = workflow->override_location,
             .location_config = std::move(workflow->location_config),
             .override_build_config = workflow->override_build_config,
             .build_config = std::move(workflow->build_config)};
}

SimpleSuccessOutput handleSetWorkflowLocation(Server& server, const api::Families& families,
                                              const base::Context& ctx,
                                              const SetWorkflowLocationInput& in) {
  using Out = SimpleSuccessOutput;
  if (in.workflow_name_or_id.empty()) return workflowFailure<Out>(kWorkflowRefRequired);
  // Both ends of each range are accepted: a latitude of 90 passes and 90.5 is refused. The checks
  // run before the guard, so a bad coordinate never reaches the service.
  if (in.latitude < -90 || in.latitude > 90) {
    return workflowFailure<Out>("latitude must be between -90 and 90");
  }
  if (in.longitude < -180 || in.longitude > 180) {
    return workflowFailure<Out>("longitude must be between -180 and 180");
  }
  auto id = guardedWorkflowID(server, families, ctx, in.workflow_name_or_id);
  if (!id.ok()) return workflowFailure<Out>(id.error().text());
  // The full values are sent. Only the message below is rounded to six decimals, so 37.5 is shown
  // as 37.500000.
  base::json::Object location{{"latitude", in.latitude}, {"longitude", in.longitude}};
  if (auto s = families.workflows.UpdateWorkflowLocationConfig(ctx, *id, &location, true);
      !s.ok()) {
    return workflowFailure<Out>("failed to set location: " + s.error().text());
  }
  return Out{.success = true,
             .message = fmt::format("Location set to {:.6f}, {:.6f} with override enabled",
                                    in.latitude, in.longitude)};
}

SimpleSuccessOutput handleClearWorkflowLocation(Server& server, const api::Families& families,
                                                const base::Context& ctx,
                                                const ClearWorkflowLocationInput& in) {
  using Out = SimpleSuccessOutput;
  if (in.workflow_name_or_id.empty()) return workflowFailure<Out>(kWorkflowRefRequired);
  auto id = guardedWorkflowID(server, families, ctx, in.workflow_name_or_id);
  if (!id.ok()) return workflowFailure<Out>(id.error().text());
  // The same service call as for setting a location, here with no object and with the override
  // flag off.
  if (auto s = families.workflows.UpdateWorkflowLocationConfig(ctx, *id, nullptr, false); !s.ok()) {
    return workflowFailure<Out>("failed to clear location: " + s.error().text());
  }
  return Out{.success = true, .message = "Location override cleared"};
}

SimpleSuccessOutput handleSetWorkflowApp(Server& server, const api::Families& families,
                                         const base::Context& ctx, const SetWorkflowAppInput& in) {
  using Out = SimpleSuccessOutput;
  if (in.workflow_name_or_id.empty()) return workflowFailure<Out>(kWorkflowRefRequired);
  // Without this check a call with no app would rewrite the stored configuration unchanged and
  // still switch the override on.
  if (in.ios_app_id.empty() && in.android_app_id.empty()) {
    return workflowFailure<Out>("at least one of ios_app_id or android_app_id is required");
  }
  auto id = guardedWorkflowID(server, families, ctx, in.workflow_name_or_id);
  if (!id.ok()) return workflowFailure<Out>(id.error().text());
  const api::AppsService& apps = families.apps;
  const api::WorkflowsService& workflows = families.workflows;
  // Both apps are looked up before anything is written, so a bad Android id cannot leave a call
  // half applied with only the iOS app changed.
  if (!in.ios_app_id.empty() && !apps.GetApp(ctx, in.ios_app_id).ok()) {
    return workflowFailure<Out>("iOS app '" + in.ios_app_id + "' not found");
  }
  if (!in.android_app_id.empty() && !apps.GetApp(ctx, in.android_app_id).ok()) {
    return workflowFailure<Out>("Android app '" + in.android_app_id + "' not found");
  }
  // The stored overrides are read first so that the other platform's app
  // stays; without them nothing is sent.
  auto workflow = workflows.GetWorkflow(ctx, *id);
  if (!workflow.ok()) {
    return workflowFailure<Out>("failed to get workflow: " + workflow.error().text());
  }
  // The workflow's build configuration from the service, edited in place and sent back.
  base::json::Object build_config = workflow->build_config.value_or(base::json::Object{});
  // Only the platforms given are replaced. If the stored configuration has iOS app A and Android
  // app B, a call with just ios_app_id C sends C and B. A workflow with no stored configuration
  // starts from an empty object.
  if (!in.ios_app_id.empty()) build_config["ios_build"] = {{"app_id", in.ios_app_id}};
  if (!in.android_app_id.empty()) build_config["android_build"] = {{"app_id", in.android_app_id}};
  if (auto s = workflows.UpdateWorkflowBuildConfig(ctx, *id, &build_config, true); !s.ok()) {
    return workflowFailure<Out>("failed to set app config: " + s.error().text());
  }
  return Out{.success = true, .message = "App config set with override enabled"};
}

SimpleSuccessOutput handleClearWorkflowApp(Server& server, const api::Families& families,
                                           const base::Context& ctx,
                                           const ClearWorkflowAppInput& in) {
  using Out = SimpleSuccessOutput;
  if (in.workflow_name_or_id.empty()) return workflowFailure<Out>(kWorkflowRefRequired);
  auto id = guardedWorkflowID(server, families, ctx, in.workflow_name_or_id);
  if (!id.ok()) return workflowFailure<Out>(id.error().text());
  // Clears the overrides of both platforms together: no configuration object is sent and the flag
  // goes off. There is no way to clear just one platform through this tool.
  if (auto s = families.workflows.UpdateWorkflowBuildConfig(ctx, *id, nullptr, false); !s.ok()) {
    return workflowFailure<Out>("failed to clear app config: " + s.error().text());
  }
  return Out{.success = true, .message = "App override cleared"};
}

protocol::TypedAnswer<AddTestsToWorkflowOutput> handleAddTestsToWorkflow(
    Server& server, const api::Families& families, const base::Context& ctx,
    const AddTestsToWorkflowInput& in) {
  using Out = AddTestsToWorkflowOutput;
  auto workflow =
      membershipWorkflow(server, families, ctx, in.workflow_name_or_id, in.test_names_or_ids);
  if (!workflow.ok()) return {.output = workflowFailure<Out>(workflow.error().text())};
  // The set answers whether a test is already there, while the vector keeps the workflow's order,
  // with new tests appended at the end.
  std::set<std::string> present(workflow->tests.begin(), workflow->tests.end());
  std::vector<std::string> tests = workflow->tests;
  Out out;
  // Every reference is resolved before the single update below, so one that fails to resolve ends
  // the call with the workflow untouched, even when earlier ones had resolved.
  for (const std::string& ref : in.test_names_or_ids) {
    std::optional<base::Error> returned;
    auto id = membershipTestID(server, families, ctx, ref, returned);
    // This must come before the check of id: a setup error also leaves id failed, and would
    // otherwise end up as plain text in the record instead of as the answer's own error.
    if (returned) return {.output = Out{}, .error = std::move(returned)};
    if (!id.ok()) return {.output = workflowFailure<Out>(id.error().text())};
    if (present.count(*id)) {
      out.skipped.push_back(ref);
      continue;
    }
    // Recording the id at once also catches repeats within the call. For a workflow holding A and
    // B, the references B, C, C give skipped B and C, added C, and the list A, B, C.
    present.insert(*id);
    tests.push_back(*id);
    out.added.push_back(ref);
  }
  // When every reference was skipped the list is unchanged, so no update is sent and the call
  // still succeeds.
  if (!out.added.empty()) {
    if (auto s = families.workflows.UpdateWorkflowTests(ctx, workflow->id, tests); !s.ok()) {
      return {.output =
                  workflowFailure<Out>("failed to update workflow tests: " + s.error().text())};
    }
  }
  out.success = true;
  out.workflow_id = workflow->id;
  return {.output = std::move(out)};
}

protocol::TypedAnswer<RemoveTestsFromWorkflowOutput> handleRemoveTestsFromWorkflow(
    Server& server, const api::Families& families, const base::Context& ctx,
    const RemoveTestsFromWorkflowInput& in) {
  using Out = RemoveTestsFromWorkflowOutput;
  auto workflow =
      membershipWorkflow(server, families, ctx, in.workflow_name_or_id, in.test_names_or_ids);
  if (!workflow.ok()) return {.output = workflowFailure<Out>(workflow.error().text())};
  // Keeps one id for each reference in the caller's order, repeats included, because the sorting
  // into removed and not_found below pairs the two lists by index.
  std::vector<std::string> ids;
  for (const std::string& ref : in.test_names_or_ids) {
    std::optional<base::Error> returned;
    auto id = membershipTestID(server, families, ctx, ref, returned);
    if (returned) return {.output = Out{}, .error = std::move(returned)};
    if (!id.ok()) return {.output = workflowFailure<Out>(id.error().text())};
    ids.push_back(std::move(*id));
  }
  // With tests A, B, C and references to B and Z, `remaining` becomes A, C and `found` holds B, so
  // B is reported as removed and Z as not found. The order of the tests that stay is kept.
  std::set<std::string> removal(ids.begin(), ids.end());
  std::set<std::string> found;
  std::vector<std::string> remaining;
  for (const std::string& test : workflow->tests) {
    if (removal.count(test)) {
      found.insert(test);
    } else {
      remaining.push_back(test);
    }
  }
  Out out;
  // Writes back the caller's own wording: the resolved id decides the list, and the reference at
  // the same index goes into it. A test named twice is therefore reported twice.
  for (size_t i = 0; i < ids.size(); ++i) {
    (found.count(ids[i]) ? out.removed : out.not_found).push_back(in.test_names_or_ids[i]);
  }
  // The service receives the complete list that should remain, not the tests to take out.
  if (auto s = families.workflows.UpdateWorkflowTests(ctx, workflow->id, remaining); !s.ok()) {
    return {.output = workflowFailure<Out>("failed to update workflow tests: " + s.error().text())};
  }
  out.success = true;
  out.workflow_id = workflow->id;
  return {.output = std::move(out)};
}

// The names are what registration matches against the catalogue, so a renamed tool must change in
// both places. Handlers that return a plain record use BindRecordTool; the two that return a
// TypedAnswer, which can carry an error beside the record, need BindAnswerTool.
std::span<const ToolBinding> workflowToolBindings() {
  // The table is static because the returned span only points at it and must stay valid after the
  // call.
  static constexpr ToolBinding kBindings[] = {
      {"create_workflow", protocol::BindRecordTool<&handleCreateWorkflow>},
      {"delete_workflow", protocol::BindRecordTool<&handleDeleteWorkflow>},
      {"list_workflows", protocol::BindRecordTool<&handleListWorkflows>},
      {"open_workflow_editor", protocol::BindRecordTool<&handleOpenWorkflowEditor>},
      {"get_workflow_settings", protocol::BindRecordTool<&handleGetWorkflowSettings>},
      {"set_workflow_location", protocol::BindRecordTool<&handleSetWorkflowLocation>},
      {"clear_workflow_location", protocol::BindRecordTool<&handleClearWorkflowLocation>},
      {"set_workflow_app", protocol::BindRecordTool<&handleSetWorkflowApp>},
      {"clear_workflow_app", protocol::BindRecordTool<&handleClearWorkflowApp>},
      {"add_tests_to_workflow", protocol::BindAnswerTool<&handleAddTestsToWorkflow>},
      {"remove_tests_from_workflow", protocol::BindAnswerTool<&handleRemoveTestsFromWorkflow>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
