// The README's first ten minutes, run as written: its first block starts the
// stand-in, whose export lines go before each command of its second block, as
// a user pastes them into a second terminal; the commands run one after the
// other in bash, in a fresh home and an empty folder, the bare `tamso` (the
// hub) on a pseudo-terminal, quit with q. Each command shows what the README
// says it does: the run's steps, and the run itself in its status and report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_browser.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kHeading[] = "## The first ten minutes";
constexpr char kStart[] = "scripts/demo-run --serve";

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(const std::string& line) {
  const size_t from = line.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return line.substr(from, line.find_last_not_of(' ') - from + 1);
}

// The lines of each fenced block of the section under `heading`, up to the
// next heading of its level; blank lines and comments left out.
std::vector<std::vector<std::string>> FencedBlocks(const std::string& markdown,
                                                   const std::string& heading) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream lines(markdown);
  bool in_section = false, in_block = false;
  for (std::string line; std::getline(lines, line);) {
    if (!in_block && line.rfind("## ", 0) == 0) {
      in_section = line == heading;
      continue;
    }
    if (!in_section) continue;
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      if (in_block) blocks.emplace_back();
      continue;
    }
    const std::string command = Trimmed(line);
    if (in_block && !command.empty() && command[0] != '#') blocks.back().push_back(command);
  }
  return blocks;
}

// The lines a README command shows (in standard output or error) when it
// does what the README says; "@TASK@" stands for the run's task id.
struct Shows {
  std::string command;
  std::vector<std::string> lines;
};

const std::vector<Shows>& ReadmeCommandsShow() {
  static const std::vector<Shows> shows = {
      {"tamso auth login", {"Successfully authenticated as dev@stand-in.invalid"}},
      {"git init", {"Initialized empty Git repository"}},
      {"tamso init -y", {"Commit .tamso/config.yaml and .tamso/tests/"}},
      {"tamso test pull --all", {"login: pulled v1", "checkout: pulled v1", "search: pulled v1"}},
      {"tamso test run login --no-open",
       {"running [1/4 steps] → Open sign-in", "completed [4/4 steps]", "taskId=@TASK@"}},
      {"tamso test status login", {"Steps:           4/4 passed", "taskId=@TASK@"}},
      {"tamso test report login",
       {" 1  launch_app    Launch the app ", " 2  tap           Open sign-in ",
        " 3  input         Enter credentials ", " 4  tap           Submit ", "taskId=@TASK@"}},
      {"tamso", {"QUICK ACTIONS"}},
  };
  return shows;
}

// The task id of the first report address in text ("taskId=<id>").
std::string TaskIDIn(const std::string& text) {
  const size_t at = text.find("taskId=");
  if (at == std::string::npos) return "";
  const size_t from = at + 7;
  return text.substr(from, text.find_first_of(" \n\r", from) - from);
}

std::string WithTask(std::string line, const std::string& task) {
  if (size_t at = line.find("@TASK@"); at != std::string::npos) line.replace(at, 6, task);
  return line;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

#ifdef TAMSO_STAND_IN_PATH

TEST(StandInReadme, FirstTenMinutesRunAsWritten) {
  const std::vector<std::vector<std::string>> blocks =
      FencedBlocks(ReadFileText(SourceDir() + "/README.md"), kHeading);
  ASSERT_EQ(blocks.size(), 2u) << "README.md: two fenced blocks under \"" << kHeading << "\"";
  ASSERT_EQ(blocks[0].size(), 1u);
  ASSERT_FALSE(blocks[1].empty());

  // scripts/demo-run --serve builds the demo tree and runs its stand-in with
  // the arguments that follow; here the test tree's stand-in runs them.
  const std::string& start = blocks[0][0];
  ASSERT_THAT(start, StartsWith(kStart));
  PtySession stand_in(TAMSO_STAND_IN_PATH,
                      {.args = Words(start.substr(std::string(kStart).size())), .cols = 200});
  ASSERT_TRUE(stand_in.WaitForText("export TAMSO_API_KEY=")) << stand_in.Screen();
  std::string exports;
  {
    std::istringstream screen(stand_in.Screen());
    for (std::string line; std::getline(screen, line);) {
      if (Trimmed(line).rfind("export ", 0) == 0) exports += Trimmed(line) + "\n";
    }
  }

  TempDir home("readme-home-");
  TempDir folder("readme-folder-");
  TempDir bin("readme-bin-");
  std::filesystem::create_symlink(TamsoBinary(), bin.Path("tamso"));
  FakeBrowser browser;
  const RunOptions base{.env = {{"PATH", bin.path() + ":" + browser.PathValue()}},
                        .browser = &browser,
                        .home = home.path(),
                        .cwd = folder.path(),
                        .timeout = WaitDeadline()};

  std::string task;  // the run's, once it started
  for (const std::string& command : blocks[1]) {
    SCOPED_TRACE(command);
    const auto shows = std::find_if(ReadmeCommandsShow().begin(), ReadmeCommandsShow().end(),
                                    [&](const Shows& s) { return s.command == command; });
    ASSERT_NE(shows, ReadmeCommandsShow().end())
        << "README.md's command has no lines here that say what it shows";
    RunOptions options = base;
    options.args = {"-c", exports + command};
    if (command == "tamso") {
      PtySession hub("bash", options);
      for (const std::string& line : shows->lines)
        ASSERT_TRUE(hub.WaitForText(line)) << hub.Screen();
      hub.Send("q");
      RunResult r = hub.Wait();
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
      continue;
    }
    RunResult r = RunProgram("bash", options);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    if (task.empty() && command.find(" run ") != std::string::npos) task = TaskIDIn(r.out + r.err);
    for (const std::string& line : shows->lines)
      EXPECT_THAT(r.out + r.err, HasSubstr(WithTask(line, task))) << r.Describe();
  }

  // The run the README's commands showed, inspected by its task id.
  ASSERT_FALSE(task.empty());
  RunOptions inspect = base;
  inspect.args = {"-c", exports + "tamso run " + task};
  RunResult steps = RunProgram("bash", inspect);
  EXPECT_EQ(steps.exit_code, 0) << steps.Describe();
  EXPECT_THAT(steps.out, HasSubstr("Task:       " + task + "\n")) << steps.Describe();
  const std::string listed =
      steps.out.substr(std::min(steps.out.find("\nSTEPS\n"), steps.out.size()));
  size_t at = 0;
  for (const char* step : {" 1. [launch_app] Launch the app\n", " 2. [tap] Open sign-in\n",
                           " 3. [input] Enter credentials\n", " 4. [tap] Submit\n"}) {
    at = listed.find(step, at);
    EXPECT_NE(at, std::string::npos) << step << "\n" << steps.Describe();
    if (at == std::string::npos) break;
  }

  stand_in.Send(keys::kCtrlC);
  RunResult r = stand_in.Wait(WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

#endif

}  // namespace
}  // namespace tamso::harness
