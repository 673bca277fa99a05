/*
 * Checks counting and replacing of substrings against one table, so that both agree on which
 * places match.
 */
#include "support/text_search.h"

#include <gtest/gtest.h>

namespace tamso::harness {
namespace {

TEST(TextSearch, CountsAndReplacesEveryPlaceThatDoesNotOverlap) {
  struct Case {
    std::string text, part, to;
    size_t count;
    std::string replaced;
  };
  // Matches are taken from the left: in "aaa" the first "aa" becomes "b" and the search goes on at
  // the last "a", giving "ba" and a count of 1. An empty part matches nowhere.
  const Case cases[] = {
      {"", "a", "b", 0, ""},
      {"abc", "", "x", 0, "abc"},
      {"Rebuilding android...\nRebuilding android...\n", "Rebuilding android...", "R", 2, "R\nR\n"},
      {"aaaa", "aa", "a", 2, "aa"},
      {"aaa", "aa", "b", 1, "ba"},
      {"--x--x", "x", "xx", 2, "--xx--xx"},  // what a replacement writes is not searched again
      {"(default 1) (default 2)", "(default", "(d", 2, "(d 1) (d 2)"},
      {"no match", "zz", "y", 0, "no match"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountOccurrences(c.text, c.part), c.count) << c.text << " / " << c.part;
    EXPECT_EQ(ReplaceAll(c.text, c.part, c.to), c.replaced) << c.text << " / " << c.part;
  }
}

}  // namespace
}  // namespace tamso::harness
