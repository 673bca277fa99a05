/*
 * Drives the dev status file through its write and update functions and checks what ends up on
 * disk, each fixture test in a temporary directory of its own. Status goes from a context and a
 * rebuild result into JSON, then comes back decoded as devStatus, or as an ordered tree where a
 * test must tell an absent key from an empty one. Order matters: an idle or started write has to
 * create the file before the updaters have anything to change, and a later write takes history and
 * metadata from the file it replaces.
 */
#include "devloop/status_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/json/codec.h"
#include "base/json/value.h"
#include "device/session.h"
#include "hotreload/hotreload.h"
#include "platform/fs/fs.h"
#include "support/temp_dirs.h"

namespace tamso::devloop {
namespace {

using harness::TempDir;

// Returns bare names in a set, so comparing with the one expected name also catches leftover temp
// or backup files, whatever order the directory lists them in.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

// gtest builds a new fixture for each test, so sources, steps or files changed by one test do not
// reach the next.
class DevStatusFileTest : public ::testing::Test {
 protected:
  privateRuntimePath path() const { return {root.path(), ".tamso/dev-sessions/ctx/status.json"}; }
  std::string dir() const { return root.Path(".tamso/dev-sessions/ctx"); }
  // A failed read or decode marks the test as failed but still returns a default devStatus, so the
  // caller goes on without dereferencing an error.
  devStatus read() const {
    auto data = readDevStatusFile(path());
    EXPECT_TRUE(data.ok());
    auto decoded = base::json::Decode<devStatus>(data.ok() ? *data : "{}");
    EXPECT_TRUE(decoded.ok());
    return decoded.ok() ? *decoded : devStatus{};
  }
  // Dereferences the read result unchecked, so call it only once the file exists. Key presence
  // stays visible here, which decoding into devStatus would lose.
  base::json::OrderedValue readTree() const {
    auto parsed = base::json::ParseOrdered(*readDevStatusFile(path()));
    return parsed.ok() ? *parsed : base::json::OrderedValue();
  }
  // The context points at the fixture's session member, so a second call with another ID also
  // changes what earlier contexts see. The viewer URL is padded on purpose: the stored value must
  // come out trimmed.
  devStatusContext surroundings(const std::string& sessionID = "sess-1") {
    session.SessionID = sessionID;
    devStatusContext c;
    c.session = &session;
    c.viewerURL = " https://viewer ";
    c.platform = "ios";
    return c;
  }

  TempDir root;
  device::DeviceSession session;
  StatusFileSources sources;
  devStatusFileSteps steps;
  // Holds the default rename so that a replacement can still do the real work. It must stay
  // declared after steps, because members are initialised in declaration order.
  decltype(steps.rename) savedRename = steps.rename;
};

TEST_F(DevStatusFileTest, ReplaceTakesTheBackupRoadWhenTheFirstRenameFails) {
  ASSERT_TRUE(writeDevStatusFile(path(), "old").ok());
  int calls = 0;
  steps.rename = [&](const platform::fs::Dir& d, std::string_view from,
                     std::string_view to) -> base::Status {
    // Only the first call fails, which forces the detour over the backup; the later calls rename
    // for real.
    if (++calls == 1) return base::Error("rename refused");
    return savedRename(d, from, to);
  };
  ASSERT_TRUE(writeDevStatusFile(path(), "new", steps).ok());
  EXPECT_EQ(root.Read(".tamso/dev-sessions/ctx/status.json"), "new");
  EXPECT_EQ(calls, 3);  // temp -> status (refused), status -> backup, temp -> status
  // The backup must be gone as well once the new file is in place.
  EXPECT_EQ(filesIn(dir()), std::set<std::string>{"status.json"});
}

TEST_F(DevStatusFileTest, ReplaceRestoresTheOldFileWhenTheFinalRenameFails) {
  ASSERT_TRUE(writeDevStatusFile(path(), "old").ok());
  steps.rename = [&](const platform::fs::Dir& d, std::string_view from,
                     std::string_view to) -> base::Status {
    // Refuses by source name, not by count: each rename from a temp file fails, while moving the
    // old file aside and back again still works.
    if (from.find(".tmp") != std::string_view::npos) return base::Error("rename refused");
    return savedRename(d, from, to);
  };
  auto st = writeDevStatusFile(path(), "new", steps);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "rename refused");
  EXPECT_EQ(root.Read(".tamso/dev-sessions/ctx/status.json"), "old");
  EXPECT_EQ(filesIn(dir()), std::set<std::string>{"status.json"});
  struct stat s {};
  ::stat((dir() + "/status.json").c_str(), &s);
  // The mask drops the file type bits, leaving the permissions: after the restore only the owner
  // may read and write the file.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST_F(DevStatusFileTest, NoFileMeansNothingToReadAndNothingWritten) {
  EXPECT_FALSE(readDevStatusFile(path()).ok());
  EXPECT_FALSE(readDevStatusSnapshot(path()).has_value());
  // A missing file reads as sequence 0, not as an error.
  EXPECT_EQ(readLastRebuildSeq(path()), 0);
  // These updaters change an existing snapshot. Without one they must return quietly and not
  // create a file, which would hold a partial status with no session behind it.
  appendDevStatusRebuildLog(sources, path(), 16, newDevRebuildLog("info", "x"));
  setDevStatusRemoteJobID(sources, path(), "job");
  setDevStatusBuildProgress(sources, path(), "building", "compile", "m");
  setDevStatusSeedInstalled(sources, path(), "1.0");
  updateBgUploadStatus(sources, path(), "completed");
  EXPECT_FALSE(root.Exists(".tamso/dev-sessions/ctx/status.json"));
}

TEST_F(DevStatusFileTest, RebuildLogKeepsSixteenEntriesAndSkipsRepeats) {
  writeDevStatusRebuildStarted(sources, path(), surroundings(), 1, "ios-dev");
  devStatus started = read();
  EXPECT_EQ(started.state, "building");
  ASSERT_TRUE(started.last_rebuild);
  EXPECT_EQ(started.last_rebuild->status, "running");
  EXPECT_EQ(started.last_rebuild->push_mode, "pending");
  EXPECT_EQ(started.viewer_url, "https://viewer");
  ASSERT_EQ(started.last_rebuild->logs.size(), 2u);
  EXPECT_EQ(started.last_rebuild->logs[1].message, "Build command starting for ios-dev");
  auto tree = readTree();
  // While a rebuild runs, completed_at is written as an empty string and started_at is present;
  // finishing it fills the first and drops the second.
  EXPECT_EQ(tree["last_rebuild"]["completed_at"], "");
  EXPECT_TRUE(tree["last_rebuild"].contains("started_at"));

  appendDevStatusRebuildLog(sources, path(), 16, newDevRebuildLog("info", "step"));
  // Trimmed, this equals the last entry in both kind and text, so it is skipped: two starting
  // lines plus one step stay at 3. The same text as a warning differs in kind and makes 4.
  appendDevStatusRebuildLog(sources, path(), 16, newDevRebuildLog("info", " step "));
  EXPECT_EQ(read().last_rebuild->logs.size(), 3u);
  appendDevStatusRebuildLog(sources, path(), 16, newDevRebuildLog("warning", "step"));
  EXPECT_EQ(read().last_rebuild->logs.size(), 4u);
  for (int i = 0; i < 20; ++i) {
    appendDevStatusRebuildLog(sources, path(), 16,
                              newDevRebuildLog("info", fmt::format("line {}", i)));
  }
  auto logs = read().last_rebuild->logs;
  ASSERT_EQ(logs.size(), 16u);
  EXPECT_EQ(logs.front().message, "line 4");
  EXPECT_EQ(logs.back().message, "line 19");
}

TEST_F(DevStatusFileTest, FinishedRebuildsKeepTheSixteenNewestForTheSameLoopAndSession) {
  writeDevStatusIdle(sources, path(), surroundings());
  devRebuildResult ok;
  // 18 finished rebuilds against a limit of 16 push out seq 1 and 2, so the list runs from 3 to
  // 18, oldest first.
  for (int seq = 1; seq <= 18; ++seq) {
    writeDevStatusRebuildStarted(sources, path(), surroundings(), seq, "");
    writeDevStatus(sources, path(), surroundings(), seq, ok);
  }
  devStatus s = read();
  ASSERT_EQ(s.recent_rebuilds.size(), 16u);
  EXPECT_EQ(s.recent_rebuilds.front().seq, 3);
  EXPECT_EQ(s.recent_rebuilds.back().seq, 18);
  for (const devRebuildInfo& r : s.recent_rebuilds)
    EXPECT_TRUE(r.started_at.empty() && !r.completed_at.empty());

  // Another session starts without history.
  writeDevStatusIdle(sources, path(), surroundings("sess-2"));
  EXPECT_TRUE(read().recent_rebuilds.empty());
}

TEST_F(DevStatusFileTest, MetadataCarriesOverOnlyForTheSameProcessAndSession) {
  writeDevStatusIdle(sources, path(), surroundings());
  // The context passed to the idle writes has no profile or hash, so finding these values after
  // the next write proves they were copied from the file on disk.
  updateDevStatusSnapshot(sources, path(), [](devStatus& s) {
    s.profile = "dev";
    s.build_definition_hash = "h1";
    return true;
  });
  setDevStatusSeedInstalled(sources, path(), " 1.2.3 ");
  writeDevStatusIdle(sources, path(), surroundings());
  devStatus same = read();
  EXPECT_EQ(same.profile, "dev");
  EXPECT_EQ(same.build_definition_hash, "h1");
  EXPECT_TRUE(same.installed_seed);
  EXPECT_EQ(same.seeded_version, "1.2.3");

  // Same process, other session ID: the pid alone does not entitle a write to the old metadata.
  writeDevStatusIdle(sources, path(), surroundings("other-session"));
  devStatus other = read();
  EXPECT_EQ(other.profile, "");
  EXPECT_FALSE(other.installed_seed);

  // A file written by another process carries nothing either.
  devStatus foreign;
  foreign.pid = ::getpid() + 1;
  // The session ID matches the next write, so the pid is what must keep the profile from being
  // carried over.
  foreign.session_id = "sess-1";
  foreign.profile = "theirs";
  ASSERT_TRUE(writeDevStatusFile(path(), *base::json::Encode(foreign)).ok());
  writeDevStatusIdle(sources, path(), surroundings());
  EXPECT_EQ(read().profile, "");
}

TEST_F(DevStatusFileTest, FinishedRebuildRecordsOutcomeBuildStateAndLog) {
  struct Case {
    std::string name;
    devRebuildResult result;
    std::string status, pushMode, buildState, logKind, logMessage;
    bool retryable;
  };
  devRebuildResult capacity;
  // The message decides here: a build error that mentions capacity becomes capacity_blocked, can
  // be retried and is logged as a warning, whereas the failed push below is an error that cannot
  // be retried.
  capacity.buildErr = base::Error("No Capacity left on runners");
  devRebuildResult failed;
  failed.pushErr = base::Error("install failed");
  devRebuildResult skipped;
  skipped.skipped = true;
  devRebuildResult delta;
  delta.usedDelta = true;
  delta.filesChanged = 3;
  Case cases[] = {
      {"capacity", capacity, "build_failed", "full", "capacity_blocked", "warning",
       "No Capacity left on runners", true},
      {"push", failed, "push_failed", "full", "failed", "error", "install failed", false},
      {"skipped", skipped, "skipped", "none", "success", "info",
       "No native file changes detected; skipping device push", false},
      {"delta", delta, "success", "delta", "success", "success", "Rebuild completed", false},
  };
  for (const Case& c : cases) {
    // Each round starts seq 5 afresh, so a case finishes its own running rebuild and not the
    // record left by the case before.
    writeDevStatusRebuildStarted(sources, path(), surroundings(), 5, "");
    writeDevStatus(sources, path(), surroundings(), 5, c.result);
    devStatus s = read();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.state, "idle");
    ASSERT_TRUE(s.last_rebuild && s.build);
    EXPECT_EQ(s.last_rebuild->status, c.status);
    EXPECT_EQ(s.last_rebuild->push_mode, c.pushMode);
    EXPECT_EQ(s.build->state, c.buildState);
    EXPECT_EQ(s.build->retryable, c.retryable);
    // The finished record holds the outcome line alone.
    ASSERT_EQ(s.last_rebuild->logs.size(), 1u);
    EXPECT_EQ(s.last_rebuild->logs[0].kind, c.logKind);
    EXPECT_EQ(s.last_rebuild->logs[0].message, c.logMessage);
    auto tree = readTree();
    // An empty error list is still written as an array, so a reader of the JSON finds the key even
    // after a success.
    EXPECT_EQ(tree["last_rebuild"]["build_errors"], base::json::OrderedValue::array());
    EXPECT_FALSE(tree["last_rebuild"].contains("started_at"));
    // Only a delta push has a background upload to follow, so the key is absent for the other
    // modes.
    EXPECT_EQ(tree["last_rebuild"].contains("background_upload_status"), c.pushMode == "delta");
  }
  // The delta case is last in the table, so the file now holds a delta rebuild; reordering the
  // cases would change what this update acts on.
  updateBgUploadStatus(sources, path(), "completed");
  EXPECT_EQ(read().last_rebuild->background_upload_status, "completed");
}

// The end of a loop finishes its running rebuild as cancelled, kept with
// the finished ones; a finished rebuild, or another process's file, stays.
TEST_F(DevStatusFileTest, TheEndOfALoopFinishesItsRunningRebuildAsCancelled) {
  writeDevStatusIdle(sources, path(), surroundings());
  writeDevStatusRebuildStarted(sources, path(), surroundings(), 1, "");
  writeDevStatus(sources, path(), surroundings(), 1, devRebuildResult{});
  writeDevStatusRebuildStarted(sources, path(), surroundings(), 2, "android");
  // Set before the loop ends, to show that finishing the rebuild keeps the job ID it already had.
  setDevStatusRemoteJobID(sources, path(), "job-2");
  finishCutShortDevRebuild(sources, path());
  devStatus s = read();
  EXPECT_EQ(s.state, "idle");
  ASSERT_TRUE(s.last_rebuild && s.build);
  EXPECT_EQ(s.last_rebuild->seq, 2);
  EXPECT_EQ(s.last_rebuild->status, "cancelled");
  // A cancelled rebuild counts both as ended and as a failure.
  EXPECT_TRUE(devRebuildTerminal(*s.last_rebuild));
  EXPECT_TRUE(devCockpitFailureStatus(s.last_rebuild->status));
  EXPECT_EQ(s.last_rebuild->error, "the dev loop ended before the rebuild finished");
  EXPECT_EQ(s.last_rebuild->remote_job_id, "job-2");
  EXPECT_GE(s.last_rebuild->duration_ms, 0);
  EXPECT_EQ(s.last_rebuild->logs.back().kind, "warning");
  EXPECT_EQ(s.last_rebuild->logs.back().message, "the dev loop ended before the rebuild finished");
  EXPECT_EQ(s.build->state, "cancelled");
  EXPECT_EQ(s.build->reason, "the dev loop ended before the rebuild finished");
  EXPECT_FALSE(readTree()["last_rebuild"].contains("started_at"));
  // Rebuild 1 finished normally and stays at index 0; the cancelled one is appended after it.
  ASSERT_EQ(s.recent_rebuilds.size(), 2u);
  EXPECT_EQ(s.recent_rebuilds[1].status, "cancelled");

  // Nothing running: nothing written.
  const std::string before = *readDevStatusFile(path());
  // Rebuild 2 is terminal by now. Comparing the whole text would reveal even a changed timestamp.
  finishCutShortDevRebuild(sources, path());
  EXPECT_EQ(*readDevStatusFile(path()), before);

  // A running rebuild of another process is that process's to finish.
  devStatus foreign = s;
  // Apart from the pid this record looks like a running rebuild that the call would finish, so
  // ownership is the one reason left for leaving it alone.
  foreign.pid = ::getpid() + 1;
  foreign.last_rebuild->status = "running";
  foreign.last_rebuild->completed_at.clear();
  ASSERT_TRUE(writeDevStatusFile(path(), *base::json::Encode(foreign)).ok());
  finishCutShortDevRebuild(sources, path());
  EXPECT_EQ(read().last_rebuild->status, "running");
}

TEST_F(DevStatusFileTest, RemoteBuildProgressUpdatesOnlyARunningRebuild) {
  writeDevStatusRebuildStarted(sources, path(), surroundings(), 2, "");
  // Besides storing the trimmed ID, this moves the build to queued in phase remote_queue and logs
  // a line.
  setDevStatusRemoteJobID(sources, path(), " job-9 ");
  devStatus s = read();
  EXPECT_EQ(s.last_rebuild->remote_job_id, "job-9");
  EXPECT_EQ(s.build->state, "queued");
  EXPECT_EQ(s.build->phase, "remote_queue");
  EXPECT_EQ(s.last_rebuild->logs.back().message, "Remote build job job-9 queued");

  // Stripped of its colour codes this message is "Compiling", so the next call repeats it. The
  // repeat is not logged, yet the phase still moves from compile to link, and the entry before
  // "Compiling" is therefore the queued line.
  setDevStatusBuildProgress(sources, path(), "building", " compile ", "\x1b[32mCompiling\x1b[0m");
  setDevStatusBuildProgress(sources, path(), "building", "link", "Compiling");
  s = read();
  EXPECT_EQ(s.build->phase, "link");
  EXPECT_EQ(s.last_rebuild->logs.back().message, "Compiling");
  const size_t count = s.last_rebuild->logs.size();
  EXPECT_EQ(s.last_rebuild->logs[count - 2].message, "Remote build job job-9 queued");

  writeDevStatus(sources, path(), surroundings(), 2, devRebuildResult{});
  // The rebuild has finished, so a late job ID must be dropped; otherwise the idle status would
  // point to a job again.
  setDevStatusRemoteJobID(sources, path(), "job-10");
  EXPECT_EQ(read().build->remote_job_id, "");
}

TEST_F(DevStatusFileTest, RelayRecoveryReplacesTheHotReloadAddressesOnly) {
  hotreload::StartResult recovered{" https://new.tunnel ", "", "relay", "r-2", 8081};
  // No status file exists yet, and a recovery must not create one.
  updateDevStatusHotReloadURLs(sources, path(), &recovered);
  EXPECT_FALSE(root.Exists(".tamso/dev-sessions/ctx/status.json"));

  devStatusContext c = surroundings();
  c.tunnelURL = "https://old.tunnel";
  c.deepLinkURL = "app://old";
  writeDevStatusIdle(sources, path(), c);
  updateDevStatusHotReloadURLs(sources, path(), &recovered);
  // A null result leaves the file as the recovery just wrote it.
  updateDevStatusHotReloadURLs(sources, path(), nullptr);
  devStatus s = read();
  EXPECT_EQ(s.tunnel_url, "https://new.tunnel");
  // The recovery brought no deep link, so the old one is cleared rather than kept beside the new
  // tunnel, and its key disappears from the JSON.
  EXPECT_EQ(s.deep_link_url, "");
  EXPECT_FALSE(readTree().contains("deep_link_url"));
  EXPECT_EQ(s.transport, "relay");
  EXPECT_EQ(s.relay_id, "r-2");
  EXPECT_EQ(s.viewer_url, "https://viewer");
  EXPECT_EQ(s.session_id, "sess-1");
}

TEST_F(DevStatusFileTest, WritesRecordTheRuntimeStatesUnlessGivenAndReportFailures) {
  sources.authBypassState = [] { return base::json::RawJSON{R"({"configured":true})"}; };
  sources.beforeSessionState = [] { return base::json::RawJSON{R"({"state":"done"})"}; };
  std::vector<std::string> warnings;
  sources.warn = [&](std::string_view text) { warnings.emplace_back(text); };

  writeDevStatusIdle(sources, path(), surroundings());
  auto tree = readTree();
  EXPECT_EQ(tree["auth_bypass"]["configured"], true);
  EXPECT_EQ(tree["before_session"]["state"], "done");
  devStatus own = read();
  // A snapshot that already has a value keeps it; the source only fills in what is not given.
  own.auth_bypass = base::json::RawJSON{R"({"state":"own"})"};
  writeDevStatusSnapshot(sources, path(), own);
  EXPECT_EQ(readTree()["auth_bypass"]["state"], "own");
  EXPECT_TRUE(warnings.empty());

  // Without sources nothing is recorded and a failure goes unreported.
  writeDevStatusIdle(StatusFileSources{}, path(), surroundings());
  EXPECT_FALSE(readTree().contains("auth_bypass"));

  // A link on the way to the file: nothing is written there and the failure
  // is reported.
  TempDir elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), root.Path("linked"));
  writeDevStatusIdle(sources, {root.path(), "linked/ctx/status.json"}, surroundings());
  // The write functions return nothing to check, so this callback is how a failure becomes known.
  ASSERT_EQ(warnings.size(), 1u);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix and
  // leaves the cause after it open.
  EXPECT_EQ(warnings[0].rfind("  Failed to write dev status: ", 0), 0u) << warnings[0];
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// Complete escape sequences vanish whole, with a BEL or an ESC backslash ending the title and link
// forms. An unfinished one swallows the rest of the text, while an ESC that opens neither form
// becomes a space and keeps what follows. Tabs, line breaks and other control characters count as
// spaces, and runs of spaces shrink to one, so "a\tb\nc\rd" gives "a b c d".
TEST(DevRebuildLogMessages, Sanitizing) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  plain  ", "plain"},
      {"\x1b[31mred\x1b[0m done", "red done"},
      {"title\x1b]0;window\x07 after", "title after"},
      {"osc\x1b]8;;x\x1b\\link", "osc link"},
      {"a\tb\nc\rd", "a b c d"},
      {"bell\x07 and \x7f delete", "bell and delete"},
      {"unterminated \x1b[12", "unterminated"},
      {"esc\x1bX kept", "esc X kept"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sanitizeDevRebuildLogMessage(c.in), c.want) << c.in;
}

TEST(DevRebuildStatusWords, RunningAndFailureLists) {
  EXPECT_TRUE(devCockpitRebuildRunningStatus(" Preparing "));
  EXPECT_FALSE(devCockpitRebuildRunningStatus("success"));
  // The two checks are not opposites: "preparing" answers true to both, and an empty status is no
  // failure.
  EXPECT_TRUE(devCockpitFailureStatus("preparing"));
  EXPECT_TRUE(devCockpitFailureStatus("build_failed"));
  EXPECT_FALSE(devCockpitFailureStatus(""));
  EXPECT_FALSE(devCockpitFailureStatus("Skipped"));
}

}  // namespace
}  // namespace tamso::devloop
