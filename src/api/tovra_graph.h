// The filter of the app knowledge graph's queries and its query form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/value.h"
#include "base/url.h"

namespace tamso::api {

// What the graph queries are narrowed to; written only as a query string.
// AppID goes into the path; texts are sent when not empty, untrimmed; the
// optional booleans when set, true or false; Limit when above 0;
// IncludeScreenshots only when true.
struct TovraQuery {
  std::string AppID;
  std::string BuildID;
  std::string ReportID;
  std::string TestID;
  std::string WorkflowExecutionID;
  std::string SourceKind;
  std::string FromTime;
  std::string ToTime;
  std::string SurfaceScope;
  std::string Visibility;
  std::optional<bool> IncludeVariants;
  std::optional<bool> IncludeDetails;
  std::optional<bool> IncludeFlows;
  int64_t Limit = 0;
  bool IncludeScreenshots = false;

  // The query keys and values (encoded in sorted key order).
  base::url::Values values() const;
};

// The answer of every graph query: a JSON object of any values.
using TovraResponse = base::json::Object;

}  // namespace tamso::api
