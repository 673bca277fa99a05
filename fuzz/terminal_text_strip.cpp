// Feeds arbitrary bytes to the terminal-control stripper. Beyond not crashing:
// what comes out holds no ESC, no C0 control but tab and line feed, no DEL, no
// C1 control and no character that reorders or hides text, and stripping it
// again changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/term/control_text.h"
#include "ui/terminal_text.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "terminal_text_strip: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string out = tamso::ui::StripTerminalControls(bytes);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 && c != '\t' && c != '\n') Broken("a C0 control is left");
    if (c == 0x7f) Broken("DEL is left");
    if (c == 0xc2 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9f) Broken("a C1 control is left");
    }
  }
  for (size_t i = 0; i < out.size();) {
    const tamso::base::text::DecodedRune r = tamso::base::text::DecodeRune(out.substr(i));
    if (tamso::platform::term::IsHiddenFormatCharacter(r.rune))
      Broken("a format character is left");
    i += r.size;
  }
  if (tamso::ui::StripTerminalControls(out) != out) Broken("stripping twice changes the text");
  return 0;
}
