#include "platform/term/control_text.h"

#include "base/text.h"

namespace tamso::platform::term {
namespace {

constexpr unsigned char kEsc = 0x1B;

unsigned char At(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The end of a CSI sequence whose parameters start at i.
size_t CsiEnd(std::string_view s, size_t i) {
  while (i < s.size() && At(s, i) >= 0x20 && At(s, i) <= 0x3F)
    ++i;
  if (i < s.size() && At(s, i) >= 0x40 && At(s, i) <= 0x7E) ++i;
  return i;
}

// The rune at s[i], or the byte itself for an invalid one (a lone byte 0x80
// to 0x9F is a C1 control to an 8-bit terminal).
struct Unit {
  char32_t code;
  size_t size;
};
Unit UnitAt(std::string_view s, size_t i) {
  const base::text::DecodedRune r = base::text::DecodeRune(s.substr(i));
  const bool invalid = r.rune == base::text::kRuneError && r.size == 1;
  return {invalid ? At(s, i) : r.rune, r.size};
}

// The end of a string sequence whose body starts at i: past BEL, ESC "\" or
// ST; before a line feed or another escape; else the end of the text.
size_t StringEnd(std::string_view s, size_t i) {
  while (i < s.size()) {
    const unsigned char c = At(s, i);
    if (c == '\a') return i + 1;
    if (c == '\n') return i;
    if (c == kEsc) return i + 1 < s.size() && s[i + 1] == '\\' ? i + 2 : i;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Unit u = UnitAt(s, i);
    if (u.code == 0x9C) return i + u.size;
    i += u.size;
  }
  return i;
}

// The end of what the C1 control `code` starts when its body starts at i.
size_t C1End(char32_t code, std::string_view s, size_t i) {
  if (code == 0x9B) return CsiEnd(s, i);
  if (code == 0x90 || code == 0x98 || code == 0x9D || code == 0x9E || code == 0x9F) {
    return StringEnd(s, i);
  }
  return i;
}

// ESC "[" followed only by digits, ";" and ":" up to a final "m".
bool IsSgr(std::string_view seq) {
  if (seq.size() < 3 || seq[1] != '[' || seq.back() != 'm') return false;
  for (size_t i = 2; i + 1 < seq.size(); ++i) {
    const char c = seq[i];
    if (!(c >= '0' && c <= '9') && c != ';' && c != ':') return false;
  }
  return true;
}

}  // namespace

size_t EscapeEnd(std::string_view s, size_t i) {
  size_t j = i + 1;
  if (j >= s.size()) return j;
  const unsigned char kind = At(s, j);
  if (kind == '[') return CsiEnd(s, j + 1);
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    return StringEnd(s, j + 1);
  }
  while (j < s.size() && At(s, j) >= 0x20 && At(s, j) <= 0x2F)
    ++j;
  if (j < s.size() && At(s, j) >= 0x30 && At(s, j) <= 0x7E) ++j;
  return j;
}

bool IsHiddenFormatCharacter(char32_t rune) {
  return (rune >= 0x202A && rune <= 0x202E) || (rune >= 0x2066 && rune <= 0x2069) ||
         rune == 0x200E || rune == 0x200F || rune == 0x061C || rune == 0x200B || rune == 0xFEFF ||
         rune == 0x2060 || rune == 0x00AD || rune == 0x2028 || rune == 0x2029;
}

namespace {

// One pass of StripControls. `again`: it dropped something and kept a stray
// byte, so that bytes it kept may now join into a character.
std::string StripOnce(std::string_view text, KeepStyles keep, bool& again) {
  std::string out;
  out.reserve(text.size());
  bool dropped = false;
  bool stray = false;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = At(text, i);
    if (c == kEsc) {
      const size_t end = EscapeEnd(text, i);
      const std::string_view seq = text.substr(i, end - i);
      if (keep == KeepStyles::kSgr && IsSgr(seq)) {
        out.append(seq);
      } else {
        dropped = true;
      }
      i = end;
    } else if (c < 0x20 || c == 0x7F) {
      if (c == '\t' || c == '\n') {
        out.push_back(static_cast<char>(c));
      } else {
        dropped = true;
      }
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      const Unit u = UnitAt(text, i);
      if (u.code >= 0x80 && u.code <= 0x9F) {
        i = C1End(u.code, text, i + u.size);
        dropped = true;
      } else {
        if (IsHiddenFormatCharacter(u.code)) {
          dropped = true;
        } else {
          out.append(text.substr(i, u.size));
          stray |= u.size == 1;
        }
        i += u.size;
      }
    }
  }
  again = dropped && stray;
  return out;
}

}  // namespace

std::string StripControls(std::string_view text, KeepStyles keep) {
  bool again = false;
  std::string out = StripOnce(text, keep, again);
  // Stray bytes on both sides of what went may make a character now ("\xef",
  // a BEL, "\xbb\xbf" is U+FEFF): strip until nothing more goes.
  while (again)
    out = StripOnce(out, keep, again);
  return out;
}

size_t CompleteUTF8Length(std::string_view text) {
  // A sequence is at most 4 bytes: look at the last 3 for a lead byte.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const unsigned char c = At(text, text.size() - back);
    if (c < 0x80) return text.size();
    if (c < 0xC0) continue;  // a continuation byte
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    return need > back ? text.size() - back : text.size();
  }
  return text.size();
}

namespace {

void AppendEscape(std::string& out, char32_t code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(code >> shift) & 0xF];
}

bool IsDroppedCharacter(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||
         IsHiddenFormatCharacter(code);
}

}  // namespace

std::string JSONControlEscaper::Escape(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (size_t i = 0; i < piece.size();) {
    const unsigned char c = At(piece, i);
    const Unit u = c < 0x80 ? Unit{c, 1} : UnitAt(piece, i);
    const std::string_view text = piece.substr(i, u.size);
    i += u.size;
    if (!in_string_ && (c == '\t' || c == '\n')) {
      out += text;
    } else if (!in_string_ && c == '\r') {
      out += ' ';  // blank space between values, as a blank (nothing joins across it)
    } else if (u.size == 1 && c >= 0x80 && IsDroppedCharacter(u.code)) {
      // A lone byte that an 8-bit terminal takes for a control: no character.
      AppendEscape(out, base::text::kRuneError);
    } else if (IsDroppedCharacter(u.code)) {
      AppendEscape(out, u.code);
    } else {
      out += text;
      if (after_backslash_) {
        after_backslash_ = false;
      } else if (c == '"') {
        in_string_ = !in_string_;
      } else if (c == '\\' && in_string_) {
        after_backslash_ = true;
      }
      continue;
    }
    after_backslash_ = false;
  }
  return out;
}

std::string FrameText(std::string_view frame) {
  std::string out = StripControls(frame, KeepStyles::kSgr);
  for (char& c : out) {
    if (c == '\t') c = ' ';
  }
  return out;
}

}  // namespace tamso::platform::term
