/*
 * Turns flag text into bools, integers, floats and the fields of one CSV record, and turns string
 * lists back into CSV or bracketed text. The number parsers scan the text by hand, word their
 * failures through NumError, and leave the placing of underscores to a separate pass,
 * UnderscoreOK, once the digits have been read. ParseFloat hands the conversion itself to strtod,
 * which sees the text after FloatSyntax has accepted it and dropped the underscores. The functions
 * keep no state between calls.
 */
#include "cli/value_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::cli::detail {

namespace {

// ASCII letters only, whatever the locale; the bytes of multi-byte characters pass unchanged.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// The reason comes last in the text because IsRangeError recognises a range failure by how the
// text ends.
base::Error NumError(std::string_view fn, std::string_view num, std::string_view what) {
  return base::Error("strconv." + std::string(fn) + ": parsing " + base::Quote(num) + ": " +
                     std::string(what));
}

constexpr std::string_view kSyntax = "invalid syntax";
constexpr std::string_view kRange = "value out of range";

// Whether the underscores of a number literal only separate digits.
bool UnderscoreOK(std::string_view s) {
  // The class of the previous character: '^' at the start, '0' for a digit or base prefix, '_' for
  // an underscore, '!' for anything else. An underscore needs '0' before it and a digit after it:
  // "1_000" and "0x_ff" pass, while "_1", "1__0", "1_.5" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i]) || (hex && IsHexDigit(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// prefix must be in lower case, since only the case of s is folded.
size_t CommonPrefixLenIgnoreCase(std::string_view s, std::string_view prefix) {
  size_t n = 0;
  while (n < s.size() && n < prefix.size() && Lower(s[n]) == prefix[n])
    ++n;
  return n;
}

// Go's special(): infinities and NaN; returns the characters consumed.
size_t SpecialFloat(std::string_view s, double* out) {
  if (s.empty()) return 0;
  double sign = 1;
  size_t nsign = 0;
  std::string_view rest = s;
  // After a sign only an infinity can match: "-nan" consumes nothing here and then fails in
  // FloatSyntax.
  if (s[0] == '+' || s[0] == '-') {
    if (s[0] == '-') sign = -1;
    nsign = 1;
    rest.remove_prefix(1);
  } else if (Lower(s[0]) == 'n') {
    if (CommonPrefixLenIgnoreCase(s, "nan") == 3) {
      *out = std::numeric_limits<double>::quiet_NaN();
      return 3;
    }
    return 0;
  } else if (Lower(s[0]) != 'i') {
    return 0;
  }
  size_t n = CommonPrefixLenIgnoreCase(rest, "infinity");
  // A partly written "infinity" counts as "inf": "infin" matches five characters, three are
  // consumed, and ParseFloat refuses the text for the two left over.
  if (n > 3 && n < 8) n = 3;
  if (n == 3 || n == 8) {
    *out = sign * std::numeric_limits<double>::infinity();
    return nsign + n;
  }
  return 0;
}

// Checks the Go float literal syntax of s (sign, optional 0x, digits with
// underscores and one point, exponent) and returns it without underscores.
bool FloatSyntax(std::string_view s, std::string* cleaned) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  if (i + 1 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool underscores = false, saw_dot = false, saw_digits = false;
  // Underscores are just noted here and judged at the end. A second point stops the scan, so
  // "1.2.3" fails the later test that the whole text was used.
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
    } else if (c == '.') {
      if (saw_dot) break;
      saw_dot = true;
    } else if (IsDigit(c) || (hex && IsHexDigit(c))) {
      saw_digits = true;
    } else {
      break;
    }
  }
  if (!saw_digits) return false;
  char exp_char = hex ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == exp_char) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !IsDigit(s[i])) return false;
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    // A hexadecimal float must carry a 'p' exponent: "0x1.8p1" is 3, "0x1.8" is refused.
    return false;
  }
  if (i != s.size()) return false;
  if (underscores && !UnderscoreOK(s)) return false;
  cleaned->clear();
  for (char c : s) {
    if (c != '_') cleaned->push_back(c);
  }
  return true;
}

// Holds for text a raw backquoted literal can carry: valid UTF-8 with tab as the one ASCII control
// allowed, no backquote and no byte order mark. kRuneError counts only for a single byte, so a
// properly encoded U+FFFD passes.
bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    base::text::DecodedRune d = base::text::DecodeRune(s);
    s.remove_prefix(d.size);
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if (d.rune == base::text::kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

bool CSVFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  for (char c : field) {
    if (c == '\n' || c == '\r' || c == '"' || c == ',') return true;
  }
  // White space at the start forces quotes; further in it does not.
  return base::text::IsSpace(base::text::DecodeRune(field).rune);
}

base::Error CSVError(int line, int column, std::string_view what) {
  return base::Error("parse error on line " + std::to_string(line) + ", column " +
                     std::to_string(column) + ": " + std::string(what));
}

}  // namespace

base::Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return NumError("ParseBool", s, kSyntax);
}

base::Result<int64_t> ParseInt(std::string_view s) {
  constexpr std::string_view kFn = "ParseInt";
  if (s.empty()) return NumError(kFn, s, kSyntax);
  std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return NumError(kFn, s0, kSyntax);
  std::string_view digits = s;
  int base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      digits.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      digits.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      digits.remove_prefix(2);
    } else {
      // "0x" is too short for the prefix branches, so it is read as octal here and fails on the
      // 'x'; "0" leaves no digits and gives 0.
      base = 8;
      digits.remove_prefix(1);
    }
  }
  const uint64_t max_val = std::numeric_limits<uint64_t>::max();
  // The smallest n for which n * base overflows 64 bits. In base 10 it is 1844674407370955162; one
  // less times 10 is 18446744073709551610, which still takes a digit up to 5, and a larger one
  // wraps and is caught by n1 < n.
  const uint64_t cutoff = max_val / base + 1;
  bool underscores = false, range = false;
  uint64_t n = 0;
  for (char c : digits) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return NumError(kFn, s0, kSyntax);
    }
    if (d >= base) return NumError(kFn, s0, kSyntax);
    if (n >= cutoff) {
      // The scan ends at the overflow, so a wrong character further on still gives a range error.
      range = true;
      break;
    }
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) {
      range = true;
      break;
    }
    n = n1;
  }
  // Checks s and not digits, so that the base prefix counts as a digit and "0x_1" passes.
  if (!range && underscores && !UnderscoreOK(s)) return NumError(kFn, s0, kSyntax);
  const uint64_t limit = uint64_t{1} << 63;
  if (range || (!neg && n >= limit) || (neg && n > limit)) return NumError(kFn, s0, kRange);
  // 2^63 fits int64_t only as a negative number, so the minimum is returned directly instead of
  // negating a cast value.
  if (neg) return n == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

bool IsRangeError(const base::Error& err) {
  return err.text().ends_with(kRange);
}

base::Result<double> ParseFloat(std::string_view s) {
  constexpr std::string_view kFn = "ParseFloat";
  double special = 0;
  size_t n = SpecialFloat(s, &special);
  if (n > 0) {
    if (n != s.size()) return NumError(kFn, s, kSyntax);
    return special;
  }
  std::string cleaned;
  if (!FloatSyntax(s, &cleaned)) return NumError(kFn, s, kSyntax);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(cleaned.c_str(), &end);
  if (end != cleaned.c_str() + cleaned.size()) return NumError(kFn, s, kSyntax);
  // strtod may also set ERANGE for a result too small to hold. That result is kept, while "1e400"
  // becomes infinite and is refused.
  if (errno == ERANGE && std::isinf(v)) return NumError(kFn, s, kRange);
  return v;
}

base::Result<std::vector<std::string>> ReadCSVRecord(std::string_view s) {
  std::vector<std::string> fields;
  if (s.empty()) return fields;
  // Empty lines before the record are skipped.
  int line = 1;
  while (true) {
    // Text made of blank lines alone is an error, unlike empty text.
    if (s.empty()) return base::Error("EOF");
    if (s[0] == '\n') {
      s.remove_prefix(1);
      ++line;
    } else if (s.size() >= 2 && s[0] == '\r' && s[1] == '\n') {
      s.remove_prefix(2);
      ++line;
    } else {
      break;
    }
  }
  size_t i = 0;
  // Columns count bytes from 1 and start again after a line break inside a quoted field.
  int col = 1;
  auto at_line_end = [&](size_t j) {
    // A '\r' ends the line before '\n' or at the end of the text; elsewhere it is data.
    return j >= s.size() || s[j] == '\n' ||
           (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ||
           (s[j] == '\r' && j + 1 == s.size());
  };
  while (true) {
    // Reaching the end here is a field too: "a," gives "a" and an empty second field.
    if (i >= s.size() || s[i] != '"') {
      std::string field;
      size_t start = i;
      while (!at_line_end(i) && s[i] != ',')
        ++i;
      field.assign(s.substr(start, i - start));
      size_t q = field.find('"');
      if (q != std::string::npos) {
        return CSVError(line, col + static_cast<int>(q), "bare \" in non-quoted field");
      }
      fields.push_back(std::move(field));
      col += static_cast<int>(i - start);
      if (i < s.size() && s[i] == ',') {
        ++i;
        ++col;
        continue;
      }
      return fields;
    }
    // Quoted field.
    std::string field;
    ++i;
    ++col;
    while (true) {
      if (i >= s.size()) {
        return CSVError(line, col, "extraneous or missing \" in quoted-field");
      }
      char c = s[i];
      if (c == '"') {
        ++i;
        ++col;
        if (i < s.size() && s[i] == '"') {
          field.push_back('"');
          ++i;
          ++col;
          continue;
        }
        if (i < s.size() && s[i] == ',') {
          ++i;
          ++col;
          fields.push_back(std::move(field));
          break;
        }
        if (at_line_end(i)) {
          fields.push_back(std::move(field));
          return fields;
        }
        // col has moved past the closing quote, so col - 1 points at it: "a"b with its two quotes
        // reports column 3.
        return CSVError(line, col - 1, "extraneous or missing \" in quoted-field");
      }
      if (c == '\n') {
        field.push_back('\n');
        ++line;
        col = 1;
        ++i;
        continue;
      }
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
        // CR LF inside quotes is read as a single line feed.
        field.push_back('\n');
        ++line;
        col = 1;
        i += 2;
        continue;
      }
      field.push_back(c);
      ++i;
      ++col;
    }
  }
}

std::string WriteCSVRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t n = 0; n < fields.size(); ++n) {
    if (n > 0) out.push_back(',');
    const std::string& field = fields[n];
    if (!CSVFieldNeedsQuotes(field)) {
      out += field;
      continue;
    }
    out.push_back('"');
    for (char c : field) {
      // A quote inside the field is doubled, which ReadCSVRecord folds back into one.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

std::string BackquoteList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    if (CanBackquote(items[i])) {
      out += "`" + items[i] + "`";
    } else {
      out += base::Quote(items[i]);
    }
  }
  out.push_back(']');
  return out;
}

}  // namespace tamso::cli::detail
