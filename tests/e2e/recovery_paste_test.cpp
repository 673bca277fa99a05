// Recovery commands pasted into a shell exactly as the program shows them, in a
// project directory whose name holds a command substitution, a single quote
// and a blank: the pasted text runs that command with the directory as one
// argument, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

namespace fs = std::filesystem;

constexpr char kHostileName[] = "my dir $(touch PWNED) it's";
constexpr char kUnknownField[] =
    "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\nsurprise: 1\n";

std::string shWord(std::string_view s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A command as the user selects it, and the span of the text that shows it
// (its quotes included).
struct shownCommand {
  std::string command;
  std::string span;
};

// The commands naming the project directory that a user would select in
// the text: those between the quotes of a sentence (', ` or ") that open
// right before "tamso " or "git ", and those on a line of their own.
std::vector<shownCommand> shownCommands(const std::string& text) {
  std::vector<shownCommand> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos &&
        (line.compare(lead, 9, "tamso -C ") == 0 || line.compare(lead, 7, "git -C ") == 0)) {
      out.push_back({line.substr(lead), line.substr(lead)});
      continue;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      char d = line[i];
      if (d != '\'' && d != '`' && d != '"') continue;
      if (line.compare(i + 1, 6, "tamso ") != 0 && line.compare(i + 1, 4, "git ") != 0) continue;
      size_t end = line.find(d, i + 1);
      if (end == std::string::npos) break;
      std::string command = line.substr(i + 1, end - i - 1);
      if (command.find(" -C ") != std::string::npos) {
        out.push_back({command, line.substr(i, end + 1 - i)});
      }
      i = end;
    }
  }
  return out;
}

// The command after a next-steps label ("  Label:  command").
std::vector<shownCommand> labelledCommands(const std::string& text, const std::string& label) {
  std::vector<shownCommand> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(label);
    if (at == std::string::npos) continue;
    size_t start = line.find_first_not_of(' ', at + label.size());
    if (start != std::string::npos) out.push_back({line.substr(start), line.substr(start)});
  }
  return out;
}

class RecoveryPasteTest : public TamsoTest {
 protected:
  RecoveryPasteTest() : org_(ServeSampleOrganisation(svc_)) {
    dir_ = fs::path(root_.path()) / kHostileName;
    fs::create_directories(dir_);
    fs::create_directories(fs::path(root_.path()) / "shell");
    std::string recorder = "#!/bin/sh\nprintf '%s' \"$(basename \"$0\")\" >> " + shWord(log()) +
                           "\nfor a in \"$@\"; do printf '<%s>' \"$a\" >> " + shWord(log()) +
                           "; done\necho >> " + shWord(log()) + "\n";
    bin_.Write("tamso", recorder, 0755);
    bin_.Write("git", recorder, 0755);
  }

  void makeWorktree(std::string_view config) const {
    int code = 0;
    std::string out = Shell("git -C " + shWord(dir_.string()) + " init -q", &code);
    ASSERT_EQ(code, 0) << out;
    if (!config.empty()) {
      fs::create_directories(dir_ / ".tamso");
      std::ofstream(dir_ / ".tamso" / "config.yaml") << config;
    }
  }

  std::string log() const { return bin_.Path("argv.log"); }

  // What the recorders saw when sh ran the pasted text from the user's shell
  // directory with them first on PATH.
  std::string paste(const std::string& text) const {
    fs::remove(log());
    int code = 0;
    Shell("cd " + shWord(root_.Path("shell")) + " && PATH=" + shWord(bin_.path()) +
              ":\"$PATH\" sh -c " + shWord(text) + " >/dev/null 2>&1",
          &code);
    std::ifstream in(log());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool pwned() const {
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
      if (entry.path().filename() == "PWNED") return true;
    }
    return false;
  }

  std::string argv(const std::string& program, const std::vector<std::string>& args) const {
    std::string out = program;
    for (const std::string& a : args)
      out += "<" + a + ">";
    return out + "\n";
  }

  void expectEveryCommandRunsAsShown();

  SampleOrganisation org_;
  TempDir root_;
  TempDir bin_;
  fs::path dir_;
};

struct PasteCase {
  std::string name;
  std::function<void()> setup;
  // The run that shows the recovery; its printed text.
  std::function<std::string()> shown;
  std::function<std::vector<shownCommand>(const std::string&)> select;
  // The argv records of each selected command, in order.
  std::vector<std::vector<std::pair<std::string, std::vector<std::string>>>> want;
};

TEST_F(RecoveryPasteTest, EveryShownRecoveryCommandRunsAsShownAndNothingElse) {
  // The second name holds a backquote too: no quotes fit around its commands.
  for (std::string name : {std::string(kHostileName), std::string("tick `touch PWNED` it's")}) {
    SCOPED_TRACE(name);
    dir_ = fs::path(root_.path()) / name;
    expectEveryCommandRunsAsShown();
  }
}

void RecoveryPasteTest::expectEveryCommandRunsAsShown() {
  const std::string dir = dir_.string();
  auto cli = [this](std::vector<std::string> args) {
    return [this, args] {
      std::vector<std::string> full = {"-C", dir_.string()};
      full.insert(full.end(), args.begin(), args.end());
      RunResult r = run(full, {.cwd = root_.Path("shell")});
      return r.out + r.err;
    };
  };
  auto none = [] {};
  auto with_config = [this](std::string config) {
    return [this, config] { makeWorktree(config); };
  };
  const std::vector<PasteCase> cases = {
      {"config error",
       with_config(kUnknownField),
       cli({"config", "validate"}),
       shownCommands,
       {{{"tamso", {"-C", dir, "config", "path"}}},
        {{"tamso", {"-C", dir, "config", "validate"}}}}},
      {"missing configuration",
       with_config(""),
       cli({"config", "show"}),
       shownCommands,
       {{{"tamso", {"-C", dir, "config", "pull"}}}, {{"tamso", {"-C", dir, "init", "-y"}}}}},
      {"not a git repository",
       none,
       cli({"config", "validate"}),
       shownCommands,
       {{{"git", {"-C", dir, "init"}}}, {{"tamso", {"-C", dir, "init", "-y"}}}}},
      {"restore from doctor",
       with_config(""),
       cli({"doctor"}),
       shownCommands,
       {{{"tamso", {"-C", dir, "config", "pull"}}}, {{"tamso", {"-C", dir, "init", "-y"}}}}},
      {"sign-in next steps",
       with_config(""),
       cli({"auth", "login", "--api-key=" + org_.api_key}),
       [](const std::string& text) {
         auto restore = labelledCommands(text, "Restore existing project:");
         auto create = labelledCommands(text, "Or initialize a new project:");
         restore.insert(restore.end(), create.begin(), create.end());
         return restore;
       },
       {{{"tamso", {"-C", dir, "config", "pull"}}}, {{"tamso", {"-C", dir, "init", "-y"}}}}},
      {"sign-in outside git",
       none,
       cli({"auth", "login", "--api-key=" + org_.api_key}),
       [](const std::string& text) {
         return labelledCommands(text, "Initialize this repository:");
       },
       {{{"git", {"-C", dir, "init"}}, {"tamso", {"-C", dir, "init", "-y"}}}}},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.setup();
    std::string text = c.shown();
    std::vector<shownCommand> commands = c.select(text);
    ASSERT_EQ(commands.size(), c.want.size()) << text;
    for (size_t i = 0; i < commands.size(); ++i) {
      std::string want;
      for (const auto& [program, args] : c.want[i])
        want += argv(program, args);
      EXPECT_EQ(paste(commands[i].command), want) << commands[i].command << "\nin\n" << text;
      EXPECT_FALSE(pwned()) << commands[i].command;
      // Pasted with the quotes around it, the span runs the command or nothing.
      std::string whole = paste(commands[i].span);
      EXPECT_TRUE(whole.empty() || whole == want) << commands[i].span << " ran " << whole;
      EXPECT_FALSE(pwned()) << commands[i].span;
    }
  }
}

// The MCP server's remediation for an agent: the command fields as they are,
// and the sentence of a tool that needs the project.
TEST_F(RecoveryPasteTest, MCPRemediationCommandsRunAsGiven) {
  makeWorktree("");
  auto request = [](int id, const std::string& method, nlohmann::json params) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}
               .dump() +
           "\n";
  };
  std::string input =
      request(1, "initialize",
              {{"protocolVersion", "2025-06-18"},
               {"capabilities", nlohmann::json::object()},
               {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}}) +
      nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n" +
      request(2, "tools/call",
              {{"name", "setup_status"}, {"arguments", nlohmann::json::object()}}) +
      request(3, "tools/call",
              {{"name", "start_dev_loop"}, {"arguments", nlohmann::json::object()}});
  RunResult r = run({"mcp", "serve", "--profile", "dev"},
                    {.env = {{"TAMSO_API_KEY", org_.api_key}, {"TAMSO_PROJECT_DIR", dir_.string()}},
                     .stdin_data = input});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  nlohmann::json status;
  nlohmann::json dev_loop;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    auto msg = nlohmann::json::parse(line, nullptr, false);
    if (msg.is_discarded()) continue;
    if (msg.value("id", 0) == 2) status = msg["result"]["structuredContent"];
    if (msg.value("id", 0) == 3) dev_loop = msg["result"]["structuredContent"];
  }
  ASSERT_TRUE(status.contains("remediation")) << r.Describe();
  const nlohmann::json& remedy = status["remediation"];
  const std::string dir = dir_.string();
  EXPECT_EQ(paste(remedy.value("command", "")), argv("tamso", {"-C", dir, "config", "pull"}))
      << remedy.dump();
  EXPECT_EQ(paste(remedy.value("alternative_command", "")),
            argv("tamso", {"-C", dir, "init", "--non-interactive"}))
      << remedy.dump();
  EXPECT_FALSE(pwned());

  // The sentence of a tool that needs the project names the same commands.
  std::vector<shownCommand> shown = shownCommands(dev_loop.value("error", ""));
  ASSERT_EQ(shown.size(), 2u) << dev_loop.dump();
  EXPECT_EQ(paste(shown[0].command), argv("tamso", {"-C", dir, "config", "pull"}));
  EXPECT_EQ(paste(shown[1].command), argv("tamso", {"-C", dir, "init", "--non-interactive"}));
  for (const shownCommand& c : shown) {
    std::string whole = paste(c.span);
    EXPECT_TRUE(whole.empty() || whole == paste(c.command)) << c.span << " ran " << whole;
  }
  EXPECT_FALSE(pwned());
}

}  // namespace
}  // namespace tamso::harness
