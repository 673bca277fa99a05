// The bounded tail of a command's standard error that the tool-error
// matcher reads.
#include "build/error_tail.h"

#include <gtest/gtest.h>

namespace tamso::build {
namespace {

TEST(ErrorTail, KeepsTheLastLinesWithinItsBoundAndSaysHowManyWentBefore) {
  errorTail tail(64);
  EXPECT_EQ(tail.Joined(), "");
  for (int i = 0; i < 100; ++i)
    tail.Add("line " + std::to_string(i));
  EXPECT_LE(tail.Bytes(), 64u);
  const std::string joined = tail.Joined();
  EXPECT_EQ(joined.rfind("[", 0), 0u);
  EXPECT_NE(
      joined.find(std::to_string(tail.Dropped()) + " earlier lines of standard error dropped]"),
      std::string::npos);
  EXPECT_EQ(joined.substr(joined.size() - 7), "line 99");
  EXPECT_GT(tail.Dropped(), 90u);

  // A line longer than the bound is kept alone, whole.
  tail.Add(std::string(200, 'x'));
  EXPECT_EQ(tail.Joined().substr(tail.Joined().find('\n') + 1), std::string(200, 'x'));

  errorTail few;
  few.Add("a");
  few.Add("b");
  EXPECT_EQ(few.Joined(), "a\nb");
  EXPECT_EQ(few.Dropped(), 0u);
}

}  // namespace
}  // namespace tamso::build
