// Package rules of worker actions: the worker's error, path to action, the
// paths never retried, the action-result envelope and system-app names.
#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/gotext.h"
#include "base/text.h"
#include "device/worker_codec.h"
#include "device/worker_request.h"

namespace tamso::device {

using base::Error;
using base::Result;
using base::Status;

namespace {

// First segments that may be followed by more path. They are compared with the text before the
// first inner slash, so an entry must not contain a slash itself.
constexpr std::array<std::string_view, 4> compoundPathActions = {"step_status", "step_cancel",
                                                                 "install_status", "device_state"};
// Compared with the whole path, leading slash included: "/execute_step" matches, "execute_step"
// does not.
constexpr std::array<std::string_view, 3> nonIdempotentPaths = {"/execute_step", "/install_async",
                                                                "/push_notification"};

struct systemApp {
  std::string_view platform;
  std::string_view name;
  std::string_view id;
};

// Names must be lower case, since ResolveSystemApp lowers the requested name before it compares;
// an entry with a capital would never match. A name may stand once for each platform, as
// "settings" does.
constexpr systemApp systemApps[] = {
    {"ios", "settings", "com.apple.Preferences"},
    {"ios", "safari", "com.apple.mobilesafari"},
    {"ios", "maps", "com.apple.Maps"},
    {"ios", "photos", "com.apple.mobileslideshow"},
    {"ios", "contacts", "com.apple.MobileAddressBook"},
    {"ios", "files", "com.apple.DocumentsApp"},
    {"ios", "calendar", "com.apple.mobilecal"},
    {"ios", "messages", "com.apple.MobileSMS"},
    {"ios", "reminders", "com.apple.reminders"},
    {"android", "settings", "com.android.settings"},
    {"android", "chrome", "com.android.chrome"},
    {"android", "phone", "com.google.android.dialer"},
    {"android", "contacts", "com.google.android.contacts"},
    {"android", "messages", "com.google.android.apps.messaging"},
    {"android", "camera", "com.android.camera2"},
    {"android", "photos", "com.google.android.apps.photos"},
    {"android", "files", "com.google.android.documentsui"},
    {"android", "calendar", "com.google.android.calendar"},
    {"android", "clock", "com.google.android.deskclock"},
    {"android", "maps", "com.google.android.apps.maps"},
    {"android", "gmail", "com.google.android.gm"},
    {"android", "youtube", "com.google.android.youtube"},
};

}  // namespace

std::string WorkerHTTPError::Text() const {
  return fmt::format("worker returned {} on {}", StatusCode, Path);
}

// Strips outer blanks and slashes, then takes a single segment as it is, without checking it
// against a list. "/tap/" gives "tap", "/step_status/42" gives "step_status/42" with its inner
// slash, and "/foo/bar" is an error.
Result<std::string> workerProxyActionFromPath(std::string_view path) {
  std::string_view action = base::text::TrimSpace(path);
  while (!action.empty() && action.front() == '/')
    action.remove_prefix(1);
  while (!action.empty() && action.back() == '/')
    action.remove_suffix(1);
  // Quotes the path as it was passed in, before trimming, so the message shows stray blanks and
  // slashes.
  auto invalid = [&] {
    return Error(fmt::format("invalid worker path {} for proxy fallback", base::Quote(path)));
  };
  if (action.empty()) return invalid();
  size_t slash = action.find('/');
  if (slash == std::string_view::npos) return std::string(action);
  std::string_view first = action.substr(0, slash);
  for (std::string_view compound : compoundPathActions) {
    if (first == compound) return std::string(action);
  }
  return invalid();
}

bool isNonIdempotentWorkerPath(std::string_view path) {
  for (std::string_view p : nonIdempotentPaths) {
    if (path == p) return true;
  }
  return false;
}

// The checks run in a fixed order: the body must decode, the action must match, a success flag
// must be there, and it must be true. An answer for another action is therefore an error even when
// it reports success.
Status EnsureWorkerActionSucceeded(std::string_view body, std::string_view expectedAction) {
  Result<workerActionResultEnvelope> env = decodeWorkerRecord<workerActionResultEnvelope>(body);
  if (!env.ok()) {
    return Error::Wrap(fmt::format("failed to parse worker {} response", expectedAction),
                       env.error());
  }
  // An empty name on either side skips the comparison.
  if (!env->action.empty() && !expectedAction.empty() && env->action != expectedAction) {
    return Error(fmt::format("worker returned action={}, expected {}", base::Quote(env->action),
                             base::Quote(expectedAction)));
  }
  // This tests presence, not value: with Success false and success true, the result is a failure.
  std::optional<bool> success = env->Success ? env->Success : env->success;
  if (!success) {
    return Error(fmt::format("device action {} returned an unexpected response", expectedAction));
  }
  if (*success) return base::Ok();
  // A blank error text would give an empty message, so it falls back to one that names the
  // expected action.
  std::string why(base::text::TrimSpace(env->error));
  if (why.empty()) why = fmt::format("device action {} failed", expectedAction);
  return Error(why);
}

// Only the name is matched ignoring case; the platform must be lower case already. "Settings" on
// "ios" gives "com.apple.Preferences", while "chrome" on "ios" comes back unchanged.
std::string ResolveSystemApp(std::string_view platform, std::string_view name) {
  std::string lower = base::text::ToLower(name);
  for (const systemApp& app : systemApps) {
    if (app.platform == platform && app.name == lower) return std::string(app.id);
  }
  // Bundle ids and package names are case-sensitive: an unknown name is
  // sent as given.
  return std::string(name);
}

}  // namespace tamso::device
