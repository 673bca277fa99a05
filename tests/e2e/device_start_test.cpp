// `device start` through the binary: its input checks, platform and device
// choice, interrupts, the before-session program and the deep link after
// launch.
#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "device_fixture.h"
#include "support/text_search.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Each refusal has to come from the command's own checks. The cases share one fake service, so the
// single count after the loop proves for all eight runs that no start request went out.
TEST_F(DeviceCommandTest, StartInputErrorsComeBeforeAnyDevice) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  } cases[] = {
      {{"--platform", "WINDOWS"}, "platform must be 'ios' or 'android'"},
      {{"--app-id", "a", "--app-url", "https://x/app.apk"},
       "provide only one of --app-id, --build-version-id, or --app-url"},
      {{"--device-model", "iPhone 16"}, "--device-model and --os-version must both be provided"},
      {{"--device-model", "iPhone 15", "--os-version", "iOS 27.0"},
       "incompatible ios target \"iPhone 15\" / \"iOS 27.0\"; compatible runtimes for iPhone 15: "
       "[iOS 18.5 iOS 26.2]"},
      {{"--device-name", "nope"}, "unknown device preset \"nope\""},
      {{"--orientation", " Sideways "},
       "invalid --orientation value \"sideways\": must be 'portrait' or 'landscape'"},
      {{"--launch-env", "NOEQUALS"}, "invalid --launch-env \"NOEQUALS\": expected KEY=VALUE"},
      {{"--launch-arg", ""}, "iOS launch argument token 1 cannot be empty"},
  };
  // The orientation case also pins clean-up before the check: " Sideways " is reported back as
  // "sideways", so trimming and lower-casing happen before the value is compared.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"device", "start", "--open=false"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    // The first flag of the case labels a failure, since the loop gives no other hint which row
    // was running.
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.flags[0];
  }
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u) << svc_.Describe();
}

TEST_F(DeviceCommandTest, StartRequestCarriesTheFlags) {
  constexpr char kCommaID[] = "5a000000-0000-4000-8000-000000000001";
  constexpr char kPlainID[] = "5a000000-0000-4000-8000-000000000002";
  // One variable name contains a comma. A flag parser that split its values at commas would look
  // up A, B and C instead of "A,B" and C, and the two ids expected below would not come out.
  svc_.On("GET", "/api/v1/variables/org_launch_env", [&](const RecordedRequest&) {
    return Reply::Json({{"message", "ok"},
                        {"result",
                         {{{"id", kCommaID}, {"key", "A,B"}, {"kind", "key_value"}},
                          {{"id", kPlainID}, {"key", "C"}, {"kind", "key_value"}}}}});
  });
  // Several values are padded or oddly cased on purpose: " fr_FR " must arrive trimmed,
  // "LANDSCAPE" in lower case, and the upper-case preset name must still be found.
  json record = Start(1, {"--platform", " Android ", "--launch-var", "A,B", "--launch-var", "C",
                          "--launch-env", "K=v=w", "--locale", " fr_FR ", "--orientation",
                          "LANDSCAPE", "--timeout", "900", "--device-name", "TAMSO-IOS-IPHONE"});
  auto request = svc_.WaitForRequest("POST", FakeDevices::kStart);
  // ASSERT rather than EXPECT, because the next line dereferences the request.
  ASSERT_TRUE(request);
  json body = request->Json();
  // The preset of the other platform wins over --platform.
  EXPECT_EQ(body["platform"], "ios");
  EXPECT_EQ(body["device_model"], "iPhone 17 Pro Max");
  EXPECT_EQ(body["os_version"], "iOS 26.5");
  // The pair is split at its first equals sign, so "K=v=w" gives the key K and the value "v=w".
  EXPECT_EQ(body["env_vars"], json({{"K", "v=w"}}));
  EXPECT_EQ(body["run_config"]["execution_mode"]["initial_locale"], "fr_FR");
  EXPECT_EQ(body["run_config"]["execution_mode"]["initial_orientation"], "landscape");
  EXPECT_EQ(body["idle_timeout_seconds"], 900);
  // Two launch variables, the comma kept.
  EXPECT_EQ(body["launch_env_var_ids"], json({kCommaID, kPlainID}));
  EXPECT_EQ(record["platform"], "ios");
}

// Drives the menu through a pseudo-terminal. Enter alone accepts the entry highlighted at the
// start and sends neither model nor OS version; two steps down reach an entry that sends both.
TEST_F(DeviceCommandTest, InteractiveDeviceChoice) {
  struct Case {
    std::string keys;
    json model;  // null: left to the service
    json os;
  } cases[] = {
      {keys::kEnter, nullptr, nullptr},
      {keys::kDown + keys::kDown + keys::kEnter, "iPhone 17 Pro Max", "iOS 26.5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // Each pass is a new device, so the worker address is set for run n before the command starts.
    // Without an address the start would keep waiting for the worker.
    devices_.SetWorkerURL(RunID(n), "wss://worker.example/ws/" + RunID(n));
    RunOptions options = runOptions({"device", "start", "--device", "--open=false"});
    options.pty = true;
    options.cols = 120;
    options.rows = 40;
    PtySession term(TamsoBinary(), options);
    ASSERT_TRUE(term.WaitForText("Select device:")) << term.Screen();
    // Keys are sent after the title and the resolved "Auto" entry are on screen, so that they meet
    // a drawn menu.
    ASSERT_TRUE(term.WaitForText("Auto (iPhone 17 Pro Max \u00b7 iOS 26.5)")) << term.Screen();
    EXPECT_THAT(term.Screen(), HasSubstr("Use platform default"));
    term.Send(c.keys);
    RunResult r = term.Wait(std::chrono::milliseconds(60000));
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    auto starts = svc_.Requests("POST", FakeDevices::kStart);
    // The fake service keeps requests from earlier passes. After pass n there must be exactly n
    // starts, and the last one belongs to this pass.
    ASSERT_EQ(starts.size(), static_cast<size_t>(n));
    json body = starts.back().Json();
    // The contains() test turns an absent field into a null to compare with the case. Indexing a
    // missing key directly would insert it into body and so change what a failure prints.
    EXPECT_EQ(body.contains("device_model") ? body["device_model"] : json(), c.model) << body;
    EXPECT_EQ(body.contains("os_version") ? body["os_version"] : json(), c.os) << body;
    // Lists the device just started as active at the service before the next pass starts another
    // one.
    devices_.AddActive(ActiveItem(n));
  }
}

// The URL's .apk ending is enough to choose android when no platform is given. The chosen platform
// must show in the messages on stderr as well as in the request body.
TEST_F(DeviceCommandTest, StartInfersThePlatformFromTheArtifact) {
  devices_.SetWorkerURL(RunID(1), "wss://worker.example/ws/1");
  RunResult r =
      run({"device", "start", "--open=false", "--app-url", "https://cdn.example/app.apk"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Inferred platform: android"));
  EXPECT_THAT(r.err, HasSubstr("Device ready! Session 0 (android)"));
  auto request = svc_.WaitForRequest("POST", FakeDevices::kStart);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Json()["platform"], "android");
  EXPECT_EQ(request->Json()["app_url"], "https://cdn.example/app.apk");

  // An explicit platform is not inferred.
  devices_.SetWorkerURL(RunID(2), "wss://worker.example/ws/2");
  devices_.AddActive(ActiveItem(1, "android"));
  // The flag and the file ending disagree here. The flag wins, the start still succeeds, and no
  // inference is reported.
  RunResult explicitIOS = run({"device", "start", "--open=false", "--platform", "ios", "--app-url",
                               "https://cdn.example/app.apk"});
  ASSERT_EQ(explicitIOS.exit_code, 0) << explicitIOS.Describe();
  EXPECT_THAT(explicitIOS.err, Not(HasSubstr("Inferred platform")));
}

// Both starts read the same project file. The first has no flag and sends the configured 300; the
// second sends 900, so the flag overrides the file.
TEST_F(DeviceCommandTest, IdleTimeoutFromTheProjectUnlessGiven) {
  repo_.WriteConfig(std::string(kProject) + "session:\n    idle_timeout_seconds: 300\n");
  Start(1);
  Start(2, {"--timeout", "900"});
  auto starts = svc_.Requests("POST", FakeDevices::kStart);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].Json()["idle_timeout_seconds"], 300);
  EXPECT_EQ(starts[1].Json()["idle_timeout_seconds"], 900);
}

TEST_F(DeviceCommandTest, InterruptDuringProvisioningCancelsTheDevice) {
  // The worker never becomes ready: the start waits until interrupted. The
  // cancel is answered late, so that the second interrupt comes while the
  // handler still runs.
  Reply late_cancel = FakeDevices::Confirmed();
  late_cancel.WithDelay(std::chrono::milliseconds(1500));
  devices_.SetCancel(RunID(1), late_cancel);
  RunOptions options = runOptions({"device", "start", "--open=false"});
  options.pty = true;
  options.cols = 120;
  PtySession term(TamsoBinary(), options);
  ASSERT_TRUE(term.WaitForText("Provisioning ios device...")) << term.Screen();
  // Seeing the worker poll for this run proves that the start has been answered and the command
  // knows which device to cancel. The next test covers an interrupt before that answer.
  ASSERT_TRUE(
      svc_.WaitForRequest("GET", "/api/v1/execution/streaming/worker-connection/" + RunID(1)));
  term.Send(keys::kCtrlC);
  ASSERT_TRUE(term.WaitForText("Cancelling device provisioning...")) << term.Screen();
  term.Send(keys::kCtrlC);  // swallowed: the handler ends on its own
  RunResult r = term.Wait(harness::WaitDeadline());
  // Signal 0 with exit code 1 means the process ended through its own error path and was not
  // killed by the interrupt.
  EXPECT_EQ(r.signal, 0) << r.Describe();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Error: "));
  EXPECT_THAT(r.out, Not(HasSubstr("Device ready!")));
  // Exactly one message: the second ctrl+c must not begin another cancellation.
  EXPECT_EQ(harness::CountOccurrences(r.out, "Cancelling device provisioning"), 1u) << r.out;
  EXPECT_TRUE(svc_.WaitForRequest("POST", "/api/v1/execution/device/status/cancel/" + RunID(1)))
      << svc_.Describe();
}

// The start's answer is held: after the first ctrl+c the command waits for
// it to stop the device it names. A second one says so, and that a third
// leaves the device to its idle time-out; a third leaves at once.
TEST_F(DeviceCommandTest, DuringTheWaitForTheAnswerASecondCtrlCSaysWhyAndAThirdLeaves) {
  // Shared between the test and the fake service's handler, with mu guarding both flags. The
  // handler sets arrived when the start request comes in, and the test sets released to let the
  // answer go.
  struct held {
    std::mutex mu;
    std::condition_variable cv;
    bool arrived = false;
    bool released = false;
  };
  // Shared ownership, because the gate callback is stored in devices_ and may outlive this
  // function's locals.
  auto gate = std::make_shared<held>();
  devices_.Gate(FakeDevices::kStart, [gate] {
    std::unique_lock lock(gate->mu);
    gate->arrived = true;
    gate->cv.notify_all();
    // The time limit keeps a failed assertion, which skips release(), from blocking the handler
    // for good.
    gate->cv.wait_for(lock, WaitDeadline(), [&] { return gate->released; });
  });
  auto release = [gate] {
    std::lock_guard lock(gate->mu);
    gate->released = true;
    gate->cv.notify_all();
  };
  const std::string waiting =
      "Waiting for the service's answer to stop the device (Ctrl+C again leaves it running "
      "until its idle time-out; see 'tamso device list')";
  // The order matters: the pass with a third ctrl+c leaves the loop early, so it has to come last.
  for (const bool third : {false, true}) {
    SCOPED_TRACE(third ? "a third ctrl+c" : "the answer comes");
    RunOptions options = runOptions({"device", "start", "--open=false"});
    options.pty = true;
    // The waiting message is over 130 characters long, so the 120 columns used elsewhere would not
    // hold it on one row.
    options.cols = 200;
    // Taken before each run, because the first pass leaves a cancel request in the record. The
    // second pass then checks that the count has not grown.
    const size_t cancels = svc_.Count("POST", FakeDevices::kCancel);
    PtySession term(TamsoBinary(), options);
    // The first ctrl+c must fall while the start request is open. Sent earlier, it would interrupt
    // the command before there was an answer to wait for.
    ASSERT_TRUE(WaitFor(
        [&] {
          std::lock_guard lock(gate->mu);
          return gate->arrived;
        },
        "the held start"));
    term.Send(keys::kCtrlC);
    // Each key press waits for the effect of the one before it, so that the presses are handled as
    // separate interrupts.
    ASSERT_TRUE(term.WaitForText("Cancelling device provisioning...")) << term.Screen();
    term.Send(keys::kCtrlC);
    ASSERT_TRUE(term.WaitForText(waiting)) << term.Screen();
    if (third) {
      term.Send(keys::kCtrlC);
      RunResult r = term.Wait(harness::WaitDeadline());
      // 130 is the shell convention for an end by SIGINT, 128 + 2. It sets leaving at once apart
      // from the orderly cancellation, which exits with 1.
      EXPECT_EQ(r.exit_code, 130) << r.Describe();
      // The command has already gone; this lets the handler finish instead of waiting out its time
      // limit.
      release();
      EXPECT_EQ(svc_.Count("POST", FakeDevices::kCancel), cancels) << svc_.Describe();
      break;
    }
    release();
    RunResult r = term.Wait(harness::WaitDeadline());
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_EQ(harness::CountOccurrences(r.out, waiting), 1u) << r.out;
    EXPECT_TRUE(svc_.WaitForRequest("POST", "/api/v1/execution/device/status/cancel/" + RunID(1)))
        << svc_.Describe();
    std::lock_guard lock(gate->mu);
    // Without this reset the next pass would take the old arrived flag for its own request, and
    // its start would be answered at once. The command has exited by now, so the handler is past
    // its wait.
    gate->arrived = gate->released = false;
  }
}

// A device that started but could not open the link must not be left running. The first run checks
// a clean-up that works, the second one that the service refuses.
TEST_F(DeviceCommandTest, AppLinkRefusedByTheWorkerStopsTheSession) {
  svc_.On("POST", "/api/v1/execution/device-proxy/{run}/open_url", [](const RecordedRequest&) {
    return Reply::Json(
        {{"success", false}, {"action", "open_url"}, {"error", "no handler for link"}});
  });
  devices_.SetWorkerURL(RunID(1), "wss://worker.example/ws/1");
  RunResult r = run({"device", "start", "--json", "--open=false", "--app-link", " myapp://home "});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // With exceptions turned off, bad output yields a discarded value, which the next line reports
  // together with the text. Parsing all of stdout also shows that nothing but the record is
  // printed there.
  json record = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(record.is_discarded()) << r.out;
  EXPECT_EQ(record["ok"], false);
  EXPECT_EQ(record["code"], "post_launch_navigation_failed");
  EXPECT_EQ(record["message"], "post-launch navigation failed; device session was stopped");
  EXPECT_EQ(record["session"],
            json({{"index", 0}, {"session_id", SessionID(1)}, {"workflow_run_id", RunID(1)}}));
  EXPECT_EQ(record["cleanup"], json({{"attempted", true}, {"succeeded", true}}));
  EXPECT_THAT(r.err, HasSubstr("post-launch navigation failed; device session was stopped: no "
                               "handler for link"));
  auto opened = svc_.WaitForRequest("POST", "/api/v1/execution/device-proxy/{run}/open_url");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Json(), json({{"url", "myapp://home"}}));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/device/status/cancel/" + RunID(1)), 1u);

  // When the clean-up fails too, the error names the retry command.
  devices_.SetWorkerURL(RunID(2), "wss://worker.example/ws/2");
  devices_.SetCancel(RunID(2), FakeDevices::Refused("busy"));
  RunResult kept = run({"device", "start", "--json", "--open=false", "--app-link", "myapp://x"});
  EXPECT_EQ(kept.exit_code, 1);
  json failed = json::parse(kept.out, nullptr, false);
  EXPECT_EQ(failed["cleanup"]["succeeded"], false);
  // The index is 0 again although this is the second start, as the first session was stopped.
  EXPECT_EQ(failed["cleanup"]["action"], "tamso device stop -s 0");
  EXPECT_THAT(kept.err, HasSubstr("automatic device session cleanup failed for session_id=\"" +
                                  SessionID(2) + "\""));
  // The worker's own reason stays at the end of the message, so a failed clean-up does not hide
  // why the link failed.
  EXPECT_THAT(kept.err, HasSubstr("retry with \"tamso device stop -s 0\": no handler for link"));
}

class BeforeSessionStartTest : public DeviceCommandTest {
 protected:
  // extra is appended as it stands, so its indentation decides where it lands: four spaces make it
  // a key of session, such as auth_bypass, and eight a key of before_script, such as
  // timeout_seconds.
  void Configure(const std::string& script, const std::string& extra = "") {
    repo_.WriteConfig(std::string(kProject) +
                      "session:\n    before_script:\n        script_path: " + script + "\n" +
                      extra);
  }
  void Script(const std::string& rel, const std::string& body) {
    repo_.Write(rel, "#!/bin/sh\n" + body);
    // The program is run as a file, so it needs the execute bits. A failing ASSERT here returns
    // from this helper but not from the test that called it.
    ASSERT_EQ(::chmod(repo_.Path(rel).c_str(), 0755), 0);
  }
};

// The program's KEY=VALUE lines become environment values, and a line without an equals sign is
// passed over. An explicit --launch-env beats the program: OVERRIDE ends as "explicit", not
// "from-script".
TEST_F(BeforeSessionStartTest, ValuesReachTheStartRequestAndTheValuesFile) {
  Configure("scripts/seed.sh");
  Script("scripts/seed.sh",
         "echo API_URL=https://staging.example\necho 'noise line'\n"
         "echo OVERRIDE=from-script\n");
  json record = Start(1, {"--launch-env", "OVERRIDE=explicit", "--launch-var", " API_URL "});
  auto request = svc_.WaitForRequest("POST", FakeDevices::kStart);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Json()["env_vars"],
            json({{"API_URL", "https://staging.example"}, {"OVERRIDE", "explicit"}}));
  // The launch variable the script replaced was never looked up.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/variables/org_launch_env"), 0u) << svc_.Describe();
  json values = json::parse(repo_.Read(".tamso/before-session-values.json"), nullptr, false);
  ASSERT_FALSE(values.is_discarded());
  // Searches the dumped text, so the test depends on the session id and the value being saved but
  // not on the file's layout.
  EXPECT_THAT(values.dump(), HasSubstr(SessionID(1)));
  EXPECT_THAT(values.dump(), HasSubstr("https://staging.example"));
}

TEST_F(BeforeSessionStartTest, DeepLinkFilledFromTheValues) {
  Configure("seed.sh", "    auth_bypass:\n        deep_link: \"myapp://login?token=${TOKEN}\"\n");
  Script("seed.sh", "echo TOKEN=t-1\n");
  svc_.On("POST", "/api/v1/execution/device-proxy/{run}/open_url", [](const RecordedRequest&) {
    return Reply::Json({{"success", true}, {"action", "open_url"}});
  });
  devices_.SetWorkerURL(RunID(1), "wss://worker.example/ws/1");
  RunResult r = run({"device", "start", "--open=false"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Fired auth bypass deep link"));
  auto opened = svc_.WaitForRequest("POST", "/api/v1/execution/device-proxy/{run}/open_url");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Json(), json({{"url", "myapp://login?token=t-1"}}));
}

// The program supplies A but not B, so the link would need two sources. The mix is known once the
// program has run, yet still before a device is requested. A occurs twice in the link and is named
// once in the error.
TEST_F(BeforeSessionStartTest, MixedDeepLinkSourcesFailBeforeTheStart) {
  Configure("seed.sh",
            "    auth_bypass:\n        deep_link: \"myapp://l?a=${A}&b=${B}&a2=${A}\"\n");
  Script("seed.sh", "echo A=1\n");
  RunResult r = run({"device", "start", "--open=false"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("session.auth_bypass.deep_link mixes value sources: A come from "
                               "session.before_script but B must resolve from org launch "
                               "variables. Print every placeholder from the script, or none of "
                               "them"));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

TEST_F(BeforeSessionStartTest, AProgramOutsideTheProjectIsRefused) {
  TempDir outside;
  outside.Write("evil.sh", "#!/bin/sh\necho A=1\ntouch ran\n");
  ASSERT_EQ(::chmod(outside.Path("evil.sh").c_str(), 0755), 0);
  // The configured path looks local, but the link leads out of the repository. The check therefore
  // has to follow links and not just compare the path's text.
  ASSERT_EQ(::symlink(outside.Path("evil.sh").c_str(), repo_.Path("seed.sh").c_str()), 0);
  Configure("seed.sh");
  RunResult r = run({"device", "start", "--open=false"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err,
              HasSubstr("session.before_script \"seed.sh\" resolves outside the repository"));
  EXPECT_FALSE(outside.Exists("ran"));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);

  // The configuration itself refuses a path that leaves the repository.
  Configure("../evil.sh");
  RunResult escaping = run({"device", "start", "--open=false"});
  EXPECT_EQ(escaping.exit_code, 1);
  // The count covers both runs of this test, so neither kind of path led to a start.
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

TEST_F(BeforeSessionStartTest, AFailingProgramStopsTheStart) {
  // The one-second limit is far below the 30 seconds the program sleeps, so the run can end in
  // time only if the limit is enforced.
  Configure("seed.sh", "        timeout_seconds: 1\n");
  Script("seed.sh", "sleep 30\n");
  RunResult r = run({"device", "start", "--open=false"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("session.before_script \"seed.sh\" timed out"));
  EXPECT_EQ(svc_.Count("POST", FakeDevices::kStart), 0u);
}

}  // namespace
}  // namespace tamso::harness
