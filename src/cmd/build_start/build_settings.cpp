// Rules the build commands share: the private copy of a recipe, --env,
// secret names and --timeout and the platform word.
#include "cmd/build_start/build_settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::cmd {

bool validVariableName(std::string_view name) {
  if (name.empty()) return false;
  // Compares ASCII ranges directly, so the result does not depend on the locale as isalpha would.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// An absent map means that no --env was given. The first bad entry ends the parse with an error,
// and a key given twice keeps its last value.
base::Result<std::optional<std::map<std::string, std::string>>> parseRemoteBuildEnvOverrides(
    const std::vector<std::string>& values) {
  if (values.empty()) return std::optional<std::map<std::string, std::string>>();
  std::map<std::string, std::string> out;
  for (const std::string& text : values) {
    // Splits at the first '=' only: "A=b=c" gives A the value "b=c", "A=" gives A an empty value,
    // and "=x" has an empty key, which the name check refuses.
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
      return base::Error(fmt::format("invalid --env {}: expected KEY=VALUE", base::Quote(text)));
    }
    // Blanks around the key are dropped, while the value is later taken as written, blanks
    // included.
    std::string key(base::text::TrimSpace(std::string_view(text).substr(0, eq)));
    if (!validVariableName(key)) {
      return base::Error(fmt::format("invalid --env {}: key {} must match [A-Za-z_][A-Za-z0-9_]*",
                                     base::Quote(text), base::Quote(key)));
    }
    out[key] = text.substr(eq + 1);
  }
  return std::optional<std::map<std::string, std::string>>(std::move(out));
}

// Joins both lists in order of first appearance: {A, B} with {B, C} gives {A, B, C}. Names from
// the base list are trimmed and checked just like the extra ones, so a bad name in the recipe
// fails the merge as well.
base::Result<std::vector<std::string>> mergeBuildSecretRefs(const std::vector<std::string>& base,
                                                            const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& raw) -> base::Status {
    std::string name(base::text::TrimSpace(raw));
    if (!validVariableName(name)) {
      return base::Error(fmt::format(
          "invalid build secret {}: name must match [A-Za-z_][A-Za-z0-9_]*", base::Quote(raw)));
    }
    // The set takes its own copy of the name, which leaves the original free to be moved into the
    // result.
    if (seen.insert(name).second) out.push_back(std::move(name));
    return base::Ok();
  };
  for (const std::string& n : base)
    TAMSO_TRY(add(n));
  for (const std::string& n : extra)
    TAMSO_TRY(add(n));
  return out;
}

// Names are compared exactly as given, so secrets should already be trimmed, as
// mergeBuildSecretRefs leaves them.
base::Status validateBuildEnvSecretCollisions(const std::map<std::string, std::string>& env,
                                              const std::vector<std::string>& secrets) {
  // A set, so that the message lists each clashing name once and in sorted order.
  std::set<std::string> both;
  for (const std::string& s : secrets) {
    if (env.count(s)) both.insert(s);
  }
  if (both.empty()) return base::Ok();
  return base::Error(
      fmt::format("build variables cannot be both plaintext env and encrypted secrets: {}",
                  fmt::join(both, ", ")));
}

// The given flag separates an omitted --timeout, which yields no value, from an explicit 0, which
// is an error.
base::Result<std::optional<int64_t>> remoteBuildTimeoutFlagSeconds(int64_t value, bool given) {
  if (!given) return std::optional<int64_t>();
  if (value <= 0) return base::Error("--timeout must be a positive number of seconds");
  return std::optional<int64_t>(value);
}

base::Result<std::string> normalizeMobilePlatform(std::string_view platform,
                                                  std::string_view fallback) {
  std::string p = base::text::ToLower(base::text::TrimSpace(platform));
  // The fallback is neither trimmed nor lowercased, so it has to be exactly "ios" or "android";
  // with an empty fallback, an empty platform is an error.
  if (p.empty()) p = std::string(fallback);
  if (p == "ios" || p == "android") return p;
  return base::Error("platform must be 'ios' or 'android'");
}

}  // namespace tamso::cmd
