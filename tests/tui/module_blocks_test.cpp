/*
 * Checks how a module's blocks, given as JSON, become numbered, badged and wrapped terminal lines.
 * The table test parses each block list, renders it at a set width, compares the lines with their
 * styling stripped and then looks for the colours in the styled originals. Tests that look at
 * colours hold a TrueColour for as long as they render, since the colour profile is a shared
 * default. The remaining tests call the wrapping, text-reading and title helpers directly and
 * check that control characters in service text do not reach a line.
 */
#include "tui/module_blocks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/term/style.h"
#include "platform/term/width.h"

namespace tamso::tui {
namespace {

using platform::term::StripAnsi;

// Switches the default colour profile for the life of the object and puts the old one back, also
// when an assertion leaves the test early. It must be created before the lines are rendered, or
// their colours may not come out as the codes below.
class TrueColour {
 public:
  // The old profile is read in the initialiser, before the body overwrites it.
  TrueColour() : saved_(platform::term::DefaultColorProfile()) {
    platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kTrueColor);
  }
  ~TrueColour() { platform::term::SetDefaultColorProfile(saved_); }

 private:
  platform::term::ColorProfile saved_;
};

// These are SGR parameters without the escape before them or the closing "m", so they also match
// inside a longer sequence that sets several attributes. "38;2" starts a foreground colour given
// as red, green and blue, and "48;2" a background.
constexpr char kPurpleFg[] = "38;2;157;97;255";
constexpr char kAmberFg[] = "38;2;245;158;11";
constexpr char kDimGrayFg[] = "38;2;156;163;175";
constexpr char kTealFg[] = "38;2;20;184;166";
constexpr char kGreenFg[] = "38;2;34;197;94";
constexpr char kSubtleBg[] = "48;2;31;41;55";

// Text that is not valid JSON, or whose top level is not an array, makes this throw, so a typing
// error in a case shows at once.
std::vector<base::json::Value> Blocks(std::string_view json) {
  return nlohmann::json::parse(json).get<std::vector<base::json::Value>>();
}

std::vector<std::string> Plain(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    out.push_back(StripAnsi(l));
  return out;
}

// The styled text of a badge: bold, the subtle background and the colour.
bool HasBadge(const std::string& line, std::string_view label, std::string_view fg) {
  // A badge has one space of padding on each side, so the label is searched together with its
  // spaces.
  size_t at = line.find(" " + std::string(label) + " ");
  if (at == std::string::npos) return false;
  std::string before = line.substr(0, at);
  // Only the last escape sequence before the label counts, so the foreground and the background
  // have to be set together in that one.
  size_t sgr = before.rfind("\x1b[");
  if (sgr == std::string::npos) return false;
  std::string codes = before.substr(sgr);
  return codes.find(std::string(fg)) != std::string::npos &&
         codes.find(kSubtleBg) != std::string::npos && codes.find("1") != std::string::npos;
}

// One block list with its expected rendering at a given width. An empty badges list means that
// only the plain text is checked.
struct BlockCase {
  std::string name;
  std::string blocks;
  int width;
  std::vector<std::string> lines;
  // Line index, badge label and its foreground colour.
  std::vector<std::tuple<size_t, std::string, std::string>> badges;
};

TEST(ModuleBlockTreeTest, RendersBlockListsAsNumberedBadgedWrappedLines) {
  TrueColour colour;
  // Branches start two columns after the parent's prefix. The numbered prefix "  1. " takes 5
  // columns, so the first level starts at 5 + 2 = 7; the prefix "- " takes 2, so deeper levels
  // start at 7 + 2 + 2 = 11 and 11 + 2 + 2 = 15.
  const std::string seven(7, ' ');
  // Continuation lines start below the summary, after the prefix, the padded badge and a space.
  // "Code execution" takes 16 columns with its padding, so at width 30 the text gets 30 - 5 - 16 -
  // 1 = 8 columns and goes on at column 22. Children are accepted under several key spellings, but
  // only "if" and "while" show them; an "if" without an else list shows just THEN. An element that
  // is not an object still gets its number and a line.
  const std::vector<BlockCase> cases = {
      {"the example module at width 60",
       R"([{"type":"instructions","step_description":"Open the settings screen"},
           {"type":"if","condition":"a sign-in prompt is shown",
            "then_children":[{"type":"manual","step_type":"wait","step_description":"2"}],
            "else_children":[]},
           {"type":"while","condition":"more items","children":[]},
           42])",
       60,
       {"  1.  Instructions  Open the settings screen", "  2.  If  a sign-in prompt is shown",
        seven + " THEN ", seven + "-  Manual  Wait 2s", "  3.  While  more items", seven + " BODY ",
        seven + "- No blocks", "  4.  Unknown  Unsupported block payload"},
       {{0, "Instructions", kPurpleFg},
        {1, "If", kPurpleFg},
        {3, "Manual", kAmberFg},
        {4, "While", kPurpleFg},
        {7, "Unknown", kDimGrayFg}}},
      {"branches to any depth keep the width and indent by the prefix",
       R"([{"type":"if","condition":"outer","thenChildren":[
             {"type":"while","condition":"loop","body":[
               {"type":"if","condition":"inner","then_children":[],"elseChildren":[
                 {"type":"validation","step_description":"cart is empty"}]}]}],
            "elseChildren":[{"type":"extraction","variable_name":"total"}]}])",
       60,
       {"  1.  If  outer", seven + " THEN ", seven + "-  While  loop",
        std::string(11, ' ') + " BODY ", std::string(11, ' ') + "-  If  inner",
        std::string(15, ' ') + " THEN ", std::string(15, ' ') + "- No blocks",
        std::string(15, ' ') + " ELSE ", std::string(15, ' ') + "-  Validation  cart is empty",
        seven + " ELSE ", seven + "-  Extraction  Extract value -> {{total}}"},
       {{8, "Validation", kGreenFg}, {10, "Extraction", kTealFg}}},
      {"a long summary wraps after the badge at 60 - 5 - 14 - 1 = 40 columns",
       R"([{"type":"instructions","step_description":"Scroll down to the very bottom of the page and tap the blue Save button"}])",
       60,
       {"  1.  Instructions  Scroll down to the very bottom of the",
        std::string(20, ' ') + "page and tap the blue Save button"},
       {{0, "Instructions", kPurpleFg}}},
      {"a word wider than the room is cut at character boundaries",
       R"([{"type":"code_execution","step_description":"abcdefghijklmnopqrstuvwxyz","variable_name":"out"}])",
       30,
       {"  1.  Code execution  abcdefgh", std::string(22, ' ') + "ijklmnop",
        std::string(22, ' ') + "qrstuvwx", std::string(22, ' ') + "yz ->",
        std::string(22, ' ') + "{{out}}"},
       {{0, "Code execution", kTealFg}}},
      {"a block without a type shows its description's label as a dim badge",
       R"([{"step_description":"Tap: OK"},{"step":"   "}])",
       60,
       {"  1.  Tap  OK", "  2. Unknown block"},
       {{0, "Tap", kDimGrayFg}}},
      {"an empty step_description hides the instruction",
       R"([{"type":"instructions","step_description":"","instruction":"ignored"}])",
       60,
       {"  1.  Instructions  Instruction block"},
       {}},
      {"manual steps: numbers read as text, other kinds title-cased",
       R"([{"type":"manual","step_type":"wait","step_description":5},
           {"type":"manual","step_type":"swipe_up"},
           {"type":"manual","step_type":"go_home","step_description":"ignored"},
           {"type":"manual","step_type":"set_location","step_description":"Paris"},
           {"type":"manual","step_type":"shake_it","step_description":"twice"},
           {"type":"manual"}])",
       60,
       {"  1.  Manual  Wait 5s", "  2. Manual (Swipe Up)", "  3.  Manual  Go home",
        "  4.  Manual  Set location Paris", "  5.  Manual (Shake It)  twice",
        "  6.  Manual  Manual block"},
       {{0, "Manual", kAmberFg}, {4, "Manual (Shake It)", kAmberFg}}},
      {"children of a block that is neither if nor while are not shown",
       R"([{"type":"manual","step_type":"navigate","step_description":"home","children":[{"type":"validation"}]},
           {"type":"if","condition":"x","body":[{"type":"validation"}]}])",
       60,
       {"  1.  Manual  Navigate to home", "  2.  If  x", seven + " THEN ", seven + "- No blocks"},
       {}},
      {"other types fall back to their title and the first non-blank field",
       R"([{"type":"module_import","module_id":"m-1"},{"type":"tap_element","condition":1000000},
           {"type":"swipe","condition":2.5e-07},{"type":"wait_for","step_description":true},
           {"type":"if"},{"type":"unknown"}])",
       60,
       {"  1.  Module import  m-1", "  2.  Tap Element  1e+06", "  3.  Swipe  2.5e-07",
        "  4.  Wait For  true", "  5.  If  condition not provided", seven + " THEN ",
        seven + "- No blocks", "  6.  Unknown  details unavailable"},
       {{0, "Module import", kPurpleFg}, {1, "Tap Element", kPurpleFg}}},
      {"paragraphs keep their blank line",
       R"([{"type":"validation","step_description":"first\n\nsecond"}])",
       60,
       {"  1.  Validation  first", std::string(18, ' '), std::string(18, ' ') + "second"},
       {}},
      {"an empty module", "[]", 60, {"  No blocks defined"}, {}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> styled = renderModuleBlockList(Blocks(c.blocks), c.width);
    EXPECT_EQ(Plain(styled), c.lines);
    for (const auto& [index, label, fg] : c.badges) {
      // The comparison above does not stop the test when the lines differ, so a rendering that
      // came out too short has to be caught before it is indexed.
      ASSERT_LT(index, styled.size());
      EXPECT_TRUE(HasBadge(styled[index], label, fg)) << index << ": " << styled[index];
    }
  }
}

TEST(ModuleBlockTreeTest, PrefixesBranchesAndPlaceholdersHaveTheirOwnStyles) {
  TrueColour colour;
  // The while block gives three lines, its heading, the BODY label and the "- No blocks"
  // placeholder, and the block with an empty description gives one. The count is asserted first
  // because the checks below go by index.
  auto lines = renderModuleBlockList(
      Blocks(R"([{"type":"while","condition":"c"},{"step_description":""}])"), 60);
  ASSERT_EQ(lines.size(), 4u);
  // The numbered prefix is bold purple; the branch label bold dim grey on the subtle background.
  EXPECT_NE(lines[0].find(std::string(kPurpleFg) + "m  1. "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(kDimGrayFg), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(kSubtleBg), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(kDimGrayFg), std::string::npos) << "the empty branch is dim";
  // A plain summary has an uncoloured prefix and no badge.
  EXPECT_EQ(lines[3], "  2. Unknown block");
}

// Widths are counted in terminal cells, not bytes or characters; a Chinese character takes two.
TEST(ModuleBlockTreeTest, WrapAndSplitFollowCellWidths) {
  struct WrapCase {
    std::string text;
    int width;
    std::vector<std::string> lines;
  };
  // At width 3 only one two-cell character fits, since two need 4, so four characters give four
  // lines. At width 1 not even one fits, yet each line still takes one, or the wrapping would
  // never get on. Width 0 turns wrapping off. Runs of spaces shrink to one, a word too long for
  // the line starts on a new one, and empty text still gives one empty line.
  for (const WrapCase& c : std::vector<WrapCase>{
           {"a  b   c", 10, {"a b c"}},
           {"", 10, {""}},
           {"   ", 10, {""}},
           {"one two three", 7, {"one two", "three"}},
           {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
           {"x abcdefgh", 4, {"x", "abcd", "efgh"}},
           {"登录", 1, {"登", "录"}},
           {"登录测试", 3, {"登", "录", "测", "试"}},
           {"keep as is", 0, {"keep as is"}},
           {"a\n\nb", 5, {"a", "", "b"}},
       }) {
    EXPECT_EQ(wrapModuleText(c.text, c.width), c.lines) << c.text << " @" << c.width;
  }
  // The pair is the part that fits and the rest. The first part holds at least one character even
  // when it is too wide; a word that fits, or a width of 0, leaves the rest empty.
  EXPECT_EQ(splitModuleWord("登录", 1), std::make_pair(std::string("登"), std::string("录")));
  EXPECT_EQ(splitModuleWord("abc", 5), std::make_pair(std::string("abc"), std::string()));
  EXPECT_EQ(splitModuleWord("abc", 0), std::make_pair(std::string("abc"), std::string()));
}

TEST(ModuleBlockTreeTest, ReadsTextFieldsAndTitles) {
  // The keys are tried in the order given and the first with text wins: "a" is null, "b" is
  // trimmed to "first", and "c" is not used. Numbers, booleans and objects come back as their JSON
  // text, and a missing key as an empty string.
  auto obj = nlohmann::json::parse(
      R"({"a":null,"b":"  first  ","c":"second","n":12,"f":0.5,"t":false,"o":{"k":[1,2]}})");
  EXPECT_EQ(moduleMapString(obj, {"a", "b", "c"}), "first") << "null passes to the next key";
  EXPECT_EQ(moduleMapString(obj, {"missing"}), "");
  EXPECT_EQ(moduleMapString(obj, {"n"}), "12");
  EXPECT_EQ(moduleMapString(obj, {"f"}), "0.5");
  EXPECT_EQ(moduleMapString(obj, {"t"}), "false");
  EXPECT_EQ(moduleMapString(obj, {"o"}), R"({"k":[1,2]})");
  EXPECT_EQ(moduleMapString(nlohmann::json::parse(R"({"s":"\u001b[31mred\u001b[0m"})"), {"s"}),
            "red")
      << "terminal controls from the service never reach the screen";
  EXPECT_EQ(moduleTitle("set_location"), "Set Location");
  EXPECT_EQ(moduleTitle("unknown"), "Unknown");
  // Empty parts between underscores and the outer spaces are dropped, so the title has single
  // spaces between its words.
  EXPECT_EQ(moduleTitle("  double__under "), "Double Under");
  // The number 1 is kept as a block of type "unknown" instead of being dropped, so the branch
  // still shows as many entries as the service sent.
  auto children = normalizeModuleChildren(
      nlohmann::json::parse(R"({"thenChildren":[],"then_children":[1,{"type":"if"}]})"),
      {"thenChildren", "then_children"});
  ASSERT_EQ(children.size(), 2u) << "an empty list passes to the next key";
  EXPECT_EQ(children[0].Type, "unknown");
  EXPECT_EQ(children[1].Type, "if");
}

// A line feed left inside a line would break the one-string-per-line layout, and a tab has no
// fixed cell width, so both must turn into spaces in labels, titles and conditions alike.
TEST(ModuleBlockTreeTest, TabsAndLineFeedsOfServiceTextNeverReachALine) {
  struct Case {
    std::string name;
    std::string blocks;
    std::string badge;  // the badge's text once on one line
  };
  const std::vector<Case> cases = {
      {"in the label before the colon", R"([{"step":"TapOK\tnow\nnext: \u002b[31mOK\tnow\nnext"}])",
       " TapOK now next "},
      {"in a nested branch",
       R"([{"type":"if","condition":"c","elseChildren":[{"step":"a\tb\nc: d\te"}]}])", " a b c "},
      {"in a type title", R"([{"type":"tap\tthe\nbutton","step_description":"x"}])",
       " Tap The Button "},
      {"in a condition", R"([{"type":"while","condition":"x\ny: z\tw"}])", " While "},
  };
  for (const Case& c : cases) {
    // Widths too small for any text, zero and negative ones included, must still give lines with
    // the whole badge.
    for (int width : {60, 20, 1, 0, -5}) {
      std::vector<std::string> lines = renderModuleBlockList(Blocks(c.blocks), width);
      bool badge_seen = false;
      for (const std::string& line : lines) {
        std::string plain = StripAnsi(line);
        // Read as unsigned, the bytes of UTF-8 characters lie above 0x7f and pass; as signed
        // values they would be negative and look like control characters.
        for (unsigned char ch : plain)
          EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << c.name << " width " << width << ": " << plain;
        // The badge has to be found within a single line, so one that was split over two lines
        // does not count.
        badge_seen = badge_seen || plain.find(c.badge) != std::string::npos;
      }
      EXPECT_TRUE(badge_seen) << c.name << " width " << width;
    }
  }
}

}  // namespace
}  // namespace tamso::tui
