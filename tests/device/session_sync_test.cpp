// Reconciling the table with the service, and attaching by session id.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/client.h"
#include "beforesession/values_file.h"
#include "device/device_test_util.h"
#include "device/session_manager.h"
#include "support/fake_devices.h"
#include "support/fake_service.h"

namespace tamso::device {
namespace {

using base::Status;
using harness::FakeDevices;
using harness::FakeService;
using harness::Reply;
using harness::TempDir;
using nlohmann::json;
using ::testing::HasSubstr;
using testing::ReadStore;
using testing::StoredSession;
using testing::WriteStore;

// Items that keep the default email and created_at belong to the same user and tie on creation
// time, so a test passes the third or fourth argument only where it needs another user or a
// different place in the order.
json Item(std::string id, std::string run, std::string email = "dev@example.com",
          std::string created = "2026-01-01T00:00:00Z") {
  return {{"id", std::move(id)},
          {"workflow_run_id", std::move(run)},
          {"user_email", std::move(email)},
          {"created_at", std::move(created)},
          {"started_at", "2026-01-01T00:00:00Z"},
          {"platform", "ios"},
          {"org_id", "org-1"},
          {"source", "cli"},
          {"status", "running"}};
}

// Every test gets its own fake service, store directory and client. The tests write the store,
// prime the fakes, run one manager call and then check both the in-memory table and the file on
// disk, because a change can reach one without the other.
class SessionSyncTest : public ::testing::Test {
 protected:
  SessionSyncTest()
      : env_(std::map<std::string, std::string>{{"TAMSO_APP_URL", "https://app.example"}}),
        devices_(svc_),
        client_(svc_.url(), "k") {}
  ~SessionSyncTest() override { unsetenv("TAMSO_APP_URL"); }

  // Reads the file anew on each call, so it shows what was persisted and not what a manager holds
  // in memory. The ids come back in stored order, which lets a comparison check the order too.
  std::vector<std::string> StoredIDs() {
    std::vector<std::string> out;
    // The named copy must outlive the loop: indexing a temporary json inside the range expression
    // would leave the loop reading a destroyed object.
    json stored = ReadStore(dir_);
    for (const json& s : stored["sessions"])
      out.push_back(s["session_id"]);
    return out;
  }

  api::testing::CleanEnv env_;
  // Members are built in declaration order, and devices_ and client_ both take svc_ in the
  // constructor, so svc_ has to stay above them.
  FakeService svc_;
  FakeDevices devices_;
  api::Client client_;
  TempDir dir_;
  base::Context ctx_;
};

// Seven sessions are listed and four are adopted. dddddddd-4 is left out for its review run id,
// ffffffff-6 for its user and gggggggg-7 for its failing worker.
TEST_F(SessionSyncTest, AdoptsTheUsersReachableSessionsInCreationOrder) {
  // Added before aaaaaaaa-1, so a table that merely kept the order of insertion would fail the
  // checks below.
  devices_.AddActive(Item("bbbbbbbb-2", "run-b"));
  devices_.AddActive(Item("aaaaaaaa-1", "run-a"));  // same instant: ascending ids
  json later = Item("cccccccc-3", "run-c", "dev@example.com", "2026-01-02T00:00:00Z");
  later["screen_width"] = 1170;
  later["whep_url"] = "https://whep/c";
  devices_.AddActive(later);
  // A filled scm_review_run_id keeps a session out of the table, while the value of two spaces on
  // eeeeeeee-5 counts as absent, so that one is adopted.
  json proof = Item("dddddddd-4", "run-d");
  proof["source_metadata"] = {{"scm_review_run_id", "rr-1"}};
  devices_.AddActive(proof);
  json blankProof = Item("eeeeeeee-5", "run-e", "dev@example.com", "2026-01-03T00:00:00Z");
  blankProof["source_metadata"] = {{"scm_review_run_id", "  "}};
  devices_.AddActive(blankProof);
  devices_.AddActive(Item("ffffffff-6", "run-f", "other@example.com"));
  devices_.AddActive(Item("gggggggg-7", "run-g", "dev@example.com", "2026-01-04T00:00:00Z"));
  // run-d and run-f get worker addresses as well, so their absence from the table cannot be put
  // down to an unreachable worker.
  for (const char* run : {"run-a", "run-b", "run-c", "run-d", "run-e", "run-f"}) {
    devices_.SetWorkerURL(run, std::string("wss://worker.example/ws/") + run);
  }
  // run-g has the right user and an address; only the 502 from its health route keeps it out.
  devices_.SetWorkerURL("run-g", "wss://worker-g.example/ws/run-g");
  devices_.SetHealth("run-g", Reply::Status(502));

  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Status synced = m.SyncSessions(ctx_);
  ASSERT_TRUE(synced.ok()) << synced.error().text();
  auto sessions = m.ListSessions();
  // Has to be an ASSERT, since the lines below index the list up to position 3.
  ASSERT_EQ(sessions.size(), 4u);
  EXPECT_EQ(sessions[0].SessionID, "aaaaaaaa-1");
  EXPECT_EQ(sessions[1].SessionID, "bbbbbbbb-2");
  EXPECT_EQ(sessions[2].SessionID, "cccccccc-3");
  EXPECT_EQ(sessions[3].SessionID, "eeeeeeee-5");
  const DeviceSession& c = sessions[2];
  EXPECT_EQ(c.Index, 2);
  EXPECT_EQ(c.WorkerBaseURL, "https://worker.example");
  EXPECT_EQ(c.ViewerURL, "https://app.example/sessions/cccccccc-3");
  EXPECT_EQ(c.WhepURL, "https://whep/c");
  EXPECT_EQ(c.ScreenWidth, 1170);
  // The item built above names no idle timeout, yet the adopted record carries 300 seconds.
  EXPECT_EQ(c.IdleTimeout, std::chrono::seconds(300));
  // Found on the service, not started here: marked in the table and the
  // store.
  EXPECT_TRUE(c.Adopted);
  EXPECT_EQ(ReadStore(dir_)["sessions"][2]["adopted"], true);
  // Adoption brings neither ownership nor a running idle timer, even though the record holds a
  // timeout.
  EXPECT_FALSE(m.IsOwned(2));
  EXPECT_FALSE(m.HasIdleTimer(2));
  // The table was empty before the sync, so the first session in creation order becomes the active
  // one.
  EXPECT_EQ(m.ActiveIndex(), 0);
  // The manager starts without an organisation. It has to learn the id before it asks for the
  // active list, because the request checked next already carries org_id.
  EXPECT_EQ(m.OrgInfo(), (std::pair<std::string, std::string>{"org-1", "dev@example.com"}));
  EXPECT_EQ(svc_.Requests("GET", FakeDevices::kActive)[0].Query("org_id"), "org-1");
  EXPECT_EQ(StoredIDs(),
            (std::vector<std::string>{"aaaaaaaa-1", "bbbbbbbb-2", "cccccccc-3", "eeeeeeee-5"}));
  EXPECT_EQ(ReadStore(dir_)["org_id"], "org-1");
}

// The four stored sessions take four different paths: listed, gone with a 404, unanswerable with a
// 500, and listed under another user. The sync reports an error for the 500 but still applies and
// saves the outcome for the others.
TEST_F(SessionSyncTest, RefreshesKnownSessionsAndDropsConfirmedStops) {
  // Stored without a session id, so only the workflow run id run-0 can tie it to the listed item;
  // the refresh then fills in s-0.
  json known = StoredSession(0, "", "run-0");
  // The active index points at gone-404, the session about to be dropped, so the sync must pick
  // another one and ends at 0.
  WriteStore(
      dir_, {{"active", 1},
             {"next_index", 4},
             {"sessions",
              {known, StoredSession(1, "gone-404", "run-1"), StoredSession(2, "flaky-500", "run-2"),
               StoredSession(3, "theirs", "run-3")}}});
  json fresh = Item("s-0", "run-0");
  // The surrounding spaces are trimmed: the record ends up with "t-0".
  fresh["trace_id"] = " t-0 ";
  fresh["screen_height"] = 2532;
  fresh["last_activity_at"] = "2026-06-01T10:00:00.25Z";
  fresh["whep_url"] = "https://whep/0";
  devices_.AddActive(fresh);
  json theirs = Item("theirs", "run-3", "other@example.com");
  // Gives the foreign item a value that would show up in the table if the sync copied it; the
  // stored session must keep its empty trace id.
  theirs["trace_id"] = "not-refreshed";
  devices_.AddActive(theirs);
  // A 500 says nothing about whether the session has ended, so it must not be treated like a 404.
  devices_.SetDetail("flaky-500", Reply::Error(500, "boom"));
  // These are the only saved values, so dropping gone-404 must take the whole values file with it,
  // as the last check of this test confirms.
  ASSERT_TRUE(beforesession::SaveSessionValues(dir_.path(), "gone-404", {{"K", "v"}}).ok());

  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Status synced = m.SyncSessions(ctx_);
  ASSERT_FALSE(synced.ok());
  EXPECT_THAT(synced.error().text(), HasSubstr("could not confirm session flaky-500 cleanup: "));
  auto s0 = m.GetSession(0);
  ASSERT_TRUE(s0);
  EXPECT_EQ(s0->SessionID, "s-0");
  EXPECT_EQ(s0->TraceID, "t-0");
  EXPECT_EQ(s0->ScreenHeight, 2532);
  EXPECT_EQ(s0->WhepURL, "https://whep/0");
  // The fraction of a second survives parsing and formatting.
  EXPECT_EQ(base::FormatRFC3339Nano(s0->LastActivity), "2026-06-01T10:00:00.25Z");
  EXPECT_FALSE(m.GetSession(1));  // 404: dropped
  EXPECT_TRUE(m.GetSession(2));   // 500: kept
  auto s3 = m.GetSession(3);      // another user's, still active: kept, not refreshed
  ASSERT_TRUE(s3);
  EXPECT_EQ(s3->TraceID, "");
  EXPECT_EQ(m.ActiveIndex(), 0);
  // Dropping index 1 leaves a gap: flaky-500 and theirs keep indexes 2 and 3 and do not move down.
  EXPECT_EQ(StoredIDs(), (std::vector<std::string>{"s-0", "flaky-500", "theirs"}));
  EXPECT_FALSE(dir_.Exists(".tamso/before-session-values.json"));
}

// A gate that a route waits at until the test opens it (or a long deadline
// passes, so that a failing test still ends).
class RouteGate {
 public:
  // Records the arrival before it blocks, and wait_for releases the mutex, so the test thread can
  // see the arrival while the route is held.
  void Wait() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    cv_.notify_all();
    // The predicate makes a wait on an open gate return at once and ignores spurious wakeups. The
    // result is unused: after 60 seconds the route goes on as if the gate had been opened.
    cv_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }
  // Returns false if the deadline passes without a request. An arrival before this call still
  // counts, because the flag is never cleared.
  bool WaitForArrival() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, harness::WaitDeadline(), [this] { return arrived_; });
  }
  // Setting the flag under the mutex means a waiter cannot test it, miss the change and then sleep
  // through the notification. The gate never closes again, so later requests on the same route
  // pass straight through.
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  // Guards both flags. The two kinds of waiter share one condition variable, which is why each
  // change uses notify_all.
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  bool arrived_ = false;
};

// While the service is slow to answer any of the sync's questions, the
// other session calls answer; the sync's result is the same afterwards.
TEST_F(SessionSyncTest, ASyncWaitingForTheServiceBlocksNoOtherCall) {
  struct Case {
    const char* name;
    const char* pattern;
  };
  const Case cases[] = {
      {"key check", FakeDevices::kValidate},    {"active list", FakeDevices::kActive},
      {"session lookup", FakeDevices::kDetail}, {"worker address", FakeDevices::kWorker},
      {"worker health", FakeDevices::kHealth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a service and store of its own, because the sync before it has already
    // rewritten the table; of the fixture only ctx_ is used here.
    FakeService svc;
    FakeDevices devices(svc);
    api::Client client(svc.url(), "k");
    TempDir dir;
    // s0 is known and listed, gone-1 is known and no longer listed (404),
    // s-new is listed and not known yet.
    WriteStore(dir, {{"active", 0},
                     {"next_index", 2},
                     {"sessions",
                      {StoredSession(0, "s0", "run-0"), StoredSession(1, "gone-1", "run-1")}}});
    json known = Item("s0", "run-0");
    known["trace_id"] = "t-0";
    devices.AddActive(known);
    devices.AddActive(Item("s-new", "run-new", "dev@example.com", "2026-01-02T00:00:00Z"));
    devices.SetWorkerURL("run-new", "wss://worker.example/ws/run-new");

    DeviceSessionManager m(testing::ServicesOf(client), dir.path());
    // Fills the table before any route is held, so the calls made during the sync have two
    // sessions to answer from.
    ASSERT_TRUE(m.LoadPersistedSession().ok());
    ASSERT_EQ(m.SessionCount(), 2u);

    // The slow route answers as it would have, once the gate opens.
    RouteGate gate;
    devices.Gate(c.pattern, [&gate] { gate.Wait(); });
    // A future from std::async blocks in its destructor until the task ends. Being declared after
    // m and gate, it is destroyed before them, so the sync cannot outlive what it uses.
    auto synced = std::async(std::launch::async, [&] { return m.SyncSessions(ctx_); });
    if (!gate.WaitForArrival()) {
      // FAIL leaves the scope, which waits for the sync; without opening the gate, a late request
      // could hold that up for the full 60 seconds.
      gate.Open();
      FAIL() << "the sync never asked " << c.pattern << "\n" << svc.Describe();
    }
    auto others = std::async(std::launch::async, [&] {
      // Runs left to right, so GetActive sees session 1 as active. That is the session the sync
      // later drops, which is why the active index is 0 at the end.
      return m.SessionCount() == 2 && m.ResolveSession(1).ok() && m.SetActive(1).ok() &&
             m.ListSessions().size() == 2 && m.GetActive().has_value();
    });
    bool answered = others.wait_for(harness::WaitDeadline()) == std::future_status::ready;
    // A zero timeout only polls. The sync must still be pending here, which proves the calls were
    // answered during it and not after it.
    EXPECT_NE(synced.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // Opened before the ASSERT, because an early return would otherwise wait for both futures
    // behind a closed gate.
    gate.Open();
    ASSERT_TRUE(answered) << "a session call waited for the sync";
    EXPECT_TRUE(others.get());
    Status result = synced.get();
    EXPECT_TRUE(result.ok()) << result.error().text();
    auto s0 = m.GetSession(0);
    ASSERT_TRUE(s0);
    EXPECT_EQ(s0->TraceID, "t-0");
    EXPECT_FALSE(m.GetSession(1));
    // The new session takes index 2 from the stored next_index; the freed index 1 is not given out
    // again.
    auto added = m.GetSession(2);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->SessionID, "s-new");
    EXPECT_EQ(m.ActiveIndex(), 0);
    EXPECT_EQ(ReadStore(dir)["sessions"].size(), 2u);
  }
}

TEST_F(SessionSyncTest, DroppingTheLastSessionResetsTheStore) {
  // Once the table is empty, numbering starts over: next_index goes from 6 to 0 and active becomes
  // -1.
  WriteStore(
      dir_, {{"active", 0}, {"next_index", 6}, {"sessions", {StoredSession(5, "old", "run-old")}}});
  // Here the stop is confirmed by a session that is still found, reported as Completed with a
  // device release time, and not by a 404.
  devices_.SetDetail(
      "old", Reply::Json({{"id", "old"},
                          {"org_id", "org-1"},
                          {"status", "Completed"},
                          {"source_metadata", {{"device_released_at", "2026-01-01T00:10:00Z"}}}}));
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  ASSERT_TRUE(m.SyncSessions(ctx_).ok());
  EXPECT_EQ(m.SessionCount(), 0u);
  EXPECT_EQ(m.ActiveIndex(), -1);
  json stored = ReadStore(dir_);
  EXPECT_EQ(stored["next_index"], 0);
  EXPECT_EQ(stored["active"], -1);
}

TEST_F(SessionSyncTest, HardFailuresChangeNothing) {
  WriteStore(dir_, {{"active", 0}, {"next_index", 1}, {"sessions", {StoredSession(0, "s", "r")}}});
  // The raw text is compared, so even a rewrite with equal content but other formatting would be
  // noticed.
  std::string before = dir_.Read(".tamso/device-sessions.json");
  devices_.SetValidateKey(Reply::Error(401, "invalid key"));
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  Status synced = m.SyncSessions(ctx_);
  ASSERT_FALSE(synced.ok());
  EXPECT_THAT(synced.error().text(), ::testing::StartsWith("failed to validate API key: "));
  EXPECT_EQ(dir_.Read(".tamso/device-sessions.json"), before);

  // With a cached organisation the key failure is only a debug line.
  m.SetOrgInfo("org-cached", "");
  // The key check still answers 401, but with org-cached set the sync gets as far as this request,
  // and its failure is the one that ends the sync.
  svc_.Script("GET", "/api/v1/execution/device-sessions/active", {Reply::Error(400, "bad org")});
  synced = m.SyncSessions(ctx_);
  ASSERT_FALSE(synced.ok());
  EXPECT_THAT(synced.error().text(), ::testing::StartsWith("failed to fetch active sessions: "));
  EXPECT_EQ(svc_.Requests("GET", FakeDevices::kActive).back().Query("org_id"), "org-cached");
  EXPECT_EQ(dir_.Read(".tamso/device-sessions.json"), before);

  // With no services at all the sync returns an error and must not dereference the null pointer.
  DeviceSessionManager offline(nullptr, dir_.path());
  EXPECT_EQ(offline.SyncSessions(ctx_).error().text(), "no API client configured");
}

// The steps build on each other: the table goes from two sessions to three, and the failed
// attaches after that must leave it alone.
TEST_F(SessionSyncTest, AttachBySessionID) {
  WriteStore(dir_, {{"active", 0},
                    {"next_index", 2},
                    {"sessions", {StoredSession(0, "s0", "r0"), StoredSession(1, "s1", "r1")}}});
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  ASSERT_TRUE(m.LoadPersistedSession().ok());

  // Known: only the active index changes.
  auto known = m.AttachBySessionID(ctx_, "s1");
  ASSERT_TRUE(known.ok()) << known.error().text();
  EXPECT_EQ(known->Index, 1);
  EXPECT_EQ(ReadStore(dir_)["active"], 1);
  // A session already in the table is attached without asking the service for its details.
  EXPECT_EQ(svc_.Count("GET", FakeDevices::kDetail), 0u);

  // The detail has no platform and run-new has no worker address. Attaching still succeeds, with
  // "unknown" and an empty address, whereas the sync adopts only reachable sessions.
  devices_.SetDetail("0123456789-new", Reply::Json({{"id", "0123456789-new"},
                                                    {"org_id", "org-1"},
                                                    {"status", "running"},
                                                    {"workflow_run_id", "run-new"},
                                                    {"started_at", "2026-02-03T04:05:06Z"}}));
  auto attached = m.AttachBySessionID(ctx_, "0123456789-new");
  ASSERT_TRUE(attached.ok()) << attached.error().text();
  EXPECT_EQ(attached->Index, 2);
  EXPECT_EQ(attached->Session.Platform, "unknown");
  EXPECT_EQ(attached->Session.WorkerBaseURL, "");
  EXPECT_EQ(base::FormatRFC3339(attached->Session.StartedAt), "2026-02-03T04:05:06Z");
  EXPECT_FALSE(m.IsOwned(2));
  EXPECT_EQ(m.ActiveIndex(), 2);
  json stored = ReadStore(dir_);
  EXPECT_EQ(stored["active"], 2);
  EXPECT_EQ(stored["sessions"].size(), 3u);

  devices_.SetDetail(
      "abcdefgh-done",
      Reply::Json({{"id", "abcdefgh-done"}, {"org_id", "org-1"}, {"status", "Completed"}}));
  auto done = m.AttachBySessionID(ctx_, "abcdefgh-done");
  ASSERT_FALSE(done.ok());
  // Messages show the first eight characters of the id: abcdefgh-done becomes abcdefgh, and
  // queued-123 below becomes queued-1.
  EXPECT_EQ(done.error().text(), "session abcdefgh is in terminal state: Completed");
  devices_.SetDetail(
      "queued-123", Reply::Json({{"id", "queued-123"}, {"org_id", "org-1"}, {"status", "queued"}}));
  EXPECT_EQ(m.AttachBySessionID(ctx_, "queued-123").error().text(),
            "session queued-1 has no workflow run ID (may still be queued)");
  EXPECT_THAT(m.AttachBySessionID(ctx_, "missing").error().text(),
              ::testing::StartsWith("session not found or not accessible: "));
  // None of the three failed attaches moved the active index.
  EXPECT_EQ(m.ActiveIndex(), 2);

  // Resolving builds a record without registering it.
  auto resolved = m.ResolveSessionByID(ctx_, "0123456789-new");
  ASSERT_TRUE(resolved.ok());
  // This id is already in the table at index 2, yet the resolved record has -1, the mark of a
  // record that is not registered.
  EXPECT_EQ(resolved->Index, -1);
  EXPECT_EQ(m.SessionCount(), 3u);
}

TEST_F(SessionSyncTest, AttachFailsWhenNothingWasSaved) {
  devices_.SetDetail("new-session", Reply::Json({{"id", "new-session"},
                                                 {"org_id", "org-1"},
                                                 {"status", "running"},
                                                 {"workflow_run_id", "run-new"}}));
  ASSERT_EQ(::mkdir(dir_.Path(".tamso").c_str(), 0700), 0);
  // A directory in place of the store file makes the save fail, even for a user whom file
  // permissions would not stop.
  ASSERT_EQ(::mkdir(dir_.Path(".tamso/device-sessions.json").c_str(), 0700), 0);
  DeviceSessionManager m(testing::ServicesOf(client_), dir_.path());
  auto attached = m.AttachBySessionID(ctx_, "new-session");
  ASSERT_FALSE(attached.ok());
  // The failed save must also undo the registration, or the table would hold a session that the
  // store does not know.
  EXPECT_EQ(m.SessionCount(), 0u);
  EXPECT_EQ(m.ActiveIndex(), -1);
}

}  // namespace
}  // namespace tamso::device
