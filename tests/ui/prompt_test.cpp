/*
 * Asks questions with prepared input and checks the answer, the text drawn on standard error and
 * the error given when there is no answer. StdinFrom supplies the input, while scoped terminal
 * flags and a scoped CI variable decide whether a question may be asked at all. Line questions are
 * answered here; the list selections are only checked for how they fail. Consecutive questions on
 * one input share a reader, so the order of calls decides which line each one gets.
 */
#include "ui/prompt.h"

#include <gtest/gtest.h>

#include "platform/scoped_env.h"
#include "ui/testing.h"
#include "ui/ui_fixture.h"

namespace tamso::ui {
namespace {

// Questions read standard input only where someone can answer: the tests that
// answer them say standard input and standard error are terminals (their
// input is a pipe holding the answers) and clear CI.
class PromptTest : public UiTest {
 protected:
  // A build server usually sets CI, and then each question would be refused. As a fixture member
  // this clears the variable before the test body starts and until the test ends.
  tamso::testing::ScopedEnvVars env_{{{"CI", std::nullopt}}};
};

class AnsweredPromptTest : public PromptTest {
 protected:
  // Output stays false on purpose: questions are drawn on standard error, so redirecting standard
  // output must not stop them.
  testing::ScopedTerminalFlags answerable_{{.input = true, .output = false, .error = true}};
};

TEST_F(AnsweredPromptTest, PromptReadsOneTrimmedLine) {
  // The first line has spaces on both sides and a carriage return before the newline; all of them
  // are trimmed, while the space inside the name stays.
  StdinFrom in("  Bob Smith \r\nsecond\n");
  // Both start as errors, so ok() below can only come from the calls in the lambda.
  base::Result<std::string> first = base::Error("unset"), second = base::Error("unset");
  std::string err = Stderr([&] {
    first = Prompt("Name?", "use --name");
    second = Prompt("Again?", "use --name");
  });
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "Bob Smith");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "second");  // the shared reader kept what it had read ahead
  // No newline follows an answered question: on a real terminal the echo of the Enter key moves to
  // the next row.
  EXPECT_EQ(err, "Name? Again? ");
  EXPECT_TRUE(TakeObserved().empty());
}

// The input ends before an answer (ctrl+d): no answer, never an empty one;
// the question's line ends, and the error says how to answer otherwise.
TEST_F(AnsweredPromptTest, EndOfInputIsNoAnswer) {
  // "partial" has no newline, so it counts as unfinished input and is dropped, not returned as an
  // answer.
  for (const std::string input : {"", "partial"}) {
    StdinFrom in(input);
    base::Result<std::string> answer = base::Error("unset");
    std::string err = Stderr([&] { answer = Prompt("Name?", "use --name"); });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), "no answer to \"Name?\" (the input ended): use --name");
    // Callers can recognise the case in two ways, by the end-of-input sentinel or by the
    // UnansweredQuestion payload, and both must hold for the same error.
    EXPECT_TRUE(base::Is(answer.error(), ErrEndOfInput()));
    ASSERT_NE(base::As<UnansweredQuestion>(answer.error()), nullptr);
    EXPECT_EQ(err, "Name? \n");
  }
  StdinFrom in("");
  // Starts as a success holding true, so the failure below has to come from the call. The default
  // answer must not stand in when the input ends.
  base::Result<bool> yes = true;
  std::string err = Stderr([&] { yes = PromptConfirm("Delete it?", false, "use --force"); });
  ASSERT_FALSE(yes.ok());
  EXPECT_EQ(yes.error().text(), "no answer to \"Delete it?\" (the input ended): use --force");
  EXPECT_EQ(err, "Delete it? [y/N] \n");
}

TEST_F(AnsweredPromptTest, ANewStandardInputGetsANewReader) {
  {
    // "two" is left unread on purpose. If the reader outlived this input, its buffered "two" would
    // be returned below instead of "three".
    StdinFrom in("one\ntwo\n");
    Stderr([] { EXPECT_EQ(*Prompt("?", "-"), "one"); });
  }
  StdinFrom in("three\n");
  Stderr([] { EXPECT_EQ(*Prompt("?", "-"), "three"); });
}

// An empty line takes the default. "y" and "yes" count in any case and with spaces around them,
// and other text means no even when the default is yes: "maybe" with default_yes true gives false.
TEST_F(AnsweredPromptTest, PromptConfirmAnswers) {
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
    std::string err =
        Stderr([&] { got = PromptConfirm("Continue?", c.default_yes, "use --force"); });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.answer << " " << c.default_yes;
    // The capital letter in the hint marks what a bare Enter chooses.
    EXPECT_EQ(err, c.default_yes ? "Continue? [Y/n] " : "Continue? [y/N] ");
  }
}

TEST_F(AnsweredPromptTest, TheQuestionShowsOutsideTextWithoutItsControls) {
  testing::ScopedTerminalFlags flags({.input = true, .output = false, .error = true});
  StdinFrom answer("x\n");
  // A colour sequence, a window-title sequence and the UTF-8 bytes of U+202E, which reverses text
  // direction. "RED" is ordinary text between them and stays; the title's "t" belongs to its
  // sequence and goes with it.
  const std::string evil = "Evil\x1b[31mRED\x1b]0;t\x07\xe2\x80\xae";
  std::string err = Stderr([&] { (void)Prompt("Name " + evil + "?", "use --name"); });
  EXPECT_EQ(err, "Name EvilRED? ");
}

// Where nobody can answer, every kind of question fails at once: it writes
// nothing, reads nothing (the answers stay for a later reader), and names
// what answers it instead.
TEST_F(PromptTest, NoQuestionIsAskedWhereNobodyCanAnswer) {
  struct Where {
    std::string name;
    internal::TerminalFlags flags;
    std::optional<std::string> ci;
    std::string why;
  };
  // In the first row all flags are false and the reason names standard input, so that check comes
  // before the one for standard error. The last two rows show that CI need not be "true" to count.
  const Where wheres[] = {
      {"no terminal", {}, std::nullopt, "standard input is not a terminal"},
      {"input a pipe",
       {.input = false, .output = true, .error = true},
       std::nullopt,
       "standard input is not a terminal"},
      {"error a pipe",
       {.input = true, .output = true, .error = false},
       std::nullopt,
       "standard error is not a terminal"},
      {"CI", {.input = true, .output = true, .error = true}, "true", "CI is set"},
      {"CI=1", {.input = true, .output = true, .error = true}, "1", "CI is set"},
  };
  const std::vector<SelectOption> options = {{"One", "1", ""}, {"Two", "2", ""}};
  for (const Where& w : wheres) {
    SCOPED_TRACE(w.name);
    testing::ScopedTerminalFlags flags(w.flags);
    tamso::testing::ScopedEnvVars ci({{"CI", w.ci}});
    // This "y" must survive all six refused questions; the end of the loop body reads it.
    StdinFrom in("y\n");
    EXPECT_EQ(WhyNoQuestion(), w.why);
    EXPECT_FALSE(CanAsk());
    std::vector<base::Error> errors;
    // Each call must fail, since error() is taken straight from its result. The order matches the
    // want list below, which is compared by index.
    std::string err = Stderr([&] {
      errors.push_back(Prompt("Name?", "use --name").error());
      errors.push_back(PromptSecret("Key:", "use --key").error());
      errors.push_back(PromptConfirm("Delete it?", false, "use --force").error());
      errors.push_back(PromptSelect("Platform:", {"ios", "android"}, "use --platform").error());
      errors.push_back(Select("Device:", options, 0, "use --device-model").error());
      errors.push_back(MultiSelect("Skills:", options, {}, "use --agent").error());
    });
    EXPECT_EQ(err, "");
    const std::vector<std::string> want = {
        "no answer to \"Name?\" (" + w.why + "): use --name",
        "no answer to \"Key:\" (" + w.why + "): use --key",
        "no answer to \"Delete it?\" (" + w.why + "): use --force",
        "no answer to \"Platform:\" (" + w.why + "): use --platform",
        "no answer to \"Device:\" (" + w.why + "): use --device-model",
        "no answer to \"Skills:\" (" + w.why + "): use --agent",
    };
    ASSERT_EQ(errors.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(errors[i].text(), want[i]);
      const UnansweredQuestion* payload = base::As<UnansweredQuestion>(errors[i]);
      ASSERT_NE(payload, nullptr);
      // The payload holds the bare reason, so a caller can use it without taking the sentence
      // apart.
      EXPECT_EQ(payload->why, w.why);
    }
    // Nothing was read: once someone can answer, the answer is still there.
    testing::ScopedTerminalFlags answerable({.input = true, .output = false, .error = true});
    // These inner guards override the row's flags and CI value until the end of the iteration.
    tamso::testing::ScopedEnvVars no_ci({{"CI", std::nullopt}});
    EXPECT_TRUE(CanAsk());
    // Starts false, and the question's default is no as well, so true can only come from the "y"
    // still waiting in the input. Had a refused question consumed it, this call would meet the end
    // of input and fail.
    base::Result<bool> yes = false;
    Stderr([&] { yes = PromptConfirm("Delete it?", false, "use --force"); });
    ASSERT_TRUE(yes.ok());
    EXPECT_TRUE(*yes);
  }
}

TEST_F(PromptTest, ABlankCIIsNotSet) {
  testing::ScopedTerminalFlags flags({.input = true, .output = false, .error = true});
  // A CI value of spaces counts like an empty one, so only a value with visible text blocks
  // questions.
  for (const char* value : {"", "  "}) {
    tamso::testing::ScopedEnvVars ci({{"CI", std::string(value)}});
    EXPECT_TRUE(CanAsk()) << "[" << value << "]";
  }
}

// An empty list is reported as such, with no mention of the question or of the text that names
// another way to answer.
TEST_F(PromptTest, SelectionsWithoutOptionsFailBeforeAsking) {
  auto none = Select("Which?", {}, 0, "-");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "no options provided");
  auto multi_none = MultiSelect("Which?", {}, {}, "-");
  ASSERT_FALSE(multi_none.ok());
  EXPECT_EQ(multi_none.error().text(), "no options provided");
  // The terminal tests expect the same words when escape ends a list, so a change of wording must
  // be made in both places.
  EXPECT_EQ(ErrSelectionCancelled().text(), "selection cancelled");
}

}  // namespace
}  // namespace tamso::ui
