/*
 * Feeds terminal output to a screen model and compares the text, cursor and replies that result.
 * Single sequences go through RenderScreen with a fresh screen for each case, while behaviour that
 * depends on earlier output uses a VtScreen kept across several Feed calls. Expected texts leave
 * out blanks at the end of a row and empty rows at the bottom, so blanks that matter are checked
 * through the cursor or a later character.
 */
#include "support/vt_screen.h"

#include <gtest/gtest.h>

namespace tamso::harness {
namespace {

TEST(VtScreen, RendersWhatProgramsDraw) {
  struct Case {
    const char* name;
    std::string output;
    std::string screen;
  };
  // Positions in the sequences count from 1, row first. In "backspace and tab" the X overwrites
  // the c in column 2, counted from 0, and the tab then jumps from column 3 to column 8, which
  // leaves five blanks before the Y.
  const Case cases[] = {
      {"plain lines", "one\r\ntwo\r\n", "one\ntwo"},
      {"carriage return overwrites", "12345\rab", "ab345"},
      {"line feed keeps the column", "ab\ncd", "ab\n  cd"},
      {"backspace and tab", "abc\bX\tY", "abX     Y"},
      {"cursor position", "\x1b[3;5Hx\x1b[1;1Hy", "y\n\n    x"},
      {"cursor position defaults to home", "abc\x1b[Hz", "zbc"},
      {"relative moves", "\x1b[2B\x1b[3Ca\x1b[1A\x1b[2Db", "\n  b\n   a"},
      {"column and line absolute", "\x1b[2dq\x1b[5Gr", "\nq   r"},
      {"next and previous line", "ab\x1b[2Ec\x1b[1Fd", "ab\nd\nc"},
      {"erase to end of line", "abcdef\x1b[1;3H\x1b[K", "ab"},
      {"erase to start of line", "abcdef\x1b[1;3H\x1b[1K", "   def"},
      {"erase whole line", "abc\r\ndef\x1b[1;2H\x1b[2K", "\ndef"},
      {"erase below", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[J", "aaa\nb"},
      {"erase above", "aaa\r\nbbb\r\nccc\x1b[2;2H\x1b[1J", "\n  b\nccc"},
      {"erase screen", "aaa\r\nbbb\x1b[2J", ""},
      {"erase characters", "abcdef\x1b[1;2H\x1b[3X", "a   ef"},
      {"delete characters", "abcdef\x1b[1;2H\x1b[2P", "adef"},
      {"insert characters", "abc\x1b[1;2H\x1b[2@", "a  bc"},
      {"colours are dropped", "\x1b[1;31mred\x1b[0m \x1b[38;5;99mx\x1b[m", "red x"},
      {"save and restore cursor",
       "ab\x1b"
       "7\r\ncd\x1b"
       "8ef",
       "abef\ncd"},
      {"csi save and restore", "ab\x1b[s\r\ncd\x1b[uef", "abef\ncd"},
      {"title is not text", "\x1b]0;My title\x07hi\x1b]2;t\x1b\\!", "hi!"},
      {"wide characters take two cells", "日本x\r\x1b[4Cy", "日本y"},
      {"utf-8 text", "h\xc3\xa9llo \xe2\x94\x82", "h\xc3\xa9llo \xe2\x94\x82"},
      {"combining mark stays with its letter", "e\xcc\x81x", "e\xcc\x81x"},
      {"cursor visibility is not text", "\x1b[?25lhidden\x1b[?25h", "hidden"},
      {"charset selection is ignored", "\x1b(Bplain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RenderScreen(c.output, 5, 20), c.screen) << c.name;
  }
}

TEST(VtScreen, WrapsAtTheRightEdgeOnlyWhenMoreTextFollows) {
  VtScreen s(3, 5);
  s.Feed("abcde");
  // The fifth character fills the row, but the cursor stays on it in column 4; only the next
  // printed character moves to a new row.
  EXPECT_EQ(s.cursor_row(), 0);
  EXPECT_EQ(s.cursor_col(), 4);
  EXPECT_EQ(s.Text(), "abcde");
  s.Feed("f");
  EXPECT_EQ(s.Text(), "abcde\nf");
  // A carriage return right at the edge cancels the pending wrap.
  VtScreen t(3, 5);
  t.Feed("abcde\r\nx");
  EXPECT_EQ(t.Text(), "abcde\nx");
  // With autowrap off the last column is overwritten.
  VtScreen u(3, 5);
  u.Feed("\x1b[?7labcdefg");
  EXPECT_EQ(u.Text(), "abcdg");
}

TEST(VtScreen, ScrollsAtTheBottomAndInsideAScrollRegion) {
  VtScreen s(3, 10);
  s.Feed("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(s.Text(), "2\n3\n4");
  EXPECT_EQ(s.cursor_row(), 2);

  VtScreen r(4, 10);
  // Only rows 2 and 3 scroll. The line feed after b comes at the region's bottom, so a is pushed
  // out and c takes row 3, while "top" and "bottom" stay put.
  r.Feed("top\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\x1b[4;1Hbottom");
  EXPECT_EQ(r.Text(), "top\nb\nc\nbottom");
  r.Feed("\x1b[2;1H\x1bM");  // reverse index at the region's top
  EXPECT_EQ(r.Text(), "top\n\nb\nbottom");
  r.Feed("\x1b[3;1H\x1b[L");
  EXPECT_EQ(r.Text(), "top\n\n\nbottom");

  VtScreen d(4, 10);
  d.Feed("a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[M");
  EXPECT_EQ(d.Text(), "a\nc\nd");
  d.Feed("\x1b[S");
  EXPECT_EQ(d.Text(), "c\nd");
  d.Feed("\x1b[T");
  EXPECT_EQ(d.Text(), "\nc\nd");
}

TEST(VtScreen, AlternateScreenLeavesTheMainScreenIntact) {
  VtScreen s(4, 20);
  s.Feed("shell prompt$ ");
  s.Feed("\x1b[?1049h\x1b[H\x1b[2Jfull screen app");
  EXPECT_TRUE(s.alternate_screen());
  EXPECT_EQ(s.Text(), "full screen app");
  s.Feed("\x1b[?1049l");
  EXPECT_FALSE(s.alternate_screen());
  EXPECT_EQ(s.Text(), "shell prompt$");
  // The prompt is 14 characters with its final blank. Text() drops that blank, so the column shows
  // that the cursor came back too.
  EXPECT_EQ(s.cursor_col(), 14);
}

TEST(VtScreen, SequencesSplitAcrossWrites) {
  VtScreen s(3, 10);
  const std::string out = "\x1b[2;3Hok \xe2\x94\x82\x1b[1;31m!";
  // One byte at a time cuts both the escape sequences and the three-byte character, so the parser
  // must keep its state between calls.
  for (char c : out)
    s.Feed(std::string_view(&c, 1));
  EXPECT_EQ(s.Text(), "\n  ok \xe2\x94\x82!");
}

TEST(VtScreen, AnswersTerminalQueries) {
  VtScreen s(5, 10);
  s.Feed("\x1b[3;4H\x1b[6n\x1b[c\x1b]11;?\x07");
  EXPECT_EQ(s.TakeReplies(), "\x1b[3;4R\x1b[?1;2c\x1b]11;rgb:0000/0000/0000\x1b\\");
  EXPECT_EQ(s.TakeReplies(), "");
}

TEST(VtScreen, ResizeKeepsTheTopLeft) {
  VtScreen s(3, 6);
  s.Feed("abcdef\r\nghij\x1b[3;6H");
  // The cursor stood at row 2, column 5, counted from 0, and is pulled in to the new last cell.
  // Growing again does not bring back the columns that were cut.
  s.Resize(2, 3);
  EXPECT_EQ(s.Text(), "abc\nghi");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 2);
  s.Resize(3, 8);
  EXPECT_EQ(s.Row(0), "abc");
}

}  // namespace
}  // namespace tamso::harness
