// Two processes writing the same thing at once, ten rounds each: two pushes
// of one new test, a push beside a pull of the organisation's tests, two
// edits of a test's run configuration; and a rename or a delete beside a push. Each round leaves
// one service test per name, no edit lost, no file torn, and each process says what it did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kWritersProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kWritersAppID[] = "a7000000-0000-4000-8000-0000000000a1";
constexpr int kRounds = 10;

// A new local test (no _meta) with one step, whose build names the app.
std::string newTestFile(const std::string& name) {
  return "test:\n    metadata:\n        name: " + name +
         "\n        platform: ios\n    build:\n        name: Shop\n    blocks:\n"
         "        - type: instructions\n          step_description: Open\n";
}

class TwoWriters : public TamsoTest {
 protected:
  TwoWriters() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    lib_.AddApp(kWritersAppID, "Shop", "iOS");
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(120000)};
  }

  // Both command lines at once.
  std::pair<RunResult, RunResult> both(std::vector<std::string> a, std::vector<std::string> b) {
    auto first = std::async(std::launch::async, [&] { return run(a); });
    auto second = std::async(std::launch::async, [&] { return run(b); });
    return {first.get(), second.get()};
  }

  // The service's tests of that name.
  std::vector<json> testsNamed(const std::string& name) {
    std::vector<json> named;
    RunResult listed = run({"test", "remote", "--json", "--limit", "1000"});
    json doc = json::parse(listed.out, nullptr, false);
    if (!doc.is_object()) return named;
    for (const json& t : doc["tests"]) {
      if (t.value("name", "") == name) named.push_back(t);
    }
    return named;
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree wt_{kWritersProject};
};

// Two pushes of one new test: one creates it, the other finds it pushed.
TEST_F(TwoWriters, TwoPushesOfANewTestMakeOneServiceTest) {
  lib_.DelayCreates(std::chrono::milliseconds(300));
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "new" + std::to_string(round);
    wt_.WriteTestFile(name, newTestFile(name));
    svc_.ClearLog();
    auto [a, b] = both({"test", "push", name}, {"test", "push", name});
    EXPECT_EQ(a.exit_code, 0) << a.Describe();
    EXPECT_EQ(b.exit_code, 0) << b.Describe();
    EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/create"), 1u) << svc_.Describe();
    EXPECT_EQ(svc_.Count("PUT", "/api/v1/tests/update/{id}"), 0u) << svc_.Describe();
    const std::vector<json> named = testsNamed(name);
    ASSERT_EQ(named.size(), 1u);
    // One says it pushed, the other that the test is up to date, at the
    // version the service holds.
    const std::string pushed = name + ": pushed to v1";
    const std::string up_to_date = name + ": up to date (v1)";
    EXPECT_THAT(a.err, AnyOf(HasSubstr(pushed), HasSubstr(up_to_date))) << a.Describe();
    EXPECT_THAT(b.err, AnyOf(HasSubstr(pushed), HasSubstr(up_to_date))) << b.Describe();
    EXPECT_NE(a.err.find(pushed) != std::string::npos, b.err.find(pushed) != std::string::npos);
    const std::string file = wt_.Read(".tamso/tests/" + name + ".yaml");
    EXPECT_THAT(file, HasSubstr("remote_id: " + named[0]["id"].get<std::string>()));
    EXPECT_THAT(file, HasSubstr("step_description: Open"));
  }
}

// A push of a new test beside a pull of every organisation test: the pull
// never brings the test being pushed down as a second file.
TEST_F(TwoWriters, APushBesideAPullOfAllTestsMakesNoSecondFile) {
  lib_.DelayCreates(std::chrono::milliseconds(300));
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "new" + std::to_string(round);
    wt_.WriteTestFile(name, newTestFile(name));
    auto [push, pull] = both({"test", "push", name}, {"test", "pull", "--all"});
    EXPECT_EQ(push.exit_code, 0) << push.Describe();
    EXPECT_THAT(push.err, HasSubstr(name + ": pushed to v1")) << push.Describe();
    EXPECT_THAT(pull.err, Not(HasSubstr(name + "-2"))) << pull.Describe();
    EXPECT_FALSE(wt_.Exists(".tamso/tests/" + name + "-2.yaml"));
    ASSERT_EQ(testsNamed(name).size(), 1u);
    EXPECT_THAT(wt_.Read(".tamso/tests/" + name + ".yaml"), HasSubstr("remote_id: "));
  }
}

// A second process that finds the test files held says whom it waits for.
TEST_F(TwoWriters, APushThatWaitsSaysForWhom) {
  lib_.DelayCreates(std::chrono::milliseconds(2500));
  wt_.WriteTestFile("slow", newTestFile("slow"));
  wt_.WriteTestFile("other", newTestFile("other"));
  auto first = std::async(std::launch::async, [&] { return run({"test", "push", "slow"}); });
  ASSERT_TRUE(svc_.WaitForRequest("POST", "/api/v1/tests/create"));
  RunResult second = run({"test", "push", "other"});
  RunResult slow = first.get();
  EXPECT_EQ(slow.exit_code, 0) << slow.Describe();
  EXPECT_EQ(second.exit_code, 0) << second.Describe();
  EXPECT_THAT(second.err, HasSubstr("Waiting for process "));
  EXPECT_THAT(second.err, HasSubstr("(tamso test push), which is syncing this project's tests"));
  EXPECT_THAT(second.err, HasSubstr("other: pushed to v1"));
}

// A rename or a delete of a test while a push of it waits for its answer:
// the second waits for the push to save what the service answered, so the
// test keeps one file under its new name, or none once deleted.
TEST_F(TwoWriters, ARenameOrADeleteBesideAPushWaitsForIt) {
  struct Case {
    std::string alias;
    std::vector<std::string> args;
    std::string left;  // the file linked to the test at the end, or none
  };
  for (const Case& c :
       {Case{"renamed", {"test", "rename", "renamed", "sign-in", "--non-interactive"}, "sign-in"},
        Case{"deleted", {"test", "delete", "deleted", "--force"}, ""}}) {
    SCOPED_TRACE(c.args[1]);
    const json steps = json::array({{{"type", "instructions"}, {"step_description", "Open"}}});
    const std::string id = lib_.AddTest({{"name", c.alias}, {"platform", "iOS"}, {"tasks", steps}});
    svc_.On("DELETE", "/api/v1/tests/delete/" + id,
            Reply::Json({{"id", id}, {"message", "deleted"}}));
    wt_.WriteTestFile(c.alias, "_meta:\n    remote_id: " + id +
                                   "\ntest:\n    metadata:\n        name: " + c.alias + "\n");
    ASSERT_EQ(run({"test", "pull", c.alias, "--force"}).exit_code, 0);
    const std::string path = ".tamso/tests/" + c.alias + ".yaml";
    std::string text = wt_.Read(path);
    wt_.Write(path, text.replace(text.find("    metadata:\n"), 14,
                                 "    metadata:\n        description: edited\n"));

    // The push's update is taken by the service; its answer waits.
    HeldAnswers held;
    lib_.GateUpdateAnswer(id, [gate = held.Gate(), seen = std::make_shared<std::atomic<int>>(0)] {
      if (seen->fetch_add(1) == 0) gate();
    });
    PipeSession push(TamsoBinary(), runOptions({"test", "push", c.alias}));
    ASSERT_TRUE(held.WaitForArrived(1)) << push.Err();
    PipeSession second(TamsoBinary(), runOptions(c.args));
    ASSERT_TRUE(WaitFor(
        [&] {
          return second.exited() || second.Err().find("Waiting for process ") != std::string::npos;
        },
        "the second command waits or ends"));
    held.Release();
    RunResult pushed = push.Wait();
    RunResult other = second.Wait();
    EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
    EXPECT_THAT(pushed.err, HasSubstr(c.alias + ": pushed to v2"));
    EXPECT_EQ(other.exit_code, 0) << other.Describe();
    EXPECT_THAT(other.err, HasSubstr("(tamso test push), which is syncing this project's tests"));

    std::vector<std::string> linked;
    for (const auto& entry : std::filesystem::directory_iterator(wt_.Path(".tamso/tests"))) {
      const std::string name = entry.path().filename().string();
      if (wt_.Read(".tamso/tests/" + name).find("remote_id: " + id) != std::string::npos) {
        linked.push_back(name);
      }
    }
    if (c.left.empty()) {
      EXPECT_THAT(linked, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(linked, ::testing::ElementsAre(c.left + ".yaml"));
      EXPECT_EQ(lib_.Test(id)["name"], c.left);
      EXPECT_THAT(wt_.Read(".tamso/tests/" + c.left + ".yaml"),
                  HasSubstr("remote_version: " + lib_.Test(id)["version"].dump()));
    }
  }
}

// Two edits of other fields of a test's run configuration: both are kept.
TEST_F(TwoWriters, TwoConfigSetsOfOtherFieldsKeepBoth) {
  const std::string id = lib_.AddTest({{"name", "Checkout"}, {"platform", "ios"}});
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    json reset = lib_.Test(id);
    reset["run_config"] = json::object();
    lib_.SetTest(id, reset);
    auto [a, b] = both({"test", "config", "set", id, "fail-fast", "true"},
                       {"test", "config", "set", id, "orientation", "landscape"});
    EXPECT_EQ(a.exit_code, 0) << a.Describe();
    EXPECT_EQ(b.exit_code, 0) << b.Describe();
    const json config = lib_.Test(id)["run_config"];
    EXPECT_EQ(config.value("fail_fast", false), true) << config.dump();
    EXPECT_EQ(config.value("execution_mode", json::object()).value("initial_orientation", ""),
              "landscape")
        << config.dump();
  }
}

}  // namespace
}  // namespace tamso::harness
