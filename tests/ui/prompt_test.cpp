#include "ui/prompt.h"

#include <gtest/gtest.h>

#include "ui/testing.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

// Standard input and output are no terminals here: prompts read the pipe and
// selections fall back to numbered lists.
using PromptTest = UiTest;

TEST_F(PromptTest, PromptReadsOneTrimmedLine) {
  StdinFrom in("  Bob Smith \r\nsecond\n");
  base::Result<std::string> first = base::Error("unset"), second = base::Error("unset");
  std::string err = Stderr([&] {
    first = Prompt("Name?");
    second = Prompt("Again?");
  });
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "Bob Smith");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "second");  // the shared reader kept what it had read ahead
  EXPECT_EQ(err, "Name? Again? ");
  EXPECT_TRUE(TakeObserved().empty());
}

TEST_F(PromptTest, EndOfInputIsAnErrorNeverAnAnswer) {
  StdinFrom in("partial");
  base::Result<std::string> answer = base::Error("unset");
  Stderr([&] { answer = Prompt("Name?"); });
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "EOF");
}

TEST_F(PromptTest, ANewStandardInputGetsANewReader) {
  {
    StdinFrom in("one\ntwo\n");
    Stderr([] { EXPECT_EQ(*Prompt("?"), "one"); });
  }
  StdinFrom in("three\n");
  Stderr([] { EXPECT_EQ(*Prompt("?"), "three"); });
}

TEST_F(PromptTest, PromptConfirmAnswers) {
  struct Case {
    std::string answer;
    bool default_yes;
    bool want;
  };
  const Case cases[] = {
      {"", true, true},     {"", false, false},     {"y", false, true},   {"Y", false, true},
      {"YES", false, true}, {" yes ", false, true}, {"ye", false, false}, {"no", true, false},
      {"n", true, false},   {"maybe", true, false},
  };
  for (const Case& c : cases) {
    StdinFrom in(c.answer + "\n");
    base::Result<bool> got = false;
    std::string err = Stderr([&] { got = PromptConfirm("Continue?", c.default_yes); });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.answer << " " << c.default_yes;
    EXPECT_EQ(err, c.default_yes ? "Continue? [Y/n] " : "Continue? [y/N] ");
  }
  StdinFrom in("");
  base::Result<bool> got = true;
  Stderr([&] { got = PromptConfirm("Continue?", true); });
  EXPECT_FALSE(got.ok());
}

TEST_F(PromptTest, ConfirmDefaultsToYesAndIsFalseWhenThePromptFails) {
  {
    StdinFrom in("\n");
    Stderr([] { EXPECT_TRUE(Confirm("Go?")); });
  }
  StdinFrom in("");
  Stderr([] { EXPECT_FALSE(Confirm("Go?")); });
}

TEST_F(PromptTest, SecretPromptNeedsATerminal) {
  StdinFrom in("hunter2\n");
  base::Result<std::string> got = std::string();
  EXPECT_EQ(Stderr([&] { got = PromptSecret("API key:"); }), "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "secret prompt requires an interactive terminal");
}

std::string Row(int n, const std::string& label) {
  return "    " + S(kAccent, "[" + std::to_string(n) + "]") + " " + label + "\n";
}
std::string MarkedRow(int n, const std::string& label) {
  return "  " + S(kAccent, ">") + " " + S(kAccent, "[" + std::to_string(n) + "]") + " " +
         S(kTitle, label) + "\n";
}
std::string RangeWarning(int n) {
  return S(kWarning, "⚠ Please enter a number between 1 and " + std::to_string(n)) + "\n";
}

TEST_F(PromptTest, PromptSelectFallbackHasNoDefault) {
  StdinFrom in("\n2\n");
  base::Result<int> got = -1;
  std::string err = Stderr([&] { got = PromptSelect("Pick a platform", {"ios", "android"}); });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 1);
  EXPECT_EQ(err, "Pick a platform\n" + Row(1, "ios") + Row(2, "android") +
                     "Select option: " + RangeWarning(2) + "Select option: ");
  EXPECT_EQ(TakeObserved(),
            (std::vector<Observed>{{"warning", "Please enter a number between 1 and 2"}}));
}

std::vector<SelectOption> ThreeOptions() {
  return {{"Login flow", "login", "Signs in"},
          {"Checkout", "checkout", ""},
          {"Search", "search", "Finds things"}};
}

TEST_F(PromptTest, SelectFallbackStartsAtTheDefaultAndRetriesBadAnswers) {
  StdinFrom in("0\n4\nword\n2abc\n");
  base::Result<Selection> got = base::Error("unset");
  std::string err = Stderr([&] { got = Select("Which test?", ThreeOptions(), 1); });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Index, 1);
  EXPECT_EQ(got->Value, "checkout");
  const std::string listing = "Which test?\n" + Row(1, "Login flow") + "      " +
                              S(kDim, "Signs in") + "\n" + MarkedRow(2, "Checkout") +
                              Row(3, "Search") + "      " + S(kDim, "Finds things") + "\n";
  const std::string ask = "Select option [2]: ";
  EXPECT_EQ(err,
            listing + ask + RangeWarning(3) + ask + RangeWarning(3) + ask + RangeWarning(3) + ask);
}

TEST_F(PromptTest, SelectFallbackTakesTheDefaultOnAnEmptyAnswer) {
  StdinFrom in("\n");
  base::Result<Selection> got = base::Error("unset");
  std::string err = Stderr([&] { got = Select("Which test?", ThreeOptions(), 5); });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Index, 0);  // a default out of range becomes the first option
  EXPECT_EQ(got->Value, "login");
  EXPECT_NE(err.find(MarkedRow(1, "Login flow")), std::string::npos);
  EXPECT_TRUE(err.ends_with("Select option [1]: "));
}

TEST_F(PromptTest, SelectFallbackEndsOnEndOfInput) {
  StdinFrom in("9\n");
  base::Result<Selection> got = Selection{};
  Stderr([&] { got = Select("Which test?", ThreeOptions(), 0); });
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "EOF");
}

// The question, the labels and the descriptions come from outside (app and
// test names): on a terminal their controls go and each option keeps its row.
TEST_F(PromptTest, SelectFallbackShowsOutsideTextWithoutItsControls) {
  testing::ScopedTerminalFlags flags({.input = false, .output = false, .error = true});
  StdinFrom in("1\n");
  const std::string evil = "Evil\x1b[31mRED\x1b]0;t\x07\xe2\x80\xae";
  base::Result<Selection> got = base::Error("unset");
  std::string err = Stderr([&] {
    got = Select("App for " + evil + ":", {{evil + " (id: 1)", "1", evil + "\nmore"}}, 0);
  });
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(err, "App for EvilRED:\n" + MarkedRow(1, "EvilRED (id: 1)") + "      " +
                     S(kDim, "EvilRED more") + "\n" + "Select option [1]: ");
  StdinFrom answer("x\n");
  err = Stderr([&] { (void)Prompt("Name " + evil + "?"); });
  EXPECT_EQ(err, "Name EvilRED? ");
}

TEST_F(PromptTest, SelectionFailures) {
  auto none = Select("Which?", {}, 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "no options provided");

  auto multi = MultiSelect("Which?", ThreeOptions(), {});
  ASSERT_FALSE(multi.ok());
  EXPECT_EQ(multi.error().text(), "selection requires an interactive terminal");
  auto multi_none = MultiSelect("Which?", {}, {});
  ASSERT_FALSE(multi_none.ok());
  EXPECT_EQ(multi_none.error().text(), "selection requires an interactive terminal");
  EXPECT_EQ(ErrSelectionCancelled().text(), "selection cancelled");
}

}  // namespace
}  // namespace tamso::ui
