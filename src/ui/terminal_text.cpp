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
    } else if (static_cast<unsigned char>(text[i]) == kEsc) {
      const size_t end = platform::term::EscapeEnd(text, i);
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

std::string StripToOneLine(std::string_view text) {
  std::string out = StripTerminalControls(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return out;
}

std::string TerminalSafeLine(std::string_view text, int fd) {
  return IsTerminal(fd) ? StripToOneLine(text) : std::string(text);
}

}  // namespace tamso::ui
