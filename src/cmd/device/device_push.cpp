// `device push`: a notification payload from flags or from a file, kept to
// the 4096-byte APNs limit, delivered by the session's worker.
#include <fmt/format.h>

#include <sstream>

#include "base/json/decoder.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/kit/cmd.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "platform/fs/fs.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

constexpr size_t kMaxPushPayloadBytes = 4096;

Error tooLarge(size_t size) {
  return Error(
      fmt::format("payload is {} bytes; APNs allows at most {}", size, kMaxPushPayloadBytes));
}

// The end of the first JSON value of text (nlohmann reads one value from a
// stream and leaves the rest).
std::optional<size_t> firstValueEnd(const std::string& text) {
  std::istringstream in(text);
  try {
    nlohmann::json ignored;
    in >> ignored;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::streampos pos = in.tellg();
  if (pos < 0) return text.size();
  return static_cast<size_t>(pos);
}

std::string resolvePushBundleID(const Value& payload, std::string_view flagBundleID) {
  auto it = payload.find("Simulator Target Bundle");
  if (it != payload.end() && it->is_string() && !it->get<std::string>().empty()) {
    return it->get<std::string>();
  }
  return std::string(flagBundleID);
}

// The payload that --title, --body and --badge make, its keys in
// alphabetical order.
struct pushAlert {
  std::string body;
  std::string title;
};
TAMSO_JSON_RECORD(pushAlert) {
  field("body", &Self::body, kOmitEmpty);
  field("title", &Self::title, kOmitEmpty);
}

struct pushAPS {
  std::optional<pushAlert> alert;  // with a title or a body
  std::optional<int64_t> badge;    // when --badge was given
};
TAMSO_JSON_RECORD(pushAPS) {
  field("alert", &Self::alert, kOptional);
  field("badge", &Self::badge, kOptional);
}

struct pushFlagPayload {
  pushAPS aps;
};
TAMSO_JSON_RECORD(pushFlagPayload) {
  field("aps", &Self::aps);
}

// The body of the worker's /push_notification.
struct pushRequest {
  std::string bundle_id;  // the app to notify, or the payload's own target
  Value payload;          // from the flags or the user's payload file
};
TAMSO_JSON_RECORD(pushRequest) {
  field("bundle_id", &Self::bundle_id, kOmitEmpty);
  field("payload", &Self::payload);
}

}  // namespace

Value buildPushPayloadFromFlags(const cli::Command& cmd, const devicePushOptions& opts) {
  pushFlagPayload payload;
  if (!opts.title.empty() || !opts.body.empty()) {
    payload.aps.alert = pushAlert{.body = opts.body, .title = opts.title};
  }
  if (cmd.Changed("badge")) payload.aps.badge = opts.badge;
  // Its text, held as a tree node beside the payloads that files give.
  Result<std::string> text = base::json::Encode(payload);
  return text.ok() ? base::json::RawNode(*text) : Value::object();
}

base::Status validatePushPayloadSize(const Value& payload) {
  Result<std::string> encoded = base::json::Write(payload);
  if (!encoded.ok()) return Error::Wrap("could not encode push payload", encoded.error());
  if (encoded->size() > kMaxPushPayloadBytes) return tooLarge(encoded->size());
  return base::Ok();
}

namespace {

Result<Value> decodePushPayload(std::string_view path, const std::string& text) {
  if (text.size() > kMaxPushPayloadBytes) return tooLarge(text.size());
  std::string first = text;
  if (std::optional<size_t> end = firstValueEnd(text)) first = text.substr(0, *end);
  Result<Value> doc = base::json::Parse(first, {.exact_numbers = true});
  if (!doc.ok()) return Error::Wrap(fmt::format("{} is not valid JSON", path), doc.error());
  if (doc->is_null()) *doc = Value::object();
  if (!doc->is_object()) {
    return Error::Wrap(fmt::format("{} is not valid JSON", path),
                       base::json::WrongKind("push payload", "", *doc, "map[string]any"));
  }
  if (!doc->contains("aps")) {
    return Error(fmt::format("{} must contain a top-level \"aps\" key", path));
  }
  return doc;
}

}  // namespace

Result<std::string> parsePushPayloadText(std::string_view path, std::string_view text) {
  Value doc = TAMSO_TRY(decodePushPayload(path, std::string(text)));
  return base::json::Write(doc);
}

Result<Value> loadPushPayloadFile(const std::string& path) {
  // Far above any payload the size check lets through.
  constexpr size_t kMaxPayloadFileBytes = 16 << 20;
  Result<std::string> text = platform::fs::ReadRegularFile(path, kMaxPayloadFileBytes);
  if (!text.ok()) return Error::Wrap(fmt::format("could not read {}", path), text.error());
  return decodePushPayload(path, *text);
}

namespace {

base::Status ensureWorkerActionSucceeded(std::string_view reply) {
  return device::EnsureWorkerActionSucceeded(reply, "push_notification");
}

}  // namespace

Result<std::string> pushNotificationToDevice(const base::Context& ctx,
                                             workerSessionRequester& requester,
                                             const device::DeviceSession& session,
                                             const Value& payload, std::string_view bundleID) {
  std::string text = TAMSO_TRY(
      base::json::Encode(pushRequest{.bundle_id = std::string(bundleID), .payload = payload}));
  std::string reply = TAMSO_TRY(requester.WorkerRequestOnSession(
      ctx, &session, "/push_notification", device::WorkerBody::JSON(text)));
  TAMSO_TRY(ensureWorkerActionSucceeded(reply));
  std::string reported = extractInstallBundleID(reply);
  return reported.empty() ? std::string(bundleID) : reported;
}

// `device push --json`, its keys in alphabetical order.
struct pushDeliveredOutput {
  std::string bundle_id;
  std::string status;
};
TAMSO_JSON_RECORD(pushDeliveredOutput) {
  field("bundle_id", &Self::bundle_id);
  field("status", &Self::status);
}

base::Status runDevicePushPayload(cli::Command& cmd, const devicePushOptions& opts,
                                  const Value& payload) {
  std::unique_ptr<deviceSessionMgr> mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  device::DeviceSession session = TAMSO_TRY(resolveSessionTarget(cmd, **mgr));
  std::string target = resolvePushBundleID(payload, opts.bundle_id);
  managerRequester requester(**mgr);
  std::string app =
      TAMSO_TRY(pushNotificationToDevice(cmd.Context(), requester, session, payload, target));
  jsonOrPrint(opts.json,
              base::json::Encode(pushDeliveredOutput{app, "delivered"}, base::json::kIndented)
                  .value_or("{}\n"),
              "Notification delivered");
  return base::Ok();
}

base::Status runDevicePush(cli::Command& cmd, const std::vector<std::string>&,
                           const devicePushOptions& opts) {
  if (opts.title.empty() && opts.body.empty() && !cmd.Changed("badge")) {
    return Error("provide --title/--body, or a payload file: tamso device push apns <file>");
  }
  Value payload = buildPushPayloadFromFlags(cmd, opts);
  TAMSO_TRY(validatePushPayloadSize(payload));
  return runDevicePushPayload(cmd, opts, payload);
}

base::Status runDevicePushAPNs(cli::Command& cmd, const std::vector<std::string>& args,
                               const devicePushOptions& opts) {
  Value payload = TAMSO_TRY(loadPushPayloadFile(args.at(0)));
  TAMSO_TRY(validatePushPayloadSize(payload));
  return runDevicePushPayload(cmd, opts, payload);
}

}  // namespace tamso::cmd
