// Feeds arbitrary bytes to what the report commands make of a service answer:
// the user-facing report document, the step lines of a test report, the test
// lines of a workflow report and the small text forms. Beyond not crashing: a
// user-facing document parses again and holds no internal key, and a cleaned
// description holds no line break, tab or double blank.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "api/executions.h"
#include "api/reports.h"
#include "base/json/codec.h"
#include "base/json/value.h"
#include "cmd/report_print/report_json.h"
#include "cmd/report_print/report_render.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "report_rendering: %s\n", what);
  std::abort();
}

bool holdsInternalKey(const tamso::base::json::Value& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (tamso::cmd::internalReportJSONKeys().count(it.key()) || holdsInternalKey(it.value())) {
        return true;
      }
    }
  } else if (v.is_array()) {
    for (const auto& item : v) {
      if (holdsInternalKey(item)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto doc = cmd::buildUserFacingReportJSON(bytes); doc.ok()) {
    auto again = base::json::Parse(*doc);
    if (!again.ok()) Broken("a user-facing report does not parse");
    if (holdsInternalKey(*again)) Broken("a user-facing report holds an internal key");
  }

  std::ostringstream out;
  if (auto report = base::json::Decode<api::ReportContextResponse>(bytes); report.ok()) {
    if (report->steps) cmd::writeTestReportSteps(out, *report->steps);
  }
  if (auto report = base::json::Decode<api::CLIUnifiedWorkflowReportResponse>(bytes); report.ok()) {
    cmd::writeWorkflowReportTests(out, report->child_tasks);
  }

  const std::string desc = cmd::sanitizeDesc(bytes);
  if (desc.find_first_of("\n\r\t") != std::string::npos || desc.find("  ") != std::string::npos) {
    Broken("a cleaned description keeps a break or a double blank");
  }
  const size_t half = bytes.size() / 2;
  (void)cmd::computeDuration(bytes.substr(0, half), bytes.substr(half));
  return 0;
}
