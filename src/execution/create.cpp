#include "execution/create.h"

#include <fmt/format.h>

#include <set>

#include "api/client.h"
#include "base/text.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "config/local_tests.h"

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

std::string testEditorURL(bool dev_mode, std::string_view test_id) {
  return fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(dev_mode),
                     base::url::QueryEscape(test_id));
}

std::string workflowEditorURL(bool dev_mode, std::string_view workflow_id) {
  return fmt::format("{}/workflows/{}", config::GetAppURL(dev_mode),
                     base::url::PathEscape(workflow_id));
}

}  // namespace

base::Result<CreateTestResult> CreateTest(const base::Context& ctx, const std::string& api_key,
                                          const CreateTestParams& params) {
  api::Client client = api::NewClientWithDevMode(api_key, params.DevMode);
  return CreateTestWithClient(ctx, &client, params);
}

base::Result<CreateTestResult> CreateTestWithClient(const base::Context&, const api::Client* client,
                                                    const CreateTestParams&) {
  if (!client) return base::Error("failed to create test: authenticated client is required");
  return base::Error("failed to create test: not built yet");
}

base::Result<std::string> ResolveCanonicalConfiguredAppID(const config::ProjectContext* project,
                                                          std::string_view platform) {
  if (!project) return std::string();
  const std::string wanted = base::text::ToLower(base::text::TrimSpace(platform));
  if (wanted != "ios" && wanted != "android") return std::string();
  std::set<std::string> ids;
  for (const auto& profile : project->Aggregate.Profiles) {
    for (const auto& configuration : profile.Configurations) {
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

base::Result<CreateWorkflowResult> CreateWorkflow(const base::Context& ctx,
                                                  const std::string& api_key,
                                                  const CreateWorkflowParams& params) {
  api::Client client = api::NewClientWithDevMode(api_key, params.DevMode);
  api::CLICreateWorkflowRequest req;
  req.name = params.Name;
  req.tests = params.TestIDs;
  req.schedule = "No Schedule";
  req.owner = params.Owner;
  auto created = client.CreateWorkflow(ctx, req);
  if (!created.ok()) return base::Error::Wrap("failed to create workflow", created.error());
  CreateWorkflowResult result;
  result.workflow_id = created->data.id;
  result.workflow_name = params.Name;
  result.workflow_url = workflowEditorURL(params.DevMode, result.workflow_id);
  return result;
}

OpenTestEditorResult OpenTestEditor(const OpenTestEditorParams& params) {
  std::string test_id = params.TestNameOrID;
  if (!base::text::TrimSpace(params.TestsDir).empty()) {
    auto remote = config::GetLocalTestRemoteID(params.TestsDir, params.TestNameOrID);
    if (remote.ok() && !remote->empty()) test_id = *remote;
  }
  return {test_id, testEditorURL(params.DevMode, test_id)};
}

OpenWorkflowEditorResult OpenWorkflowEditor(const OpenWorkflowEditorParams& params) {
  return {params.WorkflowNameOrID, workflowEditorURL(params.DevMode, params.WorkflowNameOrID)};
}

}  // namespace tamso::execution
