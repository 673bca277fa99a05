// Every time-out flag of the command tree refuses a value below zero as the
// command line is read: the command fails with the flag's error and nothing
// reaches the service, so no run, exploration, build or device is started
// and then abandoned. The table's rows are held to the flags of the tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tamso.h"
#include "support/stand_in_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

struct NegativeTimeout {
  std::string command;  // its path in the tree
  std::string flag;     // without the dashes
  std::string value;    // the negative value the arguments give it
  std::vector<std::string> args;
};

class TimeoutFlagsTest : public TamsoTest {
 protected:
  TimeoutFlagsTest() : stand_in_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", stand_in_.org().api_key}},
                 .cwd = tree_.root(),
                 .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED"},
                 .timeout = std::chrono::seconds(60)};
  }

  // Each command with a time-out flag, with what would start its work, and
  // the flag given a negative value (both spellings of a value).
  std::vector<NegativeTimeout> rows() const {
    const SampleOrganisation& org = stand_in_.org();
    return {
        {"test run",
         "timeout",
         "-5",
         {"test", "run", org.login_test_id, "--no-open", "--timeout=-5"}},
        {"test run", "timeout", "-5", {"test", "run", org.login_test_id, "--no-open", "-t", "-5"}},
        {"test create",
         "compile-timeout",
         "-5",
         {"test", "create", "Signup", "--compile-timeout=-5"}},
        {"workflow run",
         "timeout",
         "-5",
         {"workflow", "run", org.workflow_id, "--no-open", "--timeout", "-5"}},
        {"device start",
         "timeout",
         "-5",
         {"device", "start", "--platform", "android", "--timeout=-5"}},
        {"explore run", "timeout", "-5m", {"explore", "run", org.app_id, "--timeout=-5m"}},
        {"explore run",
         "idle-timeout",
         "-1s",
         {"explore", "run", org.app_id, "--idle-timeout=-1s"}},
        {"build", "timeout", "-5", {"build", "--remote", "--timeout=-5"}},
        {"dev", "timeout", "-5", {"dev", "--no-open", "--timeout=-5"}},
        {"dev", "ready-timeout", "-5", {"dev", "--no-open", "--ready-timeout=-5"}},
        {"dev", "prewarm-timeout", "-5", {"dev", "--no-open", "--prewarm-timeout=-5"}},
        {"dev start", "timeout", "-5", {"dev", "start", "--no-open", "--timeout=-5"}},
        {"dev start", "ready-timeout", "-5", {"dev", "start", "--no-open", "--ready-timeout=-5"}},
        {"dev start",
         "prewarm-timeout",
         "-5",
         {"dev", "start", "--no-open", "--prewarm-timeout=-5"}},
        {"dev rebuild", "timeout", "-5", {"dev", "rebuild", "--wait", "--timeout=-5"}},
        {"dev status", "timeout", "-5", {"dev", "status", "--wait-ready", "--timeout=-5"}},
        {"dev logs", "timeout", "-5", {"dev", "logs", "--build", "--follow", "--timeout=-5"}},
    };
  }

  TempWorktree tree_;
  StandInOrganisation stand_in_;
};

TEST_F(TimeoutFlagsTest, ANegativeTimeOutIsRefusedBeforeAnyRequest) {
  for (const NegativeTimeout& row : rows()) {
    SCOPED_TRACE(row.command + " --" + row.flag);
    const size_t before = svc_.Requests().size();
    RunResult r = run(row.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("invalid argument \"" + row.value + "\" for \"")) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("--" + row.flag + "\" flag: a time-out cannot be negative"))
        << r.Describe();
    const std::vector<RecordedRequest> all = svc_.Requests();
    EXPECT_EQ(all.size(), before) << "no request reached the service" << svc_.Describe();
  }
}

// The table holds every time-out flag the command tree declares.
TEST_F(TimeoutFlagsTest, TheTableHoldsEveryTimeOutFlagOfTheTree) {
  RunResult r = run({"schema", "--format", "json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json schema = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(schema.is_object()) << r.out.substr(0, 200);
  std::set<std::pair<std::string, std::string>> declared;
  std::vector<json> commands = schema["cli_schema"]["commands"].get<std::vector<json>>();
  while (!commands.empty()) {
    json c = std::move(commands.back());
    commands.pop_back();
    for (const json& f : c.value("flags", json::array())) {
      const std::string name = f.value("name", "");
      if (name.find("timeout") != std::string::npos) declared.insert({c["path"], name});
    }
    for (json& sub : c.value("subcommands", json::array()))
      commands.push_back(std::move(sub));
  }
  for (const json& f : schema["cli_schema"].value("global_flags", json::array())) {
    EXPECT_EQ(f.value("name", "").find("timeout"), std::string::npos) << f.dump();
  }
  std::set<std::pair<std::string, std::string>> tabled;
  for (const NegativeTimeout& row : rows())
    tabled.insert({row.command, row.flag});
  EXPECT_EQ(tabled, declared);
  EXPECT_GE(declared.size(), 16u);
}

}  // namespace
}  // namespace tamso::harness
