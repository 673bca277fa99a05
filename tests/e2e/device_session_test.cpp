// The session commands through the binary: start, list, use, info, attach,
// stop, the session-target rule, doctor, history and targets.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "support/scratch_mount.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(DeviceCommandTest, StartListUseInfoStop) {
  json first = Start(1);
  EXPECT_EQ(first["index"], 0);
  EXPECT_EQ(first["session_id"], SessionID(1));
  EXPECT_EQ(first["workflow_run_id"], RunID(1));
  EXPECT_EQ(first["platform"], "ios");
  auto request = svc_.WaitForRequest("POST", FakeDevices::kStart);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Json()["platform"], "ios");
  EXPECT_EQ(request->Json()["idle_timeout_seconds"], 900);
  EXPECT_TRUE(browser_.Opened().empty());

  json second = Start(2, {"--platform", "android"});
  EXPECT_EQ(second["index"], 1);
  EXPECT_EQ(second["platform"], "android");

  RunResult list = run({"device", "list", "--json"});
  ASSERT_EQ(list.exit_code, 0) << list.Describe();
  json sessions = json::parse(list.out);
  ASSERT_EQ(sessions.size(), 2u) << list.out;
  EXPECT_EQ(sessions[0]["session_id"], SessionID(1));
  EXPECT_EQ(sessions[1]["session_id"], SessionID(2));
  // The order is checked on the raw text because the parsed objects keep their keys sorted. The
  // first 17 characters reach through the first key of the first session.
  EXPECT_EQ(list.out.substr(0, 17), "[\n  {\n    \"index\"") << list.out;  // field order

  // Index 0 is made the active session, so that the later -s 1 picks one that is not active.
  RunResult use = run({"device", "use", "0"});
  ASSERT_EQ(use.exit_code, 0) << use.Describe();
  EXPECT_THAT(use.err, HasSubstr("Switched to session 0 (ios)"));

  // Text rows on standard output, also in quiet mode; the active one starred.
  for (std::vector<std::string> args : {std::vector<std::string>{"device", "list"},
                                        std::vector<std::string>{"-q", "device", "list"}}) {
    RunResult text = run(args);
    ASSERT_EQ(text.exit_code, 0) << text.Describe();
    EXPECT_THAT(text.out, HasSubstr("  #   PLATFORM   STATUS     SESSION ID   UPTIME\n"));
    // Both rows show the same short id, since the two ids share their first eight characters;
    // index and platform tell them apart.
    EXPECT_THAT(text.out, ContainsRegex("\\* 0   ios        running    11111111     [0-9hms]+\n"));
    EXPECT_THAT(text.out, ContainsRegex("\n  1   android    running    11111111     [0-9hms]+\n"));
  }

  RunResult info = run({"device", "info", "--json"});
  ASSERT_EQ(info.exit_code, 0) << info.Describe();
  EXPECT_EQ(json::parse(info.out)["index"], 0);
  RunResult infoText = run({"device", "info", "-s", "1"});
  ASSERT_EQ(infoText.exit_code, 0) << infoText.Describe();
  // The lines of one message are padded to a common width, hence the optional blanks before each
  // newline.
  EXPECT_THAT(infoText.err, ContainsRegex("Session 1 \\(" + SessionID(2) +
                                          "\\) *\nPlatform: android *\nViewer: http"));
  EXPECT_THAT(infoText.err, ContainsRegex("Uptime: [0-9]+s"));

  RunResult stop = run({"device", "stop", "-s", "1"});
  ASSERT_EQ(stop.exit_code, 0) << stop.Describe();
  EXPECT_THAT(stop.err, HasSubstr("Stopping session 1 (" + SessionID(2) + ")..."));
  EXPECT_THAT(stop.err, HasSubstr("Device session stopped."));
  // A stop by index is sent for the session's run id, not for its session id.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/device/status/cancel/" + RunID(2)), 1u);
  // The service's list is put right by hand: the stopped session goes and the first one stays, so
  // that --all finds one session.
  devices_.ClearActive();
  devices_.AddActive(ActiveItem(1));

  RunResult all = run({"device", "stop", "--all", "--json"});
  ASSERT_EQ(all.exit_code, 0) << all.Describe();
  json batch = json::parse(all.out);
  EXPECT_EQ(batch["stopped_all"], true);
  EXPECT_EQ(batch["stop_requested"], true);
  EXPECT_EQ(batch["results"].size(), 1u);
  EXPECT_EQ(batch["results"][0]["session_id"], SessionID(1));
  EXPECT_FALSE(batch.contains("error"));
  // The outcome's keys in alphabetical order, each result in its field order.
  EXPECT_LT(all.out.find("\"device_released\""), all.out.find("\"results\""));
  // The search text runs on to the next line and its two-blank indent, which picks the outcome's
  // own key and not one of the same name deeper inside a result.
  EXPECT_LT(all.out.find("\"results\""), all.out.find("\"session_settled\": true,\n  \"stop"));
  EXPECT_LT(all.out.find("\"stop_requested\""), all.out.find("\"stopped_all\""));
  EXPECT_LT(all.out.find("\"session_index\""), all.out.find("\"request_accepted\""));
  devices_.ClearActive();

  // An empty list is no failure: the message goes to standard error and standard output stays
  // empty. In quiet mode the message goes too.
  RunResult none = run({"device", "list"});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_THAT(none.err, HasSubstr("No active device sessions."));
  EXPECT_EQ(none.out, "");
  RunResult quiet = run({"-q", "device", "list"});
  EXPECT_EQ(quiet.out + quiet.err, "");
  RunResult empty = run({"device", "list", "--json"});
  EXPECT_EQ(empty.out, "[]\n");
  RunResult noInfo = run({"device", "info", "--json"});
  ASSERT_EQ(noInfo.exit_code, 0) << noInfo.Describe();
  // info with no sessions succeeds and says so in its document, while stop below fails, having
  // nothing to act on.
  EXPECT_EQ(json::parse(noInfo.out), json({{"active", false}, {"total_sessions", 0}}));
  RunResult noStop = run({"device", "stop"});
  EXPECT_EQ(noStop.exit_code, 1);
  EXPECT_THAT(noStop.err, HasSubstr("no active device sessions"));
  EXPECT_THAT(noStop.err, HasSubstr("tamso device start"));
  EXPECT_THAT(noStop.err, Not(HasSubstr("start_device_session(")));
}

// A start time the service gives ahead of this computer's clock (its clock
// runs ahead, or it writes another zone's offset) is a session that has just
// started: the list and the details show an age of 0s, never a negative
// one, in every time zone. So is the zero time, which is no start time.
TEST_F(DeviceCommandTest, AStartAheadOfTheLocalClockIsNoNegativeAge) {
  // by is how far ahead of now the start lies; offset_minutes only changes how that instant is
  // written, and tz is the zone the program runs in. In a row with written set, the computed time
  // is not used.
  struct Ahead {
    std::string name;
    std::chrono::seconds by;
    int offset_minutes;   // the zone the service writes the time in
    std::string tz;       // this computer's zone
    std::string written;  // a time written as it is instead
  };
  const std::vector<Ahead> rows = {
      {"an hour", std::chrono::hours(1), 0, "UTC"},
      {"a minute", std::chrono::minutes(1), 0, "Europe/Berlin"},
      {"an hour, written at +05:30", std::chrono::hours(1), 330, "Asia/Kolkata"},
      {"a day, written at -05:00", std::chrono::hours(24), -300, "America/New_York"},
      {"the zero time", {}, 0, "Asia/Kolkata", "0001-01-01T00:00:00Z"},
  };
  for (const Ahead& row : rows) {
    SCOPED_TRACE(row.name + ", TZ=" + row.tz);
    // The offset is added because the time is written as the wall clock of the zone. For +05:30
    // that is 330 * 60 = 19800 seconds more, and the suffix takes them off again, so the instant
    // stays one hour ahead.
    const std::time_t at = std::time(nullptr) + row.by.count() + row.offset_minutes * 60;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&at));
    // The sign is printed on its own, so hours and minutes are split from the absolute value: -300
    // gives -05:00 and 330 gives +05:30. Without an offset the suffix stays Z.
    const int offset = std::abs(row.offset_minutes);
    char zone[8] = "Z";
    if (offset != 0) {
      std::snprintf(zone, sizeof zone, "%c%02d:%02d", row.offset_minutes < 0 ? '-' : '+',
                    offset / 60, offset % 60);
    }
    nlohmann::json item = ActiveItem(1);
    item["started_at"] = row.written.empty() ? std::string(stamp) + zone : row.written;
    devices_.ClearActive();
    devices_.AddActive(item);
    // A session the service lists is taken in when its worker answers.
    devices_.SetWorkerURL(RunID(1), "wss://worker.example/ws/" + RunID(1));
    devices_.SetHealth(RunID(1), Reply::Json({{"device_connected", true}}));
    // A new project for each row starts with no session table, so the session has to come from the
    // service with the start time of this row.
    TempWorktree project(kProject);
    auto inProject = [&](std::vector<std::string> args) {
      RunOptions options = runOptions(std::move(args), {.env = {{"TZ", row.tz}}});
      options.cwd = project.root();
      return RunTamso(options);
    };

    RunResult list = inProject({"device", "list"});
    EXPECT_EQ(list.exit_code, 0) << list.Describe();
    EXPECT_THAT(list.out, HasSubstr("* 0   ios        running    11111111     0s\n"))
        << list.Describe();
    RunResult info = inProject({"device", "info"});
    EXPECT_EQ(info.exit_code, 0) << info.Describe();
    EXPECT_THAT(info.err, HasSubstr("\nUptime: 0s")) << info.Describe();
    // A minus sign counts only after a blank or a colon and before a digit, so the dashes inside
    // ids and dates do not match.
    EXPECT_THAT(list.out + info.err, Not(ContainsRegex("[ :]-[0-9]")));
  }

  // A start longer ago than the longest duration the clock measures is shown
  // at that longest age, rounded to whole seconds like any other.
  nlohmann::json item = ActiveItem(1);
  // Over 300 years is beyond a signed 64-bit count of nanoseconds, which ends at about
  // 9223372036.85 seconds. The whole seconds of that are 2562047 hours, 47 minutes and 16 seconds.
  item["started_at"] = "1700-01-01T00:00:00Z";
  devices_.ClearActive();
  devices_.AddActive(item);
  TempWorktree project(kProject);
  RunOptions options = runOptions({"device", "list"});
  options.cwd = project.root();
  RunResult list = RunTamso(options);
  ASSERT_EQ(list.exit_code, 0) << list.Describe();
  EXPECT_THAT(list.out, HasSubstr("* 0   ios        running    11111111     2562047h47m16s\n"))
      << list.Describe();
  // An undefined-behaviour sanitizer prints these words when signed arithmetic overflows, so in
  // such a build an overflow in working out the age would show here.
  EXPECT_THAT(list.err, Not(HasSubstr("runtime error"))) << list.Describe();
}

TEST_F(DeviceCommandTest, TextStartOpensTheViewerAndNamesTheNextSteps) {
  devices_.SetWorkerURL(RunID(1), "wss://worker.example/ws/1");
  RunResult r = run({"device", "start"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Device ready! Session 0 (ios)"));
  // The viewer address is built from the service's address and the session id, and the same one is
  // printed and opened.
  std::string viewer = svc_.url() + "/tests/report?sessionId=" + SessionID(1);
  EXPECT_THAT(r.err, HasSubstr(viewer));
  EXPECT_THAT(r.err, HasSubstr("tamso device screenshot --out screen.png"));
  EXPECT_THAT(r.err, HasSubstr("tamso device stop -s 0"));
  EXPECT_EQ(browser_.WaitForOpened(), viewer);
  EXPECT_EQ(r.out, "");
}

TEST_F(DeviceCommandTest, JSONStartStillOpensTheViewer) {
  devices_.SetWorkerURL(RunID(1), "wss://worker.example/ws/1");
  RunResult r = run({"device", "start", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Standard output must parse as one document, and the provisioning message is left out of
  // standard error as well.
  EXPECT_EQ(json::parse(r.out)["session_id"], SessionID(1));
  EXPECT_THAT(r.err, Not(HasSubstr("Provisioning")));
  EXPECT_EQ(browser_.WaitForOpened(), svc_.url() + "/tests/report?sessionId=" + SessionID(1));
}

TEST_F(DeviceCommandTest, AttachFromASecondWorktree) {
  Start(1);
  // The second worktree holds the same project file but has a session table of its own.
  TempWorktree other(kProject);
  // The second project has never seen the session: the service tells it.
  devices_.ClearActive();
  devices_.SetDetail(SessionID(1), Reply::Json({{"id", SessionID(1)},
                                                {"status", "running"},
                                                {"workflow_run_id", RunID(1)},
                                                {"platform", "ios"}}));
  RunOptions options = runOptions({"device", "attach", SessionID(1)});
  options.cwd = other.root();
  RunResult r = RunTamso(options);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Attached to session 0 (ios)"));
  EXPECT_THAT(r.err, HasSubstr("Viewer:    "));
  EXPECT_THAT(r.err, HasSubstr("Session:   " + SessionID(1)));
  EXPECT_THAT(r.err, HasSubstr("Device ready. Run commands against this ios session:"));
  EXPECT_THAT(r.err, HasSubstr("  tamso device instruction \"tap the login button\""));
  json store = StoreFile(other);
  ASSERT_FALSE(store.is_discarded());
  // Attaching writes the session into this project's table and makes it the active one.
  EXPECT_EQ(store["active"], 0);
  EXPECT_EQ(store["sessions"][0]["session_id"], SessionID(1));

  // The session is known now: attaching again asks nothing of the service.
  devices_.AddActive(ActiveItem(1));
  // Cleared so that the count covers the second attach only, as the first did ask the service for
  // the session's details.
  svc_.ClearLog();
  options.args = {"device", "attach", SessionID(1)};
  RunResult again = RunTamso(options);
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(svc_.Count("GET", "/api/v1/execution/device-sessions/" + SessionID(1)), 0u)
      << svc_.Describe();

  // No details are set up for this id, so the service does not know it and nothing can be
  // attached.
  options.args = {"device", "attach", "22222222-0000-4000-8000-000000000000"};
  RunResult unknown = RunTamso(options);
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("failed to attach: session not found or not accessible"));
}

TEST_F(DeviceCommandTest, UseReadsTheIndexAtTheStart) {
  Start(1);
  Start(2);
  // The index is read from the front of the argument: leading blanks are skipped and anything
  // after the digits is ignored, so 0abc means 0. An argument that does not begin with a number is
  // an error of form, while 9 reads well but names no session.
  struct Case {
    std::string arg;
    int exit_code;
    std::string text;
  } cases[] = {
      {"0abc", 0, "Switched to session 0 (ios)"},
      {" 1", 0, "Switched to session 1 (ios)"},
      {"x", 1, "invalid session index: x (must be an integer)"},
      {"9", 1, "no session at index 9"},
  };
  for (const Case& c : cases) {
    RunResult r = run({"device", "use", c.arg});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.arg << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.text)) << c.arg;
  }
  RunResult none = run({"device", "use"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr("accepts 1 arg(s), received 0"));
}

// Which session `device info` shows for each way of naming it.
TEST_F(DeviceCommandTest, SessionTargetPrecedence) {
  Start(1);
  Start(2);
  // The active session is made index 1, so that a row resolving to the active one cannot be
  // mistaken for one that falls back to index 0.
  ASSERT_EQ(run({"device", "use", "1"}).exit_code, 0);
  // Sessions named by id are looked up at the service, so both need details there.
  for (int n : {1, 2}) {
    devices_.SetDetail(SessionID(n), Reply::Json({{"id", SessionID(n)},
                                                  {"status", "running"},
                                                  {"workflow_run_id", RunID(n)},
                                                  {"platform", "ios"}}));
  }
  std::string upper = SessionID(1);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Rows with an error check only the exit code and that text; their index and session id go
  // unused. In the others -1 marks a session shown by id, even when the table holds it too: -s
  // with the id of session 0 gives -1, while -s 0 gives 0. Flags go before the environment, and
  // the active session comes last.
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string env;  // TAMSO_SESSION_ID; "-" leaves it unset
    int index;        // the shown session's index (-1: a session by id)
    std::string session_id;
    std::string error;
  } cases[] = {
      {"active", {}, "-", 1, SessionID(2), ""},
      {"index 0", {"-s", "0"}, "-", 0, SessionID(1), ""},
      {"long form", {"--s", "0"}, "-", 0, SessionID(1), ""},
      {"minus one is the active", {"-s", "-1"}, "-", 1, SessionID(2), ""},
      {"id selector", {"-s", SessionID(1)}, "-", -1, SessionID(1), ""},
      {"upper-case id", {"-s", upper}, "-", -1, upper, ""},
      {"explicit id", {"--session-id", SessionID(2)}, "-", -1, SessionID(2), ""},
      {"same id twice", {"--session-id", SessionID(1), "-s", upper}, "-", -1, SessionID(1), ""},
      {"environment", {}, SessionID(1), -1, SessionID(1), ""},
      {"selector over environment", {"-s", "0"}, SessionID(2), 0, SessionID(1), ""},
      {"blank environment", {}, "  ", 1, SessionID(2), ""},
      {"explicit over environment",
       {"--session-id", SessionID(2)},
       SessionID(1),
       -1,
       SessionID(2),
       ""},
      {"word",
       {"-s", "first"},
       "-",
       0,
       "",
       "invalid -s \"first\": expected a session index (e.g. 0) or a server-issued session ID "
       "(run 'tamso device list' to see active sessions)"},
      {"id and index",
       {"--session-id", SessionID(1), "-s", "1"},
       "-",
       0,
       "",
       "conflicting session targets: --session-id selects a session ID while -s selects index 1"},
      {"two ids",
       {"--session-id", SessionID(1), "-s", SessionID(2)},
       "-",
       0,
       "",
       "conflicting session targets: --session-id " + SessionID(1) + " and -s " + SessionID(2) +
           " name different sessions"},
      {"missing index", {"-s", "3"}, "-", 0, "", "no session at index 3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device", "info", "--json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::map<std::string, std::string> env;
    // Unset and blank are separate rows: the dash leaves the variable out, while two blanks set it
    // and still count as no id.
    if (c.env != "-") env["TAMSO_SESSION_ID"] = c.env;
    RunResult r = run(args, {.env = env});
    if (!c.error.empty()) {
      EXPECT_EQ(r.exit_code, 1) << c.name << r.Describe();
      EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name;
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << c.name << r.Describe();
    json shown = json::parse(r.out, nullptr, false);
    EXPECT_EQ(shown["index"], c.index) << c.name << r.out;
    EXPECT_EQ(shown["session_id"], c.session_id) << c.name << r.out;
  }
  // Commands without session flags ignore the environment.
  RunResult list = run({"device", "list", "--json"}, {.env = {{"TAMSO_SESSION_ID", SessionID(1)}}});
  // Both sessions are listed although the variable names one.
  EXPECT_EQ(json::parse(list.out).size(), 2u);
}

TEST_F(DeviceCommandTest, ASessionByIDLeavesTheStoreAlone) {
  Start(1);
  std::string before = repo_.Read(".tamso/device-sessions.json");
  devices_.SetDetail(SessionID(1), Reply::Json({{"id", SessionID(1)},
                                                {"status", "running"},
                                                {"workflow_run_id", RunID(1)},
                                                {"platform", "ios"}}));
  // Requests made while starting the session must not enter the counts below.
  svc_.ClearLog();
  RunResult info = run({"device", "info", "--session-id", SessionID(1)});
  ASSERT_EQ(info.exit_code, 0) << info.Describe();
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u) << svc_.Describe();
  // By index the table is synchronised first.
  RunResult byIndex = run({"device", "info", "-s", "0"});
  ASSERT_EQ(byIndex.exit_code, 0) << byIndex.Describe();
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 1u) << svc_.Describe();

  // A stop by id from the environment goes to the service by session id.
  svc_.ClearLog();
  std::string stored = repo_.Read(".tamso/device-sessions.json");
  RunResult stop = run({"device", "stop"}, {.env = {{"TAMSO_SESSION_ID", SessionID(1)}}});
  ASSERT_EQ(stop.exit_code, 0) << stop.Describe();
  EXPECT_THAT(stop.err, HasSubstr("Stopping session " + SessionID(1) + "..."));
  // A stop by id uses an address of its own with the session id, where a stop by index cancels the
  // run.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/device/sessions/" + SessionID(1) + "/stop"), 1u)
      << svc_.Describe();
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 0u);
  // A stop by id leaves the file unchanged, byte for byte, so the stopped session is still in the
  // table.
  EXPECT_EQ(repo_.Read(".tamso/device-sessions.json"), stored);

  // --all synchronises and stops every session whatever the environment says.
  svc_.ClearLog();
  RunResult all = run({"device", "stop", "--all"}, {.env = {{"TAMSO_SESSION_ID", SessionID(1)}}});
  ASSERT_EQ(all.exit_code, 0) << all.Describe();
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kActive), 1u);
  EXPECT_THAT(all.err, HasSubstr("All sessions stopped."));
}

TEST_F(DeviceCommandTest, AnUnreachableServiceShowsTheStoreAsTheLocalView) {
  Start(1);
  // Several error replies are lined up so that the command finds the service down even if it asks
  // again.
  svc_.Script("GET", FakeDevices::kActive,
              {Reply::Error(500, "down"), Reply::Error(500, "down"), Reply::Error(500, "down"),
               Reply::Error(500, "down")});
  RunResult r = run({"--debug", "device", "info", "-s", "0", "--json"});
  // The stored record, said to be the local view; the service's word was
  // not had, so the command does not succeed.
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The record is printed as JSON in spite of the failure, so a script can still read it; the exit
  // code says that it was not confirmed.
  EXPECT_EQ(json::parse(r.out)["session_id"], SessionID(1));
  EXPECT_THAT(r.err, HasSubstr("session sync: "));
  EXPECT_THAT(r.err, HasSubstr("This is the project's local session table; the service could not "
                               "be asked for the sessions: failed to fetch active sessions: "));
}

TEST_F(DeviceCommandTest, StopOutcomes) {
  Start(1);
  // The service accepts the stop and the session is settled, but the device is not released yet.
  // That counts as requested and not as stopped, and the command still succeeds.
  devices_.SetCancel(RunID(1), FakeDevices::Pending(true, false));
  RunResult pending = run({"device", "stop", "--json"});
  ASSERT_EQ(pending.exit_code, 0) << pending.Describe();
  EXPECT_EQ(json::parse(pending.out), json({{"device_released", false},
                                            {"session_id", SessionID(1)},
                                            {"session_settled", true},
                                            {"stop_requested", true},
                                            {"stopped", false}}));
  // The pending stop left the session in the table, so the same one is stopped again, now with a
  // refusal.
  devices_.SetCancel(RunID(1), FakeDevices::Refused("device is busy"));
  RunResult refused = run({"device", "stop"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("Device stop request failed; the session remains available for retry."));
  RunResult refusedAll = run({"device", "stop", "--all", "--json"});
  EXPECT_EQ(refusedAll.exit_code, 1);
  json batch = json::parse(refusedAll.out, nullptr, false);
  // The error key shows up here because a stop was refused; the successful batch in the first test
  // has none.
  EXPECT_TRUE(batch.contains("error")) << refusedAll.out;
  EXPECT_EQ(batch["stopped_all"], false);
  RunResult refusedText = run({"device", "stop", "--all"});
  EXPECT_THAT(refusedText.err, HasSubstr("Some device stop requests failed; check results and "
                                         "retry the remaining sessions."));
}

// The service accepts the stop but the project's session store cannot take
// the change (.tamso is read-only): the command says that the device was
// stopped and that the store was not updated, and fails.
TEST_F(DeviceCommandTest, AStopTheStoreCannotRecordIsSaidAsWhatHappened) {
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  // The session must be started before the mount, because starting writes the table.
  Start(1);
  const std::string tamso = repo_.Path(".tamso");
  // Binding the directory onto itself read-only blocks writes even for root, which file
  // permissions would not do. The optional lets the mount end in the middle of the test.
  std::optional<ScratchMount> read_only(ScratchMount::Bind(tamso, tamso, true));
  ASSERT_TRUE(read_only->mounted());
  // The first pass leaves the session in the table, as the change could not be written, so the
  // second pass finds it and stops it again.
  for (const bool as_json : {false, true}) {
    SCOPED_TRACE(as_json ? "json" : "text");
    std::vector<std::string> args = {"device", "stop"};
    if (as_json) args.push_back("--json");
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("read-only file system")) << r.Describe();
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("the session remains available for retry")));
    if (as_json) {
      json doc = json::parse(r.out, nullptr, false);
      // stopped is true beside an error: the device was stopped, and only the record of it failed.
      EXPECT_EQ(doc["stopped"], true) << r.out;
      EXPECT_THAT(doc.value("error", ""), HasSubstr("update device session store: "));
    } else {
      EXPECT_THAT(r.err, HasSubstr("Device session stopped, but the project's session store could "
                                   "not be updated ("));
    }
  }
  EXPECT_GE(svc_.Count("POST", FakeDevices::kCancel), 1u) << svc_.Describe();
  // Once the store can take it, a retry finishes the stop.
  read_only.reset();
  RunResult again = run({"device", "stop"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.err, HasSubstr("Device session stopped."));
  // The retry takes the session out of the table, which the failed passes could not.
  EXPECT_THAT(repo_.Read(".tamso/device-sessions.json"), Not(HasSubstr(SessionID(1))));
}

TEST_F(DeviceCommandTest, Doctor) {
  // The fixture sets a key by default, so it has to be taken out for this run. doctor reports
  // failed checks in its output and still exits with 0.
  RunResult noKey = run({"device", "doctor"}, {.unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(noKey.exit_code, 0) << noKey.Describe();
  EXPECT_THAT(noKey.err, HasSubstr("Auth check: FAIL (not authenticated: set TAMSO_API_KEY or run "
                                   "'tamso auth login')"));
  // Set but blank, the variable counts as absent and is named as such.
  RunResult blankKey = run({"device", "doctor"}, {.env = {{"TAMSO_API_KEY", ""}}});
  EXPECT_EQ(blankKey.exit_code, 0) << blankKey.Describe();
  EXPECT_THAT(blankKey.err,
              HasSubstr("Auth check: FAIL (not authenticated: TAMSO_API_KEY is set but empty: set "
                        "it to an API key, or unset it and run 'tamso auth login')"));
  RunResult noKeyJSON = run({"device", "doctor", "--json"}, {.env = {{"TAMSO_API_KEY", ""}}});
  EXPECT_EQ(noKeyJSON.exit_code, 0);
  json rec = json::parse(noKeyJSON.out);
  EXPECT_EQ(rec["all_passed"], false);
  // A failed auth check ends the run of checks, so no session or worker entry follows.
  ASSERT_EQ(rec["checks"].size(), 1u);
  EXPECT_EQ(rec["checks"][0]["name"], "auth");

  RunResult noSession = run({"device", "doctor", "--json"});
  json none = json::parse(noSession.out);
  ASSERT_EQ(none["checks"].size(), 2u) << noSession.out;
  // The worker and device checks need a session, so the list stops at two entries.
  EXPECT_EQ(none["checks"][1], json({{"name", "session"},
                                     {"status", "none"},
                                     {"detail", "No active session"},
                                     {"fix", "Start a session with 'tamso device start'"}}));

  Start(1);
  // A worker that answers with plain text passes but tells nothing about the device, so there are
  // three checks and no device entry. The JSON reply with device_connected further down adds the
  // fourth.
  devices_.SetHealth(RunID(1), Reply::Text("ok"));
  RunResult plain = run({"device", "doctor", "--json"});
  json three = json::parse(plain.out);
  EXPECT_EQ(three["checks"].size(), 3u) << plain.out;
  EXPECT_EQ(three["all_passed"], true);

  devices_.SetHealth(RunID(1), Reply::Json({{"device_connected", false}}));
  RunResult text = run({"device", "doctor"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_THAT(text.err, HasSubstr("auth: PASS\n"));
  EXPECT_THAT(text.err, ContainsRegex("session: PASS \\(platform=ios, uptime=[0-9]+s\\)"));
  EXPECT_THAT(text.err, HasSubstr("worker: PASS\n"));
  EXPECT_THAT(text.err, HasSubstr("device: FAIL (Worker running but device not connected)"));
  EXPECT_THAT(text.err, HasSubstr("Active sessions: 1"));
  EXPECT_THAT(text.err, ContainsRegex("  \\*0  ios  11111111  [0-9]+s"));

  devices_.SetHealth(RunID(1), Reply::Status(502));
  RunResult broken = run({"device", "doctor", "--json"});
  json worker = json::parse(broken.out);
  // With the worker check failed, no device check comes after it.
  EXPECT_EQ(worker["checks"].back()["name"], "worker");
  EXPECT_EQ(worker["checks"].back()["status"], "fail");
  EXPECT_EQ(worker["all_passed"], false);
}

TEST_F(DeviceCommandTest, History) {
  // The total is the service's count, not the number of rows sent, so 7 is shown for two sessions.
  // Ids are cut to eight characters, 61.4 seconds become 61s, and a session without a duration
  // gets a dash.
  devices_.SetHistory({{"sessions",
                        {{{"id", "abcdef0123456789"},
                          {"platform", "ios"},
                          {"status", "completed"},
                          {"created_at", "2026-01-01T10:00:00Z"},
                          {"duration_seconds", 61.4}},
                         {{"id", "12345678abcdef"},
                          {"platform", "android"},
                          {"status", "failed"},
                          {"created_at", "2026-01-02T10:00:00Z"}}}},
                       {"total", 7}});
  RunResult r = run({"device", "history", "--limit", "5"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto request = svc_.WaitForRequest("GET", "/api/v1/execution/device-sessions/history");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Query("limit"), "5");
  // The offset is sent even when no flag sets it.
  EXPECT_EQ(request->Query("offset"), "0");
  EXPECT_THAT(r.err, HasSubstr("Device Sessions (7 total)"));
  EXPECT_THAT(r.err, ContainsRegex("abcdef01 +ios +completed +2026-01-01T10:00:00Z +61s"));
  EXPECT_THAT(r.err, ContainsRegex("12345678 +android +failed +2026-01-02T10:00:00Z +-"));
  RunResult js = run({"device", "history", "--json"});
  json page = json::parse(js.out);
  EXPECT_EQ(page["total"], 7);
  EXPECT_EQ(page["sessions"][0]["id"], "abcdef0123456789");

  devices_.SetHistory({{"sessions", json::array()}, {"total", 0}});
  EXPECT_THAT(run({"device", "history"}).err, HasSubstr("No device session history found."));
  // Here a blank key is a failure, while doctor reports it and succeeds.
  RunResult noKey = run({"device", "history"}, {.env = {{"TAMSO_API_KEY", ""}}});
  EXPECT_EQ(noKey.exit_code, 1);
  EXPECT_THAT(noKey.err, HasSubstr("Not authenticated"));
}

TEST_F(DeviceCommandTest, Targets) {
  RunResult text = run({"device", "targets"});
  ASSERT_EQ(text.exit_code, 0) << text.Describe();
  // The stand-in serves no catalogue: the built-in one is shown, said to be.
  EXPECT_THAT(text.err, HasSubstr("The service's device targets could not be read ("))
      << text.Describe();
  EXPECT_THAT(text.err, HasSubstr("this is the built-in list, which may differ"));
  // The positions are compared further down: the text puts iOS first, where the JSON document has
  // android ahead of it.
  size_t ios = text.err.find("IOS (17 targets)");
  size_t android = text.err.find("ANDROID (1 targets)");
  ASSERT_NE(ios, std::string::npos) << text.err;
  ASSERT_NE(android, std::string::npos) << text.err;
  EXPECT_LT(ios, android);
  // The star marks a platform's default pair of model and version. The same model with iOS 27.0
  // has none, which the newline straight after the version shows.
  EXPECT_THAT(text.err, ContainsRegex("iPhone 17 Pro Max +iOS 26.5 +\\*"));
  EXPECT_THAT(text.err, ContainsRegex("Pixel 7 +Android 14 +\\*"));
  EXPECT_THAT(text.err, HasSubstr("iPhone 17 Pro Max          iOS 27.0\n"));  // no default mark
  EXPECT_THAT(text.err, HasSubstr("MODEL"));
  EXPECT_THAT(text.err, HasSubstr("OS VERSION"));

  RunResult js = run({"device", "targets", "--json"});
  ASSERT_EQ(js.exit_code, 0) << js.Describe();
  EXPECT_LT(js.out.find("\"android\""), js.out.find("\"ios\""));
  json doc = json::parse(js.out);
  EXPECT_EQ(doc["android"], json::array({{{"Model", "Pixel 7"}, {"Runtime", "Android 14"}}}));
  ASSERT_EQ(doc["ios"].size(), 17u);
  EXPECT_EQ(doc["ios"][4], json({{"Model", "iPhone Air"}, {"Runtime", "iOS 27.0"}}));
  EXPECT_EQ(js.out.substr(0, 4), "{\n  ");

  // The platform name is accepted in capitals too.
  RunResult onlyIOS = run({"device", "targets", "--platform", "IOS"});
  EXPECT_THAT(onlyIOS.err, HasSubstr("IOS (17 targets)"));
  EXPECT_THAT(onlyIOS.err, Not(HasSubstr("ANDROID")));
  RunResult tvos = run({"device", "targets", "--platform", "tvos"});
  EXPECT_EQ(tvos.exit_code, 1);
  EXPECT_THAT(tvos.err, HasSubstr("platform must be 'ios' or 'android'"));

  // The service's catalogue wins when it has one.
  svc_.On("GET", "/api/v1/execution/device-targets", [](const RecordedRequest&) {
    return Reply::Json(
        {{"platforms",
          {{"android",
            {{"available_models", {"Pixel 9"}},
             {"available_runtimes", {"Android 15", "Android 16"}},
             {"default_pair", {{"model", "Pixel 9"}, {"runtime", "Android 16"}}}}}}}});
  });
  RunResult live = run({"device", "targets", "--json", "--platform", "android"});
  ASSERT_EQ(live.exit_code, 0) << live.Describe() << svc_.Describe();
  EXPECT_EQ(json::parse(live.out)["android"].size(), 2u) << live.out;
  EXPECT_THAT(live.err, Not(HasSubstr("built-in list"))) << live.Describe();
}

TEST_F(DeviceCommandTest, TheTreeAndItsArgumentRules) {
  RunResult help = run({"device"});
  ASSERT_EQ(help.exit_code, 0) << help.Describe();
  std::string page = help.out + help.err;
  std::vector<std::string> order = {"start",     "stop",   "screenshot", "tap",     "instruction",
                                    "local-var", "info",   "doctor",     "list",    "use",
                                    "attach",    "report", "targets",    "history", "perf",
                                    "push",      "state"};
  // Each search starts where the last name was found, so a name listed ahead of its predecessor is
  // not found. The newline and two blanks in front and the blank behind keep words inside
  // descriptions from matching.
  size_t at = 0;
  for (const std::string& name : order) {
    size_t found = page.find("\n  " + name + " ", at);
    ASSERT_NE(found, std::string::npos) << name << page;
    at = found;
  }
  // These runs fail for reasons of their own, such as a missing session or file; what matters is
  // that the program knows the commands.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"device", "tap", "--x", "1", "--y", "2"},
        std::vector<std::string>{"device", "local-var", "list"},
        std::vector<std::string>{"device", "state", "list", "-s", "0"},
        std::vector<std::string>{"device", "push", "apns", "payload.apns"},
        std::vector<std::string>{"device", "report", "--session-id", "x"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();  // no session here
    EXPECT_THAT(r.err, Not(HasSubstr("is not available in this version")));
  }
  // push has a subcommand, so a stray word is taken for an unknown one and not for a payload.
  RunResult push = run({"device", "push", "other"});
  EXPECT_EQ(push.exit_code, 1);
  EXPECT_THAT(push.err, HasSubstr("unknown command \"other\""));
  RunResult apns = run({"device", "push", "apns"});
  EXPECT_EQ(apns.exit_code, 1);
  EXPECT_THAT(apns.err, HasSubstr("accepts 1 arg(s), received 0"));
  // Without a point to compare from, diff fails, and the message has to mention since.
  RunResult diff = run({"device", "state", "diff"});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_THAT(diff.err, HasSubstr("since"));
  RunResult swipe = run({"device", "swipe", "up", "down"});
  EXPECT_EQ(swipe.exit_code, 1);
  EXPECT_THAT(swipe.err, HasSubstr("accepts at most 1 arg(s), received 2"));
}

}  // namespace
}  // namespace tamso::harness
