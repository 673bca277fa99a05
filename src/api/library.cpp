#include "api/library.h"

#include "base/json/record.h"
#include "base/text.h"

namespace tamso::api {

bool BlankScriptCode(std::string_view code) {
  // A byte-order mark is no code: an editor's mark on an empty file.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string rest(code);
  for (size_t at = rest.find(kByteOrderMark); at != std::string::npos;
       at = rest.find(kByteOrderMark, at)) {
    rest.erase(at, kByteOrderMark.size());
  }
  return base::text::TrimSpace(rest).empty();
}

TAMSO_JSON_RECORD_FIELDS(CLIModuleResponse) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("description", &Self::description, kOmitEmpty);
  field("blocks", &Self::blocks);
  field("version", &Self::version);
  field("created_at", &Self::created_at);
  field("updated_at", &Self::updated_at);
  field("org_id", &Self::org_id);
}

TAMSO_JSON_RECORD_FIELDS(CLIModulesListResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

TAMSO_JSON_RECORD_FIELDS(CLIModuleSingleResponse) {
  field("message", &Self::message);
  field("result", &Self::result);
}

TAMSO_JSON_RECORD_FIELDS(CLICreateModuleRequest) {
  field("name", &Self::name);
  field("description", &Self::description, kOmitEmpty);
  field("blocks", &Self::blocks, kNullable);
}

TAMSO_JSON_RECORD_FIELDS(CLIUpdateModuleRequest) {
  field("name", &Self::name, kOptional);
  field("description", &Self::description, kOptional);
  field("blocks", &Self::blocks, kOptional);
  field("expected_version", &Self::expected_version, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CLIDeleteModuleResponse) {
  field("message", &Self::message);
}

TAMSO_JSON_RECORD_FIELDS(ModuleVersionInfo) {
  field("blocks", &Self::blocks);
  field("created_at", &Self::created_at);
  field("description", &Self::description, kOptional);
  field("id", &Self::id);
  field("modified_by", &Self::modified_by, kOptional);
  field("modified_by_email", &Self::modified_by_email, kOptional);
  field("module_id", &Self::module_id);
  field("name", &Self::name, kOptional);
  field("version", &Self::version);
}

TAMSO_JSON_RECORD_FIELDS(ModuleVersionListResponse) {
  field("total", &Self::total);
  field("versions", &Self::versions);
}

TAMSO_JSON_RECORD_FIELDS(ModuleUsageTestItem) {
  field("id", &Self::id);
  field("name", &Self::name);
}

TAMSO_JSON_RECORD_FIELDS(ModuleUsageResponse) {
  field("tests", &Self::tests);
  field("total", &Self::total);
}

TAMSO_JSON_RECORD_FIELDS(CLIScriptInfo) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("code", &Self::code);
  field("runtime", &Self::runtime);
  field("description", &Self::description, kOptional);
  field("created_at", &Self::created_at);
  field("updated_at", &Self::updated_at);
}

TAMSO_JSON_RECORD_FIELDS(CLIScriptListResponse) {
  field("scripts", &Self::scripts);
  field("count", &Self::count);
}

TAMSO_JSON_RECORD_FIELDS(CLICreateScriptRequest) {
  field("name", &Self::name);
  field("code", &Self::code);
  field("runtime", &Self::runtime);
  field("description", &Self::description, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CLIUpdateScriptRequest) {
  field("name", &Self::name, kOptional);
  field("code", &Self::code, kOptional);
  field("runtime", &Self::runtime, kOptional);
  field("description", &Self::description, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CLIScriptUser) {
  field("id", &Self::id);
  field("name", &Self::name);
}

TAMSO_JSON_RECORD_FIELDS(CLIScriptUsageResponse) {
  field("tests", &Self::tests);
  field("modules", &Self::modules);
  field("total", &Self::total);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFileListResponse) {
  field("files", &Self::files);
  field("count", &Self::count);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFileDownloadResponse) {
  field("url", &Self::url);
  field("filename", &Self::filename);
  field("expires_in", &Self::expires_in);
}

TAMSO_JSON_RECORD_FIELDS(CLIOrgFileUpdateRequest) {
  field("filename", &Self::filename, kOptional);
  field("description", &Self::description, kOptional);
}

}  // namespace tamso::api
