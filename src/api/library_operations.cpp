// Modules, scripts and organisation files.
#include "api/endpoint.h"
#include "api/library.h"
#include "api/listing_walk.h"
#include "api/records.h"

namespace tamso::api {

using base::Context;

// --- Modules ---

Result<CLIModulesListResponse> Client::ListModules(const Context& ctx) const {
  // One answer without a total: each module is kept once.
  CLIModulesListResponse listed =
      TAMSO_TRY(Call<CLIModulesListResponse>(*this, ctx, Get("/api/v1/modules/list")));
  // The first item of an id wins and the order is kept: ids a, b, a give a, b. Items with an empty
  // id are kept, however many there are, since nothing tells them apart.
  listed.result = OnceEach(std::move(listed.result),
                           [](const CLIModuleResponse& m) -> std::string_view { return m.id; });
  return listed;
}

// The module comes back under result, beside a message; GetScript, by contrast, answers with the
// bare record.
Result<CLIModuleSingleResponse> Client::GetModule(const Context& ctx,
                                                  std::string_view module_id) const {
  return Call<CLIModuleSingleResponse>(*this, ctx, Get("/api/v1/modules/%s", module_id));
}

// The block list is not checked here, unlike in UpdateModule: a new module may be created with
// blocks unset.
Result<CLIModuleSingleResponse> Client::CreateModule(const Context& ctx,
                                                     const CLICreateModuleRequest& req) const {
  return Call<CLIModuleSingleResponse>(*this, ctx, Post("/api/v1/modules/create"), req);
}

// The check on the blocks runs before the call, so a refused update costs no request and leaves
// the module as it was.
Result<CLIModuleSingleResponse> Client::UpdateModule(const Context& ctx, std::string_view module_id,
                                                     const CLIUpdateModuleRequest& req) const {
  // Only a list that is set and empty is refused. A rename with blocks unset passes, while blocks
  // set to an empty list stops here.
  if (req.blocks && req.blocks->empty()) {
    return Error(
        "the new block list is empty: a module's blocks are not replaced with none, so "
        "nothing was sent");
  }
  // expected_version is not compared with anything on this side; when set, it travels in the body
  // with the changed fields.
  return Call<CLIModuleSingleResponse>(*this, ctx, Put("/api/v1/modules/update/%s", module_id),
                                       req);
}

// Nothing here looks at whether tests still use the module; a caller that cares asks
// GetModuleUsage first.
Result<CLIDeleteModuleResponse> Client::DeleteModule(const Context& ctx,
                                                     std::string_view module_id) const {
  return Call<CLIDeleteModuleResponse>(*this, ctx, Delete("/api/v1/modules/delete/%s", module_id));
}

// Answers one page. Both numbers are put in the address even when they are 0, unlike in
// ListScripts; WalkModuleVersions reads all the pages.
Result<ModuleVersionListResponse> Client::GetModuleVersions(const Context& ctx,
                                                            std::string_view module_id, int limit,
                                                            int offset) const {
  return Call<ModuleVersionListResponse>(
      *this, ctx, Get("/api/v1/modules/%s/versions?limit=%d&offset=%d", module_id, limit, offset));
}

// The version is the number of the version, not the string id that ModuleVersionInfo also carries.
// Only a status comes back, so a caller that needs the restored blocks reads the module again.
Status Client::RestoreModuleVersion(const Context& ctx, std::string_view module_id,
                                    int64_t version) const {
  return Call(*this, ctx, Post("/api/v1/modules/%s/restore", module_id),
              base::json::OrderedValue{{"version", version}});
}

Result<ModuleUsageResponse> Client::GetModuleUsage(const Context& ctx,
                                                   std::string_view module_id) const {
  return Call<ModuleUsageResponse>(*this, ctx, Get("/api/v1/modules/%s/tests", module_id));
}

// --- Scripts ---

// runtime only when not empty, limit and offset only when above 0.
Result<CLIScriptListResponse> Client::ListScripts(const Context& ctx, std::string_view runtime,
                                                  int limit, int offset) const {
  // Built key by key so that a value left at its default stays out of the address: no runtime,
  // limit 200 and offset 0 send limit=200 alone, which is what the first page of WalkScripts asks.
  base::url::Values query;
  if (!runtime.empty()) query.Set("runtime", std::string(runtime));
  if (limit > 0) query.Set("limit", std::to_string(limit));
  if (offset > 0) query.Set("offset", std::to_string(offset));
  return Call<CLIScriptListResponse>(*this, ctx, Get("/api/v1/tests/scripts").Query(query));
}

Result<CLIScriptInfo> Client::GetScript(const Context& ctx, std::string_view script_id) const {
  return Call<CLIScriptInfo>(*this, ctx, Get("/api/v1/tests/scripts/%s", script_id));
}

// The code goes out as given; the test for blank code is made only when an existing script is
// updated.
Result<CLIScriptInfo> Client::CreateScript(const Context& ctx,
                                           const CLICreateScriptRequest& req) const {
  return Call<CLIScriptInfo>(*this, ctx, Post("/api/v1/tests/scripts"), req);
}

Result<CLIScriptInfo> Client::UpdateScript(const Context& ctx, std::string_view script_id,
                                           const CLIUpdateScriptRequest& req) const {
  // The order matters: the code is read only once it is known to be set. Code of two spaces is
  // refused with code_may_be_blank false and sent with it true; an update that leaves code unset
  // passes either way.
  if (req.code && BlankScriptCode(*req.code) && !req.code_may_be_blank) {
    return Error(
        "the new code is empty: a script's code is not replaced with nothing, so "
        "nothing was sent");
  }
  return Call<CLIScriptInfo>(*this, ctx, Put("/api/v1/tests/scripts/%s", script_id), req);
}

Status Client::DeleteScript(const Context& ctx, std::string_view script_id) const {
  return Call(*this, ctx, Delete("/api/v1/tests/scripts/%s", script_id));
}

// Although the path ends in tests, the answer lists the modules that use the script as well.
Result<CLIScriptUsageResponse> Client::GetScriptUsage(const Context& ctx,
                                                      std::string_view script_id) const {
  return Call<CLIScriptUsageResponse>(*this, ctx, Get("/api/v1/tests/scripts/%s/tests", script_id));
}

// --- Organisation files ---

Result<CLIOrgFileListResponse> Client::ListOrgFiles(const Context& ctx, int limit,
                                                    int offset) const {
  return Call<CLIOrgFileListResponse>(*this, ctx,
                                      Get("/api/v1/files/?limit=%d&offset=%d", limit, offset));
}

// Answers with an address and its expires_in, not with the file's content; the caller fetches that
// itself.
Result<CLIOrgFileDownloadResponse> Client::GetOrgFileDownloadURL(const Context& ctx,
                                                                 std::string_view file_id) const {
  return Call<CLIOrgFileDownloadResponse>(*this, ctx,
                                          Get("/api/v1/files/%s/download-url", file_id));
}

// Changes the name and description alone, the two fields the request has. New content goes through
// ReplaceOrgFileContent.
Result<CLIOrgFile> Client::UpdateOrgFile(const Context& ctx, std::string_view file_id,
                                         const CLIOrgFileUpdateRequest& req) const {
  return Call<CLIOrgFile>(*this, ctx, Put("/api/v1/files/%s", file_id), req);
}

Status Client::DeleteOrgFile(const Context& ctx, std::string_view file_id) const {
  return Call(*this, ctx, Delete("/api/v1/files/%s", file_id));
}

}  // namespace tamso::api
