#include "base/text_split.h"

#include <gtest/gtest.h>

namespace tamso::base::text {
namespace {

TEST(TextSplitTest, SplitLinesKeepsEveryPieceBetweenLineFeeds) {
  struct Case {
    std::string in;
    std::vector<std::string_view> lines;
  };
  const std::vector<Case> cases = {
      {"", {""}},
      {"one", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\n", {"one", ""}},
      {"\n\n", {"", "", ""}},
      {"a\r\nb", {"a\r", "b"}},  // only line feeds split
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitLines(c.in), c.lines) << c.in;
}

TEST(TextSplitTest, FieldsSplitAtRunsOfUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::vector<std::string_view> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\n ", {}},
      {"one", {"one"}},
      {"  one  two\tthree\n", {"one", "two", "three"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}},  // no-break and ideographic spaces
      {"日本 語", {"日本", "語"}},
      {"\xff x", {"\xff", "x"}},  // an invalid byte is part of a word
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fields(c.in), c.words) << c.in;
}

}  // namespace
}  // namespace tamso::base::text
