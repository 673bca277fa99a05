// Device session start with progress, first build, app launch, output labels,
// the hosted viewer address and the error tests of the dev loops.
#include "devloop/device_bringup.h"

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "api/apps.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "device/session.h"
#include "device/session_manager.h"
#include "device/session_requester.h"
#include "device/start_session.h"
#include "device/worker_request.h"
#include "progress/sink.h"

namespace tamso::devloop {

using base::Error;
using base::Result;
using base::text::Trimmed;

Result<device::StartedSession> managerSessionStarter::StartSession(
    const base::Context& ctx, const device::StartSessionOptions& opts) {
  if (opts.Warn) return mgr_.StartSession(ctx, opts);
  device::StartSessionOptions warned = opts;
  warned.Warn = [out = &out_](const std::string& text) { out->Warning(text); };
  return mgr_.StartSession(ctx, warned);
}

Result<device::StartedSession> startDevSessionWithProgress(
    const base::Context& ctx, devSessionStarter* starter, base::Duration hintInterval,
    progress::Sink& out, const device::StartSessionOptions& opts, base::Clock& clock) {
  const device::StartSessionOptions options = opts;
  if (starter == nullptr) return Error("device session starter is required");

  std::string platform = Trimmed(options.Platform);
  const std::string step =
      fmt::format("Provisioning {} device...", platform.empty() ? "cloud" : platform);
  out.StepBegan(step);

  // The task hands its result over without blocking, even when nobody waits.
  auto results = std::make_shared<base::Chan<Result<device::StartedSession>>>(1);
  std::thread([results, starter, ctx, options] {
    results->TrySend(starter->StartSession(ctx, options));
  }).detach();

  if (hintInterval.count() <= 0) hintInterval = kDevSessionHintInterval;
  const base::SteadyTime began = clock.Steady();
  auto ticks = std::make_shared<base::Chan<int>>(1);
  auto [tickCtx, stopTicker] = base::WithCancel(base::Background());
  std::thread ticker([ticks, tickCtx = tickCtx, &clock, hintInterval] {
    while (clock.Sleep(tickCtx, hintInterval).ok())
      ticks->TrySend(0);
  });

  std::optional<Result<device::StartedSession>> outcome;
  while (!outcome) {
    base::Selector sel;
    sel.OnRecv<Result<device::StartedSession>>(
        *results, [&](std::optional<Result<device::StartedSession>> r) {
          outcome = r ? std::move(*r) : Result<device::StartedSession>(Error("device start ended"));
        });
    sel.OnRecv<int>(*ticks, [&](std::optional<int>) {
      auto elapsed = std::chrono::round<std::chrono::seconds>(clock.Steady() - began);
      if (elapsed < std::chrono::seconds(1)) elapsed = std::chrono::seconds(1);
      out.StepEnded();
      out.Info(fmt::format(
          "Still provisioning device... ({} elapsed). Waiting for worker + device readiness.",
          base::FormatDuration(elapsed)));
      out.StepBegan(step);
    });
    if (!sel.Wait(base::Background()).ok()) break;
  }
  stopTicker();
  ticker.join();
  out.StepEnded();
  if (!outcome) return Error("device start ended");
  return std::move(*outcome);
}

std::string devSessionViewerURL(const device::DeviceSession* session, bool devMode) {
  if (session == nullptr) return "";
  std::string base = config::GetAppURL(devMode);
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  std::string id = Trimmed(session->SessionID);
  if (!base.empty() && !id.empty()) {
    return fmt::format("{}/sessions/{}", base, base::url::PathEscape(id));
  }
  std::string viewer = Trimmed(session->ViewerURL);
  if (devMode && !base.empty()) {
    size_t at = viewer.find(config::kProductionAppURL);
    if (at != std::string::npos) viewer.replace(at, config::kProductionAppURL.size(), base);
  }
  return viewer;
}

base::Status resolveDevRebuildInitialBuild(const base::Context& ctx,
                                           devRebuildBuildResolver& resolver,
                                           std::string_view appID,
                                           std::string_view uploadedBuildVersionID,
                                           api::BuildVersion& selected,
                                           api::BuildVersionDetail& detail) {
  std::string uploaded = Trimmed(uploadedBuildVersionID);
  if (!uploaded.empty()) {
    selected = api::BuildVersion{};
    selected.id = uploaded;
  } else {
    Result<std::optional<api::BuildVersion>> latest = resolver.GetLatestBuildVersion(ctx, appID);
    if (!latest.ok()) return Error::Wrap("could not resolve uploaded build", latest.error());
    if (!latest->has_value()) return Error(fmt::format("no builds found for app {}", appID));
    selected = **latest;
    selected.id = Trimmed(selected.id);
  }
  Result<api::BuildVersionDetail> found = resolver.GetBuildVersionDownloadURL(ctx, selected.id);
  if (!found.ok()) return Error::Wrap("could not resolve build download URL", found.error());
  detail = std::move(*found);
  if (Trimmed(selected.version).empty()) selected.version = detail.version;
  return base::Ok();
}

base::Status launchInstalledApp(const base::Context& ctx, device::workerSessionRequester& requester,
                                const device::DeviceSession& session, std::string_view appID,
                                std::string_view packagerHost, std::string_view packagerScheme,
                                const devAuthBypassFirer& fireAuthBypass) {
  std::string id = Trimmed(appID);
  if (id.empty()) return Error("app identifier is required to launch the installed app");
  base::json::OrderedValue body = base::json::OrderedValue::object();
  body["bundle_id"] = id;
  if (!packagerHost.empty()) body["packager_host"] = std::string(packagerHost);
  if (!packagerScheme.empty()) body["packager_scheme"] = std::string(packagerScheme);
  std::string text = TAMSO_TRY(base::json::Write(body));
  std::string reply = TAMSO_TRY(requester.WorkerRequestOnSession(
      ctx, &session, "/launch", device::WorkerBody::JSON(std::move(text))));
  TAMSO_TRY(device::EnsureWorkerActionSucceeded(reply, "launch"));
  if (fireAuthBypass) fireAuthBypass(ctx, session);
  return base::Ok();
}

void tryLaunchInstalledApp(const base::Context& ctx, progress::Sink& out,
                           device::workerSessionRequester& requester,
                           const device::DeviceSession& session, std::string_view platform,
                           std::string_view appID, std::string_view packagerHost,
                           std::string_view packagerScheme,
                           const devAuthBypassFirer& fireAuthBypass) {
  base::Status launched = launchInstalledApp(ctx, requester, session, appID, packagerHost,
                                             packagerScheme, fireAuthBypass);
  if (launched.ok()) return;
  if (!Trimmed(appID).empty()) {
    out.Warning("App install succeeded, but launch failed ({}): {}",
                formatInstalledAppIdentifier(platform, appID), launched.error().text());
    return;
  }
  out.Warning("App install succeeded, but no {} was returned. Skipping explicit launch.",
              base::text::ToLower(appIdentifierLabel(platform)));
}

base::Status launchIOSAppAfterDeltaInstall(
    const base::Context& ctx, device::workerSessionRequester& requester,
    const device::DeviceSession& session, std::string_view platform,
    std::string_view reportedBundleID, std::string_view fallbackBundleID,
    std::string_view packagerHost, std::string_view packagerScheme,
    const devAuthBypassFirer& fireAuthBypass) {
  if (!base::text::EqualFold(Trimmed(platform), "ios")) return base::Ok();
  std::string id = Trimmed(reportedBundleID);
  if (id.empty()) id = Trimmed(fallbackBundleID);
  return launchInstalledApp(ctx, requester, session, id, packagerHost, packagerScheme,
                            fireAuthBypass);
}

std::string appIdentifierLabel(std::string_view platform) {
  if (base::text::EqualFold(platform, "ios")) return "Bundle ID";
  if (base::text::EqualFold(platform, "android")) return "Package name";
  return "App identifier";
}

std::string formatInstalledAppIdentifier(std::string_view platform, std::string_view appID) {
  std::string id = Trimmed(appID);
  if (id.empty()) return "";
  return fmt::format("{} {}", appIdentifierLabel(platform), id);
}

std::string formatBuildVersionLabel(const api::BuildVersion* build) {
  if (build == nullptr) return "unknown";
  std::string version = Trimmed(build->version);
  std::string id = Trimmed(build->id);
  if (!version.empty() && !id.empty() && version != id) {
    return fmt::format("{} ({})", version, id);
  }
  if (!version.empty()) return version;
  if (!id.empty()) return id;
  return "unknown";
}

std::string maskPresignedURL(std::string_view address) {
  size_t q = address.find('?');
  if (q == std::string_view::npos || q == 0) return std::string(address);
  return std::string(address.substr(0, q)) + "?<redacted>";
}

}  // namespace tamso::devloop
