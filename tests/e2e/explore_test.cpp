// `explore run`, `explore status` and `explore cancel` through the binary
// against the stand-in's explorations: the launch body, the checks made
// before any request, the wait with its progress lines, interrupts and
// time-out, the printed result and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_browser.h"
#include "support/fake_builds.h"
#include "support/fake_explorations.h"
#include "support/fake_launch_vars.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Runs the explore commands as a separate process against a local service and checks both ends:
// the requests that arrived, and the output and exit status that came back. The fixture registers
// two apps and an API key, and its fakes share one service whose request log is cleared between
// table cases. Launch tests mostly pass --no-wait, while the waiting tests first queue the reports
// that the next run will serve. The interrupt tests add a terminal and signals, and the last tests
// cover status, cancel and the help text.
constexpr char kKey[] = "explore-key";
// The same route pattern is used to count launches, to script a refusal, and to read the app's id
// back through Param("id").
constexpr char kLaunch[] = "/api/v1/explorations/apps/{id}";

// A run that has ended well. The outcome table shows that the customer status matters too: the
// same two completed statuses with "processing" give exit status 1.
const json kReady = {{"execution_status", "completed"},
                     {"tovra_status", "completed"},
                     {"customer_status", "ready"},
                     {"completed_children", 3},
                     {"total_children", 3}};

// Returns the lines that begin with the prefix, without their newlines. An empty prefix matches
// each line, so the size of the result is then the line count: "a\n" gives 1, as the final newline
// does not start another line.
std::vector<std::string> linesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// Holds the fakes, which register themselves with the service of the base fixture, and the ids of
// the two apps that the tests launch.
class ExploreTest : public TamsoTest {
 protected:
  ExploreTest() : builds_(svc_), vars_(svc_), explorations_(svc_, kKey) {
    shop_ = builds_.AddApp("Shop", "android");
    // The platform is stored in capitals on purpose, and the launch body is still expected to say
    // "ios".
    bank_ = builds_.AddApp("Bank", "IOS");
    // The key reaches the command through the environment, so a test can sign out by unsetting the
    // variable.
    defaults_ = {.env = {{"TAMSO_API_KEY", kKey}}, .timeout = std::chrono::minutes(2)};
  }

  // The body of the one launch request.
  json launchBody() const {
    auto launches = svc_.Requests("POST", kLaunch);
    // With no launch, or more than one, the result is a string such as "launches: 0". A comparison
    // with the wanted body then fails and shows the count, where indexing an empty list would be
    // undefined behaviour.
    if (launches.size() != 1) return json("launches: " + std::to_string(launches.size()));
    return launches[0].Json();
  }

  // Builds the report address expected as long as a test has not set another one with
  // SetReportURL.
  std::string reportURL(const std::string& run_id) const {
    return svc_.url() + "/explorations/report?runId=" + run_id;
  }

  FakeBuilds builds_;
  FakeLaunchVars vars_;
  FakeExplorations explorations_;
  std::string shop_;
  std::string bank_;
};

TEST_F(ExploreTest, TheLaunchBodyFollowsTheFlags) {
  // The first variable is inherited through the environment and the second is named by a flag.
  // When the flags name FEATURE and then API_URL, the body lists the inherited id first and does
  // not repeat it, although API_URL is named as well. With --no-inherited-launch-vars just the id
  // from the flag is left.
  const std::string stored = vars_.Add("API_URL", "https://api.example", false);
  const std::string other = vars_.Add("FEATURE", "on", false);
  // The body sent when no flag changes it: 3 explorers, 1800 seconds in total and 900 seconds
  // idle. The platform is that of the app Shop.
  const json base = {{"idle_timeout_seconds", 900},
                     {"lane_count", 3},
                     {"max_duration_seconds", 1800},
                     {"platform", "android"},
                     {"swarm_strategy", "balanced"}};
  // Overlays the differences on the default body, so that a case lists just the keys its flags
  // change. Being a merge patch, a null value would remove a key.
  auto with = [&](json extra) {
    json body = base;
    body.merge_patch(extra);
    return body;
  };
  // env has a default, so cases that need no extra variables can leave it out.
  struct Case {
    std::vector<std::string> args;
    json want;
    std::map<std::string, std::string> env = {};
  };
  // The app may be given by name or by id. Several values have blanks or capitals around them and
  // must arrive trimmed and in the service's spelling, as " Hard-Edges " does as "hard_edges". The
  // ends of the ranges are covered with 1 and 100 explorers, and with 60s and 2h. Instructions
  // made of blanks leave the body as if the flag were absent.
  const Case cases[] = {
      {{"Shop"}, base},
      {{shop_}, base},
      {{"Bank", "--platform", " IOS ", "--strategy", " Hard-Edges ", "--explorers", "100",
        "--max-duration", "2h", "--idle-timeout", "60s"},
       with({{"platform", "ios"},
             {"swarm_strategy", "hard_edges"},
             {"lane_count", 100},
             {"max_duration_seconds", 7200},
             {"idle_timeout_seconds", 60}})},
      {{"Shop", "--strategy", "surface_sweep", "--explorers", "1", "--max-duration", "60s"},
       with(
           {{"swarm_strategy", "surface_sweep"}, {"lane_count", 1}, {"max_duration_seconds", 60}})},
      {{"Shop", "--strategy", "JOURNEY-FOCUS", "--instructions", "  Find the settings  ",
        "--auth-instructions", " Sign in as a guest ", "--device-model", " Pixel 8 ",
        "--os-version", " 14 "},
       with({{"swarm_strategy", "journey_focus"},
             {"seed_instructions", "Find the settings"},
             {"auth_instructions", "Sign in as a guest"},
             {"device_model", "Pixel 8"},
             {"os_version", "14"}})},
      {{"Shop", "--instructions", "   ", "--auth-instructions", "\t"}, base},
      {{"Shop", "--instructions", std::string(4000, 'a')},
       with({{"seed_instructions", std::string(4000, 'a')}})},
      {{"Shop", "--auth-instructions",
        [] {
          // The letter takes two bytes in UTF-8, so 2000 of them make 4000 bytes, exactly the
          // limit. One more is refused in the next test, which shows that the limit counts bytes.
          std::string s;
          for (int i = 0; i < 2000; ++i)
            s += "\u00e9";
          return s;
        }()},
       with({{"auth_instructions",
              [] {
                // The same text is built again for the wanted body, to check that a value at the
                // limit is sent whole.
                std::string s;
                for (int i = 0; i < 2000; ++i)
                  s += "\u00e9";
                return s;
              }()}})},
      {{"Shop", "--launch-env", "A=1", "--launch-env", "A=2", "--launch-env", "B=x=y,z"},
       with({{"env_vars", {{"A", "2"}, {"B", "x=y,z"}}}})},
      {{"Shop", "--launch-var", "FEATURE", "--launch-var", "API_URL"},
       with({{"launch_env_var_ids", {stored, other}}}),
       {{"TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS", stored}}},
      {{"Shop", "--launch-var", other, "--no-inherited-launch-vars"},
       with({{"launch_env_var_ids", {other}}}),
       {{"TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS", stored}}},
      {{"Shop", "--build-id", " B1B2C3D4-0000-4000-8000-00000000000A "},
       with({{"build_id", "b1b2c3d4-0000-4000-8000-00000000000a"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The log is cleared for each case because launchBody expects exactly one launch in it.
    svc_.ClearLog();
    // With --no-wait the command ends after the launch, so these cases need no reports. The case's
    // own arguments follow, which makes their first element the app.
    std::vector<std::string> args = {"explore", "run", "--no-wait", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, {.env = c.env});
    ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
    EXPECT_EQ(launchBody(), c.want);
    auto launch = svc_.Requests("POST", kLaunch);
    ASSERT_EQ(launch.size(), 1u);
    // Cases that start with something other than Bank launch Shop, including the one that passes
    // Shop's id.
    EXPECT_EQ(launch[0].Param("id"), c.args[0] == "Bank" ? bank_ : shop_);
    EXPECT_EQ(launch[0].Header("Authorization"), std::string("Bearer ") + kKey);
  }
}

TEST_F(ExploreTest, BadFlagsFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Values just outside the ranges, such as 59s and 2h0m1s, sit next to ones that break another
  // rule. 90500ms lies inside the range, so only the whole-seconds check can refuse it. The
  // platform is quoted back trimmed and in lower case.
  const Case cases[] = {
      {{"--explorers", "0"}, "--explorers must be between 1 and 100"},
      {{"--explorers", "101"}, "--explorers must be between 1 and 100"},
      {{"--max-duration", "59s"}, "--max-duration must be between 1m0s and 2h0m0s"},
      {{"--max-duration", "2h0m1s"}, "--max-duration must be between 1m0s and 2h0m0s"},
      {{"--max-duration", "90500ms"}, "--max-duration must use whole seconds"},
      {{"--idle-timeout", "0s"}, "--idle-timeout must be between 1m0s and 2h0m0s"},
      {{"--timeout", "0s"}, "--timeout must be greater than zero"},
      {{"--timeout", "-1m"},
       "invalid argument \"-1m\" for \"--timeout\" flag: a time-out cannot be negative"},
      {{"--strategy", "deep"},
       "invalid --strategy \"deep\": expected balanced, surface-sweep, journey-focus, or "
       "hard-edges"},
      {{"--strategy", ""},
       "invalid --strategy \"\": expected balanced, surface-sweep, journey-focus, or hard-edges"},
      {{"--platform", " Windows "}, "invalid --platform \"windows\": expected ios or android"},
      {{"--instructions", std::string(4001, 'a')}, "--instructions cannot exceed 4000 characters"},
      {{"--auth-instructions",
        [] {
          std::string s;
          // 2001 letters of two bytes are 4002 bytes, the first even size over the limit.
          for (int i = 0; i < 2001; ++i)
            s += "\u00e9";
          return s;
        }()},
       "--auth-instructions cannot exceed 4000 characters"},
      // The first failing check wins.
      {{"--platform", "web", "--explorers", "0"}, "invalid --platform"},
      {{"--explorers", "0", "--timeout", "0s"}, "--explorers must be between 1 and 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    svc_.ClearLog();
    // Shop is a registered app, so the flag under test is the one thing that can make the run
    // fail.
    std::vector<std::string> args = {"explore", "run", "Shop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << r.Describe();
    EXPECT_THAT(r.err, Not(HasSubstr("Starting exploration")));
    // Not even the app's lookup may have been sent, which is stricter than checking for a launch.
    EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
  }
  // Signed out: nothing is checked or sent.
  RunResult anonymous =
      run({"explore", "run", "Shop", "--explorers", "0"}, {.unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(anonymous.exit_code, 1);
  EXPECT_THAT(anonymous.err, HasSubstr("Error: not authenticated"));
  // The missing key is reported before the bad number of explorers, so the sign-in check comes
  // first.
  EXPECT_THAT(anonymous.err, Not(HasSubstr("--explorers")));
}

TEST_F(ExploreTest, AppAndLaunchFailuresLaunchNothing) {
  // Two apps share a name on different platforms. Adding --platform ios does not choose between
  // them: the name stays ambiguous and the run fails.
  builds_.AddApp("Twin", "android");
  builds_.AddApp("Twin", "ios");
  // The id is kept because the error for an unsupported platform names the app by id, even though
  // the user typed its name.
  const std::string web = builds_.AddApp("Web", "web");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Where the wanted text is empty, just the "Error: " prefix is checked along with the exit
  // status. The platform flag has to agree with the app's own platform and does not override it.
  const Case cases[] = {
      {{"  "}, "app name or ID cannot be empty"},
      {{"Sho"}, "app \"Sho\" not found"},
      {{"Twin"}, "multiple apps named \"Twin\" found"},
      {{"Twin", "--platform", "ios"}, "multiple apps named \"Twin\" found"},
      {{"f0000000-0000-4000-8000-000000000000"},
       "resolve app f0000000-0000-4000-8000-000000000000: "},
      {{"Web"}, "app " + web + " has unsupported platform \"web\""},
      {{"Shop", "--platform", "IOS"}, "--platform ios does not match app platform android"},
      {{"Shop", "--launch-env", "=1"}, ""},
      {{"Shop", "--launch-var", "MISSING"}, ""},
      {{"Shop", "--build-id", " not-a-build "}, "invalid --build-id \"not-a-build\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    svc_.ClearLog();
    std::vector<std::string> args = {"explore", "run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << r.Describe();
    // Other requests are allowed here, since an app has to be looked up before most of these
    // faults can be found. Just the launch must be absent.
    EXPECT_EQ(svc_.Count("POST", kLaunch), 0u) << svc_.Describe();
  }
  // An invalid build ID is found only after the app's lookup.
  svc_.ClearLog();
  RunResult late = run({"explore", "run", "Shop", "--build-id", "nope"});
  EXPECT_EQ(late.exit_code, 1);
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/"), 1u) << svc_.Describe();
  // A refused launch names the step.
  svc_.Script("POST", kLaunch, {Reply::Error(402, "No exploration credits")});
  // The service's refusal is repeated after the name of the step, so both parts are checked
  // separately.
  RunResult refused = run({"explore", "run", "Shop"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Error: launch exploration: "));
  EXPECT_THAT(refused.err, HasSubstr("No exploration credits"));
}

// A project configuration with the given app of each platform ("" for
// none) in two build profiles.
std::string projectConfig(const std::string& android, const std::string& ios) {
  // An empty app leaves out the app_id line but keeps the build commands, so the platform is
  // configured without naming an app.
  auto platform = [](const char* name, const std::string& app) {
    std::string out = std::string("            ") + name + ":\n";
    if (!app.empty()) out += "                app_id: " + app + "\n";
    return out + "                build_commands:\n                    - make\n";
  };
  // The indentation is the YAML structure, so the pieces must keep their depth. Android appears in
  // both profiles and iOS in release alone. The same Android app is therefore named twice, and has
  // to count as one app when the command looks for a single candidate.
  return "project:\n    id: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b\nbuild:\n    framework: "
         "react_native\n    profiles:\n        dev:\n" +
         platform("android", android) + "        release:\n" + platform("android", android) +
         platform("ios", ios);
}

TEST_F(ExploreTest, WithoutAnArgumentTheProjectNamesTheApp) {
  // Exactly one of app and error is filled in: an empty app marks a case that must fail.
  struct Case {
    std::string android, ios;
    std::vector<std::string> flags;
    std::string app;    // launched, or "" when it fails
    std::string error;  // when it fails
  };
  // One app needs no flag, and two need --platform to choose, in capitals or not. With a flag, a
  // platform that has no app is reported by name. The last id is well formed but unknown to the
  // service, and its error says "configured app" to show where the id came from.
  const Case cases[] = {
      {shop_, "", {}, shop_, ""},
      {shop_,
       bank_,
       {},
       "",
       "multiple configured apps found; pass --platform ios|android or an app name or ID"},
      {shop_, bank_, {"--platform", "android"}, shop_, ""},
      {shop_, bank_, {"--platform", "IOS"}, bank_, ""},
      {"", "", {}, "", "no configured app found; pass an app name or ID"},
      {shop_,
       "",
       {"--platform", "ios"},
       "",
       "no configured app for platform ios; pass an app name or ID"},
      {"a0000009-0000-4000-8000-000000000009",
       "",
       {},
       "",
       "resolve configured app a0000009-0000-4000-8000-000000000009: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.android + " " + c.ios + " " + ::testing::PrintToString(c.flags));
    svc_.ClearLog();
    // The project lives for one turn of the loop, and the command finds it because it runs in its
    // root directory.
    TempWorktree repo(projectConfig(c.android, c.ios));
    std::vector<std::string> args = {"explore", "run", "--no-wait"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args, {.cwd = repo.root()});
    // A failing case must not have launched, while a good one is checked by the id in its launch
    // route.
    if (c.app.empty()) {
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << r.Describe();
      EXPECT_EQ(svc_.Count("POST", kLaunch), 0u);
    } else {
      ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
      auto launch = svc_.Requests("POST", kLaunch);
      ASSERT_EQ(launch.size(), 1u);
      EXPECT_EQ(launch[0].Param("id"), c.app);
    }
  }
  // Outside a project the recovery sentence is the error.
  TempDir plain;
  // The directory has no project in it, and no app is named, so there is nothing to launch.
  RunResult outside = run({"explore", "run"}, {.cwd = plain.path()});
  EXPECT_EQ(outside.exit_code, 1) << outside.Describe();
  EXPECT_THAT(outside.err, HasSubstr("Error: "));
  EXPECT_TRUE(svc_.Requests("POST", kLaunch).empty());
}

TEST_F(ExploreTest, NoWaitPrintsTheQueuedRunAndTheConcurrencyWarning) {
  // The service grants 2 of the 3 explorers asked for by default, which triggers the warning and
  // makes the printed total 2.
  explorations_.SetGrantedLanes(2);
  RunResult r = run({"explore", "run", "Shop", "--no-wait"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  ASSERT_EQ(explorations_.Runs().size(), 1u);
  const std::string id = explorations_.Runs()[0];
  EXPECT_EQ(r.out, "Exploration queued.\nRun: " + id +
                       "\nExplorers: 0/2 complete\nReport: " + reportURL(id) + "\n");
  // The whole of standard error is compared, so the order of the lines and the absence of others
  // are checked too.
  EXPECT_EQ(r.err,
            "Starting exploration of Shop with 3 explorers...\n"
            "Warning: available concurrency trimmed explorers from 3 to 2.\n"
            "Upgrade your plan for more concurrency: tamso auth billing\n");
  // The result is printed from the launch's answer, without fetching a report.
  EXPECT_EQ(explorations_.ReportFetches(id), 0u);

  // --json leaves out the start line only; -q both.
  RunResult as_json = run({"explore", "run", "Shop", "--no-wait", "--json"});
  ASSERT_EQ(as_json.exit_code, 0) << as_json.Describe();
  EXPECT_THAT(as_json.err, Not(HasSubstr("Starting exploration")));
  EXPECT_THAT(as_json.err, HasSubstr("Warning: available concurrency trimmed explorers"));
  // An empty prefix counts the lines, so this checks that the document is written on one line.
  ASSERT_EQ(linesWith(as_json.out, "").size(), 1u) << as_json.out;
  json doc = json::parse(as_json.out);
  const std::string second = explorations_.Runs()[1];
  // Requested stays 3 while launched and total are 2. A queued run has success false even though
  // the command itself exits with 0. This comparison ignores the order of the keys, because
  // nlohmann sorts them when parsing.
  EXPECT_EQ(doc, json({{"run_id", second},
                       {"app_id", shop_},
                       {"build_id", ""},
                       {"execution_status", "queued"},
                       {"tovra_status", "not_started"},
                       {"customer_status", "processing"},
                       {"outcome", "queued"},
                       {"report_url", reportURL(second)},
                       {"explorers_requested", 3},
                       {"explorers_launched", 2},
                       {"completed_explorers", 0},
                       {"total_explorers", 2},
                       {"findings_count", 0},
                       {"success", false}}));
  // Keys in record order, "&" and "<" written as they are.
  explorations_.SetReportURL("https://app.example/r?a=1&b=<{id}>");
  RunResult ordered = run({"explore", "run", "Shop", "--no-wait", "--json"});
  // The raw text has to be searched for the order: run_id opens the object and success closes it.
  EXPECT_EQ(ordered.out.rfind("{\"run_id\":", 0), 0u) << ordered.out;
  EXPECT_THAT(ordered.out, HasSubstr("?a=1&b=<"));
  EXPECT_THAT(ordered.out, HasSubstr("\"success\":false}\n"));

  RunResult quiet = run({"explore", "run", "Shop", "--no-wait", "-q"});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.Describe();
  // The grant is still 2 here, so an empty standard error shows that -q hides the warning as well
  // as the start line. The result on standard output stays.
  EXPECT_EQ(quiet.err, "");
  EXPECT_THAT(quiet.out, HasSubstr("Exploration queued."));
}

TEST_F(ExploreTest, OpenShowsTheReportInTheBrowser) {
  FakeBrowser browser;
  explorations_.SetReportURL("https://app.example/explorations/report?runId={id}");
  RunResult r = run({"explore", "run", "Shop", "--no-wait", "--open"}, {.browser = &browser});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The test waits for the address to reach the browser before comparing it, and gets an empty
  // value if none arrived.
  auto opened = browser.WaitForOpened();
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "https://app.example/explorations/report?runId=" + explorations_.Runs()[0]);
  // An empty report address opens nothing and says nothing.
  FakeBrowser idle;
  explorations_.SetReportURL("");
  RunResult none = run({"explore", "run", "Shop", "--no-wait", "--open"}, {.browser = &idle});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_THAT(none.err, Not(HasSubstr("could not open")));
  EXPECT_TRUE(idle.Opened().empty());
}

// The first report of each run has ended: the outcome, the lines printed and
// the exit status.
TEST_F(ExploreTest, TheOutcomeDecidesTheResultAndTheExitStatus) {
  // One row gives the report served and what must follow from it on both output streams and in the
  // exit status.
  struct Case {
    json state;
    int exit_code;
    std::string first_line;
    std::string warning;  // on standard error, "" for none
  };
  // A usable map decides success, more than the execution status does: a failed execution with a
  // partial map and customer status "Ready" exits with 0. The kind " Blocked_Setup " is matched
  // despite blanks and capitals and turns the outcome into blocked, still with 0. Without a map,
  // the outcome is no-map when the execution completed and failed when it did not.
  const Case cases[] = {
      {kReady, 0, "Exploration completed: usable Tovra map ready.", ""},
      {{{"execution_status", "failed"},
        {"tovra_status", "partial"},
        {"customer_status", "Ready"},
        {"completed_children", 1},
        {"total_children", 3}},
       0,
       "Exploration partial: usable Tovra map ready.",
       "Warning: Explore produced a usable partial map; some explorers did not finish mapping."},
      {{{"execution_status", "completed"},
        {"tovra_status", "completed"},
        {"customer_status", "ready"},
        {"findings", {{{"kind", " Blocked_Setup "}}, {{"kind", 3}}}}},
       0,
       "Exploration blocked: usable Tovra map ready.",
       "Warning: Explore produced a usable map and reported a setup blocker."},
      {{{"execution_status", "completed"}, {"tovra_status", "failed"}},
       1,
       "Exploration no-map.",
       ""},
      {{{"execution_status", "failed"}, {"tovra_status", "not_started"}},
       1,
       "Exploration failed.",
       ""},
      {{{"execution_status", "completed"},
        {"tovra_status", "completed"},
        {"customer_status", "processing"}},
       1,
       "Exploration completed.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.dump());
    // The report is queued before the run because it applies to the next launch, and it is queued
    // again below for the JSON run.
    explorations_.SetNextReports({c.state});
    RunResult r = run({"explore", "run", "Shop"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.Describe();
    const std::string id = explorations_.Runs().back();
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\nRun: " + id + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Report: " + reportURL(id) + "\n"));
    // The finding whose kind is a number cannot name a blocker, but it is still counted, so the
    // total is 2.
    if (c.state.contains("findings")) EXPECT_THAT(r.out, HasSubstr("Findings: 2\n"));
    if (!c.warning.empty()) EXPECT_THAT(r.err, HasSubstr(c.warning + "\n"));
    if (c.exit_code != 0) {
      // Takes the outcome out of the first line by dropping the 12 characters of "Exploration "
      // and the final dot. For "Exploration no-map.", 19 characters long, this is 6 characters
      // from position 12: "no-map". It works because the failing cases have nothing between the
      // outcome and the dot.
      const std::string outcome = c.first_line.substr(12, c.first_line.size() - 13);
      EXPECT_THAT(r.err, HasSubstr("Error: exploration ended with outcome " + outcome + "\n"));
    }
    // The first report already shows the end, so there is no second fetch.
    EXPECT_EQ(explorations_.ReportFetches(id), 1u);
    // JSON mode: one line on standard output, no warning.
    explorations_.SetNextReports({c.state});
    RunResult as_json = run({"explore", "run", "Shop", "--json"});
    EXPECT_EQ(as_json.exit_code, c.exit_code) << as_json.Describe();
    ASSERT_EQ(linesWith(as_json.out, "").size(), 1u) << as_json.out;
    json doc = json::parse(as_json.out);
    // The success field must agree with the exit status, which lets a script rely on either.
    EXPECT_EQ(doc["success"], c.exit_code == 0);
    EXPECT_THAT(as_json.err, Not(HasSubstr("Warning:")));
  }
}

// Identical reports print one progress line; a change prints the next. The
// result falls back to the configured lane count when the report has no
// totals.
TEST_F(ExploreTest, ProgressIsPrintedOnlyWhenItChanges) {
  // The third report has the execution completed but no map status yet, and the wait must go on
  // past it. Only the fourth ends the run.
  explorations_.SetNextReports(
      {{{"execution_status", "running"}},
       {{"execution_status", "running"}},
       {{"execution_status", "completed"}, {"completed_children", 1}, {"total_children", 3}},
       kReady});
  RunResult r = run({"explore", "run", "Shop"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string id = explorations_.Runs()[0];
  // The prefix ends in a blank, so "Exploration" lines do not match. Four reports give three lines
  // because the first two are equal. A report without totals is shown as 0/0 here.
  EXPECT_EQ(linesWith(r.err, "Explore "),
            (std::vector<std::string>{
                "Explore running \u00b7 Tovra not_started \u00b7 explorers 0/0 complete",
                "Explore completed \u00b7 Tovra not_started \u00b7 explorers 1/3 complete",
                "Explore completed \u00b7 Tovra completed \u00b7 explorers 3/3 complete"}))
      << r.err;
  // Four fetches against three lines show that the repeated report was read and just not printed.
  EXPECT_EQ(explorations_.ReportFetches(id), 4u);
  EXPECT_EQ(r.out, "Exploration completed: usable Tovra map ready.\nRun: " + id +
                       "\nExplorers: 3/3 complete\nReport: " + reportURL(id) + "\n");

  // Quiet: neither start nor progress lines.
  explorations_.SetNextReports({{{"execution_status", "failed"},
                                 {"tovra_status", "not_started"},
                                 {"config", {{"lane_count", 4.0}}}}});
  // The longest --timeout the flag takes waits as usual.
  RunResult quiet = run({"explore", "run", "Shop", "-q", "--timeout", "2562047h"});
  // The exit status reflects the failed run, not the time-out. 2562047 is the largest number of
  // whole hours that a signed 64-bit count of nanoseconds can hold, so a larger value would
  // overflow such a count.
  EXPECT_EQ(quiet.exit_code, 1) << quiet.Describe();
  EXPECT_THAT(quiet.err, Not(HasSubstr("Explore ")));
  EXPECT_THAT(quiet.err, Not(HasSubstr("Starting exploration")));
  EXPECT_THAT(quiet.out, HasSubstr("Exploration failed.\n"));
  // The report has no totals, so the 4 comes from the configured lane count, which is accepted
  // although it is written as 4.0.
  EXPECT_THAT(quiet.out, HasSubstr("Explorers: 0/4 complete\n"));
}

TEST_F(ExploreTest, ATimeoutPrintsTheRunAndLeavesItRunning) {
  // The run stays in the running state, so the time-out is what ends the wait.
  explorations_.SetNextReports({{{"execution_status", "running"}}});
  // Long enough for the first report on a busy machine, shorter than the run.
  const std::string timeout =
      std::to_string(Scaled(std::chrono::milliseconds(5000)).count()) + "ms";
  RunResult r = run({"explore", "run", "Shop", "--timeout", timeout});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  ASSERT_EQ(explorations_.Runs().size(), 1u);
  const std::string id = explorations_.Runs()[0];
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Exploration timeout.") << r.out;
  EXPECT_THAT(r.out, HasSubstr("Run: " + id + "\n"));
  // The outcome goes to standard output and the reason to standard error, with the run's id in it
  // so that the user can look it up later.
  EXPECT_THAT(r.err, HasSubstr("Error: stopped waiting for exploration " + id +
                               ": context deadline exceeded\n"));
  // Unlike an interrupt, a time-out sends no cancel request, and the run goes on at the service.
  EXPECT_EQ(svc_.Count("POST", FakeExplorations::kCancelRoute), 0u);
  EXPECT_FALSE(explorations_.Cancelled(id));

  explorations_.SetNextReports({{{"execution_status", "running"}}});
  // One millisecond may pass before a report is fetched. The command must still print a document
  // with the outcome timeout.
  RunResult as_json = run({"explore", "run", "Shop", "--timeout", "1ms", "--json"});
  EXPECT_EQ(as_json.exit_code, 1) << as_json.Describe();
  json doc = json::parse(as_json.out.substr(0, as_json.out.find('\n')), nullptr, false);
  EXPECT_EQ(doc.value("outcome", ""), "timeout") << as_json.out;
}

// An interrupt on a terminal while waiting.
class ExploreInterruptTest : public ExploreTest {
 protected:
  // Starts a run whose one report stays at 1 of 3 explorers, so it does not end by itself and the
  // progress line is a known point to wait for. On a terminal both output streams arrive together,
  // which is why the tests look for errors in r.out. The caller holds the session, as it needs the
  // pid to send signals.
  std::unique_ptr<PtySession> start() {
    explorations_.SetNextReports(
        {{{"execution_status", "running"}, {"completed_children", 1}, {"total_children", 3}}});
    return std::make_unique<PtySession>(
        TamsoBinary(), runOptions({"explore", "run", "Shop"}, {.pty = true, .cols = 200}));
  }
};

TEST_F(ExploreInterruptTest, TheFirstInterruptCancelsAndFetchesTheFinalState) {
  auto term = start();
  // The progress line proves that the command is past the launch and waiting. A signal sent sooner
  // could arrive before there is a run to cancel.
  ASSERT_TRUE(term->WaitForText("explorers 1/3 complete")) << term->Output();
  ASSERT_EQ(::kill(term->pid(), SIGINT), 0);
  RunResult r = term->Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  const std::string id = explorations_.Runs()[0];
  EXPECT_THAT(r.out, HasSubstr("Cancelling exploration... Press Ctrl-C again to stop waiting."));
  EXPECT_THAT(r.out, HasSubstr("Exploration cancelled."));
  // The cancel succeeded, but a cancelled run is still reported as an error with exit status 1.
  EXPECT_THAT(r.out, HasSubstr("Error: exploration ended with outcome cancelled"));
  auto cancels = svc_.Requests("POST", FakeExplorations::kCancelRoute);
  ASSERT_EQ(cancels.size(), 1u) << svc_.Describe();
  EXPECT_EQ(cancels[0].Param("id"), id);
  // The cancel request names the run in its route and sends nothing in the body.
  EXPECT_EQ(cancels[0].body, "");
  // The report fetched after the cancel request is the one printed.
  auto reports = svc_.Requests("GET", FakeExplorations::kReportRoute);
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.back().seq, cancels[0].seq);
}

TEST_F(ExploreInterruptTest, ASecondInterruptStopsWaitingForTheCancel) {
  // The answer to the cancel request is held back for 60 seconds, so the second signal arrives
  // while the request is still open.
  explorations_.SetCancelAnswer(std::chrono::seconds(60));
  auto term = start();
  ASSERT_TRUE(term->WaitForText("explorers 1/3 complete")) << term->Output();
  ASSERT_EQ(::kill(term->pid(), SIGINT), 0);
  // The hint shows that the first signal has been handled. Without this wait the two could merge,
  // since a standard signal that is already pending is not queued twice.
  ASSERT_TRUE(term->WaitForText("Press Ctrl-C again")) << term->Output();
  ASSERT_EQ(::kill(term->pid(), SIGINT), 0);
  RunResult r = term->Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // No later report was fetched, so the last known state is printed: still running, with 1 of 3
  // explorers done.
  EXPECT_THAT(r.out, HasSubstr("Exploration running."));
  EXPECT_THAT(r.out, HasSubstr("Explorers: 1/3 complete"));
  EXPECT_THAT(r.out, HasSubstr("Error: forced stop while cancellation was in progress"));
}

TEST_F(ExploreInterruptTest, ARefusedCancelEndsTheWait) {
  // The refusal comes at once, so the wait ends because of the answer and not because of a delay.
  explorations_.SetCancelAnswer(std::chrono::milliseconds(0), 409);
  auto term = start();
  ASSERT_TRUE(term->WaitForText("explorers 1/3 complete")) << term->Output();
  // SIGTERM starts the same cancelling as SIGINT.
  ASSERT_EQ(::kill(term->pid(), SIGTERM), 0);
  RunResult r = term->Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // A refused cancel leaves the run as it was, so the result says running and the error carries
  // the service's reason.
  EXPECT_THAT(r.out, HasSubstr("Exploration running."));
  EXPECT_THAT(r.out, HasSubstr("Error: cancel exploration: "));
  EXPECT_THAT(r.out, HasSubstr("Cancel refused"));
}

TEST_F(ExploreTest, StatusShowsOneRun) {
  // The run is added to the service directly, without a launch, so its explorer count can come
  // just from the configured lane count.
  const std::string running = explorations_.AddRun(
      shop_, {{{"execution_status", "running"}, {"config", {{"lane_count", 2}}}}});
  RunResult r = run({"explore", "status", running});
  // Status reports and returns at once. A run that is still going is no error.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "Exploration running.\nRun: " + running +
                       "\nExplorers: 0/2 complete\nReport: " + reportURL(running) + "\n");
  RunResult as_json = run({"explore", "status", running, "--json"});
  ASSERT_EQ(as_json.exit_code, 0) << as_json.Describe();
  json doc = json::parse(as_json.out);
  // No launch request is at hand here, so the requested number is taken from the report's
  // configuration.
  EXPECT_EQ(doc["explorers_requested"], 2);
  EXPECT_EQ(doc["outcome"], "running");

  const std::string no_map = explorations_.AddRun(
      shop_, {{{"execution_status", "completed"}, {"tovra_status", "failed"}}});
  RunResult ended = run({"explore", "status", no_map});
  // A run that ended without a map fails the status command too, with the same first line and
  // error as the waiting command.
  EXPECT_EQ(ended.exit_code, 1);
  EXPECT_THAT(ended.out, HasSubstr("Exploration no-map.\n"));
  EXPECT_THAT(ended.err, HasSubstr("Error: exploration ended with outcome no-map\n"));

  svc_.ClearLog();
  // The form of the id is checked locally, so nothing is sent. The unknown id below is well
  // formed, and its error comes from the status step instead.
  RunResult invalid = run({"explore", "status", "nope"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_THAT(invalid.err, HasSubstr("Error: invalid run ID \"nope\"\n"));
  EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
  RunResult unknown = run({"explore", "status", "d0000000-0000-4000-8000-999999999999"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("Error: get exploration status: "));
  // A missing id is caught as a wrong number of arguments.
  RunResult missing = run({"explore", "status"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("accepts 1 arg(s), received 0"));
}

TEST_F(ExploreTest, CancelPrintsTheServicesAnswer) {
  const std::string id = explorations_.AddRun(shop_, {{{"execution_status", "running"}}});
  RunResult r = run({"explore", "cancel", id});
  // Cancelling is what was asked for, so the command exits with 0, although the same outcome ends
  // `explore run` with 1.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // The whole text is compared, and it has no line with the number of explorers.
  EXPECT_EQ(r.out, "Exploration cancelled.\nRun: " + id + "\nReport: " + reportURL(id) + "\n");
  EXPECT_TRUE(explorations_.Cancelled(id));
  // The run is already cancelled by now, and cancelling it again is accepted.
  RunResult as_json = run({"explore", "cancel", id, "--json"});
  ASSERT_EQ(as_json.exit_code, 0) << as_json.Describe();
  json doc = json::parse(as_json.out);
  // The status keeps the service's spelling with a capital, while the outcome is in the command's
  // own lower case. Success is false even though the exit status is 0.
  EXPECT_EQ(doc["execution_status"], "Cancelled");
  EXPECT_EQ(doc["outcome"], "cancelled");
  EXPECT_EQ(doc["success"], false);

  // A refusal with status 409 makes the command fail and name its step.
  explorations_.SetCancelAnswer(std::chrono::milliseconds(0), 409);
  RunResult refused = run({"explore", "cancel", id});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Error: cancel exploration: "));
  // "run-1" does not have the form of an id, and gives the same error as in the status command.
  RunResult invalid = run({"explore", "cancel", "run-1"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_THAT(invalid.err, HasSubstr("Error: invalid run ID \"run-1\"\n"));
}

TEST_F(ExploreTest, TheBareGroupPrintsItsHelp) {
  RunResult r = run({"explore"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Start an app exploration"));
  // The subcommands are listed as run, status, cancel, the order of use. Alphabetical sorting
  // would put cancel first. The blank after each name keeps a longer word that begins the same way
  // from matching.
  EXPECT_LT(r.out.find("run "), r.out.find("status "));
  EXPECT_LT(r.out.find("status "), r.out.find("cancel "));
}

}  // namespace
}  // namespace tamso::harness
