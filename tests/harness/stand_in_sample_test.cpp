// The stand-in's sample organisation answers what the program teaches: each
// command of the tovra help and guide, run against the standalone stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

#ifdef TAMSO_STAND_IN_PATH

// The "  tamso tovra ..." lines of a help text.
std::vector<std::string> TaughtCommands(const std::string& text) {
  std::vector<std::string> commands;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("tamso tovra");
    // A line counts only when nothing but spaces stands before the command, so prose that mentions
    // "tamso tovra" halfway through a sentence is not run.
    if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
    if (line.find('[') != std::string::npos) continue;  // the usage line
    // The indent is dropped because the test later cuts off a leading "tamso " by its length and
    // compares whole commands.
    commands.push_back(line.substr(at));
  }
  return commands;
}

TEST(StandInSample, EveryTaughtTovraCommandSucceeds) {
  PtySession stand_in(TAMSO_STAND_IN_PATH, {});
  // The address is read from one snapshot, taken only after the export line shows, so that a
  // half-drawn start-up screen is not parsed.
  ASSERT_TRUE(stand_in.WaitForText("export TAMSO_API_KEY=")) << stand_in.Screen();
  const std::string screen = stand_in.Screen();
  const std::string marker = "listening on ";
  const size_t at = screen.find(marker);
  ASSERT_NE(at, std::string::npos) << screen;
  const size_t from = at + marker.size();
  const std::string url = screen.substr(from, screen.find('\n', from) - from);
  ASSERT_THAT(url, StartsWith("http://127.0.0.1:"));

  SampleOrganisation org;
  TempDir home;
  const RunOptions base{
      .env = {{"TAMSO_API_KEY", org.api_key}, {"TAMSO_BACKEND_URL", url}, {"TAMSO_APP_URL", url}},
      .home = home.path(),
      .cwd = home.path(),
      .timeout = WaitDeadline()};
  auto tamso = [&](std::vector<std::string> args) {
    RunOptions o = base;
    o.args = std::move(args);
    return RunProgram(TamsoBinary(), o);
  };

  RunResult help = tamso({"tovra", "--help"});
  ASSERT_EQ(help.exit_code, 0) << help.Describe();
  RunResult guide = tamso({"tovra"});
  ASSERT_EQ(guide.exit_code, 0) << guide.Describe();
  std::vector<std::string> commands = TaughtCommands(help.out + help.err);
  for (const std::string& c : TaughtCommands(guide.out + guide.err))
    commands.push_back(c);
  // Without a lower bound, a change in the help's layout could leave nothing to run and the loop
  // below would pass.
  ASSERT_GE(commands.size(), 10u) << help.out << guide.err;

  for (std::string command : commands) {
    // The sample's app, a screen and one of its transitions.
    command = ReplaceAll(command, "\"My App\"", "\"Stand-in Shop\"");
    // Placeholders have to go before the line reaches bash, which would read their angle brackets
    // as redirections.
    command = ReplaceAll(command, "<screen-or-observation-id>", "scr-05");
    command = ReplaceAll(command, "<screen-id>", "scr-05");
    command = ReplaceAll(command, "<source-id> <target-id>", "scr-01 scr-04");
    command = ReplaceAll(command, "/tmp/tovra-shots", home.Path("shots"));
    SCOPED_TRACE(command);
    RunOptions o = base;
    // With -c, bash takes the next argument as $0. "tamso tovra apps" thus runs as "$0" tovra apps
    // with the built binary, while the shell still splits quoted names as a user's would.
    o.args = {"-c", "\"$0\" " + command.substr(std::string("tamso ").size()), TamsoBinary()};
    RunResult r = RunProgram("bash", o);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    if (command == "tamso tovra apps") {
      EXPECT_THAT(r.out + r.err, HasSubstr("Stand-in Shop")) << r.Describe();
    }
  }

  stand_in.Send(keys::kCtrlC);
  RunResult r = stand_in.Wait(WaitDeadline());
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

#endif

}  // namespace
}  // namespace tamso::harness
