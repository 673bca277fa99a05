// The hub's library browser on a real terminal against the stand-in service:
// the tab fetches, the module screens, the variable forms, the script
// preview and the file editor, checked through the request log.
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "hub_journey.h"
#include "support/fake_files.h"
#include "support/fake_library.h"
#include "support/fake_variables.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;

// The worktree that holds this text becomes the hub's working directory, because OpenLibrary
// passes `project_.root()` as the pane's start directory.
constexpr char kLibraryProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// Returns the blocks as serialized JSON, since `blocks_json` takes text; the m2 handler further
// down parses it back. Numbering starts at 1, so the description "step 28" belongs to the row
// numbered 28 and a scrolled window can be checked by its first and last rows. An `n` of 0 gives
// "[]".
std::string InstructionBlocks(int n) {
  json blocks = json::array();
  for (int i = 1; i <= n; ++i)
    blocks.push_back({{"type", "instructions"}, {"step_description", "step " + std::to_string(i)}});
  return blocks.dump();
}

class HubLibraryTest : public TamsoTest {
 protected:
  HubLibraryTest()
      : org_(ServeSampleOrganisation(svc_)),
        library_(svc_, org_),
        variables_(svc_, org_),
        files_(svc_, org_) {
    int code = 0;
    // `command -v` exits with 0 when the shell finds tmux. The result is kept in a flag because
    // the skip has to happen in the test body, where GTEST_SKIP returns from the test itself.
    Shell("command -v tmux", &code);
    have_tmux_ = code == 0;
  }

  // The hub in true colour, on the library's Modules tab.
  std::unique_ptr<TmuxHub> OpenLibrary() {
    // COLORTERM asks for 24-bit colour, and the badge test depends on it: it looks for
    // `38;2;r;g;b` sequences in the pane.
    auto hub =
        std::make_unique<TmuxHub>(svc_,
                                  std::map<std::string, std::string>{
                                      {"TAMSO_API_KEY", org_.api_key}, {"COLORTERM", "truecolor"}},
                                  project_.root());
    // ASSERT macros cannot be used in a function that returns a value, so a failed step gives a
    // null pointer. Callers must check it with ASSERT_TRUE before they use the hub.
    if (!hub->started()) return nullptr;
    // The dashboard has to be up before "3" is typed, as that key means "open the library" there
    // and "go to the third tab" inside the library.
    if (!hub->WaitForPane("QUICK ACTIONS")) return nullptr;
    hub->Keys("3");
    // This waits for the title, not for the module list, so a test that needs the rows waits for
    // them itself.
    if (!hub->WaitForPane("TAMSO  Library")) return nullptr;
    return hub;
  }

  // The last body sent to the route, as JSON.
  json LastBody(std::string_view method, std::string_view pattern) {
    // Call this after WaitForCount has seen the request. With nothing logged it returns a null
    // JSON value, which differs from the objects the tests expect, so the comparison fails instead
    // of `back()` being called on an empty list.
    auto requests = svc_.Requests(method, pattern);
    if (requests.empty()) return json();
    return requests.back().Json();
  }

  // Members are built in the order of their declaration, and the three fakes take `org_` in their
  // constructors, so it must stay above them.
  SampleOrganisation org_;
  FakeLibrary library_;
  FakeVariables variables_;
  FakeFiles files_;
  TempWorktree project_{kLibraryProject};
  bool have_tmux_ = false;
};

// Walks through the tabs by digit, Tab, arrow and letter keys and keeps a running count of the
// fetches each list should have had.
TEST_F(HubLibraryTest, EachTabKeyLogsOneFetchOfItsList) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  library_.AddModule({.id = "m1", .name = "Checkout flow"});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("Modules  1"));
  EXPECT_TRUE(svc_.WaitForCount("GET", "/api/v1/modules/list", 1));

  // The position in this table is the tab index that the steps below refer to, so the order must
  // match the tabs on the screen.
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"1", "/api/v1/modules/list"},     {"2", "/api/v1/variables/org_launch_env"},
      {"3", "/api/v1/variables/global"}, {"4", "/api/v1/tests/scripts"},
      {"5", "/api/v1/files/"},
  };
  // Each step holds the key, the index of the tab it leads to and a text that tab shows. The
  // second BTab goes from tab 0 round to tab 4, and the last "5" is pressed on the tab already
  // open, which must still fetch again.
  const std::vector<std::tuple<std::string, size_t, std::string>> steps = {
      {"2", 1, "No launch variables set"},
      {"3", 2, "No global variables set"},
      {"4", 3, "No scripts found"},
      {"5", 4, "No files found"},
      {"1", 0, "Modules  1"},
      {"Tab", 1, "No launch variables set"},
      {"Right", 2, "No global variables set"},
      {"L", 3, "No scripts found"},
      {"Left", 2, "No global variables set"},
      {"H", 1, "No launch variables set"},
      {"BTab", 0, "Modules  1"},
      {"BTab", 4, "No files found"},
      {"5", 4, "No files found"},
  };
  // Opening the library has already loaded the modules once. The steps then bring the counts to 3,
  // 3, 3, 2 and 3.
  std::vector<size_t> expected = {1, 0, 0, 0, 0};
  for (const auto& [key, tab, shown] : steps) {
    SCOPED_TRACE("key " + key);
    hub->Keys(key);
    ++expected[tab];
    // The log is checked before the pane because the pane alone can prove too little: at the last
    // step "No files found" is already on screen from the step before.
    EXPECT_TRUE(svc_.WaitForCount("GET", lists[tab].second, expected[tab]));
    ASSERT_TRUE(hub->WaitForPane(shown));
    // All five counts are compared, not just the current tab's, so a key that also fetches another
    // tab's list is noticed.
    for (size_t i = 0; i < lists.size(); ++i) {
      EXPECT_EQ(svc_.Count("GET", lists[i].second), expected[i]) << lists[i].second;
    }
  }
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("QUICK ACTIONS"));
  hub->Keys("q");
  // WaitForExit gives an empty optional when the hub does not end in time. That never equals 0, so
  // a hang fails here as well as a bad status.
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubLibraryTest, ModuleDetailScrollsItsBlocksAndDeletesFromTheTabAndTheModuleScreens) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // 40 blocks are more than the tab's detail can show at once, which is what makes the scroll
  // markers appear.
  library_.AddModule({.id = "m1", .name = "Long module", .blocks_json = InstructionBlocks(40)});
  library_.AddModule({.id = "m2",
                      .name = "Branchy",
                      .blocks_json = R"([{"type":"if","condition":"logged out","then_children":[
                           {"type":"manual","step_type":"wait","step_description":"2"}]},
                           {"type":"extraction","variable_name":"total"},
                           {"type":"validation","step_description":"total shown"}])"});
  library_.AddModule({.id = "m3", .name = "Spare"});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("Modules  3"));

  // The tab's detail: a window of 40 - 12 = 28 block lines.
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("Long module  40 blocks"));
  EXPECT_TRUE(hub->WaitForPane("  28\\.  Instructions  step 28\n  ↓ more"));
  EXPECT_EQ(hub->Pane().find("↑ more"), std::string::npos);
  // tmux sends these as three separate key presses. Each moves the window by one line, so rows 1
  // to 28 become rows 4 to 31.
  hub->Keys("j j j");
  ASSERT_TRUE(hub->WaitForPane("  ↑ more\n  4\\.  Instructions  step 4\n"));
  EXPECT_TRUE(hub->WaitForPane("  31\\.  Instructions  step 31\n  ↓ more"));
  hub->Keys("d");
  ASSERT_TRUE(hub->WaitForPane("Delete module \"Long module\"\\? \\(y/n\\)"));
  hub->Keys("y");
  EXPECT_TRUE(svc_.WaitForCount("DELETE", "/api/v1/modules/delete/m1", 1));
  ASSERT_TRUE(hub->WaitForPane("Modules  2"));
  // One fetch came from opening the library and the second from the delete. The count is read
  // after "Modules  2" appears, when the second answer has been drawn.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/modules/list"), 2u) << "the list is fetched again";

  // A detail that arrives once the library is left opens the module screen:
  // its answer waits until the dashboard shows.
  HeldAnswers left;
  // This replaces m2's detail with a 60-block one. The handler owns a copy of the gate, and the
  // gate shares ownership of its state, so both stay valid after `left` is destroyed.
  svc_.On("GET", "/api/v1/modules/m2", [gate = left.Gate()](const RecordedRequest&) {
    gate();
    return Reply::Json(
        {{"message", "ok"},
         {"result",
          {{"id", "m2"}, {"name", "Branchy"}, {"blocks", json::parse(InstructionBlocks(60))}}}});
  });
  // With m1 deleted, Enter asks for m2. Escape follows without a wait for the detail, because the
  // gate is holding that answer back.
  hub->Keys("Enter");
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("QUICK ACTIONS"));
  // Releasing earlier would let the detail arrive while the library is still open, and the case
  // under test would not occur.
  left.Release();
  ASSERT_TRUE(hub->WaitForPane("TAMSO  Branchy +60 blocks"));
  // This screen's window is 30 lines here, against 28 in the tab, so two presses of Down put row 3
  // at the top.
  EXPECT_TRUE(hub->WaitForPane("  30\\.  Instructions  step 30\n  ↓ more"));
  EXPECT_EQ(hub->Pane().find("↑ more"), std::string::npos);
  hub->Keys("Down Down");
  ASSERT_TRUE(hub->WaitForPane("  ↑ more\n  3\\.  Instructions  step 3\n"));
  hub->Keys("d");
  ASSERT_TRUE(hub->WaitForPane("Delete module \"Branchy\"\\? \\(y/n\\)"));
  hub->Keys("y");
  EXPECT_TRUE(svc_.WaitForCount("DELETE", "/api/v1/modules/delete/m2", 1));
  // The module list screen follows a delete made there.
  ASSERT_TRUE(hub->WaitForPane("TAMSO  Modules"));
  // m1 and m2 are gone, so the remaining module is selected. It was added without blocks, hence
  // the count of 0 and the "No blocks defined" text on its detail.
  ASSERT_TRUE(hub->WaitForPane("▸ Spare +0 blocks"));
  EXPECT_TRUE(hub->WaitForPane("enter view detail  esc back  q quit"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("TAMSO  Spare +0 blocks"));
  EXPECT_TRUE(hub->WaitForPane("No blocks defined"));
  hub->Keys("d");
  ASSERT_TRUE(hub->WaitForPane("Delete module \"Spare\"\\? \\(y/n\\)"));
  hub->Keys("y");
  EXPECT_TRUE(svc_.WaitForCount("DELETE", "/api/v1/modules/delete/m3", 1));
  ASSERT_TRUE(hub->WaitForPane("No modules found"));
  EXPECT_TRUE(hub->WaitForPane("Create modules with: tamso module create <name> --from-file"));
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("QUICK ACTIONS"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubLibraryTest, BadgesKeepTheirColoursOnTheTerminal) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // The last block is the bare number 7 instead of an object. It must still get a row, with the
  // Unknown badge, and not break the list.
  library_.AddModule(
      {.id = "m1",
       .name = "Colours",
       .blocks_json = R"([{"type":"instructions","step_description":"Open the settings screen"},
                          {"type":"manual","step_type":"wait","step_description":"2"},
                          {"type":"extraction","variable_name":"total"},
                          {"type":"validation","step_description":"ok"},
                          7])"});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->WaitForPane("Modules  1"));
  hub->Keys("Enter");
  // The fifth row is the last one, so once it shows, the capture below holds all five badges.
  ASSERT_TRUE(hub->WaitForPane("5\\.  Unknown  Unsupported block payload"));
  std::string styled = hub->Tmux("capture-pane -e -p -t 0");
  // Each badge is bold on the subtle background, in its type's colour.
  for (const auto& [label, colour] :
       std::vector<std::pair<std::string, std::string>>{{"Instructions", "157;97;255"},
                                                        {"Manual", "245;158;11"},
                                                        {"Extraction", "20;184;166"},
                                                        {"Validation", "34;197;94"},
                                                        {"Unknown", "156;163;175"}}) {
    // tmux leaves out a colour that the numbered prefix before it already set.
    std::regex badge("38;2;" + colour + "[0-9;]*m(  [0-9]+\\. )?(\x1b\\[[0-9;]*m)* " + label + " ");
    // For the first row the pattern accepts `38;2;157;97;255m`, then optionally the prefix "  1. "
    // and further escape sequences, then " Instructions ". The colour may thus be set before the
    // number or directly before the badge.
    EXPECT_TRUE(std::regex_search(styled, badge)) << label << "\n" << styled;
  }
  // The background is searched for once in the whole capture, so this shows that it is used
  // somewhere, not that each badge has it.
  EXPECT_NE(styled.find("48;2;31;41;55"), std::string::npos) << styled;
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubLibraryTest, ASecretLaunchVariableSavedWithItsMaskSendsNoValue) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // The stored value differs from the mask, so a body that carried either one would be told apart
  // from the expected body without a value.
  variables_.AddLaunch({.id = "lv-1",
                        .key = "API_TOKEN",
                        .value = "stored-secret",
                        .is_secret = true,
                        .description = "the token",
                        .attached_test_count = 2});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  hub->Keys("2");
  ASSERT_TRUE(
      hub->WaitForPane("▸ API_TOKEN   \\*\\*\\*\\*\\*\\*\\*\\*   secret   2 tests   the token"));
  hub->Keys("e");
  ASSERT_TRUE(hub->WaitForPane("Edit launch variable"));
  EXPECT_TRUE(hub->WaitForPane("Secret: on"));
  // The form is saved untouched, with the value field still standing for the stored secret.
  hub->Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("PUT", "/api/v1/variables/org_launch_env/{id}", 1));
  json body = LastBody("PUT", "/api/v1/variables/org_launch_env/{id}");
  // The whole object is compared, so a `value` key with any content, even the mask or an empty
  // string, fails the test.
  EXPECT_EQ(body, json({{"key", "API_TOKEN"}, {"description", "the token"}, {"is_secret", true}}))
      << body.dump();
  // The first fetch came from opening the tab with "2", the second from the save.
  EXPECT_TRUE(svc_.WaitForCount("GET", "/api/v1/variables/org_launch_env", 2));
  ASSERT_TRUE(hub->WaitForPane("Launch vars"));

  // A new secret is masked while it is typed and sent as typed.
  hub->Keys("n");
  ASSERT_TRUE(hub->WaitForPane("New launch variable"));
  // `-l` makes tmux send the text literally instead of looking it up as a key name.
  hub->Keys("-l SESSION_KEY");
  // Secret is switched on before the value is typed, so the plain text should not appear on the
  // pane even briefly.
  hub->Keys("Tab C-s");
  ASSERT_TRUE(hub->WaitForPane("Secret: on"));
  hub->Keys("-l hunter2xyz");
  // "hunter2xyz" has ten characters, one asterisk for each.
  ASSERT_TRUE(hub->WaitForPane("Value: +> \\*{10}"));
  EXPECT_EQ(hub->Pane().find("hunter2"), std::string::npos) << hub->Pane();
  EXPECT_EQ(hub->Tmux("capture-pane -e -p -t 0").find("hunter2"), std::string::npos);
  hub->Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("POST", "/api/v1/variables/org_launch_env", 1));
  EXPECT_EQ(LastBody("POST", "/api/v1/variables/org_launch_env"), json({{"key", "SESSION_KEY"},
                                                                        {"value", "hunter2xyz"},
                                                                        {"description", ""},
                                                                        {"is_secret", true}}));
  ASSERT_TRUE(hub->WaitForPane("SESSION_KEY   \\*{8}   secret"));
  EXPECT_EQ(hub->Pane().find("hunter2"), std::string::npos);

  // A refused save shows the service's error and keeps the form.
  svc_.Script("PUT", "/api/v1/variables/org_launch_env/{id}",
              {Reply::Error(409, "a launch variable with this key already exists")});
  // `k` moves the selection up to API_TOKEN before `e` opens its form. The typed "_2" is added to
  // the end of the key, which gives API_TOKEN_2.
  hub->Keys("k e");
  ASSERT_TRUE(hub->WaitForPane("Edit launch variable"));
  hub->Keys("-l _2");
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("a launch variable with this key already exists"));
  EXPECT_TRUE(hub->WaitForPane("Key: +> API_TOKEN_2"));
  // Two presses are needed because the refused save left the form open: one for the form and one
  // for the library.
  hub->Keys("Escape Escape");
  ASSERT_TRUE(hub->WaitForPane("QUICK ACTIONS"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubLibraryTest, GlobalVariablesAreListedByTheirReference) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  variables_.AddGlobal({.id = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01",
                        .name = "API_URL",
                        .value = "https://api.example.test",
                        .is_secret = false});
  variables_.AddGlobal({.id = "1b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e02",
                        .name = "PASSWORD",
                        .value = "very-secret",
                        .is_secret = true});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  hub->Keys("3");
  // The line break at the end of the pattern shows that nothing follows the value on its row. The
  // braces and dots are escaped because WaitForPane takes a regular expression.
  ASSERT_TRUE(hub->WaitForPane("▸ \\{\\{global\\.API_URL\\}\\}   https://api\\.example\\.test\n"));
  EXPECT_TRUE(hub->WaitForPane("  \\{\\{global\\.PASSWORD\\}\\}   \\*{8}\n"));
  EXPECT_EQ(hub->Pane().find("very-secret"), std::string::npos);
  // Taken before the save so that the wait below can ask for one fetch more than there were.
  size_t lists = svc_.Count("GET", "/api/v1/variables/global");
  hub->Keys("j e Enter");
  ASSERT_TRUE(svc_.WaitForCount("PUT", "/api/v1/variables/global/{id}", 1));
  // As with launch variables, an untouched secret is saved without a `value` key.
  EXPECT_EQ(LastBody("PUT", "/api/v1/variables/global/{id}"),
            json({{"variable_name", "PASSWORD"}, {"is_secret", true}}));
  // The form closes, and the list is loaded again, once the answer is in; a q
  // before that is typed into the form.
  ASSERT_TRUE(svc_.WaitForCount("GET", "/api/v1/variables/global", lists + 1));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubLibraryTest, ScriptsPreviewTheirCodeAndSaveOnlyNameAndDescription) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  std::string code;
  for (int i = 1; i <= 20; ++i)
    code += "print(" + std::to_string(i) + ")\n";
  library_.AddScript(
      {.id = "s1", .name = "seed_users", .code = code, .description = "creates test users"});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  hub->Keys("4");
  ASSERT_TRUE(hub->WaitForPane("▸ seed_users +python +creates test users"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("CODE PREVIEW"));
  // The code ends in a line break, so splitting it at the breaks gives 21 pieces, the last one
  // empty. Twelve are shown and 21 - 12 = 9 are left.
  EXPECT_TRUE(hub->WaitForPane("  print\\(12\\)\n  … 9 more lines\n"));
  // `find` compares plain text, so the parentheses are not escaped here as they are in the
  // patterns.
  EXPECT_EQ(hub->Pane().find("print(13)"), std::string::npos);
  hub->Keys("e");
  ASSERT_TRUE(hub->WaitForPane("Edit script metadata"));
  hub->Keys("-l _v2");
  hub->Keys("Tab");
  // The quotes are for the shell that runs tmux and keep the leading space. The "q" in the text
  // also shows that the key is typed into the field and does not quit the hub.
  hub->Keys("-l ' (q)'");
  hub->Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("PUT", "/api/v1/tests/scripts/{id}", 1));
  // The exact comparison also shows that the script's code is not sent along.
  EXPECT_EQ(LastBody("PUT", "/api/v1/tests/scripts/{id}"),
            json({{"name", "seed_users_v2"}, {"description", "creates test users (q)"}}));
  EXPECT_TRUE(svc_.WaitForCount("GET", "/api/v1/tests/scripts", 2));
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("▸ seed_users_v2 +python +creates test users \\(q\\)"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

TEST_F(HubLibraryTest, FilesShowTheirDetailAndSaveOnlyTheDescription) {
  if (!have_tmux_) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  // 1280 bytes are 1280 / 1024 = 1.25 KB, which the screens show as 1.2 KB.
  files_.Add({.id = "f1",
              .filename = "users.csv",
              .file_size = 1280,
              .description = "test accounts",
              .content_type = "text/csv"});
  auto hub = OpenLibrary();
  ASSERT_TRUE(hub);
  hub->Keys("5");
  ASSERT_TRUE(hub->WaitForPane("▸ users\\.csv +1\\.2 KB +test accounts"));
  hub->Keys("Enter");
  ASSERT_TRUE(hub->WaitForPane("  users\\.csv\n  1\\.2 KB  ·  text/csv\n"));
  hub->Keys("e");
  ASSERT_TRUE(hub->WaitForPane("Edit description for users\\.csv"));
  // C-u empties the field first; otherwise the new text would be added to "test accounts", as the
  // script test does on purpose.
  hub->Keys("C-u");
  hub->Keys("-l 'staging accounts'");
  hub->Keys("Enter");
  ASSERT_TRUE(svc_.WaitForCount("PUT", "/api/v1/files/{id}", 1));
  EXPECT_EQ(LastBody("PUT", "/api/v1/files/{id}"), json({{"description", "staging accounts"}}));
  EXPECT_TRUE(svc_.WaitForCount("GET", "/api/v1/files/", 2));
  hub->Keys("Escape");
  ASSERT_TRUE(hub->WaitForPane("▸ users\\.csv +1\\.2 KB +staging accounts"));
  // Escape has closed the detail by now, so this delete starts from the selected row of the list.
  hub->Keys("d");
  ASSERT_TRUE(hub->WaitForPane("Delete file \"users\\.csv\"\\? \\(y/n\\)"));
  hub->Keys("y");
  EXPECT_TRUE(svc_.WaitForCount("DELETE", "/api/v1/files/{id}", 1));
  ASSERT_TRUE(hub->WaitForPane("No files found"));
  hub->Keys("q");
  EXPECT_EQ(hub->WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
