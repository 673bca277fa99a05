// Every command that can ask a question, run where nobody can answer it (a
// CI runner's step or an agent's shell: standard input an open pipe nothing
// writes to, /dev/null, closed, CI set) and on a terminal. Where nobody can
// answer, the command fails at once (exit 1) naming the flag that answers,
// and does nothing; on a terminal the question is asked and its answer
// decides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_apps.h"
#include "support/fake_devices.h"
#include "support/fake_files.h"
#include "support/fake_launch_vars.h"
#include "support/fake_library.h"
#include "support/fake_service.h"
#include "support/fake_tags.h"
#include "support/fake_tests.h"
#include "support/fake_variables.h"
#include "support/fake_workflows.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kDeleteOtherwise[] = "use --force to delete without asking";

// What one command runs against: the stand-in with the fakes its thing lives
// in, a project worktree, the key, and whether the command did its work.
struct World {
  // Declared before the fakes, so it is destroyed after them: the fakes built on it never outlive
  // it.
  FakeService svc;
  TempWorktree worktree{kProject};
  std::string api_key = "k";
  // Pointers to void let fakes of different types share one list; each shared_ptr still runs the
  // destructor of the type it was made with.
  std::vector<std::shared_ptr<void>> fakes;
  // Set by the row's setup, and it has to be: calling an empty std::function throws. The lambdas
  // hold this World by reference, so it must stay where it is once set up.
  std::function<bool()> acted;

  template <class T, class... Args>
  T& Keep(Args&&... args) {
    // The fake lives on the heap, so the returned reference stays valid when the list grows with
    // later Keep calls.
    auto fake = std::make_shared<T>(std::forward<Args>(args)...);
    fakes.push_back(fake);
    return *fake;
  }
  // Looks through every request the service has recorded, over all runs of the command in one
  // test. Nothing here clears that log, so once a DELETE is in it the answer stays true.
  bool AnyRequest(std::string_view method) const {
    for (const RecordedRequest& r : svc.Requests())
      if (r.method == method) return true;
    return false;
  }
  SampleOrganisation& Sample() {
    auto& org = Keep<SampleOrganisation>(ServeSampleOrganisation(svc));
    // Replaces the default key, so that Options hands the command the key this organisation was
    // made with.
    api_key = org.api_key;
    return org;
  }
};

struct Command {
  // Becomes the last part of the gtest name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  std::string name;
  std::vector<std::string> args;
  // The flag's sentence when nobody can answer.
  std::string otherwise;
  // What a terminal shows when the question is asked.
  std::string asked;
  // Runs once per test, from the fixture's constructor. It adds the fakes, may change the key, and
  // must set acted.
  std::function<void(World&)> setup;
  // The question is a yes/no one: Enter (its default, no) cancels.
  bool yes_no = true;
  // The refusal says why nobody could answer (the key prompt says only that
  // no key was given).
  bool says_why = true;
};

// One row per command, each run by both tests below. A row that leaves out the last two values
// gets true for both; DeviceStartPicker turns off yes_no, and AuthLoginKeyPrompt turns off both.
std::vector<Command> Commands() {
  return {
      {"TagDelete",
       {"tag", "delete", "nightly"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeTags>(w.svc, org)
             .Add({"7a000000-0000-4000-8000-0000000000a1", "nightly", "", ""});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"AppDelete",
       {"app", "delete", "Shop"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeApps>(w.svc, org)
             .Add({"a1000000-0000-4000-8000-0000000000b1", "Shop", "Android", "", 0});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"ModuleDelete",
       {"module", "delete", "checkout"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeLibrary>(w.svc, org)
             .AddModule({.id = "d1000000-0000-4000-8000-000000000009", .name = "checkout"});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"ScriptDelete",
       {"script", "delete", "price-check"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeLibrary>(w.svc, org)
             .AddScript({.id = "e1000000-0000-4000-8000-000000000009",
                         .name = "price-check",
                         .code = "x"});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"FileDelete",
       {"file", "delete", "ca.pem"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeFiles>(w.svc, org)
             .Add({.id = "f1000000-0000-4000-8000-000000000009",
                   .filename = "ca.pem",
                   .file_size = 1});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"LaunchVariableDelete",
       {"global", "launch-var", "delete", "API_URL"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeVariables>(w.svc, org)
             .AddLaunch(
                 {"c1000000-0000-4000-8000-000000000009", "API_URL", "https://api.example.com"});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"BuildSecretDelete",
       {"build", "secret", "delete", "SHARED"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         // No sample organisation is served here, so the command runs with the World's default
         // key.
         w.Keep<FakeLaunchVars>(w.svc).Add("SHARED", "value", true);
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"WorkflowDelete",
       {"workflow", "delete", "Smoke"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         SampleOrganisation& org = w.Sample();
         w.Keep<FakeWorkflows>(w.svc, org)
             .Add({.id = "f1b2c3d4-0000-4000-8000-000000000009",
                   .name = "Smoke",
                   .tests = {org.login_test_id}});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"TestDelete",
       {"test", "delete", "login"},
       kDeleteOtherwise,
       "[y/N]",
       [](World& w) {
         std::string id = w.Keep<FakeTestLibrary>(w.svc).AddTest({{"name", "Login"}});
         w.worktree.WriteTestFile("login", "_meta:\n    remote_id: " + id + "\n");
         // A delete can show in two places, the service and the local file. Losing either one
         // counts as acting, so a refusal must leave both alone.
         w.acted = [&w] {
           return w.AnyRequest("DELETE") || !w.worktree.Exists(".tamso/tests/login.yaml");
         };
       }},
      {"TestVariablesClear",
       {"test", "var", "clear", "Login"},
       "use --force to clear without asking",
       "[y/N]",
       [](World& w) {
         w.Keep<FakeTestLibrary>(w.svc).AddTest({{"name", "Login"}});
         w.acted = [&w] { return w.AnyRequest("DELETE"); };
       }},
      {"TestCreateOverALinkedFile",
       {"test", "create", "login", "--platform", "ios", "--app", "a1b2c3d4-0000-4000-8000-0"},
       "use --force to overwrite without asking",
       "[y/N]",
       [](World& w) {
         w.Keep<FakeTestLibrary>(w.svc);
         const std::string file = "_meta:\n    remote_id: c1b2c3d4-0000-4000-8000-000000000077\n";
         w.worktree.WriteTestFile("login", file);
         // The file's text is captured by value because the local is gone when setup returns,
         // while acted is called later. Any change to the file counts, even when no request was
         // sent.
         w.acted = [&w, file] {
           return w.AnyRequest("POST") || w.worktree.Read(".tamso/tests/login.yaml") != file;
         };
       }},
      {"DeviceStartPicker",
       {"device", "start", "--device", "--open=false"},
       "name the device with --device-model and --os-version, or --device-name, instead of "
       "--device",
       "Select device:",
       [](World& w) {
         w.api_key = "key-1";
         w.Keep<FakeDevices>(w.svc);
         // Only a request that starts a device counts; others that the command makes before or
         // while it shows the picker do not.
         w.acted = [&w] { return w.svc.Count("POST", FakeDevices::kStart) > 0; };
       },
       false},
      {"AuthLoginKeyPrompt",
       {"auth", "login", "--api-key"},
       "--api-key=<key>",
       "Enter your API key:",
       [](World& w) {
         // With an empty key, Options leaves TAMSO_API_KEY out of the environment, so the command
         // gets no key from there.
         w.api_key = "";
         // Any call to the API counts here, whatever its method, since no key was ever given to
         // make one with.
         w.acted = [&w] {
           for (const RecordedRequest& r : w.svc.Requests())
             if (r.path.find("/api/") != std::string::npos) return true;
           return false;
         };
       },
       false,
       false},
  };
}

// Each test gets its own World and home directory, set up for its row. Within a test all runs of
// the command share them, so what one run changes the next one sees.
class UnansweredQuestions : public ::testing::TestWithParam<Command> {
 protected:
  // Called in the body, when world_ is fully built and at its final address, which the row's acted
  // lambda keeps.
  UnansweredQuestions() { GetParam().setup(world_); }

  // Fills in what every run shares and keeps the caller's other settings, such as stdin_data, pty,
  // cols and env. Args, service, cwd, home and timeout are overwritten, so setting them in extra
  // has no effect.
  RunOptions Options(RunOptions extra = {}) {
    extra.args = GetParam().args;
    extra.service = &world_.svc;
    extra.cwd = world_.worktree.root();
    extra.home = home_.path();
    // emplace keeps a TAMSO_API_KEY that the caller already put in env.
    if (!world_.api_key.empty()) extra.env.emplace("TAMSO_API_KEY", world_.api_key);
    extra.timeout = 60s;
    return extra;
  }

  // Failed at once naming what answers the question, and did nothing.
  void ExpectRefused(const RunResult& r, const std::string& how) {
    SCOPED_TRACE(how);
    // Both streams are searched together, because a run on a terminal has its messages in out.
    const std::string shown = r.out + r.err;
    EXPECT_FALSE(r.timed_out) << r.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(shown, HasSubstr(GetParam().otherwise)) << r.Describe();
    // Cancelled is the wording for a user who said no, which exits 0; a refusal must not pass for
    // that.
    EXPECT_THAT(shown, Not(HasSubstr("Cancelled"))) << r.Describe();
    EXPECT_FALSE(world_.acted()) << world_.svc.Describe();
  }

  World world_;
  TempDir home_{"questions-home-"};
};

TEST_P(UnansweredQuestions, NobodyToAnswerFailsAtOnceNamingTheFlag) {
  // An open pipe that nothing writes to, alone and with CI set.
  for (bool ci : {false, true}) {
    // Options are built anew in each round, so CI from one round can't leak into another.
    RunOptions options = Options();
    if (ci) options.env["CI"] = "true";
    PipeSession silent(TamsoBinary(), options);
    RunResult r = silent.Wait(60s);
    ExpectRefused(r, ci ? "a silent pipe, CI=true" : "a silent pipe");
  }
  // /dev/null, and answers piped in.
  ExpectRefused(RunTamso(Options()), "/dev/null");
  // Even a piped yes is refused: acted must stay false after it, just as after no or garbage.
  for (const char* answer : {"y\n", "n\n", "garbage\n"}) {
    ExpectRefused(RunTamso(Options({.stdin_data = answer})), std::string("piped ") + answer);
  }
  // Standard input closed.
  std::vector<std::string> closed = {"-c", "exec \"$0\" \"$@\" <&-", TamsoBinary()};
  RunOptions options = Options();
  // After the script, sh takes the next word as $0 and the rest as $@. For TagDelete, $0 is the
  // program and $@ is tag delete nightly, so the row's arguments must follow the program's path.
  closed.insert(closed.end(), options.args.begin(), options.args.end());
  options.args = closed;
  // The script's exec replaces the shell, so the exit code checked is the command's own.
  ExpectRefused(RunProgram("/bin/sh", options), "closed");
  // A terminal, with CI set: nobody is there to answer.
  RunResult ci_terminal = RunTamso(Options({.env = {{"CI", "1"}}, .pty = true, .cols = 200}));
  // The longest sentence, DeviceStartPicker's, has 91 characters; 200 columns hold it on one row,
  // where a break would defeat the substring check.
  ExpectRefused(ci_terminal, "a terminal, CI=1");
  if (GetParam().says_why) {
    EXPECT_THAT(ci_terminal.out, HasSubstr("CI is set")) << ci_terminal.Describe();
  }
}

TEST_P(UnansweredQuestions, OnATerminalTheQuestionIsAsked) {
  const Command& c = GetParam();
  // ctrl+c ends the command as an interrupt does.
  {
    PtySession term(TamsoBinary(), Options({.pty = true, .cols = 200}));
    // Keys are sent only once the question shows, so that they answer it and not some earlier
    // moment. A failed ASSERT leaves the test at once, sending nothing.
    ASSERT_TRUE(term.WaitForText(c.asked)) << term.Screen();
    term.Send(keys::kCtrlC);
    RunResult r = term.Wait(60s);
    EXPECT_FALSE(r.timed_out) << r.Describe();
    // Both ways of ending on an interrupt are accepted: exit code 130, which is 128 plus SIGINT's
    // 2, or death by the signal itself.
    EXPECT_TRUE(r.exit_code == 130 || r.signal == SIGINT) << r.Describe();
    EXPECT_FALSE(world_.acted()) << world_.svc.Describe();
  }
  // The picker and the key prompt have no default answer of no, so for them only the interrupt is
  // tried.
  if (!c.yes_no) return;
  // Enter takes the default, no: cancelled, which is the user's answer.
  {
    PtySession term(TamsoBinary(), Options({.pty = true, .cols = 200}));
    ASSERT_TRUE(term.WaitForText(c.asked)) << term.Screen();
    term.Send(keys::kEnter);
    RunResult r = term.Wait(60s);
    // Declining is a success with exit code 0, unlike the refusal's 1.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("Cancelled")) << r.Describe();
    EXPECT_FALSE(world_.acted()) << world_.svc.Describe();
  }
  // ctrl+d ends the input before an answer: no answer, the line ended.
  {
    PtySession term(TamsoBinary(), Options({.pty = true, .cols = 200}));
    ASSERT_TRUE(term.WaitForText(c.asked)) << term.Screen();
    term.Send(keys::kCtrlD);
    RunResult r = term.Wait(60s);
    // An ended input counts as nobody answering, so the full refusal is expected: exit code 1, the
    // flag named and nothing done.
    ExpectRefused(r, "ctrl+d on a terminal");
    EXPECT_THAT(r.out, HasSubstr("(the input ended)")) << r.Describe();
    // The error has to start on a line of its own. Without a line break after the prompt, the
    // screen would show both on one row.
    EXPECT_THAT(r.screen, Not(HasSubstr("[y/N] Error"))) << r.Describe();
  }
  // And yes does it.
  {
    PtySession term(TamsoBinary(), Options({.pty = true, .cols = 200}));
    ASSERT_TRUE(term.WaitForText(c.asked)) << term.Screen();
    // This run has to come last: its work stays in the request log and the fakes, so an acted
    // check that expects false would fail after it.
    term.Send("y" + keys::kEnter);
    RunResult r = term.Wait(60s);
    EXPECT_TRUE(world_.acted()) << r.Describe();
  }
}

// Each row yields two tests, named like
// Questions/UnansweredQuestions.OnATerminalTheQuestionIsAsked/TagDelete, so one command can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Questions, UnansweredQuestions, ::testing::ValuesIn(Commands()),
                         [](const ::testing::TestParamInfo<Command>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tamso::harness
