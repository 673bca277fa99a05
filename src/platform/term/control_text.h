// Terminal controls in text: the one scanner that finds them, used by the
// output kit's strip of outside text and by the renderers' last pass over a
// frame.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamso::platform::term {

// The end of the escape sequence that starts with ESC at s[i]: CSI (ESC "["
// ... final byte), the string sequences OSC, DCS, SOS, PM and APC (up to BEL,
// ESC "\" or ST; an unterminated one up to the next line feed), else ESC,
// intermediate bytes and a final byte.
size_t EscapeEnd(std::string_view s, size_t i);

// Characters that change how the text around them reads without showing:
// the bidirectional embeddings, overrides and isolates (U+202A to U+202E,
// U+2066 to U+2069), the direction marks U+200E and U+200F, U+061C, the
// zero-width space U+200B, the zero-width no-break space U+FEFF, the word
// joiner U+2060, the soft hyphen U+00AD and the separators U+2028 and U+2029.
// The joiners U+200C and U+200D are not among them: scripts and emoji need
// them.
bool IsHiddenFormatCharacter(char32_t rune);

enum class KeepStyles {
  kNone,  // every escape sequence goes
  kSgr,   // "ESC [ digits ; : m" (colours and attributes) stays
};

// The text without terminal controls. Escape sequences go whole (EscapeEnd),
// also in their C1 forms, except the styles `keep` names; C0 controls other
// than tab and line feed, DEL, the C1 controls (U+0080 to U+009F), the hidden
// format characters and the lone bytes that an 8-bit terminal reads as one of
// those (0x80 to 0x9F, 0xAD) go. Other invalid bytes are kept, unless they
// join into one of those once what stood between them went.
std::string StripControls(std::string_view text, KeepStyles keep);

// The length of text without an unfinished UTF-8 sequence at its end (a
// lead byte whose continuation bytes have not come yet).
size_t CompleteUTF8Length(std::string_view text);

// JSON text for a terminal, fed in pieces: inside strings every character
// that StripControls drops (C0 controls, DEL, the C1 controls, the hidden
// format characters) is written as a \u escape, so that the document decodes
// to the same values and no control acts; a lone byte that StripControls
// drops (0x80 to 0x9F, 0xAD) becomes \ufffd. Between values a carriage
// return becomes a blank and other controls are escaped as well (they are
// not JSON there). Everything else passes as given.
class JSONControlEscaper {
 public:
  std::string Escape(std::string_view piece);

 private:
  bool in_string_ = false;
  bool after_backslash_ = false;
};

// What a renderer draws of a frame: StripControls keeping the styles, with
// each tab a blank (the renderers lay out by cells).
std::string FrameText(std::string_view frame);

}  // namespace tamso::platform::term
