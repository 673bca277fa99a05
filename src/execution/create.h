// Creating tests and workflows on the service, and the web-app addresses at
// which they are edited. Nothing is printed and no browser is opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json/declare.h"
#include "config/project_context.h"

namespace tamso::api {
class AccountService;
class AppsService;
struct Families;
class LibraryService;
class TagsService;
class TestsService;
class VariablesService;
class WorkflowsService;
}  // namespace tamso::api

namespace tamso::execution {

struct CreateTestParams {
  std::string Name;
  std::string Platform;     // "ios" or "android", any case, blanks allowed
  std::string YAMLContent;  // a test definition; may be empty
  std::string AppID;
  std::string OrgID;
  std::vector<std::string> ModuleNamesOrIDs;
  std::vector<std::string> Tags;
  const config::ProjectContext* Project = nullptr;  // may be absent
  bool AllowEmpty = false;
  bool DevMode = false;
};

struct CreateTestResult {
  std::string test_id;
  std::string test_name;
  std::string test_url;
};
TAMSO_JSON_RECORD_DECLARE(CreateTestResult);

struct CreateWorkflowParams {
  std::string Name;
  std::vector<std::string> TestIDs;
  std::string Owner;
  bool DevMode = false;
};

struct CreateWorkflowResult {
  std::string workflow_id;
  std::string workflow_name;
  std::string workflow_url;
};
TAMSO_JSON_RECORD_DECLARE(CreateWorkflowResult);

struct OpenTestEditorParams {
  std::string TestNameOrID;
  std::string TestsDir;
  bool DevMode = false;
};
struct OpenTestEditorResult {
  std::string test_id;
  std::string test_url;
};
TAMSO_JSON_RECORD_DECLARE(OpenTestEditorResult);

struct OpenWorkflowEditorParams {
  std::string WorkflowNameOrID;
  bool DevMode = false;
};
struct OpenWorkflowEditorResult {
  std::string workflow_id;
  std::string workflow_url;
};
TAMSO_JSON_RECORD_DECLARE(OpenWorkflowEditorResult);

// The families creating a test calls.
struct CreateTestServices {
  const api::AccountService& account;  // the organisation, when the params name none
  const api::AppsService& apps;
  const api::LibraryService& library;  // the modules
  const api::TagsService& tags;
  const api::TestsService& tests;
  const api::VariablesService& variables;  // the global variables of a build name
};
// The families creating a test calls, out of the service's.
CreateTestServices createTestServicesOf(const api::Families& families);
base::Result<CreateTestResult> CreateTestWithServices(const base::Context& ctx,
                                                      const CreateTestServices& services,
                                                      const CreateTestParams& params);
// The one app id that the project's build profiles and platform
// configurations bind to the platform; empty when none.
base::Result<std::string> ResolveCanonicalConfiguredAppID(const config::ProjectContext* project,
                                                          std::string_view platform);

base::Result<CreateWorkflowResult> CreateWorkflow(const base::Context& ctx,
                                                  const api::WorkflowsService& workflows,
                                                  const CreateWorkflowParams& params);

// The web app's page that edits a test's blocks: "<app>/tests/<id>/edit" on
// the web app of config::GetAppURL(dev_mode).
std::string TestEditPageURL(bool dev_mode, std::string_view test_id);

OpenTestEditorResult OpenTestEditor(const OpenTestEditorParams& params);
OpenWorkflowEditorResult OpenWorkflowEditor(const OpenWorkflowEditorParams& params);

}  // namespace tamso::execution
