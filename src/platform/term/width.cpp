/*
 * Measures and cuts terminal text by walking it one unit at a time, a unit being either an escape
 * sequence or a grapheme cluster. EscapeLength and NextCluster find where the unit at a position
 * ends, and the public functions advance by that size, so they agree on the boundaries. The
 * functions keep no state between calls.
 */
#include "platform/term/width.h"

#include <utf8proc.h>

#include <algorithm>

namespace tamso::platform::term {
namespace {

// Length of the escape sequence at s[i] (s[i] is ESC).
size_t EscapeLength(std::string_view s, size_t i) {
  // An ESC that ends the text is a unit of one byte, so callers still advance.
  if (i + 1 >= s.size()) return 1;
  char kind = s[i + 1];
  if (kind == '[') {
    size_t j = i + 2;
    // Skips parameter and intermediate bytes up to the final byte: for ESC "[31m" the loop stops
    // at the "m", and the length is 5.
    while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
           static_cast<unsigned char>(s[j]) <= 0x3F) {
      ++j;
    }
    if (j < s.size()) ++j;  // the final byte
    return j - i;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    // String sequences end with BEL or ESC "\".
    size_t j = i + 2;
    while (j < s.size()) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2 - i;
      ++j;
    }
    // Without a terminator the rest of the text belongs to the sequence and counts no cells.
    return s.size() - i;
  }
  return 2;
}

struct Cluster {
  size_t size;  // bytes
  int width;    // cells
};

// The grapheme cluster at s[i] (not an escape sequence).
Cluster NextCluster(std::string_view s, size_t i) {
  auto data = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_int32_t first = -1;
  utf8proc_ssize_t n =
      utf8proc_iterate(data + i, static_cast<utf8proc_ssize_t>(s.size() - i), &first);
  // One byte is consumed so that the caller's loop moves on and resumes at the next byte.
  if (n <= 0) return {1, 1};  // invalid byte
  size_t end = i + static_cast<size_t>(n);
  // The state carries over between the calls below; breaks in flag pairs and joined emoji depend
  // on more than the two neighbouring characters.
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = first;
  int prev_class = utf8proc_get_property(first)->boundclass;
  int width = utf8proc_charwidth(first);
  bool emoji_presentation = false;
  int regional = prev_class == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
  // An ESC ends the cluster, so the caller gets to handle the escape sequence by itself.
  while (end < s.size() && s[end] != '\x1b') {
    utf8proc_int32_t next = -1;
    utf8proc_ssize_t m =
        utf8proc_iterate(data + end, static_cast<utf8proc_ssize_t>(s.size() - end), &next);
    if (m <= 0) break;
    const int next_class = utf8proc_get_property(next)->boundclass;
    // Two characters of no special class always have a break between them;
    // the full rules are needed only next to the others.
    if (prev_class == UTF8PROC_BOUNDCLASS_OTHER && next_class == UTF8PROC_BOUNDCLASS_OTHER) break;
    if (utf8proc_grapheme_break_stateful(prev, next, &state)) break;
    if (next == 0xFE0F) emoji_presentation = true;
    if (next_class == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR) ++regional;
    // A cluster that starts with a zero-width character takes the width of the first later one
    // that has any.
    if (width == 0) width = utf8proc_charwidth(next);
    prev = next;
    prev_class = next_class;
    end += static_cast<size_t>(m);
  }
  // The width so far comes from a single character, which can be narrower than the whole: a
  // variation selector 0xFE0F or a second regional indicator makes the cluster two cells wide.
  if (emoji_presentation || regional >= 2) width = 2;
  if (first < 0x20 || (first >= 0x7F && first < 0xA0)) width = 0;
  if (width < 0) width = 0;
  return {end - i, width > 2 ? 2 : width};
}

}  // namespace

int StringWidth(std::string_view s) {
  int width = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      i += EscapeLength(s, i);
      continue;
    }
    // An ASCII character that no non-ASCII one follows is a cluster of its
    // own: one cell when printable, none when a control.
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80 && (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) < 0x80)) {
      width += byte >= 0x20 && byte < 0x7F ? 1 : 0;
      ++i;
      continue;
    }
    Cluster c = NextCluster(s, i);
    width += c.width;
    i += c.size;
  }
  return width;
}

std::string StripAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      i += EscapeLength(s, i);
      continue;
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

std::string Cut(std::string_view s, int over, int within, std::string_view tail, Measure measure) {
  const bool bytes = measure == Measure::kBytes;
  if ((bytes ? static_cast<int>(s.size()) : StringWidth(s)) <= over) return std::string(s);
  std::string out;
  int used = 0;
  bool cut = false;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b' && !bytes) {
      size_t n = EscapeLength(s, i);
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    // An ESC gets here only when bytes are counted. The sequence is then one indivisible unit, and
    // its cell width of 0 is not used.
    Cluster c = s[i] == '\x1b' ? Cluster{EscapeLength(s, i), 0} : NextCluster(s, i);
    const int size = bytes ? static_cast<int>(c.size) : c.width;
    // The cut flag stops later, narrower clusters from slipping in. With within 3 and a text of
    // "ab", a two-cell character and "c", the wide one does not fit, and "c" is left out too.
    if (!cut && used + size <= within) {
      out.append(s.substr(i, c.size));
      used += size;
    } else if (!cut) {
      cut = true;
      out.append(tail);
      // Counting cells, the loop goes on to the end to collect the remaining escape sequences;
      // counting bytes, nothing more may be added.
      if (bytes) return out;
    }
    i += c.size;
  }
  // Reached when the whole text fits in within although it measured more than over, which needs
  // within to be the larger limit.
  if (!cut) out.append(tail);
  return out;
}

std::string Truncate(std::string_view s, int width, std::string_view tail) {
  // The tail's cells are taken off first: width 5 with the tail ".." leaves 3, so "abcdefgh"
  // becomes "abc..". A text of 5 cells or fewer gets no tail.
  return Cut(s, width, std::max(width - StringWidth(tail), 0), tail, Measure::kCells);
}

size_t CellPrefixBytes(std::string_view s, int width) {
  int used = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      i += EscapeLength(s, i);
      continue;
    }
    Cluster c = NextCluster(s, i);
    // Only a cluster that adds cells can stop the walk, so escape sequences right after a full
    // prefix are included: "ab", ESC "[0m" and "c" with width 2 give 6 bytes.
    if (used + c.width > width) break;
    used += c.width;
    i += c.size;
  }
  return i;
}

size_t FirstClusterBytes(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == '\x1b')
    i += EscapeLength(s, i);
  // A text of nothing but escape sequences has no cluster; all its bytes are returned.
  if (i >= s.size()) return s.size();
  return i + NextCluster(s, i).size;
}

std::string PadRight(std::string_view s, int width) {
  std::string out(s);
  int w = StringWidth(s);
  if (w < width) out.append(static_cast<size_t>(width - w), ' ');
  return out;
}

}  // namespace tamso::platform::term
