/*
 * Runs ParseCommandWithDefaults over typed lines and checks the type, instruction, arguments and
 * raw text it returns, or the exact error text when a keyword lacks what it needs. The type
 * strings it yields are then the vocabulary IsStepType is checked against. Both parser tables feed
 * a line and a fallback URL in, so a bare navigate succeeds in one table and fails in the other.
 */
#include "interactive/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tamso::interactive {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct parseCase {
  std::string line;
  // Passed as the second argument. It becomes the instruction of a bare navigate, while Args stays
  // empty because nothing was typed.
  std::string hot_reload;
  std::string type;
  std::string instruction;
  std::vector<std::string> args;
};

TEST(ParseCommand, GivesTypeInstructionAndArguments) {
  const parseCase cases[] = {
      parseCase{"  Tap the   Sign In button ", "", "instruction", "Tap the   Sign In button", {}},
      parseCase{"instruction tap it", "", "instruction", "instruction tap it", {}},
      parseCase{"wait for loading   to complete",
                "",
                "wait",
                "for loading to complete",
                {"for", "loading", "to", "complete"}},
      parseCase{"validate Welcome Is visible",
                "",
                "validation",
                "Welcome Is visible",
                {"Welcome", "Is", "visible"}},
      parseCase{"ASSERT ok", "", "validation", "ok", {"ok"}},
      parseCase{"back and more words", "", "back", "", {"and", "more", "words"}},
      parseCase{"HOME", "", "go_home", "", {}},
      parseCase{"Home", "", "go_home", "", {}},
      parseCase{"navigate myapp://x  y", "", "navigate", "myapp://x y", {"myapp://x", "y"}},
      parseCase{"navigate", "exp://127.0.0.1:8081", "navigate", "exp://127.0.0.1:8081", {}},
      parseCase{"open-app com.a.b extra", "", "open_app", "com.a.b", {"com.a.b", "extra"}},
      parseCase{"openapp com.a.b", "", "open_app", "com.a.b", {"com.a.b"}},
      parseCase{"kill-app", "", "kill_app", "", {}},
      parseCase{"killapp com.x", "", "kill_app", "com.x", {"com.x"}},
      parseCase{"replay 2", "", "replay", "2", {"2"}},
      parseCase{"replay", "", "replay", "", {}},
      parseCase{"clear everything now", "", "clear", "", {"everything", "now"}},
      parseCase{"?", "", "help", "", {}},
      parseCase{"help", "", "help", "", {}},
      parseCase{"Q", "", "quit", "", {}},
      parseCase{"exit", "", "quit", "", {}},
      parseCase{"quit", "", "quit", "", {}},
      parseCase{"ls", "", "list", "", {}},
      parseCase{"list", "", "list", "", {}},
      parseCase{"status", "", "status", "", {}},
      parseCase{"undo", "", "undo", "", {}},
      parseCase{"run", "", "run", "", {}},
      parseCase{"save my test", "", "save", "", {"my", "test"}}};
  for (const auto& c : cases) {
    auto got = ParseCommandWithDefaults(c.line, c.hot_reload);
    ASSERT_TRUE(got.ok()) << c.line << ": " << got.error().text();
    EXPECT_EQ(got->Type, c.type) << c.line;
    EXPECT_EQ(got->Instruction, c.instruction) << c.line;
    // Compared apart from Instruction because some commands leave that empty and still pass their
    // words on: "clear everything now" gives "" and {"everything", "now"}.
    EXPECT_EQ(got->Args, c.args) << c.line;
  }
}

TEST(ParseCommandErrors, ArgumentMessages) {
  struct errCase {
    std::string line;
    std::string error;
  } cases[] = {
      {"", "empty input"},
      {" \t ", "empty input"},
      {"wait",
       "wait requires a duration or condition (e.g., 'wait 3s' or 'wait for loading to "
       "complete')"},
      {"validate", "validate requires an assertion (e.g., 'validate Welcome message is visible')"},
      {"assert  ", "validate requires an assertion (e.g., 'validate Welcome message is visible')"},
      {"navigate", "navigate requires a URL or deep link (e.g., 'navigate myapp://home')"},
      {"open-app", "open-app requires a bundle ID (e.g., 'open-app com.example.app')"},
  };
  for (const auto& c : cases) {
    // With no fallback URL the bare navigate has no target and must be refused.
    auto got = ParseCommandWithDefaults(c.line, "");
    ASSERT_FALSE(got.ok()) << c.line;
    EXPECT_EQ(got.error().text(), c.error) << c.line;
  }
}

TEST(ParseCommand, RawIsTheTrimmedLine) {
  auto got = ParseCommandWithDefaults("  save  a.yaml  ", "");
  ASSERT_TRUE(got.ok());
  // Raw loses the outer blanks but keeps the double space inside, unlike Args.
  EXPECT_EQ(got->Raw, "save  a.yaml");
  EXPECT_THAT(got->Args, ElementsAre("a.yaml"));
}

TEST(StepTypes, ExactlyTheEightStepTypes) {
  for (auto t : {"instruction", "validation", "wait", "back", "navigate", "go_home", "open_app",
                 "kill_app"}) {
    EXPECT_TRUE(IsStepType(t)) << t;
  }
  // The check takes parsed types, not typed words: "home" is refused although "go_home" passes.
  for (auto t :
       {"undo", "save", "help", "replay", "run", "quit", "status", "list", "clear", "home", ""}) {
    EXPECT_FALSE(IsStepType(t)) << t;
  }
}

}  // namespace
}  // namespace tamso::interactive
