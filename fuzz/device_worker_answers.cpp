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

// Text read as T, written out, read back and written again: the same text.
template <class T>
void RoundTrip(std::string_view text, const char* name) {
  auto decoded = tamso::device::decodeWorkerRecord<T>(text);
  if (!decoded.ok()) return;
  auto written = tamso::device::EncodeJSON(*decoded);
  if (!written.ok()) return;
  auto again = tamso::device::decodeWorkerRecord<T>(*written);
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
  (void)decodeWorkerRecord<installAcceptedResponse>(text);
  (void)decodeWorkerRecord<installStatusResponse>(text);
  (void)decodeWorkerRecord<stepAcceptedResponse>(text);
  (void)decodeWorkerRecord<workerResolveTargetResponse>(text);
  if (auto status = decodeWorkerRecord<stepStatusResponse>(text); status.ok()) {
    (void)decodeWorkerRecord<LiveStepResponse>(status->result.text);
  }
  if (auto step = decodeWorkerRecord<LiveStepResponse>(text); step.ok()) {
    (void)tamso::outcome::EvaluateLiveStep(step->success, "validation", step->step_type,
                                           step->step_output.text);
  }
  RoundTrip<WorkerActionResponse>(text, "worker action");
  RoundTrip<DeviceLogsPollResponse>(text, "log poll");
  RoundTrip<PerfPollResponse>(text, "performance poll");
  RoundTrip<NetworkPollResponse>(text, "network poll");
  return 0;
}
