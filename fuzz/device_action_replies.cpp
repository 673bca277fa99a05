// Feeds arbitrary bytes to the readers of the device commands: a gesture's
// worker reply (plain and grounded), the installed app of a reply, a live
// step's output (its summary and its copy without image data) and a push
// payload file. Beyond not crashing: the printed step output holds no image
// key (a value may still be that text), and an accepted push payload, written
// out, is accepted again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "cmd/device/device_actions.h"
#include "device/worker_records.h"

namespace {

bool HasImageKey(const tamso::base::json::Value& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "screenshot_base64" || HasImageKey(it.value())) return true;
    }
  } else if (v.is_array()) {
    for (const auto& item : v) {
      if (HasImageKey(item)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  cmd::ActionResult r = cmd::buildActionResult("tap", 1, 2, "t", text);
  (void)cmd::encodeActionResult(r);
  (void)cmd::requireActionSuccess(r);
  cmd::ActionResult printed;
  auto grounded = cmd::buildGroundedTapActionResult(3, 4, "t", text, &printed);
  if (grounded.ok() != printed.Success) {
    std::fprintf(stderr, "device_action_replies: grounded verdict and result disagree\n");
    std::abort();
  }
  (void)cmd::extractInstallBundleID(text);

  device::LiveStepResponse resp;
  resp.success = size % 2 == 0;
  resp.step_type = "validation";
  resp.step_output.text = std::string(text);
  device::LiveStepRequest req;
  req.step_type = "validation";
  (void)cmd::formatLiveStepFallback("Validation", resp, req);
  device::LiveStepResponse compact = cmd::compactLiveStepResponseForOutput(resp);
  auto printed_doc = base::json::Parse(compact.step_output.text);
  if (compact.step_output.text != resp.step_output.text && printed_doc.ok() &&
      HasImageKey(*printed_doc)) {
    std::fprintf(stderr, "device_action_replies: image data left in the printed output\n");
    std::abort();
  }

  auto payload = cmd::parsePushPayloadText("p.apns", text);
  if (payload.ok()) {
    auto again = cmd::parsePushPayloadText("p.apns", *payload);
    if (payload->size() <= 4096 && !again.ok()) {
      std::fprintf(stderr, "device_action_replies: a written push payload does not read back\n");
      std::abort();
    }
  }
  return 0;
}
