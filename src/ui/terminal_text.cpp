#include "ui/terminal_text.h"

#include "base/text.h"
#include "ui/internal.h"

namespace tamso::ui {

std::string StripTerminalControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(text);
    const bool invalid = r.rune == base::text::kRuneError && r.size == 1;
    const bool control = !invalid && ((r.rune < 0x20 && r.rune != '\t' && r.rune != '\n') ||
                                      (r.rune >= 0x7F && r.rune <= 0x9F));
    if (!control) out.append(text.substr(0, r.size));
    text.remove_prefix(r.size);
  }
  return out;
}

std::string TerminalSafe(std::string_view text, int fd) {
  internal::TerminalFlags flags = internal::Flags();
  const bool terminal = fd == 1 ? flags.output : flags.error;
  return terminal ? StripTerminalControls(text) : std::string(text);
}

}  // namespace tamso::ui
