/*
 * Sends three kinds of action to the device worker of one session: install, launch and open a
 * link. Each function fills a devActionBody, hands it to sendDevAction, and judges the answer in
 * two stages: first whether the request went through, then whether EnsureWorkerActionSucceeded
 * accepts the reply text. A cancellation that coincides with a requested stop becomes an ok result
 * with stopped set, so a caller has to look at stopped before it relies on the rest of the
 * outcome. Nothing is kept between calls.
 */
#include "cmd/dev/dev_bringup_actions.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>
#include <vector>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "devloop/device_bringup.h"
#include "devloop/session_errors.h"
#include "ui/output.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::text::Trimmed;

// Ties each member to its JSON key. A member added to devActionBody needs a line here to be sent
// and an entry in formatDevActionDebugPayload to be logged.
TAMSO_JSON_RECORD_FIELDS(devActionBody) {
  field("install_mode", &Self::install_mode, kOptional);
  field("app_url", &Self::app_url, kOptional);
  field("bundle_id", &Self::bundle_id, kOptional);
  field("packager_host", &Self::packager_host, kOptional);
  field("packager_scheme", &Self::packager_scheme, kOptional);
  field("url", &Self::url, kOptional);
}

namespace {

constexpr const char* kInstallHint =
    "hint: try re-running with --build to force a fresh build+upload";

std::string debugTimestamp() {
  return base::FormatRFC3339Nano(base::Time::NowLocal());
}

// Both conditions are needed: a cancellation without a requested stop stays a failure, and a
// requested stop does not hide an unrelated error. An empty stopRequested counts as no stop and is
// tested first, since calling an empty std::function throws.
bool stoppedBy(const Error& err, const devStopRequested& stopRequested) {
  return devloop::isContextCanceledError(&err) && stopRequested && stopRequested();
}

// One worker action for the session's index, with its debug lines.
Result<std::string> sendDevAction(const base::Context& ctx, device::DeviceSessionManager& mgr,
                                  int64_t index, std::string_view action, std::string_view path,
                                  const devActionBody& body) {
  // An encoding failure returns from here, before any debug line and before the worker is
  // contacted.
  std::string text = TAMSO_TRY(base::json::Encode(body));
  ui::PrintDebug(fmt::format("dev action {} request ts={} session={}{}", action, debugTimestamp(),
                             index, formatDevActionDebugPayload(body)));
  // The steady clock keeps duration_ms right even if the wall clock is set while the request runs.
  const auto began = std::chrono::steady_clock::now();
  Result<std::string> reply =
      mgr.WorkerRequestForSession(ctx, index, path, device::WorkerBody::JSON(std::move(text)));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  if (!reply.ok()) {
    ui::PrintDebug(fmt::format("dev action {} error ts={} session={} duration_ms={} error={}",
                               action, debugTimestamp(), index, ms, reply.error().text()));
    return reply;
  }
  // An ack means only that the request went through. The reply may still report a failed action,
  // which the callers check.
  ui::PrintDebug(fmt::format("dev action {} ack ts={} session={} duration_ms={} response={}",
                             action, debugTimestamp(), index, ms, Trimmed(*reply)));
  return reply;
}

// Puts the hint on a line of its own after the failure and the cause's text, and keeps the cause
// attached to the new error.
Error installFailed(std::string_view failure, const Error& cause) {
  return Error::WithCause(fmt::format("{}: {}\n{}", failure, cause.text(), kInstallHint), cause);
}

}  // namespace

std::string formatDevActionDebugPayload(const devActionBody& body) {
  // The set fields by key.
  const std::vector<std::pair<std::string_view, const std::optional<std::string>*>> sorted = {
      {"app_url", &body.app_url},
      {"bundle_id", &body.bundle_id},
      {"install_mode", &body.install_mode},
      {"packager_host", &body.packager_host},
      {"packager_scheme", &body.packager_scheme},
      {"url", &body.url},
  };
  std::string out;
  // The entries point into body, so no value is copied for the list. Keys come out in the order
  // written above, so a new one has to be put in at its alphabetical place. With bundle_id a.b and
  // install_mode fast the result is " bundle_id=a.b install_mode=fast"; the leading space lets
  // sendDevAction append it directly to the session number.
  for (const auto& [key, value] : sorted) {
    if (!value->has_value()) continue;
    out +=
        fmt::format(" {}={}", key, key == "app_url" ? devloop::maskPresignedURL(**value) : **value);
  }
  return out;
}

Result<devActionOutcome> installDevBuildWithRetries(const base::Context& ctx,
                                                    device::DeviceSessionManager& mgr,
                                                    int64_t index, std::string_view appURL,
                                                    std::string_view bundleID, base::Clock& clock,
                                                    const devStopRequested& stopRequested,
                                                    const devInstallTexts& texts) {
  devActionBody body{.install_mode = "fast", .app_url = Trimmed(appURL)};
  // A blank bundle id leaves the field unset, so the request carries no bundle_id at all.
  if (std::string id = Trimmed(bundleID); !id.empty()) body.bundle_id = std::move(id);
  ui::PrintInfo(texts.progress);
  ui::PrintDebug(fmt::format("install payload: app_url={} bundle_id={}",
                             devloop::maskPresignedURL(Trimmed(appURL)), Trimmed(bundleID)));
  constexpr int kRetries = 3;
  std::string reply;
  // Makes at most four requests. Attempts 0, 1 and 2 that meet a 503 wait 1, 2 and 4 seconds (1 <<
  // attempt); a 503 on attempt 3 falls through to the failure below, after 7 seconds of waiting in
  // total. Other errors are not retried.
  for (int attempt = 0;; ++attempt) {
    Result<std::string> sent = sendDevAction(ctx, mgr, index, "install", "/install", body);
    if (sent.ok()) {
      reply = std::move(*sent);
      break;
    }
    const device::WorkerHTTPError* http = base::As<device::WorkerHTTPError>(sent.error());
    if (http != nullptr && http->StatusCode == 503 && attempt < kRetries) {
      const base::Duration wait = std::chrono::seconds(1 << attempt);
      ui::PrintDebug(fmt::format("device not ready, retrying install in {} (attempt {}/{})",
                                 base::FormatDuration(wait), attempt + 1, kRetries));
      // A wait that fails ends the retries. With a stop requested that is a normal end; otherwise
      // the sleep's own error is returned, without the install text and hint.
      if (base::Status slept = clock.Sleep(ctx, wait); !slept.ok()) {
        if (stopRequested && stopRequested()) return devActionOutcome{true, ""};
        return slept.error();
      }
      continue;
    }
    if (stoppedBy(sent.error(), stopRequested)) return devActionOutcome{true, ""};
    return installFailed(texts.failure, sent.error());
  }
  ui::PrintDebug(fmt::format("install worker response: {}", reply));
  // The loop is left only with a reply in hand, but that reply can still say that the install
  // failed. Such a failure is not retried.
  if (base::Status ok = device::EnsureWorkerActionSucceeded(reply, "install"); !ok.ok()) {
    return installFailed(texts.failure, ok.error());
  }
  return devActionOutcome{false, std::move(reply)};
}

Result<devActionOutcome> launchDevClientApp(const base::Context& ctx,
                                            device::DeviceSessionManager& mgr, int64_t index,
                                            std::string_view bundleID,
                                            std::string_view packagerHost,
                                            std::string_view packagerScheme,
                                            const devStopRequested& stopRequested) {
  ui::PrintInfo("Launching dev client app...");
  devActionBody body{.bundle_id = std::string(bundleID)};
  // Without a host the scheme is dropped too, even if one was given. With a host both fields are
  // set.
  if (!packagerHost.empty()) {
    body.packager_host = std::string(packagerHost);
    body.packager_scheme = std::string(packagerScheme);
  }
  Result<std::string> reply = sendDevAction(ctx, mgr, index, "launch", "/launch", body);
  if (!reply.ok()) {
    // Checked before wrapping, so that a loop being ended does not report a failed launch.
    if (stoppedBy(reply.error(), stopRequested)) return devActionOutcome{true, ""};
    return Error::Wrap("app install succeeded but app launch failed", reply.error());
  }
  if (base::Status ok = device::EnsureWorkerActionSucceeded(*reply, "launch"); !ok.ok()) {
    return Error::Wrap("app install succeeded but app launch failed", ok.error());
  }
  return devActionOutcome{false, std::move(*reply)};
}

Result<devDeepLinkOutcome> openHotReloadDeepLink(const base::Context& ctx,
                                                 device::DeviceSessionManager& mgr, int64_t index,
                                                 std::string_view deepLink, bool tunnelFromDeepLink,
                                                 const devStopRequested& stopRequested) {
  std::string link = Trimmed(deepLink);
  // Refused before anything is sent, so a link of only whitespace never reaches the worker.
  if (link.empty()) return Error("hot reload started but deep link URL is empty");
  ui::PrintInfo("Opening hot reload deep link...");
  Result<std::string> reply =
      sendDevAction(ctx, mgr, index, "open_url", "/open_url", {.url = link});
  std::optional<Error> failure;
  if (!reply.ok()) {
    if (stoppedBy(reply.error(), stopRequested)) return devDeepLinkOutcome{true, false};
    // A worker without this route is no failure of the bring-up: the link is printed for opening
    // by hand, and the ok result tells the caller so through manualDeepLinkRequired.
    if (devloop::isUnsupportedWorkerRoute(&reply.error(), "/open_url")) {
      ui::PrintWarning(
          "Device does not support /open_url; automatic deep-link navigation is unavailable for "
          "this session");
      ui::PrintInfo("Manual step: open this deep link on device: {}", link);
      return devDeepLinkOutcome{false, true};
    }
    failure = reply.error();
  } else if (base::Status ok = device::EnsureWorkerActionSucceeded(*reply, "open_url"); !ok.ok()) {
    failure = ok.error();
  }
  // Request errors and failures reported in the reply meet here, so both get the same hint. The
  // hint depends on where the tunnel came from: the installed build for a deep-link tunnel, the
  // project's Expo settings otherwise.
  if (failure) {
    const char* hint =
        tunnelFromDeepLink
            ? "hint: verify the Expo dev-client link matches the installed build; if the scheme "
              "or native config changed, rebuild the dev client"
            : "hint: verify hotreload.providers.expo.app_scheme and try "
              "hotreload.providers.expo.use_exp_prefix: true";
    return Error::WithCause(
        fmt::format("deep-link navigation failed: {}\n{}", failure->text(), hint), *failure);
  }
  return devDeepLinkOutcome{false, false};
}

}  // namespace tamso::cmd
