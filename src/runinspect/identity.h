// Who the app under test was signed in as: identity fields found in the
// captured property lists, with where and over which steps they were seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/declare.h"
#include "base/json/value.h"
#include "runinspect/device_state.h"

namespace tamso::runinspect {

struct Report;

struct FieldSource {
  std::string kind;
  std::string path;
  std::string key_path;
  std::string column;
  std::optional<int64_t> row_id;
};
TAMSO_JSON_RECORD_DECLARE(FieldSource);

// "email", "username", "user", "account", "org", "role", "vendor".
using IdentityKind = std::string;

struct IdentityField {
  IdentityKind kind;
  std::string label;
  base::json::Value value;
  FieldSource source;
  int64_t first_seen_step = 0;
  int64_t last_seen_step = 0;
  bool rotated = false;
  std::string vendor;
};
TAMSO_JSON_RECORD_DECLARE(IdentityField);

struct IdentityOptions {
  int64_t AtStep = 0;
};

std::vector<IdentityField> DetectIdentity(const std::vector<DeviceStateLine>& lines,
                                          const StepIndexer& indexer,
                                          const IdentityOptions& options);
std::vector<IdentityField> SummaryHighlights(const std::vector<IdentityField>& fields);
std::vector<IdentityField> DetectIdentityHighlights(const std::vector<DeviceStateLine>& lines,
                                                    const Report& report);

// The field a (key path, value) of a property list stands for, if any.
std::optional<IdentityField> classifyIdentity(const std::string& key_path,
                                              const base::json::Value& value);
bool pathIndicatesLocalization(std::string_view lower_key_path);
bool looksLikeEmail(std::string_view text);
bool equalValues(const base::json::Value& a, const base::json::Value& b);

}  // namespace tamso::runinspect
