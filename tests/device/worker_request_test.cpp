// The proxy road of worker actions against the stand-in and its fake
// worker: actions and methods, the busy-worker retry, the explained
// failures, the input lock, the health check and the liveness question.
#include "device/worker_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "device/session_records.h"
#include "device/worker_test_util.h"
#include "platform/proc/proc.h"
#include "support/unfaked_services.h"
#include "support/wait_for.h"

namespace tamso::device {
namespace {

using harness::FakeDevices;
using harness::Reply;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kRun;
using testing::kSession;
using testing::ReadStore;
using testing::StoredSession;
using testing::WriteStore;

// How often a file has been opened since the count began (inotify).
class OpenCount {
 public:
  // The descriptor is non-blocking so that Count() can empty the queue and return at once instead
  // of waiting for the next open.
  explicit OpenCount(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // A watch can be put only on a path that exists, so the caller has to create the file first.
    // Opens made before this point are not counted; opens by other processes after it are.
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenCount() { ::close(fd_); }
  // The object owns the descriptor, and a copy would close it a second time.
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;

  // Returns the running total, not the opens since the last call: it drains the queued events and
  // adds them to count_, so it can be polled until a threshold is reached.
  int Count() {
    // The bytes are read in place as inotify_event records, so the buffer needs their alignment.
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      // With the queue empty the read fails with EAGAIN, which is the normal way out of the loop.
      if (n <= 0) return count_;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if (ev->mask & IN_OPEN) ++count_;
        // Records vary in length: the fixed part is followed by ev->len bytes of name, and leaving
        // these out would put the next record at the wrong offset.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }

 private:
  int fd_;
  int count_ = 0;
};

class WorkerRequestTest : public testing::WorkerFixture {};

std::vector<Reply> Times(int n, const Reply& reply) {
  return std::vector<Reply>(n, reply);
}

// Outer blanks and slashes are dropped, while a query is kept exactly as given. Inner slashes pass
// for the known nested actions, such as install_status/i-1, but not for foo/bar. A slash in a
// query value has to arrive escaped: cursor=a%2Fb is accepted and cursor=a/b is refused.
TEST(WorkerProxyActionTest, PathsBecomeActions) {
  struct Case {
    std::string path;
    std::string action;
  } cases[] = {
      {"/tap", "tap"},
      {"tap/", "tap"},
      {"  /screenshot  ", "screenshot"},
      {"/device_state/sqlite/query", "device_state/sqlite/query"},
      {"/install_status/i-1", "install_status/i-1"},
      {"/step_cancel/st-1", "step_cancel/st-1"},
      {"/device_logs?cursor=a%2Fb&limit=5", "device_logs?cursor=a%2Fb&limit=5"},
  };
  for (const Case& c : cases) {
    auto got = workerProxyActionFromPath(c.path);
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().text();
    EXPECT_EQ(*got, c.action) << c.path;
  }
  for (std::string bad : {"/foo/bar", "/", "", "   ", "/device_logs?cursor=a/b"}) {
    auto got = workerProxyActionFromPath(bad);
    ASSERT_FALSE(got.ok()) << bad;
    // The message quotes the path untrimmed, so three blanks in give three blanks between the
    // quotes.
    EXPECT_EQ(got.error().text(), "invalid worker path \"" + bad + "\" for proxy fallback");
  }
}

// The capitalised Success outranks success when both are present, in either direction: true over
// false succeeds, false over true fails. An empty action is accepted, but one that differs from
// the expected action fails even with a success flag. With no flag at all the response counts as
// unexpected.
TEST(WorkerActionEnvelopeTest, SuccessFlagsActionsAndErrors) {
  struct Case {
    std::string body;
    std::string expected;
    std::string error;  // "" = succeeds
  } cases[] = {
      {R"({"Success":true,"success":false})", "launch", ""},
      {R"({"success":true,"action":""})", "launch", ""},
      {R"({"success":true,"action":"tap"})", "launch",
       R"(worker returned action="tap", expected "launch")"},
      {R"({})", "launch", "device action launch returned an unexpected response"},
      {R"({"success":false,"error":"  app crashed "})", "launch", "app crashed"},
      {R"({"Success":false,"success":true})", "open_url", "device action open_url failed"},
      {R"(not json)", "install", "failed to parse worker install response: "},
      {R"({"success":"yes"})", "install", "failed to parse worker install response: decode "},
  };
  for (const Case& c : cases) {
    base::Status got = EnsureWorkerActionSucceeded(c.body, c.expected);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << c.body << ": " << got.error().text();
    } else {
      ASSERT_FALSE(got.ok()) << c.body;
      // Only the start is compared, because the parse failures end in detail from the JSON library
      // that the table leaves open.
      EXPECT_THAT(got.error().text(), ::testing::StartsWith(c.error)) << c.body;
    }
  }
}

// A name without an entry for the given platform comes back unchanged, so real bundle IDs can go
// through the same call. The platform is matched by exact case: "iOS" finds no table and leaves
// Settings as it is.
TEST(SystemAppTest, ShortNamesOfBothPlatforms) {
  EXPECT_EQ(ResolveSystemApp("ios", "Settings"), "com.apple.Preferences");
  EXPECT_EQ(ResolveSystemApp("android", "YouTube"), "com.google.android.youtube");
  EXPECT_EQ(ResolveSystemApp("android", "Reminders"), "Reminders");
  EXPECT_EQ(ResolveSystemApp("ios", "Com.Example.App"), "Com.Example.App");
  EXPECT_EQ(ResolveSystemApp("iOS", "Settings"), "Settings");
}

// Covers the three ways to name a session: by pointer, by index, and not at all, where the manager
// picks its own. In these four calls the two with a body go out as POST and the two without one as
// GET.
TEST_F(WorkerRequestTest, ActionsGoThroughTheProxyWithTheirMethods) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  ASSERT_TRUE(
      m.WorkerRequestOnSession(ctx_, &s, "/tap", WorkerBody::JSON(R"({"x":1,"y":2})")).ok());
  ASSERT_TRUE(m.ScreenshotOnSession(ctx_, &s).ok());
  ASSERT_TRUE(m.WorkerRequest(ctx_, "/device_state/sqlite/query", WorkerBody::JSON("{}")).ok());
  ASSERT_TRUE(m.WorkerRequestForSession(ctx_, 0, "/install_status/i-1").ok());
  auto calls = worker_.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].run, kRun);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].action, "tap");
  EXPECT_EQ(calls[0].body(), json({{"x", 1}, {"y", 2}}));
  EXPECT_EQ(calls[1].method, "GET");
  EXPECT_EQ(calls[1].action, "screenshot");
  EXPECT_EQ(calls[2].method, "POST");
  EXPECT_EQ(calls[2].action, "device_state/sqlite/query");
  EXPECT_EQ(calls[3].method, "GET");
  EXPECT_EQ(calls[3].action, "install_status/i-1");
}

// The worker answers 404, yet the activity time has moved, so the time is recorded whether or not
// the action succeeds. Recording it only after a good reply would break this test.
TEST_F(WorkerRequestTest, ARequestRecordsTheSessionsActivityFirst) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  worker_.Set("tap", Reply::Status(404));
  ASSERT_FALSE(m.WorkerRequestOnSession(ctx_, &s, "/tap").ok());
  // s is the test's own copy and keeps the time of registration, which makes it usable as the
  // baseline; the manager updates the record in its table.
  EXPECT_GT(m.GetSession(0)->LastActivity, s.LastActivity);
  auto stored = testing::ReadStore(dir_);
  // The new time must be on disk as well as in memory, since other processes know the session
  // through the store.
  EXPECT_NE(stored["sessions"][0]["last_activity"], "2026-01-01T00:00:00Z");
}

TEST_F(WorkerRequestTest, ABusyWorkerIsTriedOnceMoreAfterTwoSeconds) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  // The client's own four attempts all meet 503; the second round succeeds.
  worker_.Script("tap", Times(4, Reply::Status(503)));
  // Scripted replies are used up in order, so this one follows the four 503s. It answers the fifth
  // request, the first of the second round, hence the count of 5 below.
  worker_.Script("tap", {Reply::Json({{"success", true}, {"round", 2}})});
  auto got = m.WorkerRequestOnSession(ctx_, &s, "/tap");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(json::parse(*got)["round"], 2);
  EXPECT_EQ(worker_.Count("tap"), 5u);
  // The single entry is the manager's pause between its two rounds. The client's own repeats leave
  // no trace on this clock.
  EXPECT_THAT(clock_.sleeps(), ElementsAre(std::chrono::seconds(2)));
}

// The pause before a busy worker's second try ends with the caller: no pause
// is taken and no further attempt goes out once the caller has ended.
TEST_F(WorkerRequestTest, ABusyWorkersPauseEndsWithTheCaller) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  auto [ctx, cancel] = base::WithCancel(ctx_);
  std::atomic<int> tries{0};
  // The client's own four attempts meet 503; the caller ends with the last.
  worker_.Handle("tap", [&, cancel = cancel](const harness::RecordedRequest&) {
    // Attempts 1 to 3 leave the context alive. The fourth cancels it before its 503 is returned,
    // so the caller has already ended when the manager comes to decide about a pause.
    if (++tries == 4) cancel();
    return Reply::Status(503);
  });
  auto got = m.WorkerRequestOnSession(ctx, &s, "/tap");
  ASSERT_FALSE(got.ok());
  // The caller sees its own cancellation, not the worker's last 503.
  EXPECT_TRUE(base::Is(got.error(), base::Canceled())) << got.error().text();
  EXPECT_EQ(worker_.Count("tap"), 4u);
  EXPECT_TRUE(clock_.sleeps().empty());
}

// Both rounds meet 503, four attempts in each, which makes the 8 requests counted at the end. The
// error then gives advice on the connection, while the status and body stay available to code.
TEST_F(WorkerRequestTest, ABusyWorkerTwiceSaysTheDeviceMayNotBeConnected) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  worker_.Set("tap", Reply::Text("busy", 503));
  auto got = m.WorkerRequestOnSession(ctx_, &s, "/tap");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "worker returned 503 on /tap. The device may not be fully connected yet -- wait a "
            "few seconds and retry, or call device_doctor() to diagnose");
  // The typed error is looked up inside the explained one, so adding advice to the text must not
  // cut the link to it.
  const WorkerHTTPError* http = base::As<WorkerHTTPError>(got.error());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->StatusCode, 503);
  EXPECT_EQ(http->Body, "busy");
  EXPECT_EQ(worker_.Count("tap"), 8u);
}

// Sending such an action again could run a step or an installation twice. So neither the client's
// four attempts nor the manager's second round applies, and a 503 ends the call after one request.
// The error is also left without an explanation, and no status is looked up.
TEST_F(WorkerRequestTest, NonIdempotentPathsAreNeverTriedAgain) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  for (std::string action : {"execute_step", "install_async", "push_notification"}) {
    worker_.Set(action, Reply::Status(503));
    auto got = m.WorkerRequestOnSession(ctx_, &s, "/" + action, WorkerBody::JSON("{}"));
    ASSERT_FALSE(got.ok()) << action;
    EXPECT_EQ(got.error().text(), "worker returned 503 on /" + action);
    EXPECT_NE(got.error().payload<WorkerHTTPError>(), nullptr) << action;
  }
  EXPECT_EQ(worker_.Count("execute_step"), 1u);
  EXPECT_EQ(worker_.Count("install_async"), 1u);
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_EQ(StatusLookups(), 0u);
}

// A 404 is the worker's answer about the action itself, so the session's state would explain
// nothing. The worker's body is kept in the payload and stays out of the message.
TEST_F(WorkerRequestTest, AClientErrorComesBackAsItIsWithoutAStatusLookup) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  worker_.Set("tap", Reply::Text("no such element", 404));
  auto got = m.WorkerRequestOnSession(ctx_, &s, "/tap");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "worker returned 404 on /tap");
  EXPECT_EQ(got.error().payload<WorkerHTTPError>()->Body, "no such element");
  EXPECT_EQ(StatusLookups(), 0u);
}

// A 5xx makes the manager ask for the connection status and append what it learns. For a stopped
// session the message decides: one that mentions an idle timeout in any letter case gives the idle
// sentence, other text is trimmed and quoted, and no message gives the general sentence. A ready
// session gets the hint to run the doctor.
TEST_F(WorkerRequestTest, ServerErrorsAreExplainedWithTheSessionsStatus) {
  struct Case {
    json connection;  // the worker-connection answer
    std::string text;
  } cases[] = {
      {{{"status", "cancelled"}},
       "worker returned 502 on /tap. session was cancelled externally (from browser or another "
       "client)"},
      {{{"status", "stopped"}, {"message", "Idle TIMEOUT reached"}},
       "worker returned 502 on /tap. session idle timeout"},
      {{{"status", "stopped"}, {"message", " ended by admin "}},
       "worker returned 502 on /tap. session ended externally: ended by admin"},
      {{{"status", "stopped"}},
       "worker returned 502 on /tap. session was stopped externally (from browser or another "
       "client)"},
      {{{"status", "not_ready"}},
       "worker returned 502 on /tap. device is not accepting commands yet (still starting); "
       "retry shortly"},
      {{{"status", "ready"}},
       "worker returned 502 on /tap. Call device_doctor() to check worker health"},
  };
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  worker_.Set("tap", Reply::Status(502));
  for (const Case& c : cases) {
    // One reply is queued per round and is taken by that round's lookup, so every row is explained
    // by its own status.
    svc_.Script("GET", FakeDevices::kWorker, {Reply::Json(c.connection)});
    auto got = m.WorkerRequestOnSession(ctx_, &s, "/tap");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.text);
    // Whatever explanation is added, the 502 must remain readable by type.
    EXPECT_EQ(base::As<WorkerHTTPError>(got.error())->StatusCode, 502);
  }
}

// A failed request doubles as the moment when an ended device is noticed. The statuses stopped,
// cancelled and failed remove the session from memory and from the store; not_ready and ready
// leave both alone, because the same device may still answer later.
TEST_F(WorkerRequestTest, ASessionWhoseDeviceHasEndedLeavesTheTableAndTheStore) {
  struct Case {
    const char* status;
    bool ended;
  } cases[] = {
      {"stopped", true},    {"cancelled", true}, {"failed", true},
      {"not_ready", false}, {"ready", false},
  };
  worker_.Set("screenshot", Reply::Status(502));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A new directory for every row, because a row that ends the session leaves an empty store
    // behind.
    harness::TempDir dir;
    // Another process's session is active in the store.
    WriteStore(
        dir, {{"active", 0}, {"next_index", 1}, {"sessions", {StoredSession(0, kSession, kRun)}}});
    DeviceSessionManager m(testing::ServicesOf(client_), dir.path(), clock_);
    ASSERT_TRUE(m.LoadPersistedSession().ok());
    svc_.Script("GET", FakeDevices::kWorker, {Reply::Json({{"status", c.status}})});
    // Index -1 names no particular session and resolves to the active one, here the session just
    // loaded from the store.
    auto got = m.WorkerRequestForSession(ctx_, -1, "/screenshot");
    ASSERT_FALSE(got.ok());
    // For "stopped" the table goes from one session to none and the active index from 0 to -1, the
    // value for no active session. For "ready" they stay at 1 and 0. The store has to show the
    // same numbers.
    EXPECT_EQ(m.SessionCount(), c.ended ? 0u : 1u);
    EXPECT_EQ(m.ActiveIndex(), c.ended ? -1 : 0);
    json stored = ReadStore(dir);
    EXPECT_EQ(stored["sessions"].size(), c.ended ? 0u : 1u) << stored.dump();
    EXPECT_EQ(stored["active"], c.ended ? -1 : 0);
  }
}

// A dropped connection brings no HTTP status, so there is no "worker returned" text to put in
// front. If the lookup yields a reason, that reason is the whole message.
TEST_F(WorkerRequestTest, ATransportFailureReadsAsTheSessionsReasonOnly) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  worker_.Set("tap", Reply::Drop());
  svc_.Script("GET", FakeDevices::kWorker, {Reply::Json({{"status", "failed"}})});
  auto got = m.WorkerRequestOnSession(ctx_, &s, "/tap");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "session failed on the worker. Start a new session with start_device_session()");

  // Without a reason the transport error is wrapped.
  auto again = m.WorkerRequestOnSession(ctx_, &s, "/tap");
  // The one scripted "failed" reply was used up by the call above, so this lookup finds no reason
  // to report.
  ASSERT_FALSE(again.ok());
  EXPECT_THAT(again.error().text(),
              ::testing::StartsWith("backend device control request failed: proxy request failed "
                                    "for tap: "));
}

// Each missing piece is named in its own message, and the last check shows that none of these
// calls got as far as the worker.
TEST_F(WorkerRequestTest, MissingSessionClientOrRunID) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  auto none = m.WorkerRequestOnSession(ctx_, nullptr, "/tap");
  EXPECT_EQ(none.error().text(), "no session resolved for worker request /tap");
  // The run ID consists of blanks, which counts as missing just as an empty one would.
  DeviceSession bare = testing::MakeSession(kSession, "  ");
  // Calling the proxy step directly shows its bare message. Through WorkerRequestOnSession the
  // same kind of failure gets the prefix "backend device control request failed: ", as the two
  // cases below show.
  auto norun = m.proxyWorkerRequestForSession(ctx_, &bare, "/tap");
  EXPECT_EQ(norun.error().text(), "backend proxy unavailable: missing workflow run ID");
  DeviceSessionManager offline(nullptr, dir_.path(), clock_);
  DeviceSession s = testing::MakeSession(kSession, kRun);
  auto noclient = offline.WorkerRequestOnSession(ctx_, &s, "/tap");
  EXPECT_EQ(noclient.error().text(),
            "backend device control request failed: backend proxy unavailable: no API client "
            "configured");
  auto badpath = m.WorkerRequestOnSession(ctx_, &s, "/a/b");
  EXPECT_EQ(
      badpath.error().text(),
      "backend device control request failed: invalid worker path \"/a/b\" for proxy fallback");
  EXPECT_TRUE(worker_.Calls().empty());
}

// Two managers of one project stand for two processes: each opens the lock
// file on its own.
TEST_F(WorkerRequestTest, TypingIntoOneDeviceIsSerialisedByTheInputLock) {
  // Holding the reply for 300 ms leaves a wide gap in which an unlocked second request would
  // arrive before the first is answered.
  worker_.Hold("input", std::chrono::milliseconds(300));
  DeviceSessionManager a(testing::ServicesOf(client_), dir_.path());
  DeviceSessionManager b(testing::ServicesOf(client_), dir_.path());
  DeviceSession s = testing::MakeSession(kSession, kRun);
  auto type = [&](DeviceSessionManager& m) {
    auto got = m.WorkerRequestOnSession(ctx_, &s, "/input", WorkerBody::JSON(R"({"text":"hi"})"));
    EXPECT_TRUE(got.ok()) << got.error().text();
  };
  std::thread first([&] { type(a); });
  // The second thread starts once the first request has reached the worker, and so while the first
  // manager holds the lock. This fixes which call is which in the list below.
  ASSERT_TRUE(worker_.WaitForArrivals(1));
  std::thread second([&] { type(b); });
  first.join();
  second.join();
  auto calls = worker_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The second request reached the worker only after the first was answered.
  EXPECT_GE(calls[1].started, calls[0].answered);

  // Both calls are over by now, so the lock file outlives the lock. Its name has 20 hex digits in
  // place of the session ID, and it and its folder are open to their owner alone.
  std::string lock = dir_.Path(".tamso/" + inputLockFileName(kSession));
  EXPECT_EQ(testing::FileMode(lock), 0600);
  EXPECT_EQ(testing::FileMode(dir_.Path(".tamso")), 0700);
  EXPECT_THAT(inputLockFileName(kSession),
              ::testing::MatchesRegex("device-input-[0-9a-f]{20}\\.lock"));
}

// Another process (flock(1)) holds the device's input lock for a while.
TEST_F(WorkerRequestTest, TypingWaitsForAnotherProcessHoldingTheInputLock) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  DeviceSession s = testing::MakeSession(kSession, kRun);
  // The returned lock is a temporary and is let go at the end of this statement, which leaves the
  // file free for the other process.
  ASSERT_TRUE(m.lockInputAction(ctx_, &s).ok());  // creates .tamso and the lock file
  std::string lock = dir_.Path(".tamso/" + inputLockFileName(kSession));
  // Another process holds the lock until the test lets it go.
  std::string release = dir_.Path("release");
  // flock keeps the lock for as long as its command runs, and the command loops until the release
  // file exists. The argument after the script becomes $0, so the file's path arrives as $1.
  auto holder = platform::proc::Process::Start(platform::proc::MakeCommand(
      {"flock", lock, "sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done", "sh", release}));
  ASSERT_TRUE(holder.ok()) << holder.error().text();
  // Starting the process does not mean it has the lock yet. Without this wait the typing below
  // could get in first.
  ASSERT_TRUE(harness::WaitFor(
      [&] {
        auto probe = platform::fs::TryLock(lock);
        // A successful probe without a lock means that someone else holds it. A probe that does
        // get the lock gives it back on return, so it cannot keep the other process out for long.
        return probe.ok() && !*probe;
      },
      "the other process to hold the input lock"));
  // A tap takes no input lock.
  ASSERT_TRUE(m.WorkerRequestOnSession(ctx_, &s, "/tap").ok());
  // The tap went through while the lock was held elsewhere, so only typing is serialised.
  EXPECT_EQ(worker_.Actions(), (std::vector<std::string>{"tap"}));
  // The count starts after the probes, because their opens of the same file would otherwise be
  // taken for tries of the typing thread.
  OpenCount opens(lock);
  std::thread typing([&] { EXPECT_TRUE(m.WorkerRequestOnSession(ctx_, &s, "/input").ok()); });
  // While the lock is held the typing waits: nothing reaches the worker. Its
  // second try at the lock file shows that the first found it held.
  EXPECT_TRUE(harness::WaitFor([&] { return opens.Count() >= 2; }, "a second try at the lock"));
  // Two opens mean one failed try and a second one under way, and still no input has been sent.
  EXPECT_EQ(worker_.Actions(), (std::vector<std::string>{"tap"}));
  { std::ofstream(release).put('x'); }
  // Returns once the other process has seen the release file and exited, and the typing has then
  // taken the lock and sent its request.
  typing.join();
  (void)holder->Wait();
  // Exactly one input went out: the waiting repeated the lock, not the request.
  EXPECT_EQ(worker_.Actions(), (std::vector<std::string>{"tap", "input"}));
}

TEST_F(WorkerRequestTest, TypingIntoTwoDevicesDoesNotWait) {
  worker_.Hold("input", std::chrono::milliseconds(300));
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  DeviceSession one = testing::MakeSession(kSession, kRun);
  // The run ID is the same as in the first session. Only the session ID differs, so it is the
  // session ID that has to separate the lock files.
  DeviceSession two = testing::MakeSession("22222222-0000-4000-8000-0000000000a2", kRun);
  std::thread first([&] { EXPECT_TRUE(m.WorkerRequestOnSession(ctx_, &one, "/input").ok()); });
  ASSERT_TRUE(worker_.WaitForArrivals(1));
  std::thread second([&] { EXPECT_TRUE(m.WorkerRequestOnSession(ctx_, &two, "/input").ok()); });
  first.join();
  second.join();
  auto calls = worker_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The second request began while the first was still being held, which a shared lock would have
  // prevented.
  EXPECT_LT(calls[1].started, calls[0].answered);
}

TEST_F(WorkerRequestTest, TheInputLockWaitEndsWithTheContext) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  DeviceSession s = testing::MakeSession(kSession, kRun);
  // The lock is held by the same manager that types below. The typing still has to wait, so the
  // lock also works between calls within one process.
  auto held = m.lockInputAction(ctx_, &s);
  ASSERT_TRUE(held.ok()) << held.error().text();
  ASSERT_TRUE(held->held());
  // The deadline of 150 ms is the sole way out here, as held is not released before the test ends.
  auto [ctx, cancel] = base::WithTimeout(ctx_, std::chrono::milliseconds(150));
  auto got = m.WorkerRequestOnSession(ctx, &s, "/input");
  cancel();
  ASSERT_FALSE(got.ok());
  // The prefix tells a caller that the time ran out while waiting for the lock, before anything
  // was sent to the worker.
  EXPECT_EQ(got.error().text(), "serialize device input: context deadline exceeded");
  EXPECT_TRUE(worker_.Calls().empty());
  // Other paths take no lock.
  EXPECT_TRUE(m.WorkerRequestOnSession(ctx_, &s, "/tap").ok());

  // Session ID and run ID are both blank, so there is nothing stable to derive a lock file name
  // from, and typing is refused instead of sharing a name.
  DeviceSession nameless = testing::MakeSession(" ", " ");
  EXPECT_EQ(m.lockInputAction(ctx_, &nameless).error().text(),
            "device session has no durable identity");
  EXPECT_EQ(m.lockInputAction(ctx_, nullptr).error().text(), "device session is required");
}

// With an empty work directory there is no place for a lock file. The lock call still succeeds but
// returns an object that holds nothing, so success alone does not prove exclusion; held() does.
TEST_F(WorkerRequestTest, WithoutAProjectFolderTypingTakesNoLockFile) {
  DeviceSessionManager m(testing::ServicesOf(client_), "");
  DeviceSession s = testing::MakeSession(kSession, kRun);
  ASSERT_TRUE(m.WorkerRequestOnSession(ctx_, &s, "/input").ok());
  auto lock = m.lockInputAction(ctx_, &s);
  ASSERT_TRUE(lock.ok());
  EXPECT_FALSE(lock->held());
}

// The cursor is opaque to the manager: it is escaped, sent, and the next one is read from the
// reply. The list of actions further down pins the exact query strings.
TEST_F(WorkerRequestTest, LivePollsEscapeTheCursorAndDecodeTheirAnswers) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = Register(m);
  worker_.SetLogLines({"one", "two", "three"});
  auto page = m.PollDeviceLogsForSession(ctx_, -1, "", 2);
  ASSERT_TRUE(page.ok()) << page.error().text();
  EXPECT_THAT(page->items, ElementsAre("one", "two"));
  // Continues from the cursor the first page returned, which appears as cursor=2 in the list of
  // actions.
  auto rest = m.PollDeviceLogsOnSession(ctx_, &s, page->next_cursor, 2);
  ASSERT_TRUE(rest.ok());
  EXPECT_THAT(rest->items, ElementsAre("three"));

  worker_.Set(
      "performance_metrics",
      Reply::Json({{"success", true},
                   {"items", {{{"timestamp", 1.5}, {"cpu", {{"total", 12}}}, {"fps", 59.5}}}},
                   {"summary", {{"sample_count", 1}, {"avg_fps", 59.5}}}}));
  // A slash and a blank in the cursor need escaping: "a/b c" is sent as a%2Fb+c. Left raw, the
  // slash would make the path one that the proxy refuses.
  auto perf = m.PollPerformanceMetricsOnSession(ctx_, &s, "a/b c", 10);
  ASSERT_TRUE(perf.ok()) << perf.error().text();
  // The cpu object is kept as its JSON text and is not decoded into fields, unlike fps beside it.
  EXPECT_EQ(perf->items.at(0).cpu.text, R"({"total":12})");
  EXPECT_EQ(perf->items.at(0).fps, 59.5);
  EXPECT_EQ(perf->summary->avg_fps, 59.5);

  worker_.Set(
      "network_requests",
      Reply::Json(
          {{"items",
            {{{"url", "https://x"}, {"status_code", 201}, {"timing", {{"ttfb_ms", 3.5}}}}}}}));
  // The extra argument is a size limit, sent as max_bytes=4096 after the cursor and the count.
  auto net = m.PollNetworkRequestsOnSession(ctx_, &s, "c1", 5, 4096);
  ASSERT_TRUE(net.ok()) << net.error().text();
  EXPECT_EQ(net->items.at(0).status_code, 201);
  EXPECT_EQ(net->items.at(0).timing->ttfb_ms, 3.5);

  // Compared before the failing polls below, which would add entries of their own.
  EXPECT_THAT(worker_.Actions(),
              ElementsAre("device_logs?cursor=&limit=2", "device_logs?cursor=2&limit=2",
                          "performance_metrics?cursor=a%2Fb+c&limit=10",
                          "network_requests?cursor=c1&limit=5&max_bytes=4096"));

  worker_.Set("device_logs", Reply::Text("<html>"));
  EXPECT_THAT(m.PollDeviceLogsOnSession(ctx_, &s, "", 1).error().text(),
              ::testing::StartsWith("failed to parse device_logs response: "));
  // This is valid JSON of the wrong shape, a string where a list belongs. It is reported with the
  // same prefix as text that does not parse at all.
  worker_.Set("network_requests", Reply::Json({{"items", "none"}}));
  EXPECT_THAT(m.PollNetworkRequestsOnSession(ctx_, &s, "", 1, 1).error().text(),
              ::testing::StartsWith("failed to parse network_requests response: "));
}

// The session is never registered with the manager; the check works from the pointer alone.
TEST_F(WorkerRequestTest, HealthThroughTheProxy) {
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = testing::MakeSession(kSession, kRun);
  devices_.SetHealth(
      kRun,
      Reply::Json({{"device_connected", true}, {"screen_width", 1170}, {"screen_height", 2532}}));
  auto healthy = m.healthCheckSession(&s);
  ASSERT_TRUE(healthy.ok()) << healthy.error().text();
  EXPECT_EQ(healthy->screen_width, 1170);

  // A good status with a body that is not JSON counts as healthy, so a worker that answers with
  // plain text passes.
  devices_.SetHealth(kRun, Reply::Text("OK"));
  EXPECT_TRUE(m.healthCheckSession(&s).ok());

  // An answer of 200 is not enough: an explicit device_connected of false fails the check.
  devices_.SetHealth(kRun, Reply::Json({{"device_connected", false}}));
  EXPECT_EQ(m.healthCheckSession(&s).error().text(), "worker healthy but device not connected");

  devices_.SetHealth(kRun, Reply::Status(409));
  auto busy = m.healthCheckSession(&s);
  EXPECT_EQ(busy.error().text(), "worker returned 409 on /health");
  EXPECT_NE(busy.error().payload<WorkerHTTPError>(), nullptr);

  // The health request itself is lost, so the connection status supplies the reason, and it stands
  // alone as the message.
  devices_.SetHealth(kRun, Reply::Drop());
  svc_.Script("GET", FakeDevices::kWorker, {Reply::Json({{"status", "cancelled"}})});
  EXPECT_EQ(m.healthCheckSession(&s).error().text(),
            "session was cancelled externally (from browser or another client)");
  EXPECT_EQ(m.healthCheckSession(nullptr).error().text(), "no session");
}

// Without services there is no proxy, and the check goes straight to the session's WorkerBaseURL.
TEST_F(WorkerRequestTest, HealthDirectlyFromTheWorkerWithoutAProxyRoute) {
  DeviceSessionManager m(nullptr, dir_.path(), clock_);
  DeviceSession s = testing::MakeSession(kSession, kRun);
  s.WorkerBaseURL = worker_.DirectURL(kRun);
  worker_.SetDirectHealth(kRun, Reply::Json({{"device_connected", true}, {"screen_width", 720}}));
  auto healthy = m.healthCheckSession(&s);
  ASSERT_TRUE(healthy.ok()) << healthy.error().text();
  EXPECT_EQ(healthy->screen_width, 720);
  worker_.SetDirectHealth(kRun, Reply::Text("up"));
  EXPECT_TRUE(m.healthCheckSession(&s).ok());
  worker_.SetDirectHealth(kRun, Reply::Status(500));
  // The direct road names no path, whereas the proxy road says "on /health".
  EXPECT_EQ(m.healthCheckSession(&s).error().text(), "worker returned 500");
  // Three checks made three requests, so the 500 was not tried again.
  ASSERT_EQ(svc_.Count("GET", "/worker/{run}/health"), 3u);
}

// A session is called dead only on a status that says it has ended. A device still starting and a
// lookup that fails both count as alive, so a passing service error does not cost the caller a
// working session. The idle message is matched in any letter case: "Session Idle" gives the
// timeout reason.
TEST_F(WorkerRequestTest, LivenessFollowsTheWorkerConnectionStatus) {
  struct Case {
    Reply connection;
    bool alive;
    std::string reason;
  } cases[] = {
      {Reply::Json({{"status", "ready"}}), true, ""},
      {Reply::Json({{"status", "stopped"}, {"message", "Session Idle"}}), false,
       "session idle timeout"},
      {Reply::Json({{"status", "cancelled"}}), false,
       "session was cancelled externally (from browser or another client)"},
      {Reply::Json({{"status", "failed"}}), false, "session failed on the worker"},
      {Reply::Json({{"status", "not_ready"}}), true, ""},
      {Reply::Error(404, "no such run"), true, ""},
  };
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path(), clock_);
  DeviceSession s = testing::MakeSession(kSession, kRun);
  for (const Case& c : cases) {
    svc_.Script("GET", FakeDevices::kWorker, {c.connection});
    SessionAliveness got = m.CheckSessionAlive(ctx_, &s);
    EXPECT_EQ(got.alive, c.alive) << c.reason;
    EXPECT_EQ(got.reason, c.reason);
  }
  // The status is compared as received.
  svc_.Script("GET", FakeDevices::kWorker,
              {Reply::Text(R"({"status":"STOPPED"})", 200, "application/json")});
  // In capitals the status is not recognised as stopped, so the session stays alive.
  EXPECT_TRUE(m.CheckSessionAlive(ctx_, &s).alive);
  // With no session, or further down no client, there is nothing to ask, and the answer is again
  // alive.
  EXPECT_TRUE(m.CheckSessionAlive(ctx_, nullptr).alive);
  DeviceSessionManager offline(nullptr, dir_.path(), clock_);
  EXPECT_TRUE(offline.CheckSessionAlive(ctx_, &s).alive);
}

// The manager's families: a replacement reaches the calls that start after
// it, and a call already running keeps the families it loaded alive.

// Answers every worker lookup with its status, once `release` is ready;
// `entered` is set when the first lookup has begun.
class StatusDevices final : public tamso::testing::UnfakedDevices {
 public:
  // The release is a shared_future because several lookups may wait on it; a plain future could be
  // read only once.
  StatusDevices(std::string status, std::shared_future<void> release)
      : status_(std::move(status)), release_(std::move(release)) {}

  base::Result<api::WorkerConnectionResponse> GetWorkerWSURL(const base::Context&,
                                                             std::string_view) const override {
    // A promise can be set only once and throws the second time, so the exchange lets just the
    // first lookup signal.
    if (!signalled_.exchange(true)) entered_.set_value();
    // Holds the caller inside the lookup until the test allows the answer. That is the window in
    // which the services are replaced.
    release_.wait();
    api::WorkerConnectionResponse answer;
    answer.status.value = status_;
    return answer;
  }
  // May be called once per object, since a promise hands out a single future.
  std::future<void> Entered() { return entered_.get_future(); }

 private:
  std::string status_;
  std::shared_future<void> release_;
  // The interface makes the lookup const, so the state it changes has to be mutable.
  mutable std::promise<void> entered_;
  mutable std::atomic<bool> signalled_{false};
};

// One credential's families, owned by the pointer the manager holds.
struct ownedServices {
  explicit ownedServices(std::string status, std::shared_future<void> release)
      : devices(std::move(status), std::move(release)) {}
  tamso::testing::UnfakedAccount account;
  tamso::testing::UnfakedApps apps;
  StatusDevices devices;
  tamso::testing::UnfakedVariables variables;
  // StatusDevices cannot be copied, as it holds a promise and an atomic, so services refers to the
  // members above and is valid only while this object lives in place.
  SessionServices services{
      .account = account, .apps = apps, .devices = devices, .variables = variables};
};

std::shared_ptr<const SessionServices> servicesOf(std::shared_ptr<ownedServices> owned) {
  // Points at the inner services but shares ownership of the whole object. Whoever holds this
  // pointer therefore keeps the device family alive too, not just the set of references.
  return std::shared_ptr<const SessionServices>(owned, &owned->services);
}

TEST(SessionServicesTest, ARunningCallKeepsItsFamiliesAndTheNextCallTakesTheNewOnes) {
  std::promise<void> releaseOld;
  std::promise<void> releaseNew;
  // Fulfilled in advance, so the second set of families answers without waiting.
  releaseNew.set_value();
  auto old = std::make_shared<ownedServices>("stopped", releaseOld.get_future().share());
  // Fetched while the test still has its pointer, because old is given up before the call starts.
  std::future<void> entered = old->devices.Entered();
  DeviceSessionManager m(servicesOf(old), "");
  old.reset();  // the manager's pointer is now the only owner

  DeviceSession session = testing::MakeSession("s-1", "run-1");
  std::future<SessionAliveness> running = std::async(
      std::launch::async, [&] { return m.CheckSessionAlive(base::Background(), &session); });
  // From here on the call is known to be inside the old family's lookup. Replacing the services
  // earlier could let it load the new ones.
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  // The manager drops its pointer to the old families here, which leaves the running call as their
  // only owner. They have to survive until it returns.
  m.SetServices(
      servicesOf(std::make_shared<ownedServices>("failed", releaseNew.get_future().share())));
  // Only now can the old lookup go on and read its status. Had the families gone with the
  // replacement, it would be reading a destroyed object.
  releaseOld.set_value();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  SessionAliveness first = running.get();
  EXPECT_FALSE(first.alive);
  // The reason belongs to "stopped", the old status, although the new families were in place
  // before the answer was given.
  EXPECT_EQ(first.reason, "session was stopped externally (from browser or another client)");

  // Starts after the replacement and so gets "failed" from the new families.
  SessionAliveness next = m.CheckSessionAlive(base::Background(), &session);
  EXPECT_FALSE(next.alive);
  EXPECT_EQ(next.reason, "session failed on the worker");
}

// One key's account and devices families, counting the requests they get;
// the account's key check runs `onValidate` first.
class CountingAccount final : public tamso::testing::UnfakedAccount {
 public:
  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    // Counted before the hook runs, so the request is on record when the hook swaps the services.
    ++calls;
    // An empty std::function throws when called, and the second set of services is given no hook.
    if (onValidate) onValidate();
    api::ValidateAPIKeyResponse answer;
    answer.org_id = "org-1";
    answer.email = "dev@example.com";
    return answer;
  }
  std::function<void()> onValidate;
  mutable std::atomic<int> calls{0};
};

class CountingDevices final : public tamso::testing::UnfakedDevices {
 public:
  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context&, std::string_view) const override {
    ++calls;
    // The list comes back empty, so a session known to the manager is missing from it and has to
    // be asked for by ID.
    return api::ActiveDeviceSessionsResponse{};
  }
  base::Result<api::DeviceSessionDetail> GetDeviceSessionByID(const base::Context&,
                                                              std::string_view id) const override {
    ++calls;
    api::DeviceSessionDetail detail;
    detail.id = std::string(id);
    // A running session is kept by the sync, which is why one session is still in the table at the
    // end.
    detail.status = "running";
    return detail;
  }
  mutable std::atomic<int> calls{0};
};

// Same arrangement as ownedServices: services refers to its sibling members, so the pointer given
// to the manager must own the whole struct.
struct countingServices {
  CountingAccount account;
  tamso::testing::UnfakedApps apps;
  CountingDevices devices;
  tamso::testing::UnfakedVariables variables;
  SessionServices services{
      .account = account, .apps = apps, .devices = devices, .variables = variables};
};

TEST(SessionServicesTest, ASyncSendsEveryRequestToTheFamiliesItStartedWith) {
  auto first = std::make_shared<countingServices>();
  auto second = std::make_shared<countingServices>();
  // The test keeps its own pointers to both structs, so the counters can still be read after the
  // manager has let the first one go.
  DeviceSessionManager m(std::shared_ptr<const SessionServices>(first, &first->services), "");
  // The key changes while the call runs, right after its first request.
  first->account.onValidate = [&] {
    // Runs in the middle of SyncSessions, so the sync must not hold a lock that SetServices needs
    // while it waits for a service, or the two would block each other.
    m.SetServices(std::shared_ptr<const SessionServices>(second, &second->services));
  };
  ASSERT_TRUE(m.registerStartedSession(testing::MakeSession("s-1", "run-1")).ok());

  base::Status synced = m.SyncSessions(base::Background());
  ASSERT_TRUE(synced.ok()) << synced.error().text();
  // One key check, then two device requests, all answered by the first set. If the sync loaded the
  // services anew for each request, the two device requests would be counted on the second set.
  EXPECT_EQ(first->account.calls, 1);
  EXPECT_EQ(first->devices.calls, 2);  // the active list, then the missing session
  EXPECT_EQ(second->account.calls, 0);
  EXPECT_EQ(second->devices.calls, 0);
  EXPECT_EQ(m.SessionCount(), 1u);
  // The replacement did take effect, though the running sync made no use of it.
  EXPECT_EQ(m.Services().get(), &second->services);
}

// A manager without services answers by itself: liveness falls back to alive, while a build URL,
// for which no harmless default exists, gives an error.
TEST(SessionServicesTest, WithoutFamiliesNoServiceIsAsked) {
  DeviceSessionManager m(nullptr, "");
  EXPECT_EQ(m.Services(), nullptr);
  DeviceSession session = testing::MakeSession("s-1", "run-1");
  EXPECT_TRUE(m.CheckSessionAlive(base::Background(), &session).alive);
  base::Result<BuildVersionURL> url = m.ResolveBuildVersionURL(base::Background(), "b-1");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().text(), "no API client configured");
}

}  // namespace
}  // namespace tamso::device
