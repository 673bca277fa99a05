// Names, texts and log lines from the service or from the app under test that
// hold terminal controls, printed by every list command, `run summary` and
// `device logs` on a terminal: none of their escapes reaches it, their words
// do; machine output keeps them as sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device_worker_fixture.h"
#include "support/fake_apps.h"
#include "support/fake_builds.h"
#include "support/fake_files.h"
#include "support/fake_launch_vars.h"
#include "support/fake_library.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"
#include "support/fake_tags.h"
#include "support/fake_variables.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Sets the window title, then clears the screen.
const std::string kHostile = "Evil\x1b]0;x\x07\x1b[2Jname";
// What a terminal may show of it.
constexpr char kShown[] = "Evilname";

constexpr char kID[] = "e1000000-0000-4000-8000-000000000001";
constexpr char kProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

// What a terminal got holds none of the hostile text's controls, and its words.
void ExpectNoHostileControls(const RunResult& r, std::string_view what) {
  // The checks look for the payload of each hostile sequence and not for a bare ESC, so escapes
  // that the program itself writes would not fail them.
  EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.Describe();
  EXPECT_THAT(r.out, Not(HasSubstr("]0;x"))) << what;
  EXPECT_THAT(r.out, Not(HasSubstr("[2J"))) << what;
  EXPECT_THAT(r.out, Not(HasSubstr("\x07"))) << what;
  // Output that dropped the text altogether would pass the checks above. "Evilname" in one piece
  // also shows that nothing was left between the two words where the sequences stood.
  EXPECT_THAT(r.out, HasSubstr(kShown)) << what << "\n" << r.Describe();
}

// The fakes a case serves, kept alive for its run.
using Served = std::shared_ptr<void>;

// One list command and the data that makes it print kHostile. The name serves as the label in
// failure messages; args is what runs.
struct ListCase {
  const char* name;
  std::vector<std::string> args;
  // The returned handle owns the fake behind the answers and must be held until the command has
  // ended. A shared_ptr<void> made from a typed one still destroys the object as its real type; an
  // empty one means there is nothing to keep.
  std::function<Served(FakeService&, const SampleOrganisation&, const TempWorktree&)> serve;
};

// A new list command belongs here, with kHostile in the text columns it prints. At least one must
// be shown, as ExpectNoHostileControls requires the visible words.
std::vector<ListCase> ListCases() {
  return {
      {"test remote",
       {"test", "remote"},
       [](FakeService& svc, const SampleOrganisation&, const TempWorktree&) {
         // The hostile text goes into both the name and the app name, so that each column has to
         // be cleaned.
         svc.On("GET", "/api/v1/tests/get_simple_tests",
                Reply::Json({{"tests", json::array({{{"id", kID},
                                                     {"name", kHostile},
                                                     {"platform", "ios"},
                                                     {"app_name", kHostile}}})},
                             {"count", 1}}));
         return Served();
       }},
      {"test list",
       {"test", "list"},
       [](FakeService&, const SampleOrganisation&, const TempWorktree& wt) {
         // A local test file whose name holds the controls.
         wt.WriteTestFile(kHostile, "test:\n    metadata:\n        name: t\n");
         return Served();
       }},
      {"workflow list",
       {"workflow", "list"},
       [](FakeService& svc, const SampleOrganisation&, const TempWorktree&) {
         // The status is hostile too: a field that normally holds a fixed word is still text from
         // the service.
         svc.On("GET", "/api/v1/workflows/get_with_last_status",
                Reply::Json({{"data", json::array({{{"id", kID},
                                                    {"name", kHostile},
                                                    {"test_count", 1},
                                                    {"last_execution",
                                                     {{"status", kHostile},
                                                      {"started_at", "2025-01-01T12:05:00Z"},
                                                      {"duration", 4.5}}}}})},
                             {"count", 1},
                             {"has_more", false},
                             {"limit", 200},
                             {"offset", 0},
                             {"total_count", 1}}));
         return Served();
       }},
      {"app list",
       {"app", "list"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto apps = std::make_shared<FakeApps>(svc, org);
         // The "1.0" in front puts the controls in the middle of a value, not just in one that is
         // wholly hostile.
         apps->Add({kID, kHostile, "iOS", "1.0" + kHostile, 1});
         return Served(apps);
       }},
      {"build list",
       {"build", "list"},
       [](FakeService& svc, const SampleOrganisation&, const TempWorktree&) {
         auto builds = std::make_shared<FakeBuilds>(svc);
         builds->AddVersion(builds->AddApp(kHostile, "ios"), "1.0" + kHostile);
         return Served(builds);
       }},
      {"build list of an app",
       {"build", "list", "--app", "Shop"},
       [](FakeService& svc, const SampleOrganisation&, const TempWorktree&) {
         // The app keeps a plain name because --app has to find it. The hostile words can then
         // come only from the version and the git branch.
         auto builds = std::make_shared<FakeBuilds>(svc);
         builds->AddVersion(builds->AddApp("Shop", "ios"), "1.0" + kHostile,
                            {{"git", {{"branch", kHostile}, {"commit_short", "abc1234"}}}});
         return Served(builds);
       }},
      {"tag list",
       {"tag", "list"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto tags = std::make_shared<FakeTags>(svc, org);
         tags->Add({kID, kHostile, "#22C55E", kHostile});
         return Served(tags);
       }},
      {"file list",
       {"file", "list"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto files = std::make_shared<FakeFiles>(svc, org);
         files->Add({.id = kID, .filename = kHostile, .file_size = 10, .description = kHostile});
         return Served(files);
       }},
      {"module list",
       {"module", "list"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto library = std::make_shared<FakeLibrary>(svc, org);
         library->AddModule({.id = kID, .name = kHostile, .description = kHostile});
         return Served(library);
       }},
      {"script list",
       {"script", "list"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto library = std::make_shared<FakeLibrary>(svc, org);
         library->AddScript(
             {.id = kID, .name = kHostile, .code = "print(1)", .description = kHostile});
         return Served(library);
       }},
      {"global var list",
       {"global", "var", "list"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto vars = std::make_shared<FakeVariables>(svc, org);
         vars->AddGlobal({kID, kHostile, "v" + kHostile, false, kHostile});
         return Served(vars);
       }},
      {"global launch-var list",
       {"global", "launch-var", "list", "--show-values"},
       [](FakeService& svc, const SampleOrganisation& org, const TempWorktree&) {
         auto vars = std::make_shared<FakeVariables>(svc, org);
         // --show-values has the value printed, so it carries the controls along with the
         // description. The key stays an ordinary variable name.
         vars->AddLaunch({kID, "API_URL", "v" + kHostile, false, kHostile, 0});
         return Served(vars);
       }},
      {"build secret list",
       {"build", "secret", "list"},
       [](FakeService& svc, const SampleOrganisation&, const TempWorktree&) {
         auto secrets = std::make_shared<FakeLaunchVars>(svc);
         // Here the description alone is hostile, so finding "Evilname" in the output proves that
         // this column was printed.
         secrets->Add("SIGNING_KEY", "s3cr3t", true, kHostile);
         return Served(secrets);
       }},
  };
}

RunResult RunCase(const FakeService& svc, const SampleOrganisation& org, const TempWorktree& wt,
                  std::vector<std::string> args, bool pty) {
  // The 200 columns leave room for wide tables: a name cut short or wrapped at the edge would no
  // longer contain "Evilname" in one piece.
  return RunTamso({.args = std::move(args),
                   .env = {{"TAMSO_API_KEY", org.api_key}},
                   .service = &svc,
                   .cwd = wt.root(),
                   .timeout = std::chrono::milliseconds(90000),
                   .pty = pty,
                   .cols = 200});
}

TEST(TerminalTextTest, EveryListCommandKeepsServiceControlsOffTheTerminal) {
  for (const ListCase& c : ListCases()) {
    // Each case gets its own service, organisation and worktree, so what one case serves cannot
    // supply the words another one looks for.
    FakeService svc;
    const SampleOrganisation org = ServeSampleOrganisation(svc);
    TempWorktree wt(kProject);
    // Declared after svc, so the fakes go first and the service they were built on outlives them.
    // The data must be in place before the command starts.
    const Served served = c.serve(svc, org, wt);
    ExpectNoHostileControls(RunCase(svc, org, wt, c.args, true), c.name);
  }
}

// Off a terminal, and in machine output, the text is what the service sent.
TEST(TerminalTextTest, PipesAndJSONKeepTheTextAsSent) {
  FakeService svc;
  const SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree wt(kProject);
  FakeTags tags(svc, org);
  tags.Add({kID, kHostile, "#22C55E", kHostile});

  RunResult piped = RunCase(svc, org, wt, {"tag", "list"}, false);
  ASSERT_EQ(piped.exit_code, 0) << piped.Describe();
  // Without a terminal the table is read from standard error. On a pty both streams share one
  // device, which is why the terminal cases look in out.
  EXPECT_THAT(piped.err, HasSubstr(kHostile));

  RunResult doc = RunCase(svc, org, wt, {"tag", "list", "--json"}, true);
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  EXPECT_THAT(doc.out, HasSubstr("\\u001b]0;x\\u0007\\u001b[2J")) << doc.out;
  EXPECT_THAT(doc.out, Not(HasSubstr("\x1b"))) << doc.out;  // JSON escapes it
  RunResult parsed = RunCase(svc, org, wt, {"tag", "list", "--json"}, false);
  ASSERT_EQ(parsed.exit_code, 0) << parsed.Describe();
  EXPECT_THAT(parsed.out, HasSubstr(json(kHostile).dump())) << parsed.out;
}

TEST(TerminalTextTest, RunSummaryKeepsServiceControlsOffTheTerminal) {
  FakeService svc;
  RunArtifactService artifacts(svc);
  RecordedRun run = SampleRecordedRun();
  // The edits touch a heading, a step's description, its type and its reason, which the summary
  // prints in different places. They are made before the run is added to the service.
  run.context()["test_name"] = kHostile;
  run.context()["steps"][0]["step_description"] = kHostile;
  run.context()["steps"][1]["step_type"] = "validation" + kHostile;
  run.context()["steps"][1]["effective_status_reason"] = kHostile;
  artifacts.Add(run);
  TempDir home;
  auto summary = [&](std::vector<std::string> args, bool pty) {
    return RunTamso({.args = std::move(args),
                     .env = {{"TAMSO_API_KEY", "key"}},
                     .service = &svc,
                     .home = home.path(),
                     .timeout = std::chrono::milliseconds(90000),
                     .pty = pty,
                     .cols = 200});
  };
  RunResult r = summary({"run", "summary", run.task_id}, true);
  ExpectNoHostileControls(r, "run summary");
  // The fixed text around each name pins the exact place, so a stray character left beside the
  // name fails even when the general checks pass.
  EXPECT_THAT(r.out, HasSubstr("Test:       Evilname (test-42)"));
  EXPECT_THAT(r.out, HasSubstr("reason: Evilname"));
  EXPECT_THAT(r.out, HasSubstr("[validationEvilname]"));

  RunResult doc = summary({"run", "summary", run.task_id, "--json"}, false);
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  // Parsing turns the escapes back into control bytes, so this compares with the original string
  // and not with its escaped form.
  EXPECT_EQ(json::parse(doc.out)["test_name"], kHostile) << doc.out;
}

using TerminalTextDeviceTest = DeviceWorkerTest;

// The app's own log lines (the app may be a pull request's code).
TEST_F(TerminalTextDeviceTest, DeviceLogsKeepTheAppsControlsOffTheTerminal) {
  Start(1);
  // The second line brings other forms: a switch to the alternate screen, a title ended by ESC and
  // a backslash where kHostile ends its own with BEL, and a carriage return at the end.
  worker_.SetLogLines({"first " + kHostile, "\x1b[?1049h\x1b]2;title\x1b\\second\r"});
  RunOptions options = runOptions({"device", "logs", "--no-follow"});
  options.pty = true;
  options.cols = 200;
  RunResult r = RunTamso(options);
  ExpectNoHostileControls(r, "device logs");
  // A terminal device turns the program's "\n" into "\r\n". Had the app's own "\r" been kept, the
  // second line would end in "\r\r\n" and "second\r\n" would not be found.
  EXPECT_THAT(r.out, HasSubstr("first Evilname\r\n"));
  EXPECT_THAT(r.out, HasSubstr("second\r\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("1049h")));
  // The text inside a title sequence has to go with its controls. Removing just the ESC would
  // leave "]2;title" on the screen.
  EXPECT_THAT(r.out, Not(HasSubstr("title")));

  RunResult piped = run({"device", "logs", "--no-follow"});
  ASSERT_EQ(piped.exit_code, 0) << piped.Describe();
  // A pipe has no such newline translation, so the line ends in a bare "\n" and its controls
  // arrive as the app wrote them.
  EXPECT_THAT(piped.out, HasSubstr("first " + kHostile + "\n"));
}

}  // namespace
}  // namespace tamso::harness
