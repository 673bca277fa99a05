// The wait for an exploration's outcome, with scripted reports, a short poll
// interval and interrupts sent into the signal queue at chosen points.
#include "exploration/monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <sstream>
#include <vector>

#include "api/explorations.h"
#include "base/context.h"

namespace tamso::exploration {
namespace {

using namespace std::chrono_literals;
using Report = api::ExplorationRunReportResponse;

// Omitted counts stay unset rather than zero, and the progress line then shows them as 0/0. The id
// is fixed to "r1" because the scripted client checks that id on each call.
Report reportOf(std::string e, std::string t, std::optional<int64_t> done = std::nullopt,
                std::optional<int64_t> total = std::nullopt) {
  Report r;
  r.run.id = "r1";
  r.run.execution_status = std::move(e);
  r.run.tovra_status = std::move(t);
  r.run.customer_status = "ready";
  r.completed_children = done;
  r.total_children = total;
  return r;
}

// The stand-in service of one wait: the reports in order (the last one
// repeated), a hook run on each fetch, and the cancel request's behaviour.
struct scriptedService {
  // Must hold at least one report before a fetch, because the index is clamped to size() - 1 and
  // an empty vector has no such element.
  std::vector<base::Result<Report>> reports;
  std::function<void(size_t fetch)> on_fetch = [](size_t) {};
  std::function<base::Status(const base::Context&)> cancel = [](const base::Context&) {
    return base::Ok();
  };
  // The counters are atomic, so the calls may come from another thread than the one that checks
  // the totals.
  std::atomic<size_t> fetches{0};
  std::atomic<size_t> cancels{0};

  // The functions capture this, so the service has to outlive the client and stay where it is
  // during the wait.
  exploreMonitorClient client() {
    exploreMonitorClient c;
    c.GetExplorationReport = [this](const base::Context&, std::string_view id) {
      EXPECT_EQ(id, "r1");
      // The number is taken before the hook runs, so the first fetch is 0. The hook finishes
      // before the report is returned, which means a signal sent from it is already queued when
      // the wait sees that report.
      const size_t n = fetches++;
      on_fetch(n);
      // With two reports, fetches 0, 1 and 5 read indexes 0, 1 and 1.
      return reports[std::min(n, reports.size() - 1)];
    };
    c.CancelExploration = [this](const base::Context& ctx, std::string_view id) {
      EXPECT_EQ(id, "r1");
      // Counted on entry, so a request that hangs or is refused counts as well.
      ++cancels;
      return cancel(ctx);
    };
    return c;
  }
};

const exploreMonitorSettings kFast{.poll_interval = 10ms};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

TEST(ExploreMonitor, PollsUntilTheRunEndsAndPrintsProgressOnChange) {
  scriptedService svc;
  // Six reports make four progress lines, because the repeats at positions two and four print
  // nothing. The fifth has a completed execution but an unstarted Tovra status, so it is not the
  // end and a sixth fetch is needed.
  svc.reports = {
      reportOf("queued", "not_started"),          reportOf("queued", "not_started"),
      reportOf("running", "not_started", 1, 3),   reportOf("running", "not_started", 1, 3),
      reportOf("completed", "not_started", 3, 3), reportOf("completed", "completed", 3, 3)};
  std::ostringstream progress;
  exploreMonitorResult got =
      monitorExploration(base::Background(), svc.client(), "r1", progress, true, nullptr, kFast);
  ASSERT_FALSE(got.err) << got.err->text();
  ASSERT_TRUE(got.report);
  EXPECT_EQ(got.report->run.tovra_status, "completed");
  EXPECT_EQ(svc.fetches, 6u);
  EXPECT_EQ(lines(progress.str()),
            (std::vector<std::string>{
                "Explore queued \u00b7 Tovra not_started \u00b7 explorers 0/0 complete",
                "Explore running \u00b7 Tovra not_started \u00b7 explorers 1/3 complete",
                "Explore completed \u00b7 Tovra not_started \u00b7 explorers 3/3 complete",
                "Explore completed \u00b7 Tovra completed \u00b7 explorers 3/3 complete"}));

  // Without progress nothing is printed.
  scriptedService quiet;
  // A new service is used because the first one's counter already stands at six and would go
  // straight to the last report.
  quiet.reports = svc.reports;
  std::ostringstream none;
  got = monitorExploration(base::Background(), quiet.client(), "r1", none, false, nullptr, kFast);
  EXPECT_FALSE(got.err);
  EXPECT_EQ(none.str(), "");
}

TEST(ExploreMonitor, AFailedFetchEndsTheWaitWithoutAReport) {
  scriptedService svc;
  // The first fetch succeeds, yet its report is not handed back once the second one fails.
  svc.reports = {reportOf("running", ""), base::Error("503 busy")};
  std::ostringstream progress;
  exploreMonitorResult got =
      monitorExploration(base::Background(), svc.client(), "r1", progress, true, nullptr, kFast);
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->text(), "monitor exploration: 503 busy");
  EXPECT_FALSE(got.report);
}

TEST(ExploreMonitor, TheDeadlineEndsTheWaitWithTheLastReport) {
  scriptedService svc;
  svc.reports = {reportOf("running", "", 1, 2)};
  std::ostringstream progress;
  // The poll interval is an hour, so the 150 ms limit must cut the pause short. That is also why
  // exactly one fetch is expected.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 150ms);
  exploreMonitorResult got =
      monitorExploration(ctx, svc.client(), "r1", progress, true, nullptr, {.poll_interval = 1h});
  cancel();
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->text(), "stopped waiting for exploration r1: context deadline exceeded");
  ASSERT_TRUE(got.report);
  EXPECT_EQ(got.report->completed_children, 1);
  EXPECT_EQ(svc.fetches, 1u);
  // Running out of time ends only the waiting. The exploration itself is not asked to stop.
  EXPECT_EQ(svc.cancels, 0u);
}

// An interrupt during the first fetch; the cancel request and what follows.
TEST(ExploreMonitor, TheFirstInterruptCancelsThenFetchesOnce) {
  struct Case {
    std::string name;
    std::function<base::Status(const base::Context&)> cancel;
    std::optional<base::Error> final_fetch_error;
    std::string want_error;  // "" for none
    bool want_report;
    std::string want_status;  // of the returned report
  };
  // Accepted leads to a second fetch, whose report is returned. Refused keeps the report from
  // before the interrupt and skips that fetch. When the last fetch fails, its error comes back
  // without the "monitor exploration:" prefix, and the earlier report is dropped.
  const Case cases[] = {
      {"accepted", [](const base::Context&) { return base::Ok(); }, std::nullopt, "", true,
       "cancelled"},
      {"refused", [](const base::Context&) { return base::Status(base::Error("409 conflict")); },
       std::nullopt, "cancel exploration: 409 conflict", true, "running"},
      {"final fetch fails", [](const base::Context&) { return base::Ok(); },
       base::Error("502 gateway"), "502 gateway", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Chan<int> signals(2);
    scriptedService svc;
    // Both arms are wrapped in Result so that the conditional has a single type.
    svc.reports = {reportOf("running", "not_started"),
                   c.final_fetch_error ? base::Result<Report>(*c.final_fetch_error)
                                       : base::Result<Report>(reportOf("cancelled", ""))};
    svc.on_fetch = [&](size_t n) {
      // Limited to the first fetch, since the final fetch runs this hook too and would otherwise
      // queue a second interrupt.
      if (n == 0) signals.TrySend(SIGINT);
    };
    svc.cancel = c.cancel;
    std::ostringstream progress;
    exploreMonitorResult got = monitorExploration(base::Background(), svc.client(), "r1", progress,
                                                  false, &signals, kFast);
    EXPECT_EQ(got.err ? got.err->text() : "", c.want_error);
    ASSERT_EQ(static_cast<bool>(got.report), c.want_report);
    if (got.report) EXPECT_EQ(got.report->run.execution_status, c.want_status);
    EXPECT_EQ(svc.cancels, 1u);
    EXPECT_EQ(svc.fetches, c.want_error == "cancel exploration: 409 conflict" ? 1u : 2u);
    // Shown even when progress is not.
    EXPECT_EQ(progress.str(), "Cancelling exploration... Press Ctrl-C again to stop waiting.\n");
  }
}

// The last report still says running, yet it is returned without an error and without more
// polling. SIGTERM starts the same path as SIGINT.
TEST(ExploreMonitor, TheFinalFetchIsNotCheckedAgainstTheTerminalRule) {
  base::Chan<int> signals(2);
  scriptedService svc;
  svc.reports = {reportOf("running", ""), reportOf("running", "", 2, 3)};
  svc.on_fetch = [&](size_t n) {
    if (n == 0) signals.TrySend(SIGTERM);
  };
  std::ostringstream progress;
  exploreMonitorResult got =
      monitorExploration(base::Background(), svc.client(), "r1", progress, true, &signals, kFast);
  EXPECT_FALSE(got.err);
  ASSERT_TRUE(got.report);
  EXPECT_EQ(got.report->completed_children, 2);
  EXPECT_EQ(svc.fetches, 2u);
}

// While the cancel request hangs: a second interrupt, or the end of the
// wait, ends the wait at once and abandons the request.
TEST(ExploreMonitor, WhileCancellingASecondInterruptOrTheDeadlineStopsTheWait) {
  for (bool second_interrupt : {true, false}) {
    SCOPED_TRACE(second_interrupt ? "second interrupt" : "deadline");
    base::Chan<int> signals(2);
    scriptedService svc;
    svc.reports = {reportOf("running", "", 0, 3)};
    svc.on_fetch = [&](size_t n) {
      if (n == 0) signals.TrySend(SIGINT);
    };
    std::atomic<bool> abandoned{false};
    std::optional<std::chrono::nanoseconds> cancel_budget;
    // Guards cancel_budget, which the cancel request writes and the test reads, possibly from
    // different threads.
    std::mutex mu;
    svc.cancel = [&](const base::Context& ctx) {
      {
        std::lock_guard lock(mu);
        cancel_budget = ctx.Remaining();
      }
      // Sent from inside the request, so the second interrupt arrives while the cancellation is
      // under way.
      if (second_interrupt) signals.TrySend(SIGINT);
      base::Status slept = base::Sleep(ctx, 1h);
      abandoned = !slept.ok();
      return slept;
    };
    // With the one-hour limit only the second interrupt can end the wait in time. With 300 ms the
    // limit itself does.
    auto [ctx, cancel] = base::WithTimeout(base::Background(),
                                           second_interrupt ? 1h : std::chrono::hours(0) + 300ms);
    const auto started = std::chrono::steady_clock::now();
    std::ostringstream progress;
    exploreMonitorResult got =
        monitorExploration(ctx, svc.client(), "r1", progress, true, &signals, kFast);
    cancel();
    // Far below the hour that the request would sleep if its context were not ended.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    ASSERT_TRUE(got.err);
    EXPECT_EQ(got.err->text(), second_interrupt
                                   ? "forced stop while cancellation was in progress"
                                   : "stopped waiting for cancellation: context deadline exceeded");
    ASSERT_TRUE(got.report);
    EXPECT_EQ(got.report->total_children, 3);
    EXPECT_EQ(svc.fetches, 1u);
    // The request must have unwound before monitorExploration returns, since it writes to locals
    // captured by reference.
    EXPECT_TRUE(abandoned) << "the cancel request ends with the wait";
    std::lock_guard lock(mu);
    ASSERT_TRUE(cancel_budget);
    // Its own budget, not the wait's remaining time.
    EXPECT_GT(*cancel_budget, 5s);
    // Together the bounds rule out an inherited limit in both cases: 300 ms would fall under 5 s,
    // and an hour would exceed 15 s.
    EXPECT_LE(*cancel_budget, 15s);
  }
}

}  // namespace
}  // namespace tamso::exploration
