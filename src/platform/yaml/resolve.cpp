/*
 * Sorts the text of a plain scalar into a type tag and, separately, turns number texts into
 * values. ResolvePlainTag compares the fixed words first, then lets the first character send most
 * other text straight to the string tag, and runs the integer, float and timestamp matchers only
 * on what remains. The parsers do not consult the tag and accept some texts it calls strings:
 * "-0x10" resolves to a string, yet ParseIntText reads it as -16. No state is kept between calls.
 */
#include "platform/yaml/resolve.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/yaml/node.h"

namespace tamso::platform::yaml {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// Consumes at least `min` and at most `max` digits at s[i..]; false when fewer.
bool Digits(std::string_view s, size_t& i, size_t min, size_t max) {
  // The index moves past the digits taken even when the result is false, so a caller must not go
  // on from it after a failure. Passing s.size() as max sets no upper limit.
  size_t n = 0;
  while (i < s.size() && n < max && IsDigit(s[i])) {
    ++i;
    ++n;
  }
  return n >= min;
}

bool AllOf(std::string_view s, bool (*pred)(char)) {
  // Empty text fails, so a lone "-" is no integer once IsInt has removed the sign.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool IsInt(std::string_view s) {
  // The prefixes are tested before a sign is removed, so "0x1F" is an integer but "-0x1F" is not.
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o') return AllOf(s.substr(2), IsOctal);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') return AllOf(s.substr(2), IsHex);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return AllOf(s, IsDigit);
}

bool IsFloat(std::string_view s) {
  // The ".nan" forms are compared before the sign is removed and the ".inf" forms after it, so
  // "-.inf" is a float and "-.nan" is not.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  // (\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  size_t i = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!Digits(s, i, 1, s.size())) return false;
  } else {
    if (!Digits(s, i, 1, s.size())) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      Digits(s, i, 0, s.size());
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!Digits(s, i, 1, s.size())) return false;
  }
  return i == s.size();
}

bool IsTimestamp(std::string_view s) {
  size_t i = 0;
  if (!Digits(s, i, 4, 4) || i >= s.size() || s[i] != '-') return false;
  ++i;
  size_t month_start = i;
  if (!Digits(s, i, 1, 2) || i >= s.size() || s[i] != '-') return false;
  size_t month_len = i - month_start;
  ++i;
  size_t day_start = i;
  if (!Digits(s, i, 1, 2)) return false;
  size_t day_len = i - day_start;
  // The lengths count only here: "2001-1-2" stays a string, while "2001-1-2 3:04:05" is a
  // timestamp.
  if (i == s.size()) return month_len == 2 && day_len == 2;  // date only
  // Separator: t, T, or spaces and tabs.
  if (s[i] == 't' || s[i] == 'T') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
      ++i;
  } else {
    return false;
  }
  if (!Digits(s, i, 1, 2) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!Digits(s, i, 2, 2) || i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!Digits(s, i, 2, 2)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    Digits(s, i, 0, s.size());
  }
  if (i == s.size()) return true;
  // Blanks may precede the zone: in "2001-12-14 21:59:43.10 -5", j skips the blank to "-" and the
  // single digit ends the text. Blanks with no zone after them fail.
  size_t j = i;
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
    ++j;
  if (j < s.size() && s[j] == 'Z') return j + 1 == s.size();
  if (j >= s.size() || (s[j] != '-' && s[j] != '+')) return false;
  i = j + 1;
  if (!Digits(s, i, 1, 2)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!Digits(s, i, 2, 2)) return false;
  }
  return i == s.size();
}

}  // namespace

std::string_view ResolvePlainTag(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return kNullTag;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return kBoolTag;
  }
  if (s == "<<") return kMergeTag;
  char c = s[0];
  if (!IsDigit(c) && c != '-' && c != '+' && c != '.') return kStrTag;
  // Integers must be tried first, since IsFloat also accepts bare digits such as "12".
  if (IsInt(s)) return kIntTag;
  if (IsFloat(s)) return kFloatTag;
  if (IsTimestamp(s)) return kTimestampTag;
  return kStrTag;
}

std::optional<IntText> ParseIntText(std::string_view s) {
  IntText out;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    out.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  }
  // For an unsigned target from_chars takes no sign, so "+-5" is refused. A value beyond 64 bits
  // sets ec, and "12a" leaves end short of the text's end.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out.magnitude, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

std::optional<int64_t> IntText::Int64() const {
  if (negative) {
    if (magnitude > 9223372036854775808ull) return std::nullopt;
    // Negating as unsigned also covers the lowest int64_t, whose magnitude 9223372036854775808 has
    // no positive counterpart.
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude > 9223372036854775807ull) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<int64_t> ParseInt64Text(std::string_view text) {
  std::optional<IntText> v = ParseIntText(text);
  return v ? v->Int64() : std::nullopt;
}

std::optional<double> ParseFloatText(const std::string& text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == ".nan") return std::nan("");
  if (lower == ".inf" || lower == "+.inf") return INFINITY;
  if (lower == "-.inf") return -INFINITY;
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end before the text's end
  // and gives nothing.
  if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
  return d;
}

}  // namespace tamso::platform::yaml
