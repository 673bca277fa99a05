// Feeds arbitrary bytes, as JSON text for a terminal, to the control escaper,
// whole and in pieces cut where the first byte says. Beyond not crashing: no
// C0 control but tab and line feed, no DEL, no C1 control, no lone byte 0x80
// to 0x9F and no character that reorders or hides text is left; the pieces
// give the bytes of the whole; a document that parses decodes to the same
// value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/term/control_text.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "terminal_json_escape: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0] % 8 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  using tamso::platform::term::JSONControlEscaper;
  const std::string out = JSONControlEscaper().Escape(bytes);
  for (size_t i = 0; i < out.size();) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x20 && c != '\t' && c != '\n') Broken("a C0 control is left");
    if (c == 0x7f) Broken("DEL is left");
    const tamso::base::text::DecodedRune r = tamso::base::text::DecodeRune(out.substr(i));
    if (r.size == 1 && c >= 0x80 && c <= 0x9f) Broken("a lone C1 byte is left");
    if (r.size > 1 && r.rune >= 0x80 && r.rune <= 0x9f) Broken("a C1 control is left");
    const char32_t code = r.size == 1 && c >= 0x80 ? c : r.rune;  // an 8-bit terminal's reading
    if (tamso::platform::term::IsHiddenFormatCharacter(code)) Broken("a format character is left");
    i += r.size == 0 ? 1 : r.size;
  }
  // Fed in pieces of `cut` bytes, an unfinished character kept back.
  JSONControlEscaper pieces;
  std::string fed, held;
  for (size_t at = 0; at < bytes.size(); at += cut) {
    held.append(bytes.substr(at, cut));
    const size_t n = tamso::platform::term::CompleteUTF8Length(held);
    fed += pieces.Escape(std::string_view(held).substr(0, n));
    held.erase(0, n);
  }
  fed += pieces.Escape(held);
  if (fed != out) Broken("the pieces differ from the whole");
  if (tamso::base::text::ValidUTF8(bytes)) {
    const auto before = nlohmann::json::parse(bytes, nullptr, false);
    if (!before.is_discarded() && nlohmann::json::parse(out, nullptr, false) != before) {
      Broken("the document decodes to another value");
    }
  }
  return 0;
}
