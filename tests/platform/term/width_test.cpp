#include "platform/term/width.h"

#include <gtest/gtest.h>

namespace tamso::platform::term {
namespace {

TEST(WidthTest, CountsCells) {
  struct Case {
    std::string text;
    int width;
  };
  const Case cases[] = {
      {"", 0},
      {"hello", 5},
      {"héllo", 5},          // precomposed
      {"he\xcc\x81llo", 5},  // e + combining acute
      {"日本語", 6},         // wide characters
      {"😀", 2},              // emoji
      {"❤️", 2},         // text symbol with emoji presentation selector
      {"👩‍💻", 2},    // ZWJ sequence
      {"🇩🇪", 2},             // flag pair
      {"✓ ok", 4},
      {"⠋", 1},
      {"╭─╮", 3},
      {"\x1b[1;38;2;1;2;3mbold\x1b[0m", 4},             // SGR counts zero
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},  // OSC hyperlink
      {"a\tb", 2},                                      // control characters count zero
      {"\xff", 1},                                      // an invalid byte counts one
      {"ok\r\n", 2},                                    // CR LF is one cluster of none
      {"e\xcc\x81", 1},                                 // a combining mark after the last ASCII
      {"a█b", 3},                                       // ASCII around a box character
      {"█╗\xcc\x81 ", 3},                               // box, box + combining acute, space
      {"x\x1b[0m", 1},                                  // ASCII before an escape
      {"\xe2\x9c\x93\xef\xb8\x8f", 2},                  // check mark + emoji presentation selector
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringWidth(c.text), c.width) << c.text;
}

TEST(WidthTest, StripsEscapes) {
  EXPECT_EQ(StripAnsi("\x1b[1mA\x1b[0m \x1b]0;t\aB\x1b"
                      "cC"),
            "A BC");
}

TEST(WidthTest, TruncatesByCellsKeepingEscapes) {
  EXPECT_EQ(Truncate("hello", 10), "hello");
  EXPECT_EQ(Truncate("hello world", 8, "..."), "hello...");
  EXPECT_EQ(Truncate("日本語", 5), "日本");  // a wide character that does not fit is left out
  EXPECT_EQ(Truncate("😀😀😀", 4, "…"), "😀…");
  // The reset after the cut stays, so the style does not leak.
  EXPECT_EQ(Truncate("\x1b[1mabcdef\x1b[0m", 3), "\x1b[1mabc\x1b[0m");
  EXPECT_EQ(Truncate("abc", 0), "");
}

TEST(WidthTest, MeasuresPrefixesOnClusterBoundaries) {
  struct Case {
    std::string text;
    int width;
    size_t bytes;
  };
  const Case cases[] = {
      {"", 3, 0},
      {"abc", 0, 0},
      {"abcdef", 3, 3},
      {"abc", 5, 3},
      {"日本語", 3, 3},  // the second wide character does not fit
      {"日本語", 4, 6},
      {"e\xcc\x81x", 1, 3},    // e + combining acute stay together
      {"👩‍💻a", 1, 0},  // a ZWJ sequence is one cluster of two cells
      {"👩‍💻a", 2, 11},
      {"\x1b[1mab\x1b[0mc", 2, 10},  // escapes inside the prefix count zero
      {"\xff\xfe", 1, 1},            // an invalid byte is a cell of its own
  };
  for (const Case& c : cases)
    EXPECT_EQ(CellPrefixBytes(c.text, c.width), c.bytes) << c.text << " @" << c.width;
  EXPECT_EQ(FirstClusterBytes(""), 0u);
  EXPECT_EQ(FirstClusterBytes("ab"), 1u);
  EXPECT_EQ(FirstClusterBytes("日本"), 3u);
  EXPECT_EQ(FirstClusterBytes("e\xcc\x81x"), 3u);
  EXPECT_EQ(FirstClusterBytes("\x1b[1m日"), 7u);
  EXPECT_EQ(FirstClusterBytes("\x1b[1m"), 4u);
}

TEST(WidthTest, PadsToCells) {
  EXPECT_EQ(PadRight("日本", 6), "日本  ");
  EXPECT_EQ(PadRight("\x1b[1mab\x1b[0m", 3), "\x1b[1mab\x1b[0m ");
  EXPECT_EQ(PadRight("abcd", 2), "abcd");
}

}  // namespace
}  // namespace tamso::platform::term
