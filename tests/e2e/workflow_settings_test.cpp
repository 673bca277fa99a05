// workflow location, app and config through the binary against the stand-in.
#include <nlohmann/json.hpp>

#include "e2e/workflow_fixture.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Update routes take the workflow ID in the path. Tests use these constants to script replies,
// count writes and read the exact body sent.
constexpr char kLocation[] = "/api/v1/workflows/update_location_config/{id}";
constexpr char kBuild[] = "/api/v1/workflows/update_build_config/{id}";
constexpr char kRunConfig[] = "/api/v1/workflows/update_run_config/{id}";
constexpr char kGetWorkflow[] = "/api/v1/workflows/get_workflow_info";

using WorkflowSettingsTest = WorkflowCommandTest;

TEST_F(WorkflowSettingsTest, LocationSetStoresTheValuesAndSwitchesTheOverrideOn) {
  RunResult r =
      run({"workflow", "location", "set", "Smoke", "--lat", "37.7749", "--lng", "-122.4194"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto stored = wf_.Get(org_.workflow_id);
  // Checks the stored numbers and not the printed ones. The confirmation uses six decimals, so
  // 37.7749 appears there as 37.774900.
  EXPECT_EQ(stored->location_config(), json({{"latitude", 37.7749}, {"longitude", -122.4194}}));
  // Setting a location also turns its override on in the same command; no separate step is needed.
  EXPECT_TRUE(stored->override_location);
  EXPECT_THAT(r.err, HasSubstr("✓ Location set for workflow 'Smoke': 37.774900, -122.419400"));
  EXPECT_THAT(r.err,
              HasSubstr("Override enabled: all tests in this workflow will use this location"));

  RunResult show = run({"workflow", "location", "show", "Smoke"});
  ASSERT_EQ(show.exit_code, 0) << show.Describe();
  EXPECT_THAT(show.err, HasSubstr("Location Config for 'Smoke'"));
  EXPECT_THAT(show.err, HasSubstr("  Override: enabled"));
  EXPECT_THAT(show.err, HasSubstr("  Latitude:  37.7749"));
  EXPECT_THAT(show.err, HasSubstr("  Longitude: -122.4194"));
}

TEST_F(WorkflowSettingsTest, CoordinatesAreCheckedBeforeAnyRequest) {
  struct Case {
    std::string lat, lng, message;
  };
  // Each case has one expected message. The second has both values out of range and must name the
  // latitude, which is checked first. In the last, "1e3" is parsed as a number and reported as
  // 1000.
  const std::vector<Case> cases = {
      {"90.5", "0", "Error: latitude must be between -90 and 90 (got 90.5)"},
      {"-91", "500", "Error: latitude must be between -90 and 90 (got -91)"},
      {"0", "-180.25", "Error: longitude must be between -180 and 180 (got -180.25)"},
      {"0", "1e3", "Error: longitude must be between -180 and 180 (got 1000)"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"workflow", "location", "set", "Smoke", "--lat", c.lat, "--lng", c.lng});
    EXPECT_EQ(r.exit_code, 1) << c.lat << "," << c.lng;
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  // Counted after all the cases, so none of them reached the service, not even to resolve the
  // workflow name.
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();

  // The limits themselves are valid: 90 and -180 are accepted.
  RunResult edge = run({"workflow", "location", "set", "Smoke", "--lat", "90", "--lng", "-180"});
  EXPECT_EQ(edge.exit_code, 0) << edge.Describe();
}

TEST_F(WorkflowSettingsTest, LocationSetNeedsBothFlags) {
  RunResult r = run({"workflow", "location", "set", "Smoke", "--lat", "1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("required flag(s) \"lng\" not set"));
  // A missing required flag is refused at the command line, before the workflow is looked up.
  EXPECT_EQ(svc_.Requests().size(), 0u);
}

TEST_F(WorkflowSettingsTest, ClearSendsNullAndSwitchesOff) {
  // Starts with both overrides on and filled, so that each clear has something to remove and its
  // effect is visible.
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Set",
           .location_config_json = json{{"latitude", 1}, {"longitude", 2}}.dump(),
           .override_location = true,
           .build_config_json = json{{"ios_build", {{"app_id", org_.app_id}}}}.dump(),
           .override_build_config = true});
  RunResult location = run({"workflow", "location", "clear", "Set"});
  ASSERT_EQ(location.exit_code, 0) << location.Describe();
  EXPECT_THAT(location.err, HasSubstr("✓ Location override cleared for workflow 'Set'"));
  auto req = svc_.WaitForRequest("PUT", kLocation);
  ASSERT_TRUE(req);
  // Compares the raw body because the null has to be sent explicitly. A body that merely left out
  // location_config would parse much the same but would not tell the service to erase the stored
  // value. The same holds for build_config below.
  EXPECT_EQ(req->body, R"({"location_config":null,"override_location":false})");

  RunResult app = run({"workflow", "app", "clear", "Set"});
  ASSERT_EQ(app.exit_code, 0) << app.Describe();
  EXPECT_THAT(app.err, HasSubstr("✓ App override cleared for workflow 'Set'"));
  auto build = svc_.WaitForRequest("PUT", kBuild);
  ASSERT_TRUE(build);
  EXPECT_EQ(build->body, R"({"build_config":null,"override_build_config":false})");

  // Reads the state back through the command, which shows that the service applied the null and
  // the switch and did not just receive them.
  RunResult show = run({"workflow", "location", "show", "Set"});
  EXPECT_THAT(show.err, HasSubstr("  Override: disabled"));
  EXPECT_THAT(show.err, HasSubstr("  Location: (not set)"));
}

TEST_F(WorkflowSettingsTest, ShowReportsDisabledWhenTheSwitchIsOffEvenWithValues) {
  // Both configs have values, but neither override switch is given, so they count as off.
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Off",
           .location_config_json = json{{"latitude", 1}, {"longitude", 2}}.dump(),
           .build_config_json = json{{"ios_build", {{"app_id", org_.app_id}}}}.dump()});
  RunResult location = run({"workflow", "location", "show", "Off"});
  EXPECT_THAT(location.err, HasSubstr("  Override: disabled"));
  RunResult app = run({"workflow", "app", "show", "Off"});
  EXPECT_THAT(app.err, HasSubstr("  Override: disabled"));
  // With the switch off, the stored iOS app is not shown as if it were in effect.
  EXPECT_THAT(app.err, HasSubstr("  iOS App:     (not set)"));
  EXPECT_THAT(app.err, HasSubstr("  Android App: (not set)"));
}

// A stored empty object is a config that exists; only none (null) is absent.
TEST_F(WorkflowSettingsTest, ShowTellsAStoredEmptyConfigFromNone) {
  struct Case {
    std::string stored;
    std::vector<std::string> location_lines, app_lines;
  };
  // Both rows keep the override switches on, so only the stored value differs. Being enabled
  // therefore takes two things, a switch that is on and a config that is not null. An empty object
  // gets the coordinate lines, while null gets the single "(not set)" line.
  const std::vector<Case> cases = {
      {"{}",
       {"  Override: enabled", "  Latitude:  ", "  Longitude: "},
       {"  Override: enabled", "  iOS App:     (not set)", "  Android App: (not set)"}},
      {"null",
       {"  Override: disabled", "  Location: (not set)"},
       {"  Override: disabled", "  iOS App:     (not set)", "  Android App: (not set)"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Stored " + std::to_string(++n);
    // The counter supplies the last digit of the id and the end of the name, so the two workflows
    // cannot be confused. A single digit keeps the UUID at its proper length.
    wf_.Add({.id = "f5b2c3d4-0000-4000-8000-00000000001" + std::to_string(n),
             .name = name,
             .location_config_json = c.stored,
             .override_location = true,
             .build_config_json = c.stored,
             .override_build_config = true});
    RunResult location = run({"workflow", "location", "show", name});
    ASSERT_EQ(location.exit_code, 0) << location.Describe();
    for (const std::string& line : c.location_lines) {
      EXPECT_THAT(location.err, HasSubstr(line)) << c.stored;
    }
    RunResult app = run({"workflow", "app", "show", name});
    ASSERT_EQ(app.exit_code, 0) << app.Describe();
    for (const std::string& line : c.app_lines) {
      EXPECT_THAT(app.err, HasSubstr(line)) << c.stored;
    }
  }
}

TEST_F(WorkflowSettingsTest, AppSetMergesIntoTheStoredConfig) {
  // Three platforms are stored and only Android is set, so the test sees what happens to the other
  // two. The "extra" member shows how deep the merge goes.
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Apps",
           .build_config_json = json{
               {"ios_build", {{"app_id", org_.app_id}}},
               {"android_build", {{"app_id", "old"}, {"extra", 1}}},
               {"web_build",
                {{"app_id", "w"}}}}.dump()});
  RunResult r = run({"workflow", "app", "set", "Apps", "--android", kAndroidAppID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto stored = wf_.Get("f5b2c3d4-0000-4000-8000-000000000005");
  // The merge works per platform: iOS and web stay as they were, but the Android entry is replaced
  // whole, so both "old" and "extra" are gone.
  EXPECT_EQ(stored->build_config(), json({{"ios_build", {{"app_id", org_.app_id}}},
                                          {"android_build", {{"app_id", kAndroidAppID}}},
                                          {"web_build", {{"app_id", "w"}}}}));
  // The switch was not on in the setup above, so the command itself turned it on.
  EXPECT_TRUE(stored->override_build_config);
  EXPECT_THAT(r.err, HasSubstr("Found Android app: Stand-in Droid (Android)"));
  EXPECT_THAT(r.err, HasSubstr("✓ App config set for workflow 'Apps'"));
  EXPECT_THAT(r.err, HasSubstr("  Android App: " + std::string(kAndroidAppID)));
  // The confirmation lists just the app that was set, even though the config sent also holds the
  // iOS one. The show command below lists both.
  EXPECT_THAT(r.err, Not(HasSubstr("  iOS App:")));

  RunResult show = run({"workflow", "app", "show", "Apps"});
  EXPECT_THAT(show.err, HasSubstr("  Override: enabled"));
  EXPECT_THAT(show.err, HasSubstr("  iOS App:     " + org_.app_id));
  EXPECT_THAT(show.err, HasSubstr("  Android App: " + std::string(kAndroidAppID)));
}

TEST_F(WorkflowSettingsTest, AppSetRefusesUnknownAppsAndMissingFlags) {
  RunResult unknown = run({"workflow", "app", "set", "Smoke", "--android", "nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("✗ Android app 'nope' not found"));
  EXPECT_THAT(unknown.err, HasSubstr("Error: invalid Android app ID"));
  // The app is checked before anything is written, so an unknown ID leaves the stored config
  // untouched.
  EXPECT_EQ(svc_.Count("PUT", kBuild), 0u);

  RunResult none = run({"workflow", "app", "set", "Smoke"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr("✗ At least one of --ios or --android is required"));
  EXPECT_THAT(none.err, HasSubstr("Error: no app specified"));
}

// A failed read of the stored config must not turn into a write that drops
// the other platform's app.
TEST_F(WorkflowSettingsTest, AppSetStopsWhenTheStoredConfigCannotBeRead) {
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Apps",
           .build_config_json = json{{"ios_build", {{"app_id", org_.app_id}}}}.dump(),
           .override_build_config = true});
  // The update needs the stored config in order to keep the iOS app. This reply refuses that read,
  // and the command has to stop there with exit code 1.
  svc_.Script("GET", kGetWorkflow, {Reply::Error(403, "Forbidden")});
  RunResult r = run({"workflow", "app", "set", "Apps", "--android", kAndroidAppID});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to get workflow: "));
  // Checks both sides: no write was sent, and the stored iOS app is still there.
  EXPECT_EQ(svc_.Count("PUT", kBuild), 0u);
  EXPECT_EQ(wf_.Get("f5b2c3d4-0000-4000-8000-000000000005")->build_config(),
            json({{"ios_build", {{"app_id", org_.app_id}}}}));
}

TEST_F(WorkflowSettingsTest, ConfigSetChecksItsFlagsFirst) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  // The lower bounds differ: at least one parallel run is needed, but zero retries is a valid
  // choice. Giving neither flag is an error too, since there would be nothing to change.
  const std::vector<Case> cases = {
      {{}, "Error: at least one of --parallel or --retries is required"},
      {{"--parallel", "0"}, "Error: --parallel must be >= 1 (got 0)"},
      {{"--retries", "-1"}, "Error: --retries must be >= 0 (got -1)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"workflow", "config", "set", "Smoke"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  // Holds for all three cases together, so flag errors cost no request.
  EXPECT_EQ(svc_.Requests().size(), 0u);
}

TEST_F(WorkflowSettingsTest, ConfigSetKeepsTheOtherStoredMember) {
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Tuned",
           .run_config_json = json{{"parallelism", 4}, {"max_retries", 2}}.dump()});
  RunResult r = run({"workflow", "config", "set", "Tuned", "--parallel", "6"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The new parallelism is combined with the stored max_retries of 2. Sending the changed value
  // alone could lose the other one.
  EXPECT_EQ(wf_.Get("f5b2c3d4-0000-4000-8000-000000000005")->run_config(),
            json({{"parallelism", 6}, {"max_retries", 2}}));
  EXPECT_THAT(r.err, HasSubstr("✓ Run config updated for workflow 'Tuned'"));
  EXPECT_THAT(r.err, HasSubstr("  Parallelism: 6"));
  // The output names only the setting given on the command line, not the one carried over.
  EXPECT_THAT(r.err, Not(HasSubstr("Max Retries")));
}

// What the command reports is what it sends: retries of 0 go out as 0.
TEST_F(WorkflowSettingsTest, RetriesOfZeroAreSentExplicitly) {
  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Tuned",
           .run_config_json = json{{"parallelism", 4}, {"max_retries", 2}}.dump()});
  RunResult r = run({"workflow", "config", "set", "Tuned", "--retries", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("  Max Retries: 0"));
  auto req = svc_.WaitForRequest("PUT", kRunConfig);
  ASSERT_TRUE(req);
  // The stored parallelism of 4 is sent along with the new 0. Treating zero as "not given" would
  // either omit max_retries or send back the stored 2, and the exact body rules out both.
  EXPECT_EQ(req->body, R"({"parallelism":4,"max_retries":0})");
}

TEST_F(WorkflowSettingsTest, ConfigShowInTextAndJSON) {
  // Smoke has no run settings. JSON then gives an empty object, while the text form shows each
  // setting as "(default)".
  RunResult empty = run({"--json", "workflow", "config", "show", "Smoke"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_EQ(empty.out, "{}\n");

  RunResult text = run({"workflow", "config", "show", "Smoke"});
  EXPECT_THAT(text.err, HasSubstr("Run Config for 'Smoke'"));
  EXPECT_THAT(text.err, HasSubstr("  Parallelism: (default)"));
  EXPECT_THAT(text.err, HasSubstr("  Max Retries: (default)"));

  wf_.Add({.id = "f5b2c3d4-0000-4000-8000-000000000005",
           .name = "Tuned",
           .run_config_json = json{{"max_retries", 2}}.dump()});
  RunResult tuned = run({"--json", "workflow", "config", "show", "Tuned"});
  // A setting that is not stored is left out of the JSON, with no null or default in its place.
  EXPECT_EQ(tuned.out, "{\n  \"max_retries\": 2\n}\n");
  RunResult tuned_text = run({"workflow", "config", "show", "Tuned"});
  EXPECT_THAT(tuned_text.err, HasSubstr("  Max Retries: 2"));
}

TEST_F(WorkflowSettingsTest, AFailedUpdateIsReported) {
  // The flags are valid and the workflow exists, so the refused write is the only failure. It must
  // give exit code 1 and not a success message.
  svc_.Script("PUT", kRunConfig, {Reply::Error(403, "Forbidden")});
  RunResult r = run({"workflow", "config", "set", "Smoke", "--parallel", "2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Failed to update run config: "));
}

}  // namespace
}  // namespace tamso::harness
