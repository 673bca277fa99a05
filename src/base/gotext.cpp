/*
 * Turns strings, lists, durations and floats into Go's text and reads durations back. Duration
 * text is built from the right end of a fixed buffer: the smallest unit goes in first and the
 * helpers move a shared index downwards. Parsing sums number and unit pairs as an unsigned count
 * of nanoseconds and applies the sign last. Floats start from the shortest digits of
 * std::to_chars, which are then laid out with or without an exponent.
 */
#include "base/gotext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/text.h"
#include "base/time_quote.h"

namespace tamso::base {

namespace {

constexpr char kQuoteHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, const char* prefix, unsigned char b) {
  out += prefix;
  out.push_back(kQuoteHexDigits[b >> 4]);
  out.push_back(kQuoteHexDigits[b & 0xF]);
}

// Writes the fraction v / 10^prec without trailing zeros (and without the
// point when it is zero) in front of the text built backwards in buf[0..w).
// Returns the new start and v / 10^prec.
void FormatFraction(char* buf, int& w, uint64_t& v, int prec) {
  // Stays false until the first nonzero digit from the right. With v = 1500000 and prec = 6, five
  // zeros are dropped, ".5" is written and v is left as 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
}

void FormatInt(char* buf, int& w, uint64_t v) {
  // The loop below writes nothing for zero, yet one hour needs its zeros: "1h0m0s".
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

Error InvalidDuration(std::string_view orig) {
  return Error("time: invalid duration " + detail::TimeQuote(orig));
}

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

// Zero means an unknown unit; the caller must test for it before dividing by the result.
uint64_t UnitValue(std::string_view u) {
  if (u == "ns") return kNanosecond;
  // Both UTF-8 spellings of the prefix are accepted: U+00B5 (micro sign) and U+03BC (Greek mu).
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return kMicrosecond;
  if (u == "ms") return kMillisecond;
  if (u == "s") return kSecond;
  if (u == "m") return kMinute;
  if (u == "h") return kHour;
  return 0;
}

bool IsDecimal(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    text::DecodedRune d = text::DecodeRune(s);
    char32_t r = d.rune;
    // The size tells a bad byte from a genuine U+FFFD, which takes three bytes and is handled as
    // an ordinary rune below.
    if (d.size == 1 && r == text::kRuneError) {
      AppendHexByte(out, "\\x", static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    s.remove_prefix(d.size);
    if (const char* escape = text::ShortEscape(r, /*go_literal=*/true)) {
      out += escape;
      continue;
    }
    if (text::IsPrint(r)) {
      text::AppendRune(out, r);
      continue;
    }
    if (r < ' ' || r == 0x7F) {
      AppendHexByte(out, "\\x", static_cast<unsigned char>(r));
    } else if (r < 0x10000) {
      out += "\\u";
      // Four hex digits, highest first: U+200B gives "200b".
      for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kQuoteHexDigits[(r >> shift) & 0xF]);
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4)
        out.push_back(kQuoteHexDigits[(r >> shift) & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

std::string FormatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += items[i];
  }
  out.push_back(']');
  return out;
}

std::string FormatDuration(Duration d) {
  // The longest text is "-2562047h47m16.854775808s".
  char buf[32];
  int w = sizeof buf;
  int64_t count = d.count();
  bool neg = count < 0;
  uint64_t u = static_cast<uint64_t>(count);
  // Negating as unsigned also works for the smallest int64, whose magnitude does not fit in
  // int64_t.
  if (neg) u = -u;

  if (u < kSecond) {
    // Below one second a smaller unit is used: "1.2ms".
    int prec;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < kMicrosecond) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < kMillisecond) {
      prec = 3;
      // The two UTF-8 bytes go in last byte first, because the buffer fills backwards.
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    FormatFraction(buf, w, u, prec);
    FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // Takes off nine decimal places, leaving whole seconds. For 83500000000 this writes ".5" and
    // leaves 83, which becomes 23 seconds and 1 minute: "1m23.5s".
    FormatFraction(buf, w, u, 9);
    FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      FormatInt(buf, w, u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        buf[--w] = 'h';
        FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

Result<Duration> ParseDuration(std::string_view s) {
  // [-+]?([0-9]*(\.[0-9]*)?[a-z]+)+
  const std::string_view orig = s;
  // 2^63 is one more than the largest int64. It is let through until the end because "-" may make
  // it the smallest one.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Duration(0);
  if (s.empty()) return InvalidDuration(orig);
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || IsDecimal(s[0]))) return InvalidDuration(orig);

    // The integer part.
    size_t i = 0;
    for (; i < s.size() && IsDecimal(s[i]); ++i) {
      // Tested before multiplying, so that v * 10 cannot wrap around.
      if (v > kLimit / 10) return InvalidDuration(orig);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return InvalidDuration(orig);
    }
    bool pre = i > 0;
    s.remove_prefix(i);

    // The fraction: digits past the precision of uint64 are dropped.
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && IsDecimal(s[j]); ++j) {
        // Surplus digits are still consumed; otherwise they would be left where the unit is
        // expected.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Rejects a point with no digit on either side, as in ".s".
    if (!pre && !post) return InvalidDuration(orig);

    // The unit.
    size_t k = 0;
    // The unit runs up to the next digit or point, so "1h2m" splits after "h". A space or sign
    // becomes part of the unit and makes it unknown.
    while (k < s.size() && s[k] != '.' && !IsDecimal(s[k]))
      ++k;
    if (k == 0) return Error("time: missing unit in duration " + detail::TimeQuote(orig));
    std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    uint64_t unit = UnitValue(u);
    if (unit == 0) {
      return Error("time: unknown unit " + detail::TimeQuote(u) + " in duration " +
                   detail::TimeQuote(orig));
    }
    if (v > kLimit / unit) return InvalidDuration(orig);
    v *= unit;
    // For "1.25h", f is 25 and scale is 100, so a quarter of an hour is added to v.
    if (f > 0) {
      // A double keeps fractions of an hour exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return InvalidDuration(orig);
    }
    // d never exceeds kLimit, so the subtraction cannot wrap as the sum itself might.
    if (v > kLimit - d) return InvalidDuration(orig);
    d += v;
  }
  // For d = 2^63 the unsigned negation gives 2^63 again, which converts to the smallest int64.
  if (neg) return Duration(static_cast<int64_t>(-d));
  if (d > kLimit - 1) return InvalidDuration(orig);
  return Duration(static_cast<int64_t>(d));
}

namespace {

// Lays out the shortest decimal digits of a value whose first digit has the
// power of ten `exp`, without an exponent.
std::string PositionalDigits(const std::string& digits, int exp) {
  std::string out;
  // Digits "15" with exp -3 get two zeros after the point: "0.0015".
  if (exp < 0) {
    out = "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  size_t int_len = static_cast<size_t>(exp) + 1;
  // Digits "12" with exp 3 are padded to four places: "1200".
  if (digits.size() <= int_len) {
    out = digits;
    out.append(int_len - digits.size(), '0');
    return out;
  }
  // Digits "1234" with exp 1 are split after two: "12.34".
  out.assign(digits, 0, int_len);
  out += '.';
  out.append(digits, int_len, std::string::npos);
  return out;
}

}  // namespace

std::string FormatFloat(double v, FloatForm form) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string out = std::signbit(v) ? "-" : "";
  // The sign is already in out, so negative zero gives "-0".
  if (v == 0) return out + "0";
  // The shortest digits that read back as the value, as "d.ddde±x".
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  double mag = std::fabs(v);
  // The forms switch at different sizes: 0.00001 is "1e-05" for kStrconvG but "0.00001" for kJSON.
  bool exponent =
      form == FloatForm::kStrconvG ? (exp < -4 || exp >= 6) : (mag < 1e-6 || mag >= 1e21);
  if (!exponent) return out + PositionalDigits(digits, exp);
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int a = std::abs(exp);
  // strconv keeps two exponent digits; encoding/json trims "e-07" to "e-7".
  if (a < 10 && form == FloatForm::kStrconvG) out += '0';
  out += std::to_string(a);
  return out;
}

}  // namespace tamso::base
