/*
 * Parses version text into numbers and identifier lists and orders the results. Parse cuts the
 * text into core, pre-release and build parts before checking each one, and gives nothing as soon
 * as one check fails. Compare relies on what Parse ensures, above all that numeric pre-release
 * identifiers have no leading zeros.
 */
#include "base/semver/semver.h"

#include <limits>

namespace tamso::base::semver {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isIdentChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// A numeric part: "0" or digits without a leading zero, within 64 bits.
std::optional<uint64_t> parseNumber(std::string_view s) {
  if (!allDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : s) {
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. For 18446744073709551615 the last step has
    // value 1844674407370955161 and digit 5, and the limit is that same number, so it passes; with
    // a last digit of 6 the limit drops by one and the number is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits s at "." into identifiers; each must be non-empty and made of
// identifier characters, and with numeric_rule a numeric one may not have a
// leading zero.
std::optional<std::vector<std::string>> parseIdentifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view ident = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // Refuses empty text as well as a leading, trailing or doubled dot.
    if (ident.empty()) return std::nullopt;
    for (char c : ident)
      if (!isIdentChar(c)) return std::nullopt;
    if (numeric_rule && allDigits(ident) && ident.size() > 1 && ident[0] == '0')
      return std::nullopt;
    out.emplace_back(ident);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

int compareUnsigned(uint64_t a, uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Numeric identifiers have no leading zeros, so the longer one is larger and
// equal lengths compare as text; this holds past 64 bits too.
int compareNumericText(std::string_view a, std::string_view b) {
  // Orders 9 below 10 by length, where a plain text comparison would put 10 first.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareIdentifier(std::string_view a, std::string_view b) {
  bool a_num = allDigits(a);
  bool b_num = allDigits(b);
  if (a_num && b_num) return compareNumericText(a, b);
  if (a_num) return -1;
  if (b_num) return 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<Version> Parse(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // The build part must be cut off first, since it may hold hyphens: in 1.0.0+a-b the hyphen
  // starts no pre-release. A pre-release may hold more hyphens too, so only the first one splits.
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  Version v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.', start);
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    std::string_view part = core.substr(start, i < 2 ? dot - start : core.npos);
    std::optional<uint64_t> number = parseNumber(part);
    if (!number) return std::nullopt;
    *parts[i] = *number;
    start = dot + 1;
  }
  // The flag, not an empty pre, decides: 1.0.0- has a pre-release part that is empty, which
  // parseIdentifiers refuses.
  if (has_pre) {
    auto idents = parseIdentifiers(pre, true);
    if (!idents) return std::nullopt;
    v.prerelease = std::move(*idents);
  }
  if (has_build) {
    auto idents = parseIdentifiers(build, false);
    if (!idents) return std::nullopt;
    v.build = std::move(*idents);
  }
  return v;
}

// A result of 0 does not imply operator==, which also compares the build lists.
int Compare(const Version& a, const Version& b) {
  if (int c = compareUnsigned(a.major, b.major)) return c;
  if (int c = compareUnsigned(a.minor, b.minor)) return c;
  if (int c = compareUnsigned(a.patch, b.patch)) return c;
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() && b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    if (int c = compareIdentifier(a.prerelease[i], b.prerelease[i])) return c;
  }
  // With all shared identifiers equal, the shorter list is lower: alpha comes before alpha.1.
  return compareUnsigned(a.prerelease.size(), b.prerelease.size());
}

std::string_view TrimV(std::string_view text) {
  // Parse refuses a leading v, so text that may carry one has to pass through here first. Only one
  // is removed.
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace tamso::base::semver
