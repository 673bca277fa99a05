#include "cmd/run_start/run_options.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::cmd {
namespace {

using base::Error;
using base::Quote;

bool IsASCIILetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsASCIIDigit(char c) {
  return c >= '0' && c <= '9';
}

// Splits "KEY=VALUE" at the first "=": the trimmed key and the value as typed.
struct Pair {
  std::string key;
  std::string value;
};
base::Result<Pair> SplitPair(std::string_view flag, std::string_view raw) {
  const size_t eq = raw.find('=');
  if (eq == std::string_view::npos) {
    return Error(fmt::format("invalid {} {}: expected KEY=VALUE", flag, Quote(raw)));
  }
  Pair p{base::text::Trimmed(raw.substr(0, eq)), std::string(raw.substr(eq + 1))};
  if (p.key.empty()) return Error(fmt::format("invalid {} {}: empty key", flag, Quote(raw)));
  return p;
}

// Plain decimal or exponent notation: [+-]digits[.digits][(e|E)[+-]digits],
// with digits on at least one side of the point.
bool IsDecimalNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsASCIIDigit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsASCIIDigit(s[i]))
      ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && IsASCIIDigit(s[i]))
      ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// strconv.ParseFloat's result and error texts, for the notations above.
base::Result<double> ParseFloat(std::string_view s) {
  const std::string prefix = "strconv.ParseFloat: parsing " + Quote(s) + ": ";
  if (!IsDecimalNumber(s)) return Error(prefix + "invalid syntax");
  std::string_view digits = s;
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Underflow gives zero without an error, as in Go; overflow is an error.
    const double magnitude = std::strtod(std::string(digits).c_str(), nullptr);
    if (std::isinf(magnitude)) return Error(prefix + "value out of range");
    return 0.0 * magnitude;
  }
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return Error(prefix + "value out of range");
  }
  return value;
}

}  // namespace

base::Result<std::optional<StringMap>> parseRuntimeVars(const std::vector<std::string>& values) {
  if (values.empty()) return std::optional<StringMap>();
  StringMap vars;
  for (const std::string& raw : values) {
    auto pair = TAMSO_TRY(SplitPair("--var", raw));
    if (!isValidVariableName(pair.key)) {
      return Error(fmt::format(
          "invalid --var {}: key {} must use letters, numbers, hyphens, or underscores; hyphens "
          "and underscores cannot be first, last, or adjacent",
          Quote(raw), Quote(pair.key)));
    }
    vars[pair.key] = std::move(pair.value);
  }
  return std::optional<StringMap>(std::move(vars));
}

bool isValidLaunchEnvKey(std::string_view key) {
  if (key.empty()) return false;
  if (!IsASCIILetter(key.front()) && key.front() != '_') return false;
  for (char c : key.substr(1)) {
    if (!IsASCIILetter(c) && !IsASCIIDigit(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

bool isReservedLaunchEnvKey(std::string_view key) {
  const std::string upper = base::text::ToUpper(base::text::TrimSpace(key));
  for (std::string_view prefix : {"DYLD_", "SIMCTL_CHILD_", "DRAVIMEL_"}) {
    if (std::string_view(upper).starts_with(prefix)) return true;
  }
  return false;
}

base::Result<std::optional<StringMap>> parseLaunchEnvVars(const std::vector<std::string>& values) {
  if (values.empty()) return std::optional<StringMap>();
  StringMap vars;
  for (const std::string& raw : values) {
    auto pair = TAMSO_TRY(SplitPair("--launch-env", raw));
    if (!isValidLaunchEnvKey(pair.key)) {
      return Error(
          fmt::format("invalid --launch-env {}: key {} must match [A-Za-z_][A-Za-z0-9_.-]*",
                      Quote(raw), Quote(pair.key)));
    }
    if (isReservedLaunchEnvKey(pair.key)) {
      return Error(fmt::format(
          "invalid --launch-env {}: key {} uses a reserved prefix (DYLD_, SIMCTL_CHILD_, "
          "DRAVIMEL_) and is not allowed",
          Quote(raw), Quote(pair.key)));
    }
    vars[pair.key] = std::move(pair.value);
  }
  return std::optional<StringMap>(std::move(vars));
}

base::Result<Location> parseLocation(std::string_view value) {
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) {
    return Error("invalid --location format: expected lat,lng (e.g. 37.7749,-122.4194)");
  }
  auto lat = ParseFloat(base::text::TrimSpace(value.substr(0, comma)));
  if (!lat.ok()) return Error::Wrap("invalid latitude", lat.error());
  auto lng = ParseFloat(base::text::TrimSpace(value.substr(comma + 1)));
  if (!lng.ok()) return Error::Wrap("invalid longitude", lng.error());
  if (*lat < -90 || *lat > 90) {
    return Error(fmt::format("latitude must be between -90 and 90 (got {:.6f})", *lat));
  }
  if (*lng < -180 || *lng > 180) {
    return Error(fmt::format("longitude must be between -180 and 180 (got {:.6f})", *lng));
  }
  return Location{*lat, *lng};
}

}  // namespace tamso::cmd
