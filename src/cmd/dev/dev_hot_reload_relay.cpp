// Relay recovery of the hot-reload loop and the Metro packager address.
#include "cmd/dev/dev_hot_reload_relay.h"

#include <fmt/format.h>

#include "base/gotext.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/trimmed.h"
#include "device/session.h"
#include "device/session_requester.h"
#include "device/worker_records.h"
#include "device/worker_request.h"
#include "hotreload/manager.h"

namespace tamso::cmd {

using base::Error;
using base::text::Trimmed;

namespace {

// One worker action with a JSON object of texts, checked for its action name.
base::Status sendCheckedAction(const base::Context& ctx, device::workerSessionRequester& requester,
                               const device::DeviceSession& session, std::string_view path,
                               std::string_view action,
                               const std::vector<std::pair<std::string, std::string>>& pairs) {
  base::json::OrderedValue body = base::json::OrderedValue::object();
  for (const auto& [key, value] : pairs)
    body[key] = value;
  std::string text = TAMSO_TRY(base::json::Write(body));
  std::string reply = TAMSO_TRY(requester.WorkerRequestOnSession(
      ctx, &session, path, device::WorkerBody::JSON(std::move(text))));
  return device::EnsureWorkerActionSucceeded(reply, action);
}

}  // namespace

base::Status retargetHotReloadDevice(const base::Context& ctx,
                                     device::workerSessionRequester& requester,
                                     const device::DeviceSession& session,
                                     std::string_view providerName, std::string_view devicePlatform,
                                     std::string_view bundleID,
                                     const hotreload::StartResult* result) {
  if (result == nullptr) return Error("replacement relay result is empty");
  const std::string provider = Trimmed(providerName);
  if (provider == "expo") {
    const std::string link = Trimmed(result->DeepLinkURL);
    if (link.empty()) return Error("replacement Expo deep link is empty");
    return sendCheckedAction(ctx, requester, session, "/open_url", "open_url", {{"url", link}});
  }
  if (provider == "react-native") {
    if (Trimmed(devicePlatform) != "ios") {
      return Error("bare React Native relay re-acquire currently supports iOS only");
    }
    const std::string id = Trimmed(bundleID);
    if (id.empty()) {
      return Error("bundle id is required to relaunch bare React Native after relay recovery");
    }
    auto [host, scheme] = metroPackagerAddressFromTunnelURL(result->TunnelURL);
    if (host.empty()) return Error("replacement relay URL is not a valid Metro packager host");
    return sendCheckedAction(
        ctx, requester, session, "/launch", "launch",
        {{"bundle_id", id}, {"packager_host", host}, {"packager_scheme", scheme}});
  }
  return Error(fmt::format("relay re-acquire retarget is not supported for provider {}",
                           base::Quote(provider)));
}

base::Result<hotreload::StartResult> managerRelayRecoverer::RecoverRelay(const base::Context& ctx) {
  return m_.RecoverRelay(ctx);
}

base::Result<hotreload::StartResult> recoverHotReloadRelayForDevLoop(
    const base::Context& ctx, hotReloadRelayRecoverer& manager,
    device::workerSessionRequester& requester, const device::DeviceSession& session,
    std::string_view providerName, std::string_view devicePlatform, std::string_view bundleID) {
  hotreload::StartResult next = TAMSO_TRY(manager.RecoverRelay(ctx));
  TAMSO_TRY(retargetHotReloadDevice(ctx, requester, session, providerName, devicePlatform, bundleID,
                                    &next));
  return next;
}

}  // namespace tamso::cmd
