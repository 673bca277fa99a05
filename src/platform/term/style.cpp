/*
 * Turns text and a Style into a block of terminal lines. Render measures and cuts the lines in
 * cells, wraps each in the escape codes that Sgr builds, then puts padding, border and margin
 * around them. Colours are reduced to the profile on the way out: RGB to a near entry of the 256
 * or 16 colours, and higher indexes to one of the 16 when the profile has no more. The default
 * profile is state of the whole process, settled once and then read atomically.
 */
#include "platform/term/style.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/text_split.h"
#include "platform/term/terminal.h"
#include "platform/term/width.h"

namespace tamso::platform::term {
namespace {

struct Rgb {
  int r, g, b;
};

constexpr Rgb kAnsi16[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};
constexpr int kCubeLevels[6] = {0, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

// Squared distance; the root is not needed because results are only compared with each other.
int Distance(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Expects 0 to 255. From 16 on comes a 6x6x6 cube in which blue changes fastest, from 232 on a
// grey ramp of 8 to 238. For 110, i is 94, which gives levels 2, 3 and 4: {0x87, 0xaf, 0xd7}.
Rgb IndexToRgb(int index) {
  if (index < 16) return kAnsi16[index];
  if (index < 232) {
    int i = index - 16;
    return {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
  }
  int v = 8 + 10 * (index - 232);
  return {v, v, v};
}

int RgbToAnsi256(Rgb c) {
  // Picks the nearest cube level: 48 and 115 lie about halfway between 0, 95 and 135, and the
  // levels above are 40 apart. 200 gives (200 - 35) / 40 = 4, which is 215.
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int r = level(c.r), g = level(c.g), b = level(c.b);
  Rgb cube{kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]};
  int average = (c.r + c.g + c.b) / 3;
  // The ramp ends at step 23; without the cap an average of 255 would give step 25 and an index
  // past 255.
  int gray_index = average > 238 ? 23 : (average - 3) / 10;
  if (gray_index < 0) gray_index = 0;
  int gv = 8 + 10 * gray_index;
  Rgb gray{gv, gv, gv};
  // Grey must be strictly closer to win. {128, 128, 128} is 135 a channel in the cube, at distance
  // 147, but exactly grey step 12, so the result is 244.
  if (Distance(c, gray) < Distance(c, cube)) return 232 + gray_index;
  return 16 + 36 * r + 6 * g + b;
}

// Replaces the best only on a strictly smaller distance, so of equally near colours the lowest
// index wins.
int RgbToAnsi16(Rgb c) {
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (Distance(c, kAnsi16[i]) < Distance(c, kAnsi16[best])) best = i;
  }
  return best;
}

// Indexes 0 to 7 start at 30 and 8 to 15 at 90, and a background adds 10: index 9 gives 91, or 101
// as a background.
std::string Ansi16Sgr(int index, bool background) {
  int base = index < 8 ? 30 + index : 90 + index - 8;
  return std::to_string(background ? base + 10 : base);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colours of the process's standard output: detected once from its
// terminal and environment, so the same for every thread. Only tests set it,
// before rendering.
std::atomic<int> g_profile{-1};
std::once_flag g_profile_once;

struct BorderChars {
  const char *top, *bottom, *left, *right, *top_left, *top_right, *bottom_left, *bottom_right;
};

BorderChars CharsOf(BorderKind kind) {
  switch (kind) {
    case BorderKind::kRounded:
      return {"─", "─", "│", "│", "╭", "╮", "╰", "╯"};
    case BorderKind::kThick:
      return {"━", "━", "┃", "┃", "┏", "┓", "┗", "┛"};
    case BorderKind::kDouble:
      return {"═", "═", "║", "║", "╔", "╗", "╚", "╝"};
    case BorderKind::kNormal:
    case BorderKind::kNone:
      break;
  }
  return {"─", "─", "│", "│", "┌", "┐", "└", "┘"};
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out.append(s);
  return out;
}

// The closing reset ends all attributes, not just those set here, so pieces with different styles
// must be wrapped one by one and joined afterwards.
std::string Wrap(const std::string& sgr, std::string_view text) {
  if (sgr.empty() || text.empty()) return std::string(text);
  return "\x1b[" + sgr + "m" + std::string(text) + "\x1b[0m";
}

}  // namespace

ColorProfile DetectColorProfile(int fd) {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color && *no_color) return ColorProfile::kAscii;
  const char* term_env = std::getenv("TERM");
  std::string term_name = term_env ? term_env : "";
  if (term_name == "dumb") return ColorProfile::kAscii;
  if (!IsTerminal(fd)) return ColorProfile::kAscii;
  const char* colorterm_env = std::getenv("COLORTERM");
  std::string colorterm = colorterm_env ? colorterm_env : "";
  // Tested before TERM, so a terminal that announces both 24-bit and 256 colours gets the richer
  // profile.
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorProfile::kTrueColor;
  if (term_name.find("256color") != std::string::npos) return ColorProfile::kAnsi256;
  return ColorProfile::kAnsi;
}

ColorProfile DefaultColorProfile() {
  std::call_once(g_profile_once, [] {
    int expected = -1;
    g_profile.compare_exchange_strong(expected, static_cast<int>(DetectColorProfile(1)));
  });
  return static_cast<ColorProfile>(g_profile.load());
}

void SetDefaultColorProfile(ColorProfile profile) {
  // Uses up the once flag, so a later DefaultColorProfile does not run the detection.
  std::call_once(g_profile_once, [] {});
  g_profile.store(static_cast<int>(profile));
}

// The kind is set only after the whole text has been checked, so "#12G456" or "256" leaves no
// colour. "#0a10ff" gives 10, 16 and 255.
Color::Color(std::string_view spec) {
  if (spec.size() == 7 && spec[0] == '#') {
    int v[6];
    for (int i = 0; i < 6; ++i) {
      v[i] = HexDigit(spec[i + 1]);
      if (v[i] < 0) return;
    }
    kind_ = Kind::kRgb;
    r_ = static_cast<uint8_t>(v[0] * 16 + v[1]);
    g_ = static_cast<uint8_t>(v[2] * 16 + v[3]);
    b_ = static_cast<uint8_t>(v[4] * 16 + v[5]);
    return;
  }
  // With at most three digits n stays below 1000 and cannot overflow.
  if (spec.empty() || spec.size() > 3) return;
  int n = 0;
  for (char c : spec) {
    if (c < '0' || c > '9') return;
    n = n * 10 + (c - '0');
  }
  if (n > 255) return;
  kind_ = Kind::kIndex;
  index_ = n;
}

Color Color::Rgb(uint8_t r, uint8_t g, uint8_t b) {
  Color c;
  c.kind_ = Kind::kRgb;
  c.r_ = r;
  c.g_ = g;
  c.b_ = b;
  return c;
}

Color Color::Ansi256(int index) {
  Color c;
  if (index < 0 || index > 255) return c;
  c.kind_ = Kind::kIndex;
  c.index_ = index;
  return c;
}

std::string Color::Sgr(ColorProfile profile, bool background) const {
  if (kind_ == Kind::kNone || profile == ColorProfile::kAscii) return "";
  std::string lead = background ? "48" : "38";
  if (kind_ == Kind::kIndex) {
    // The first 16 indexes use the short codes even when the profile has more colours.
    if (index_ < 16) return Ansi16Sgr(index_, background);
    if (profile == ColorProfile::kAnsi)
      return Ansi16Sgr(RgbToAnsi16(IndexToRgb(index_)), background);
    return lead + ";5;" + std::to_string(index_);
  }
  // Qualified because inside Color the plain name Rgb means the static method.
  term::Rgb rgb{r_, g_, b_};
  switch (profile) {
    case ColorProfile::kTrueColor:
      return lead + ";2;" + std::to_string(r_) + ";" + std::to_string(g_) + ";" +
             std::to_string(b_);
    case ColorProfile::kAnsi256:
      return lead + ";5;" + std::to_string(RgbToAnsi256(rgb));
    case ColorProfile::kAnsi:
      return Ansi16Sgr(RgbToAnsi16(rgb), background);
    case ColorProfile::kAscii:
      break;
  }
  return "";
}

Style Style::Foreground(Color c) const {
  Style s = *this;
  s.fg_ = c;
  return s;
}
Style Style::Background(Color c) const {
  Style s = *this;
  s.bg_ = c;
  return s;
}
Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}
Style Style::Italic(bool on) const {
  Style s = *this;
  s.italic_ = on;
  return s;
}
Style Style::Faint(bool on) const {
  Style s = *this;
  s.faint_ = on;
  return s;
}
Style Style::Underline(bool on) const {
  Style s = *this;
  s.underline_ = on;
  return s;
}
Style Style::Padding(int vertical, int horizontal) const {
  return Padding(vertical, horizontal, vertical, horizontal);
}
Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  // Negative sizes become zero because Render casts them to size_t, where they would turn into
  // huge lengths.
  s.pad_top_ = top < 0 ? 0 : top;
  s.pad_right_ = right < 0 ? 0 : right;
  s.pad_bottom_ = bottom < 0 ? 0 : bottom;
  s.pad_left_ = left < 0 ? 0 : left;
  return s;
}
Style Style::PaddingLeft(int n) const {
  Style s = *this;
  s.pad_left_ = n < 0 ? 0 : n;
  return s;
}
Style Style::MarginTop(int lines) const {
  Style s = *this;
  s.margin_top_ = lines < 0 ? 0 : lines;
  return s;
}
Style Style::Border(BorderKind kind) const {
  Style s = *this;
  s.border_ = kind;
  return s;
}
Style Style::BorderForeground(Color c) const {
  Style s = *this;
  s.border_fg_ = c;
  return s;
}
Style Style::Width(int cells) const {
  Style s = *this;
  // Zero is still a set width and leaves no cells for text, while an unset width follows the
  // widest line.
  s.width_ = cells < 0 ? 0 : cells;
  return s;
}
Style Style::MaxWidth(int cells) const {
  Style s = *this;
  s.max_width_ = cells < 0 ? 0 : cells;
  return s;
}

std::string Style::Sgr(ColorProfile profile) const {
  if (profile == ColorProfile::kAscii) return "";
  std::string sgr;
  // Joins only the parts that are present: bold with foreground index 9 gives "1;91", and a
  // missing colour leaves no stray semicolon.
  auto add = [&sgr](const std::string& p) {
    if (p.empty()) return;
    if (!sgr.empty()) sgr += ";";
    sgr += p;
  };
  if (bold_) add("1");
  if (faint_) add("2");
  if (italic_) add("3");
  if (underline_) add("4");
  add(fg_.Sgr(profile, false));
  add(bg_.Sgr(profile, true));
  return sgr;
}

std::string Style::Render(std::string_view text) const {
  return Render(text, DefaultColorProfile());
}

std::string Style::Render(std::string_view text, ColorProfile profile) const {
  std::vector<std::string> lines;
  for (std::string_view line : base::text::SplitLines(text)) {
    // A carriage return left over from a CRLF ending would send the cursor back to the line's
    // start, and the padding would then overwrite the text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  std::vector<int> widths;
  widths.reserve(lines.size());
  for (const std::string& line : lines)
    widths.push_back(StringWidth(line));
  int inner = 0;
  if (width_) {
    // Padding comes out of the set width: 20 cells with 2 on each side leave 16 for text.
    inner = *width_ - pad_left_ - pad_right_;
    if (inner < 0) inner = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (widths[i] > inner) {
        lines[i] = Truncate(lines[i], inner);
        // Measured again, since the fill below must match the cells the cut line really takes.
        widths[i] = StringWidth(lines[i]);
      }
    }
  } else {
    for (int w : widths)
      inner = std::max(inner, w);
  }
  const std::string sgr = Sgr(profile);
  const int full = inner + pad_left_ + pad_right_;
  std::vector<std::string> block;
  for (int i = 0; i < pad_top_; ++i)
    block.emplace_back(static_cast<size_t>(full), ' ');
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string out(static_cast<size_t>(pad_left_), ' ');
    // Only the text is wrapped, so padding and fill stay plain and a background colour does not
    // reach them.
    out += Wrap(sgr, lines[i]);
    // With lines of 2 and 4 cells and a right padding of 1, the shorter one gets 4 - 2 + 1 = 3
    // spaces.
    out.append(static_cast<size_t>(inner - widths[i] + pad_right_), ' ');
    block.push_back(std::move(out));
  }
  for (int i = 0; i < pad_bottom_; ++i)
    block.emplace_back(static_cast<size_t>(full), ' ');

  if (border_ != BorderKind::kNone) {
    const BorderChars chars = CharsOf(border_);
    const std::string bsgr = border_fg_.Sgr(profile, false);
    std::vector<std::string> framed;
    framed.push_back(
        Wrap(bsgr, std::string(chars.top_left) + Repeat(chars.top, full) + chars.top_right));
    for (const std::string& line : block) {
      // Each side is wrapped apart from the line, whose own reset would otherwise end the border
      // colour. The sides come on top of Width: 20 cells become 22.
      framed.push_back(Wrap(bsgr, chars.left) + line + Wrap(bsgr, chars.right));
    }
    framed.push_back(Wrap(
        bsgr, std::string(chars.bottom_left) + Repeat(chars.bottom, full) + chars.bottom_right));
    block = std::move(framed);
  }
  std::string out(static_cast<size_t>(margin_top_), '\n');
  for (size_t i = 0; i < block.size(); ++i) {
    if (i > 0) out += '\n';
    // The cut comes after framing, so a block that is too wide loses its right border too.
    out += max_width_ ? Truncate(block[i], *max_width_) : block[i];
  }
  return out;
}

}  // namespace tamso::platform::term
