// Command telemetry through the real binary: the batch that the detached
// sender posts to the stand-in service, the opt-out switches and the sender
// role.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kTelemetry[] = "/api/v1/telemetry/cli-analytics";

// A json object keeps its keys in a std::map, so they come out sorted whatever order the sender
// wrote them in. Lists compared with this result must therefore be alphabetical, and since
// ElementsAre takes no extras, a new property fails the test until it is listed.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items())
    keys.push_back(key);
  return keys;
}

class TelemetryTest : public TamsoTest {
 protected:
  TelemetryTest() {
    // The body runs after the member initialisers, so home_ already has its directory here
    // although it is declared further down.
    defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}},
                 .home = home_.path(),
                 .unset = {"TAMSO_TELEMETRY_DISABLED"}};
    svc_.On("POST", kTelemetry, Reply::Json({{"ok", true}}));
  }

  // The one batch posted, as JSON.
  json batch() {
    // The sender is detached and may post after the command has exited, hence a wait and not a
    // plain lookup. On a timeout the empty object goes back to the caller, where b["events"]
    // becomes null with size 0, so the caller's ASSERT on two events ends the test.
    auto req = svc_.WaitForRequest("POST", kTelemetry);
    if (!req) {
      ADD_FAILURE() << "no batch posted\n" << svc_.Describe();
      return json::object();
    }
    EXPECT_EQ(req->Header("Authorization"), "Bearer key-1");
    EXPECT_EQ(req->Header("Content-Type"), "application/json");
    EXPECT_EQ(req->Header("User-Agent"), "tamso-cli");
    EXPECT_EQ(req->Header("X-Tamso-Client"), "cli");
    last_body_ = req->body;
    return req->Json();
  }
  // Whether nothing was posted before the batch of a later run that does
  // post: that batch, told apart by its key, arrives after any batch that
  // the earlier runs' senders would have posted.
  bool nothingPosted() {
    // RunTamso is called directly so that defaults_ with its "key-1" stays out of the marker run.
    // Call this once, after the runs under test: it posts a batch itself.
    RunResult r = RunTamso({.args = {"version"},
                            .env = {{"TAMSO_API_KEY", "marker-key"}},
                            .service = &svc_,
                            .home = home_.path(),
                            .unset = {"TAMSO_TELEMETRY_DISABLED", "DO_NOT_TRACK"}});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_TRUE(svc_.WaitForCount("POST", kTelemetry, 1)) << "no marker batch";
    std::vector<RecordedRequest> posted = svc_.Requests("POST", kTelemetry);
    // Both halves are needed. An earlier batch may already satisfy the wait for one request, and
    // then the size can be 1 while the key is not the marker's.
    return posted.size() == 1 && posted[0].Header("Authorization") == "Bearer marker-key";
  }

  TempDir home_{"telemetry-home-"};
  std::string last_body_;
};

TEST_F(TelemetryTest, SuccessfulCommandPostsStartedAndCompleted) {
  // "extra" is there to be counted as the one positional argument and --json to be reported by
  // name, without its dashes.
  RunResult r = run({"version", "extra", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json b = batch();
  EXPECT_THAT(keysOf(b), ElementsAre("events"));
  // ASSERT, because a non-const index past the end of a json array would grow it with nulls
  // instead of failing.
  ASSERT_EQ(b["events"].size(), 2u) << b.dump();
  const json& started = b["events"][0];
  const json& done = b["events"][1];
  EXPECT_THAT(keysOf(started), ElementsAre("event", "properties", "timestamp"));
  EXPECT_EQ(started["event"], "cli_command_started");
  EXPECT_EQ(done["event"], "cli_command_completed");
  // MatchesRegex must match the whole string. "2026-01-02T03:04:05.5+01:00" passes: eight
  // characters of time, the optional fraction ".5", then an offset in place of Z.
  EXPECT_THAT(started["timestamp"].get<std::string>(),
              ::testing::MatchesRegex(
                  "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})"));

  const json& p = started["properties"];
  EXPECT_THAT(keysOf(p), ElementsAre("arch", "auth_method", "cli_build_date", "cli_commit",
                                     "cli_version", "client_instance_id", "command", "command_id",
                                     "command_use", "flag_names", "os", "positional_args_present",
                                     "positional_count", "service"));
  EXPECT_EQ(p["command"], "tamso version");
  EXPECT_EQ(p["command_use"], "version");
  EXPECT_EQ(p["flag_names"], json::array({"json"}));
  EXPECT_EQ(p["positional_count"], 1);
  EXPECT_EQ(p["positional_args_present"], true);
  EXPECT_EQ(p["auth_method"], "env");
  EXPECT_EQ(p["os"], "linux");
  EXPECT_EQ(p["service"], "tamso-cli");
  EXPECT_EQ(p["client_instance_id"].get<std::string>().size(), 32u);

  const json& q = done["properties"];
  // The shared command_id is what ties the two events to one invocation.
  EXPECT_EQ(q["command_id"], p["command_id"]);
  EXPECT_EQ(q["exit_code"], 0);
  EXPECT_TRUE(q["duration_ms"].is_number_integer());
  EXPECT_FALSE(q.contains("error"));
  EXPECT_EQ(svc_.Count("POST", kTelemetry), 1u);
}

TEST_F(TelemetryTest, FailedCommandSendsScrubbedErrorAndNoFlagValue) {
  // The two values test different leaks: "checkout-flow" is echoed by the error message, while
  // "hunter2-body" could get out only through the flag itself.
  RunResult r = run({"feedback", "--type", "checkout-flow", "--body", "hunter2-body"});
  ASSERT_EQ(r.exit_code, 1) << r.Describe();
  // Telemetry leaves the printed error as it was.
  EXPECT_THAT(r.err,
              HasSubstr("Error: invalid --type \"checkout-flow\": use bug, feature, or other"));
  json b = batch();
  ASSERT_EQ(b["events"].size(), 2u) << b.dump();
  const json& failed = b["events"][1];
  EXPECT_EQ(failed["event"], "cli_command_failed");
  const json& p = failed["properties"];
  EXPECT_EQ(p["error"], true);
  EXPECT_EQ(p["exit_code"], 1);
  EXPECT_EQ(p["error_message"], "invalid --type \"<command-input>\": use bug, feature, or other");
  // The names are sorted, not in the order typed: --type comes first on the command line.
  EXPECT_EQ(p["flag_names"], json::array({"body", "type"}));
  // The search covers the whole body, so neither event may hold the value in any field.
  EXPECT_THAT(last_body_, Not(HasSubstr("hunter2-body")));
  EXPECT_THAT(last_body_, Not(HasSubstr("checkout-flow")));
  // The marker goes out escaped as Go escapes it.
  EXPECT_THAT(last_body_, HasSubstr("\\u003ccommand-input\\u003e"));
}

TEST_F(TelemetryTest, UnhealthyDoctorIsACompletionWithItsCounts) {
  // A dropped health check: the API connection check fails.
  svc_.On("GET", "/health_check", Reply::Drop());
  RunResult r = run({"doctor"});
  ASSERT_EQ(r.exit_code, 1) << r.Describe();
  json b = batch();
  ASSERT_EQ(b["events"].size(), 2u) << b.dump();
  const json& done = b["events"][1];
  // Exit code 1 does not by itself make a cli_command_failed event. Doctor ran to its end and
  // reports its finding in domain_status, so no error_message goes with it.
  EXPECT_EQ(done["event"], "cli_command_completed");
  const json& p = done["properties"];
  EXPECT_EQ(p["exit_code"], 1);
  EXPECT_EQ(p["domain"], "doctor");
  EXPECT_EQ(p["domain_status"], "unhealthy");
  EXPECT_EQ(p["doctor_check_count"], 5) << p.dump();
  EXPECT_GE(p["doctor_error_count"].get<int>(), 1);
  EXPECT_GE(p["doctor_issue_count"].get<int>(), 1);
  EXPECT_TRUE(p["doctor_warning_count"].is_number_integer());
  EXPECT_FALSE(p.contains("error_message"));
}

TEST_F(TelemetryTest, DisabledBySwitches) {
  RunResult r = run({"version"}, {.env = {{"DO_NOT_TRACK", "1"}}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // The default list would otherwise still name the variable that the next run sets. The spaces in
  // " true " show that the value counts with blanks around it.
  defaults_.unset.clear();
  r = run({"version"}, {.env = {{"TAMSO_TELEMETRY_DISABLED", " true "}}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // One marker run after both commands covers both switches.
  EXPECT_TRUE(nothingPosted()) << svc_.Describe();
}

TEST_F(TelemetryTest, NothingPostedWithoutAToken) {
  // run() would bring in the API key from defaults_, so the options are spelled out here.
  RunResult r = RunTamso({.args = {"version"},
                          .service = &svc_,
                          .home = home_.path(),
                          .unset = {"TAMSO_TELEMETRY_DISABLED", "TAMSO_API_KEY"}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(nothingPosted()) << svc_.Describe();
}

TEST_F(TelemetryTest, CommandDoesNotWaitForTheSender) {
  // The answer comes long after any start-up of the program, however slow.
  const std::chrono::milliseconds delay = harness::WaitDeadline();
  svc_.On("POST", kTelemetry, Reply::Json({{"ok", true}}).WithDelay(delay));
  auto start = std::chrono::steady_clock::now();
  RunResult r = run({"version"});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // A command that waited for the answer would take at least the full delay. With a delay of 10 s,
  // say, the run has to end within 5 s, which leaves room for a slow start.
  EXPECT_LT(took, delay / 2);
  // Without this check a command that sent nothing at all would pass as a quick one.
  EXPECT_TRUE(svc_.WaitForRequest("POST", kTelemetry).has_value()) << svc_.Describe();
}

TEST_F(TelemetryTest, SenderRolePostsStdinExactlyAndExitsZero) {
  const std::string input =
      R"({"events":[{"event":"cli_command_started","timestamp":"2026-01-02T03:04:05.5+01:00"}]})";
  // The variable outranks the arguments: "version --json" prints nothing here. The "/ " after the
  // URL must be dropped, or the post would miss the path that batch() waits for.
  RunResult r = run(
      {"version", "--json"},
      {.env = {{"TAMSO_TELEMETRY_HELPER", "1"}, {"TAMSO_TELEMETRY_BACKEND_URL", svc_.url() + "/ "}},
       .stdin_data = input});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  batch();
  EXPECT_EQ(last_body_, input);
}

TEST_F(TelemetryTest, SenderRoleRefusesBadInput) {
  std::string big = R"({"events":[{"event":"x","timestamp":"2026-01-02T03:04:05Z"}]})";
  // The padding brings the text to 65537 bytes, one more than 64 KiB. Trailing spaces are valid
  // JSON, so the length is the one thing wrong with it.
  big += std::string(65537 - big.size(), ' ');
  for (const std::string& input :
       {big, std::string("{not json"), std::string(R"({"events":[]})"), std::string()}) {
    RunResult r = run({}, {.env = {{"TAMSO_TELEMETRY_HELPER", "1"}}, .stdin_data = input});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
  }
  // No wait is needed: here the process that ran is the sender itself, so a post would have come
  // before its exit.
  EXPECT_EQ(svc_.Count("POST", kTelemetry), 0u) << svc_.Describe();
}

TEST_F(TelemetryTest, OtherHelperValuesRunTheCommand) {
  // Just the exact value "1" selects the sender role. Unlike the disabling switch, a value with a
  // blank in front does not count, and the command prints its version as usual.
  for (const std::string value : {"true", "01", " 1"}) {
    RunResult r = RunTamso({.args = {"version", "--json"},
                            .env = {{"TAMSO_TELEMETRY_HELPER", value}},
                            .service = &svc_,
                            .home = home_.path()});
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("\"version\"")) << value;
  }
}

TEST_F(TelemetryTest, GroupWithoutHandlerRecordsNothing) {
  RunResult r = run({"auth"});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(nothingPosted()) << svc_.Describe();
}

}  // namespace
}  // namespace tamso::harness
