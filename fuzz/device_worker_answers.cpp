// Feeds arbitrary bytes to the readers of a worker's answers: the action
// envelope, the install, step, grounding and poll records, the PNG size of a
// screenshot, the path rule and the live-step verdict. Beyond not crashing:
// a decoded poll answer is written out and reads back as the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "device/session_manager.h"
#include "device/worker_codec.h"
#include "device/worker_request.h"
#include "outcome/outcome.h"

namespace {

template <class T>
void RoundTrip(const tamso::base::Result<T>& decoded,
               tamso::base::Result<T> (*decode)(std::string_view), const char* name) {
  if (!decoded.ok()) return;
  auto written = tamso::device::EncodeJSON(*decoded);
  if (!written.ok()) return;
  auto again = decode(*written);
  if (!again.ok()) {
    std::fprintf(stderr, "device_worker_answers: a written %s does not read back\n", name);
    std::abort();
  }
  auto rewritten = tamso::device::EncodeJSON(*again);
  if (!rewritten.ok() || *rewritten != *written) {
    std::fprintf(stderr, "device_worker_answers: a %s changed on a second round\n", name);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::device;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)EnsureWorkerActionSucceeded(text, "launch");
  (void)workerProxyActionFromPath(text);
  (void)groundingImageSize(text);
  (void)decodeInstallAccepted(text);
  (void)decodeInstallStatus(text);
  (void)decodeStepAccepted(text);
  (void)decodeWorkerResolveTarget(text);
  if (auto status = decodeStepStatus(text); status.ok()) {
    (void)decodeLiveStepResponse(status->result.text);
  }
  if (auto step = decodeLiveStepResponse(text); step.ok()) {
    (void)tamso::outcome::EvaluateLiveStep(step->success, "validation", step->step_type,
                                           step->step_output.text);
  }
  RoundTrip(decodeWorkerActionResponse(text), decodeWorkerActionResponse, "worker action");
  RoundTrip(decodeDeviceLogsPoll(text), decodeDeviceLogsPoll, "log poll");
  RoundTrip(decodePerfPoll(text), decodePerfPoll, "performance poll");
  RoundTrip(decodeNetworkPoll(text), decodeNetworkPoll, "network poll");
  return 0;
}
