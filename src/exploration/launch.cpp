/*
 * Checks the flags of an exploration launch and builds the request from them. The flag checks come
 * first and yield a normalised platform and strategy; the platform is then compared with the
 * app's, and the ids are parsed into UUIDs. The request builder repeats none of these checks and
 * can't fail, so it relies on them having run. A failed check returns an error worded for the
 * command line.
 */
#include "exploration/launch.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/explorations.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/uuid_parse_error.h"

namespace tamso::exploration {

namespace {

using std::chrono::nanoseconds;

constexpr size_t kMaxInstructionBytes = 4000;

// Blank text becomes no value, so an option left empty is absent from the request instead of being
// an empty string.
std::optional<std::string> trimmedOrNone(std::string_view s) {
  std::string_view t = base::text::TrimSpace(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Integer division drops a fraction, but validateExploreDuration has refused fractions by then: 90
// s is 90,000,000,000 ns and gives exactly 90.
int64_t wholeSeconds(nanoseconds d) {
  return d.count() / 1'000'000'000;
}

}  // namespace

base::Result<std::string> normalizeExplorePlatform(std::string_view value) {
  std::string p = base::text::ToLower(base::text::TrimSpace(value));
  // Empty is a valid answer and means that no platform was named.
  if (p.empty() || p == "ios" || p == "android") return p;
  return base::Error(fmt::format("invalid --platform {}: expected ios or android", base::Quote(p)));
}

base::Result<std::string> normalizeExploreStrategy(std::string_view value) {
  std::string s = base::text::ToLower(base::text::TrimSpace(value));
  // Both spellings are accepted: "Surface-Sweep" becomes "surface_sweep", the form the request
  // carries. Blank input is an error here, unlike for the platform.
  std::replace(s.begin(), s.end(), '-', '_');
  if (s == "balanced" || s == "hard_edges" || s == "journey_focus" || s == "surface_sweep") {
    return s;
  }
  return base::Error(fmt::format(
      "invalid --strategy {}: expected balanced, surface-sweep, journey-focus, or hard-edges",
      base::Quote(value)));
}

base::Status validateExploreDuration(std::string_view flag_name, nanoseconds value,
                                     nanoseconds minimum, nanoseconds maximum) {
  if (value < minimum || value > maximum) {
    return base::Error(fmt::format("{} must be between {} and {}", flag_name,
                                   base::FormatDuration(minimum), base::FormatDuration(maximum)));
  }
  // 90.5 s leaves a remainder of 500,000,000 ns and is refused, since the request holds whole
  // seconds.
  if (value.count() % 1'000'000'000 != 0) {
    return base::Error(fmt::format("{} must use whole seconds", flag_name));
  }
  return base::Ok();
}

// Stops at the first failed check, so the user sees one error at a time, and the order of the
// checks decides which.
base::Result<checkedExploreFlags> checkExploreRunFlags(const exploreRunOptions& opts) {
  checkedExploreFlags out;
  out.platform = TAMSO_TRY(normalizeExplorePlatform(opts.platform));
  out.strategy = TAMSO_TRY(normalizeExploreStrategy(opts.strategy));
  if (opts.explorers < 1 || opts.explorers > 100) {
    return base::Error("--explorers must be between 1 and 100");
  }
  const nanoseconds lo = std::chrono::minutes(1), hi = std::chrono::hours(2);
  TAMSO_TRY(validateExploreDuration("--max-duration", opts.max_duration, lo, hi));
  TAMSO_TRY(validateExploreDuration("--idle-timeout", opts.idle_timeout, lo, hi));
  // This value isn't put in the launch request, so it needs no upper bound or whole seconds.
  if (opts.timeout <= nanoseconds::zero()) {
    return base::Error("--timeout must be greater than zero");
  }
  if (opts.instructions.size() > kMaxInstructionBytes) {
    return base::Error("--instructions cannot exceed 4000 characters");
  }
  if (opts.auth_instructions.size() > kMaxInstructionBytes) {
    return base::Error("--auth-instructions cannot exceed 4000 characters");
  }
  return out;
}

base::Result<std::string> checkExploreAppPlatform(const checkedExploreFlags& flags,
                                                  std::string_view app_id,
                                                  std::string_view app_platform) {
  // The error is worded anew because the one from the normaliser blames --platform, which the user
  // may not have given.
  auto normalized = normalizeExplorePlatform(app_platform);
  if (!normalized.ok()) {
    return base::Error(
        fmt::format("app {} has unsupported platform {}", app_id, base::Quote(app_platform)));
  }
  // Without the flag the app's platform stands. With "ios" given and an app marked " Android ",
  // the normalised values differ and the launch is refused.
  if (!flags.platform.empty() && flags.platform != *normalized) {
    return base::Error(
        fmt::format("--platform {} does not match app platform {}", flags.platform, *normalized));
  }
  return *normalized;
}

base::Result<std::vector<base::UUID>> parseExploreLaunchVarIDs(
    const std::vector<std::string>& ids) {
  std::vector<base::UUID> out;
  out.reserve(ids.size());
  // One bad id fails the whole list, and no partial list is returned. Order and duplicates are
  // kept.
  for (const std::string& id : ids) {
    std::optional<base::UUID> parsed = base::UUID::Parse(id);
    if (!parsed) {
      return base::Error(fmt::format("invalid launch variable ID {}: {}", base::Quote(id),
                                     base::UUIDParseErrorText(id)));
    }
    out.push_back(*parsed);
  }
  return out;
}

base::Result<std::optional<base::UUID>> parseExploreBuildID(std::string_view value) {
  const std::string text(base::text::TrimSpace(value));
  // Success holding no id, so that the caller can tell a flag left out from one that is malformed.
  if (text.empty()) return std::optional<base::UUID>();
  std::optional<base::UUID> parsed = base::UUID::Parse(text);
  if (!parsed) return base::Error(fmt::format("invalid --build-id {}", base::Quote(text)));
  return parsed;
}

api::ExplorationLaunchRequest exploreLaunchRequest(
    const exploreRunOptions& opts, const checkedExploreFlags& flags, std::string_view app_platform,
    std::optional<std::map<std::string, std::string>> env_vars,
    std::vector<base::UUID> launch_var_ids, std::optional<base::UUID> build_id) {
  api::ExplorationLaunchRequest req;
  req.auth_instructions = trimmedOrNone(opts.auth_instructions);
  req.build_id = build_id;
  req.device_model = trimmedOrNone(opts.device_model);
  // An empty map is treated like a missing one, and an empty id list below likewise: the field
  // stays unset.
  if (env_vars && !env_vars->empty()) req.env_vars = std::move(env_vars);
  req.idle_timeout_seconds = wholeSeconds(opts.idle_timeout);
  req.lane_count = opts.explorers;
  if (!launch_var_ids.empty()) req.launch_env_var_ids = std::move(launch_var_ids);
  req.max_duration_seconds = wholeSeconds(opts.max_duration);
  req.os_version = trimmedOrNone(opts.os_version);
  // Taken from the argument and not from flags.platform, which is empty when the user named none.
  req.platform = std::string(app_platform);
  req.seed_instructions = trimmedOrNone(opts.instructions);
  req.swarm_strategy = flags.strategy;
  return req;
}

}  // namespace tamso::exploration
