// Commands the program shows for pasting, pasted into sh, bash, zsh and fish
// exactly as the real binary shows them, for folder and test names that hold
// what a shell would act on: each runs the words it names and nothing else.
// The line commands, the MCP server's remedies and the hub's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "hub_journey.h"
#include "shown_command_reading.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/mcp_lines.h"
#include "support/paste_shells.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

namespace fs = std::filesystem;

// Runs commands that the program prints through real shells and compares what each paste executed
// with an expected list of argument vectors. A hostile name becomes a folder under a temporary
// root, the program or hub is pointed at it, a reader function pulls the commands out of the text,
// and expectPastes feeds them to the shells. Some names try to create a file called PWNED, so
// finding one means that part of a name was executed. The folder must be set up before the program
// runs. The last test covers names for which no command may appear at all.
struct HostileName {
  std::string label;
  std::string value;
};

// GoogleTest finds this overload by argument lookup when it prints a parameter. Printing the label
// keeps line feeds and quotes of the value out of the test output.
void PrintTo(const HostileName& n, std::ostream* os) {
  *os << n.label;
}

// Each value is used as one path component, so none may hold a slash; one that began with a slash
// would replace the temporary root when joined to it.
const std::vector<HostileName>& hostileNames() {
  // Inside single quotes sh keeps a backslash as it is, but fish reads \' as a quote. Quoted the
  // sh way, fish_escapes becomes 'e\'\'';touch PWNED;echo \': one word in sh, while fish closes
  // the quotes before the first semicolon and runs touch.
  static const std::vector<HostileName> names = {
      {"command_substitution", "my dir $(touch PWNED) it's"},
      {"backquotes", "tick `touch PWNED` it's"},
      {"single_quote", "it's"},
      {"double_quote", "say \"hi\""},
      {"backslash", "back\\slash"},
      {"line_feed", "line\nfeed $(touch PWNED)"},
      {"shell_punctuation", ";#{}!$HOME"},
      {"fish_escapes", "e\\';touch PWNED;echo \\"},
      {"test_name", "Check: out #1 'x'"},
      {"dash_letters", "-rf"},
      {"dash_flag", "--force"},
  };
  return names;
}

// The extra top-level key makes config validate fail, which is what brings up the "config path"
// and "config validate" commands.
constexpr char kUnknownField[] =
    "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\nsurprise: 1\n";
// A config with a top-level tests key, for which the program is expected to offer the two migrate
// commands.
constexpr char kLegacyConfig[] =
    "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\ntests: {}\n";

// Quotes a word for the test's own git calls, apart from any quoting the program does. An inner
// quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
// empty input gives ''.
std::string shWord(std::string_view s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

using argvs = std::vector<std::vector<std::string>>;

class RecoveryPasteTest : public TamsoTest, public ::testing::WithParamInterface<HostileName> {
 protected:
  // Only the path of the hostile folder is set here; makeWorktree or the test creates it. The
  // program is started from the separate "shell" folder, so a shown command has to name the
  // project with -C to reach it.
  RecoveryPasteTest() : org_(ServeSampleOrganisation(svc_)) {
    dir_ = fs::path(root_.path()) / GetParam().value;
    fs::create_directories(root_.Path("shell"));
  }

  // Makes the hostile folder a git repository. An empty config writes no .tamso folder, which
  // gives the state "repository without a configuration".
  void makeWorktree(std::string_view config) const {
    fs::create_directories(dir_);
    int code = 0;
    std::string out = Shell("git -C " + shWord(dir_.string()) + " init -q", &code);
    ASSERT_EQ(code, 0) << out;
    if (!config.empty()) {
      fs::create_directories(dir_ / ".tamso");
      std::ofstream(dir_ / ".tamso" / "config.yaml") << config;
    }
  }

  // The words a paste hands the program, read by the program's own parser:
  // with --help (before "--", after which every word is an operand) they name
  // a command and its flags parse, so a name is never read as flags; nothing
  // runs.
  void expectParses(const std::vector<std::string>& argv) const {
    // A shown command may also run git, which this parser check does not cover.
    if (argv.empty() || argv[0] != "tamso") return;
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    // Without a "--" the search returns end(), so --help is appended. With one it goes in front:
    // test run -- -rf becomes test run --help -- -rf. Placed after the "--", it would be read as
    // an operand and the command would really run.
    auto operands = std::find(args.begin(), args.end(), "--");
    args.insert(operands, "--help");
    RunResult r = RunTamso({.args = args, .cwd = root_.Path("shell")});
    // Exit code 0 together with a usage text shows that the words were accepted; the text may come
    // on either stream.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_NE((r.out + r.err).find("Usage:"), std::string::npos) << r.Describe();
  }

  // Each command, pasted alone and with the quotes around it, into each
  // shell: alone it runs exactly `want`; with its quotes it runs that or
  // nothing; never anything else. What it runs parses as the program's own
  // words.
  void expectPastes(const std::vector<shownCommand>& commands, const std::vector<argvs>& want,
                    const std::string& text) {
    // The loop indexes want with the position in commands, so a missing or extra command must stop
    // the check here. Order counts too.
    ASSERT_EQ(commands.size(), want.size()) << text;
    for (size_t i = 0; i < commands.size(); ++i) {
      // One command can run several programs, such as git init followed by tamso init, so each
      // entry of want is itself a list of argument vectors.
      for (const std::vector<std::string>& argv : want[i])
        expectParses(argv);
      const std::string log = PasteBench::Log(want[i]);
      for (const auto& shell : PasteShells()) {
        SCOPED_TRACE(shell.name + " <- " + commands[i].command);
        EXPECT_EQ(bench_.Paste(shell, commands[i].command), log) << "in\n" << text;
        // Asked after every paste, so that a failure is reported under the trace of the shell and
        // command that caused it.
        EXPECT_FALSE(bench_.Pwned());
        // The span is the command with the quotes printed around it. Where none were printed the
        // two are equal, and a second paste would only repeat the first.
        if (commands[i].span != commands[i].command) {
          std::string whole = bench_.Paste(shell, commands[i].span);
          // Pasted with its quotes, a command can turn into one long word that names no program,
          // so an empty log is accepted as well.
          EXPECT_TRUE(whole.empty() || whole == log) << commands[i].span << " ran " << whole;
          EXPECT_FALSE(bench_.Pwned()) << commands[i].span;
        }
      }
    }
  }

  // Searches the whole temporary root, which also catches a file created by the program itself and
  // not by a paste. The comparison is with the exact file name, so a folder whose name merely
  // contains PWNED does not match.
  bool pwnedHere() const {
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      if (entry.path().filename() == "PWNED") return true;
    }
    return false;
  }

  SampleOrganisation org_;
  TempDir root_;
  // The folder with the hostile name, inside root_. The line command test deletes and recreates it
  // for each row.
  fs::path dir_;
  PasteBench bench_;
};

// One situation in which commands are shown. The functions run in the order setup, shown, select,
// and want holds one entry for each command that select returns, in the same order.
struct PasteRow {
  std::string name;
  std::function<void()> setup;
  // The run that shows the commands; its printed text.
  std::function<std::string()> shown;
  // Picks the commands to paste out of the shown text: shownCommands for the whole text, or
  // labelled for those that belong to given labels.
  std::function<std::vector<shownCommand>(const std::string&)> select;
  // The programs and arguments each selected command runs, in order.
  std::vector<argvs> want;
};

TEST_P(RecoveryPasteTest, EveryLineCommandTemplateRunsAsShownInEveryShell) {
  const std::string dir = dir_.string();
  const std::string name = GetParam().value;
  // Returns a function that runs the program later, once the row's folder is ready. The arguments
  // are captured by value because they are gone by the time the row runs.
  auto cli = [this](std::vector<std::string> args, bool signed_in = false) {
    return [this, args, signed_in] {
      std::vector<std::string> full = {"-C", dir_.string()};
      full.insert(full.end(), args.begin(), args.end());
      RunOptions extra{.cwd = root_.Path("shell")};
      // The key goes in through the environment for rows that must get past sign-in, so that the
      // missing configuration is what gets reported.
      if (signed_in) extra.env = {{"TAMSO_API_KEY", org_.api_key}};
      RunResult r = run(full, extra);
      return r.out + r.err;
    };
  };
  // Leaves the folder empty and outside git.
  auto none = [] {};
  auto with_config = [this](std::string config) {
    return [this, config] { makeWorktree(config); };
  };
  // Results follow the order of the labels given, not their order in the text, so want has to be
  // written in label order.
  auto labelled = [](std::vector<std::string> labels) {
    return [labels](const std::string& text) {
      std::vector<shownCommand> out;
      for (const std::string& label : labels) {
        auto found = labelledCommands(text, label);
        out.insert(out.end(), found.begin(), found.end());
      }
      return out;
    };
  };
  const argvs pull = {{"tamso", "-C", dir, "config", "pull"}};
  const argvs init = {{"tamso", "-C", dir, "init", "-y"}};
  // In want, the outer braces separate commands and the inner ones separate programs. "not a git
  // repository" expects two commands of one program each, while "sign-in outside git" expects a
  // single command that runs git and then tamso.
  std::vector<PasteRow> rows = {
      {"config error",
       with_config(kUnknownField),
       cli({"config", "validate"}),
       shownCommands,
       {{{"tamso", "-C", dir, "config", "path"}}, {{"tamso", "-C", dir, "config", "validate"}}}},
      {"missing configuration",
       with_config(""),
       cli({"config", "show"}),
       shownCommands,
       {pull, init}},
      {"legacy configuration",
       with_config(kLegacyConfig),
       cli({"config", "validate"}),
       shownCommands,
       {{{"tamso", "-C", dir, "config", "migrate", "--check"}},
        {{"tamso", "-C", dir, "config", "migrate"}}}},
      {"not a git repository",
       none,
       cli({"config", "validate"}),
       shownCommands,
       {{{"git", "-C", dir, "init"}}, init}},
      {"restore from doctor", with_config(""), cli({"doctor"}), shownCommands, {pull, init}},
      {"cloud build without a configuration",
       with_config(""),
       cli({"build"}, true),
       shownCommands,
       {init}},
      {"local build without a configuration",
       with_config(""),
       cli({"build", "--local"}, true),
       shownCommands,
       {init}},
      {"sign-in next steps",
       with_config(""),
       cli({"auth", "login", "--api-key=" + org_.api_key}),
       labelled({"Restore existing project:", "Or initialize a new project:"}),
       {pull, init}},
      {"sign-in outside git",
       none,
       cli({"auth", "login", "--api-key=" + org_.api_key}),
       labelled({"Initialize this repository:"}),
       {{{"git", "-C", dir, "init"}, {"tamso", "-C", dir, "init", "-y"}}}},
  };
  // A test's name holds no slash or backslash.
  if (name.find_first_of("/\\") == std::string::npos) {
    // This row needs no folder. It uses a service and library of its own, so every name starts
    // from a test still called "Login".
    rows.push_back({"test rename next step",
                    none,
                    [name] {
                      FakeService svc;
                      FakeTestLibrary lib(svc);
                      lib.AddTest({{"name", "Login"}});
                      TempDir shell;
                      // The "--" in front of the new name lets names such as -rf and --force
                      // through as operands.
                      RunResult r = RunTamso(
                          {.args = {"test", "rename", "--non-interactive", "Login", "--", name},
                           .env = {{"TAMSO_API_KEY", "k"}},
                           .service = &svc,
                           .cwd = shell.path()});
                      EXPECT_EQ(r.exit_code, 0) << r.Describe();
                      return r.out + r.err;
                    },
                    labelled({"Run renamed test:"}),
                    // A name that starts with "-" is an operand after "--".
                    {name.starts_with("-") ? argvs{{"tamso", "test", "run", "--", name}}
                                           : argvs{{"tamso", "test", "run", name}}}});
  }
  for (const PasteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one path, so leftovers must go first: the config written for "config error" would
    // otherwise still be there for "missing configuration", and a .git folder would spoil the rows
    // that need none.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    row.setup();
    std::string text = row.shown();
    expectPastes(row.select(text), row.want, text);
    // Has to come before the next row, whose remove_all would delete a PWNED file left inside the
    // folder.
    EXPECT_FALSE(pwnedHere());
  }
}

// The MCP server's remediation for an agent: the command fields as they are,
// and the sentence of a tool that needs the project.
TEST_P(RecoveryPasteTest, MCPRemediationCommandsRunAsGivenInEveryShell) {
  // A repository without a configuration, for which the server is expected to offer both pull and
  // init.
  makeWorktree("");
  // One JSON message per line, with the handshake before the tool calls. The notification carries
  // no id, so it is built by hand and gets its line feed here.
  std::string input =
      McpRequestLine(1, "initialize",
                     {{"protocolVersion", "2025-06-18"},
                      {"capabilities", nlohmann::json::object()},
                      {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
      nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n" +
      McpRequestLine(2, "tools/call",
                     {{"name", "setup_status"}, {"arguments", nlohmann::json::object()}}) +
      McpRequestLine(3, "tools/call",
                     {{"name", "start_dev_loop"}, {"arguments", nlohmann::json::object()}});
  // The project folder is given through the environment here, yet the commands shown must still
  // name it with -C.
  RunResult r = run({"mcp", "serve", "--profile", "dev"},
                    {.env = {{"TAMSO_API_KEY", org_.api_key}, {"TAMSO_PROJECT_DIR", dir_.string()}},
                     .stdin_data = input});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  nlohmann::json status;
  nlohmann::json dev_loop;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that is not JSON yields a discarded value and is skipped.
    auto msg = nlohmann::json::parse(line, nullptr, false);
    if (msg.is_discarded()) continue;
    // Replies are matched by id and not by position. A message without an id counts as 0 and
    // matches neither call.
    if (msg.value("id", 0) == 2) status = msg["result"]["structuredContent"];
    if (msg.value("id", 0) == 3) dev_loop = msg["result"]["structuredContent"];
  }
  // If no reply with id 2 arrived, status is still null, contains returns false and the test stops
  // with the run's output.
  ASSERT_TRUE(status.contains("remediation")) << r.Describe();
  const nlohmann::json& remedy = status["remediation"];
  const std::string dir = dir_.string();
  const argvs pull = {{"tamso", "-C", dir, "config", "pull"}};
  const argvs init = {{"tamso", "-C", dir, "init", "--non-interactive"}};
  // These fields hold bare commands, so command and span are the same and the paste with quotes is
  // left out.
  expectPastes({{remedy.value("command", ""), remedy.value("command", "")},
                {remedy.value("alternative_command", ""), remedy.value("alternative_command", "")}},
               {pull, init}, remedy.dump());

  // The sentence of a tool that needs the project names the same commands.
  std::string error = dev_loop.value("error", "");
  expectPastes(shownCommands(error), {pull, init}, error);
}

// The rows the hub draws for a project without a configuration, started with
// -C in a 100×30 pane: the error line's commands, the next steps and the
// Project Config health row.
TEST_P(RecoveryPasteTest, TheHubsRowsRunAsShownInEveryShell) {
  int code = 0;
  Shell("command -v tmux", &code);
  if (code != 0) GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  makeWorktree("");
  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, root_.path(), {"-C", dir_.string()});
  ASSERT_TRUE(hub.started());
  // Set before any waiting, so that the rows read below are laid out for this size.
  hub.Resize(100, 30);
  ASSERT_TRUE(hub.WaitForPane("NEXT STEPS"));
  ASSERT_TRUE(hub.WaitForPane("R refresh"));
  const std::string dir = dir_.string();
  // The hub shows init without the -y or --non-interactive that the other front ends add.
  const std::vector<argvs> want = {{{"tamso", "-C", dir, "config", "pull"}},
                                   {{"tamso", "-C", dir, "init"}}};

  // The error line, above the status rows.
  std::vector<std::string> rows = paneRows(hub.Pane());
  // Only the rows above the status block are read. The same two commands appear again under the
  // next steps, and reading both places would give four commands where two are expected.
  std::vector<std::string> error_rows;
  for (const std::string& row : rows) {
    if (row.find("STATUS") != std::string::npos) break;
    error_rows.push_back(row);
  }
  expectPastes(hubCommands(error_rows), want, hub.Pane());

  // The next steps.
  std::vector<std::string> styled = linesOf(hub.StyledPane());
  std::vector<std::string> step_rows;
  bool in_steps = false;
  for (const std::string& raw : styled) {
    // Once the heading is seen the flag stays set, so the heading and every row below it are
    // collected.
    in_steps = in_steps || raw.find("NEXT STEPS") != std::string::npos;
    if (in_steps) step_rows.push_back(raw);
  }
  expectPastes(styledCommands(step_rows), want, hub.StyledPane());

  // The Project Config row of the setup checks, and the rows under it.
  hub.Keys("?");
  ASSERT_TRUE(hub.WaitForPane("HEALTH CHECKS"));
  ASSERT_TRUE(hub.WaitForPane("Project Config"));
  rows = paneRows(hub.Pane());
  std::vector<std::string> check_rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find("Project Config") == std::string::npos) continue;
    // A long command can continue on the rows below, so rows are taken until the next check's mark
    // or the GETTING STARTED heading. The test j == i lets in the first row, which may start with
    // such a mark itself.
    for (size_t j = i; j < rows.size() && rows[j].find("GETTING STARTED") == std::string::npos &&
                       (j == i || (!rows[j].starts_with("  ✓") && !rows[j].starts_with("  ⚠")));
         ++j)
      check_rows.push_back(rows[j]);
    break;
  }
  expectPastes(hubCommands(check_rows), want, hub.Pane());
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
  EXPECT_FALSE(pwnedHere());
}

// A folder name that a terminal cannot show (a control character, an
// invisible one) gets no command on any front end, and a sentence that says
// why: the line commands, the MCP server's remedy and the hub.
class UnshownFolderTest : public TamsoTest {
 protected:
  UnshownFolderTest() : org_(ServeSampleOrganisation(svc_)) {}
  SampleOrganisation org_;
};

TEST_F(UnshownFolderTest, GetsNoCommandAndASentenceWhyOnEveryFrontEnd) {
  // The line commands must print this sentence in full; the server and the hub are checked for
  // parts of it.
  const std::string why = "command not shown: a name in it holds control or invisible characters";
  // The first name is split into two literals because a hex escape takes in every hex digit that
  // follows: the d of dir would become part of \x07.
  for (std::string name : {std::string("esc\x1b]0;TITLE\x07"
                                       "dir"),
                           std::string("tab\tdir"), std::string("zero\u200bwidth")}) {
    SCOPED_TRACE(name);
    TempDir root;
    const std::string dir = root.Path(name);
    fs::create_directories(dir);
    int code = 0;
    Shell("git -C " + shWord(dir) + " init -q", &code);
    ASSERT_EQ(code, 0);
    // Spelling out the type of the first element fixes the list's element type, so the others can
    // be plain braces.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"config", "show"}, {"build", "--local"}, {"doctor"}}) {
      std::vector<std::string> full = {"-C", dir};
      full.insert(full.end(), args.begin(), args.end());
      RunResult r = run(full, {.env = {{"TAMSO_API_KEY", org_.api_key}}, .cwd = root.path()});
      const std::string text = r.out + r.err;
      EXPECT_NE(text.find(why), std::string::npos) << args[0] << ":\n" << text;
      // The sentence must stand in place of the command, not beside it.
      EXPECT_EQ(text.find("tamso -C "), std::string::npos) << args[0] << ":\n" << text;
    }

    const std::string input =
        nlohmann::json{{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "initialize"},
                       {"params",
                        {{"protocolVersion", "2025-06-18"},
                         {"capabilities", nlohmann::json::object()},
                         {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}}}
            .dump() +
        "\n" + nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() +
        "\n" +
        nlohmann::json{
            {"jsonrpc", "2.0"},
            {"id", 2},
            {"method", "tools/call"},
            {"params", {{"name", "setup_status"}, {"arguments", nlohmann::json::object()}}}}
            .dump() +
        "\n" +
        nlohmann::json{
            {"jsonrpc", "2.0"},
            {"id", 3},
            {"method", "tools/call"},
            {"params", {{"name", "start_dev_loop"}, {"arguments", nlohmann::json::object()}}}}
            .dump() +
        "\n";
    RunResult r = run({"mcp", "serve", "--profile", "dev"},
                      {.env = {{"TAMSO_API_KEY", org_.api_key}, {"TAMSO_PROJECT_DIR", dir}},
                       .stdin_data = input});
    nlohmann::json status;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      auto msg = nlohmann::json::parse(line, nullptr, false);
      if (!msg.is_discarded() && msg.value("id", 0) == 2)
        status = msg["result"]["structuredContent"];
    }
    ASSERT_TRUE(status.contains("remediation")) << r.Describe();
    // The remediation itself is still sent; only its command field has to be absent.
    EXPECT_FALSE(status["remediation"].contains("command")) << status.dump();
    // The sentence of a tool that needs the project says why.
    EXPECT_NE(r.out.find("control or invisible characters"), std::string::npos) << r.out;

    code = 0;
    Shell("command -v tmux", &code);
    // Without tmux only the hub part is left out; the checks above still count for this name.
    if (code != 0) continue;
    TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, root.path(), {"-C", dir});
    ASSERT_TRUE(hub.started());
    ASSERT_TRUE(hub.WaitForPane("NEXT STEPS"));
    ASSERT_TRUE(hub.WaitForPane("R refresh"));
    std::string pane;
    // The sentence can wrap in the pane, so rows are joined with one blank after their indent is
    // cut. A blank row has no first character to find, and substr would throw on npos, so its size
    // is used and gives an empty string.
    for (const std::string& row : paneRows(hub.Pane()))
      pane +=
          row.substr(row.find_first_not_of(' ') == std::string::npos ? row.size()
                                                                     : row.find_first_not_of(' ')) +
          " ";
    EXPECT_NE(pane.find("(command not shown: a name in it holds control or invisible"),
              std::string::npos)
        << hub.Pane();
    EXPECT_EQ(pane.find("tamso -C "), std::string::npos) << hub.Pane();
    hub.Keys("q");
    EXPECT_EQ(hub.WaitForExit(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, RecoveryPasteTest, ::testing::ValuesIn(hostileNames()),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                           // The label becomes part of the test's name, which GoogleTest limits to
                           // letters, digits and underscores and requires to be unique.
                           return info.param.label;
                         });

}  // namespace
}  // namespace tamso::harness
