/*
 * Maps the app and build-version records to JSON by pairing each member with its key. Every block
 * here belongs to a struct in api/apps.h that is announced there with TAMSO_JSON_RECORD_DECLARE,
 * so a member added to a struct also needs its field line here to appear in the JSON. The
 * kOmitEmpty mark is for members that may be left out when they hold nothing.
 */
#include "api/apps.h"

#include "base/json/record.h"

namespace tamso::api {

TAMSO_JSON_RECORD_FIELDS(App) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("description", &Self::description, kOmitEmpty);
  field("system_prompt", &Self::system_prompt, kOmitEmpty);
  field("current_version", &Self::current_version, kOmitEmpty);
  field("latest_version", &Self::latest_version, kOmitEmpty);
  // Not marked kOmitEmpty, so an app with 0 versions still has its count in the JSON.
  field("versions_count", &Self::versions_count);
}

TAMSO_JSON_RECORD_FIELDS(CLIPaginatedAppsResponse) {
  field("items", &Self::items);
  field("total", &Self::total);
  field("page", &Self::page);
  field("page_size", &Self::page_size);
  field("total_pages", &Self::total_pages);
  field("has_next", &Self::has_next);
  field("has_previous", &Self::has_previous);
}

TAMSO_JSON_RECORD_FIELDS(BuildVersion) {
  field("id", &Self::id);
  field("version", &Self::version);
  field("uploaded_at", &Self::uploaded_at);
  field("package_name", &Self::package_name, kOmitEmpty);
  field("package_id", &Self::package_id, kOmitEmpty);
  field("is_current", &Self::is_current, kOmitEmpty);
  field("metadata", &Self::metadata, kOmitEmpty);
}

// The same seven keys as CLIPaginatedAppsResponse; only the element type of items differs.
TAMSO_JSON_RECORD_FIELDS(BuildVersionsPage) {
  field("items", &Self::items);
  field("total", &Self::total);
  field("page", &Self::page);
  field("page_size", &Self::page_size);
  field("total_pages", &Self::total_pages);
  field("has_next", &Self::has_next);
  field("has_previous", &Self::has_previous);
}

TAMSO_JSON_RECORD_FIELDS(CreateAppRequest) {
  field("name", &Self::name);
  field("platform", &Self::platform);
  field("description", &Self::description, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateAppResponse) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("platform", &Self::platform);
}

TAMSO_JSON_RECORD_FIELDS(CLIDeleteAppResponse) {
  field("message", &Self::message);
  // With kOmitEmpty, a count of 0 and a missing key mean the same to a reader.
  field("detached_tests", &Self::detached_tests, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(BuildVersionDetail) {
  field("id", &Self::id);
  field("app_id", &Self::app_id, kOmitEmpty);
  field("version", &Self::version);
  field("download_url", &Self::download_url, kOmitEmpty);
  field("package_name", &Self::package_name, kOmitEmpty);
  field("metadata", &Self::metadata, kOmitEmpty);
}

}  // namespace tamso::api
