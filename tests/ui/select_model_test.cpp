/*
 * Feeds decoded key bytes straight into the single and multiple selection models, then checks
 * their state and the text they render. Press turns raw bytes into key messages, hands them to
 * Update in order and runs any command that comes back, which is how a test sees that a model
 * asked to quit. The expected views are built from the same style helper S and styles, so they
 * compare whole strings, spacing included. Table cases build a new model per row, because a
 * finished model keeps its outcome.
 */
#include "ui/select_model.h"

#include <gtest/gtest.h>

#include "platform/term/keys.h"
#include "ui/ui_fixture.h"

namespace tamso::ui::internal {
namespace {

namespace term = platform::term;
using SelectModelTest = UiTest;

// Presses the keys that `bytes` decode to; true when the last one quits.
bool Press(term::Model& model, std::string_view bytes) {
  term::KeyDecoder decoder;
  std::vector<term::Key> keys = decoder.Feed(bytes);
  // A lone \x1b may be the start of a longer sequence such as \x1b[A, so what the decoder still
  // holds is collected once no more bytes follow.
  for (const term::Key& k : decoder.Flush())
    keys.push_back(k);
  bool quit = false;
  for (const term::Key& k : keys) {
    term::Cmd cmd = model.Update(term::KeyMsg{k});
    // Reset for each key, so a quit asked for by an earlier key does not carry over to the result.
    quit = false;
    if (cmd) {
      term::Msg msg = cmd(base::Background());
      // The pointer form of any_cast gives null for another message type instead of throwing, so
      // such a message counts as not quitting.
      quit = std::any_cast<term::QuitMsg>(&msg) != nullptr;
    }
  }
  return quit;
}

SelectModel Three(int cursor = 0) {
  return SelectModel("Pick one", {"alpha", "beta", "gamma"}, {"first", "", "third"}, cursor);
}

TEST_F(SelectModelTest, ViewMarksTheCursorRow) {
  SelectModel m = Three(1);
  const std::string help = "\n" + S(kDim, "  ↑/↓ navigate • enter select • 1-9 jump • esc cancel");
  // The marker "  > " fills the four columns that indent the other rows, so labels line up. Beta's
  // description is empty and gets no row of its own.
  EXPECT_EQ(m.View(),
            "Pick one\n"
            "    " +
                S(kAccent, "[1]") + " alpha\n" + "      " + S(kDim, "first") + "\n" + "  " +
                S(kAccent, ">") + " " + S(kAccent, "[2]") + " " + S(kTitle, "beta") + "\n" +
                "    " + S(kAccent, "[3]") + " gamma\n" + "      " + S(kDim, "third") + "\n" +
                help);
}

// The lists show outside text (app names, test names) on a terminal: none of
// its controls reaches the view, and a label stays on its row.
TEST_F(SelectModelTest, ViewsDropTheControlsOfTheirTexts) {
  // The literal is split before "2J" because a hex escape takes every hex digit that follows:
  // \x9b2 would be read as one value.
  const std::string evil =
      "Evil\x1b[31mRED\x1b]52;c;eA==\x07\xc2\x9b"
      "2J\xe2\x80\xae";
  SelectModel single("Pick " + evil, {evil + "\nrow"}, {evil}, 0);
  MultiSelectModel multi("Pick " + evil, {{evil + "\nrow", "v", evil}}, {});
  for (const std::string& view : {single.View(), multi.View()}) {
    // Searched without the escape byte, so a sequence that lost only its \x1b and left its tail as
    // text fails too.
    EXPECT_EQ(view.find("[31m"), std::string::npos) << view;
    EXPECT_EQ(view.find("]52;"), std::string::npos) << view;
    EXPECT_EQ(view.find("\xc2\x9b"), std::string::npos) << view;
    EXPECT_EQ(view.find("\xe2\x80\xae"), std::string::npos) << view;
    EXPECT_NE(view.find("Pick EvilRED\n"), std::string::npos) << view;
    EXPECT_NE(view.find("EvilRED row"), std::string::npos) << view;
  }
}

TEST_F(SelectModelTest, ArrowsAndVimKeysMoveWithoutWrapping) {
  struct Case {
    std::string keys;
    int cursor;
  };
  // \x1b[B and \x1bOB are the two forms terminals send for the down arrow. "jjk" goes 0, 1, 2, 1;
  // "jjjjj" stays at the last index, 2.
  const Case cases[] = {
      {"\x1b[A", 0},       {"k", 0},   {"j", 1},  {"\x1b[B\x1b[B", 2}, {"jjjjj", 2},
      {"\x1bOB\x1bOB", 2}, {"jjk", 1}, {"x ", 0},
  };
  for (const Case& c : cases) {
    SelectModel m = Three();
    EXPECT_FALSE(Press(m, c.keys));
    EXPECT_EQ(m.cursor(), c.cursor) << c.keys;
    EXPECT_FALSE(m.done());
  }
}

TEST_F(SelectModelTest, EnterDigitsAndCancelFinish) {
  struct Case {
    std::string keys;
    bool quits;
    int selected;
    bool cancelled;
    bool interrupted = false;
  };
  // Digits count from 1 and need no enter: "3" picks index 2. "5" and "0" match no row, so
  // selected stays -1. Ctrl+C (\x03) sets interrupted on top of cancelled; escape sets cancelled
  // alone.
  const Case cases[] = {
      {"j\r", true, 1, false}, {"3", true, 2, false},    {"5", false, -1, false},
      {"0", false, -1, false}, {"\x1b", true, -1, true}, {"\x03", true, -1, true, true},
  };
  for (const Case& c : cases) {
    SelectModel m = Three();
    EXPECT_EQ(Press(m, c.keys), c.quits) << c.keys;
    EXPECT_EQ(m.selected(), c.selected) << c.keys;
    EXPECT_EQ(m.cancelled(), c.cancelled) << c.keys;
    EXPECT_EQ(m.interrupted(), c.interrupted) << c.keys;
    EXPECT_EQ(m.done(), c.quits);
    if (m.done()) {
      EXPECT_EQ(m.View(), "");  // the list disappears
    }
  }
  SelectModel m = Three();
  Press(m, "2j\r");  // keys after the choice change nothing
  // Had j and enter still counted after the 2, this would be index 2.
  EXPECT_EQ(m.selected(), 1);
}

std::vector<SelectOption> Options(int n) {
  std::vector<SelectOption> options;
  // Numbered from 1, so "Option 3" sits at index 2; even options get an empty description.
  for (int i = 1; i <= n; ++i) {
    options.push_back({"Option " + std::to_string(i), "v" + std::to_string(i),
                       i % 2 ? "odd " + std::to_string(i) : ""});
  }
  return options;
}

const std::string kMultiHelp =
    "\n" + S(kDim, "↑/↓ navigate • space toggle • a toggle all • enter continue • esc cancel");

TEST_F(SelectModelTest, MultiSelectViewShowsTheDescriptionUnderTheCursorOnly) {
  // "unknown" matches no option and leaves no trace in the view; "v2" starts out checked.
  MultiSelectModel m("Install for", Options(3), {"v2", "unknown"});
  EXPECT_EQ(m.View(),
            "Install for\n\n"
            "> [ ] Option 1\n"
            "      " +
                S(kDim, "odd 1") + "\n" +
                "  [x] Option 2\n"
                "  [ ] Option 3\n" +
                kMultiHelp);
}

TEST_F(SelectModelTest, MultiSelectScrollsAWindowOfEight) {
  MultiSelectModel m("Pick", Options(10), {});
  std::string nine_downs;
  for (int i = 0; i < 9; ++i)
    nine_downs += "\x1b[B";
  Press(m, nine_downs);
  EXPECT_EQ(m.cursor(), 9);
  std::string want = "Pick\n\n";
  // With the cursor at index 9 the eight rows are options 3 to 10; the last is added separately
  // because it carries the marker. Being even, it has no description row.
  for (int i = 3; i <= 9; ++i)
    want += "  [ ] Option " + std::to_string(i) + "\n";
  want += "> [ ] Option 10\n\n  3–10 of 10\n" + kMultiHelp;
  EXPECT_EQ(m.View(), want);

  MultiSelectModel top("Pick", Options(10), {});
  EXPECT_NE(top.View().find("\n  1–8 of 10\n"), std::string::npos);
}

TEST_F(SelectModelTest, MultiSelectToggles) {
  struct Case {
    std::string keys;
    std::vector<std::string> values;
  };
  // " jj " checks index 0, moves to 2 and checks that. In "aa" the second press finds everything
  // selected and clears it.
  const Case cases[] = {
      {" ", {"v1"}},
      {"  ", {}},
      {" jj ", {"v1", "v3"}},
      {"a", {"v1", "v2", "v3"}},
      {"aa", {}},
      {" a", {"v1", "v2", "v3"}},  // some unselected: select all
      {"jjjk ", {"v2"}},           // stops at the last row
  };
  for (const Case& c : cases) {
    MultiSelectModel m("Pick", Options(3), {});
    EXPECT_FALSE(Press(m, c.keys));
    EXPECT_EQ(m.SelectedValues(), c.values) << c.keys;
  }
  MultiSelectModel m("Pick", Options(3), {"v3", "v1"});
  EXPECT_TRUE(Press(m, "\r"));
  EXPECT_TRUE(m.done());
  EXPECT_FALSE(m.cancelled());
  EXPECT_EQ(m.SelectedValues(), (std::vector<std::string>{"v1", "v3"}));  // option order
  EXPECT_EQ(m.View(), "");

  MultiSelectModel cancelled("Pick", Options(3), {});
  // The blank checks a row first, so cancelling is tested with a selection already made.
  EXPECT_TRUE(Press(cancelled, " \x03"));
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_TRUE(cancelled.interrupted());
  MultiSelectModel digits("Pick", Options(3), {});
  EXPECT_FALSE(Press(digits, "2"));  // no number keys
  EXPECT_FALSE(digits.done());
}

}  // namespace
}  // namespace tamso::ui::internal
