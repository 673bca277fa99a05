/*
 * Checks how colours become SGR parameters, how styled blocks are laid out, and how the colour
 * profile is picked. The rendering tests compare exact strings and pass the profile explicitly, so
 * the environment does not affect them. The last test changes process-wide variables and calls the
 * detection itself, with guards that put the variables back when it ends.
 */
#include "platform/term/style.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/term/pty_session.h"

namespace tamso::platform::term {
namespace {

constexpr ColorProfile kTrue = ColorProfile::kTrueColor;

TEST(ColorTest, SelectsColoursPerProfile) {
  // In the 256-colour palette each channel goes to the nearest cube level: 157, 97, 255 become
  // 175, 95, 255, steps 3, 1, 5, and 16 + 36*3 + 6*1 + 5 = 135.
  const Color purple("#9D61FF");
  EXPECT_EQ(purple.Sgr(kTrue, false), "38;2;157;97;255");
  EXPECT_EQ(purple.Sgr(kTrue, true), "48;2;157;97;255");
  EXPECT_EQ(purple.Sgr(ColorProfile::kAnsi256, false), "38;5;135");
  EXPECT_EQ(purple.Sgr(ColorProfile::kAnsi, false), "37");
  EXPECT_EQ(purple.Sgr(ColorProfile::kAscii, false), "");

  // A palette index stays an index even in true colour. Indexes below 16 take the short codes
  // instead: 1 gives 30 + 1 = 31, and 9 as a background gives 100 + (9 - 8) = 101.
  const Color grey("245");
  EXPECT_EQ(grey.Sgr(kTrue, false), "38;5;245");
  EXPECT_EQ(grey.Sgr(ColorProfile::kAnsi256, false), "38;5;245");
  EXPECT_EQ(grey.Sgr(ColorProfile::kAnsi, false), "90");
  EXPECT_EQ(Color("1").Sgr(ColorProfile::kAnsi256, false), "31");
  EXPECT_EQ(Color("9").Sgr(kTrue, true), "101");

  EXPECT_EQ(Color("#FFFFFF").Sgr(ColorProfile::kAnsi256, false), "38;5;231");
  // Greys can land on the ramp, whose levels are 8 + 10*k from index 232: 128 is k = 12, hence
  // 244. White lies beyond the ramp and takes the cube corner 231.
  EXPECT_EQ(Color("#808080").Sgr(ColorProfile::kAnsi256, false), "38;5;244");

  for (const char* bad : {"", "#12345", "#GGGGGG", "256", "abc", "-1"}) {
    EXPECT_TRUE(Color(bad).empty()) << bad;
  }
}

TEST(StyleTest, RendersAttributesAndColours) {
  const Style s = Style().Bold().Foreground(Color("#22C55E"));
  EXPECT_EQ(s.Render("ok", kTrue), "\x1b[1;38;2;34;197;94mok\x1b[0m");
  EXPECT_EQ(s.Render("ok", ColorProfile::kAscii), "ok");
  // The codes come out in ascending order, not in the order of the calls.
  EXPECT_EQ(Style().Italic().Faint().Underline().Render("x", kTrue), "\x1b[2;3;4mx\x1b[0m");
  EXPECT_EQ(Style().Render("plain", kTrue), "plain");
  EXPECT_EQ(s.Render("", kTrue), "");
  // Each line is styled on its own and lines are filled to the widest.
  EXPECT_EQ(Style().Bold().Render("ab\nc", kTrue), "\x1b[1mab\x1b[0m\n\x1b[1mc\x1b[0m ");
}

TEST(StyleTest, PadsFramesAndCuts) {
  EXPECT_EQ(Style().Padding(0, 2).Render("id", kTrue), "  id  ");
  EXPECT_EQ(Style().Padding(1, 1).Render("a", kTrue), "   \n a \n   ");
  // The fill to the widest line goes on the right, after the left padding, so both lines end up
  // four cells wide.
  EXPECT_EQ(Style().PaddingLeft(2).Render("a\nbc", kTrue), "  a \n  bc");

  // Widths are in cells, not bytes: 日本 takes four, so "hi" gets two cells of fill and the rule is
  // 4 + 2 = 6 dashes long.
  const Style box = Style().Border(BorderKind::kRounded).Padding(0, 1);
  EXPECT_EQ(box.Render("hi\n日本", kTrue),
            "╭──────╮\n"
            "│ hi   │\n"
            "│ 日本 │\n"
            "╰──────╯");
  EXPECT_EQ(Style().Border(BorderKind::kNormal).BorderForeground(Color("1")).Render("x", kTrue),
            "\x1b[31m┌─┐\x1b[0m\n\x1b[31m│\x1b[0mx\x1b[31m│\x1b[0m\n\x1b[31m└─┘\x1b[0m");
  // Borders measure styled content by its cells.
  EXPECT_EQ(box.Render("\x1b[1mab\x1b[0m", kTrue), "╭────╮\n│ \x1b[1mab\x1b[0m │\n╰────╯");

  EXPECT_EQ(Style().Width(6).Render("ab", kTrue), "ab    ");
  // Width includes the padding: 4 - 2 leaves two cells for text, and the rest is cut, not wrapped.
  EXPECT_EQ(Style().Width(4).Padding(0, 1).Render("abcdef", kTrue), " ab ");
  EXPECT_EQ(Style().MaxWidth(3).Render("abcdef\nxy", kTrue), "abc\nxy ");

  // A top margin is empty lines above the block, outside its colours and frame.
  EXPECT_EQ(Style().MarginTop(1).Bold().Render("T", kTrue), "\n\x1b[1mT\x1b[0m");
  EXPECT_EQ(Style().MarginTop(2).Border(BorderKind::kNormal).Render("x", kTrue),
            "\n\n┌─┐\n│x│\n└─┘");
  EXPECT_EQ(Style().MarginTop(-1).Render("x", kTrue), "x");
}

// Restores one environment variable on scope exit, including the early return of a failed ASSERT.
// It keeps the name pointer without copying, so the name must outlive the guard; string literals
// do.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // The value is copied because a later setenv may invalidate what getenv returned. An empty
    // optional means the variable was unset, which differs from set but empty.
    if (const char* v = getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(ColorProfileTest, ComesFromTheEnvironmentAndTheTerminal) {
  EnvGuard no_color("NO_COLOR"), term("TERM"), colorterm("COLORTERM");
  testing::PtySession pty;
  ASSERT_TRUE(pty.ok());
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);

  struct Case {
    // A null pointer here means the variable is unset for the case. The term field is streamed
    // into the failure message directly, so it must not be null.
    const char* no_color;
    const char* term;
    const char* colorterm;
    bool on_terminal;
    ColorProfile want;
  };
  const Case cases[] = {
      {nullptr, "xterm-256color", "truecolor", true, ColorProfile::kTrueColor},
      {nullptr, "xterm", "24bit", true, ColorProfile::kTrueColor},
      {nullptr, "xterm-256color", nullptr, true, ColorProfile::kAnsi256},
      {nullptr, "xterm", nullptr, true, ColorProfile::kAnsi},
      {"1", "xterm-256color", "truecolor", true, ColorProfile::kAscii},
      {"", "xterm-256color", nullptr, true, ColorProfile::kAnsi256},  // empty NO_COLOR: unset
      {nullptr, "dumb", "truecolor", true, ColorProfile::kAscii},
      {nullptr, "xterm-256color", "truecolor", false, ColorProfile::kAscii},
  };
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    };
    set("NO_COLOR", c.no_color);
    set("TERM", c.term);
    set("COLORTERM", c.colorterm);
    // The write end of the pipe stands for output that is no terminal; there even truecolor
    // settings yield kAscii.
    EXPECT_EQ(DetectColorProfile(c.on_terminal ? pty.slave() : pipe_fds[1]), c.want)
        << (c.no_color ? c.no_color : "-") << " " << c.term << " "
        << (c.colorterm ? c.colorterm : "-") << " " << c.on_terminal;
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace tamso::platform::term
