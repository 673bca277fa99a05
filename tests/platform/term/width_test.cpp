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

// The one cut of outside text: counting bytes or cells, it falls between two
// grapheme clusters, so what is kept is valid UTF-8 and no character is split
// (an emoji sequence loses none of its joined parts, a letter keeps its
// accent), and the tail shows whenever something was cut.
TEST(WidthTest, CutsBetweenCharactersCountingBytesOrCells) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes, 2 cells
  const std::string accent = "e\xcc\x81";                                   // 3 bytes, 1 cell
  const std::string flag = "\U0001F1E9\U0001F1EA";                          // 8 bytes, 2 cells
  struct Case {
    std::string text;
    int over, within;
    std::string tail;
    Measure measure;
    std::string want;
  };
  const Case cases[] = {
      // A list's description: over 50 bytes, whole characters within 47 and "...".
      {std::string(50, 'd'), 50, 47, "...", Measure::kBytes, std::string(50, 'd')},
      {std::string(51, 'd'), 50, 47, "...", Measure::kBytes, std::string(47, 'd') + "..."},
      {std::string(46, 'd') + "😀😀", 50, 47, "...", Measure::kBytes, std::string(46, 'd') + "..."},
      {std::string(43, 'd') + "😀😀", 50, 47, "...", Measure::kBytes, std::string(43, 'd') + "😀..."},
      {std::string(40, 'd') + family, 50, 47, "...", Measure::kBytes, std::string(40, 'd') + "..."},
      {std::string(29, 'd') + family + "xxxx", 50, 47, "...", Measure::kBytes,
       std::string(29, 'd') + family + "..."},
      {std::string(46, 'd') + accent + "xx", 50, 47, "...", Measure::kBytes,
       std::string(46, 'd') + "..."},
      {std::string(44, 'd') + accent + "xxxx", 50, 47, "...", Measure::kBytes,
       std::string(44, 'd') + accent + "..."},
      {std::string(45, 'd') + "日本語です", 50, 47, "...", Measure::kBytes,
       std::string(45, 'd') + "..."},
      {std::string(42, 'd') + flag + "x", 50, 47, "...", Measure::kBytes,
       std::string(42, 'd') + "..."},
      // A hub value: over 16 bytes, whole characters within 15 and "…".
      {family, 16, 15, "…", Measure::kBytes, "…"},
      {"ab" + family, 16, 15, "…", Measure::kBytes, "ab…"},
      {"\xff\xfe" + std::string(20, 'x'), 16, 15, "…", Measure::kBytes,
       "\xff\xfe" + std::string(13, 'x') + "…"},
      // Cells: a column of the terminal.
      {family + family + family, 5, 4, "…", Measure::kCells, family + family + "…"},
      {"ab" + family, 3, 2, "…", Measure::kCells, "ab…"},
      {"abc" + accent + "def", 5, 4, "…", Measure::kCells, "abc" + accent + "…"},
      {"日本語です", 7, 6, "…", Measure::kCells, "日本語…"},
      {flag + flag, 3, 2, "…", Measure::kCells, flag + "…"},
  };
  for (const Case& c : cases) {
    const std::string got = Cut(c.text, c.over, c.within, c.tail, c.measure);
    EXPECT_EQ(got, c.want) << c.text << " " << c.over;
    const std::string kept = got.substr(0, got.size() - (got == c.text ? 0 : c.tail.size()));
    EXPECT_LE(c.measure == Measure::kBytes ? static_cast<int>(kept.size()) : StringWidth(kept),
              got == c.text ? c.over : c.within)
        << got;
  }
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
