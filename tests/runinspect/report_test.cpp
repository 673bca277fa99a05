/*
 * Checks fetching of run reports and their artifacts against a fake service and fake storage
 * running in the test. The first fixture covers single downloads: unpacking, the size ceiling, the
 * time limit and the cache kept per task. The second covers the calls that begin with an
 * api::Client: the report, its device state, the device log address and whether a run is live.
 * Tests change the fake's answers between calls to see what the code under test does next.
 */
#include "runinspect/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/reports.h"
#include "platform/http/http.h"
#include "runinspect/run_cache.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::runinspect {
namespace {

using harness::FakeService;
using harness::Reply;
using json = nlohmann::json;

// Each test gets its own service and temporary directory, so request counts and cache files start
// from nothing.
class ArtifactFetchTest : public ::testing::Test {
 protected:
  // The directory is not created here. Tests rely on that when they check that it does not exist
  // afterwards.
  std::string cache() const { return (std::filesystem::path(home_.path()) / "cache").string(); }
  // Puts the bytes into the fake storage and returns the address to fetch them from.
  std::string store(const std::string& key, const std::string& bytes) {
    svc_.storage().PutObject(key, bytes);
    return svc_.storage().GetURL(key);
  }
  // Counts the reads that reached storage, which is how a cache hit is told from a download.
  size_t storageGets() const { return svc_.Count("GET", "/storage/{key...}"); }
  // The file name is fixed to network.json, so two calls share a cache entry when the task is the
  // same. Tests that need a fresh download pass another task. The null client argument leaves the
  // choice of HTTP client to the function.
  base::Result<std::string> fetch(const std::string& url, std::string_view task = "task-1",
                                  bool gunzip = true, int64_t ceiling = kArtifactByteCeiling) {
    return FetchArtifactBytes(base::Background(), url, nullptr, cache(), task, "network.json",
                              gunzip, ceiling);
  }

  FakeService svc_;
  harness::TempDir home_;
};

TEST_F(ArtifactFetchTest, GunzipsCachesAndServesLaterReadsFromTheCache) {
  std::string url = store("runs/t/net.json.gz", harness::Gzip("{\"requests\":[]}"));
  auto first = fetch(url);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(*first, "{\"requests\":[]}");
  // The cached file must be readable and writable by its owner alone (0600), and the task
  // directory closed to others (0700).
  struct stat st {};
  ASSERT_EQ(::stat((cache() + "/task-1/network.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((cache() + "/task-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The presigned address now refuses; the cache answers without a request.
  svc_.On("GET", "/storage/{key...}", Reply::Status(403));
  size_t before = storageGets();
  auto second = fetch(url);
  ASSERT_TRUE(second.ok());
  // The cache holds the unpacked text, so the second read equals the first without another gunzip.
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(storageGets(), before);
}

TEST_F(ArtifactFetchTest, PresignedRequestsCarryNoCredentials) {
  std::string url = store("a.gz", harness::Gzip("x"));
  ASSERT_TRUE(fetch(url).ok());
  auto reqs = svc_.Requests("GET", "/storage/{key...}");
  ASSERT_EQ(reqs.size(), 1u);
  // A presigned address carries its own authorisation in the URL, so the API key must not be sent
  // along to storage.
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
}

TEST_F(ArtifactFetchTest, StatusOtherThan200Fails) {
  // A 204 is a success in HTTP terms but brings no artifact, so it has to fail like the others.
  // Each status uses its own task id, which keeps the cases apart in the cache.
  for (int status : {403, 204, 404}) {
    svc_.On("GET", "/blob", Reply::Text("", status));
    auto r = fetch(svc_.url() + "/blob", "t" + std::to_string(status));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "download artifact: HTTP " + std::to_string(status) +
                                    " (presigned URL may have expired — re-fetch report)");
  }
}

TEST_F(ArtifactFetchTest, LiveAddressesAreNeverCachedNorReadFromTheCache) {
  // Plant a different text under the very task and file name that the fetches use. Reading the
  // cache would return "stale", and writing it would replace that text; the checks below rule out
  // both.
  writeRunCacheFile(cache(), "task-1", "network.json", "stale");
  std::string url = store("runs/t/live/net.jsonl", harness::Gzip("fresh"));
  // The rule hangs on "/live/" in the address, so make sure first that the fake storage keeps the
  // key's path in its URL.
  ASSERT_NE(url.find("/live/"), std::string::npos);
  EXPECT_EQ(fetch(url).value(), "fresh");
  EXPECT_EQ(fetch(url).value(), "fresh");
  // Two fetches, two requests: the artifact of a running task can still grow, so an earlier copy
  // must not be served.
  EXPECT_EQ(storageGets(), 2u);
  EXPECT_EQ(readRunCacheFile(cache(), "task-1", "network.json").value_or(""), "stale");
}

TEST_F(ArtifactFetchTest, UnsafeTaskIdsTurnTheCacheOff) {
  std::string url = store("x.gz", harness::Gzip("bytes"));
  // These ids would name the cache root or its parent, add a path level, cut the name short or
  // leave it empty. The explicit length 3 keeps the zero byte inside the string; a plain literal
  // would end at "a".
  for (const std::string& task :
       std::vector<std::string>{"..", ".", "a/b", "a\\b", std::string("a\0b", 3), std::string()}) {
    SCOPED_TRACE(task);
    EXPECT_EQ(fetch(url, task).value(), "bytes");
  }
  // The download still works for such ids, but not even the root directory may be created.
  EXPECT_FALSE(std::filesystem::exists(cache()));
  // An empty cache root also turns the cache off without failing the fetch.
  auto no_root = FetchArtifactBytes(base::Background(), url, nullptr, "", "t", "f", true);
  EXPECT_EQ(no_root.value(), "bytes");
}

TEST_F(ArtifactFetchTest, SymlinkedCacheDirectoriesAreNotUsed) {
  std::filesystem::create_directories(std::filesystem::path(home_.path()) / "elsewhere");
  // The cache root itself is a link to an existing directory. Following it would write artifacts
  // elsewhere, so the fetch must return its bytes and leave the target empty.
  std::filesystem::create_directory_symlink(std::filesystem::path(home_.path()) / "elsewhere",
                                            cache());
  std::string url = store("x.gz", harness::Gzip("bytes"));
  EXPECT_EQ(fetch(url).value(), "bytes");
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(home_.path()) / "elsewhere"));
}

// The boundary is checked at a small ceiling: the real one is 256 MiB, whose
// transfer under the sanitizers takes the better part of a minute.
TEST_F(ArtifactFetchTest, TheCeilingIsInclusive) {
  EXPECT_EQ(kArtifactByteCeiling, 256 * 1024 * 1024);
  constexpr int64_t kCeiling = 100000;
  const std::string exact(static_cast<size_t>(kCeiling), 'a');
  // For gzip the limit applies to the unpacked size: a run of equal letters packs to far less than
  // 100000 bytes, yet one letter more is refused.
  for (bool gunzip : {true, false}) {
    SCOPED_TRACE(gunzip ? "gzip" : "plain");
    const std::string tag = gunzip ? "gz" : "plain";
    auto body = [&](const std::string& bytes) { return gunzip ? harness::Gzip(bytes) : bytes; };
    std::string url = store("exact." + tag, body(exact));
    auto ok = fetch(url, "exact-" + tag, gunzip, kCeiling);
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    EXPECT_EQ(ok->size(), exact.size());
    EXPECT_TRUE(readRunCacheFile(cache(), "exact-" + tag, "network.json"));

    // One byte over, 100001. The refusal must also leave no cache entry, or a later read could
    // return a cut artifact as if it were whole.
    std::string over = store("over." + tag, body(exact + "a"));
    auto refused = fetch(over, "over-" + tag, gunzip, kCeiling);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(),
              "artifact exceeds 100000 byte ceiling — likely corrupt or unexpectedly large");
    EXPECT_FALSE(readRunCacheFile(cache(), "over-" + tag, "network.json"));
  }
}

TEST_F(ArtifactFetchTest, PlainBodiesAndBadGzip) {
  std::string plain = store("plain.txt", "hello logs");
  EXPECT_EQ(fetch(plain, "p", false).value(), "hello logs");
  // Task "q" differs from "p", so the text cached by the plain fetch cannot answer here and the
  // bytes really go through gunzip.
  auto bad = fetch(plain, "q", true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text().rfind("gunzip: ", 0), 0u) << bad.error().text();
  std::string gz = harness::Gzip(std::string(100000, 'z'));
  // The stored object is itself half a gzip stream, so the HTTP transfer completes and the failure
  // appears while unpacking. It is reported as "read artifact", unlike data that is not gzip at
  // all.
  std::string cut = store("cut.gz", gz.substr(0, gz.size() / 2));
  auto short_read = fetch(cut, "r", true);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().text().rfind("read artifact: ", 0), 0u) << short_read.error().text();
  EXPECT_FALSE(readRunCacheFile(cache(), "r", "network.json"));
}

TEST_F(ArtifactFetchTest, AnInterruptedTransferLeavesNoCacheEntry) {
  std::string body = harness::Gzip(std::string(1 << 20, 'q'));
  // Here the connection is what breaks: the reply ends after a third of the body. The file must
  // not exist even in part, because a later read would take it for a complete artifact.
  svc_.On("GET", "/cut", Reply::Truncated(body, body.size() / 3));
  auto r = fetch(svc_.url() + "/cut", "cut");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(cache() + "/cut/network.json"));
}

TEST_F(ArtifactFetchTest, DownloadsHaveATimeLimit) {
  // The default limit is just checked to be set, since waiting for it would make the test slow.
  // The behaviour is shown with a short one below.
  EXPECT_GT(DefaultArtifactClient().options().timeout.count(), 0);
  svc_.On("GET", "/slow", Reply::Text("late").WithDelay(std::chrono::milliseconds(3000)));
  // The client gives up after 300 ms while the reply takes 3000 ms, which leaves a wide margin on
  // a slow machine.
  platform::http::Client quick(
      platform::http::ClientOptions{.timeout = std::chrono::milliseconds(300)});
  auto r = FetchArtifactBytes(base::Background(), svc_.url() + "/slow", &quick, cache(), "slow",
                              "f", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("download artifact: ", 0), 0u) << r.error().text();
  EXPECT_FALSE(readRunCacheFile(cache(), "slow", "f"));
}

TEST_F(ArtifactFetchTest, EmptyAddressIsNotAvailable) {
  auto r = fetch("");
  ASSERT_FALSE(r.ok());
  // A caller can recognise this error by identity, so a missing artifact can be treated
  // differently from a failed download.
  EXPECT_TRUE(base::Is(r.error(), ErrArtifactNotAvailable()));
  auto d = DownloadArtifactToFile(base::Background(), "", nullptr, cache() + "/x");
  EXPECT_TRUE(base::Is(d.error(), ErrArtifactNotAvailable()));
}

TEST_F(ArtifactFetchTest, DownloadToFileWritesBytesAsServedIntoNewDirectories) {
  std::string gz = harness::Gzip("payload");
  std::string url = store("d.gz", gz);
  // Neither "deep" nor "er" exists yet; the download has to create both.
  std::string out = (std::filesystem::path(home_.path()) / "deep" / "er" / "file.gz").string();
  auto n = DownloadArtifactToFile(base::Background(), url, nullptr, out);
  ASSERT_TRUE(n.ok()) << n.error().text();
  // The file keeps the compressed bytes: the count is the gzip size, not the 7 bytes of "payload".
  EXPECT_EQ(*n, static_cast<int64_t>(gz.size()));
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), gz);

  // The reply breaks off after 1000 of 100000 bytes.
  svc_.On("GET", "/broken", Reply::Truncated(std::string(100000, 'b'), 1000));
  std::string target = (std::filesystem::path(home_.path()) / "deep" / "broken.bin").string();
  auto failed = DownloadArtifactToFile(base::Background(), svc_.url() + "/broken", nullptr, target);
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(std::filesystem::exists(target));
  // Besides the missing target, no file with the temporary prefix may stay in the target's
  // directory after the failure.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(home_.path()) / "deep")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tamso-download-", 0), std::string::npos);
  }
}

// Serves one recorded sample run. Tests edit run_ after it has been added, and the service answers
// with the edited data, so a single field can be changed without building a new run.
class ReportFetchTest : public ::testing::Test {
 protected:
  ReportFetchTest() : artifacts_(svc_), run_(harness::SampleRecordedRun()) { artifacts_.Add(run_); }
  api::Client client() const { return api::Client(svc_.url(), "key"); }

  // Keep this order: members are built as declared, and artifacts_ takes svc_ in its constructor.
  // They are destroyed in reverse, so the service outlives artifacts_.
  FakeService svc_;
  harness::RunArtifactService artifacts_;
  harness::RecordedRun run_;
};

TEST_F(ReportFetchTest, FlattensTheReportContext) {
  auto r = FetchReport(base::Background(), client(), run_.task_id);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->ReportID, "rep-0001");
  EXPECT_EQ(r->StartedAt, "2026-05-01T10:00:00Z");
  EXPECT_EQ(r->CompletedAt, "2026-05-01T10:01:05Z");
  // From 10:00:00 to 10:01:05 is 65 seconds.
  EXPECT_EQ(r->DurationSeconds, 65);
  EXPECT_EQ(r->Success, false);
  ASSERT_EQ(r->Steps.size(), 3u);
  EXPECT_EQ(r->Steps[1].StatusReason, "Cart was empty");
  EXPECT_FALSE(r->DeviceStateURL.empty());
  auto req = svc_.Requests("GET", "/api/v1/reports-v3/reports/by-execution/{id}/context");
  ASSERT_FALSE(req.empty());
  // The query is compared as a whole, so asking for more data, or the same flags in another order,
  // fails here.
  EXPECT_EQ(req[0].raw_query, "include_steps=true&include_actions=false&include_llm_calls=false");
}

TEST_F(ReportFetchTest, SubSecondTimesAreCutNotRounded) {
  // The real gap is 0.2 s. Cutting gives 10:00:00 and 10:00:01, so the duration is 1; rounding
  // would make both 10:00:01 and give 0. The +02:00 offset is kept, not turned into UTC.
  run_.context()["started_at"] = "2026-05-01T10:00:00.900+02:00";
  run_.context()["completed_at"] = "2026-05-01T10:00:01.100+02:00";
  auto r = FetchReport(base::Background(), client(), run_.task_id);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->StartedAt, "2026-05-01T10:00:00+02:00");
  EXPECT_EQ(r->DurationSeconds, 1);
}

TEST_F(ReportFetchTest, NotFoundAndServiceFailures) {
  auto missing = FetchReport(base::Background(), client(), "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().SameAs(ErrReportNotFound()));
  // A 404 with plain text instead of the usual error body must map to the same not-found error.
  svc_.On("GET", "/api/v1/reports-v3/reports/by-execution/bare/context",
          Reply::Text("Not Found", 404));
  EXPECT_TRUE(
      FetchReport(base::Background(), client(), "bare").error().SameAs(ErrReportNotFound()));
  // Other failures are not folded into not-found; they keep a prefix naming the task.
  svc_.On("GET", "/api/v1/reports-v3/reports/by-execution/boom/context", Reply::Error(503, "down"));
  auto down = FetchReport(base::Background(), client(), "boom");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().text().rfind("fetch report for task boom: ", 0), 0u)
      << down.error().text();
  // LoadArtifacts replaces the not-found error with a message meant for the user, without the
  // fetch prefix.
  auto loaded = LoadArtifacts(base::Background(), client(), "nope");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(),
            "no report found for task nope — check the task_id and whether the run has completed");
}

TEST_F(ReportFetchTest, LoadArtifactsReadsDeviceStateAndToleratesItsAbsence) {
  harness::TempDir home;
  // LoadArtifacts takes no cache path and works below the home directory, so HOME must point to a
  // temporary one before the call.
  setenv("HOME", home.path().c_str(), 1);
  auto loaded = LoadArtifacts(base::Background(), client(), run_.task_id);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(loaded->lines.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home.path()) / ".tamso/run-cache" /
                                      run_.task_id / "device_state.jsonl"));
  // The first load left device_state.jsonl in the cache for this task. Without an address in the
  // report the result must still be empty, so that copy is not used in its place.
  run_.context().erase("device_state_url");
  auto bare = LoadArtifacts(base::Background(), client(), run_.task_id);
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->lines.empty());
}

TEST_F(ReportFetchTest, DeviceLogsDescriptor) {
  auto logs = ResolveDeviceLogsURL(base::Background(), client(), run_.report_id);
  ASSERT_TRUE(logs.ok()) << logs.error().text();
  EXPECT_TRUE(logs->compressed);
  // An unknown report id is treated as logs not being available. An empty id gives its own
  // message, because the caller has to fetch the report first.
  EXPECT_TRUE(base::Is(ResolveDeviceLogsURL(base::Background(), client(), "other").error(),
                       ErrArtifactNotAvailable()));
  EXPECT_EQ(ResolveDeviceLogsURL(base::Background(), client(), "").error().text(),
            "report id missing — re-fetch the report first");
  // A descriptor that exists but has an empty address counts as not available too.
  run_.device_logs()["download_url"] = "";
  EXPECT_TRUE(base::Is(ResolveDeviceLogsURL(base::Background(), client(), run_.report_id).error(),
                       ErrArtifactNotAvailable()));
}

TEST_F(ReportFetchTest, Liveness) {
  // A default report has no session id, so the answer is "not live" and the count below proves
  // that the service is not asked.
  Report no_session;
  auto idle = ResolveRunLiveness(base::Background(), client(), &no_session);
  ASSERT_TRUE(idle.ok());
  EXPECT_FALSE(idle->Live);
  EXPECT_EQ(svc_.Count("GET", "/api/v1/execution/device-sessions/{id}"), 0u);
  // The status arrives with spaces and a capital letter; it has to be trimmed and lower-cased
  // before it is compared.
  run_.session()["status"] = "  Running ";
  // With no platform in the session, the one from the report is used, also lower-cased: "IOS"
  // becomes "ios".
  run_.session().erase("platform");
  Report r;
  r.SessionID = run_.session_id;
  r.Platform = "IOS";
  auto live = ResolveRunLiveness(base::Background(), client(), &r);
  ASSERT_TRUE(live.ok()) << live.error().text();
  EXPECT_TRUE(live->Live);
  EXPECT_EQ(live->Status, "running");
  EXPECT_EQ(live->Platform, "ios");
}

}  // namespace
}  // namespace tamso::runinspect
