// The run inspection commands through the real binary against a recorded run
// served by the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

class RunInspectTest : public TamsoTest {
 protected:
  RunInspectTest() : artifacts_(svc_), run_(SampleRecordedRun()) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "key"}},
                 .home = home_.path(),
                 .timeout = std::chrono::milliseconds(60000)};
    artifacts_.Add(run_);
  }

  RunArtifactService artifacts_;
  RecordedRun run_;
  TempDir home_;
};

// Compared as a whole, so spacing counts as well. Steps are numbered from 1, and step 3, which has
// neither passed nor failed, gets blanks in place of a mark to keep the columns aligned. The task
// id is written out here and has to stay that of the sample run.
constexpr char kSummaryText[] =
    "Task:       7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
    "Test:       Checkout (test-42)\n"
    "Platform:   ios\n"
    "Status:     FAILED\n"
    "Duration:   65.0 s\n"
    "Steps:      3 total, 1 failed (first fail: step 2)\n"
    "\n"
    "STEPS\n"
    "  ✓  1. [instruction] Open the app\n"
    "  ✗  2. [validation] Cart shows 2 items\n"
    "       reason: Cart was empty\n"
    "     3. [instruction] Tap Pay\n"
    "\n"
    "ARTIFACTS\n"
    "  device_state:     yes\n"
    "  network:          yes\n"
    "  hardware_metrics: yes\n"
    "  perfetto_trace:   yes\n"
    "\n"
    "IDENTITY\n"
    "  isAdmin:               true\n"
    "  userEmail:             ada@example.com\n"
    "  orgId:                 org-77\n"
    "\n"
    "MORE\n"
    "  state:    tamso run state    7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
    "  network:  tamso run network  7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
    "  perf:     tamso run perf     7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
    "  trace:    tamso run trace    7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n"
    "  logs:     tamso run logs     7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b\n";

TEST_F(RunInspectTest, SummaryTextAndBareRunAreTheSame) {
  // The blanks around the id have to be trimmed: the output must equal the text for the plain id.
  RunResult r = run({"run", "summary", "  " + run_.task_id + " "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_EQ(r.out, kSummaryText);
  RunResult bare = run({"run", run_.task_id});
  EXPECT_EQ(bare.out, kSummaryText);
  // Even a summary fetches the device state and leaves it unpacked in the cache, under the task
  // id, where later commands for the same run can find it.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home_.path()) / ".tamso/run-cache" /
                                      run_.task_id / "device_state.jsonl"));
}

TEST_F(RunInspectTest, SummaryJSON) {
  RunResult r = run({"run", run_.task_id, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // This json type sorts its keys, so the parsed document can't show the order in which they were
  // written. That check below searches the raw text instead.
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["task_id"], run_.task_id);
  EXPECT_EQ(doc["run_success"], false);
  EXPECT_EQ(doc["duration_seconds"], 65);
  // Counted from 1, like the "step 2" of the text form.
  EXPECT_EQ(doc["failed_step_index"], 2);
  EXPECT_EQ(doc["artifacts"]["perfetto_trace_available"], true);
  ASSERT_EQ(doc["identity_highlights"].size(), 3u);
  EXPECT_EQ(doc["identity_highlights"][1]["source"]["key_path"], "userEmail");
  // Record order, not alphabetical.
  EXPECT_LT(r.out.find("\"task_id\""), r.out.find("\"artifacts\""));
  EXPECT_EQ(r.out, run({"run", "summary", run_.task_id, "--json"}).out);
  // A successful --json run keeps standard error empty, so a caller that merges both streams still
  // gets a document it can parse.
  EXPECT_EQ(r.err, "");
}

// Standard output on a full disk: the lost document fails the command.
TEST_F(RunInspectTest, AJSONDocumentThatCannotBeWrittenFailsTheCommand) {
  // Writes to this Linux device fail with "No space left on device", which stands for a full disk
  // without filling one. Systems that lack it skip the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::vector<std::string>> commands = {
      {"run", run_.task_id, "--json"},
      {"run", "state", run_.task_id, "--json"},
      {"run", "logs", run_.task_id, "--json"},
      {"run", "network", run_.task_id, "--json"},
      {"run", "perf", run_.task_id, "--json"},
      {"run", "logs", run_.task_id, "--download", "--json"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    // The shell does the redirection, since RunProgram would otherwise capture standard output.
    // After -c and its script, the next argument becomes $0, here the binary, and the command's
    // words become "$@". Because of exec the exit code is the program's own.
    RunOptions options = runOptions({"-c", "exec \"$0\" \"$@\" >/dev/full", TamsoBinary()});
    options.args.insert(options.args.end(), command.begin(), command.end());
    RunResult r = RunProgram("/bin/sh", options);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("failed to write output: No space left on device"));
  }
}

TEST_F(RunInspectTest, ArgumentCountsAndHelp) {
  RunResult help = run({"run"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("Inspect a test run by its task_id."));
  // "run" alone is valid and prints help, so its limit is "at most 1", while "run state" needs
  // exactly one id and words its error differently.
  RunResult two = run({"run", "a", "b"});
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_THAT(two.err, HasSubstr("accepts at most 1 arg(s), received 2"));
  RunResult none = run({"run", "state"});
  EXPECT_THAT(none.err, HasSubstr("accepts 1 arg(s), received 0"));
}

TEST_F(RunInspectTest, UnknownTaskAndMissingCredentials) {
  // An id that is not a UUID is not refused for its form: the error is that no report was found,
  // with a hint that the run may not have completed.
  RunResult r = run({"run", "state", "not-a-uuid"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no report found for task not-a-uuid — check the task_id "
                               "and whether the run has completed"));
  // Called without the fixture's run(), so that the API key in defaults_ is not passed along. The
  // service then has to be named here.
  RunResult anon = RunTamso({.args = {"run", "summary", run_.task_id}, .service = &svc_});
  EXPECT_EQ(anon.exit_code, 1);
  EXPECT_THAT(anon.err, HasSubstr("not authenticated"));
}

TEST_F(RunInspectTest, StateListingSnapshotAndJSON) {
  RunResult list = run({"run", "state", run_.task_id});
  ASSERT_EQ(list.exit_code, 0) << list.Describe();
  // The text groups the files by kind and ends with the command for looking into one. The step
  // range spans a file's captures: the plist was captured from step 1 to step 3, the database at
  // step 2 alone.
  EXPECT_EQ(list.out,
            "PLIST\n"
            "  Library/Preferences/com.example.plist  (5 keys, steps 1..3 (rotated))\n"
            "\n"
            "SQLITE\n"
            "  Documents/app.sqlite  (2 tables, steps 2..2)\n"
            "\n"
            "Inspect one: `tamso run state <task_id> --path <p>`\n");

  RunResult snap = run({"run", "state", run_.task_id, "--path", "Documents/app.sqlite"});
  ASSERT_EQ(snap.exit_code, 0) << snap.Describe();
  EXPECT_EQ(snap.out,
            "Path:       Documents/app.sqlite\n"
            "Kind:       sqlite\n"
            "Size:       4096 bytes\n"
            "Step range: 2..2\n"
            "\n"
            "  cart  (0 rows, 2 cols)\n"
            "    schema: CREATE TABLE cart(id, sku)\n"
            "  orders  (3 rows, 1 cols)\n");

  // The plist's captures span steps 1..3, yet asking for step 2 gives the snapshot whose range is
  // 1..1. A step between two captures shows the state from before it, not the later one.
  RunResult plist = run({"run", "state", run_.task_id, "--path",
                         "Library/Preferences/com.example.plist", "--at-step", "2"});
  ASSERT_EQ(plist.exit_code, 0) << plist.Describe();
  EXPECT_THAT(plist.out, HasSubstr("Step range: 1..1\n\n  isAdmin = true\n"));
  EXPECT_THAT(plist.out, HasSubstr("  userEmail = ada@example.com\n"));

  RunResult doc = run({"run", "state", run_.task_id, "--json"});
  json j = json::parse(doc.out);
  EXPECT_EQ(j["partial"], false);
  EXPECT_EQ(j["paths"].size(), 3u);  // the envelope too; text lists only plists and SQLite
  EXPECT_EQ(j["paths"][0]["rotated"], true);
  EXPECT_EQ(j["task_id"], run_.task_id);

  RunResult one = run({"run", "state", run_.task_id, "--path", "Documents/app.sqlite", "--json"});
  ASSERT_EQ(one.exit_code, 0) << one.Describe();
  // ordered_json keeps the keys as they were written. The plain json type would sort them, and as
  // the expected order is alphabetical, the comparison would then pass whatever the program wrote.
  // It also fails on a key too many.
  auto o = nlohmann::ordered_json::parse(one.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : o.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"partial", "path", "snapshot", "task_id"}));
  EXPECT_EQ(o["path"], "Documents/app.sqlite");
  EXPECT_TRUE(o["snapshot"].is_object());
  EXPECT_EQ(o["task_id"], run_.task_id);

  // The path holds a double quote, and the message must print it escaped within its own quotes, so
  // that the end of the path stays clear.
  RunResult missing = run({"run", "state", run_.task_id, "--path", "nope\"x"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("no captured state for path \"nope\\\"x\" in this run"));
}

TEST_F(RunInspectTest, LiveRunsAreNeverCachedAndRefuseDownloads) {
  // Turns the recorded run into a live one: the status says running, the state is marked partial,
  // and its URL points to a separate live upload.
  run_.session()["status"] = "running";
  run_.context()["device_state_partial"] = true;
  run_.context()["device_state_url"] =
      artifacts_.Store("runs/x/live/device_state.jsonl.gz", Gzip(run_.device_state));
  RunResult r = run({"run", "state", run_.task_id});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // With a start position of 0, rfind can match only at the very beginning, so this checks that
  // the output starts with the notice and that the listing follows directly.
  EXPECT_EQ(
      r.out.rfind("(partial — run still in progress; finalized data available after completion)\n"
                  "PLIST\n",
                  0),
      0u);
  // A live capture is still growing. A cached copy would be taken for the final one and hide the
  // later steps.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home_.path()) / ".tamso/run-cache" /
                                       run_.task_id / "device_state.jsonl"));
  // The same file that can be read while the run lasts can't be downloaded: --download promises
  // the finished recording.
  RunResult dl = run({"run", "state", run_.task_id, "--download"});
  EXPECT_EQ(dl.exit_code, 1);
  EXPECT_THAT(dl.err, HasSubstr("--download fetches the recorded artifact, which isn't available "
                                "until the run completes"));
  // With the run still in progress, a missing URL means "not yet" and the message advises a retry.
  // The next test removes the same URL from a finished run and expects a final "no device state
  // captured".
  run_.context().erase("device_state_url");
  run_.context().erase("network_requests_url");
  // The platform matters to the network command: on Android no capture will come, so its message
  // must not advise waiting. The device state keeps its retry message.
  run_.context()["platform"] = "android";
  RunResult early = run({"run", "state", run_.task_id});
  EXPECT_THAT(early.err, HasSubstr("device state isn't available yet for this run — capture is "
                                   "uploaded incrementally while the run executes. Retry in a "
                                   "moment, or once the run finishes (task " +
                                   run_.task_id + ")"));
  RunResult android = run({"run", "network", run_.task_id});
  EXPECT_THAT(android.err,
              HasSubstr("HTTP traffic capture is not available on Android (iOS only)"));
}

TEST_F(RunInspectTest, MissingArtifactsOfAFinishedRun) {
  run_.context().erase("device_state_url");
  run_.context().erase("network_requests_url");
  run_.context().erase("hardware_metrics_url");
  run_.context().erase("perfetto_trace_url");
  // Logs are described by an object of their own and not by a URL in the context, so their absence
  // is a null here.
  run_.device_logs() = nullptr;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"state", "no device state captured for this run"},
      {"network", "no network capture uploaded for this run"},
      {"perf", "no hardware metrics uploaded for this run"},
      {"trace", "no perfetto trace uploaded for this run"},
      {"logs", "no device logs uploaded for this run"},
  };
  // Each artifact has its own wording, and its absence is an error with status 1, so a script can
  // tell it from an artifact that is there but empty.
  for (const auto& [cmd, message] : cases) {
    RunResult r = run({"run", cmd, run_.task_id});
    EXPECT_EQ(r.exit_code, 1) << cmd;
    EXPECT_THAT(r.err, HasSubstr("Error: " + message)) << cmd;
  }
}

TEST_F(RunInspectTest, LogsFiltersTailAndJSON) {
  RunResult all = run({"run", "logs", run_.task_id});
  ASSERT_EQ(all.exit_code, 0) << all.Describe();
  // Without a filter the log is passed through byte for byte, with no count line at the end, so it
  // can be piped on as it is.
  EXPECT_EQ(all.out, run_.logs);
  // The levels form a comma-separated set and --tail 1 leaves a single line. The count compares
  // the lines shown with the whole log of 4.
  RunResult warn = run({"run", "logs", run_.task_id, "--level", "warn,error", "--tail", "1"});
  EXPECT_EQ(
      warn.out,
      "05-01 10:00:03.789  1234  1251 E Payments: declined segment=42\n\n1 of 4 lines matched.\n");
  // A filter that matches nothing still says how many lines were searched, which tells it apart
  // from an empty log.
  RunResult none = run({"run", "logs", run_.task_id, "--grep", "nothing-like-this"});
  EXPECT_EQ(none.out, "(no lines matched out of 4 total)\n");
  // An unclosed group is not a valid pattern. The error must name the flag, so the user knows
  // which argument to correct.
  RunResult bad = run({"run", "logs", run_.task_id, "--grep", "("});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_THAT(bad.err, HasSubstr("Error: --grep: "));
  RunResult doc =
      run({"run", "logs", run_.task_id, "--json", "--grep", "segment|slow", "--tail", "1"});
  json j = json::parse(doc.out);
  EXPECT_EQ(j["matched"], 1);
  EXPECT_EQ(j["total"], 4);
  EXPECT_EQ(j["lines"][0]["Level"], "E");
  EXPECT_EQ(j["partial"], false);
}

TEST_F(RunInspectTest, NetworkRollupRequestListAndJSON) {
  // Neither --body nor a --since of 0 narrows the requests, so the result is still the summary by
  // host and not the list.
  RunResult rollup = run({"run", "network", run_.task_id, "--body", "--since", "0"});
  ASSERT_EQ(rollup.exit_code, 0) << rollup.Describe();
  EXPECT_EQ(rollup.out,
            "Requests: 3 total, 2 failed, 2148 bytes received\n"
            "\n"
            "HOSTS\n"
            "     2  api.example.com                                     2.1 KiB  1 failed\n"
            "     1  cdn.segment.io                                      0 B  1 failed\n"
            "\n"
            "Filter:   --host glob | --status 4xx | --failed | --grep regex | --since N --until N\n"
            "Inspect:  add --body to include request/response previews\n");
  // A failure is either an HTTP error status or a request that never got a response. The second
  // kind shows ERR in place of a status and an err line with the reason.
  RunResult failed = run({"run", "network", run_.task_id, "--failed", "--body"});
  EXPECT_EQ(failed.out,
            "#00  t=   4.25s  402    POST https://api.example.com/v1/pay\n"
            "       req:  {\"amount\":10}\n"
            "#01  t=   5.00s  ERR    POST https://cdn.segment.io/v1/track\n"
            "       err:  timed out\n"
            "\n"
            "2 of 3 requests matched.\n");
  RunResult host = run({"run", "network", run_.task_id, "--host", "nowhere"});
  EXPECT_EQ(host.out, "(no requests matched out of 3 total)\n");
  RunResult doc = run({"run", "network", run_.task_id, "--status", "2xx", "--json"});
  json j = json::parse(doc.out);
  EXPECT_EQ(j["matched"], 1);
  EXPECT_EQ(j["total"], 3);
  // The same total as in the unfiltered summary above.
  EXPECT_EQ(j["summary"]["total_response_bytes"], 2148);
  EXPECT_EQ(j["requests"][0]["url"], "https://api.example.com/v1/cart");
}

TEST_F(RunInspectTest, PerfStatsAndJSON) {
  RunResult r = run({"run", "perf", run_.task_id});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Percentiles are interpolated between samples. With CPU at 10 and 30, p50 is 10 + 0.5 × 20 = 20
  // and p95 is 10 + 0.95 × 20 = 29. Memory at 100 and 150 gives 100 + 0.95 × 50 = 147.5 the same
  // way. Taking the nearest sample instead would change these numbers.
  EXPECT_EQ(r.out,
            "Samples:    2 over 1.0s\n"
            "FPS:        avg=58.5 min=40.0\n"
            "\n"
            "CPU %:    min=   10.0  p50=   20.0  p95=   29.0  max=   30.0 %  (avg 20.0, 2 samples, "
            "peak at t=1.0s)\n"
            "Mem RSS:  min=  100.0  p50=  125.0  p95=  147.5  max=  150.0 MiB  (avg 125.0, 2 "
            "samples, peak at t=1.0s)\n"
            "\n"
            "APP EVENTS\n"
            "  t=   0.50s  launch  cold\n");
  // Choosing one metric also drops the app events, but the sample count and its blank line stay.
  RunResult fps = run({"run", "perf", run_.task_id, "--metric", "fps"});
  EXPECT_EQ(fps.out, "Samples:    2 over 1.0s\nFPS:        avg=58.5 min=40.0\n\n");
  RunResult doc = run({"run", "perf", run_.task_id, "--metric", "memory", "--json"});
  json j = json::parse(doc.out);
  // --metric narrows the text alone: the JSON document still holds the CPU figures when memory was
  // asked for.
  EXPECT_TRUE(j.contains("cpu"));
  EXPECT_EQ(j["memory"]["Label"], "Mem RSS");
  EXPECT_EQ(j["summary"]["avg_fps"], 58.5);
}

TEST_F(RunInspectTest, DownloadsAndTrace) {
  RunResult dl = run({"run", "network", run_.task_id, "--download", "--output", "out/net.json.gz"});
  ASSERT_EQ(dl.exit_code, 0) << dl.Describe();
  // The download must be the compressed bytes as served, so the expected size and content are
  // those of the gzip data and not of the JSON inside.
  std::string gz = Gzip(run_.network);
  EXPECT_THAT(dl.err, HasSubstr("Downloaded network capture to out/net.json.gz (" +
                                std::to_string(gz.size()) + " bytes)"));
  // The relative --output landed under the home directory, in "out", which nothing in this test
  // created: the command makes the missing directory itself.
  std::ifstream in(home_.Path("out/net.json.gz"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), gz);

  RunResult logs = run({"run", "logs", run_.task_id, "--download", "--json"});
  ASSERT_EQ(logs.exit_code, 0) << logs.Describe();
  json j = json::parse(logs.out);
  EXPECT_EQ(j["artifact"], "device_logs");
  EXPECT_EQ(j["downloaded_to"], "device_logs.txt.gz");
  EXPECT_TRUE(home_.Exists("device_logs.txt.gz"));

  // A trace is saved without --download, as there is no text view of it. The default name takes
  // the first eight characters of the task id, 7f3c9a2e, so traces of different runs can lie side
  // by side.
  RunResult trace = run({"run", "trace", run_.task_id});
  ASSERT_EQ(trace.exit_code, 0) << trace.Describe();
  EXPECT_THAT(trace.err,
              HasSubstr("Saved to perfetto_trace_7f3c9a2e.perfetto-trace.gz (20 bytes)"));
  EXPECT_THAT(trace.err, HasSubstr("Open with: https://ui.perfetto.dev (drag the file in)"));
  EXPECT_EQ(home_.Read("perfetto_trace_7f3c9a2e.perfetto-trace.gz"), run_.trace);

  RunResult doc = run({"run", "trace", run_.task_id, "--output", "out/t.gz", "--json"});
  ASSERT_EQ(doc.exit_code, 0) << doc.Describe();
  // Compared as text to pin the indentation, the key order and the final newline. The 20 bytes are
  // the size of the sample trace, as in the message above.
  EXPECT_EQ(doc.out,
            "{\n"
            "  \"artifact\": \"perfetto_trace\",\n"
            "  \"bytes\": 20,\n"
            "  \"downloaded_to\": \"out/t.gz\",\n"
            "  \"open_with\": \"https://ui.perfetto.dev\",\n"
            "  \"task_id\": \"" +
                run_.task_id +
                "\"\n"
                "}\n");
  EXPECT_EQ(home_.Read("out/t.gz"), run_.trace);
}

// The log file's name comes from the service: it is used only when it names
// one file in the working directory, and refused before anything is fetched
// or written otherwise.
TEST_F(RunInspectTest, LogDownloadsRefuseUnsafeNamesFromTheService) {
  // Two levels below the home, so that "../../.bashrc" would land on the home's own .bashrc. The
  // checks after the loop look for the file there.
  const std::string cwd = home_.Path("work/inner");
  std::filesystem::create_directories(cwd);
  // Counted before the loop. An unchanged count afterwards shows that the names were refused
  // before any artifact was fetched, not merely before it was saved.
  const size_t gets = svc_.Count("GET", "/storage/{key...}");
  // The names cover climbing out of the directory, an absolute path, the directory itself and its
  // parent, a subdirectory, a backslash as separator, a terminal escape sequence and a line break.
  // The last two would stay in the directory but could garble a terminal or a listing.
  for (const std::string& name :
       std::vector<std::string>{"../../.bashrc", home_.Path("evil.gz"), "..", ".", "sub/logs.gz",
                                "..\\evil.gz", "logs\x1b[2J.gz", "logs\n.gz"}) {
    run_.device_logs()["filename"] = name;
    RunResult r = run({"run", "logs", run_.task_id, "--download"}, {.cwd = cwd});
    EXPECT_EQ(r.exit_code, 1) << name << r.Describe();
    // The start and the end of the message are checked apart, because the name stands between them
    // and may be printed in escaped form.
    EXPECT_THAT(r.err, HasSubstr("Error: refusing to save a file under the unsafe name ")) << name;
    EXPECT_THAT(r.err, HasSubstr(" given by the service")) << name;
  }
  EXPECT_EQ(svc_.Count("GET", "/storage/{key...}"), gets);
  EXPECT_FALSE(home_.Exists(".bashrc"));
  EXPECT_FALSE(home_.Exists("evil.gz"));
  EXPECT_FALSE(home_.Exists("work/inner/sub"));
  // Not even a temporary file may be left behind by the refused downloads.
  EXPECT_TRUE(std::filesystem::is_empty(cwd));

  const std::string gz = Gzip(run_.logs);
  struct Case {
    std::string suggested;
    std::vector<std::string> extra;
    std::string written;
  };
  // An ordinary name is kept, and an empty one falls back to the default name. Both land in the
  // working directory.
  const Case kept[] = {
      {"server-logs.txt.gz", {}, "server-logs.txt.gz"},
      {"", {}, "device_logs.txt.gz"},
      // An explicit output path does not use the suggested name at all.
      {"../../.bashrc", {"--output", "chosen.gz"}, "chosen.gz"},
  };
  for (const Case& c : kept) {
    run_.device_logs()["filename"] = c.suggested;
    std::vector<std::string> args = {"run", "logs", run_.task_id, "--download"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = run(args, {.cwd = cwd});
    ASSERT_EQ(r.exit_code, 0) << c.suggested << r.Describe();
    EXPECT_EQ(home_.Read("work/inner/" + c.written), gz) << c.suggested;
  }
  EXPECT_FALSE(home_.Exists(".bashrc"));
}

// A download first clears the temporaries that killed downloads left beside
// it a day or more ago; one that may still be written stays.
TEST_F(RunInspectTest, ADownloadRemovesStaleTemporariesBesideIt) {
  home_.Write("out/.tamso-download-1234", "cut short");
  home_.Write("out/.tamso-download-5678", "still arriving");
  home_.Write("out/old-notes.txt", "mine");
  // Two days is well past the one-day limit. The time is taken from the filesystem's own clock,
  // because last_write_time accepts no other.
  const auto stale = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(home_.Path("out/.tamso-download-1234"), stale);
  // The notes get the same age as the stale temporary. That they survive shows that age alone is
  // not enough: the name must be that of a download's temporary too. The second temporary keeps
  // its fresh time and shows the reverse.
  std::filesystem::last_write_time(home_.Path("out/old-notes.txt"), stale);

  RunResult dl = run({"run", "network", run_.task_id, "--download", "--output", "out/net.json.gz"});
  ASSERT_EQ(dl.exit_code, 0) << dl.Describe();
  EXPECT_FALSE(home_.Exists("out/.tamso-download-1234"));
  EXPECT_TRUE(home_.Exists("out/.tamso-download-5678"));
  EXPECT_TRUE(home_.Exists("out/old-notes.txt"));
  EXPECT_TRUE(home_.Exists("out/net.json.gz"));
}

TEST_F(RunInspectTest, CachedArtifactsNeedNoDownload) {
  ASSERT_EQ(run({"run", "network", run_.task_id}).exit_code, 0);
  // Counted after the first command, which had to fetch the capture. Just the artifact downloads
  // are counted, so the second command may still ask the service about the run.
  size_t gets = svc_.Count("GET", "/storage/{key...}");
  // A different view of the same capture: the cache holds the whole file and the filter is applied
  // locally, so a new filter needs no new download.
  RunResult again = run({"run", "network", run_.task_id, "--failed"});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(svc_.Count("GET", "/storage/{key...}"), gets);
}

}  // namespace
}  // namespace tamso::harness
