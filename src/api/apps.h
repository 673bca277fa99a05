// Records of the organisation's apps and their build versions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"
#include "base/json/value.h"

namespace tamso::api {

// An empty string is the only sign that a text is absent, since no member is optional or can be
// null.
struct App {
  std::string id;
  std::string name;
  std::string platform;
  std::string description;
  std::string system_prompt;
  std::string current_version;
  std::string latest_version;
  int64_t versions_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(App);

// One page of the organisation's apps.
struct CLIPaginatedAppsResponse {
  std::vector<App> items;
  int64_t total = 0;
  // 0 is just the unset state: AppsService counts pages from 1.
  int64_t page = 0;
  int64_t page_size = 0;
  int64_t total_pages = 0;
  bool has_next = false;
  bool has_previous = false;
};
TAMSO_JSON_RECORD_DECLARE(CLIPaginatedAppsResponse);

struct BuildVersion {
  std::string id;
  std::string version;
  std::string uploaded_at;
  std::string package_name;
  std::string package_id;
  // Starts as false, so an absent key and a false one cannot be told apart.
  bool is_current = false;
  base::json::Object metadata;
};
TAMSO_JSON_RECORD_DECLARE(BuildVersion);

// One page of an app's build versions.
struct BuildVersionsPage {
  std::vector<BuildVersion> items;
  int64_t total = 0;
  int64_t page = 0;
  int64_t page_size = 0;
  int64_t total_pages = 0;
  bool has_next = false;
  bool has_previous = false;
};
TAMSO_JSON_RECORD_DECLARE(BuildVersionsPage);

struct CreateAppRequest {
  std::string name;
  std::string platform;
  std::string description;
};
TAMSO_JSON_RECORD_DECLARE(CreateAppRequest);

// Holds less than App: the version fields and the description are not here, and GetApp is the call
// that returns them.
struct CreateAppResponse {
  std::string id;
  std::string name;
  std::string platform;
};
TAMSO_JSON_RECORD_DECLARE(CreateAppResponse);

struct CLIDeleteAppResponse {
  std::string message;
  int64_t detached_tests = 0;
};
TAMSO_JSON_RECORD_DECLARE(CLIDeleteAppResponse);

// Differs from BuildVersion in carrying app_id and download_url and in lacking uploaded_at,
// package_id and is_current.
struct BuildVersionDetail {
  std::string id;
  std::string app_id;
  std::string version;
  std::string download_url;
  std::string package_name;
  base::json::Object metadata;
};
TAMSO_JSON_RECORD_DECLARE(BuildVersionDetail);

}  // namespace tamso::api
