#include "ui/terminal_text.h"

#include <gtest/gtest.h>

#include "ui/output.h"
#include "ui/testing.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

using TerminalTextTest = UiTest;

TEST(StripTerminalControls, KeepsTextDropsControls) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"\x1b]0;owned\x07title", "]0;ownedtitle"},
      {"\x1b[2J\x1b[Hclear", "[2J[Hclear"},
      {"back\rspace\b\x7f", "backspace"},
      {"c1 \xc2\x9b" "31m and \xc2\x85", "c1 31m and "},
      {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
      {"bad \xff" " byte", "bad \xff" " byte"},
      {std::string("nul\0in", 6), "nulin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripTerminalControls(c.in), c.want) << c.in;
  }
}

TEST_F(TerminalTextTest, OnlyTerminalsGetTheStrippedText) {
  const std::string hostile = "Test \x1b]0;pwned\x07name";
  {
    testing::ScopedTerminalFlags flags({.input = false, .output = false, .error = true});
    EXPECT_EQ(TerminalSafe(hostile), "Test ]0;pwnedname");
    EXPECT_EQ(TerminalSafe(hostile, 1), hostile);
  }
  {
    testing::ScopedTerminalFlags flags({.input = false, .output = true, .error = false});
    EXPECT_EQ(TerminalSafe(hostile), hostile);
    EXPECT_EQ(TerminalSafe(hostile, 1), "Test ]0;pwnedname");
  }
}

TEST_F(TerminalTextTest, LinePrintersStripServiceTextOnATerminal) {
  testing::ScopedTerminalFlags flags({.input = false, .output = false, .error = true});
  std::string out = Stderr([] { PrintError("Failed: {}", "detail\x1b[2J"); });
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << out;
  EXPECT_NE(out.find("Failed: detail[2J"), std::string::npos) << out;
}

}  // namespace
}  // namespace tamso::ui
