/*
 * Exercises the handling of device log text: splitting it into lines, reading a one-letter level
 * from a line, turning level words into those letters, filtering, and keeping the tail. The filter
 * and tail tests build their LogLine values by hand as raw text plus level, so they do not depend
 * on the parser.
 */
#include "runinspect/device_logs.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace tamso::runinspect {
namespace {

TEST(LineLevelTest, Table) {
  // Two layouts yield a level. The first needs milliseconds: the same line without ".123" gives
  // "". In the second, Notice becomes "I", while an unknown word such as Chatter gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"05-01 10:00:01.123  1234  1250 W Tag: message", "W"},
      {"05-01 10:00:01  1234  1250 W Tag: message", ""},
      {"2026-05-01 10:00:01.123456+0000 0x1a2b Notice 0x0 123 App: hi", "I"},
      {"2026-05-01 10:00:01.123456+0000 0x1a2b Debug 0x0 123 App: hi", "D"},
      {"2026-05-01 10:00:01.123456+0000 0x1a2b Fault 0x0 123 App: hi", "F"},
      {"2026-05-01 10:00:01.123456+0000 0x1a2b Chatter 0x0 123 App: hi", ""},
      {"Timestamp                       Thread     Type        Activity", ""},
      {"plain text", ""},
  };
  for (const auto& [line, level] : cases)
    EXPECT_EQ(lineLevel(line), level) << line;
}

TEST(ParseLogTextTest, KeepsEveryLineAndDropsCarriageReturns) {
  auto lines = ParseLogText("a\r\n\nb");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Raw, "a");
  EXPECT_EQ(lines[1].Raw, "");
  EXPECT_EQ(lines[2].Raw, "b");
}

TEST(NormaliseLevelsTest, SynonymsAndUnknownWords) {
  // One argument may hold several words, split at commas and trimmed.
  EXPECT_EQ(NormaliseLevels({"warn, error", "fault"}), (std::set<std::string>{"W", "E", "F"}));
  // Notice is understood inside a log line but not as a filter word, so the set comes back empty.
  EXPECT_TRUE(NormaliseLevels({"notice"}).empty());
  EXPECT_EQ(NormaliseLevels({" Verbose,trace,DEFAULT "}), (std::set<std::string>{"V", "I"}));
}

TEST(LogFilterTest, LevelsDropLinesWithoutLevelEvenWhenThePatternMatches) {
  // The first line matches the pattern but has no level, so setting Levels removes it; with the
  // pattern alone it stays, giving 2.
  std::vector<LogLine> lines = {{"error here", ""}, {"E error there", "E"}, {"W warn", "W"}};
  LogFilter none;
  EXPECT_EQ(none.Apply(lines).size(), 3u);
  LogFilter f;
  f.Grep = std::make_shared<const re2::RE2>("error");
  f.Levels = {"E"};
  auto kept = f.Apply(lines);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Raw, "E error there");
  LogFilter grep_only;
  grep_only.Grep = f.Grep;
  EXPECT_EQ(grep_only.Apply(lines).size(), 2u);
}

TEST(TailNTest, KeepsLastNOnlyWhenBetweenZeroAndSize) {
  std::vector<LogLine> lines = {{"1", ""}, {"2", ""}, {"3", ""}};
  EXPECT_EQ(TailN(lines, 2).front().Raw, "2");
  EXPECT_EQ(TailN(lines, 0).size(), 3u);
  EXPECT_EQ(TailN(lines, -1).size(), 3u);
  EXPECT_EQ(TailN(lines, 3).size(), 3u);
  EXPECT_EQ(TailN(lines, 50).size(), 3u);
}

}  // namespace
}  // namespace tamso::runinspect
