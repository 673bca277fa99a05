// The hot-reload dev loop through the real program on a pseudo-terminal,
// against the stand-in service, its relay and device worker, and the npx
// stand-in as the Expo dev server: install, launch and deep link, the keys
// that end the loop, the manual deep-link step, and relay lease expiries.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev_loop_golden.h"
#include "support/fake_builds.h"
#include "support/fake_devices.h"
#include "support/fake_npx.h"
#include "support/fake_relay.h"
#include "support/fake_service.h"
#include "support/fake_worker.h"
#include "support/free_port.h"
#include "support/process_table.h"
#include "support/relay_public_door.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
using namespace std::chrono_literals;

// The project id goes into both project files the tests write, the Expo one and the React Native
// one. The run and session ids are those the tests expect of the first device session, so a test
// that may start a second one registers a worker address for another run id itself.
constexpr char kHotReloadProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr char kHotReloadRun1[] = "00000000-0000-4000-8000-000000000001";
constexpr char kHotReloadSession1[] = "11111111-0000-4000-8000-000000000001";
// Relative to the worktree root. Each context has a directory of its own below it, so the default
// context's record is .tamso/dev-sessions/default/context.json, while detach.log lies directly in
// this directory.
constexpr char kContextDir[] = ".tamso/dev-sessions/";

// The recipe only touches a marker file and never writes the output_path. A rebuild therefore runs
// its command and then fails for want of out/app.apk, and a test can tell from built-android
// whether the recipe ran at all.
std::string expoConfig(const std::string& app_id) {
  return std::string("project:\n  id: ") + kHotReloadProjectID +
         "\nbuild:\n  framework: expo\n  profiles:\n    dev:\n      android:\n        app_id: " +
         app_id + "\n        build_commands:\n          - \"touch built-android\"\n" +
         "        output_path: out/app.apk\n";
}

// Signal 0 delivers nothing and only checks that the process can be signalled. The guard on pid
// matters because kill() takes 0 as the caller's own process group and negative numbers as groups,
// so the 0 that devServerPid() returns without a run would otherwise look alive.
bool processAlive(int pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // A zombie has ended.
  std::optional<ProcStat> st = ProcessStat(pid);
  // When the process state can't be read, the answer of kill() stands and the process counts as
  // alive.
  return !st || st->state != 'Z';
}

class HotReloadLoopTest : public TamsoTest {
 protected:
  // Builds a complete world before the program starts: an organisation, an Android app with one
  // uploaded version, a worker address for the first run and a worktree whose project file names
  // that app. The program needs no build to start, because a version already exists.
  HotReloadLoopTest()
      : org_(ServeSampleOrganisation(svc_)),
        builds_(svc_),
        devices_(svc_, org_.org_id, org_.email),
        worker_(svc_),
        relay_(svc_),
        door_(relay_),
        app_(builds_.AddApp("Shop", "android")),
        project_(expoConfig(app_)) {
    version_ = builds_.AddVersion(
        app_, "1.0.0",
        {{"artifact_metadata",
          {{"expo_dev_client", {{"scheme", "shop"}, {"use_exp_prefix", false}}}}}});
    // The download address carries a recognisable query, so that a test can check that the worker
    // receives it whole while the terminal never shows it.
    builds_.ServeBuildDetail({app_}, "com.example.shop", [](const FakeBuildVersion& v) {
      return "https://storage.invalid/" + v.id + "?sig=secret";
    });
    // Keyed by run id, so only the first run has an address here. A test that lets a second run
    // start has to add that one.
    devices_.SetWorkerURL(kHotReloadRun1, std::string("wss://worker.invalid/ws/") + kHotReloadRun1);
    FakeNpx::InstallTools(project_.root(), {"expo"});
    // Variables that could come in from the surrounding environment, such as CI, are unset so that
    // the loop behaves the same wherever the tests run. The terminal size is fixed too, since the
    // output is compared with golden files.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}, {"PATH", npx_.PathValue()}},
                 .cwd = project_.root(),
                 .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED", "TAMSO_READY_TIMEOUT",
                           "TAMSO_PREWARM_TIMEOUT"},
                 .timeout = std::chrono::milliseconds(180000),
                 .pty = true,
                 .rows = 60,
                 .cols = 200};
  }

  // A loop on a free port of its own.
  RunOptions options(std::vector<std::string> extra = {}) {
    // Each call picks a port afresh, so two calls may give different ports. A test that needs two
    // loops on one port has to carry over the arguments of the first call.
    std::vector<std::string> args = {"dev", "--no-open", "--port",
                                     std::to_string(harness::FreeLoopbackPort())};
    args.insert(args.end(), extra.begin(), extra.end());
    return runOptions(std::move(args));
  }

  // Polls the whole output since the program began, not just what is new. Text that was shown
  // earlier matches at once, so a wait for a later step needs words that haven't appeared before.
  static bool waitForOutput(PtySession& term, std::string_view text,
                            std::chrono::milliseconds within = 90s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (term.Output().find(text) != std::string::npos) return true;
      // Nothing more can come from a program that has ended, so there is no point in using up the
      // deadline.
      if (term.exited()) break;
      std::this_thread::sleep_for(50ms);
    }
    // Looks once more, because the text may have arrived between the last search and the exit or
    // the deadline.
    return term.Output().find(text) != std::string::npos;
  }

  // Holds the requests the worker received, whatever it answered: an install refused with 503
  // counts like one that worked. The order is that of the worker's own list.
  std::vector<FakeWorker::Call> calls(const std::string& action) const {
    std::vector<FakeWorker::Call> out;
    for (const FakeWorker::Call& c : worker_.Calls()) {
      if (c.action == action) out.push_back(c);
    }
    return out;
  }

  // With exceptions turned off, text that isn't JSON gives a discarded value instead of a throw
  // from the parser. This reads only the fixture's own worktree, so a test with another tree has
  // to parse that tree's record itself.
  json contextRecord(const std::string& name = "default") const {
    return json::parse(project_.Read(std::string(kContextDir) + name + "/context.json"), nullptr,
                       false);
  }

  // Whether the service was asked to end the device session.
  // The service lists the loop's Android session as running.
  void listRunningSession() {
    // Uses the ids of the first run and session, so the entry can stand both for a session that a
    // loop has just started and for one that a saved record names.
    devices_.AddActive({{"id", kHotReloadSession1},
                        {"workflow_run_id", kHotReloadRun1},
                        {"user_email", org_.email},
                        {"created_at", "2026-01-01T00:00:01Z"},
                        {"started_at", "2026-01-01T00:00:00Z"},
                        {"platform", "android"},
                        {"org_id", org_.org_id},
                        {"source", "cli"},
                        {"status", "running"}});
  }

  // What the terminal showed, as a golden file holds it.
  std::string shown(const std::string& output, const TempWorktree& tree) const {
    // The worktree path and the service address differ from run to run, so they are replaced by
    // fixed markers before the comparison with a golden file.
    return DevLoopBytes(output, {{tree.root(), "<worktree>"}, {svc_.url(), "<service>"}});
  }
  std::string shown(const std::string& output) const { return shown(output, project_); }

  // A stop may reach the service by either of two routes, and both count. The result says only
  // that a request arrived, not that it was answered, which lets a test act while the answer is
  // still held back.
  bool sessionStopRequested() const {
    return !svc_.Requests("POST", FakeDevices::kSessionStop).empty() ||
           !svc_.Requests("POST", FakeDevices::kCancel).empty();
  }

  // The latest run wins, so after a dev server was replaced this gives the new one. Without a run
  // it gives 0, which processAlive() reports as not alive.
  int devServerPid() const {
    auto runs = npx_.Runs();
    return runs.empty() ? 0 : runs.back().pid;
  }

  // Members are initialised in the order of these declarations, whatever order the constructor
  // lists them in. devices_ reads org_, door_ takes relay_, app_ comes from builds_ and project_
  // is written with app_, so each has to stay below what it uses.
  SampleOrganisation org_;
  FakeBuilds builds_;
  FakeDevices devices_;
  FakeWorker worker_;
  FakeRelay relay_;
  RelayPublicDoor door_;
  FakeNpx npx_;
  std::string app_;
  TempWorktree project_;
  std::string version_;
};

TEST_F(HotReloadLoopTest, ExpoInstallsLaunchesOpensTheDeepLinkAndQuitsOnQ) {
  PtySession term(TamsoBinary(), options());
  // The key help with [q] is the sign that the loop is ready. The checks below rely on install,
  // launch and deep link being done by then.
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();

  // The offsets in this one snapshot give the order in which the steps were first shown.
  const std::string out = term.Output();
  const size_t starting = out.find("Starting hot reload...");
  const size_t session = out.find("Starting cloud device session...");
  const size_t install = out.find("Installing dev build on device...");
  const size_t launch = out.find("Launching dev client app...");
  const size_t link = out.find("Opening hot reload deep link...");
  ASSERT_NE(starting, std::string::npos) << out;
  EXPECT_LT(starting, session);
  EXPECT_LT(session, install);
  EXPECT_LT(install, launch);
  EXPECT_LT(launch, link);
  EXPECT_THAT(out, HasSubstr("Device session ready"));
  // The signed address is needed by the worker, which gets it in full further down, but it must
  // not appear on the terminal.
  EXPECT_THAT(out, Not(HasSubstr("sig=secret")));

  auto installs = calls("install");
  // A fatal check, because the next lines index the first element and would read past the end of
  // an empty list.
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].run, kHotReloadRun1);
  EXPECT_EQ(installs[0].body()["install_mode"], "fast");
  EXPECT_EQ(installs[0].body()["app_url"], "https://storage.invalid/" + version_ + "?sig=secret");
  EXPECT_EQ(installs[0].body()["bundle_id"], "com.example.shop");
  auto launches = calls("launch");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].body(), json({{"bundle_id", "com.example.shop"}}));
  auto opened = calls("open_url");
  ASSERT_EQ(opened.size(), 1u);
  const std::string deep_link = opened[0].body().value("url", "");
  EXPECT_THAT(deep_link, HasSubstr("shop://"));
  EXPECT_THAT(out, HasSubstr(deep_link.substr(0, 20)));

  // The running loop's files.
  EXPECT_TRUE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  json record = contextRecord();
  EXPECT_EQ(record["state"], "running");
  EXPECT_EQ(record["provider"], "expo");
  EXPECT_EQ(record["session_id"], kHotReloadSession1);
  EXPECT_EQ(record["session_owned"], true);
  // The recorded pid is the loop's own, the process on this terminal, and not that of the dev
  // server.
  EXPECT_EQ(record["pid"], term.pid());
  EXPECT_EQ(record["relay_id"], "relay-1");
  EXPECT_EQ(record["deep_link_url"], deep_link);
  json status =
      json::parse(project_.Read(std::string(kContextDir) + "default/status.json"), nullptr, false);
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["profile"], "dev");
  EXPECT_EQ(status["session_id"], kHotReloadSession1);
  const int server = devServerPid();
  ASSERT_TRUE(processAlive(server));
  // Taken before the quit, so that a stop request seen afterwards must come from the quit itself.
  EXPECT_FALSE(sessionStopRequested());

  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Stopping dev session..."));

  // The clean-ups: process file gone, record stopped without the loop's
  // addresses or its owned session, the session stopped, the relay revoked
  // and the dev server ended.
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  record = contextRecord();
  EXPECT_EQ(record["state"], "stopped");
  EXPECT_EQ(record["pid"], 0);
  // The default makes a missing key and an empty string count alike, so the record may either drop
  // these fields or blank them.
  EXPECT_EQ(record.value("tunnel_url", ""), "");
  EXPECT_EQ(record.value("deep_link_url", ""), "");
  EXPECT_EQ(record.value("relay_id", ""), "");
  EXPECT_EQ(record.value("session_id", ""), "");
  EXPECT_TRUE(sessionStopRequested());
  EXPECT_TRUE(relay_.WaitForRevoke("relay-1"));
  EXPECT_FALSE(processAlive(server));
  ExpectDevLoopGolden("hot-reload-expo-ready-and-quit", shown(term.Output()), term.Output());
}

// What the developer sees of a hot reload loop on a terminal, byte for byte:
// the ready text with its deep link and keys, a rebuild that fails (the
// recipe makes no artifact) with its retry, and the stop.
TEST_F(HotReloadLoopTest, WhatTheDeveloperSeesOfAFailedRebuild) {
  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  term.Send("r");
  // This longer line is awaited rather than [q], since [q] has been on the terminal since the loop
  // became ready and would match before the rebuild had failed.
  ASSERT_TRUE(waitForOutput(term, "  [r] retry rebuild    [q]/Ctrl+C quit", 60s)) << term.Output();
  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  ExpectDevLoopGolden("hot-reload-failed-rebuild", shown(term.Output()), term.Output());
}

TEST_F(HotReloadLoopTest, ASecondCtrlCDuringTheStopExitsAt130) {
  // The device stop hangs, so the second Ctrl+C arrives while the first
  // stop is still cleaning up.
  devices_.SetCancel(kHotReloadRun1, FakeDevices::Confirmed().WithDelay(harness::Scaled(120s)));
  // Both routes that can stop a session are held back, so the clean-up hangs whichever one the
  // loop uses first.
  devices_.SetSessionStop(kHotReloadSession1,
                          FakeDevices::Confirmed().WithDelay(harness::Scaled(120s)));
  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  ASSERT_TRUE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  const int server = devServerPid();

  term.Send(keys::kCtrlC);
  ASSERT_TRUE(waitForOutput(term, "Stopping dev session...")) << term.Output();
  // The message alone doesn't show that the stop has begun. Once the service has the request, the
  // loop is inside the delayed call and the second key surely falls into the clean-up.
  ASSERT_TRUE(harness::WaitFor([&] { return sessionStopRequested(); }, "the session stop"));
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait(harness::WaitDeadline());
  // 130 is 128 plus 2, the number of SIGINT, the usual exit status for a program ended by Ctrl+C.
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Force exiting"));
  ExpectDevLoopGolden("hot-reload-forced-exit", shown(term.Output()), term.Output());

  // The forced clean-up: no process file, the record stopped; the steps
  // after the device stop never ran, so the relay was not revoked.
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  json record = contextRecord();
  EXPECT_EQ(record["state"], "stopped");
  EXPECT_EQ(record["pid"], 0);
  EXPECT_TRUE(relay_.revoked().empty());
  // A forced exit may leave the dev server running. The negative pid addresses its whole process
  // group, so that its children end with it.
  if (processAlive(server)) ::kill(-server, SIGKILL);
}

TEST_F(HotReloadLoopTest, AKilledLoopsDevServerIsStoppedByTheNextLoopOnTheSamePort) {
  // Kept for its port, because a second call of options() would choose one anew.
  const RunOptions first_opts = options();
  PtySession first(TamsoBinary(), first_opts);
  ASSERT_TRUE(waitForOutput(first, "[q]")) << first.Output() << svc_.Describe();
  const int server = devServerPid();
  ASSERT_TRUE(processAlive(server));

  // SIGKILL: no clean-up runs, the dev server keeps the port.
  ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
  // Waits until the first loop is really gone, so that the next check shows the dev server
  // outliving it.
  first.Wait(harness::WaitDeadline());
  ASSERT_TRUE(processAlive(server));

  // The next loop may provision a device of its own.
  const std::string run2 = "00000000-0000-4000-8000-000000000002";
  devices_.SetWorkerURL(run2, "wss://worker.invalid/ws/" + run2);
  RunOptions again = options();
  // Replaces the whole argument list, which drops the port that the call above has just picked.
  // Without this the two loops wouldn't meet on one port and the leftover server wouldn't be in
  // the way.
  again.args = first_opts.args;  // the same --port
  PtySession second(TamsoBinary(), again);
  ASSERT_TRUE(waitForOutput(second, "[q]")) << second.Output() << svc_.Describe();
  const std::string out = second.Output();
  const std::string line =
      "Stopped a dev server left running by an earlier dev loop (context "
      "'default', pid " +
      std::to_string(server) + ")";
  EXPECT_THAT(out, HasSubstr(line));
  // The leftover server has to be dealt with before the new loop starts its own, or the port would
  // still be taken.
  EXPECT_LT(out.find(line), out.find("Starting hot reload..."));
  EXPECT_THAT(out, Not(HasSubstr("already in use")));
  EXPECT_FALSE(processAlive(server));
  // The second loop's server is the latest run now, so this no longer returns the pid held in
  // server.
  const int replacement = devServerPid();
  EXPECT_NE(replacement, server);
  EXPECT_TRUE(processAlive(replacement));

  second.Send("q");
  RunResult r = second.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_FALSE(processAlive(replacement));
  // An orderly end leaves no dev-server record behind.
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev-server.pid"));
  // These kills matter only when a check above has failed, so that no server outlives the test and
  // keeps its port.
  if (processAlive(server)) ::kill(-server, SIGKILL);
  if (processAlive(replacement)) ::kill(-replacement, SIGKILL);
}

TEST_F(HotReloadLoopTest, DevStopAfterAKilledLoopEndsTheDevServerItLeftAndItsSession) {
  PtySession loop(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(loop, "[q]")) << loop.Output() << svc_.Describe();
  // The service lists the session the loop started.
  listRunningSession();
  const int server = devServerPid();
  ASSERT_TRUE(processAlive(server));
  ASSERT_EQ(::kill(loop.pid(), SIGKILL), 0);
  loop.Wait(harness::WaitDeadline());
  ASSERT_TRUE(processAlive(server));
  // The killed loop had no chance to ask for a stop, so the request found later comes from `dev
  // stop`.
  ASSERT_FALSE(sessionStopRequested());

  // Taken for the environment and the worktree; the arguments are then replaced as a whole.
  // Without a terminal the two output streams stay apart, which is why the messages are looked for
  // in err here and in out in the tests on a terminal.
  RunOptions stop = options();
  stop.args = {"dev", "stop"};
  stop.pty = false;
  RunResult r = RunTamso(stop);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Stopped a dev server left running by an earlier dev loop "
                               "(context 'default', pid " +
                               std::to_string(server) + ")"));
  EXPECT_THAT(r.err, HasSubstr("Stopped dev context 'default'"));
  EXPECT_TRUE(harness::WaitFor([&] { return !processAlive(server); }, "the dev server to end"));
  EXPECT_TRUE(sessionStopRequested()) << r.Describe() << svc_.Describe();
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev-server.pid"));
  EXPECT_EQ(contextRecord()["state"], "stopped");
  if (processAlive(server)) ::kill(-server, SIGKILL);
}

TEST_F(HotReloadLoopTest, AWorkerWithoutOpenURLGetsTheManualStep) {
  // A 404 from the worker is taken as the sign that the device lacks this action. The loop then
  // shows the link for opening by hand and still becomes ready, with its context recorded as
  // running.
  worker_.Set("open_url", Reply::Error(404, "not found"));
  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  const std::string out = term.Output();
  EXPECT_THAT(out, HasSubstr("Device does not support /open_url; automatic deep-link navigation "
                             "is unavailable for this session"));
  EXPECT_THAT(out, HasSubstr("Manual step: open this deep link on device: shop://"));
  EXPECT_EQ(contextRecord()["state"], "running");

  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  ExpectDevLoopGolden("hot-reload-manual-deep-link", shown(term.Output()), term.Output());
}

TEST_F(HotReloadLoopTest, ALeaseExpiryRecoversOnceAndTheSecondEndsTheLoop) {
  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  // Fixes the starting count, so that the call at index 1 after the recovery is surely the one
  // that the recovery made.
  ASSERT_EQ(calls("open_url").size(), 1u);

  relay_.ExpireLease("relay-1");
  ASSERT_TRUE(waitForOutput(term, "Hot reload relay recovered", 120s)) << term.Output();
  auto opened = calls("open_url");
  ASSERT_EQ(opened.size(), 2u);
  const std::string second_link = opened[1].body().value("url", "");
  EXPECT_THAT(second_link, HasSubstr("shop://"));
  json record = contextRecord();
  EXPECT_EQ(record["state"], "running");
  // Recovery takes out a new relay instead of renewing the old one. The deep link therefore has to
  // be opened on the device again, and both the context record and the status file must hold the
  // new one.
  EXPECT_EQ(record["relay_id"], "relay-2");
  EXPECT_EQ(record["deep_link_url"], second_link);
  json status =
      json::parse(project_.Read(std::string(kContextDir) + "default/status.json"), nullptr, false);
  EXPECT_EQ(status["relay_id"], "relay-2");
  EXPECT_EQ(status["deep_link_url"], second_link);
  EXPECT_FALSE(term.exited());

  // The loop has used its one recovery, so this expiry ends it with exit code 1. It still cleans
  // up as an orderly end does: process file gone, context stopped and session ended.
  relay_.ExpireLease("relay-2");
  RunResult r = term.Wait(150s);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Hot reload relay session expired"));
  EXPECT_THAT(r.out, HasSubstr("relay recovery failed:"));
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  EXPECT_EQ(contextRecord()["state"], "stopped");
  EXPECT_TRUE(sessionStopRequested());
}

TEST_F(HotReloadLoopTest, AnInstallThatStaysUnavailableFailsAndStopsTheOwnedSession) {
  // Four attempts of two tries each make eight requests, so there is a 503 for every one of them
  // and the install never gets through.
  std::vector<Reply> busy(8, Reply::Error(503, "device preparing"));
  worker_.Script("install", busy);
  RunOptions opts = options();
  opts.pty = false;
  RunResult r = RunTamso(opts);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: device started but app install failed: "));
  EXPECT_THAT(r.err, HasSubstr("hint: try re-running with --build to force a fresh build+upload"));
  // Four attempts, each of which the worker request tries twice.
  EXPECT_EQ(calls("install").size(), 8u);
  EXPECT_TRUE(calls("launch").empty());
  EXPECT_TRUE(sessionStopRequested());
  // The relay exists before the install is tried, so a failed start has to revoke it as well as
  // stop the session.
  EXPECT_FALSE(relay_.revoked().empty());
  // Nothing of the context is written before the install succeeded.
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/context.json"));
}

TEST_F(HotReloadLoopTest, ASessionEndedByTheServiceEndsTheLoopWithSuccess) {
  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  // Changed only after the loop is ready, so that the start itself sees a running session. From
  // here on the service reports the run as cancelled.
  svc_.On("GET", FakeDevices::kWorker,
          Reply::Json({{"status", "cancelled"}, {"workflow_run_id", kHotReloadRun1}}));
  // The next liveness tick, within ten seconds and the check's five.
  RunResult r = term.Wait(harness::WaitDeadline());
  // A session ended from elsewhere is no failure of the loop, so it exits with 0, unlike the
  // second relay expiry, which gives 1.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Device session ended"));
  EXPECT_THAT(r.out,
              HasSubstr("session was cancelled externally (from browser or another client)"));
  EXPECT_THAT(r.out, HasSubstr("Start a new dev session with `tamso dev`."));
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  EXPECT_EQ(contextRecord()["state"], "stopped");
  ExpectDevLoopGolden("hot-reload-session-ended", shown(term.Output()), term.Output());
}

TEST_F(HotReloadLoopTest, WithNoBuildRebuildRequestsOnlyWarn) {
  PtySession term(TamsoBinary(), options({"--no-build"}));
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  const std::string status_file = std::string(kContextDir) + "default/status.json";
  // The whole file is compared again after both requests. Equal text shows that neither of them
  // was recorded as a rebuild.
  const std::string before = project_.Read(status_file);
  const std::string warning = "Rebuild disabled (--no-build). Use your local dev server to reload.";

  term.Send("r");
  ASSERT_TRUE(waitForOutput(term, warning)) << term.Output();
  // The rebuild signal of `dev rebuild` gets the same answer.
  const size_t first = term.Output().find(warning);
  ASSERT_EQ(::kill(term.pid(), SIGUSR1), 0);
  // The search begins one character after the start of the first warning, so that the first can't
  // match again and only a second one satisfies the wait.
  EXPECT_TRUE(
      harness::WaitFor([&] { return term.Output().find(warning, first + 1) != std::string::npos; },
                       "the warning again"))
      << term.Output();
  EXPECT_EQ(project_.Read(status_file), before);
  // The recipe would have left this marker, so its absence shows that no build command ran.
  EXPECT_FALSE(project_.Exists("built-android"));

  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  ExpectDevLoopGolden("hot-reload-no-build", shown(term.Output()), term.Output());
}

TEST_F(HotReloadLoopTest, AFailedRebuildIsRecordedAndARepeatWithinASecondIsDropped) {
  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  const std::string status_file = std::string(kContextDir) + "default/status.json";

  // The recipe makes no artifact, so the pass fails at once; the second key
  // waits in the queue and comes within a second of the first start.
  term.Send("rr");
  ASSERT_TRUE(waitForOutput(term, "Rebuild failed: ", 60s)) << term.Output();
  ASSERT_TRUE(waitForOutput(term, "  [r] retry rebuild    [q]/Ctrl+C quit")) << term.Output();
  // Only a first pass that took a second or more lets the queued key through;
  // then its pass is awaited too.
  json status;
  int64_t expected = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        status = json::parse(project_.Read(status_file), nullptr, false);
        // The file may not be complete yet when it is read. Anything that isn't an object with at
        // least one recorded pass counts as not ready, and the wait goes on.
        if (!status.is_object() || !status.contains("recent_rebuilds") ||
            status["recent_rebuilds"].empty())
          return false;
        const int64_t first_ms = status["recent_rebuilds"].front().value("duration_ms", int64_t{0});
        // A first pass of 400 ms means the second key came within the second and was dropped, so
        // one rebuild is expected. After a pass of 1500 ms the queued key starts another, so two
        // are expected.
        expected = first_ms < 1000 ? 1 : 2;
        // The count alone doesn't show that a pass has finished, so the completion time and the
        // idle state are awaited with it. The checks below can then read settled values.
        return status.value("rebuild_count", int64_t{0}) == expected &&
               status["last_rebuild"].value("completed_at", "") != "" &&
               status.value("state", "") == "idle";
      },
      "the failed passes to be recorded"))
      << status.dump(2);
  const auto recorded = std::chrono::steady_clock::now();
  EXPECT_EQ(status["rebuild_count"], expected) << status.dump(2);
  EXPECT_EQ(status["last_rebuild"]["seq"], expected);
  EXPECT_EQ(status["last_rebuild"]["status"], "build_failed");
  EXPECT_EQ(status["last_rebuild"]["error"],
            "artifact not found after build: artifact not found: out/app.apk");
  EXPECT_NE(status["last_rebuild"].value("completed_at", ""), "");
  EXPECT_EQ(status["state"], "idle");
  EXPECT_EQ(status["build"]["state"], "failed");
  EXPECT_TRUE(project_.Exists("built-android"));  // the recipe ran

  // A failed rebuild leaves the loop waiting; the next request, more than a
  // second after the last pass began, runs.
  std::this_thread::sleep_until(recorded + 1200ms);
  term.Send("r");
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    status = json::parse(project_.Read(status_file), nullptr, false);
    // Counts from the expected number, since one or two passes may have run before: with 1 the new
    // pass makes 2, with 2 it makes 3.
    if (status.value("rebuild_count", 0) == expected + 1 &&
        status["last_rebuild"].value("completed_at", "") != "")
      break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status["rebuild_count"], expected + 1) << status.dump(2);
  EXPECT_EQ(status["last_rebuild"]["status"], "build_failed");
  EXPECT_FALSE(term.exited());

  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
}

TEST_F(HotReloadLoopTest, ADetachedLoopRunsInTheBackgroundUntilDevStop) {
  RunOptions opts = options({"--detach"});
  opts.pty = false;
  opts.keep_detached = true;
  // Returns when the starting command ends, while the loop goes on in a process of its own. Its
  // pid therefore has to come from the context record.
  RunResult started = RunTamso(opts);
  ASSERT_EQ(started.exit_code, 0) << started.Describe() << svc_.Describe()
                                  << project_.Read(".tamso/dev-sessions/detach.log");
  EXPECT_THAT(started.err, HasSubstr("Dev loop running in background (context default, pid "));
  json record = contextRecord();
  ASSERT_EQ(record["state"], "running");
  const int loop_pid = record["pid"];
  ASSERT_TRUE(processAlive(loop_pid));
  const int server = devServerPid();
  EXPECT_TRUE(processAlive(server));
  EXPECT_EQ(calls("open_url").size(), 1u);

  // `dev stop` signals the loop, whose orderly end stops the device and
  // the dev server and marks the context stopped.
  RunOptions stop = options();
  stop.args = {"dev", "stop"};
  stop.pty = false;
  RunResult stopped = RunTamso(stop);
  EXPECT_EQ(stopped.exit_code, 0) << stopped.Describe();
  // `dev stop` may return before the signalled loop has ended. The checks that follow, and the
  // reading of the log, look at what the loop leaves once it is gone.
  EXPECT_TRUE(harness::WaitFor([&] { return !processAlive(loop_pid); }, "the loop to end"));
  EXPECT_FALSE(project_.Exists(std::string(kContextDir) + "default/dev.pid"));
  EXPECT_EQ(contextRecord()["state"], "stopped");
  EXPECT_TRUE(sessionStopRequested());
  EXPECT_TRUE(relay_.WaitForRevoke("relay-1"));
  EXPECT_FALSE(processAlive(server));
  // The loop is killed by its own pid and the dev server by its process group, in case a check
  // above has failed and they still run.
  if (processAlive(loop_pid)) ::kill(loop_pid, SIGKILL);
  if (processAlive(server)) ::kill(-server, SIGKILL);
  // The log holds what the loop showed, as the MCP server's dev tools read it.
  const std::string log = project_.Read(".tamso/dev-sessions/detach.log");
  ExpectDevLoopGolden("hot-reload-detached-log", shown(log), log);
}

TEST_F(HotReloadLoopTest, AnExternalTunnelNeedsNoRelayNorDevServer) {
  RunOptions opts = options({"--tunnel", "https://tunnel.invalid"});
  PtySession term(TamsoBinary(), opts);
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  auto opened = calls("open_url");
  ASSERT_EQ(opened.size(), 1u);
  // The deep link has to carry the given tunnel, because no relay address exists that it could
  // use.
  EXPECT_THAT(opened[0].body().value("url", ""), HasSubstr("tunnel.invalid"));
  json record = contextRecord();
  EXPECT_EQ(record["transport"], "external");
  EXPECT_EQ(record["tunnel_url"], "https://tunnel.invalid");
  EXPECT_EQ(record.value("relay_id", ""), "");
  // Neither a relay nor a dev server was ever started, so the loop relies wholly on the address it
  // was given.
  EXPECT_EQ(relay_.created(), 0u);
  EXPECT_TRUE(npx_.Runs().empty());

  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
}

TEST_F(HotReloadLoopTest, BareReactNativeOnIOSLaunchesAgainstMetroBehindTheRelay) {
  const std::string ios_app = builds_.AddApp("Shop iOS", "ios");
  builds_.AddVersion(ios_app, "2.0.0");
  builds_.ServeBuildDetail({ios_app}, "com.example.shopios");
  // A worktree of its own, since the fixture's project file describes an Expo app for Android.
  // This one has no output_path, and the test never rebuilds.
  TempWorktree rn(std::string("project:\n  id: ") + kHotReloadProjectID +
                  "\nbuild:\n  framework: react_native\n  profiles:\n    dev:\n      ios:\n"
                  "        app_id: " +
                  ios_app + "\n        build_commands:\n          - \"touch built-ios\"\n");
  FakeNpx::InstallTools(rn.root(), {"react-native"});
  RunOptions opts = options();
  // options() points at the fixture's worktree, so the program would otherwise load the Expo
  // project.
  opts.cwd = rn.root();
  PtySession term(TamsoBinary(), opts);
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();

  const std::string out = term.Output();
  EXPECT_THAT(out, HasSubstr("Metro tunnel: " + door_.url()));
  EXPECT_THAT(out,
              HasSubstr("  Bare React Native hot reload is active. The app loads its JS bundle"));
  EXPECT_THAT(out, HasSubstr("  from the Metro server via the relay tunnel."));
  auto launches = calls("launch");
  ASSERT_EQ(launches.size(), 1u);
  const std::string door_host = door_.url().substr(std::string("http://").size());
  EXPECT_EQ(launches[0].body(), json({{"bundle_id", "com.example.shopios"},
                                      {"packager_host", door_host},
                                      {"packager_scheme", "http"}}));
  // A bare React Native app gets the packager's address with its launch, so there is no deep link
  // to open.
  EXPECT_TRUE(calls("open_url").empty());
  json record =
      json::parse(rn.Read(std::string(kContextDir) + "default/context.json"), nullptr, false);
  EXPECT_EQ(record["provider"], "react-native");
  EXPECT_EQ(record["platform"], "ios");

  term.Send("q");
  RunResult r = term.Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  // The uploaded version was installed, so the recipe never ran.
  EXPECT_FALSE(rn.Exists("built-ios"));
  ExpectDevLoopGolden("hot-reload-bare-react-native", shown(term.Output(), rn), term.Output());
}

TEST_F(HotReloadLoopTest, ASavedLiveSessionIsReusedUnlessLaunchSettingsAskForAFreshOne) {
  listRunningSession();
  // A record as an ended loop might leave it: the state is stopped, but it names a session that
  // the service still lists as running and marks it as owned. That ownership is what lets the
  // later loop stop the session on quitting.
  project_.Write(std::string(kContextDir) + "default/context.json",
                 json({{"name", "default"},
                       {"platform", "android"},
                       {"platform_key", "android"},
                       {"profile", "dev"},
                       {"provider", "expo"},
                       {"session_id", kHotReloadSession1},
                       {"session_index", 0},
                       {"session_owned", true},
                       {"state", "stopped"}})
                     .dump());

  // Launch settings can't be applied to a session that already runs, so the program refuses
  // instead of silently ignoring them or ending the session.
  RunOptions refused = options({"--launch-var", "FOO=bar"});
  refused.pty = false;
  RunResult r = RunTamso(refused);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("requested launch settings require a fresh device session; stop "
                               "the existing loop (`stop_dev_loop` in MCP or `tamso dev stop` in "
                               "the CLI), then retry"));
  // The reused session keeps running; nothing was installed.
  EXPECT_FALSE(sessionStopRequested());
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kStart).empty());
  EXPECT_TRUE(calls("install").empty());

  PtySession term(TamsoBinary(), options());
  ASSERT_TRUE(waitForOutput(term, "[q]")) << term.Output() << svc_.Describe();
  EXPECT_THAT(term.Output(), Not(HasSubstr("Starting cloud device session...")));
  // The list of start requests covers the refused run too, so neither of the two asked for a new
  // device.
  EXPECT_TRUE(svc_.Requests("POST", FakeDevices::kStart).empty());
  EXPECT_EQ(calls("install").size(), 1u);
  EXPECT_EQ(contextRecord()["session_id"], kHotReloadSession1);
  term.Send("q");
  RunResult done = term.Wait(60s);
  EXPECT_EQ(done.exit_code, 0) << done.Describe();
  // The saved record owned the session, so this loop stops it.
  EXPECT_TRUE(sessionStopRequested());
}

}  // namespace
}  // namespace tamso::harness
