#include "ui/terminal_text.h"

#include "base/text.h"
#include "ui/internal.h"

namespace tamso::ui {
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
    const base::text::DecodedRune r = base::text::DecodeRune(s.substr(i));
    const bool invalid = r.rune == base::text::kRuneError && r.size == 1;
    if ((invalid ? c : r.rune) == 0x9C) return i + r.size;
    i += r.size;
  }
  return i;
}

}  // namespace

size_t internal::EscapeEnd(std::string_view s, size_t i) {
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

namespace {

// The end of what the C1 control `code` starts when its body starts at i.
size_t C1End(char32_t code, std::string_view s, size_t i) {
  if (code == 0x9B) return CsiEnd(s, i);
  if (code == 0x90 || code == 0x98 || code == 0x9D || code == 0x9E || code == 0x9F) {
    return StringEnd(s, i);
  }
  return i;
}

}  // namespace

std::string StripTerminalControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = At(text, i);
    if (c == kEsc) {
      i = internal::EscapeEnd(text, i);
    } else if (c < 0x20 || c == 0x7F) {
      if (c == '\t' || c == '\n') out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      const base::text::DecodedRune r = base::text::DecodeRune(text.substr(i));
      const bool invalid = r.rune == base::text::kRuneError && r.size == 1;
      // A lone byte 0x80 to 0x9F is a C1 control to an 8-bit terminal.
      const char32_t code = invalid ? c : r.rune;
      if (code >= 0x80 && code <= 0x9F) {
        i = C1End(code, text, i + r.size);
      } else {
        out.append(text.substr(i, r.size));
        i += r.size;
      }
    }
  }
  return out;
}

std::string internal::TrimLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string pending;          // blanks and escapes since the last visible character
  std::string pending_escapes;  // the escapes among them
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      out += pending_escapes;
      out += '\n';
      pending.clear();
      pending_escapes.clear();
      ++i;
    } else if (c == ' ') {
      pending += ' ';
      ++i;
    } else if (At(text, i) == kEsc) {
      const size_t end = EscapeEnd(text, i);
      pending.append(text.substr(i, end - i));
      pending_escapes.append(text.substr(i, end - i));
      i = end;
    } else {
      out += pending;
      pending.clear();
      pending_escapes.clear();
      out += c;
      ++i;
    }
  }
  out += pending;
  return out;
}

namespace {

// Standard output (fd 1) or standard error is a terminal.
bool IsTerminal(int fd) {
  internal::TerminalFlags flags = internal::Flags();
  return fd == 1 ? flags.output : flags.error;
}

}  // namespace

std::string TerminalSafe(std::string_view text, int fd) {
  return IsTerminal(fd) ? StripTerminalControls(text) : std::string(text);
}

std::string TerminalSafeLine(std::string_view text, int fd) {
  if (!IsTerminal(fd)) return std::string(text);
  std::string out = StripTerminalControls(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace tamso::ui
