// Feeds arbitrary bytes to what the renderers keep of a frame. Beyond not
// crashing: every ESC left starts a style ("ESC [ digits ; : m"), and no C0
// control but line feed, no DEL, no C1 control and no character that
// reorders or hides text is left; a second pass changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/term/control_text.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "terminal_frame_text: %s\n", what);
  std::abort();
}

// The end of the style at out[i] (an ESC), or 0 when it is no style.
size_t StyleEnd(std::string_view out, size_t i) {
  if (i + 2 >= out.size() || out[i + 1] != '[') return 0;
  for (size_t j = i + 2; j < out.size(); ++j) {
    const char c = out[j];
    if (c == 'm') return j + 1;
    if (!(c >= '0' && c <= '9') && c != ';' && c != ':') return 0;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string out = tamso::platform::term::FrameText(bytes);
  for (size_t i = 0; i < out.size();) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      const size_t end = StyleEnd(out, i);
      if (end == 0) Broken("an escape other than a style is left");
      i = end;
      continue;
    }
    if (c < 0x20 && c != '\n') Broken("a C0 control is left");
    if (c == 0x7f) Broken("DEL is left");
    if (c < 0x80) {
      ++i;
      continue;
    }
    const tamso::base::text::DecodedRune r = tamso::base::text::DecodeRune(out.substr(i));
    const bool invalid = r.rune == tamso::base::text::kRuneError && r.size == 1;
    const char32_t code = invalid ? c : r.rune;
    if (code >= 0x80 && code <= 0x9f) Broken("a C1 control is left");
    if (tamso::platform::term::IsHiddenFormatCharacter(code)) Broken("a format character is left");
    i += r.size;
  }
  if (tamso::platform::term::FrameText(out) != out) Broken("a second pass changes the frame");
  return 0;
}
