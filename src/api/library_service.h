// The library: modules, scripts and organisation files.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
// A declaration is enough because the context is only passed by reference here; a source file that
// uses its members includes base/context.h.
class Context;
}  // namespace tamso::base

namespace tamso::api {

// Every operation is const, so the walks in listing_walks.cpp can take the service by const
// reference. All are pure virtual: a fake must define each one, even those its test never calls,
// before it can be created.
class LibraryService {
 public:
  // Virtual so that deleting an implementation through this interface runs its own destructor.
  virtual ~LibraryService() = default;

  // The whole list in one answer, without limit or offset; this is why modules have no walk of
  // their own.
  virtual base::Result<CLIModulesListResponse> ListModules(const base::Context& ctx) const = 0;
  virtual base::Result<CLIModuleSingleResponse> GetModule(const base::Context& ctx,
                                                          std::string_view module_id) const = 0;
  virtual base::Result<CLIModuleSingleResponse> CreateModule(
      const base::Context& ctx, const CLICreateModuleRequest& req) const = 0;
  // api::Client answers an empty block list with an error and sends nothing; a fake that accepts
  // one will not show a caller that case.
  virtual base::Result<CLIModuleSingleResponse> UpdateModule(
      const base::Context& ctx, std::string_view module_id,
      const CLIUpdateModuleRequest& req) const = 0;
  // Gives back the service's message, where DeleteScript and DeleteOrgFile give only a status.
  virtual base::Result<CLIDeleteModuleResponse> DeleteModule(const base::Context& ctx,
                                                             std::string_view module_id) const = 0;
  // One page of the versions, with the total of the listing beside it. WalkModuleVersions raises
  // offset by the items served, so an implementation must count offset in versions, not in pages.
  virtual base::Result<ModuleVersionListResponse> GetModuleVersions(const base::Context& ctx,
                                                                    std::string_view module_id,
                                                                    int limit,
                                                                    int offset) const = 0;
  // Takes ModuleVersionInfo's version number, and reports success or failure without the module.
  virtual base::Status RestoreModuleVersion(const base::Context& ctx, std::string_view module_id,
                                            int64_t version) const = 0;
  // The tests that use the module; there is no list of modules here, as there is in
  // GetScriptUsage.
  virtual base::Result<ModuleUsageResponse> GetModuleUsage(const base::Context& ctx,
                                                           std::string_view module_id) const = 0;

  // The runtime only when not empty, limit and offset only when above 0.
  virtual base::Result<CLIScriptListResponse> ListScripts(const base::Context& ctx,
                                                          std::string_view runtime, int limit,
                                                          int offset) const = 0;
  virtual base::Result<CLIScriptInfo> GetScript(const base::Context& ctx,
                                                std::string_view script_id) const = 0;
  virtual base::Result<CLIScriptInfo> CreateScript(const base::Context& ctx,
                                                   const CLICreateScriptRequest& req) const = 0;
  // Blank code is an error unless the request's code_may_be_blank is set; that flag steers the
  // client and is no part of the body.
  virtual base::Result<CLIScriptInfo> UpdateScript(const base::Context& ctx,
                                                   std::string_view script_id,
                                                   const CLIUpdateScriptRequest& req) const = 0;
  virtual base::Status DeleteScript(const base::Context& ctx, std::string_view script_id) const = 0;
  // Tests and modules come as separate lists with one total.
  virtual base::Result<CLIScriptUsageResponse> GetScriptUsage(const base::Context& ctx,
                                                              std::string_view script_id) const = 0;
  // One page, with offset counted in files. WalkOrgFiles takes the answer's count as the listing's
  // total, so a fake that puts the length of the page there can make a longer listing end early or
  // with a gap.
  virtual base::Result<CLIOrgFileListResponse> ListOrgFiles(const base::Context& ctx, int limit,
                                                            int offset) const = 0;
  // The address comes with expires_in, so it is asked for when needed rather than kept.
  virtual base::Result<CLIOrgFileDownloadResponse> GetOrgFileDownloadURL(
      const base::Context& ctx, std::string_view file_id) const = 0;
  virtual base::Result<CLIOrgFile> UpdateOrgFile(const base::Context& ctx, std::string_view file_id,
                                                 const CLIOrgFileUpdateRequest& req) const = 0;
  virtual base::Status DeleteOrgFile(const base::Context& ctx, std::string_view file_id) const = 0;
  // The first step of an upload on its own, for a file that has no id yet; it moves no content.
  virtual base::Result<CLIOrgFileUploadResponse> GetOrgFileUploadURL(
      const base::Context& ctx, const CLIOrgFileUploadRequest& req) const = 0;
  // The same first step for a file that exists, hence the id beside the request.
  virtual base::Result<CLIOrgFileUploadResponse> GetOrgFileReplaceURL(
      const base::Context& ctx, std::string_view file_id,
      const CLIOrgFileUploadRequest& req) const = 0;
  // The confirming step, taken after the content has been PUT to the signed address.
  virtual base::Result<CLIOrgFile> CompleteOrgFileUpload(
      const base::Context& ctx, std::string_view file_id,
      const CLIOrgFileCompleteUploadRequest& req) const = 0;

  // Organisation files: ask for a signed address, PUT, confirm.
  virtual base::Result<CLIOrgFile> UploadOrgFile(const base::Context& ctx, const std::string& path,
                                                 std::string_view display_name,
                                                 std::string_view description) const = 0;
  // Runs the three steps for the file named by file_id, where UploadOrgFile takes no id because it
  // adds a file.
  virtual base::Result<CLIOrgFile> ReplaceOrgFileContent(const base::Context& ctx,
                                                         std::string_view file_id,
                                                         const std::string& path,
                                                         std::string_view display_name,
                                                         std::string_view description) const = 0;
};

}  // namespace tamso::api
