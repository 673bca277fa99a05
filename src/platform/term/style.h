// ANSI styling: colours, text attributes, padding, borders, width and
// truncation, rendered for the colour profile of the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::platform::term {

enum class ColorProfile {
  kAscii,      // no escape sequences at all
  kAnsi,       // 16 colours
  kAnsi256,    // 256 colours
  kTrueColor,  // 24-bit colours
};

// The profile for output on fd: kAscii when NO_COLOR is set to anything
// non-empty, when TERM is "dumb" or when fd is not a terminal; kTrueColor when
// COLORTERM is "truecolor" or "24bit"; kAnsi256 when TERM mentions "256color";
// kAnsi otherwise.
ColorProfile DetectColorProfile(int fd);

// The profile Style::Render uses: detected once from standard output, unless
// set.
ColorProfile DefaultColorProfile();
void SetDefaultColorProfile(ColorProfile profile);

// A colour: "#RRGGBB", or an ANSI colour number 0-255 as decimal text.
class Color {
 public:
  Color() = default;  // no colour
  explicit Color(std::string_view spec);
  static Color Rgb(uint8_t r, uint8_t g, uint8_t b);
  static Color Ansi256(int index);

  bool empty() const { return kind_ == Kind::kNone; }
  // The SGR parameters that select this colour for the profile ("38;2;1;2;3",
  // "38;5;245", "91"), empty when the profile shows no colour.
  std::string Sgr(ColorProfile profile, bool background) const;
  bool operator==(const Color&) const = default;

 private:
  enum class Kind { kNone, kRgb, kIndex };
  Kind kind_ = Kind::kNone;
  uint8_t r_ = 0, g_ = 0, b_ = 0;
  int index_ = 0;
};

enum class BorderKind { kNone, kRounded, kNormal, kThick, kDouble };

// An immutable style; each setter returns a changed copy.
class Style {
 public:
  Style Foreground(Color c) const;
  Style Background(Color c) const;
  Style Bold(bool on = true) const;
  Style Italic(bool on = true) const;
  Style Faint(bool on = true) const;
  Style Underline(bool on = true) const;
  // Padding in cells: vertical (top and bottom) and horizontal (left and right).
  Style Padding(int vertical, int horizontal) const;
  Style Padding(int top, int right, int bottom, int left) const;
  Style PaddingLeft(int n) const;
  // Empty lines above the rendered block (outside border and padding).
  Style MarginTop(int lines) const;
  Style Border(BorderKind kind) const;
  Style BorderForeground(Color c) const;
  // Lines narrower than this many cells (padding included) are filled with
  // spaces; wider lines are cut to it.
  Style Width(int cells) const;
  // The rendered block (border included) is cut to this many cells a line.
  Style MaxWidth(int cells) const;

  // Renders text: each line gets the attributes and colours, lines are filled
  // to the width of the widest, then padding and border go around them.
  std::string Render(std::string_view text) const;
  std::string Render(std::string_view text, ColorProfile profile) const;

 private:
  std::string Sgr(ColorProfile profile) const;

  Color fg_, bg_, border_fg_;
  bool bold_ = false, italic_ = false, faint_ = false, underline_ = false;
  int pad_top_ = 0, pad_right_ = 0, pad_bottom_ = 0, pad_left_ = 0;
  int margin_top_ = 0;
  BorderKind border_ = BorderKind::kNone;
  std::optional<int> width_, max_width_;
};

}  // namespace tamso::platform::term
