// Feeds arbitrary bytes to what the dev profile's tools read from a flat
// output and a worker's step output: the adapter (sanitising and outcome),
// the coordinates read back, and a live step's failure text. Beyond not
// crashing: no hidden key survives sanitising, and the outcome is "failed"
// exactly when "success" is false.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "device/worker_records.h"
#include "mcp/dev_adapter.h"
#include "mcp/dev_tools.h"
#include "mcp/live_step_tools.h"

namespace {

void failIf(bool broken, const char* what) {
  if (!broken) return;
  std::fprintf(stderr, "mcp_dev_results: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string text(reinterpret_cast<const char*>(data), size);

  device::LiveStepResponse step;
  step.success = size % 2 == 0;
  step.step_output.text = text;
  (void)mcp::liveStepErrorFromResponse(&step);

  mcp::DevActionAnswer answer = mcp::wrapDevProfileActionJSON("tap", std::nullopt, text);
  if (answer.error) return 0;
  const base::json::Object& result = answer.output.Result;
  failIf(result.count("next_steps") || result.count("image"), "a hidden key survived");
  if (auto nested = result.find("step_output");
      nested != result.end() && nested->second.is_object()) {
    failIf(nested->second.contains("next_steps") || nested->second.contains("image"),
           "a hidden key survived under step_output");
  }
  auto success = result.find("success");
  bool failed =
      success != result.end() && success->second.is_boolean() && !success->second.get<bool>();
  failIf(failed != (answer.output.Outcome.OperationStatus == "failed"),
         "the outcome does not follow success");
  (void)mcp::resolvedCoordinatesFromResult(result);
  return 0;
}
