// The texts of remote build log lines.
#include "cmd/remote_build/remote_build_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::cmd {
namespace {

TEST(RemoteBuildLogs, LabelsSuffixesAndSanitising) {
  EXPECT_EQ(commandCompletionLabel("xcodebuild -workspace App.xcworkspace -scheme App build"),
            "xcodebuild");
  // Trailing flags are dropped but the leading -q stays with its task. A line that begins with a
  // flag, as in the next case, is kept whole.
  EXPECT_EQ(commandCompletionLabel("gradle -q assembleDebug --stacktrace"),
            "gradle -q assembleDebug");
  EXPECT_EQ(commandCompletionLabel("--flag only"), "--flag only");
  EXPECT_EQ(commandCompletionLabel("make"), "make");
  // Milliseconds become seconds with one decimal: 1234 gives 1.2. A blank may follow the digits,
  // but a letter directly after them, as in 12a, voids the value.
  EXPECT_EQ(durationSuffix("step:end setup duration_ms=1500"), " in 1.5s");
  EXPECT_EQ(durationSuffix("step:end setup duration_ms=1234 x"), " in 1.2s");
  EXPECT_EQ(durationSuffix("step:end setup duration_ms=12a"), "");
  EXPECT_EQ(durationSuffix("step:end setup"), "");
  // A count past the range of a double is no duration (and no crash).
  EXPECT_EQ(durationSuffix("step:end setup duration_ms=" + std::string(400, '9')), "");

  struct Case {
    std::string in;
    std::string want;
  };
  // Colour sequences, which end in m, and tabs survive. Other escape sequences go as a whole,
  // including title and link sequences up to their BEL or ESC backslash, as do stray control
  // characters and a lone ESC at the end.
  for (const Case& c : std::vector<Case>{
           {"plain\ttext", "plain\ttext"},
           {"\x1b[1;32mok\x1b[0m", "\x1b[1;32mok\x1b[0m"},
           {"a\x1b[2Kb\x1b[10;5Hc", "abc"},
           {"x\x1b]0;evil\x07y", "xy"},
           {"x\x1b]8;;http://h\x1b\\link", "xlink"},
           {"bell\x07 back\bspace\x7f", "bell backspace"},
           {"\x1b[?25lhidden", "hidden"},
           {"tail\x1b", "tail"},
       }) {
    // PrintToString shows control characters as escapes, so a failure message does not act on the
    // terminal.
    EXPECT_EQ(sanitizeRemoteBuildLogMessage(c.in), c.want) << ::testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace tamso::cmd
