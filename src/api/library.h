// Records of the organisation's library: modules, scripts and organisation
// files (the file records shared with the upload flows are in records.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/json/declare.h"
#include "base/json/value.h"

namespace tamso::api {

// --- Modules ---

struct CLIModuleResponse {
  std::string id;
  std::string name;
  std::string description;
  std::vector<base::json::Value> blocks;
  int64_t version = 0;
  std::string created_at;
  std::string updated_at;
  std::string org_id;
};
TAMSO_JSON_RECORD_DECLARE(CLIModuleResponse);

struct CLIModulesListResponse {
  std::string message;
  std::vector<CLIModuleResponse> result;
};
TAMSO_JSON_RECORD_DECLARE(CLIModulesListResponse);

struct CLIModuleSingleResponse {
  std::string message;
  CLIModuleResponse result;
};
TAMSO_JSON_RECORD_DECLARE(CLIModuleSingleResponse);

struct CLICreateModuleRequest {
  std::string name;
  std::string description;
  std::optional<std::vector<base::json::Value>> blocks;  // null while unset
};
TAMSO_JSON_RECORD_DECLARE(CLICreateModuleRequest);

// Keys left unset are not sent; expected_version is the version the caller
// read before changing the module. An empty block list is refused: a
// module's blocks are never replaced with none.
struct CLIUpdateModuleRequest {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::vector<base::json::Value>> blocks;
  std::optional<int64_t> expected_version;
};
TAMSO_JSON_RECORD_DECLARE(CLIUpdateModuleRequest);

struct CLIDeleteModuleResponse {
  std::string message;
};
TAMSO_JSON_RECORD_DECLARE(CLIDeleteModuleResponse);

struct ModuleVersionInfo {
  std::vector<base::json::Value> blocks;
  std::string created_at;
  std::optional<std::string> description;
  std::string id;
  std::optional<std::string> modified_by;
  std::optional<std::string> modified_by_email;
  std::string module_id;
  std::optional<std::string> name;
  int64_t version = 0;
};
TAMSO_JSON_RECORD_DECLARE(ModuleVersionInfo);

struct ModuleVersionListResponse {
  int64_t total = 0;
  std::vector<ModuleVersionInfo> versions;
};
TAMSO_JSON_RECORD_DECLARE(ModuleVersionListResponse);

struct ModuleUsageTestItem {
  std::string id;
  std::string name;
};
TAMSO_JSON_RECORD_DECLARE(ModuleUsageTestItem);

struct ModuleUsageResponse {
  std::vector<ModuleUsageTestItem> tests;
  int64_t total = 0;
};
TAMSO_JSON_RECORD_DECLARE(ModuleUsageResponse);

// --- Scripts ---

struct CLIScriptInfo {
  std::string id;
  std::string name;
  std::string code;
  std::string runtime;
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
};
TAMSO_JSON_RECORD_DECLARE(CLIScriptInfo);

struct CLIScriptListResponse {
  std::vector<CLIScriptInfo> scripts;
  int64_t count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIScriptListResponse);

struct CLICreateScriptRequest {
  std::string name;
  std::string code;
  std::string runtime;
  std::optional<std::string> description;
};
TAMSO_JSON_RECORD_DECLARE(CLICreateScriptRequest);

// Keys left unset are not sent. Code that is blank (BlankScriptCode) is
// refused unless code_may_be_blank, which the user's say-so sets; it is not
// sent.
struct CLIUpdateScriptRequest {
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> runtime;
  std::optional<std::string> description;
  bool code_may_be_blank = false;
};
TAMSO_JSON_RECORD_DECLARE(CLIUpdateScriptRequest);

// Code of nothing but white space and byte-order marks (or none): no script
// of any runtime.
bool BlankScriptCode(std::string_view code);

// A test or module that uses a script.
struct CLIScriptUser {
  std::string id;
  std::string name;
};
TAMSO_JSON_RECORD_DECLARE(CLIScriptUser);

struct CLIScriptUsageResponse {
  std::vector<CLIScriptUser> tests;
  std::vector<CLIScriptUser> modules;
  int64_t total = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIScriptUsageResponse);

// --- Organisation files ---

struct CLIOrgFileListResponse {
  std::vector<CLIOrgFile> files;
  int64_t count = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIOrgFileListResponse);

struct CLIOrgFileDownloadResponse {
  std::string url;
  std::string filename;
  int64_t expires_in = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIOrgFileDownloadResponse);

struct CLIOrgFileUpdateRequest {
  std::optional<std::string> filename;
  std::optional<std::string> description;
};
TAMSO_JSON_RECORD_DECLARE(CLIOrgFileUpdateRequest);

}  // namespace tamso::api
