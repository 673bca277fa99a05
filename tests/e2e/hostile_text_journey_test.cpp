// Every surface against a service whose every name, description, message and
// error text carries terminal controls (window title, hyperlink and clipboard
// strings, cursor moves, screen clears, styles, C1 controls, bidirectional
// overrides, hidden characters and a long run): the line commands on a
// pseudo-terminal (their standard output and standard error, text and JSON)
// and the hub's screens in tmux show the words and none of the controls act.
// A new command or screen joins by adding a row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_service.h"
#include "support/fake_worker.h"
#include "support/hostile_text.h"
#include "support/run_tamso.h"
#include "support/shell_command.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;

constexpr char kHostileProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// Where a line command runs.
enum class Where {
  kProject,  // a worktree with the project and a local test file of hostile name
  kNewApp,   // a worktree with an Xcode app and no project yet (for init)
};

struct LineRow {
  std::string name;
  std::vector<std::string> args;
  std::string shown;  // a word of the service's text the terminal must show
  int exit_code = 0;  // -1: any (the run is interrupted)
  Where where = Where::kProject;
  std::vector<PtyStep> steps = {};
  std::function<void()> before = {};  // the service's answers for this run
  // The output holds a JSON document: its strings show the words of the
  // controls, escaped, and only acting controls are looked for.
  bool document = false;
};

class HostileTextJourney : public ::testing::Test {
 protected:
  HostileTextJourney() : org_(ServeHostileOrganisation(svc_)) {
    // A file name holds no "/" and at most 255 bytes: a few of the controls.
    project_.WriteTestFile(
        "local\x1b]0;HOSTILE-TITLE\x07\x1b]52;c;SE9TVElMRS1DTElQ\x07\x1b[2J\xc2\x9b"
        "1J\xe2\x80\xae",
        "test:\n    metadata:\n        name: t\n");
    // The device worker's answers about the app's container.
    using nlohmann::json;
    worker_.Set("device_state/list",
                Reply::Json({{"success", true},
                             {"userdefaults",
                              {{{"path", Hostile("Preferences.plist")},
                                {"size", 10},
                                {"keys", {Hostile("userId")}}}}},
                             {"sqlite",
                              {{{"path", Hostile("app.db")},
                                {"size", 4096},
                                {"tables", {{{"name", Hostile("users")}, {"row_count", 3}}}}}}},
                             {"errors", {Hostile("cannot read c.plist")}}}));
    worker_.Set("device_state/snapshot",
                Reply::Json({{"success", true}, {"snapshot_id", Hostile("snap")}}));
    worker_.Set("device_state/diff", Reply::Json({{"success", true},
                                                  {"from_snapshot_id", "4823"},
                                                  {"to_cursor", Hostile("cursor")},
                                                  {"userdefaults",
                                                   {{Hostile("a.plist"),
                                                     {{"added", {{Hostile("token"), "abc"}}},
                                                      {"removed", {Hostile("old")}}}}}}}));
    worker_.Set(
        "device_state/sqlite/query",
        Reply::Json({{"success", true}, {"cols", {Hostile("email")}}, {"rows", {{"a@b.c"}}}}));
    // init's Xcode project and the xcodebuild that lists its schemes.
    bin_.Write("xcodebuild",
               "#!/bin/sh\n"
               "[ \"$1\" = -list ] || exit 64\n"
               "printf 'Information about project \"Shop\":\\n    Targets:\\n        Shop\\n\\n"
               "    Schemes:\\n        Shop\\n'\n",
               0755);
  }

  std::vector<LineRow> LineRows() {
    const SampleOrganisation& o = org_.org;
    const std::string app = o.app_id;
    return {
        {"test remote", {"test", "remote"}, "Checkout"},
        {"test list (local file names)", {"test", "list"}, "local"},
        {"workflow list", {"workflow", "list"}, "Smoke"},
        {"workflow info", {"workflow", "info", o.workflow_id}, "Smoke"},
        {"app list", {"app", "list"}, "Stand-in Shop"},
        {"build list", {"build", "list"}, "Stand-in Shop"},
        {"device history", {"device", "history"}, "completed"},
        {"module list", {"module", "list"}, "Sign in"},
        {"module get", {"module", "get", org_.module_id}, "Sign in"},
        // The snippets to paste hold the name as YAML writes it: its
        // controls escaped, so no control acts and the name reads back.
        {.name = "module insert",
         .args = {"module", "insert", org_.module_id},
         .shown = "Sign in",
         .document = true},
        {"script list", {"script", "list"}, "Seed cart"},
        {"script get", {"script", "get", org_.script_id}, "Seed cart"},
        {.name = "script insert",
         .args = {"script", "insert", org_.script_id},
         .shown = "Seed cart",
         .document = true},
        {"tag list", {"tag", "list"}, "smoke"},
        {"file list", {"file", "list"}, "fixture.json"},
        {"global var list", {"global", "var", "list"}, "BASE_URL"},
        {"global launch-var list", {"global", "launch-var", "list"}, "API_URL"},
        {"run summary", {"run", "summary", org_.run_task_id}, "Checkout"},
        {"tovra brief", {"tovra", "brief", "--app", app}, "Welcome"},
        {"tovra screen", {"tovra", "screen", "scr-05", "--app", app}, "Search"},
        {"tovra search", {"tovra", "search", "checkout", "--app", app}, "Checkout"},
        {"report annotations list",
         {"report", "annotations", "list", "--session-id", org_.session_id, "--app", app},
         "Button is clipped"},
        {"device state list",
         {"device", "state", "list", "--session-id", "sess-0001"},
         "Preferences.plist"},
        {"device state snapshot",
         {"device", "state", "snapshot", "--session-id", "sess-0001"},
         "snap"},
        {"device state diff",
         {"device", "state", "diff", "--since", "4823", "--session-id", "sess-0001"},
         "token"},
        {"device state sqlite",
         {"device", "state", "sqlite", "app.db", "SELECT email FROM users", "--session-id",
          "sess-0001"},
         "email"},
        {"service error text (error line)",
         {"build", "status", "00000000-0000-4000-8000-000000000000"},
         "not found",
         1},
        {"service error text (warning)",
         {"test", "report", "c1b2c3d4-0000-4000-8000-0000000000ff"},
         "Not Found",
         -1},
        {.name = "test remote --json",
         .args = {"test", "remote", "--json"},
         .shown = "Checkout",
         .document = true},
        {.name = "workflow list --json",
         .args = {"workflow", "list", "--json"},
         .shown = "Smoke",
         .document = true},
        {"explore run --no-wait (the start line)",
         {"explore", "run", app, "--no-wait"},
         "Starting exploration of Stand-in Shop"},
        {.name = "explore run (the wait's status lines)",
         .args = {"explore", "run", app},
         .shown = "Explore running",
         .before =
             [this] {
               org_.explorations->SetNextReports({{{"execution_status", Hostile("running")},
                                                   {"tovra_status", Hostile("building")},
                                                   {"customer_status", Hostile("processing")}},
                                                  {{"execution_status", "completed"},
                                                   {"tovra_status", "completed"},
                                                   {"customer_status", "ready"}}});
             }},
        {.name = "report annotations create (the preview's error)",
         .args = {"report", "annotations", "create", "b", "--session-id", org_.session_id,
                  "--target", "t", "--preview-out", "preview.png"},
         .shown = "the preview download failed: Observation not found",
         .before =
             [this] {
               const std::string apps = "/api/v1/tovra/v2/apps/{app}/";
               svc_.Script("GET", apps + "annotation-threads/{id}",
                           {Reply::Error(404, "Thread not found")});
               svc_.Script("GET", apps + "observations/{obs}",
                           {Reply::Error(404, "Observation not found")});
             },
         .document = true},
        {.name = "sync --dry-run (the service's test ids)",
         .args = {"sync", "--dry-run"},
         .shown = "would import",
         .before =
             [this] {
               svc_.Script("GET", "/api/v1/tests/get_simple_tests",
                           {Reply::Json({{"tests",
                                          {{{"id", "\x1b]0;HOSTILE-TITLE\x07"},
                                            {"name", "Checkout"},
                                            {"version", 1}}}},
                                         {"count", 1}})});
             }},
        {"init app picker",
         {"init"},
         "Linked ios to app Stand-in Shop",
         -1,
         Where::kNewApp,
         {{"Continue to authentication and setup", keys::kEnter},
          {"Continue as", keys::kEnter},
          {"Select app for ios:", ""},
          {"Stand-in Shop", keys::kUp + keys::kEnter},
          {"Linked ios to app", keys::kCtrlC}}},
    };
  }

  RunResult RunLine(const LineRow& row) {
    TempWorktree app_tree({}, {{"apps/shop/Shop.xcodeproj/project.pbxproj", "// project\n"}});
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    return RunTamso(
        {.args = row.args,
         .env = {{"TAMSO_API_KEY", org_.org.api_key}, {"PATH", bin_.path() + ":" + path}},
         .service = &svc_,
         .cwd = row.where == Where::kProject ? project_.root() : app_tree.Path("apps/shop"),
         .timeout = std::chrono::milliseconds(120000),
         .pty = true,
         .rows = 50,
         .cols = 200,
         .steps = row.steps});
  }

  FakeService svc_;
  HostileOrganisation org_;
  TempWorktree project_{kHostileProject};
  FakeWorker worker_{svc_};
  TempDir bin_{"tamso-hostile-bin-"};
};

TEST_F(HostileTextJourney, LineCommandsOnATerminalShowTheWordsAndNoControlActs) {
  for (const LineRow& row : LineRows()) {
    SCOPED_TRACE(row.name);
    if (row.before) row.before();
    RunResult r = RunLine(row);
    if (row.exit_code >= 0) EXPECT_EQ(r.exit_code, row.exit_code) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr(row.shown)) << r.Describe() << svc_.Describe();
    EXPECT_EQ(row.document ? HostileControlTraces(r.out) : HostileTraces(r.out), "")
        << r.Describe();
  }
}

// On a terminal a document's controls are \u escapes; it decodes to what a
// pipe gets, whose bytes are the writer's as before.
TEST_F(HostileTextJourney, AJSONDocumentOnATerminalDecodesToWhatAPipeGets) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"test", "remote", "--json"}, {"workflow", "list", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult term = RunLine({.name = "", .args = args, .shown = ""});
    RunResult pipe = RunTamso({.args = args,
                               .env = {{"TAMSO_API_KEY", org_.org.api_key}},
                               .service = &svc_,
                               .cwd = project_.root()});
    ASSERT_EQ(term.exit_code, 0) << term.Describe();
    ASSERT_EQ(pipe.exit_code, 0) << pipe.Describe();
    EXPECT_THAT(pipe.out, HasSubstr("\xe2\x80\xae"));  // U+202E as the writer writes it
    EXPECT_THAT(pipe.out, HasSubstr("\xc2\x9b"));
    EXPECT_THAT(term.out, HasSubstr("\\u202e"));
    EXPECT_THAT(term.out, HasSubstr("\\u009b"));
    EXPECT_EQ(HostileControlTraces(term.out), "");
    // The terminal turns each line feed into CR LF.
    const std::string document = std::regex_replace(term.out, std::regex("\r\n"), "\n");
    EXPECT_EQ(nlohmann::json::parse(document), nlohmann::json::parse(pipe.out));
  }
}

// The SGR attributes of a styled capture that turn blinking on (the hub never
// blinks; the hostile text asks for it).
bool Blinks(const std::string& styled) {
  static const std::regex sgr("\x1b\\[([0-9;:]*)m");
  for (auto it = std::sregex_iterator(styled.begin(), styled.end(), sgr);
       it != std::sregex_iterator(); ++it) {
    std::vector<int> params;
    std::stringstream in((*it)[1].str());
    for (std::string p; std::getline(in, p, ';');)
      params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i] == 38 || params[i] == 48 || params[i] == 58) {
        i += i + 1 < params.size() && params[i + 1] == 2 ? 4 : 2;  // a colour's own numbers
      } else if (params[i] == 5 || params[i] == 6) {
        return true;
      }
    }
  }
  return false;
}

struct HubStep {
  std::string keys;  // tmux send-keys arguments
  std::string wait;  // a pattern the pane shows afterwards
};

struct HubRow {
  std::string name;
  std::vector<HubStep> steps;  // from the dashboard to the screen
};

std::vector<HubRow> HubRows() {
  return {
      {"dashboard", {{"", "QUICK ACTIONS"}, {"", "Login"}}},
      {"test list",
       {{"", "QUICK ACTIONS"}, {"/", "Browse tests"}, {"Enter", "Tests [0-9]+\n"}, {"", "Search"}}},
      {"test detail",
       {{"", "QUICK ACTIONS"},
        {"/", "Browse tests"},
        {"Enter", "Tests [0-9]+\n"},
        {"Enter", "ACTIONS"}}},
      {"workflows", {{"", "QUICK ACTIONS"}, {"1", "Smoke"}}},
      {"workflow detail", {{"", "QUICK ACTIONS"}, {"1", "Smoke"}, {"Enter", "ACTIONS"}}},
      {"workflow test sync",
       {{"", "QUICK ACTIONS"}, {"1", "Smoke"}, {"Enter", "ACTIONS"}, {"6", "Sync( failed)?: "}}},
      {"apps", {{"", "QUICK ACTIONS"}, {"2", "Stand-in Shop"}}},
      {"library modules", {{"", "QUICK ACTIONS"}, {"3", "Sign in"}}},
      {"library launch vars", {{"", "QUICK ACTIONS"}, {"3", "Sign in"}, {"2", "API_URL"}}},
      {"library variables", {{"", "QUICK ACTIONS"}, {"3", "Sign in"}, {"3", "BASE_URL"}}},
      {"library scripts", {{"", "QUICK ACTIONS"}, {"3", "Sign in"}, {"4", "Seed cart"}}},
      {"library files", {{"", "QUICK ACTIONS"}, {"3", "Sign in"}, {"5", "fixture.json"}}},
      {"tags", {{"", "QUICK ACTIONS"}, {"4", "smoke"}}},
      {"devices", {{"", "QUICK ACTIONS"}, {"5", "sess-000 \\[ios\\] running"}}},
      {"help", {{"", "QUICK ACTIONS"}, {"?", "KEYBOARD SHORTCUTS"}}},
  };
}

TEST_F(HostileTextJourney, HubScreensInARealTerminalShowTheWordsAndNoControlActs) {
  int code = 0;
  Shell("command -v tmux", &code);
  if (code != 0) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  for (const HubRow& row : HubRows()) {
    SCOPED_TRACE(row.name);
    TempDir dir("tamso-hostile-hub-");
    const std::string raw = dir.Path("raw");
    // The clipboard escape makes a paste buffer; every byte the pane gets is
    // kept in `raw`.
    TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.org.api_key}}, project_.root(), {},
                "set -g set-clipboard on\n"
                "set-hook -g after-new-session 'pipe-pane -o -t 0 \"cat >> " +
                    raw + "\"'\n");
    ASSERT_TRUE(hub.started());
    const std::string title = hub.Format("#{pane_title}");
    for (const HubStep& step : row.steps) {
      if (!step.keys.empty()) hub.Keys(step.keys);
      ASSERT_TRUE(hub.WaitForPane(step.wait)) << svc_.Describe();
    }
    const std::string styled = hub.StyledPane();
    EXPECT_EQ(HostileTraces(styled, true), "") << styled;
    EXPECT_FALSE(Blinks(styled)) << styled;
    EXPECT_EQ(hub.Format("#{pane_title}"), title);
    EXPECT_EQ(hub.Tmux("list-buffers"), "");
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(HostileTraces(bytes, true), "");
  }
}

}  // namespace
}  // namespace tamso::harness
