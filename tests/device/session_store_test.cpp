// The session table and its store: lookups, the merge cycle between
// processes, the file's format, the lock, the migration and damaged stores.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "device/device_test_util.h"
#include "device/session_manager.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "support/recording_sink.h"

namespace tamso::device {
namespace {

using base::Status;
using harness::TempDir;
using nlohmann::json;
using ::testing::HasSubstr;
using testing::MakeSession;
using testing::ReadStore;
using ::testing::StartsWith;
using testing::StoredSession;
using testing::WriteStore;

// Collects the directory's entries whose names contain ".tmp", for checking that a write left no
// temporary file behind. A directory that cannot be opened gives an empty list too.
std::vector<std::string> TempLeftovers(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.find(".tmp") != std::string::npos) out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

// Keeps the order of the input, so comparing the result with a literal list also checks how the
// sessions are sorted.
std::vector<int64_t> Indexes(const std::vector<DeviceSession>& sessions) {
  std::vector<int64_t> out;
  for (const auto& s : sessions)
    out.push_back(s.Index);
  return out;
}

TEST(SessionTableTest, NewManagerIsEmpty) {
  DeviceSessionManager m(nullptr, "");
  EXPECT_EQ(m.ActiveIndex(), -1);
  EXPECT_EQ(m.SessionCount(), 0u);
  EXPECT_FALSE(m.GetActive());
  EXPECT_TRUE(m.ListSessions().empty());
  // An index of -1 asks for the current session instead of a particular one. With an empty table
  // the error tells the caller how to start one.
  auto r = m.ResolveSession(-1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "no active device sessions. Start one with start_device_session(platform='ios') or "
            "start_device_session(platform='android')");
}

TEST(SessionTableTest, LookupsOverALoadedTable) {
  TempDir dir;
  // Indexes 4, 0, 2 and an active index left over from another process.
  WriteStore(dir, {{"active", 5},
                   {"next_index", 5},
                   {"org_id", ""},
                   {"user_email", ""},
                   {"sessions",
                    {StoredSession(4, "s4", "r4"), StoredSession(0, "s0", "r0"), nullptr,
                     StoredSession(2, "s2", "r2")}}});
  DeviceSessionManager m(nullptr, dir.path());
  auto loaded = m.LoadPersistedSession();
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  // The load succeeds but hands back no active session, because the stored active index 5 matches
  // none of the entries 4, 0 and 2.
  EXPECT_FALSE(*loaded);
  EXPECT_FALSE(m.GetActive());
  // The null entry in the stored array is skipped, and the list comes out sorted by index, not in
  // file order.
  EXPECT_EQ(Indexes(m.ListSessions()), (std::vector<int64_t>{0, 2, 4}));
  // With three sessions and an active index that matches none, -1 is ambiguous, so the manager
  // reports that instead of picking one.
  auto multiple = m.ResolveSession(-1);
  ASSERT_FALSE(multiple.ok());
  EXPECT_THAT(multiple.error().text(), StartsWith("multiple sessions active"));
  auto missing = m.ResolveSession(1);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            "no session at index 1. Call list_device_sessions() to see active sessions");
  EXPECT_EQ(m.ResolveSession(2)->SessionID, "s2");

  Status unknown = m.SetActive(7);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "no session at index 7");
  // The refused switch leaves the active index as it was, even though 5 itself names no session.
  EXPECT_EQ(m.ActiveIndex(), 5);

  ASSERT_TRUE(m.SetActive(2).ok());
  EXPECT_EQ(m.GetActive()->SessionID, "s2");
  // A successful switch goes to the store as well, replacing the leftover 5.
  EXPECT_EQ(ReadStore(dir)["active"], 2);
}

TEST(SessionTableTest, TheOnlySessionResolvesWithoutActiveIndex) {
  TempDir dir;
  WriteStore(dir,
             {{"active", -1}, {"next_index", 4}, {"sessions", {StoredSession(3, "s3", "r3")}}});
  DeviceSessionManager m(nullptr, dir.path());
  ASSERT_TRUE(m.LoadPersistedSession().ok());
  // The active index is -1, yet a lone session is unambiguous, so -1 resolves to it.
  EXPECT_EQ(m.ResolveSession(-1)->Index, 3);
  // The fallback to the lone session covers -1 and not an explicit index: asking for 0 fails
  // although index 3 exists.
  EXPECT_EQ(m.ResolveSession(0).error().text(),
            "no session at index 0. Call list_device_sessions() to see active sessions");
}

TEST(SessionStoreTest, FileFormatAndModes) {
  TempDir dir;
  DeviceSessionManager m(nullptr, dir.path());
  // Set before the registration, since the write made there puts these two values into the file
  // compared below.
  m.SetOrgInfo("org-1", "dev@example.com");
  DeviceSession s = MakeSession("s-1", "run-1");
  // One and a half seconds after the start of 2026 in UTC. The store writes the fraction as ".5",
  // without trailing zeros.
  s.LastActivity = base::Time::FromUnix(1767225601, 500000000);
  auto index = m.registerStartedSession(s);
  ASSERT_TRUE(index.ok()) << index.error().text();
  EXPECT_EQ(*index, 0);
  EXPECT_TRUE(m.IsOwned(0));
  EXPECT_EQ(m.ActiveIndex(), 0);

  // Compares the raw text, so key order, indentation and the missing final newline are all part of
  // the format. The idle timeout is in nanoseconds: 900 s becomes 900000000000.
  EXPECT_EQ(dir.Read(".tamso/device-sessions.json"),
            "{\n"
            "  \"active\": 0,\n"
            "  \"next_index\": 1,\n"
            "  \"org_id\": \"org-1\",\n"
            "  \"user_email\": \"dev@example.com\",\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"index\": 0,\n"
            "      \"session_id\": \"s-1\",\n"
            "      \"workflow_run_id\": \"run-1\",\n"
            "      \"worker_base_url\": \"https://worker.example\",\n"
            "      \"viewer_url\": \"\",\n"
            "      \"platform\": \"ios\",\n"
            "      \"started_at\": \"2026-01-01T00:00:00Z\",\n"
            "      \"last_activity\": \"2026-01-01T00:00:01.5Z\",\n"
            "      \"idle_timeout\": 900000000000\n"
            "    }\n"
            "  ]\n"
            "}");
  // Both files are readable and writable by their owner alone. The lock file stays in place after
  // the write is done.
  EXPECT_EQ(testing::FileMode(dir.Path(".tamso/device-sessions.json")), 0600);
  EXPECT_EQ(testing::FileMode(dir.Path(".tamso/device-sessions.lock")), 0600);
  EXPECT_TRUE(TempLeftovers(dir.Path(".tamso")).empty());
}

TEST(SessionStoreTest, AnotherProcessesSessionsKeepTheirIndexes) {
  TempDir dir;
  // Process A holds 0 and 1, with 1 active.
  WriteStore(dir, {{"active", 1},
                   {"next_index", 2},
                   {"org_id", "org-a"},
                   {"user_email", "a@example.com"},
                   {"sessions", {StoredSession(0, "s0", "r0"), StoredSession(1, "s1", "r1")}}});
  // Process B, with an empty table, reserves index 0.
  DeviceSessionManager b(nullptr, dir.path());
  // No load comes first: the registration itself reads the store and merges it into b's empty
  // table.
  auto index = b.registerStartedSession(MakeSession("sb", "rb"));
  ASSERT_TRUE(index.ok()) << index.error().text();
  // On its own b would hand out 0, but the stored next_index is 2, so the new session moves to 2
  // and next_index becomes 3.
  EXPECT_EQ(*index, 2);
  EXPECT_EQ(Indexes(b.ListSessions()), (std::vector<int64_t>{0, 1, 2}));
  // Ownership follows who started the session: the entries merged in from the store are visible to
  // b but not owned by it.
  EXPECT_TRUE(b.IsOwned(2));
  EXPECT_FALSE(b.IsOwned(0));
  // The store already names a valid active session, so starting another one does not take its
  // place.
  EXPECT_EQ(b.ActiveIndex(), 1);
  json stored = ReadStore(dir);
  EXPECT_EQ(stored["active"], 1);
  EXPECT_EQ(stored["next_index"], 3);
  // b was given no organisation of its own, and its write keeps the one already stored.
  EXPECT_EQ(stored["org_id"], "org-a");
  EXPECT_EQ(stored["sessions"].size(), 3u);
}

TEST(SessionStoreTest, AProcessKeepingItsOwnActiveChoiceUsesTheSessionsItStartsOrChooses) {
  TempDir dir;
  // Another process's choice, 1, is active in the store.
  WriteStore(dir, {{"active", 1},
                   {"next_index", 2},
                   {"sessions", {StoredSession(0, "s0", "r0"), StoredSession(1, "s1", "r1")}}});
  DeviceSessionManager m(nullptr, dir.path());
  // From here on the manager's active index may differ from the one in the store. It has made no
  // choice yet, so the next session it starts becomes its choice.
  m.KeepOwnActiveChoice();
  auto first = m.registerStartedSession(MakeSession("sa", "ra"));
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, 2);
  EXPECT_EQ(m.ActiveIndex(), 2);
  EXPECT_EQ(m.ResolveSession(-1)->SessionID, "sa");
  // The shared choice in the store is not this process's to change here.
  EXPECT_EQ(ReadStore(dir)["active"], 1);

  // Later writes keep the choice, and so does a second start.
  ASSERT_TRUE(m.ResetIdleTimer(2).ok());
  // The reset runs another merge with a store that still says 1, and the local choice of 2 has to
  // survive it.
  EXPECT_EQ(m.ActiveIndex(), 2);
  auto second = m.registerStartedSession(MakeSession("sb", "rb"));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 3);
  // The first choice, 2, is still in the table, so the second start does not replace it.
  EXPECT_EQ(m.ActiveIndex(), 2);

  // A switch is this process's choice too, and it is shared.
  ASSERT_TRUE(m.SetActive(0).ok());
  ASSERT_TRUE(m.ResetIdleTimer(2).ok());
  // The reset after the switch forces one more merge, which shows that 0 holds in memory and in
  // the store alike.
  EXPECT_EQ(m.ActiveIndex(), 0);
  EXPECT_EQ(ReadStore(dir)["active"], 0);

  // Another process switches: this one keeps its own choice.
  json stored = ReadStore(dir);
  // Rewrites the file directly to stand for the other process. The reset below then makes m read
  // it.
  stored["active"] = 1;
  WriteStore(dir, stored);
  ASSERT_TRUE(m.ResetIdleTimer(2).ok());
  EXPECT_EQ(m.ActiveIndex(), 0);

  // Once its choice has left the store, the next start is its choice again.
  stored = ReadStore(dir);
  // Removes the first array element, the session at index 0, which is m's current choice.
  stored["sessions"].erase(0);
  WriteStore(dir, stored);
  auto third = m.registerStartedSession(MakeSession("sd", "rd"));
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(m.ActiveIndex(), *third);

  // Without its own choice a process follows the store, as before.
  DeviceSessionManager shared(nullptr, dir.path());
  ASSERT_TRUE(shared.registerStartedSession(MakeSession("sc", "rc")).ok());
  // The store's active index is still 1, as m's latest start did not write its own choice there. A
  // manager in the default mode takes that value over.
  EXPECT_EQ(shared.ActiveIndex(), 1);
}

TEST(SessionStoreTest, AnAddedSessionMergesIntoItsStoredEntry) {
  TempDir dir;
  // The stored entry carries a trace id and a screen width that the record registered below does
  // not set, so the merge has something to preserve.
  json x = StoredSession(4, "S", "run-x");
  x["trace_id"] = "trace-x";
  x["screen_width"] = 1080;
  WriteStore(dir, {{"active", 4}, {"next_index", 5}, {"sessions", {x}}});
  DeviceSessionManager m(nullptr, dir.path());
  DeviceSession again = MakeSession("S", "");
  again.Platform = "";
  auto index = m.registerStartedSession(again);
  ASSERT_TRUE(index.ok());
  // The session id "S" matches the stored entry, so the record takes over index 4 instead of using
  // up next_index 5.
  EXPECT_EQ(*index, 4);
  ASSERT_EQ(m.SessionCount(), 1u);
  DeviceSession merged = *m.GetSession(4);
  // Run id, trace id, width and platform come from the stored entry, while the worker URL given
  // locally is kept.
  EXPECT_EQ(merged.WorkflowRunID, "run-x");
  EXPECT_EQ(merged.TraceID, "trace-x");
  EXPECT_EQ(merged.ScreenWidth, 1080);
  EXPECT_EQ(merged.Platform, "android");
  EXPECT_EQ(merged.WorkerBaseURL, "https://worker.example");  // the local value wins

  // A record whose session id is its run id takes the stored session id.
  DeviceSession byRun = MakeSession("run-x", "run-x");
  // Here the match is made through the run id, as no stored session id equals "run-x". The index
  // is 4 again and no second entry appears.
  ASSERT_EQ(*m.registerStartedSession(byRun), 4);
  EXPECT_EQ(m.GetSession(4)->SessionID, "S");
  EXPECT_EQ(ReadStore(dir)["sessions"].size(), 1u);
}

TEST(SessionStoreTest, PersistenceDisabledWritesNothing) {
  TempDir dir;
  DeviceSessionManager m(nullptr, dir.path());
  // Must precede the first registration, which would otherwise write the store.
  m.DisablePersistence();
  ASSERT_TRUE(m.registerStartedSession(MakeSession("a", "ra")).ok());
  ASSERT_TRUE(m.registerStartedSession(MakeSession("b", "rb")).ok());
  ASSERT_TRUE(m.SetActive(1).ok());
  EXPECT_EQ(m.ActiveIndex(), 1);
  // Not even the directory is created, so there is no lock file either. Indexes and the active
  // choice work from memory alone.
  EXPECT_FALSE(dir.Exists(".tamso"));
}

TEST(SessionStoreTest, TheOlderSingleSessionFileIsMigrated) {
  TempDir dir;
  // The older file holds one bare session object, without the list, active index or next_index of
  // the current store.
  json old = StoredSession(7, "s-old", "r-old");
  dir.Write(".tamso/device-session.json", old.dump());
  DeviceSessionManager m(nullptr, dir.path());
  auto active = m.LoadPersistedSession();
  ASSERT_TRUE(active.ok());
  ASSERT_TRUE(*active);
  // The migrated session is numbered afresh: its old index 7 becomes 0, and next_index follows as
  // 1.
  EXPECT_EQ((*active)->Index, 0);
  EXPECT_EQ((*active)->SessionID, "s-old");
  // The old file goes once its session is in the new store.
  EXPECT_FALSE(dir.Exists(".tamso/device-session.json"));
  json stored = ReadStore(dir);
  EXPECT_EQ(stored["active"], 0);
  EXPECT_EQ(stored["next_index"], 1);
  EXPECT_EQ(stored["sessions"][0]["session_id"], "s-old");
}

TEST(SessionStoreTest, AStoreThatIsNotJSONIsMovedAsideBeforeTheNextWrite) {
  TempDir dir;
  // Cut off inside the sessions array, so it cannot be parsed.
  dir.Write(".tamso/device-sessions.json", "{\"active\": 0, \"sessions\": [", 0600);
  DeviceSessionManager m(nullptr, dir.path());
  harness::RecordingSink out;
  // Attached before the registration, because that write is what moves the damaged file and issues
  // the warning.
  m.SetProgressSink(&out);
  // Reading treats it as absent.
  auto loaded = m.LoadPersistedSession();
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(*loaded);
  ASSERT_TRUE(m.registerStartedSession(MakeSession("a", "ra")).ok());
  EXPECT_EQ(ReadStore(dir)["sessions"].size(), 1u);
  // The damaged content is kept beside it.
  bool kept = false;
  std::string aside;
  if (DIR* d = opendir(dir.Path(".tamso").c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // A prefix test: rfind starting at 0 can match at the beginning only. The rest of the name
      // is not known in advance, hence the directory scan.
      if (name.rfind("device-sessions.json.corrupt-", 0) == 0) {
        kept = dir.Read(".tamso/" + name) == "{\"active\": 0, \"sessions\": [";
        // Remembered for the check of the warning, which has to name the exact file the content
        // went to.
        aside = dir.Path(".tamso/" + name);
      }
    }
    closedir(d);
  }
  EXPECT_TRUE(kept);
  // The move is told to the manager's sink, naming both files.
  EXPECT_EQ(out.lines(), std::vector<std::string>{"warning: The device session store " +
                                                  dir.Path(".tamso/device-sessions.json") +
                                                  " was not valid JSON; it was moved to " + aside});
}

TEST(SessionStoreTest, AStoreThatCannotBeReadIsAnError) {
  TempDir dir;
  // A directory where the store file should be.
  ASSERT_EQ(::mkdir(dir.Path(".tamso").c_str(), 0700), 0);
  // A directory at this path exists but cannot be read as a file. That is an error, unlike an
  // absent or unparsable store, which counts as empty.
  ASSERT_EQ(::mkdir(dir.Path(".tamso/device-sessions.json").c_str(), 0700), 0);
  DeviceSessionManager m(nullptr, dir.path());
  EXPECT_FALSE(m.LoadPersistedSession().ok());
  auto index = m.registerStartedSession(MakeSession("a", "ra"));
  ASSERT_FALSE(index.ok());
  EXPECT_THAT(index.error().text(), HasSubstr("read device session store"));
  // Nothing is kept of the failed registration.
  EXPECT_EQ(m.SessionCount(), 0u);
  // The index that was reserved is given back, so a later successful registration would start from
  // 0 again.
  EXPECT_EQ(m.NextIndex(), 0);
  EXPECT_EQ(m.ActiveIndex(), -1);
  EXPECT_TRUE(TempLeftovers(dir.Path(".tamso")).empty());
}

TEST(SessionStoreTest, SetActiveReportsAStoreThatCouldNotBeWritten) {
  TempDir dir;
  WriteStore(dir, {{"active", 0},
                   {"next_index", 2},
                   {"sessions", {StoredSession(0, "s0", "r0"), StoredSession(1, "s1", "r1")}}});
  DeviceSessionManager m(nullptr, dir.path());
  ASSERT_TRUE(m.LoadPersistedSession().ok());
  // Swaps the file for a directory after the load, so the table is filled but the store access
  // inside SetActive fails.
  ASSERT_EQ(::unlink(dir.Path(".tamso/device-sessions.json").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.Path(".tamso/device-sessions.json").c_str(), 0700), 0);
  Status set = m.SetActive(1);
  ASSERT_FALSE(set.ok());
  // The switch is undone in memory when it cannot be stored, so the table does not claim a choice
  // other processes cannot see.
  EXPECT_EQ(m.ActiveIndex(), 0);
}

TEST(SessionStoreTest, ALockHeldElsewhereDelaysOrFailsTheWrite) {
  TempDir dir;
  // flock creates a missing lock file but not its directory, so the directory has to exist before
  // the holder starts.
  ASSERT_EQ(::mkdir(dir.Path(".tamso").c_str(), 0700), 0);
  std::string lock = dir.Path(".tamso/device-sessions.lock");
  DeviceSessionManager m(nullptr, dir.path());

  // Starts a separate process that keeps the lock for the given number of seconds. The caller must
  // wait for the returned process before the next block takes its turn.
  auto hold = [&](const char* seconds) {
    auto p = platform::proc::Process::Start(
        platform::proc::MakeCommand({"flock", lock, "sleep", seconds}));
    EXPECT_TRUE(p.ok());
    // Wait until flock holds the lock.
    for (int i = 0; i < 200; ++i) {
      auto fd = platform::fs::TryLock(lock);
      // A successful call without a descriptor means that someone else has the lock. Until then
      // the loop retries every 10 ms, for about 2 s at most.
      if (fd.ok() && !*fd) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::move(*p);
  };

  {
    // Six seconds outlast the manager's wait of 5 s, so the registration has to give up.
    auto holder = hold("6");
    auto start = std::chrono::steady_clock::now();
    auto index = m.registerStartedSession(MakeSession("a", "ra"));
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().text(),
              "lock device session store: timed out after 5s waiting for the session store lock " +
                  lock + "; another tamso process may be stuck");
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    // The upper bound lies below the holder's 6 s, which shows that the call ended by its own
    // time-out and not because the lock came free.
    EXPECT_LT(waited, std::chrono::milliseconds(5900));
    (void)holder.Wait();
  }
  {
    // One second is well within the 5 s wait, so this registration is delayed but succeeds.
    auto holder = hold("1");
    auto index = m.registerStartedSession(MakeSession("b", "rb"));
    ASSERT_TRUE(index.ok()) << index.error().text();
    (void)holder.Wait();
  }
  EXPECT_TRUE(TempLeftovers(dir.Path(".tamso")).empty());
}

// Two processes register 200 sessions each in one store at the same time.
TEST(SessionStoreTest, TwoProcessesConverge) {
  TempDir dir;
  // Both drivers are started before either is waited for, so that their writes overlap.
  std::vector<platform::proc::Process> drivers;
  for (const char* prefix : {"a", "b"}) {
    // The driver takes the store's directory, a prefix for its session ids and the number of
    // sessions to register.
    auto p = platform::proc::Process::Start(
        platform::proc::MakeCommand({TAMSO_DEVICE_STORE_DRIVER, dir.path(), prefix, "200"}));
    ASSERT_TRUE(p.ok()) << p.error().text();
    drivers.push_back(std::move(*p));
  }
  for (auto& p : drivers) {
    auto state = p.Wait();
    ASSERT_TRUE(state.ok());
    EXPECT_TRUE(state->success()) << state->Text();
  }
  json stored = ReadStore(dir);
  // Sets drop duplicates: 400 distinct ids mean no process overwrote the other's entries, and 400
  // distinct indexes mean none was handed out twice.
  std::set<std::string> ids;
  std::set<int64_t> indexes;
  for (const json& s : stored["sessions"]) {
    ids.insert(s["session_id"].get<std::string>());
    indexes.insert(s["index"].get<int64_t>());
  }
  EXPECT_EQ(ids.size(), 400u);
  EXPECT_EQ(indexes.size(), 400u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(ids.count("a-" + std::to_string(i))) << i;
    EXPECT_TRUE(ids.count("b-" + std::to_string(i))) << i;
  }
  // Together with the 400 distinct indexes this leaves no gaps: 2 x 200 registrations use 0 to
  // 399.
  EXPECT_EQ(stored["next_index"], 400);
  EXPECT_TRUE(TempLeftovers(dir.Path(".tamso")).empty());
}

}  // namespace
}  // namespace tamso::device
