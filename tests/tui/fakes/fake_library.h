// The library screen's families: modules, scripts and organisation files,
// and the launch and global variables. fail_library fails every call.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "api/library.h"
#include "api/records.h"
#include "api/variables.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

// Serves the library and variable calls from fields that a test fills in. Reads return those
// fields, while adds, updates and deletes answer with an empty response or Ok and leave the fields
// untouched, so a list read after a delete still holds the deleted item. What a write was asked to
// do is seen in the log, which is written before `fail_library` is checked. The log base is
// virtual, so a class that combines this fake with others has one log for them all.
class FakeLibrary : public tamso::testing::UnfakedLibrary,
                    public tamso::testing::UnfakedVariables,
                    public virtual CallLog {
 public:
  api::CLIModulesListResponse modules;
  // Keyed by module id and separate from `modules`: a module a test both lists and opens needs an
  // entry in each.
  std::map<std::string, api::CLIModuleSingleResponse> module_details;
  api::OrgLaunchVariablesResponse launch_vars;
  api::GlobalVariablesResponse global_vars;
  api::CLIScriptListResponse scripts;
  // Keyed by script id; filling `scripts` does not make a script readable through GetScript.
  std::map<std::string, api::CLIScriptInfo> script_details;
  api::CLIOrgFileListResponse files;
  // Checked in every method after the call is recorded, and ahead of any lookup, so it hides a
  // "not found" answer while it is set.
  std::optional<base::Error> fail_library;

  base::Result<api::CLIModulesListResponse> ListModules(const base::Context&) const override {
    Record("ListModules");
    if (fail_library) return *fail_library;
    return modules;
  }
  base::Result<api::CLIModuleSingleResponse> GetModule(const base::Context&,
                                                       std::string_view id) const override {
    Record("GetModule " + std::string(id));
    if (fail_library) return *fail_library;
    // The map's keys are strings, so the view is copied into one for the lookup. An id without an
    // entry is an error, not an empty module.
    auto it = module_details.find(std::string(id));
    if (it == module_details.end()) return base::Error("Module not found");
    return it->second;
  }
  base::Result<api::CLIDeleteModuleResponse> DeleteModule(const base::Context&,
                                                          std::string_view id) const override {
    Record("DeleteModule " + std::string(id));
    if (fail_library) return *fail_library;
    return api::CLIDeleteModuleResponse{};
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    Record("ListOrgLaunchVariables");
    if (fail_library) return *fail_library;
    return launch_vars;
  }
  base::Result<api::OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context&, std::string_view key, std::string_view value,
      std::optional<std::string_view> description, std::optional<bool> is_secret) const override {
    Record("AddOrgLaunchVariable key=" + std::string(key) + " value=" + std::string(value) +
           " description=" + Opt(description) + " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::OrgLaunchVariableResponse{};
  }
  base::Result<api::OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context&, std::string_view id, std::optional<std::string_view> key,
      std::optional<std::string_view> value, std::optional<std::string_view> description,
      std::optional<bool> is_secret) const override {
    Record("UpdateOrgLaunchVariable " + std::string(id) + " key=" + Opt(key) + " value=" +
           Opt(value) + " description=" + Opt(description) + " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::OrgLaunchVariableResponse{};
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context&, std::string_view id) const override {
    Record("DeleteOrgLaunchVariable " + std::string(id));
    if (fail_library) return *fail_library;
    return api::OrgLaunchVariableDeleteResponse{};
  }
  base::Result<api::GlobalVariablesResponse> ListGlobalVariables(
      const base::Context&) const override {
    Record("ListGlobalVariables");
    if (fail_library) return *fail_library;
    return global_vars;
  }
  base::Result<api::GlobalVariableResponse> AddGlobalVariable(
      const base::Context&, std::string_view name, std::string_view value,
      std::optional<bool> is_secret) const override {
    Record("AddGlobalVariable name=" + std::string(name) + " value=" + std::string(value) +
           " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::GlobalVariableResponse{};
  }
  // Unlike the launch variable's update, the name is required here, so it is logged as it is,
  // without Opt.
  base::Result<api::GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context&, std::string_view id, std::string_view name,
      std::optional<std::string_view> value, std::optional<bool> is_secret) const override {
    Record("UpdateGlobalVariable " + std::string(id) + " name=" + std::string(name) +
           " value=" + Opt(value) + " secret=" + Opt(is_secret));
    if (fail_library) return *fail_library;
    return api::GlobalVariableResponse{};
  }
  // Returns a bare status, as do the deletes of scripts and files; the module and launch variable
  // deletes return a response object instead.
  base::Status DeleteGlobalVariable(const base::Context&, std::string_view id) const override {
    Record("DeleteGlobalVariable " + std::string(id));
    if (fail_library) return *fail_library;
    return base::Ok();
  }
  // The runtime, limit and offset are logged but do not filter or page: the whole of `scripts`
  // comes back. Runtime python, limit 50 and offset 0 record "ListScripts runtime=python 50 0".
  base::Result<api::CLIScriptListResponse> ListScripts(const base::Context&,
                                                       std::string_view runtime, int limit,
                                                       int offset) const override {
    Record("ListScripts runtime=" + std::string(runtime) + " " + std::to_string(limit) + " " +
           std::to_string(offset));
    if (fail_library) return *fail_library;
    return scripts;
  }
  base::Result<api::CLIScriptInfo> GetScript(const base::Context&,
                                             std::string_view id) const override {
    Record("GetScript " + std::string(id));
    if (fail_library) return *fail_library;
    auto it = script_details.find(std::string(id));
    if (it == script_details.end()) return base::Error("Script not found");
    return it->second;
  }
  base::Result<api::CLIScriptInfo> UpdateScript(
      const base::Context&, std::string_view id,
      const api::CLIUpdateScriptRequest& req) const override {
    // The code is logged in full, so an expected entry must hold the script's exact text, line
    // breaks included.
    Record("UpdateScript " + std::string(id) + " name=" + Opt(req.name) + " description=" +
           Opt(req.description) + " code=" + Opt(req.code) + " runtime=" + Opt(req.runtime));
    if (fail_library) return *fail_library;
    // A default script, not the updated one; a test that reads the script again afterwards gets
    // whatever `script_details` holds.
    return api::CLIScriptInfo{};
  }
  base::Status DeleteScript(const base::Context&, std::string_view id) const override {
    Record("DeleteScript " + std::string(id));
    if (fail_library) return *fail_library;
    return base::Ok();
  }
  base::Result<api::CLIOrgFileListResponse> ListOrgFiles(const base::Context&, int limit,
                                                         int offset) const override {
    // The limit comes before the offset in the entry. Neither cuts the answer, so a caller that
    // asks for a second page gets the same files again.
    Record("ListOrgFiles " + std::to_string(limit) + " " + std::to_string(offset));
    if (fail_library) return *fail_library;
    return files;
  }
  base::Result<api::CLIOrgFile> UpdateOrgFile(
      const base::Context&, std::string_view id,
      const api::CLIOrgFileUpdateRequest& req) const override {
    Record("UpdateOrgFile " + std::string(id) + " filename=" + Opt(req.filename) +
           " description=" + Opt(req.description));
    if (fail_library) return *fail_library;
    return api::CLIOrgFile{};
  }
  base::Status DeleteOrgFile(const base::Context&, std::string_view id) const override {
    Record("DeleteOrgFile " + std::string(id));
    if (fail_library) return *fail_library;
    return base::Ok();
  }
};

}  // namespace tamso::tui::testing_support
