// Pulls and pushes stopped part way (a failed lookup, ctrl+c, SIGKILL), then
// run again: the service's tests keep their steps, the next commands see only
// the files whose content arrived, and git sees none of the program's
// temporary files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "projectinit/config_writer.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kInterruptConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kInterruptUpdate[] = "/api/v1/tests/update/{id}";

json steps(const std::string& what) {
  return json::array({{{"type", "instructions"}, {"step_description", what}}});
}

// The gate of a held answer for the first request only; later ones pass.
std::function<void()> firstHeld(const HeldAnswers& held) {
  return [gate = held.Gate(), seen = std::make_shared<std::atomic<int>>(0)] {
    if (seen->fetch_add(1) == 0) gate();
  };
}

// Sets a file's modification time days back.
void age(const std::string& path, int days) {
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= days * 24 * 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

class TestSyncInterruptE2E : public TamsoTest {
 protected:
  TestSyncInterruptE2E()
      : lib_(svc_),
        // The ignore rules `tamso init` writes into .tamso.
        wt_(kInterruptConfig, {{".tamso/.gitignore", std::string(projectinit::kInitGitignore)}}) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "k"}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
    for (const char* name : {"t1", "t2", "t3"}) {
      ids_.push_back(lib_.AddTest(
          {{"name", name}, {"platform", "iOS"}, {"tasks", steps(std::string("Open ") + name)}}));
    }
  }

  // Every service test still holds the steps it was made with, and no update
  // sent a test without steps.
  void ExpectServiceTestsIntact() const {
    for (size_t i = 0; i < ids_.size(); ++i) {
      const std::string name = "t" + std::to_string(i + 1);
      EXPECT_EQ(lib_.Test(ids_[i])["tasks"], steps("Open " + name)) << name;
    }
    for (const RecordedRequest& r : svc_.Requests("PUT", kInterruptUpdate)) {
      json body = r.Json();
      EXPECT_FALSE(body.contains("tasks") && body["tasks"].empty())
          << "an update without steps: " << r.body;
    }
  }

  // What `git status` lists under .tamso that is no test file, the project's
  // configuration or its ignore rules: temporary files left behind.
  std::vector<std::string> StrayFiles() const {
    RunResult st = wt_.Git({"status", "--porcelain", "--untracked-files=all"});
    EXPECT_EQ(st.exit_code, 0) << st.Describe();
    std::vector<std::string> stray;
    std::string line;
    for (std::istringstream lines(st.out); std::getline(lines, line);) {
      const std::string path = line.size() > 3 ? line.substr(3) : line;
      if (path == ".tamso/config.yaml" || path == ".tamso/.gitignore") continue;
      const bool test_file = path.starts_with(".tamso/tests/") && path.ends_with(".yaml") &&
                             path.find("/.", 12) == std::string::npos;
      if (!test_file) stray.push_back(path);
    }
    return stray;
  }

  FakeTestLibrary lib_;
  TempWorktree wt_;
  std::vector<std::string> ids_;
};

TEST_F(TestSyncInterruptE2E, APullThatFailsPartWayThenAPush) {
  lib_.FailLookup(ids_[1], 500, "internal error");
  RunResult pulled = run({"test", "pull", "--all"});
  EXPECT_EQ(pulled.exit_code, 1) << pulled.Describe();
  EXPECT_THAT(pulled.err, HasSubstr("t1: pulled v1"));
  EXPECT_THAT(pulled.err, HasSubstr("t3: pulled v1"));
  EXPECT_TRUE(wt_.Exists(".tamso/tests/t1.yaml"));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/t2.yaml")) << "a test whose content never arrived";

  // The files as pulled: nothing to push.
  RunResult pushed = run({"test", "push"});
  EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
  EXPECT_THAT(pushed.err, HasSubstr("t1: up to date (v1)"));
  EXPECT_THAT(pushed.err, HasSubstr("t3: up to date (v1)"));
  EXPECT_THAT(pushed.err, Not(HasSubstr("t2")));
  EXPECT_EQ(svc_.Count("PUT", kInterruptUpdate), 0u) << svc_.Describe();
  for (const RecordedRequest& r : svc_.Requests("PUT", kInterruptUpdate))
    EXPECT_NE(r.Param("id"), ids_[1]) << svc_.Describe();
  ExpectServiceTestsIntact();

  // Once the service answers, a rerun brings the missing test in.
  lib_.ClearLookupFailure(ids_[1]);
  RunResult again = run({"test", "pull", "--all"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.err, HasSubstr("Discovered 1 new test(s) from organization"));
  EXPECT_THAT(wt_.Read(".tamso/tests/t2.yaml"), HasSubstr("Open t2"));
  EXPECT_THAT(StrayFiles(), ::testing::IsEmpty());
}

TEST_F(TestSyncInterruptE2E, CtrlCDuringAPullThenAPush) {
  HeldAnswers held;
  lib_.GateLookup(ids_[1], firstHeld(held));
  PtySession term(TamsoBinary(), runOptions({"test", "pull", "--all"}, {.pty = true}));
  ASSERT_TRUE(held.WaitForArrived(1)) << term.Output();
  term.Send(keys::kCtrlC);
  RunResult stopped = term.Wait();
  EXPECT_NE(stopped.exit_code, 0) << stopped.Describe();
  held.Release();
  EXPECT_TRUE(wt_.Exists(".tamso/tests/t1.yaml")) << stopped.Describe();
  EXPECT_FALSE(wt_.Exists(".tamso/tests/t2.yaml")) << stopped.Describe();
  EXPECT_FALSE(wt_.Exists(".tamso/tests/t3.yaml")) << stopped.Describe();

  RunResult pushed = run({"test", "push"});
  EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
  EXPECT_THAT(pushed.err, HasSubstr("t1: up to date (v1)"));
  EXPECT_EQ(svc_.Count("PUT", kInterruptUpdate), 0u) << svc_.Describe();
  ExpectServiceTestsIntact();

  // The dry run and the rerun both see the two tests still to pull.
  RunResult dry = run({"test", "pull", "--all", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.Describe();
  EXPECT_THAT(dry.err, HasSubstr("Would discover 2 new test(s) from organization"));
  EXPECT_THAT(dry.err, HasSubstr("  t2 (outdated)"));
  EXPECT_THAT(dry.err, HasSubstr("  t3 (outdated)"));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/t2.yaml"));
  RunResult again = run({"test", "pull", "--all"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(wt_.Read(".tamso/tests/t2.yaml"), HasSubstr("Open t2"));
  EXPECT_THAT(wt_.Read(".tamso/tests/t3.yaml"), HasSubstr("Open t3"));
  EXPECT_THAT(StrayFiles(), ::testing::IsEmpty());
}

// The project also holds what killed runs of an earlier version left: a file
// of a test whose pull never got its content, and the temporary file of a
// write that was killed two days ago.
TEST_F(TestSyncInterruptE2E, AKillDuringAPushThenAPush) {
  RunResult pulled = run({"test", "pull", "--all"});
  ASSERT_EQ(pulled.exit_code, 0) << pulled.Describe();
  wt_.WriteTestFile("t3", "_meta:\n    remote_id: " + ids_[2] +
                              "\ntest:\n    metadata:\n        name: \"\"\n    blocks: []\n");
  // Edited since: each is pushed.
  for (const char* name : {"t1", "t2"}) {
    const std::string path = std::string(".tamso/tests/") + name + ".yaml";
    std::string text = wt_.Read(path);
    wt_.Write(path, text.replace(text.find("    metadata:\n"), 14,
                                 "    metadata:\n        description: edited\n"));
  }
  wt_.CommitAll("pulled");
  const std::string leftover = wt_.Path(".tamso/tests/.t1.yaml.tmp-4118297460");
  wt_.Write(".tamso/tests/.t1.yaml.tmp-4118297460", "_meta:\n");
  age(leftover, 2);

  HeldAnswers held;
  lib_.GateUpdate(ids_[1], firstHeld(held));
  PtySession term(TamsoBinary(), runOptions({"test", "push"}, {.pty = true}));
  ASSERT_TRUE(held.WaitForArrived(1)) << term.Output();
  ASSERT_EQ(::kill(term.pid(), SIGKILL), 0);
  RunResult killed = term.Wait();
  EXPECT_EQ(killed.signal, SIGKILL) << killed.Describe();
  EXPECT_THAT(wt_.Read(".tamso/tests/t1.yaml"), HasSubstr("remote_version: 2"));

  // The one the killed push recorded is up to date, the other is pushed; the
  // refused file fails the push, named once.
  RunResult pushed = run({"test", "push"});
  EXPECT_EQ(pushed.exit_code, 1) << pushed.Describe();
  EXPECT_THAT(pushed.err, HasSubstr("t1: up to date (v2)"));
  EXPECT_THAT(pushed.err, HasSubstr("t2: pushed to v2"));
  EXPECT_THAT(pushed.err, HasSubstr("t3: not pulled yet"));
  EXPECT_THAT(pushed.err, HasSubstr("tamso test pull t3"));
  EXPECT_THAT(pushed.err, HasSubstr("Error: 1 test file(s) refused, not pulled yet: t3"));
  for (const RecordedRequest& r : svc_.Requests("PUT", kInterruptUpdate))
    EXPECT_NE(r.Param("id"), ids_[2]) << svc_.Describe();
  ExpectServiceTestsIntact();
  EXPECT_FALSE(wt_.Exists(".tamso/tests/.t1.yaml.tmp-4118297460"))
      << "a stale temporary file of the same write";
  EXPECT_THAT(StrayFiles(), ::testing::IsEmpty());
  held.Release();
}

// A push killed while the service held its answer to an update it had
// already taken: the next push finds the service holding that file's
// content and records it as synced, with no --force and nothing sent twice.
TEST_F(TestSyncInterruptE2E, AKillAfterTheServiceTookAnUpdateThenAPush) {
  RunResult pulled = run({"test", "pull", "--all"});
  ASSERT_EQ(pulled.exit_code, 0) << pulled.Describe();
  for (const char* name : {"t1", "t2", "t3"}) {
    const std::string path = std::string(".tamso/tests/") + name + ".yaml";
    std::string text = wt_.Read(path);
    const std::string step = std::string("Open ") + name;
    wt_.Write(path, text.replace(text.find(step), step.size(), step + " again"));
  }

  HeldAnswers held;
  lib_.GateUpdateAnswer(ids_[1], firstHeld(held));
  PtySession term(TamsoBinary(), runOptions({"test", "push"}, {.pty = true}));
  ASSERT_TRUE(held.WaitForArrived(1)) << term.Output();
  ASSERT_EQ(::kill(term.pid(), SIGKILL), 0);
  RunResult killed = term.Wait();
  EXPECT_EQ(killed.signal, SIGKILL) << killed.Describe();
  held.Release();
  EXPECT_EQ(lib_.Test(ids_[1])["tasks"], steps("Open t2 again")) << "the service took it";
  EXPECT_EQ(lib_.Test(ids_[1])["version"], 2);
  EXPECT_THAT(wt_.Read(".tamso/tests/t2.yaml"), HasSubstr("remote_version: 1"));

  svc_.ClearLog();
  RunResult pushed = run({"test", "push"});
  EXPECT_EQ(pushed.exit_code, 0) << pushed.Describe();
  EXPECT_THAT(pushed.err, HasSubstr("t1: up to date (v2)"));
  EXPECT_THAT(pushed.err, HasSubstr("t2: pushed to v2 (the service already held this content)"));
  EXPECT_THAT(pushed.err, HasSubstr("t3: pushed to v2"));
  EXPECT_THAT(pushed.err, Not(HasSubstr("conflict")));
  EXPECT_EQ(lib_.Test(ids_[1])["version"], 2) << "nothing sent twice";
  EXPECT_THAT(wt_.Read(".tamso/tests/t2.yaml"), HasSubstr("remote_version: 2"));

  RunResult listed = run({"test", "list", "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
  for (const json& row : json::parse(listed.out))
    EXPECT_EQ(row["status"], "synced") << row.dump();
  RunResult again = run({"test", "push"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(StrayFiles(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tamso::harness
