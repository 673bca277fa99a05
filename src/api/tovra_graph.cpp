/*
 * Turns the filters of a graph query into URL query values, leaving out AppID, which belongs to
 * the path, and whatever is empty, unset or not above zero.
 */
#include "api/tovra_graph.h"

namespace tamso::api {

base::url::Values TovraQuery::values() const {
  base::url::Values v;
  auto text = [&v](const char* key, const std::string& value) {
    if (!value.empty()) v.Set(key, value);
  };
  // Tests the optional and not its value, so a filter set to false is still sent.
  auto flag = [&v](const char* key, const std::optional<bool>& value) {
    if (value) v.Set(key, *value ? "true" : "false");
  };
  text("build_id", BuildID);
  text("report_id", ReportID);
  text("test_id", TestID);
  text("workflow_execution_id", WorkflowExecutionID);
  text("source_kind", SourceKind);
  text("from_time", FromTime);
  text("to_time", ToTime);
  text("surface_scope", SurfaceScope);
  text("visibility", Visibility);
  flag("include_variants", IncludeVariants);
  flag("include_details", IncludeDetails);
  flag("include_flows", IncludeFlows);
  if (Limit > 0) v.Set("limit", std::to_string(Limit));
  if (IncludeScreenshots) v.Set("include_screenshots", "true");
  return v;
}

}  // namespace tamso::api
