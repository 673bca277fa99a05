// `device logs`, `perf` and `requests` through the binary: cursors across
// polls, a failed poll ridden out, columns, and the iOS-only requests.
#include <nlohmann/json.hpp>

#include "device_worker_fixture.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives the three polling streams through the binary against a scripted worker: one test follows
// logs on a terminal, the others poll once and check the output. In the follow test a handler
// serves 450 lines in pages, breaks one answer on purpose, and records the cursors it was asked
// for, so the test can tell a retry from a skipped page. The remaining tests set fixed answers and
// check how fields become columns, and which session platform the requests stream accepts.
TEST_F(DeviceWorkerTest, LogsFollowTheCursorAndSurviveAFailedPoll) {
  Start(1);
  std::vector<std::string> lines;
  for (int i = 0; i < 450; ++i)
    lines.push_back("line-" + std::to_string(i));
  // The handler writes cursors and polls while the test body runs, so both sides take this mutex
  // before touching the shared state.
  std::mutex mu;
  std::vector<std::string> cursors;
  int polls = 0;
  worker_.Handle("device_logs", [&](const RecordedRequest& r) {
    std::lock_guard lock(mu);
    // Returning here, before the cursor is recorded, keeps the failed poll out of the list that is
    // compared below.
    if (++polls == 2) return Reply::Text("not json", 200);  // one broken answer
    size_t from = std::stoul(r.Query("cursor"));
    size_t limit = std::stoul(r.Query("limit"));
    cursors.push_back(r.Query("cursor"));
    json items = json::array();
    size_t i = from;
    for (; i < lines.size() && i < from + limit; ++i)
      items.push_back(lines[i]);
    return Reply::Json({{"success", true},
                        {"next_cursor", std::to_string(i)},
                        {"capture_running", true},
                        {"items", items}});
  });
  RunOptions options = runOptions({"device", "logs", "--interval", "50ms"});
  options.pty = true;
  options.cols = 200;
  PtySession term(TamsoBinary(), options);
  // line-449 is the last line, so seeing it means that the third page has arrived and the stream
  // can be stopped.
  ASSERT_TRUE(term.WaitForText("line-449")) << term.Screen();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait(harness::WaitDeadline());
  // Ctrl-C is the normal way out of following, so it does not count as a failure.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Polling session 0 (" + SessionID(1) + ") (ios)..."));
  EXPECT_THAT(r.out, HasSubstr("  reconnecting..."));
  // The terminal turns the newline into a carriage return and a newline. The lines checked are the
  // first of the log and the two on either side of the first page boundary.
  EXPECT_THAT(r.out, HasSubstr("line-0\r\n"));
  EXPECT_THAT(r.out, HasSubstr("line-199\r\n"));
  EXPECT_THAT(r.out, HasSubstr("line-200\r\n"));
  std::lock_guard lock(mu);
  // Polling goes on until Ctrl-C, so there may be more than three cursors.
  ASSERT_GE(cursors.size(), 3u);
  EXPECT_EQ(cursors[0], "0");
  EXPECT_EQ(cursors[1], "200");  // the failed poll is retried with the same cursor
  EXPECT_EQ(cursors[2], "400");
  // The recorded action includes the query, which is why the name is matched as a prefix. The
  // failed poll is among these calls too.
  for (const FakeWorker::Call& c : worker_.Calls()) {
    if (c.action.rfind("device_logs", 0) == 0) EXPECT_THAT(c.action, HasSubstr("limit=200"));
  }
}

TEST_F(DeviceWorkerTest, StreamsPollOnceWithoutFollow) {
  Start(1);
  worker_.SetLogLines({"a", "b"});
  RunResult logs = run({"device", "logs", "--no-follow"});
  ASSERT_EQ(logs.exit_code, 0) << logs.Describe();
  EXPECT_EQ(logs.out, "a\nb\n");
  // --follow=false means the same as --no-follow. JSON mode prints the answer as a document, whose
  // cursor is 2 after two lines.
  RunResult off = run({"device", "logs", "--follow=false", "--json"});
  ASSERT_EQ(off.exit_code, 0) << off.Describe();
  json doc = json::parse(off.out);
  EXPECT_EQ(doc["items"], json({"a", "b"}));
  EXPECT_EQ(doc["next_cursor"], "2");
  EXPECT_THAT(off.err, Not(HasSubstr("Polling session")));

  // The capture is reported as stopped and there are no items, yet a single poll prints nothing,
  // not even a note about it.
  worker_.Set("performance_metrics", Reply::Json({{"success", true},
                                                  {"next_cursor", "0"},
                                                  {"capture_running", false},
                                                  {"items", json::array()}}));
  RunResult empty = run({"device", "perf", "--no-follow"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_EQ(empty.out, "");
  EXPECT_THAT(empty.err, Not(HasSubstr("Capture not running")));
  EXPECT_EQ(worker_.Count("performance_metrics"), 1u);
}

TEST_F(DeviceWorkerTest, PerfColumnsFollowThePlatform) {
  Start(1, {"--platform", "android"});
  // The first item has no memory figures, so the system memory column has to come from the second.
  // CPU, RSS and the sample count come from the summary.
  worker_.Set(
      "performance_metrics",
      Reply::Json(
          {{"success", true},
           {"next_cursor", "2"},
           {"capture_running", true},
           {"items",
            {{{"timestamp", 1}},
             {{"timestamp", 2},
              {"memory_system",
               {{"total_kb", 8388608}, {"available_kb", 2097152}, {"used_percent", 75}}}}}},
           {"summary", {{"sample_count", 2}, {"avg_cpu_percent", 12.34}, {"avg_rss_mb", 2048}}}}));
  RunResult r = run({"device", "perf", "--no-follow"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out,
              HasSubstr("TIME           CPU%         RSS  SYS MEM               [samples]\n"));
  // The time is matched by shape alone, as it depends on the clock or time zone. 12.34 is shown as
  // 12.3 and 2048 MB as 2.0 GB. The memory pair is available over total: 2097152 kB is 2.0 GB and
  // 8388608 kB is 8.0 GB.
  EXPECT_THAT(
      r.out,
      ::testing::ContainsRegex(
          "\n[0-9]{2}:[0-9]{2}:[0-9]{2}      12.3%      2.0 GB  2.0/8.0 GB 75%        \\[2\\]\n"));
}

TEST_F(DeviceWorkerTest, RequestsAreForIOSSessionsAndPrintRows) {
  Start(1);
  std::string long_url = "https://example.com/" + std::string(60, 'a');  // 80 characters
  json first = {{"url", "https://api.example.com/v1/data.json"},
                {"method", "get"},
                {"status_code", 200},
                {"start_time_s", 1.25},
                {"duration_ms", 42.4},
                {"response_body_size", 1024}};
  // This row has the awkward values: a long method name, status 0 with an error, two start times,
  // and a content type with blanks and capitals.
  json second = {{"url", long_url},
                 {"method", "options_long"},
                 {"status_code", 0},
                 {"error", "timeout"},
                 {"start_time_s", 3},
                 {"video_relative_s", 0.5},
                 {"duration_ms", 0},
                 {"response_body_size", 1048576},
                 {"content_type", " Application/JSON "}};
  json answer = {{"success", true}, {"next_cursor", "3"}, {"capture_running", true}};
  answer["items"] = json::array({first, second});
  worker_.Set("network_requests", Reply::Json(answer));
  RunResult r = run({"device", "requests", "--no-follow"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("START     METHOD  STATUS  DUR       SIZE      TYPE     URL\n"));
  // The method is put in capitals, 1.25 s is shown as 1.2, 42.4 ms as 42, and 1024 bytes as 1.0KB.
  EXPECT_THAT(r.out, HasSubstr("+1.2s     GET     200     42ms      1.0KB     script   "
                               "https://api.example.com/v1/data.json\n"));
  // The video-relative time 0.5 wins over the start time 3, the method is cut to six letters, and
  // status 0 with an error reads ERR. The URL keeps 69 characters plus three dots, 72 in all.
  EXPECT_THAT(r.out, HasSubstr("+0.5s     OPTION  ERR     0ms       1.0MB     api      " +
                               long_url.substr(0, 69) + "...\n"));
  auto calls = worker_.Calls();
  EXPECT_THAT(calls.back().action, HasSubstr("cursor=0&limit=100&max_bytes=262144"));

  // The second session is picked by its index 1, and its platform alone makes the command fail.
  Start(2, {"--platform", "android"});
  RunResult android = run({"device", "requests", "-s", "1", "--no-follow"});
  EXPECT_EQ(android.exit_code, 1);
  EXPECT_THAT(android.err,
              HasSubstr("Error: live network requests are currently supported only for iOS "
                        "sessions (got android)"));
}

}  // namespace
}  // namespace tamso::harness
