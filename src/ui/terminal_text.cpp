/*
 * Prepares text for a terminal by removing controls, and trims blanks at line ends without losing
 * styles. The TerminalSafe functions pick between the stripped and the unchanged text by the flag
 * of the stream written to; the Strip functions always strip.
 */
#include "ui/terminal_text.h"

#include "platform/term/control_text.h"
#include "ui/internal.h"

namespace tamso::ui {

namespace {
constexpr unsigned char kEsc = 0x1B;
}  // namespace

std::string StripTerminalControls(std::string_view text) {
  return platform::term::StripControls(text, platform::term::KeepStyles::kNone);
}

// Blanks and escapes are held back until the next character decides: a line feed drops the blanks
// and keeps the escapes, so a style reset survives. "ab", two blanks, a reset, a blank and a line
// feed become "ab", the reset and the line feed. A tab counts as visible.
std::string internal::TrimLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Blanks and escapes since the last visible character: text[pending, i).
  size_t pending = std::string_view::npos;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // With nothing pending, j starts at npos, the largest size_t, and the loop below does not run.
    if (c == '\n') {
      // Of the pending run, only its escape sequences stay.
      for (size_t j = pending; j < i;) {
        if (static_cast<unsigned char>(text[j]) != kEsc) {
          ++j;
          continue;
        }
        const size_t end = platform::term::EscapeEnd(text, j);
        out.append(text.substr(j, end - j));
        j = end;
      }
      out += '\n';
      pending = std::string_view::npos;
      ++i;
    } else if (c == ' ' || static_cast<unsigned char>(c) == kEsc) {
      if (pending == std::string_view::npos) pending = i;
      i = c == ' ' ? i + 1 : platform::term::EscapeEnd(text, i);
    } else {
      // Visible text follows, so the held run was inside the line and is copied whole with it.
      const size_t from = pending == std::string_view::npos ? i : pending;
      size_t end = i + 1;
      while (end < text.size() && text[end] != '\n' && text[end] != ' ' &&
             static_cast<unsigned char>(text[end]) != kEsc) {
        ++end;
      }
      out.append(text.substr(from, end - from));
      pending = std::string_view::npos;
      i = end;
    }
  }
  // A last line without a line feed keeps its trailing blanks.
  if (pending != std::string_view::npos) out.append(text.substr(pending));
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

std::string StripToOneLine(std::string_view text) {
  std::string out = StripTerminalControls(text);
  for (char& c : out) {
    // Stripping leaves tabs and line feeds in. Each becomes one blank, so "a", a line feed, a tab
    // and "b" give two blanks between the letters.
    if (c == '\t' || c == '\n') c = ' ';
  }
  return out;
}

std::string TerminalSafeLine(std::string_view text, int fd) {
  return IsTerminal(fd) ? StripToOneLine(text) : std::string(text);
}

}  // namespace tamso::ui
