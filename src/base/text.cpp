/*
 * Reads UTF-8 one rune at a time and builds trimming, cutting, case mapping, comparison and
 * counting on that, next to joining and escaping that work on bytes. DecodeRune takes at least one
 * byte from non-empty input, which is what lets the loops over it end, and reports a broken byte
 * as kRuneError with size 1, distinct from a real U+FFFD of size 3. Categories and case mappings
 * come from utf8proc. Functions returning a string_view point into their argument, so that text
 * must outlive the result.
 */
#include "base/text.h"

#include <utf8proc.h>

#include "base/text_ascii.h"
#include "base/text_cut.h"
#include "base/trimmed.h"

namespace tamso::base::text {

namespace {

// ASCII blanks only. Bytes of multi-byte sequences are 0x80 or above, so testing single bytes
// cannot split a rune.
bool isBlankByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view PrefixWords(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::string_view cut = PrefixBytes(s, max_bytes);
  // The cut is shorter than s here, so this index is valid. A blank right after the cut means that
  // it already ends with a whole word.
  if (!isBlankByte(s[cut.size()])) {
    size_t end = cut.size();
    // Looks back for a blank, but not past the middle. "hello big world" with 11 bytes is first
    // cut to "hello big w"; end stops at 10, behind the blank, and the trimming below leaves
    // "hello big".
    while (end > cut.size() / 2 && !isBlankByte(cut[end - 1]))
      --end;
    // Having reached the middle means no blank was near enough: the word is split rather than half
    // the budget given up.
    if (end > cut.size() / 2) cut = cut.substr(0, end);
  }
  while (!cut.empty() && isBlankByte(cut.back()))
    cut.remove_suffix(1);
  return cut;
}

std::string_view SuffixWords(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::string_view cut = SuffixBytes(s, max_bytes);
  // Looks at the byte just before the suffix, which exists because the suffix is shorter than s.
  if (!isBlankByte(s[s.size() - cut.size() - 1])) {
    size_t begin = 0;
    // The mirror of the search in PrefixWords. "hello big world" with 8 bytes gives "ig world";
    // begin stops at the blank at 2, below the middle 4, and "world" remains.
    while (begin < cut.size() / 2 && !isBlankByte(cut[begin]))
      ++begin;
    if (begin < cut.size() / 2) cut = cut.substr(begin);
  }
  while (!cut.empty() && isBlankByte(cut.front()))
    cut.remove_prefix(1);
  return cut;
}

namespace {

constexpr char32_t kMaxRune = 0x10FFFF;

bool IsContinuation(unsigned char b) {
  // Continuation bytes have the top bits 10.
  return (b & 0xC0) == 0x80;
}

// Decodes the last rune of s (Go's utf8.DecodeLastRuneInString).
DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  size_t end = s.size();
  auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  // A rune is at most 4 bytes: look back for its start.
  size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && IsContinuation(static_cast<unsigned char>(s[start])))
    --start;
  DecodedRune r = DecodeRune(s.substr(start));
  // The rune found must reach exactly to the end. In "a" followed by 0x80 the search steps back to
  // "a", whose size 1 leaves the last byte uncovered, so that byte alone is reported as broken.
  if (start + r.size != end) return {kRuneError, 1};
  return r;
}

utf8proc_category_t Category(char32_t r) {
  // Values beyond Unicode count as unassigned, which makes the category tests below false for
  // them.
  if (r > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r));
}

char32_t SimpleLower(char32_t r) {
  if (r > kMaxRune) return r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

char32_t SimpleUpper(char32_t r) {
  // utf8proc maps ß to ẞ; Unicode's simple mapping (and Go) keeps ß.
  if (r > kMaxRune || r == 0xDF) return r;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r)));
}

// The representative of r's class under simple case folding (Go's
// unicode.SimpleFold orbit): the lower case of its upper case, with the few
// exceptions the case mappings do not show. Dotted capital I and dotless small
// i have case mappings but no simple folding; three pairs of lower-case letters
// fold together without mapping to each other.
char32_t FoldKey(char32_t r) {
  // Lower case alone would not do: the long s U+017F is already lower case, but its upper case is
  // "S", so both it and "s" get the key "s". In the exceptional pairs one member is given the
  // other's code as key.
  switch (r) {
    case 0x130:
    case 0x131:
      return r;
    case 0x1FD3:
      return 0x390;
    case 0x1FE3:
      return 0x3B0;
    case 0xFB05:
      return 0xFB06;
    default:
      return SimpleLower(SimpleUpper(r));
  }
}

char32_t AsciiLower(char32_t r) {
  return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
}

// Applies map to each rune and encodes the result anew, so the byte length may change. A broken
// byte comes out as the three bytes of U+FFFD.
template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      // The result is stored as a single byte, so map must keep ASCII within ASCII.
      out.push_back(static_cast<char>(map(c)));
      s.remove_prefix(1);
      continue;
    }
    DecodedRune d = DecodeRune(s);
    AppendRune(out, map(d.rune));
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  size_t n;
  // Range allowed for the second byte. Narrowing it for certain lead bytes is enough to shut out
  // overlong forms, surrogates and values beyond the last code point.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t r;
  // The lead bytes 0xC0 and 0xC1 are left out, as they could only start overlong forms. Example:
  // C3 A9 gives 0x03, then 0x03 << 6 | 0x29, which is 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    r = b0 & 0x07;
    // Smaller second bytes would encode values below U+10000, which fit in three bytes.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // not above U+10FFFF
  } else {
    return {kRuneError, 1};
  }
  // A truncated sequence also reports size 1, so the caller goes on with its second byte and
  // counts each leftover byte separately.
  if (s.size() < n) return {kRuneError, 1};
  auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return {kRuneError, 1};
  r = (r << 6) | (b1 & 0x3F);
  for (size_t i = 2; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (!IsContinuation(b)) return {kRuneError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  return {r, n};
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values beyond the last code point have no valid UTF-8 form; replacing them
  // first keeps the bytes appended here valid.
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    // Two bytes carry 5 + 6 bits: 0xE9 gives C3 A9. The longer forms below carry 4 + 6 + 6 and 3 +
    // 6 + 6 + 6 bits.
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool ValidUTF8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    // The size tells the cases apart: U+FFFD properly written in the text has size 3 and is valid.
    if (d.rune == kRuneError && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

std::string ReplaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.rune == kRuneError && d.size == 1) {
      // One broken byte grows to three, so the result can exceed the reserved size.
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// utf8proc numbers the categories Lu..Lo, then M*, N*, P*, S*, then Z* and C*.
bool IsPrint(char32_t r) {
  // The blank is a separator by category and would fail the range test; other separators, such as
  // U+00A0, do fail it.
  if (r == ' ') return true;
  utf8proc_category_t c = Category(r);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_SO;
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  utf8proc_category_t c = Category(r);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  // Decimal digits of any script count, but not other numbers such as the superscript two.
  return Category(r) == UTF8PROC_CATEGORY_ND;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!IsSpace(d.rune) || (d.rune == kRuneError && d.size == 1)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    // The end needs a backward decoder: the ideographic space U+3000 is E3 80 80, whose last byte
    // says nothing alone. A broken byte stops the trimming.
    DecodedRune d = DecodeLastRune(s);
    if (!IsSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::string Trimmed(std::string_view s) {
  return std::string(TrimSpace(s));
}

namespace {

template <class Items>
std::string JoinItems(const Items& items, std::string_view sep) {
  // Without this, size() - 1 would wrap around for no items.
  if (items.size() == 0) return "";
  size_t size = sep.size() * (items.size() - 1);
  for (std::string_view item : items)
    size += item.size();
  std::string out;
  out.reserve(size);
  // A flag and not a test of out, which stays empty after an empty first item: "" and "a" joined
  // with "," must give ",a".
  bool first = true;
  for (std::string_view item : items) {
    if (!first) out += sep;
    out += item;
    first = false;
  }
  return out;
}

}  // namespace

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  return JoinItems(items, sep);
}

std::string Join(std::span<const std::string_view> items, std::string_view sep) {
  return JoinItems(items, sep);
}

std::string Join(std::initializer_list<std::string_view> items, std::string_view sep) {
  return JoinItems(items, sep);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out;
  // With an empty dir or an absolute name, dir is dropped: "a" and "/b" give "/b". Inside the
  // branch out is not empty, so back() is valid.
  if (!dir.empty() && !name.starts_with('/')) {
    out.reserve(dir.size() + 1 + name.size());
    out += dir;
    if (out.back() != '/') out += '/';
  }
  out += name;
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedRune da = DecodeRune(a);
    DecodedRune db = DecodeRune(b);
    // Each side advances by its own size, since equal letters can differ in length: the Kelvin
    // sign takes three bytes and matches "k". Broken bytes all decode to U+FFFD and so match one
    // another.
    a.remove_prefix(da.size);
    b.remove_prefix(db.size);
    char32_t ra = da.rune, rb = db.rune;
    if (ra == rb) continue;
    if (ra < 0x80 && rb < 0x80) {
      // The letter test keeps the shortcut to A-Z and a-z; other differing ASCII pairs are
      // unequal.
      if (AsciiLower(ra) == AsciiLower(rb) && AsciiLower(ra) >= 'a' && AsciiLower(ra) <= 'z') {
        continue;
      }
      return false;
    }
    if (FoldKey(ra) != FoldKey(rb)) return false;
  }
  // Text left over on one side means the strings differ in their number of runes.
  return a.empty() && b.empty();
}

std::string ToLower(std::string_view s) {
  return MapRunes(s, SimpleLower);
}

std::string ToUpper(std::string_view s) {
  return MapRunes(s, SimpleUpper);
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte sequences lie outside a-z, so they pass unchanged and the length stays the
  // same.
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(DecodeRune(s).size);
    ++n;
  }
  return n;
}

std::string_view TruncateRunes(std::string_view s, size_t max_runes) {
  size_t pos = 0;
  for (size_t n = 0; n < max_runes && pos < s.size(); ++n) {
    pos += DecodeRune(s.substr(pos)).size;
  }
  return s.substr(0, pos);
}

std::string_view PrefixBytes(std::string_view s, size_t max_bytes) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos + DecodeRune(s.substr(pos)).size;
    // Stops before a rune that would pass the budget: "a" and a two-byte letter with 2 bytes
    // allowed give just "a".
    if (next > max_bytes) break;
    pos = next;
  }
  return s.substr(0, pos);
}

std::string_view SuffixBytes(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // Continuation bytes at the cut belong to a sequence that starts before it
  // (a sequence has at most three).
  size_t at = s.size() - max_bytes;
  // The limit of three keeps a run of stray continuation bytes from being dropped whole. The
  // result may be shorter than the budget, even empty, if the budget is smaller than the last
  // rune.
  for (int skipped = 0;
       skipped < 3 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
       ++skipped) {
    ++at;
  }
  return s.substr(at);
}

namespace {

// Escapes byte by byte without recognizing entities already there, so a second pass changes the
// text again: the ampersand of an entity is itself escaped. The flag decides whether tab, line
// feed and carriage return are escaped or copied.
std::string EscapeMarkup(std::string_view s, bool whitespace) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\t':
        whitespace ? out += "&#x9;" : out += c;
        break;
      case '\n':
        whitespace ? out += "&#xA;" : out += c;
        break;
      case '\r':
        whitespace ? out += "&#xD;" : out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string EscapeHTML(std::string_view s) {
  return EscapeMarkup(s, false);
}
std::string EscapeXMLText(std::string_view s) {
  return EscapeMarkup(s, true);
}

}  // namespace tamso::base::text
