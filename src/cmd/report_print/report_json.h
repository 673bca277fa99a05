// The report-shaped JSON of the report and share commands: documents
// without the service's internal keys, indented, with "<", ">" and "&" kept
// as they are.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::cmd {

// The keys of a report document that users never see.
const std::set<std::string, std::less<>>& internalReportJSONKeys();

// Removes every member named in internalReportJSONKeys, at every depth.
void sanitizeUserFacingReportJSON(base::json::Value& value);

// Two-space indentation, object members in key order, HTML characters left
// alone, no final line feed. Failure: "failed to format report JSON: %w".
base::Result<std::string> marshalPrettyJSON(const base::json::Value& value);

// sanitizeUserFacingReportJSON (the caller's value changes), then
// marshalPrettyJSON.
base::Result<std::string> marshalUserFacingReportJSON(base::json::Value& value);

// Decodes raw as any JSON value, numbers as doubles ("failed to parse report
// JSON: %w"), then marshalUserFacingReportJSON.
base::Result<std::string> buildUserFacingReportJSON(std::string_view raw);

// The raw report as a decoded value with every number a double, as the
// user-facing documents carry them.
base::Result<base::json::Value> decodeReportJSON(std::string_view raw);

}  // namespace tamso::cmd
