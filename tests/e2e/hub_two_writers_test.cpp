// The hub's push beside a command line's push of the same edited test, ten
// rounds: each round makes one new service version, never a conflict, and
// both say what they did; the file records the version the service holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "hub_journey.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Lets the hub and the command line push the same edited file at the same time and checks that the
// service gains a single version. The test pulls login once and opens its detail once, then
// repeats ten rounds on that one hub: write an edit, start the command line on another thread,
// press p, and join the thread before checking. Either side may win, so each may report a push or
// that it is up to date.
constexpr char kBesideProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kBesideUpdate[] = "/api/v1/tests/update/{id}";

class HubBesideCommandLine : public TamsoTest {
 protected:
  HubBesideCommandLine() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    // These defaults serve the run() calls, which pass arguments only. wt_ is declared last, but
    // all members are built by the time this body runs.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(120000)};
  }
  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree wt_{kBesideProject};
};

TEST_F(HubBesideCommandLine, TwoPushesOfOneEditMakeOneVersion) {
  int code = 0;
  if (Shell("command -v tmux", &code), code != 0) {
    GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  }
  const json steps = json::array({{{"type", "instructions"}, {"step_description", "Open"}}});
  const std::string id = lib_.AddTest({{"name", "login"}, {"platform", "iOS"}, {"tasks", steps}});
  wt_.WriteTestFile(
      "login", "_meta:\n    remote_id: " + id + "\ntest:\n    metadata:\n        name: login\n");
  ASSERT_EQ(run({"test", "pull", "login", "--force"}).exit_code, 0);

  TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, wt_.root());
  ASSERT_TRUE(hub.started());
  ASSERT_TRUE(hub.WaitForPane("QUICK ACTIONS"));
  // An empty second string means no wait: the typed filter is checked after the Enter that follows
  // it.
  for (const auto& [keys, shows] : std::vector<std::pair<std::string, std::string>>{
           {"/", "Browse tests"}, {"-l login", ""}, {"Enter", "Tests 1/"}, {"Enter", "ACTIONS"}}) {
    hub.Keys(keys);
    if (!shows.empty()) ASSERT_TRUE(hub.WaitForPane(shows));
  }
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int64_t before = lib_.Test(id)["version"].get<int64_t>();
    const size_t puts = svc_.Count("PUT", kBesideUpdate);
    std::string text = wt_.Read(".tamso/tests/login.yaml");
    const size_t at = text.find("    metadata:\n");
    // 14 is the length of "    metadata:\n". Everything between that line and name: is dropped, so
    // a description left there by the last round is replaced and not repeated.
    std::string edited = text.substr(0, at) + "    metadata:\n        description: round " +
                         std::to_string(round) + "\n" +
                         text.substr(at + 14).substr(text.substr(at + 14).find("        name:"));
    wt_.WriteTestFile("login", edited);

    // The async policy forces a thread of its own; the default one could put the push off until
    // get(), after the key was sent.
    auto cli = std::async(std::launch::async, [&] { return run({"test", "push", "login"}); });
    hub.Keys("p");
    RunResult pushed = cli.get();
    ASSERT_TRUE(hub.WaitForPane("RESULT"));
    const std::string v = "v" + std::to_string(before + 1);
    ASSERT_TRUE(hub.WaitForPane("(Pushed login → " + v + "|login is up to date \\(" + v + "\\))"));
    EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
    EXPECT_THAT(pushed.err, AnyOf(HasSubstr("login: pushed to " + v),
                                  HasSubstr("login: up to date (" + v + ")")));
    // Without its first letter the word matches both "Conflict" and "conflict".
    EXPECT_THAT(pushed.err + hub.Pane(), Not(HasSubstr("onflict")));
    EXPECT_EQ(lib_.Test(id)["version"], before + 1) << "one new version";
    // One PUT for two pushes: the side that comes second finds nothing left to send.
    EXPECT_EQ(svc_.Count("PUT", kBesideUpdate), puts + 1) << svc_.Describe();
    EXPECT_THAT(wt_.Read(".tamso/tests/login.yaml"),
                HasSubstr("remote_version: " + std::to_string(before + 1)));
    hub.Keys("Space");
    ASSERT_TRUE(hub.WaitForPane("ACTIONS"));
  }
  hub.Keys("q");
  EXPECT_EQ(hub.WaitForExit(), 0);
}

}  // namespace
}  // namespace tamso::harness
