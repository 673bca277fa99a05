/*
 * Drives the library screens of the hub by keys and messages, and checks the model's state, the
 * drawn text and the calls recorded by the faked client. A test fills a FakeWorld, OpenLibrary
 * signs in and opens the library, and Keys presses one key after another while Settle runs the
 * commands and feeds their messages back. Models are passed by value, so one open form can be the
 * start of several branches. The record of calls belongs to the world and grows across those
 * branches, which is why tests compare counts or look for a complete call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/json/codec.h"
#include "platform/term/width.h"
#include "tui/hub.h"
#include "tui/hub_fakes.h"
#include "tui/library_screens.h"
#include "tui/module_blocks.h"
#include "tui/module_tree_cache.h"

namespace tamso::tui {
namespace {

using namespace testing_support;
using platform::term::StripAnsi;

// Runs the command and feeds every message it delivers back into the
// model, following the commands that those messages start (a refetch after
// a save), as the framework would.
hubModel Settle(hubModel m, const Cmd& cmd, int depth = 0) {
  // The depth counts commands that follow from one another, not messages, and ends a chain that
  // would keep starting new ones. An empty command ends it at once.
  if (!cmd || depth > 4) return m;
  for (const term::Msg& msg : RunCmd(cmd)) {
    // A tick answers with the next tick while something loads, so following it would use up the
    // depth without changing what the tests look at.
    if (std::any_cast<term::SpinnerTickMsg>(&msg)) continue;
    auto [next, follow] = m.Update(msg);
    // What a message starts is settled before the next message is delivered, so a later message
    // meets a model that already holds the refetched list.
    m = Settle(std::move(next), follow, depth + 1);
  }
  return m;
}

// Keys by name, the arrows and shift+tab included.
term::KeyMsg LibKey(std::string_view name) {
  // Handles the names given here itself and leaves all others to KeyOf.
  if (name == "left") return term::KeyMsg{term::Key{term::KeyType::kLeft}};
  if (name == "right") return term::KeyMsg{term::Key{term::KeyType::kRight}};
  if (name == "shift+tab") {
    term::Key k{term::KeyType::kTab};
    k.shift = true;
    return term::KeyMsg{k};
  }
  return KeyOf(name);
}

// Runs each key's command to its end before the next key. After {"d", "y"} the deletion and the
// reload of the list have therefore both happened. The model passed in is not changed, and a
// caller may drop the result when only the recorded calls matter.
hubModel Keys(hubModel m, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    auto [next, cmd] = m.Update(term::Msg(LibKey(k)));
    m = Settle(std::move(next), cmd);
  }
  return m;
}

std::string Screen(const hubModel& m) {
  return StripAnsi(m.View());
}

bool Shows(const hubModel& m, std::string_view text) {
  return Screen(m).find(text) != std::string::npos;
}

// The blocks are written as JSON text to keep the cases short. The text has to be an array, or the
// conversion throws.
api::CLIModuleResponse Module(std::string id, std::string name, std::string blocks = "[]") {
  api::CLIModuleResponse r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.blocks = nlohmann::json::parse(blocks).get<std::vector<base::json::Value>>();
  return r;
}

api::OrgLaunchVariable LaunchVar(std::string id, std::string key, std::string value, bool secret,
                                 std::string description = "", int tests = 0) {
  api::OrgLaunchVariable v;
  v.id = std::move(id);
  v.key = std::move(key);
  v.value = std::move(value);
  v.is_secret = secret;
  v.description = std::move(description);
  v.attached_test_count = tests;
  return v;
}

// Value and secret flag are optional, as a row may lack either. The id must be a well-formed UUID,
// because the parsed result is dereferenced without a test.
api::GlobalVariableRow GlobalVar(std::string id, std::string name, std::optional<std::string> value,
                                 std::optional<bool> secret) {
  api::GlobalVariableRow r;
  r.id = *base::UUID::Parse(id);
  r.variable_name = std::move(name);
  r.variable_value = std::move(value);
  r.is_secret = secret;
  return r;
}

api::CLIScriptInfo Script(std::string id, std::string name, std::string code,
                          std::optional<std::string> description = std::nullopt) {
  api::CLIScriptInfo s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.runtime = "python";
  s.code = std::move(code);
  s.description = std::move(description);
  return s;
}

api::CLIOrgFile OrgFile(std::string id, std::string name, int64_t size, std::string description) {
  api::CLIOrgFile f;
  f.id = std::move(id);
  f.filename = std::move(name);
  f.file_size = size;
  f.content_type = "text/csv";
  f.description = std::move(description);
  return f;
}

// The library shown, its modules loaded; its families faked.
hubModel OpenLibrary(FakeWorld& world) {
  world.client.library();
  hubModel m = SignedIn(world);
  auto [opened, cmd] = Press(m, "3");
  return Settle(std::move(opened), cmd);
}

// Matches the beginning of a recorded call, so "ListModules" counts the calls of that name
// whatever their arguments, and a longer prefix also pins the arguments.
size_t CountCalls(const FakeWorld& world, std::string_view prefix) {
  size_t n = 0;
  for (const std::string& c : world.client.Calls())
    n += c.starts_with(prefix);
  return n;
}

TEST(LibraryFrameTest, TheQuickActionOpensModulesInListModeAndFetchesThem) {
  FakeWorld world;
  world.client.library().modules.result = {Module("m1", "Login flow", R"([{"type":"manual"}])")};
  hubModel m = SignedIn(world);
  // Leaves the library on another tab and in another mode, so that the checks below show the key
  // resetting both.
  m.library.libraryTabValue = libTabFiles;
  m.library.libraryModeValue = libModeDetail;
  // Press returns the command without running it. The model therefore still shows the loading
  // line, and the list arrives once Settle runs the command.
  auto [opened, cmd] = Press(m, "3");
  EXPECT_EQ(opened.currentView, viewLibrary);
  EXPECT_EQ(opened.library.libraryTabValue, libTabModules);
  EXPECT_EQ(opened.library.libraryModeValue, libModeList);
  EXPECT_TRUE(opened.library.moduleLoading);
  EXPECT_TRUE(Shows(opened, "Loading..."));
  hubModel loaded = Settle(opened, cmd);
  EXPECT_EQ(CountCalls(world, "ListModules"), 1u);
  EXPECT_FALSE(loaded.library.moduleLoading);
  EXPECT_TRUE(Shows(loaded, "▸ Login flow              1 blocks")) << Screen(loaded);
  EXPECT_TRUE(Shows(loaded, "[1 Modules]   2 Launch Vars    3 Variables    4 Scripts    5 Files "))
      << Screen(loaded);
}

TEST(LibraryFrameTest, TabKeysSwitchTabsAndEachStartsOneFetch) {
  FakeWorld world;
  hubModel m = OpenLibrary(world);
  // A case starts on one tab, presses a key and names the tab and the call it leads to. Tab and
  // the arrows wrap round at both ends: tab on the last one leads to Modules, and left on Modules
  // leads to Files. Pressing the digit of the open tab fetches its list again.
  struct Case {
    libraryTab from;
    std::string key;
    libraryTab to;
    std::string call;
  };
  for (const Case& c : std::vector<Case>{
           {libTabModules, "2", libTabLaunchVars, "ListOrgLaunchVariables"},
           {libTabModules, "3", libTabVariables, "ListGlobalVariables"},
           {libTabModules, "4", libTabScripts, "ListScripts runtime= 100 0"},
           {libTabModules, "5", libTabFiles, "ListOrgFiles 100 0"},
           {libTabScripts, "4", libTabScripts, "ListScripts"},
           {libTabFiles, "tab", libTabModules, "ListModules"},
           {libTabModules, "right", libTabLaunchVars, "ListOrgLaunchVariables"},
           {libTabLaunchVars, "L", libTabVariables, "ListGlobalVariables"},
           {libTabModules, "shift+tab", libTabFiles, "ListOrgFiles"},
           {libTabModules, "left", libTabFiles, "ListOrgFiles"},
           {libTabScripts, "H", libTabVariables, "ListGlobalVariables"},
       }) {
    SCOPED_TRACE(c.key);
    // Every case starts from a copy of the loaded model, so no case sees the loading state or the
    // tab that the one before it left.
    hubModel from = m;
    from.library.libraryTabValue = c.from;
    auto [next, cmd] = from.Update(term::Msg(LibKey(c.key)));
    EXPECT_EQ(next.library.libraryTabValue, c.to);
    EXPECT_EQ(next.library.libraryModeValue, libModeList);
    EXPECT_TRUE(Shows(next, "Loading...")) << "the tab shows its loading line";
    // Taken after the key and before the command runs: the one new call must come from the
    // command, not from Update itself.
    size_t before = world.client.Calls().size();
    RunCmd(cmd);
    auto calls = world.client.Calls();
    ASSERT_EQ(calls.size(), before + 1) << "one fetch";
    EXPECT_TRUE(calls.back().starts_with(c.call)) << calls.back();
  }
  auto [left, none] = Press(m, "esc");
  EXPECT_EQ(left.currentView, viewDashboard);
  EXPECT_FALSE(none);
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  EXPECT_TRUE(IsQuit(Press(m, "ctrl+c").second));
  // A key the frame does not use gives no command, so it cannot start a fetch by accident.
  EXPECT_FALSE(Press(m, "x").second);
}

TEST(LibraryFrameTest, TheSpinnerTurnsWhileATabLoadsAndStopsAfter) {
  FakeWorld world;
  hubModel m = OpenLibrary(world);
  // The command of the tab key carries the fetch and the first tick together, which is why its
  // messages are searched for a tick.
  auto [loading, cmd] = Press(m, "2");
  bool ticks = false;
  for (const term::Msg& msg : RunCmd(cmd))
    ticks = ticks || std::any_cast<term::SpinnerTickMsg>(&msg) != nullptr;
  EXPECT_TRUE(ticks) << "a load starts the spinner";
  // The tick is made by the model's own spinner and delivered by hand, so one turn can be looked
  // at without a running clock loop.
  auto tick = RunCmd(loading.spinner.Tick());
  ASSERT_EQ(tick.size(), 1u);
  auto [turned, next] = loading.Update(tick[0]);
  EXPECT_TRUE(next) << "the ticks go on while the tab loads";
  EXPECT_NE(turned.spinner.View(), loading.spinner.View());
  // An empty answer to the list's fetch is enough to end the loading.
  hubModel done = turned.Update(term::Msg(LaunchVarListMsg{})).first;
  // This tick comes from the spinner of the loaded model, so it is refused because nothing loads
  // any more and not because it belongs to another spinner.
  auto idle = RunCmd(done.spinner.Tick());
  EXPECT_FALSE(done.Update(idle[0]).second) << "and stop when it is done";
}

TEST(LibraryFrameTest, FramesTabsWithBannerStripFooterAndWidth) {
  FakeWorld world;
  hubModel m = OpenLibrary(world);
  // Sets the tab directly, without a fetch; the frame is drawn from the state alone.
  m.library.libraryTabValue = libTabScripts;
  std::string screen = Screen(m);
  EXPECT_NE(
      screen.find("\n   1 Modules    2 Launch Vars    3 Variables   [4 Scripts]   5 Files \n"),
      std::string::npos)
      << screen;
  EXPECT_NE(screen.find("tab next  enter detail  e edit  d delete  esc back"), std::string::npos);
  EXPECT_NE(screen.find("Create/edit script code: tamso script create <name> --runtime python "
                        "--file script.py"),
            std::string::npos);
  struct Footer {
    libraryTab tab;
    libraryMode mode;
    std::string hints;
  };
  // The hints depend on the mode first: in the detail, the form and the question they concern that
  // mode, and only in the list do they differ with what the tab offers. Modules, for example, have
  // no "e edit".
  for (const Footer& f : std::vector<Footer>{
           {libTabModules, libModeList, "tab next  enter detail  esc back"},
           {libTabLaunchVars, libModeList, "tab next  n new  e edit  d delete  esc back"},
           {libTabVariables, libModeList, "tab next  n new  e edit  d delete  esc back"},
           {libTabFiles, libModeList, "tab next  enter detail  e edit  d delete  esc back"},
           {libTabVariables, libModeDetail, "↑/↓ scroll  d delete  esc back"},
           {libTabScripts, libModeEdit, "enter save  esc cancel"},
           {libTabFiles, libModeDelete, "y confirm  n cancel"},
       }) {
    hubModel shown = m;
    shown.library.libraryTabValue = f.tab;
    shown.library.libraryModeValue = f.mode;
    EXPECT_EQ(StripAnsi(renderLibraryFooter(shown)), "  " + f.hints + "\n");
  }
  // The content width: 58 at most, the terminal less 4 below 62 columns.
  for (auto [width, rule] : std::vector<std::pair<int64_t, size_t>>{{0, 58}, {200, 58}, {40, 36}}) {
    // A width of 0 stands for a size not known yet and gives the full 58. At 40 columns the rule
    // is 40 - 4 = 36 long.
    hubModel sized = m;
    sized.width = width;
    std::string text = Screen(sized);
    std::string sep;
    for (size_t i = 0; i < rule; ++i)
      sep += "─";
    EXPECT_NE(text.find("\n  " + sep + "\n"), std::string::npos) << width;
    // The first search would also find a longer rule, since it ends on a line feed only there;
    // this one makes sure that no further dash follows at that place.
    EXPECT_EQ(text.find("\n  " + sep + "─"), std::string::npos) << width;
  }
}

TEST(LibraryModulesTest, DetailScrollsDeletesAndReturnsToTheList) {
  FakeWorld world;
  // Builds twenty blocks whose descriptions are numbered from 1, so a line on the screen tells
  // which block it shows.
  std::string blocks = "[";
  for (int i = 0; i < 20; ++i)
    blocks += std::string(i ? "," : "") + R"({"type":"instructions","step_description":"step )" +
              std::to_string(i + 1) + "\"}";
  blocks += "]";
  world.client.library().modules.result = {Module("m1", "Checkout"), Module("m2", "Search")};
  world.client.library().module_details["m2"].result = Module("m2", "Search", blocks);
  hubModel m = OpenLibrary(world);
  // The list's rows carry no blocks. Enter on the second row fetches m2 by its id, and the twenty
  // blocks come from that answer.
  m = Keys(m, {"j", "enter"});
  EXPECT_EQ(m.library.libraryModeValue, libModeDetail);
  ASSERT_TRUE(m.library.selectedModule);
  EXPECT_EQ(m.library.selectedModule->BlockCount, 20);
  EXPECT_TRUE(Shows(m, "Search  20 blocks"));
  // Before the first size message the window holds 5 block lines.
  EXPECT_TRUE(Shows(m, "  5.  Instructions  step 5\n  ↓ more"));
  EXPECT_FALSE(Shows(m, "↑ more"));
  m = Keys(m, {"j", "j"});
  // The scroll counts the lines hidden above, so a scroll of 2 makes block 3 the first one shown,
  // below the line that says there is more.
  EXPECT_EQ(m.library.moduleDetailScroll, 2);
  EXPECT_TRUE(Shows(m, "  ↑ more\n  3.  Instructions  step 3")) << Screen(m);
  // Thirty more presses would take the scroll from 2 to 32; it stops at 19, which keeps the last
  // of the twenty lines in view.
  for (int i = 0; i < 30; ++i)
    m = Keys(m, {"down"});
  EXPECT_EQ(m.library.moduleDetailScroll, 19) << "the bound is the line count at 60 less 1";
  m = Keys(m, {"k"});
  EXPECT_EQ(m.library.moduleDetailScroll, 18);
  // In the detail the digits and tab are not the frame's.
  m = Keys(m, {"2", "tab"});
  EXPECT_EQ(m.library.libraryTabValue, libTabModules);
  m = Keys(m, {"d"});
  EXPECT_EQ(m.library.libraryModeValue, libModeDelete);
  EXPECT_TRUE(Shows(m, "Delete module \"Search\"? (y/n)"));
  // While the question stands, q belongs to it and does not leave the program.
  EXPECT_FALSE(IsQuit(Press(m, "q").second));
  m = Keys(m, {"n"});
  EXPECT_EQ(m.library.libraryModeValue, libModeDetail);
  // Opening the library has already fetched the list, so the reload after the deletion is measured
  // against the count at this point.
  size_t lists = CountCalls(world, "ListModules");
  m = Keys(m, {"d", "y"});
  EXPECT_EQ(CountCalls(world, "DeleteModule m2"), 1u);
  EXPECT_EQ(CountCalls(world, "ListModules"), lists + 1) << "the list is fetched again";
  EXPECT_EQ(m.library.libraryModeValue, libModeList);
  EXPECT_FALSE(m.library.selectedModule);
  EXPECT_EQ(m.currentView, viewLibrary);
}

TEST(LibraryModulesTest, AFailedDeleteShowsItsErrorOnTheDetail) {
  FakeWorld world;
  world.client.library().modules.result = {Module("m1", "Checkout")};
  world.client.library().module_details["m1"].result = Module("m1", "Checkout");
  hubModel m = OpenLibrary(world);
  m = Keys(m, {"enter"});
  // Set after the detail has been loaded, so that it is the deletion which meets the error.
  world.client.library().fail_library = base::Error("module is used by 2 tests");
  m = Keys(m, {"d", "y"});
  // Deleting puts the library back in list mode when it succeeds; on failure the module stays
  // selected and its detail carries the message, so the user sees what was kept.
  EXPECT_EQ(m.library.libraryModeValue, libModeDetail);
  EXPECT_TRUE(m.library.selectedModule);
  EXPECT_TRUE(Shows(m, "module is used by 2 tests")) << Screen(m);
  EXPECT_TRUE(Shows(m, "No blocks defined"));
}

TEST(LibraryModulesTest, StandAloneScreensListShowAndDelete) {
  FakeWorld world;
  world.client.library().modules.result = {Module("m1", "Checkout")};
  world.client.library().module_details["m1"].result =
      Module("m1", "Checkout", R"([{"type":"validation","step_description":"total shown"}])");
  hubModel m = OpenLibrary(world);
  // The detail arrives after the user left the library: view 20 opens.
  auto [pending, cmd] = Press(m, "enter");
  // The detail's command has been created but not run when esc leaves the library. Running it
  // afterwards plays the late answer, which opens the stand-alone screen because the library is no
  // longer the current view.
  pending = Press(pending, "esc").first;
  EXPECT_EQ(pending.currentView, viewDashboard);
  m = Settle(pending, cmd);
  EXPECT_EQ(m.currentView, viewModuleDetail);
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("TAMSO  Checkout"), std::string::npos) << screen;
  EXPECT_NE(screen.find("1 blocks │"), std::string::npos) << "the count at the banner's edge";
  EXPECT_NE(screen.find("  1.  Validation  total shown"), std::string::npos);
  EXPECT_NE(screen.find("↑/↓ scroll  d delete  esc back  q quit"), std::string::npos);
  EXPECT_EQ(Keys(m, {"j"}).library.moduleDetailScroll, 0) << "j does not scroll here";
  EXPECT_TRUE(IsQuit(Press(m, "q").second));
  hubModel asked = Keys(m, {"d"});
  EXPECT_TRUE(Shows(asked, "Delete module \"Checkout\"? (y/n)"));
  EXPECT_FALSE(IsQuit(Press(asked, "q").second));
  m = Keys(asked, {"y"});
  EXPECT_EQ(CountCalls(world, "DeleteModule m1"), 1u);
  // A deletion asked for on the stand-alone detail returns to the stand-alone list, not to the
  // library or the dashboard.
  EXPECT_EQ(m.currentView, viewModuleList);
  screen = Screen(m);
  EXPECT_NE(screen.find("Modules  1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("enter view detail  esc back  q quit"), std::string::npos);
  // View 19 opens a detail in view 20; esc there returns to 19, then to the dashboard.
  m = Keys(m, {"enter"});
  EXPECT_EQ(m.currentView, viewModuleDetail);
  m = Keys(m, {"esc"});
  EXPECT_EQ(m.currentView, viewModuleList);
  EXPECT_FALSE(m.library.selectedModule);
  EXPECT_EQ(Keys(m, {"esc"}).currentView, viewDashboard);
}

TEST(LibraryModulesTest, ListRowsPadNamesCutDescriptionsAndWindowTwelve) {
  FakeWorld world;
  for (int i = 0; i < 13; ++i) {
    auto r = Module("m" + std::to_string(i), "mod" + std::to_string(i));
    // The two lengths lie on either side of the limit: 24 characters are shown whole, while 25 are
    // cut to 23 and an ellipsis.
    r.description = i == 0 ? std::string(24, 'd') : std::string(25, 'e');
    world.client.library().modules.result.push_back(r);
  }
  hubModel m = OpenLibrary(world);
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("▸ mod0                    0 blocks   " + std::string(24, 'd') + "\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("mod1                    0 blocks   " + std::string(23, 'e') + "…\n"),
            std::string::npos);
  EXPECT_EQ(screen.find("mod12 "), std::string::npos);
  // Twelve presses put the cursor on the last of the thirteen rows. With twelve rows visible the
  // window then has to leave the first one out.
  for (int i = 0; i < 12; ++i)
    m = Keys(m, {"j"});
  screen = Screen(m);
  EXPECT_EQ(screen.find("mod0 "), std::string::npos) << "rows 2 to 13 are shown";
  EXPECT_NE(screen.find("▸ mod12"), std::string::npos);
}

TEST(LibraryLaunchVarsTest, SecretEditsSendNoValueUntilOneIsTyped) {
  FakeWorld world;
  // The first variable is secret and still carries a value from the service, so the test can show
  // that this value does not reach the screen.
  world.client.library().launch_vars.result = {
      LaunchVar("lv1", "API_TOKEN", "hidden", true, "the token", 3),
      LaunchVar("lv2", "REGION", "eu-west-1-long-value", false)};
  hubModel m = OpenLibrary(world);
  m = Keys(m, {"2"});
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("▸ API_TOKEN   ********   secret   3 tests   the token"), std::string::npos)
      << screen;
  // The value has 20 characters and is cut to 15 and an ellipsis. The row ends after the test
  // count, as there is no description to add.
  EXPECT_NE(screen.find("  REGION   eu-west-1-long-…   plain   0 tests\n"), std::string::npos);
  EXPECT_NE(screen.find("Non-secret values are visible; secrets stay masked"), std::string::npos);
  EXPECT_EQ(screen.find("hidden"), std::string::npos);

  // The mask left in place: key, description and the switch, no value.
  hubModel form = Keys(m, {"e"});
  EXPECT_EQ(form.library.libraryModeValue, libModeEdit);
  EXPECT_TRUE(Shows(form, "Edit launch variable"));
  EXPECT_TRUE(Shows(form, "Secret: on"));
  // The form is filled with a mask of eight stars in place of the stored value. A mask still there
  // on saving means that the value was not touched.
  EXPECT_EQ(form.library.launchVarValueInput.Value(), "********");
  hubModel saved = Keys(form, {"enter"});
  EXPECT_EQ(CountCalls(world,
                       "UpdateOrgLaunchVariable lv1 key=API_TOKEN value=<none> "
                       "description=the token secret=true"),
            1u);
  EXPECT_EQ(saved.library.libraryModeValue, libModeList);
  EXPECT_GE(CountCalls(world, "ListOrgLaunchVariables"), 2u);

  // ctrl+s empties the mask; an empty value is refused; a typed one is sent.
  hubModel plain = Keys(form, {"ctrl+s"});
  EXPECT_EQ(plain.library.launchVarValueInput.Value(), "");
  EXPECT_TRUE(Shows(plain, "Secret: off"));
  // A refused save makes no call at all, so the total number of calls is compared and not that of
  // one name.
  size_t calls = world.client.Calls().size();
  plain = Keys(plain, {"enter"});
  EXPECT_EQ(world.client.Calls().size(), calls);
  EXPECT_EQ(plain.library.libraryModeValue, libModeEdit);
  EXPECT_EQ(Keys(plain, {"ctrl+s"}).library.launchVarValueInput.Value(), "********");
  // The cursor starts in the key field, so tab is needed to reach the value before typing.
  plain = Keys(plain, {"tab"});
  plain = Type(plain, "new-q1");
  EXPECT_TRUE(Shows(plain, "new-q1")) << "a plain value shows while typed";
  Keys(plain, {"enter"});
  EXPECT_EQ(CountCalls(world,
                       "UpdateOrgLaunchVariable lv1 key=API_TOKEN value=new-q1 "
                       "description=the token secret=false"),
            1u);

  // Typing the mask as the new plain value is refused.
  hubModel masked = Keys(form, {"ctrl+s", "tab"});
  // The field was emptied by the switch, so these stars are typed text. They are refused all the
  // same, because a value of stars cannot be told from the mask left in place.
  masked = Type(masked, "********");
  calls = world.client.Calls().size();
  Keys(masked, {"enter"});
  EXPECT_EQ(world.client.Calls().size(), calls);
}

TEST(LibraryLaunchVarsTest, TypedSecretsAreMaskedAndCreateTrimsTheKey) {
  FakeWorld world;
  hubModel m = Keys(OpenLibrary(world), {"2"});
  EXPECT_TRUE(Shows(m, "No launch variables set"));
  EXPECT_TRUE(Shows(m, "Or via CLI: tamso global launch-var list"));
  hubModel form = Keys(m, {"n"});
  EXPECT_TRUE(Shows(form, "New launch variable"));
  // The blanks around the key are typed on purpose; the call below must carry MY_KEY without them.
  form = Type(form, "  MY_KEY ");
  // The switch works from within the value field and keeps the focus there. It is set before the
  // typing starts, so the value is masked from its first character.
  form = Keys(form, {"tab", "ctrl+s"});
  form = Type(form, "p4ssw0rd");
  std::string screen = Screen(form);
  EXPECT_EQ(screen.find("p4ssw0rd"), std::string::npos) << screen;
  EXPECT_NE(screen.find("********"), std::string::npos);
  // q and digits are typed, not keys of the frame.
  form = Keys(form, {"tab"});
  form = Type(form, "q 2");
  EXPECT_EQ(form.currentView, viewLibrary);
  EXPECT_EQ(form.library.libraryTabValue, libTabLaunchVars);
  EXPECT_TRUE(IsQuit(Press(form, "ctrl+c").second)) << "ctrl+c quits from a form too";
  Keys(form, {"enter"});
  // The recorded call holds the typed value in clear text, although the screen showed stars: the
  // mask concerns the drawing and not the field.
  EXPECT_EQ(CountCalls(world,
                       "AddOrgLaunchVariable key=MY_KEY value=p4ssw0rd description=q 2 "
                       "secret=true"),
            1u);
}

TEST(LibraryLaunchVarsTest, AFailedSaveOrDeleteShowsItsErrorAndKeepsTheForm) {
  FakeWorld world;
  world.client.library().launch_vars.result = {LaunchVar("lv1", "REGION", "eu", false)};
  hubModel m = Keys(OpenLibrary(world), {"2"});
  // The error is set once the list is loaded, so the row to edit is there and the save is what
  // fails.
  world.client.library().fail_library = base::Error("key already exists");
  hubModel form = Keys(m, {"e", "tab"});
  // The plain value "eu" stands in the field, and typing adds to its end, which gives the "eu-2"
  // expected after the failed save.
  form = Type(form, "-2");
  form = Keys(form, {"enter"});
  EXPECT_EQ(form.library.libraryModeValue, libModeEdit);
  EXPECT_EQ(form.library.launchVarValueInput.Value(), "eu-2");
  EXPECT_TRUE(Shows(form, "key already exists")) << Screen(form);
  EXPECT_TRUE(Shows(form, "Edit launch variable"));
  // The form still saves once the service takes it.
  world.client.library().fail_library.reset();
  form = Keys(form, {"enter"});
  EXPECT_EQ(form.library.libraryModeValue, libModeList);
  // The message of the failed attempt goes away with the save that succeeds, so it does not
  // reappear above the list.
  EXPECT_FALSE(Shows(form, "key already exists"));

  world.client.library().fail_library = base::Error("variable is in use");
  hubModel deleted = Keys(form, {"d"});
  EXPECT_TRUE(Shows(deleted, "Delete launch variable \"REGION\"? (y/n)"));
  deleted = Keys(deleted, {"y"});
  // The question is asked from the list, so a failed deletion returns there. The row is still
  // shown, with the error beside it.
  EXPECT_EQ(deleted.library.libraryModeValue, libModeList);
  EXPECT_TRUE(Shows(deleted, "variable is in use"));
  EXPECT_TRUE(Shows(deleted, "REGION"));
}

// Values and descriptions from the service are cut between characters: an
// emoji sequence is shown whole or not at all, a letter keeps its accent.
TEST(LibraryLaunchVarsTest, ValuesAndDescriptionsAreCutBetweenCharacters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
  FakeWorld world;
  // Both limits count bytes. A value may have 16, and a longer one keeps at most 15 before the
  // ellipsis: the 18-byte sequence does not fit and leaves the ellipsis alone. In ACCENT 13
  // letters are kept, as the accented one would need bytes 14 to 16. The description keeps at most
  // 23 bytes, which is seven characters of 3 bytes.
  world.client.library().launch_vars.result = {
      LaunchVar("lv1", "FAMILY", family, false, "日本語の説明文がとても長いのでここで切れます"),
      LaunchVar("lv2", "SHORT", "ab" + family, false),
      LaunchVar("lv3", "ACCENT", std::string(13, 'a') + "e\xcc\x81xx", false),
  };
  hubModel m = Keys(OpenLibrary(world), {"2"});
  const std::string screen = Screen(m);
  EXPECT_NE(screen.find("FAMILY   …   plain"), std::string::npos) << screen;
  EXPECT_NE(screen.find("SHORT   ab…   plain"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ACCENT   " + std::string(13, 'a') + "…   plain"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("日本語の説明文…"), std::string::npos) << screen;
  // A joiner directly before the ellipsis would mean that an emoji sequence had been cut in the
  // middle.
  EXPECT_EQ(screen.find("\u200D…"), std::string::npos) << screen;
}

TEST(LibraryLaunchVarsTest, RowsWindowAndCursorAfterARefresh) {
  FakeWorld world;
  for (int i = 0; i < 20; ++i)
    world.client.library().launch_vars.result.push_back(
        LaunchVar("id" + std::to_string(i), "K" + std::to_string(i), "v", false));
  hubModel m = Keys(OpenLibrary(world), {"2"});
  // Five presses more than there are rows below the first: the cursor stops at row 19 and does not
  // run past the list or wrap round.
  for (int i = 0; i < 25; ++i)
    m = Keys(m, {"j"});
  EXPECT_EQ(m.library.launchVarCursor, 19);
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("  K8   v"), std::string::npos);
  EXPECT_EQ(screen.find("  K7   v"), std::string::npos) << "rows 8 to 19";
  // Shrinks the list held by the service while the model's cursor is still on row 19. Pressing the
  // tab's own digit then brings in the short list.
  world.client.library().launch_vars.result.resize(5);
  m = Keys(m, {"2"});
  EXPECT_EQ(m.library.launchVarCursor, 0) << "a list shorter than the cursor puts it on row 0";
}

// After an item was updated or deleted each tab reloads its list, and the
// cursor stays on a row of the list that comes back.
TEST(LibraryFrameTest, EveryTabReloadsAfterAnUpdateOrADeleteAndKeepsItsCursorInRange) {
  using fill = std::function<void(FakeWorld&, int)>;
  // Each of these functions replaces one list of the fake by n rows. They share a signature, so
  // the table can name the one that belongs to a case and the loop can call it twice, with 3 rows
  // and then with 1.
  const fill modules = [](FakeWorld& w, int n) {
    w.client.library().modules.result.clear();
    for (int i = 0; i < n; ++i)
      w.client.library().modules.result.push_back(
          Module("m" + std::to_string(i), "M" + std::to_string(i)));
  };
  const fill launch_vars = [](FakeWorld& w, int n) {
    w.client.library().launch_vars.result.clear();
    for (int i = 0; i < n; ++i)
      w.client.library().launch_vars.result.push_back(
          LaunchVar("lv" + std::to_string(i), "K" + std::to_string(i), "v", false));
  };
  // The row number becomes the last digit of the UUID, so n may be 10 at most: a second digit
  // would make the id too long to parse.
  const fill variables = [](FakeWorld& w, int n) {
    w.client.library().global_vars.result.clear();
    for (int i = 0; i < n; ++i)
      w.client.library().global_vars.result.push_back(
          GlobalVar("00000000-0000-4000-8000-00000000000" + std::to_string(i),
                    "V" + std::to_string(i), "v", false));
  };
  const fill scripts = [](FakeWorld& w, int n) {
    w.client.library().scripts.scripts.clear();
    for (int i = 0; i < n; ++i)
      w.client.library().scripts.scripts.push_back(
          Script("s" + std::to_string(i), "S" + std::to_string(i), "x"));
  };
  const fill files = [](FakeWorld& w, int n) {
    w.client.library().files.files.clear();
    for (int i = 0; i < n; ++i)
      w.client.library().files.files.push_back(
          OrgFile("f" + std::to_string(i), "F" + std::to_string(i), 1, ""));
  };
  struct Case {
    std::string name;
    std::string key;  // the tab's key
    fill items;
    std::string list_call;
    // A pointer to the member, so that one loop body can read the cursor of whichever tab the case
    // is about.
    int64_t libraryState::*cursor;
    std::function<size_t(const libraryState&)> count;
    // The answer is delivered as a message made by hand. It carries no error, so it counts as a
    // success.
    term::Msg msg;
    libraryMode mode_before;
    // An updated script or file returns to its detail, while a saved variable and every deletion
    // return to the list.
    libraryMode mode_after;
  };
  // The item lists have different element types, so the table cannot hold one kind of pointer to
  // them. This wraps each pointer in a function that returns just the size.
  auto sizeOf = [](auto member) {
    return [member](const libraryState& l) { return (l.*member).size(); };
  };
  const std::vector<Case> cases = {
      {"module deleted", "1", modules, "ListModules", &libraryState::moduleCursor,
       sizeOf(&libraryState::moduleItems), term::Msg(ModuleDeletedMsg{}), libModeDetail,
       libModeList},
      {"launch variable saved", "2", launch_vars, "ListOrgLaunchVariables",
       &libraryState::launchVarCursor, sizeOf(&libraryState::launchVarItems),
       term::Msg(LaunchVarSavedMsg{}), libModeEdit, libModeList},
      {"launch variable deleted", "2", launch_vars, "ListOrgLaunchVariables",
       &libraryState::launchVarCursor, sizeOf(&libraryState::launchVarItems),
       term::Msg(LaunchVarDeletedMsg{}), libModeDelete, libModeList},
      {"global variable saved", "3", variables, "ListGlobalVariables", &libraryState::varCursor,
       sizeOf(&libraryState::varItems), term::Msg(VariableSavedMsg{}), libModeEdit, libModeList},
      {"global variable deleted", "3", variables, "ListGlobalVariables", &libraryState::varCursor,
       sizeOf(&libraryState::varItems), term::Msg(VariableDeletedMsg{}), libModeDelete,
       libModeList},
      {"script updated", "4", scripts, "ListScripts", &libraryState::scriptCursor,
       sizeOf(&libraryState::scriptItems), term::Msg(ScriptUpdatedMsg{}), libModeEdit,
       libModeDetail},
      {"script deleted", "4", scripts, "ListScripts", &libraryState::scriptCursor,
       sizeOf(&libraryState::scriptItems), term::Msg(ScriptDeletedMsg{}), libModeDelete,
       libModeList},
      {"file updated", "5", files, "ListOrgFiles", &libraryState::fileCursor,
       sizeOf(&libraryState::fileItems), term::Msg(FileUpdatedMsg{}), libModeEdit, libModeDetail},
      {"file deleted", "5", files, "ListOrgFiles", &libraryState::fileCursor,
       sizeOf(&libraryState::fileItems), term::Msg(FileDeletedMsg{}), libModeDelete, libModeList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld world;
    c.items(world, 3);
    // The digit opens the tab and loads three rows, and two presses of j put the cursor on the
    // last one.
    hubModel m = Keys(OpenLibrary(world), {c.key, "j", "j"});
    ASSERT_EQ(c.count(m.library), 3u);
    ASSERT_EQ(m.library.*c.cursor, 2) << "the cursor on the last row";
    m.library.libraryModeValue = c.mode_before;

    // The model still holds three rows with the cursor on row 2. After the reload that row no
    // longer exists, which is the case the cursor has to survive.
    c.items(world, 1);  // the service now has one item left
    // Taken before the message, since opening the library and the tab has already fetched the list
    // once or more.
    const size_t lists_before = CountCalls(world, c.list_call);
    auto [next, reload] = m.Update(c.msg);
    ASSERT_TRUE(reload) << "a reload of the tab's list";
    // The loading state is set together with the reload command, so the tab shows its loading line
    // until the new list arrives.
    EXPECT_TRUE(libraryLoading(next));
    EXPECT_EQ(next.library.libraryModeValue, c.mode_after);
    hubModel settled = Settle(std::move(next), reload);
    EXPECT_EQ(CountCalls(world, c.list_call), lists_before + 1);
    EXPECT_EQ(c.count(settled.library), 1u) << "the list the reload brought";
    EXPECT_EQ(settled.library.*c.cursor, 0) << "the cursor is on the new list's one row";
    EXPECT_FALSE(libraryLoading(settled));
  }
}

TEST(LibraryVariablesTest, ReferencesSecretsAndEmptyPlainValues) {
  FakeWorld world;
  // The three rows differ in the secret flag: false, true and not given. The row without a flag is
  // shown as a plain value, and the secret one is masked even though it has no value at all.
  world.client.library().global_vars.result = {
      GlobalVar("0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01", "API_URL", "https://api.example.test",
                false),
      GlobalVar("1b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e02", "PASSWORD", std::nullopt, true),
      GlobalVar("2b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e03", "LONG", std::string(33, 'x'),
                std::nullopt)};
  hubModel m = Keys(OpenLibrary(world), {"3"});
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("▸ {{global.API_URL}}   https://api.example.test\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  {{global.PASSWORD}}   ********\n"), std::string::npos);
  // A value may take 32 characters here: of the 33 stored ones, 31 are kept before the ellipsis.
  EXPECT_NE(screen.find("  {{global.LONG}}   " + std::string(31, 'x') + "…\n"), std::string::npos);
  EXPECT_NE(screen.find("Or via CLI: tamso global var set NAME=VALUE"), std::string::npos);

  // The stored secret with its mask: name and switch, no value.
  hubModel form = Keys(m, {"j", "e"});
  EXPECT_TRUE(Shows(form, "Edit global variable"));
  Keys(form, {"enter"});
  // The name is sent although it did not change, while the value is left out, so the stored secret
  // stays as it is.
  EXPECT_EQ(CountCalls(world,
                       "UpdateGlobalVariable 1b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e02 name=PASSWORD "
                       "value=<none> secret=true"),
            1u);
  // Switched to plain with the mask emptied: refused until a value is typed.
  hubModel plain = Keys(form, {"ctrl+s"});
  size_t calls = world.client.Calls().size();
  Keys(plain, {"enter"});
  EXPECT_EQ(world.client.Calls().size(), calls);

  // A new plain variable may be empty; a new secret one may not.
  hubModel created = Keys(m, {"n"});
  // The cursor of a new form is in the name field. The blanks around the name are trimmed before
  // it is sent.
  created = Type(created, " EMPTY ");
  Keys(created, {"enter"});
  EXPECT_EQ(CountCalls(world, "AddGlobalVariable name=EMPTY value= secret=false"), 1u);
  calls = world.client.Calls().size();
  // Starts from the same form as the save above, as that save worked on a copy. With the switch
  // on, the empty value is refused and no call is made.
  Keys(Keys(created, {"ctrl+s"}), {"enter"});
  EXPECT_EQ(world.client.Calls().size(), calls);

  hubModel deleting = Keys(m, {"d"});
  EXPECT_TRUE(Shows(deleting, "Delete variable \"API_URL\"? (y/n)"));
  Keys(deleting, {"y"});
  EXPECT_EQ(CountCalls(world, "DeleteGlobalVariable 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01"), 1u);
}

TEST(LibraryVariablesTest, ASecretIsMaskedWhileTypedAndAFailedSaveKeepsTheForm) {
  FakeWorld world;
  hubModel m = Keys(OpenLibrary(world), {"3"});
  hubModel form = Keys(m, {"n"});
  EXPECT_TRUE(Shows(form, "New global variable"));
  form = Type(form, "DB_PASS");
  // Tab leads from the name to the value, and the switch is turned on before anything is typed
  // there.
  form = Keys(form, {"tab", "ctrl+s"});
  form = Type(form, "s3cr3t!");
  EXPECT_FALSE(Shows(form, "s3cr3t!")) << Screen(form);
  // One star for each of the seven characters typed, unlike the mask of a stored secret.
  EXPECT_TRUE(Shows(form, "*******"));
  EXPECT_TRUE(Shows(form, "Secret: on"));
  world.client.library().fail_library = base::Error("variable name already taken");
  form = Keys(form, {"enter"});
  EXPECT_EQ(form.library.libraryModeValue, libModeEdit);
  // The field keeps the text after the failure, so the user can change the name and save again
  // without typing the secret a second time.
  EXPECT_EQ(form.library.varValueInput.Value(), "s3cr3t!");
  EXPECT_TRUE(Shows(form, "variable name already taken"));
  EXPECT_FALSE(Shows(form, "s3cr3t!"));
  EXPECT_EQ(CountCalls(world, "AddGlobalVariable name=DB_PASS value=s3cr3t! secret=true"), 1u);
}

TEST(LibraryVariablesTest, ALateDeleteAnswerPutsTheLibraryInListModeOnAnyTab) {
  FakeWorld world;
  world.client.library().scripts.scripts = {Script("s1", "cleanup", "x")};
  world.client.library().script_details["s1"] = Script("s1", "cleanup", "x");
  hubModel m = Keys(OpenLibrary(world), {"4", "enter"});
  ASSERT_EQ(m.library.libraryModeValue, libModeDetail);
  // The answer concerns the variables tab but arrives while a script's detail is open. It changes
  // the mode, which all tabs share, and leaves the tab alone.
  m = m.Update(term::Msg(VariableDeletedMsg{base::Error("gone")})).first;
  EXPECT_EQ(m.library.libraryModeValue, libModeList);
  EXPECT_EQ(m.library.libraryTabValue, libTabScripts);
  // A late script detail likewise sets the detail mode of the tab shown.
  m = Keys(m, {"1"});
  // The detail is handed over while Modules is the open tab, so the footer shown afterwards is the
  // one of a module's detail.
  m = m.Update(term::Msg(ScriptDetailMsg{ScriptItem{.ID = "s1", .Name = "cleanup"}, std::nullopt}))
          .first;
  EXPECT_EQ(m.library.libraryModeValue, libModeDetail);
  EXPECT_TRUE(Shows(m, "↑/↓ scroll  d delete  esc back"));
}

TEST(LibraryScriptsTest, DetailPreviewsTwelveCodeLinesAndEditsMetadata) {
  FakeWorld world;
  // Each of the 15 lines ends in a line feed, so splitting the text gives 16 lines with an empty
  // last one. Twelve are shown and the note counts the other 4.
  std::string code;
  for (int i = 1; i <= 15; ++i)
    code += "print(" + std::to_string(i) + ")\n";
  world.client.library().scripts.scripts = {
      Script("s1", "cleanup", "x", "removes data"),
      Script("s2", "twelve", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl")};
  // The list row has the code "x" and the detail has the long text, so the preview proves that the
  // code comes from the fetched detail.
  world.client.library().script_details["s1"] = Script("s1", "cleanup", code, "removes data");
  world.client.library().script_details["s2"] =
      Script("s2", "twelve", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl");
  hubModel m = Keys(OpenLibrary(world), {"4"});
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("Scripts  2"), std::string::npos);
  EXPECT_NE(screen.find("▸ cleanup                 python       removes data"), std::string::npos)
      << screen;
  hubModel detail = Keys(m, {"enter"});
  EXPECT_EQ(CountCalls(world, "GetScript s1"), 1u);
  EXPECT_EQ(detail.library.libraryModeValue, libModeDetail);
  screen = Screen(detail);
  EXPECT_NE(screen.find("  cleanup  python\n  removes data\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("CODE PREVIEW"), std::string::npos);
  EXPECT_NE(screen.find("  print(12)\n  … 4 more lines\n"), std::string::npos)
      << "16 lines: the last one empty";
  EXPECT_EQ(screen.find("print(13)"), std::string::npos);
  // The second script has exactly 12 lines and no line feed at its end. It fills the preview, so
  // there is no note about further lines.
  screen = Screen(Keys(m, {"j", "enter"}));
  EXPECT_NE(screen.find("  l\n\n"), std::string::npos);
  EXPECT_EQ(screen.find("more lines"), std::string::npos) << "exactly 12 lines";

  hubModel form = Keys(detail, {"e"});
  EXPECT_TRUE(Shows(form, "Edit script metadata"));
  // Seven presses remove the seven letters of "cleanup", so what is typed next is the whole name.
  form = Keys(form, {"backspace", "backspace", "backspace", "backspace", "backspace", "backspace",
                     "backspace"});
  form = Type(form, "  tidy q ");
  // The second field is the description. It holds the old text, and the "!" is added to its end.
  form = Keys(form, {"tab"});
  form = Type(form, "!");
  hubModel saved = Keys(form, {"enter"});
  // Code and runtime are left out of the call, so editing the metadata cannot overwrite the script
  // itself. The name arrives without the blanks typed around it.
  EXPECT_EQ(CountCalls(world,
                       "UpdateScript s1 name=tidy q description=removes data! "
                       "code=<none> runtime=<none>"),
            1u);
  EXPECT_EQ(saved.library.libraryModeValue, libModeDetail);
  EXPECT_GE(CountCalls(world, "ListScripts"), 2u);
  // esc from the form leads to the detail; a blank name is not sent.
  EXPECT_EQ(Keys(form, {"esc"}).library.libraryModeValue, libModeDetail);
  hubModel blank = Keys(detail, {"e"});
  // One press more than the name has letters; backspace in an empty field does nothing.
  for (int i = 0; i < 8; ++i)
    blank = Keys(blank, {"backspace"});
  blank = Type(blank, "   ");
  size_t calls = world.client.Calls().size();
  Keys(blank, {"enter"});
  EXPECT_EQ(world.client.Calls().size(), calls);

  hubModel asked = Keys(detail, {"d"});
  EXPECT_TRUE(Shows(asked, "Delete script \"cleanup\"? (y/n)"));
  EXPECT_FALSE(IsQuit(Press(asked, "q").second));
  hubModel gone = Keys(asked, {"y"});
  EXPECT_EQ(CountCalls(world, "DeleteScript s1"), 1u);
  EXPECT_EQ(gone.library.libraryModeValue, libModeList);
  EXPECT_FALSE(gone.library.selectedScript);
}

TEST(LibraryScriptsTest, PreviewLinesAreCutToTheContentWidthInBytes) {
  FakeWorld world;
  world.client.library().scripts.scripts = {Script("s1", "wide", "")};
  // The limit is 58 bytes, and a longer line keeps at most 57 before the ellipsis. The third line
  // has 56 letters and then a 2-byte character, which would end at byte 58, so it is left out. In
  // the fourth, the letter and its two accents take 5 bytes after 53 and would also end at 58, so
  // all of them go.
  world.client.library().script_details["s1"] =
      Script("s1", "wide",
             std::string(58, 'a') + "\n" + std::string(59, 'b') + "\n" + std::string(56, 'c') +
                 "é√" + "\n" + std::string(53, 'd') + "e\xcc\x81\xcc\x82" + "xx");
  hubModel m = Keys(OpenLibrary(world), {"4", "enter"});
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("  " + std::string(58, 'a') + "\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  " + std::string(57, 'b') + "…\n"), std::string::npos);
  EXPECT_NE(screen.find("  " + std::string(56, 'c') + "…\n"), std::string::npos)
      << "a cut never splits a character";
  EXPECT_NE(screen.find("  " + std::string(53, 'd') + "…\n"), std::string::npos)
      << "nor a letter from its accents";
}

TEST(LibraryFilesTest, SizesDetailDescriptionEditAndDelete) {
  // A unit is used from its first full multiple on: 1023 stays in bytes and 1024 becomes 1.0 KB.
  // 1280 bytes are 1.25 KB and print as 1.2. A negative size is printed in bytes as it is.
  for (auto [size, text] : std::vector<std::pair<int64_t, std::string>>{{0, "0 B"},
                                                                        {-5, "-5 B"},
                                                                        {1023, "1023 B"},
                                                                        {1024, "1.0 KB"},
                                                                        {1280, "1.2 KB"},
                                                                        {1048576, "1.0 MB"},
                                                                        {1610612736, "1.5 GB"}}) {
    EXPECT_EQ(formatLibraryFileSize(size), text) << size;
  }
  FakeWorld world;
  // The second file tries both limits of a row: a name of 27 characters keeps 25 and an ellipsis,
  // and a description of 21 keeps 19.
  world.client.library().files.files = {
      OrgFile("f1", "users.csv", 1280, "test accounts"),
      OrgFile("f2", std::string(27, 'n'), 10, std::string(21, 'd'))};
  hubModel m = Keys(OpenLibrary(world), {"5"});
  std::string screen = Screen(m);
  EXPECT_NE(screen.find("Files  2"), std::string::npos);
  EXPECT_NE(screen.find("▸ users.csv                   1.2 KB      test accounts\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(
      screen.find("  " + std::string(25, 'n') + "…  10 B        " + std::string(19, 'd') + "…\n"),
      std::string::npos);
  hubModel detail = Keys(m, {"enter"});
  screen = Screen(detail);
  EXPECT_NE(screen.find("  users.csv\n  1.2 KB  ·  text/csv\n\n  Description:\n  test accounts\n"),
            std::string::npos)
      << screen;
  hubModel form = Keys(detail, {"e"});
  EXPECT_TRUE(Shows(form, "Edit description for users.csv"));
  // The one field of this form starts with the stored description, so the typed text is added to
  // it.
  form = Type(form, " q");
  hubModel saved = Keys(form, {"enter"});
  // The file name is left out, as this form changes the description alone.
  EXPECT_EQ(CountCalls(world, "UpdateOrgFile f1 filename=<none> description=test accounts q"), 1u);
  EXPECT_EQ(saved.library.libraryModeValue, libModeDetail);
  EXPECT_GE(CountCalls(world, "ListOrgFiles"), 2u);
  // esc from an editor opened on the list leads to the detail.
  EXPECT_EQ(Keys(m, {"e", "esc"}).library.libraryModeValue, libModeDetail);

  world.client.library().fail_library = base::Error("file is locked");
  // Opens the form again from the detail kept above, which the successful save did not change.
  hubModel failed = Keys(Keys(detail, {"e"}), {"enter"});
  EXPECT_EQ(failed.library.libraryModeValue, libModeEdit);
  EXPECT_TRUE(Shows(failed, "file is locked"));
  world.client.library().fail_library.reset();

  hubModel asked = Keys(detail, {"d"});
  EXPECT_TRUE(Shows(asked, "Delete file \"users.csv\"? (y/n)"));
  // Leaving this question with esc leads to the list, even though it was asked on the detail.
  EXPECT_EQ(Keys(asked, {"esc"}).library.libraryModeValue, libModeList);
  Keys(asked, {"y"});
  EXPECT_EQ(CountCalls(world, "DeleteOrgFile f1"), 1u);
}

// A module whose blocks nest `levels` deep through "if" branches.
std::string NestedBlocks(int levels) {
  // Each level adds an array and an object, so the text nests two deep per level: 490 levels with
  // the innermost block come to 982, and 600 come to 1202. The closing brackets are gathered
  // separately and put after the innermost block.
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += R"([{"type":"if","condition":"level )" + std::to_string(i) + R"(","thenChildren":)";
    close += "}]";
  }
  return open + R"([{"type":"instructions","step_description":"innermost"}])" + close;
}

TEST(LibraryModulesTest, AModuleTooDeepToReadSaysSo) {
  FakeWorld world;
  world.client.library().modules.result = {Module("m1", "Deep")};
  hubModel m = OpenLibrary(world);
  // The service's answer as the client reads it: past the reader's depth.
  std::string answer = R"({"result":{"id":"m1","name":"Deep","blocks":)" + NestedBlocks(600) + "}}";
  auto decoded = base::json::Decode<api::CLIModuleSingleResponse>(answer);
  // Makes sure that the reader really refuses the answer; the error used below is the one it
  // reports and not one written by the test.
  ASSERT_FALSE(decoded.ok());
  // The reader's error is wrapped in a second message, so the screen has to recognise the cause
  // beneath that outer text.
  base::Error err = base::Error::Wrap("failed to parse response", decoded.error());
  // Enter is pressed but its command is not run, so the fake's own answer does not arrive. The
  // failed answer is delivered by hand in its place.
  hubModel loading = Press(m, "enter").first;
  hubModel shown = loading.Update(term::Msg(ModuleDetailMsg{std::nullopt, err})).first;
  EXPECT_FALSE(shown.library.moduleLoading);
  EXPECT_FALSE(shown.library.selectedModule);
  EXPECT_TRUE(Shows(shown,
                    "This module's blocks are nested too deeply to show (more than 1000 "
                    "levels)."))
      << Screen(shown);
  // The stand-alone module list draws the same message from the shared library state, so switching
  // the view is enough to see it.
  hubModel list_screen = shown;
  list_screen.currentView = viewModuleList;
  EXPECT_TRUE(Shows(list_screen, "nested too deeply")) << Screen(list_screen);
  // Opening it again starts without the old message.
  EXPECT_FALSE(Press(shown, "enter").first.library.moduleErr.size());

  // Other failures keep the list as it was.
  hubModel other =
      loading.Update(term::Msg(ModuleDetailMsg{std::nullopt, base::Error("Module not found")}))
          .first;
  EXPECT_FALSE(Shows(other, "nested too deeply"));
}

TEST(LibraryModulesTest, ADeepTreeIsRenderedOncePerWidthAndScrollsFromTheCache) {
  FakeWorld world;
  world.client.library().modules.result = {Module("m1", "Deep")};
  // 490 levels stay below the reader's limit of 1000, so this tree is deep but can still be shown.
  world.client.library().module_details["m1"].result = Module("m1", "Deep", NestedBlocks(490));
  hubModel m = Keys(OpenLibrary(world), {"enter"});
  ASSERT_TRUE(m.library.selectedModule);
  // The size is set directly on the model after the detail was opened, so the next drawing needs
  // lines for a width it has not been asked for before.
  m.width = 100;
  m.height = 40;
  std::string first_frame = Screen(m);
  auto blocks = m.library.selectedModule->Blocks;
  // Two widths are kept at the same time: the lines at 60, whose number limits the scrolling, and
  // the lines at the width of the window, which are drawn.
  auto tree = m.library.moduleTrees->lines(blocks, 60);
  auto wide = m.library.moduleTrees->lines(blocks, innerW(100) + 2);
  // Compares the lines themselves, so the kept ones are known to equal a fresh rendering before
  // the checks below rely on identity.
  EXPECT_EQ(*wide, renderModuleBlockList(*blocks, innerW(100) + 2));
  for (int i = 0; i < 5; ++i)
    m = Keys(m, {"down"});
  EXPECT_EQ(m.library.moduleDetailScroll, 5);
  EXPECT_NE(Screen(m), first_frame) << "the window moved";
  // This compares pointers and not text: the same object has to come back after five scrolls and
  // several drawings. Lines rendered anew would have equal text and still fail here.
  EXPECT_EQ(m.library.moduleTrees->lines(blocks, 60), tree) << "kept, not rendered again";
  EXPECT_EQ(m.library.moduleTrees->lines(blocks, innerW(100) + 2), wide);
  // Another module replaces what was kept.
  auto other = std::make_shared<const std::vector<base::json::Value>>();
  // The cache goes by the block list it is handed. A different list, even an empty one, drops the
  // kept lines, so asking for the first tree again gives a new object.
  EXPECT_EQ(*m.library.moduleTrees->lines(other, 60), renderModuleBlockList({}, 60));
  EXPECT_NE(m.library.moduleTrees->lines(blocks, 60), tree);
}

}  // namespace
}  // namespace tamso::tui
