// Feeds arbitrary bytes to the report-context decoder that run inspection
// reads, and to the device-logs descriptor. Beyond not crashing: a context
// that decodes is written and decodes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/reports.h"
#include "base/json/codec.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "runinspect_report_context: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto report = base::json::Decode<api::ReportContextResponse>(bytes);
  if (report.ok()) {
    auto text = base::json::Encode(*report);
    if (text.ok() && !base::json::Decode<api::ReportContextResponse>(*text).ok()) {
      Broken("a written report context does not decode");
    }
  }
  (void)base::json::Decode<api::DeviceLogsDownloadResponse>(bytes);
  return 0;
}
