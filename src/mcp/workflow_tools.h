// The workflow tools: create, delete, list and the editor address, and the
// stored settings and test list of one workflow. Failures sit in the output
// records; only the test-list tools return a project setup error (composite
// profiles).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/declare.h"
#include "base/json/value.h"

namespace tamso::api {
// Declared but not defined, as the handlers below take it only by reference. Code that reads its
// members must include the defining header itself.
struct Families;
}  // namespace tamso::api

namespace tamso::mcp::protocol {
// A declaration is enough to name the template as a return type in a prototype. Code that defines
// or calls the two test-list handlers needs the full definition, since the result is returned by
// value.
template <class Out>
struct TypedAnswer;
}

namespace tamso::mcp {

class Server;

struct CreateWorkflowInput {
  std::string name;
  std::vector<std::string> test_ids;
};
// Declares the JSON form only; the field list is a separate definition, as
// TAMSO_JSON_RECORD_FIELDS gives for Envelope in src/outcome/outcome.cpp. A member added to the
// struct needs an entry in that list too, or it stays out of the JSON.
TAMSO_JSON_RECORD_DECLARE(CreateWorkflowInput);

struct CreateWorkflowOutput {
  // Starts false, here and in the other outputs that have it, so a handler that returns early with
  // only error filled already reports a failure. The success path has to set it.
  bool success = false;
  std::string workflow_id;
  std::string workflow_name;
  std::string workflow_url;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(CreateWorkflowOutput);

struct DeleteWorkflowInput {
  std::string workflow_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteWorkflowInput);

struct DeleteWorkflowOutput {
  bool success = false;
  std::string message;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DeleteWorkflowOutput);

struct ListWorkflowsInput {
  int64_t limit = 0;
  int64_t offset = 0;
};
TAMSO_JSON_RECORD_DECLARE(ListWorkflowsInput);

struct WorkflowInfo {
  std::string name;
  std::string id;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowInfo);

// Has no success flag, unlike the other outputs. An empty workflows list alone does not tell "no
// workflows" from a failed call; error has to be looked at as well.
struct ListWorkflowsOutput {
  std::vector<WorkflowInfo> workflows;
  int64_t total = 0;
  // Zero can serve as the end mark because a following page never begins at offset 0.
  int64_t next_offset = 0;  // 0: none follow
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ListWorkflowsOutput);

struct OpenWorkflowEditorInput {
  std::string workflow_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(OpenWorkflowEditorInput);

struct OpenWorkflowEditorOutput {
  bool success = false;
  std::string workflow_id;
  std::string workflow_url;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(OpenWorkflowEditorOutput);

// get_workflow_settings and the two clear tools.
struct GetWorkflowSettingsInput {
  // The two aliases below are this same type, not copies of it: a member added here also becomes
  // an input of both clear tools, and overloads cannot tell the three apart.
  std::string workflow_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(GetWorkflowSettingsInput);
using ClearWorkflowLocationInput = GetWorkflowSettingsInput;
using ClearWorkflowAppInput = GetWorkflowSettingsInput;

struct SetWorkflowLocationInput {
  std::string workflow_name_or_id;
  // The default 0 is itself a valid coordinate, so the record alone cannot show whether a latitude
  // or longitude was left out or given as 0.
  double latitude = 0;
  double longitude = 0;
};
TAMSO_JSON_RECORD_DECLARE(SetWorkflowLocationInput);

struct SetWorkflowAppInput {
  std::string workflow_name_or_id;
  // Plain strings, so within the record an app id that was left out and one given as "" look the
  // same.
  std::string ios_app_id;
  std::string android_app_id;
};
TAMSO_JSON_RECORD_DECLARE(SetWorkflowAppInput);

struct AddTestsToWorkflowInput {
  std::string workflow_name_or_id;
  std::vector<std::string> test_names_or_ids;
};
TAMSO_JSON_RECORD_DECLARE(AddTestsToWorkflowInput);

// Has the same members as AddTestsToWorkflowInput but is a type of its own, so either tool's input
// can change without touching the other.
struct RemoveTestsFromWorkflowInput {
  std::string workflow_name_or_id;
  std::vector<std::string> test_names_or_ids;
};
TAMSO_JSON_RECORD_DECLARE(RemoveTestsFromWorkflowInput);

struct WorkflowSettingsOutput {
  bool success = false;
  std::string workflow_id;
  bool override_location = false;
  // Optional, so a configuration that is absent stays distinct from one that is present but an
  // empty object. The override flag beside it is a separate value; neither member enforces
  // agreement with the other.
  std::optional<base::json::Object> location_config;
  bool override_build_config = false;
  std::optional<base::json::Object> build_config;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(WorkflowSettingsOutput);

// Shared by the four set and clear handlers. It carries no settings back, so a caller that wants
// the resulting values has to ask handleGetWorkflowSettings.
struct SimpleSuccessOutput {
  bool success = false;
  std::string message;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(SimpleSuccessOutput);

struct AddTestsToWorkflowOutput {
  bool success = false;
  std::string workflow_id;
  // Two lists rather than one count, so a caller can see which tests went in and which did not
  // even when the call as a whole succeeds.
  std::vector<std::string> added;
  std::vector<std::string> skipped;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(AddTestsToWorkflowOutput);

struct RemoveTestsFromWorkflowOutput {
  bool success = false;
  std::string workflow_id;
  std::vector<std::string> removed;
  std::vector<std::string> not_found;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(RemoveTestsFromWorkflowOutput);

CreateWorkflowOutput handleCreateWorkflow(Server& server, const api::Families& families,
                                          const base::Context& ctx, const CreateWorkflowInput& in);
DeleteWorkflowOutput handleDeleteWorkflow(Server& server, const api::Families& families,
                                          const base::Context& ctx, const DeleteWorkflowInput& in);
// Takes no Families, and neither does handleOpenWorkflowEditor; what these two need has to come
// from the server, the context or the input.
ListWorkflowsOutput handleListWorkflows(Server& server, const base::Context& ctx,
                                        const ListWorkflowsInput& in);
OpenWorkflowEditorOutput handleOpenWorkflowEditor(Server& server, const base::Context& ctx,
                                                  const OpenWorkflowEditorInput& in);

WorkflowSettingsOutput handleGetWorkflowSettings(Server& server, const api::Families& families,
                                                 const base::Context& ctx,
                                                 const GetWorkflowSettingsInput& in);
SimpleSuccessOutput handleSetWorkflowLocation(Server& server, const api::Families& families,
                                              const base::Context& ctx,
                                              const SetWorkflowLocationInput& in);
SimpleSuccessOutput handleClearWorkflowLocation(Server& server, const api::Families& families,
                                                const base::Context& ctx,
                                                const ClearWorkflowLocationInput& in);
SimpleSuccessOutput handleSetWorkflowApp(Server& server, const api::Families& families,
                                         const base::Context& ctx, const SetWorkflowAppInput& in);
SimpleSuccessOutput handleClearWorkflowApp(Server& server, const api::Families& families,
                                           const base::Context& ctx,
                                           const ClearWorkflowAppInput& in);
// Wrapped in TypedAnswer, unlike the handlers above, because a project setup error has to travel
// beside the output record. Callers must deal with that case before they read the record.
protocol::TypedAnswer<AddTestsToWorkflowOutput> handleAddTestsToWorkflow(
    Server& server, const api::Families& families, const base::Context& ctx,
    const AddTestsToWorkflowInput& in);
protocol::TypedAnswer<RemoveTestsFromWorkflowOutput> handleRemoveTestsFromWorkflow(
    Server& server, const api::Families& families, const base::Context& ctx,
    const RemoveTestsFromWorkflowInput& in);

}  // namespace tamso::mcp
