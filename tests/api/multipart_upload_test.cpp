/*
 * Exercises resumable multipart uploads of build artifacts at three levels: the pure helper
 * functions, the record files kept under the home directory, and whole uploads against a fake
 * service with its own storage. A full run hashes the file, looks for a saved record, starts or
 * resumes the upload, sends parts in parallel, completes the object in storage and then creates
 * the build. The upload tests replace the reply to one of these steps and afterwards compare the
 * request log, the stored object and the record. Permanent failures are expected to abort the
 * storage upload and delete the record, while interruptions leave both in place so that the next
 * run can continue. The fixtures point HOME at a temporary directory, which is how the code under
 * test and the checks come to share the same record files.
 */
#include "api/multipart_upload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "api/errors.h"
#include "api/storage.h"
#include "api/upload_build.h"
#include "api/upload_fixture.h"
#include "base/encoding.h"
#include "base/text.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "support/shell_command.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::api {
namespace {

using namespace std::chrono_literals;
using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using harness::TempDir;
using testing::DebugLines;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::MultipartService;
using testing::ScopedEnv;
using ::testing::UnorderedElementsAre;
using testing::UploadClient;

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

// ---- Pieces ----

TEST(MultipartPieces, PartLengths) {
  // Part numbers start at 1, and a number outside the file gives length 0. For 20 MiB in 8 MiB
  // parts, part 3 starts at 16 MiB and gets the remaining 4 MiB, while part 4 would start at 24
  // MiB and gets 0. The rows with 10 and 20 show that an exact multiple has no extra short part at
  // its end.
  struct Case {
    int64_t part_size;
    int number;
    int64_t file_size;
    int64_t want;
  } cases[] = {
      {8 * MiB, 1, 20 * MiB, 8 * MiB},
      {8 * MiB, 2, 20 * MiB, 8 * MiB},
      {8 * MiB, 3, 20 * MiB, 4 * MiB},
      {8 * MiB, 4, 20 * MiB, 0},
      {8 * MiB, 0, 20 * MiB, 0},
      {0, 1, 20 * MiB, 0},
      {10, 2, 20, 10},
      {10, 3, 20, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partLength(c.part_size, c.number, c.file_size), c.want)
        << c.part_size << " " << c.number << " " << c.file_size;
  }
}

TEST(MultipartPieces, PartTimeLimitGrowsWithThePart) {
  using std::chrono::seconds;
  // The expected values fit 120 s plus one second for each full 32768 bytes, with a floor of 600
  // s. 64 MiB gives 2048 + 120 = 2168 and 16 MiB gives 512 + 120 = 632. 15761408 bytes are exactly
  // 481 * 32768, so that size is the first to rise above the floor, and one byte less still gives
  // 600.
  EXPECT_EQ(partUploadAttemptTimeout(64 * MiB), seconds(2168));
  EXPECT_EQ(partUploadAttemptTimeout(16 * MiB), seconds(632));
  EXPECT_EQ(partUploadAttemptTimeout(15761407), seconds(600));
  EXPECT_EQ(partUploadAttemptTimeout(15761408), seconds(601));
  EXPECT_EQ(partUploadAttemptTimeout(1), seconds(600));
}

TEST(MultipartPieces, ConcurrencyFromTheEnvironment) {
  // The default is 4 and the ceiling 64. An unset or blank value takes the default silently, and
  // 200 is lowered to 64 silently too. Zero, negative, non-numeric and overflowing values also
  // give 4, but leave a debug line so that a mistyped setting can be noticed.
  struct Case {
    std::optional<std::string> value;
    int want;
    bool debug;
  } cases[] = {
      {std::nullopt, 4, false}, {"", 4, false},   {"  ", 4, false},
      {" 8 ", 8, false},        {"+3", 3, false}, {"200", 64, false},
      {"64", 64, false},        {"0", 4, true},   {"-2", 4, true},
      {"many", 4, true},        {"3x", 4, true},  {"99999999999999999999", 4, true},
  };
  for (const auto& c : cases) {
    DebugLines debug;
    ScopedEnv env({{"TAMSO_UPLOAD_CONCURRENCY", c.value}});
    EXPECT_EQ(uploadConcurrency(), c.want) << c.value.value_or("(unset)");
    if (c.debug) {
      // The message quotes the trimmed value. Each row that expects a debug line holds a value, so
      // the optional can be dereferenced here.
      std::string trimmed(base::text::TrimSpace(*c.value));
      EXPECT_THAT(debug.lines(),
                  ElementsAre("ignoring invalid TAMSO_UPLOAD_CONCURRENCY=\"" + trimmed + "\""));
    } else {
      EXPECT_TRUE(debug.lines().empty()) << debug.Joined();
    }
  }
}

TEST(MultipartPieces, CompletionDocument) {
  // The parts go in as 3, 1, 2 and must come out in ascending order, since parallel workers finish
  // in no fixed order and S3 requires sorted part numbers. The double quotes belong to the ETag
  // itself, so they are escaped and kept rather than stripped.
  auto doc = encodeCompleteMultipartUpload({{3, "\"c3\""}, {1, "\"a<1>&\""}, {2, "\"b2\""}});
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc,
            "<CompleteMultipartUpload>"
            "<Part><PartNumber>1</PartNumber><ETag>&#34;a&lt;1&gt;&amp;&#34;</ETag></Part>"
            "<Part><PartNumber>2</PartNumber><ETag>&#34;b2&#34;</ETag></Part>"
            "<Part><PartNumber>3</PartNumber><ETag>&#34;c3&#34;</ETag></Part>"
            "</CompleteMultipartUpload>");
}

TEST(MultipartPieces, PlanCoverage) {
  // Three parts of 8 MiB hold exactly 24 MiB, which is enough; a 30 MiB file would leave 6 MiB
  // without a part. The three refusals after that use a file of one byte, so the zero part size,
  // zero count or empty id has to be the reason and not a lack of room.
  EXPECT_TRUE(multipartPlanCovers(8 * MiB, 3, "u", 24 * MiB));
  EXPECT_FALSE(multipartPlanCovers(8 * MiB, 3, "u", 30 * MiB));
  EXPECT_FALSE(multipartPlanCovers(0, 3, "u", 1));
  EXPECT_FALSE(multipartPlanCovers(8 * MiB, 0, "u", 1));
  EXPECT_FALSE(multipartPlanCovers(8 * MiB, 3, "", 1));
  // No overflow for absurd part sizes.
  EXPECT_TRUE(multipartPlanCovers(INT64_MAX, 3, "u", INT64_MAX));
}

// ---- The record store ----

class UploadRecords : public ::testing::Test {
 protected:
  // Declared before env_, whose initializer reads its path. Swapping the two would use home_
  // before it is constructed.
  TempDir home_;
  ScopedEnv env_{{{"HOME", home_.path()}}};
};

TEST_F(UploadRecords, KeyNamesAppVersionAbsolutePathAndSize) {
  TempDir dir;
  dir.Write("a.apk", "x");
  const std::string abs = dir.Path("a.apk");
  const std::string key = uploadStateKey("app", "1.0", abs, 42);
  // NUL bytes separate the fields, so text cannot move from one field to its neighbour and still
  // give the same key. They are appended as single characters because a C string literal with a
  // NUL inside would be cut short when turned into a std::string.
  std::string text = std::string("app") + '\0' + "1.0" + '\0' + abs + '\0' + "42";
  EXPECT_EQ(key, base::Sha256Hex(text));
  // From here relative names resolve against dir, so they have to lead to the same key as the
  // absolute path. No sub directory was created, so "./sub/../a.apk" has to resolve without every
  // component being present on disk.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(uploadStateKey("app", "1.0", "a.apk", 42), key);
  EXPECT_EQ(uploadStateKey("app", "1.0", "./sub/../a.apk", 42), key);
  EXPECT_NE(uploadStateKey("app", "1.1", abs, 42), key);
  EXPECT_NE(uploadStateKey("app", "1.0", abs, 43), key);
  // The working directory belongs to the whole process, so it is moved away from dir before dir
  // goes out of scope.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(UploadRecords, WrittenOwnerOnlyAsIndentedJSON) {
  // With an empty mask, the modes on disk are the ones the store asked for. A strict mask
  // inherited from the caller's shell could otherwise hide a mode that is too open. The mask is
  // process-wide, which is why the old one is put back after the write.
  mode_t old = umask(0);
  resumableUploadState state{.UploadID = "u1",
                             .S3UploadID = "s3",
                             .AppID = "app",
                             .Version = "1.0",
                             .FileName = "a.apk",
                             .FilePath = "rel/a.apk",
                             .FileSize = 10,
                             .FileHash = std::string(64, 'a'),
                             .PartSize = 5};
  ASSERT_TRUE(writeResumableUploadState("", "k1", state).ok());
  umask(old);
  const std::string dir = home_.Path(".tamso/uploads");
  EXPECT_EQ(testing::Mode(home_.Path(".tamso")), 0700);
  EXPECT_EQ(testing::Mode(dir), 0700);
  EXPECT_EQ(testing::Mode(dir + "/k1.json"), 0600);
  // The whole text is compared, which pins the field order, the two-space indent and the absence
  // of a final newline. "assembled" does not appear while it is false; the second write below
  // shows it once it is true.
  EXPECT_EQ(home_.Read(".tamso/uploads/k1.json"),
            "{\n"
            "  \"upload_id\": \"u1\",\n"
            "  \"s3_upload_id\": \"s3\",\n"
            "  \"app_id\": \"app\",\n"
            "  \"version\": \"1.0\",\n"
            "  \"file_name\": \"a.apk\",\n"
            "  \"file_path\": \"rel/a.apk\",\n"
            "  \"file_size\": 10,\n"
            "  \"file_sha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "  \"part_size\": 5\n"
                "}");
  auto loaded = loadResumableUploadState("", "k1");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->S3UploadID, "s3");
  EXPECT_FALSE(loaded->Assembled);

  // Writing under the same key again replaces the record, so a run can mark its progress without
  // deleting the old one first.
  state.Assembled = true;
  ASSERT_TRUE(writeResumableUploadState("", "k1", state).ok());
  EXPECT_THAT(home_.Read(".tamso/uploads/k1.json"), HasSubstr("\"assembled\": true"));
  EXPECT_TRUE(loadResumableUploadState("", "k1")->Assembled);
  // Only the record is left: no temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);

  deleteResumableUploadState("", "k1");
  EXPECT_FALSE(home_.Exists(".tamso/uploads/k1.json"));
  EXPECT_FALSE(loadResumableUploadState("", "k1").has_value());
}

TEST_F(UploadRecords, OnlyCompleteRecordsCount) {
  // Three ways to have no usable record: text that is not JSON, an empty storage upload id, and no
  // file at all. They look alike to the caller, which gets an empty optional. The "ok" record
  // shows that the two ids are enough and that the other fields may be missing.
  home_.Write(".tamso/uploads/bad.json", "{not json");
  home_.Write(".tamso/uploads/noid.json", R"({"upload_id":"u","s3_upload_id":""})");
  home_.Write(".tamso/uploads/ok.json", R"({"upload_id":"u","s3_upload_id":"s"})");
  EXPECT_FALSE(loadResumableUploadState("", "bad").has_value());
  EXPECT_FALSE(loadResumableUploadState("", "noid").has_value());
  EXPECT_FALSE(loadResumableUploadState("", "missing").has_value());
  EXPECT_TRUE(loadResumableUploadState("", "ok").has_value());
}

TEST_F(UploadRecords, ALinkedRecordIsNotFollowed) {
  // The target holds the same content that counts as a complete record in the test above, so the
  // link itself must be the reason for the refusal.
  home_.Write("elsewhere.json", R"({"upload_id":"u","s3_upload_id":"s"})");
  std::filesystem::create_directories(home_.Path(".tamso/uploads"));
  std::filesystem::create_symlink(home_.Path("elsewhere.json"),
                                  home_.Path(".tamso/uploads/l.json"));
  EXPECT_FALSE(loadResumableUploadState("", "l").has_value());
}

TEST_F(UploadRecords, NoHomeMeansNoRecord) {
  // Overrides the fixture's HOME for the rest of this test. Loading treats a missing home as "no
  // record", while writing reports an error that the caller can turn into a warning.
  ScopedEnv no_home({{"HOME", std::nullopt}});
  EXPECT_FALSE(loadResumableUploadState("", "k").has_value());
  auto st = writeResumableUploadState("", "k", {});
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().text(), HasSubstr("failed to resolve home directory"));
}

// ---- Uploads against the stand-in storage ----

class MultipartUploadTest : public ::testing::Test {
 protected:
  // Gives the client the same state directory argument that the record calls in this fixture pass,
  // so the upload and the checks work on the same files.
  MultipartUploadTest() { client_.client.SetUploadStateDir(""); }

  // An artifact of `size` random bytes.
  std::string Artifact(int64_t size, uint32_t seed = 7) {
    // The bytes are kept in content_ as well as on disk. Upload takes the file size from content_,
    // the record key is built from that size, and the tests compare the stored object with it, so
    // Artifact has to run before any of these.
    content_ = testing::RandomBytes(size, seed);
    work_.Write("app.apk", content_);
    return work_.Path("app.apk");
  }

  UploadBuildRequest Request() const {
    return {.AppID = "app-1", .Version = "1.0", .FilePath = work_.Path("app.apk")};
  }

  // A record of an earlier run of the same upload.
  void SaveRecord(const MultipartService& service, const std::string& hash,
                  const std::string& upload_id = "staged-1") {
    // The key is built from the app, version, path and size that Upload will use; a difference in
    // any of them would leave the record unfound. The storage upload id and part size come from
    // the service, so the record describes an upload that exists there. The hash is left to the
    // caller so that a test can save one that does not match the file.
    ASSERT_TRUE(writeResumableUploadState("",
                                          uploadStateKey("app-1", "1.0", work_.Path("app.apk"),
                                                         static_cast<int64_t>(content_.size())),
                                          {.UploadID = upload_id,
                                           .S3UploadID = service.upload.upload_id,
                                           .AppID = "app-1",
                                           .Version = "1.0",
                                           .FileName = "app.apk",
                                           .FilePath = work_.Path("app.apk"),
                                           .FileSize = static_cast<int64_t>(content_.size()),
                                           .FileHash = hash,
                                           .PartSize = service.part_size})
                    .ok());
  }

  Result<UploadBuildResponse> Upload(MultipartTuning tuning = {}) {
    // Held in the fixture so that the request outlives the MultipartUpload built from it. The
    // assignment also discards whatever a test had put into req_, so tests that set FileSHA256 or
    // Warn build the MultipartUpload themselves.
    req_ = Request();
    return MultipartUpload(client_.client, req_, "app.apk", static_cast<int64_t>(content_.size()),
                           std::move(tuning))
        .Run(base::Background());
  }

  std::string RecordPath() const {
    return home_.Path(".tamso/uploads/" +
                      uploadStateKey("app-1", "1.0", work_.Path("app.apk"),
                                     static_cast<int64_t>(content_.size())) +
                      ".json");
  }
  // Looks at the file's presence and nothing else, whereas Record() also needs the content to load
  // as a complete record.
  bool HasRecord() const { return std::filesystem::exists(RecordPath()); }
  std::optional<resumableUploadState> Record() const {
    return loadResumableUploadState("", uploadStateKey("app-1", "1.0", work_.Path("app.apk"),
                                                       static_cast<int64_t>(content_.size())));
  }

  // The declaration order matters: env_ reads home_'s path and is applied after clean_env_, and
  // client_ is built from svc_. Destruction runs the other way round, so the client goes before
  // the service it talks to.
  TempDir home_;
  TempDir work_;
  testing::CleanEnv clean_env_;
  // The concurrency variable is unset, so a value in the developer's own environment cannot change
  // the default of 4 that several tests count on.
  ScopedEnv env_{{{"HOME", home_.path()}, {"TAMSO_UPLOAD_CONCURRENCY", std::nullopt}}};
  FakeService svc_;
  UploadClient client_{svc_};
  std::string content_;
  UploadBuildRequest req_;
};

TEST_F(MultipartUploadTest, UploadsPartsInParallelAndCompletes) {
  // 5 * 65536 + 100 = 327780 bytes: five full parts and a sixth of 100 bytes.
  Artifact(5 * 64 * KiB + 100);
  MultipartService service(svc_, 64 * KiB, 6);
  std::atomic<int> in_flight{0}, peak{0};
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    int now = ++in_flight;
    // Raises peak to now unless another handler has already recorded more. A failed exchange
    // reloads p with the current peak, so the loop ends either when the swap succeeds or when p is
    // no longer below now.
    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
    }
    // The first parts stay in flight until four run at once; a program
    // that sends fewer side by side fails below once the wait gives up.
    (void)harness::WaitFor([&] { return peak.load() >= 4; }, "four parts in flight at once");
    --in_flight;
    return svc_.storage().Handle(r);
  });
  DebugLines debug;

  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text() << "\n" << svc_.Describe();
  EXPECT_EQ(build->VersionID, "ver-1");
  EXPECT_EQ(build->Version, "1.0");
  EXPECT_EQ(build->PackageID, "com.example.app");

  // Six parts are available, so a peak of exactly 4 shows both that the default is reached and
  // that it is not exceeded.
  EXPECT_EQ(peak.load(), 4);
  EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(svc_.storage().Object(service.key), content_);
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kCompleted);
  EXPECT_TRUE(
      debug.Has("multipart upload: 6 parts of 65536 bytes (file 327780 bytes, "
                "concurrency 4)"))
      << debug.Joined();

  auto start = svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds/multipart-upload/start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->raw_path, "/api/v1/apps/app-1/builds/multipart-upload/start");
  EXPECT_EQ(start->Query("source"), "cli_upload");
  EXPECT_EQ(start->Json(),
            nlohmann::json({{"version", "1.0"}, {"file_name", "app.apk"}, {"file_size", 327780}}));
  auto complete = svc_.Requests("POST", "/storage/{key...}");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].Header("Content-Type"), "application/xml");
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test.
  EXPECT_EQ(complete[0].body.rfind("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber>", 0),
            0u);
  // Storage requests carry none of the service's headers.
  for (const auto& r : svc_.Requests("*", "/storage/{key...}")) {
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_FALSE(r.HasHeader("X-Tamso-Client"));
  }
  auto created = svc_.Requests("POST", "/api/v1/apps/{app}/builds");
  ASSERT_EQ(created.size(), 1u);
  // The build is created from the service's own upload id, "staged-1", and not from the storage
  // upload id. Comparing the whole document also catches a field that was added or dropped.
  EXPECT_EQ(created[0].Json(), nlohmann::json({{"upload_id", "staged-1"},
                                               {"version", "1.0"},
                                               {"metadata", {{"source", "cli_upload"}}},
                                               {"set_as_current", false}}));
  EXPECT_EQ(created[0].Header("Authorization"), "Bearer test-key");
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, ConcurrencySettingBoundsTheWorkers) {
  // Takes precedence over the fixture's unset value until the test ends.
  ScopedEnv one({{"TAMSO_UPLOAD_CONCURRENCY", std::string("1")}});
  Artifact(4 * 1000);
  MultipartService service(svc_, 1000, 4);
  std::atomic<int> in_flight{0}, peak{0};
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    int now = ++in_flight;
    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
    }
    // Keeps each part in flight long enough for a second worker to overlap with it. Without the
    // pause, parts could finish so quickly that a peak of 1 would prove little.
    std::this_thread::sleep_for(50ms);
    --in_flight;
    return svc_.storage().Handle(r);
  });
  ASSERT_TRUE(Upload().ok());
  EXPECT_EQ(peak.load(), 1);
  // The order is checked as well, which is possible here because a single worker takes the parts
  // one after another.
  EXPECT_THAT(service.PartRequests(), ElementsAre(1, 2, 3, 4));
}

TEST_F(MultipartUploadTest, RecordIsWrittenRightAfterTheStart) {
  Artifact(3000);
  MultipartService service(svc_, 1000, 3);
  // Parts go up in parallel: the first one to arrive reads the record.
  std::mutex seen_mu;
  std::optional<resumableUploadState> seen;
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    {
      std::lock_guard lock(seen_mu);
      // The record is read before this part is answered, so finding one shows that it was on disk
      // before any part had succeeded. Later parts leave the first reading alone.
      if (!seen) seen = Record();
    }
    return svc_.storage().Handle(r);
  });
  ASSERT_TRUE(Upload().ok());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->UploadID, "staged-1");
  EXPECT_EQ(seen->S3UploadID, service.upload.upload_id);
  EXPECT_EQ(seen->FileHash, base::Sha256Hex(content_));
  EXPECT_EQ(seen->FileSize, 3000);
  EXPECT_EQ(seen->PartSize, 1000);
  EXPECT_EQ(seen->FilePath, work_.Path("app.apk"));
  EXPECT_FALSE(seen->Assembled);
  // The record seen during the parts is gone after success, so a later run of the same command
  // does not try to resume a finished upload.
  EXPECT_FALSE(HasRecord());
}

// A hash the caller already computed (PrepareUpload) is the one the record
// keeps; one that failed fails the upload before any request, as an
// unreadable file does.
TEST_F(MultipartUploadTest, AHashTheCallerPreparedIsTheRecords) {
  Artifact(3000);
  MultipartService service(svc_, 1000, 3);
  std::mutex seen_mu;
  std::optional<resumableUploadState> seen;
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    {
      std::lock_guard lock(seen_mu);
      if (!seen) seen = Record();
    }
    return svc_.storage().Handle(r);
  });
  req_ = Request();
  // This is not the real hash of the random content, so finding it in the record shows that the
  // caller's value was used and not replaced by a second pass over the file.
  req_.FileSHA256 = [](const base::Context&) { return Result<std::string>(std::string(64, 'c')); };
  auto done = MultipartUpload(client_.client, req_, "app.apk", 3000).Run(base::Background());
  ASSERT_TRUE(done.ok()) << done.error().text();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->FileHash, std::string(64, 'c'));

  // Drops the first run's requests, so the empty log at the end speaks for the failing run alone.
  svc_.ClearLog();
  req_.FileSHA256 = [](const base::Context&) {
    return Result<std::string>(base::Error("read app.apk: gone"));
  };
  auto failed = MultipartUpload(client_.client, req_, "app.apk", 3000).Run(base::Background());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "failed to read file: read app.apk: gone");
  EXPECT_TRUE(svc_.Requests().empty());
}

// PrepareUpload's hash is the file's, whichever road the file takes.
TEST_F(MultipartUploadTest, PreparedHashIsTheFilesOnEitherRoad) {
  work_.Write("small.apk", "small artifact");
  const std::string large = work_.Path("large.apk");
  {
    // One byte over the threshold puts this file on the multipart side, while small.apk stays
    // below it. ftruncate sets the length without writing any data, and the enclosing block ends
    // fd's lifetime before the file is hashed.
    auto fd = platform::fs::Open(large, O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(fd.ok());
    ASSERT_EQ(::ftruncate(fd->get(), multipartUploadThresholdBytes + 1), 0);
  }
  for (const std::string& path : {work_.Path("small.apk"), large}) {
    auto prepared = PrepareUpload(path);
    auto got = prepared(base::Background());
    auto want = fileSHA256(base::Background(), path);
    ASSERT_TRUE(got.ok() && want.ok()) << path;
    EXPECT_EQ(*got, *want) << path;
  }
  // Preparing a missing file does not fail by itself. The error appears when the prepared hash is
  // asked for, with the same text that hashing the file directly gives.
  auto missing = PrepareUpload(work_.Path("missing.apk"))(base::Background());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(),
            fileSHA256(base::Background(), work_.Path("missing.apk")).error().text());
}

// A sparse file of 4 GiB: reading it still hashes 4 GiB of zeros, seconds
// of work, without taking room on disk.
std::string SparseFile(const TempDir& dir, const std::string& name) {
  const std::string path = dir.Path(name);
  auto fd = platform::fs::Open(path, O_WRONLY | O_CREAT, 0600);
  EXPECT_TRUE(fd.ok());
  // The shift is done in 64 bits because 4 << 30 is 4294967296, which does not fit a 32-bit int.
  EXPECT_EQ(::ftruncate(fd->get(), int64_t{4} << 30), 0);
  return path;
}

// The hash stops soon after its context ends, from the hash itself, from
// the wait for a prepared hash, and when a prepared hash is dropped.
TEST_F(MultipartUploadTest, AHashStopsSoonAfterItsContextEnds) {
  const std::string big = SparseFile(work_, "big.apk");
  // The slack allowed after a context ends. It leaves room for a slow machine or for a block of
  // data already being hashed.
  const auto soon = 3s;
  struct Case {
    const char* name;
    std::function<Result<std::string>(const base::Context&)> hash;
  };
  const Case cases[] = {
      {"fileSHA256", [&](const base::Context& ctx) { return fileSHA256(ctx, big); }},
      {"PrepareUpload", [&](const base::Context& ctx) { return PrepareUpload(big)(ctx); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This context has ended before the hash is asked for, which covers the check at the start.
    // The timed one below ends while the work is under way.
    auto [cancelled, cancel] = base::WithCancel(base::Background());
    cancel();
    auto started = std::chrono::steady_clock::now();
    auto got = c.hash(cancelled);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), base::Canceled())) << got.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, soon);

    auto [timed, release] = base::WithTimeout(base::Background(), 200ms);
    started = std::chrono::steady_clock::now();
    got = c.hash(timed);
    release();
    ASSERT_FALSE(got.ok());
    // The error keeps the reason the context ended, so a caller can still tell a timeout from a
    // cancellation.
    EXPECT_TRUE(base::Is(got.error(), base::DeadlineExceeded())) << got.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms + soon);
  }
  // Dropped unawaited, a prepared hash stops instead of running to the end.
  auto started = std::chrono::steady_clock::now();
  { auto prepared = PrepareUpload(big); }
  // The prepared hash goes out of scope before the clock is read, so the measured time includes
  // its destructor. A destructor that waited for the full 4 GiB would show up here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, soon);
}

// The file's hash, read ahead while hashed, is sha256sum's for every size
// around the read-ahead's pieces; a file that cannot be read fails.
TEST_F(MultipartUploadTest, FileHashIsSha256sumsForEverySize) {
  const size_t mib = size_t{1} << 20;
  std::string bytes(9 * mib + 17, '\0');
  // Bytes exactly 1 MiB apart differ in their top bit, because the multiplier is odd and that bit
  // comes from bit 20 of the product. Mixing up two neighbouring 1 MiB stretches would therefore
  // change the hash, which a file of equal bytes would not reveal.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The sizes sit on, just below and just above 1 MiB, on a larger multiple, and off any boundary.
  // Zero is included because an empty file still has a valid SHA-256.
  for (size_t size :
       {size_t{0}, size_t{1}, mib - 1, mib, mib + 1, 4 * mib, 5 * mib + 3, bytes.size()}) {
    const std::string path = work_.Path("hashed.bin");
    work_.Write("hashed.bin", bytes.substr(0, size));
    int code = 0;
    // The system tool serves as an independent reference. It prints the digest followed by the
    // file name, so the comparison below takes the first 64 characters, which are the hex digest.
    std::string want = harness::Shell("sha256sum '" + path + "'", &code);
    ASSERT_EQ(code, 0) << want;
    auto got = fileSHA256(base::Background(), path);
    ASSERT_TRUE(got.ok()) << size << ": " << got.error().text();
    EXPECT_EQ(*got, want.substr(0, 64)) << size;
  }
  auto folder = fileSHA256(base::Background(), work_.Path(""));
  ASSERT_FALSE(folder.ok());
  EXPECT_THAT(folder.error().text(), ::testing::HasSubstr("is a directory"));
}

TEST_F(MultipartUploadTest, ResumeSkipsTrustedPartsOnly) {
  Artifact(2500);
  MultipartService service(svc_, 1000, 3);
  // Parts 1 and 3 really are in storage, so which parts get sent again depends on what the resume
  // answer says about them and not on missing data.
  service.PutPart(1, content_.substr(0, 1000));
  service.PutPart(3, content_.substr(2000));
  // Part 2 is reported without an ETag, and the last part with the full
  // part size instead of its 500 bytes: both are sent again.
  svc_.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume", [&](const RecordedRequest&) {
    // The usual start answer supplies the part plan, and the list of uploaded parts is added to
    // it. For a 2500 byte file part 3 must be 500 bytes, so the reported 1000 disqualifies it even
    // though its ETag is right.
    nlohmann::json j = service.StartJson();
    j["uploaded_parts"] = {
        {{"part_number", 1},
         {"etag", harness::FakeStorage::ETagOf(content_.substr(0, 1000))},
         {"size", 1000}},
        {{"part_number", 2}, {"etag", ""}, {"size", 1000}},
        {{"part_number", 3},
         {"etag", harness::FakeStorage::ETagOf(content_.substr(2000))},
         {"size", 1000}},
    };
    return Reply::Json(j);
  });
  SaveRecord(service, base::Sha256Hex(content_));
  // The log is cleared after the setup, so the part requests counted below belong to the resumed
  // run.
  svc_.ClearLog();
  DebugLines debug;

  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text() << "\n" << svc_.Describe();
  EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(2, 3));
  EXPECT_EQ(svc_.storage().Object(service.key), content_);
  EXPECT_TRUE(debug.Has("multipart upload: resuming, 1/3 parts already in S3 (concurrency 4)"))
      << debug.Joined();
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 0u);
  auto resume = svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume");
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->Json(), nlohmann::json({{"upload_id", "staged-1"},
                                            {"s3_upload_id", service.upload.upload_id},
                                            {"version", "1.0"},
                                            {"file_name", "app.apk"},
                                            {"file_size", 2500}}));
  EXPECT_FALSE(HasRecord());
}

// The upload runs as a child process that is killed mid-upload; running it
// again sends only the parts the storage does not hold yet.
TEST_F(MultipartUploadTest, KilledUploadResumesWithTheMissingPartsOnly) {
  // In 8 MiB parts this makes eight full parts and a ninth of 4 KiB.
  const int64_t size = 64 * MiB + 4 * KiB;
  std::string content(size, '\0');
  for (int64_t i = 0; i < size; i += 4096)
    content[i] = static_cast<char>(i / 4096);
  content_ = content;
  work_.Write("app.apk", content_);
  MultipartService service(svc_, 8 * MiB, 9);
  std::atomic<bool> hold{true};
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    // Parts 1 to 3 are stored and later ones get no answer. With four workers the upload therefore
    // comes to rest with three parts stored and parts 4 to 7 waiting, a fixed point at which to
    // kill it.
    if (hold && std::stoi(r.Query("partNumber")) > 3) {
      return Reply::Status(503).WithDelay(60s);  // never answered before the kill
    }
    return svc_.storage().Handle(r);
  });
  auto driver = [&](platform::proc::Output out) {
    platform::proc::Command cmd =
        platform::proc::MakeCommand({harness::BinaryDir() + "/tests/api/api_upload_driver", "app-1",
                                     "1.0", work_.Path("app.apk")});
    // The environment is spelled out in full. HOME leads the child to the same record directory
    // that HasRecord looks in, and since the concurrency variable is not passed on, the child uses
    // the default of 4.
    cmd.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home_.path(),
                                       "TAMSO_BACKEND_URL=" + svc_.url(), "TAMSO_API_KEY=test-key"};
    // Sanitizer settings have to be copied by hand, because the explicit environment would
    // otherwise drop them and the child would run with different options from the test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = getenv(name)) cmd.env->push_back(std::string(name) + "=" + v);
    }
    cmd.stdout_to = out;
    cmd.stderr_to = platform::proc::Output::Capture();
    cmd.timeout = std::chrono::minutes(2);
    return cmd;
  };

  // Started without waiting, since the test has to watch the child and kill it. The second run
  // below uses Run, which returns once the child has finished.
  auto first = platform::proc::Process::Start(driver(platform::proc::Output::Capture()));
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto held = [&] {
    size_t n = 0;
    for (int part : service.PartRequests())
      n += part > 3;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Both conditions are needed. Three stored parts alone could be seen before the other requests
  // had arrived, and the kill would then hit a less certain state. If the deadline passes first,
  // the assertions after the loop show which count fell short.
  while ((svc_.storage().Parts(service.upload.upload_id).size() < 3 || held() < 4) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(svc_.storage().Parts(service.upload.upload_id).size(), 3u) << svc_.Describe();
  ASSERT_EQ(held(), 4u) << svc_.Describe();
  ASSERT_TRUE(HasRecord());
  // SIGKILL cannot be caught, so the child has no chance to save or tidy anything. What the next
  // run needs must already be on disk and in storage at this moment.
  ASSERT_TRUE(first->Kill(SIGKILL).ok());
  auto killed = first->Wait();
  ASSERT_TRUE(killed.ok());
  EXPECT_TRUE(killed->signaled);
  EXPECT_TRUE(HasRecord());
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kOpen);

  // Lets the held parts through before the second run begins.
  hold = false;
  svc_.ClearLog();
  auto second = platform::proc::Run(base::Background(), driver(platform::proc::Output::Capture()));
  ASSERT_TRUE(second.ok()) << second.error().text();
  ASSERT_TRUE(second->success()) << second->stderr_text << svc_.Describe();
  EXPECT_THAT(second->stdout_text, HasSubstr("\"version_id\":\"ver-1\""));
  EXPECT_THAT(second->stderr_text,
              HasSubstr("multipart upload: resuming, 3/9 parts already in S3 (concurrency 4)"));
  EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(4, 5, 6, 7, 8, 9));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 0u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume"), 1u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print two strings of 64 MiB if they
  // differed.
  EXPECT_TRUE(svc_.storage().Object(service.key) == content_);
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, RefusedPartAbortsAndDeletesTheRecord) {
  Artifact(3000);
  MultipartService service(svc_, 1000, 3);
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    if (r.Query("partNumber") == "2") {
      return Reply::Xml(403, "<Error><Code>AccessDenied</Code><Message>no</Message></Error>");
    }
    return svc_.storage().Handle(r);
  });
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(), "part 2: upload failed with status 403 (AccessDenied)");
  // One error carries both types: permanentUploadError marks that running again will not help, and
  // UploadHTTPError keeps the status for callers that need it.
  EXPECT_NE(base::As<permanentUploadError>(build.error()), nullptr);
  EXPECT_EQ(base::As<UploadHTTPError>(build.error())->StatusCode, 403);
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kAborted);
  EXPECT_EQ(svc_.Count("DELETE", "/storage/{key...}"), 1u);
  EXPECT_FALSE(HasRecord());
  auto parts = service.PartRequests();
  // A 403 is not retried, so part 2 is sent once. The other parts are not counted, since how many
  // of them went out before the failure depends on timing.
  EXPECT_EQ(std::count(parts.begin(), parts.end(), 2), 1);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds"), 0u);
}

TEST_F(MultipartUploadTest, PartBeyondTheFileIsPermanent) {
  Artifact(2500);
  // Four parts of 1000 bytes cover 2500 bytes, so the plan passes the coverage check and the fault
  // surfaces at the part itself. Part 4 would start at byte 3000, past the end, so no request is
  // sent for it.
  MultipartService service(svc_, 1000, 4);
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(), "part 4 is out of range for a 2500 byte file");
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kAborted);
  EXPECT_FALSE(HasRecord());
  EXPECT_THAT(service.PartRequests(), ::testing::Not(::testing::Contains(4)));
}

TEST_F(MultipartUploadTest, PartAnswerWithoutETagIsPermanent) {
  Artifact(1000);
  MultipartService service(svc_, 1000, 1);
  // A success status is not enough: the completion document needs the ETag of each part, so
  // without one the part cannot be used.
  svc_.Script("PUT", "/storage/{key...}", {Reply::Status(200)});
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "part 1 upload returned no ETag (a proxy may be stripping response headers)");
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kAborted);
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, StartPlanThatDoesNotCoverTheFileIsAborted) {
  Artifact(30 * KiB);
  // 3 * 8192 = 24576 bytes, less than the 30720 of the file. The check comes before the first
  // part, but the storage upload has been opened by then, so it still has to be aborted.
  MultipartService service(svc_, 8 * KiB, 3);
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "multipart upload start returned 3 parts of 8192 bytes for a 30720 byte file");
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kAborted);
  EXPECT_TRUE(service.PartRequests().empty());
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, AbortWithoutAddressOrThatFailsNeverFailsTheCaller) {
  Artifact(30 * KiB);
  MultipartService service(svc_, 8 * KiB, 3);
  // With no address there is nothing to call and no debug line is expected. The second address
  // points at a local port where no service is expected, so the abort is tried, fails and is
  // logged.
  for (std::string abort_url : {std::string(), std::string("http://127.0.0.1:1/storage/x")}) {
    svc_.ClearLog();
    // abort_url is captured by value because the handler stays registered after the loop variable
    // of this round has gone.
    svc_.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start",
            [&, abort_url](const RecordedRequest&) {
              nlohmann::json j = service.StartJson();
              j["abort_url"] = abort_url;
              return Reply::Json(j);
            });
    DebugLines debug;
    auto build = Upload();
    ASSERT_FALSE(build.ok());
    // The caller still sees the reason the upload failed, not the trouble with the abort that
    // followed it.
    EXPECT_THAT(build.error().text(), HasSubstr("multipart upload start returned"));
    EXPECT_EQ(svc_.Count("DELETE", "/storage/{key...}"), 0u);
    bool abort_line = false;
    for (const auto& l : debug.lines())
      abort_line |= l.rfind("multipart upload: abort failed: ", 0) == 0;
    EXPECT_EQ(abort_line, !abort_url.empty()) << debug.Joined();
  }
}

TEST_F(MultipartUploadTest, NoProgressDropsToOneConnectionThenStops) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // Each part request gets this answer, so no pass makes progress and the retry limits decide when
  // the upload ends.
  svc_.On("PUT", "/storage/{key...}", Reply::Status(503));
  DebugLines debug;
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_THAT(build.error().text(),
              ::testing::MatchesRegex("part [12] upload failed after 4 attempts: part [12]: upload "
                                      "failed with status 503; re-run the same command to resume "
                                      "from where it stopped"));
  // Running out of retries counts as an interruption and not as a permanent failure. That is why
  // the record stays and no abort is sent, as the last checks confirm.
  EXPECT_NE(base::As<uploadInterruptedError>(build.error()), nullptr);
  EXPECT_EQ(base::As<permanentUploadError>(build.error()), nullptr);
  EXPECT_TRUE(debug.Has("multipart upload: no progress, dropping to a single connection"));
  // Four passes of two parts, each part tried four times.
  EXPECT_EQ(service.PartRequests().size(), 32u);
  // After the first pass (two parts at once) the passes run one part after
  // the other; between the last three passes the upload waits 500 ms, then 1 s.
  auto sleeps = client_.clock.sleeps();
  // Four attempts at a part have three waits between them, so four passes of two parts give 4 * 2
  // * 3 = 24 waits. The two pauses between passes make 26.
  ASSERT_EQ(sleeps.size(), 26u);
  using ms = std::chrono::milliseconds;
  // The waits of one sequential pass: each of the two parts backs off by 500 ms, 1 s and 2 s.
  std::vector<base::Duration> part{ms(500), ms(1000), ms(2000), ms(500), ms(1000), ms(2000)};
  std::vector<base::Duration> want;
  want.insert(want.end(), part.begin(), part.end());
  want.push_back(ms(500));
  want.insert(want.end(), part.begin(), part.end());
  want.push_back(ms(1000));
  want.insert(want.end(), part.begin(), part.end());
  // The first six waits come from two workers at once and may interleave, so they are skipped. The
  // next entry already belongs to the second pass, which shows that dropping to a single
  // connection happens without a pause.
  EXPECT_EQ(std::vector<base::Duration>(sleeps.begin() + 6, sleeps.end()), want);
  EXPECT_TRUE(HasRecord());
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kOpen);
  EXPECT_EQ(svc_.Count("DELETE", "/storage/{key...}"), 0u);
}

TEST_F(MultipartUploadTest, StalledPartIsCutAtItsTimeLimitAndRetried) {
  Artifact(3000);
  MultipartService service(svc_, 1000, 3);
  // The first part request gets no answer for far longer than its limit.
  svc_.Script("PUT", "/storage/{key...}", {Reply::Status(200).WithDelay(20s)});
  DebugLines debug;
  MultipartTuning tuning;
  tuning.part_attempt_timeout = [](int64_t length) {
    // The file divides evenly into three parts of 1000 bytes, so the same length holds whichever
    // part asks for its limit.
    EXPECT_EQ(length, 1000);
    return std::chrono::milliseconds(300);
  };
  const auto started = std::chrono::steady_clock::now();
  auto build = Upload(tuning);
  ASSERT_TRUE(build.ok()) << build.error().text();
  // Lies between the 300 ms limit and the 20 s reply. Finishing in time means that the stalled
  // attempt was cut off and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  auto parts = service.PartRequests();
  ASSERT_EQ(parts.size(), 4u);
  // The stalled part is the one sent twice; parallel parts need not reach the
  // log in the order the scripted reply was taken.
  std::map<int, int> sent;
  for (int part : parts)
    ++sent[part];
  ASSERT_EQ(sent.size(), 3u);
  int stalled = 0;
  for (const auto& entry : sent) {
    if (entry.second == 2) stalled = entry.first;
  }
  ASSERT_NE(stalled, 0);
  // The text after this prefix is left open, since it describes how the connection failed.
  std::string prefix = fmt::format(
      "retrying part {} upload (attempt 2/4): part {} upload failed: ", stalled, stalled);
  bool retried = false;
  for (const auto& l : debug.lines())
    retried |= l.rfind(prefix, 0) == 0;
  EXPECT_TRUE(retried) << debug.Joined();
  EXPECT_EQ(svc_.storage().Object(service.key), content_);
}

TEST_F(MultipartUploadTest, CompletionWithoutResultIsRetried) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // S3 can report a failed completion inside a 200 response, so the body has to be read before the
  // completion counts as done. Here the first answer carries an error document and the second
  // attempt succeeds.
  svc_.Script("POST", "/storage/{key...}",
              {Reply::Xml(200, "<Error><Code>InternalError</Code></Error>")});
  DebugLines debug;
  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_EQ(service.Completions(), 2u);
  EXPECT_TRUE(
      debug.Has("retrying complete multipart upload (attempt 2/4): complete multipart "
                "upload failed: <Error><Code>InternalError</Code></Error>"))
      << debug.Joined();
}

TEST_F(MultipartUploadTest, UploadGoneAtFirstCompletionIsPermanent) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  svc_.On("POST", "/storage/{key...}", [&](const RecordedRequest& r) {
    // The upload expires before the storage handles the request, so the very first completion
    // already finds it gone. No earlier attempt could have assembled the object, and the run has
    // to fail without a retry.
    svc_.storage().Expire(service.upload.upload_id);
    return svc_.storage().Handle(r);
  });
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "multipart upload no longer exists; it may have been aborted or expired before "
            "completion");
  EXPECT_EQ(service.Completions(), 1u);
  EXPECT_EQ(svc_.Count("DELETE", "/storage/{key...}"), 1u);
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, UploadGoneAtALaterCompletionCountsAsDone) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // The first completion succeeds at the storage but its answer is lost.
  std::atomic<int> calls{0};
  svc_.On("POST", "/storage/{key...}", [&](const RecordedRequest& r) {
    // The storage handles the request before the reply is replaced, so the object is assembled
    // although the client is told 503. The second attempt then finds the upload gone, which now
    // means that the first one worked. The test above is the opposite case.
    Reply reply = svc_.storage().Handle(r);
    return ++calls == 1 ? Reply::Status(503) : reply;
  });
  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_EQ(service.Completions(), 2u);
  EXPECT_EQ(svc_.storage().Object(service.key), content_);
}

// The advice to resume ends the failure's own sentence: never ".;".
TEST_F(MultipartUploadTest, TheResumeAdviceEndsTheFailuresSentence) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // The detail ends with a full stop, which has to be dropped before the advice is joined on with
  // a semicolon.
  svc_.Script("POST", "/api/v1/apps/{app}/builds", {Reply::Error(400, "bad build", "broken.")});
  auto first = Upload();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(),
            "bad build: broken; re-run the same command to resume from where it stopped");
}

TEST_F(MultipartUploadTest, FailedFinalisationKeepsAnAssembledRecordThatOnlyFinalisesNextTime) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // By the time the build is created the parts have been joined into one object, so a failure here
  // must not cost the user another upload.
  svc_.Script("POST", "/api/v1/apps/{app}/builds", {Reply::Error(400, "bad build", "broken")});
  auto first = Upload();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().text(),
            "bad build: broken; re-run the same command to resume from where it stopped");
  ASSERT_TRUE(Record().has_value());
  // This flag is what sends the next run straight to creating the build.
  EXPECT_TRUE(Record()->Assembled);

  svc_.ClearLog();
  DebugLines debug;
  auto second = Upload();
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(second->VersionID, "ver-1");
  EXPECT_TRUE(debug.Has("multipart upload: object already assembled; finalizing"));
  auto log = svc_.Requests();
  // A single request in the whole log: no start, resume, part or completion was repeated.
  ASSERT_EQ(log.size(), 1u) << svc_.Describe();
  EXPECT_EQ(log[0].raw_path, "/api/v1/apps/app-1/builds");
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, AssembledUploadTheServiceNoLongerKnowsStartsFresh) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  for (int status : {404, 409, 410}) {
    SCOPED_TRACE(status);
    // The previous round completed its storage upload, so each status needs a new one to send
    // parts to.
    service.upload = svc_.storage().StartMultipart(service.key, 2);
    // The first refusal ends the first run and leaves an assembled record. The second meets the
    // next run when it tries to finalise from that record.
    svc_.Script(
        "POST", "/api/v1/apps/{app}/builds",
        {Reply::Error(status, "upload not found"), Reply::Error(status, "upload not found")});
    ASSERT_FALSE(Upload().ok());
    ASSERT_TRUE(Record() && Record()->Assembled);

    // The next run finds the same answer: the record is stale.
    service.upload = svc_.storage().StartMultipart(service.key, 2);
    svc_.ClearLog();
    DebugLines debug;
    auto build = Upload();
    ASSERT_TRUE(build.ok()) << build.error().text() << "\n" << svc_.Describe();
    // One refused attempt from the old record and one successful attempt after the parts were sent
    // again.
    EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds"), 2u);
    EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 1u);
    EXPECT_THAT(service.PartRequests(), UnorderedElementsAre(1, 2));
    EXPECT_TRUE(
        debug.Has("multipart upload: assembled upload could not be finalized (upload not "
                  "found); starting fresh"))
        << debug.Joined();
    EXPECT_FALSE(HasRecord());
    svc_.ClearLog();
  }
}

TEST_F(MultipartUploadTest, ResumeAnsweredGoneStartsFresh) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // The saved hash matches the file, so the record passes the content check and the service's
  // answer decides what happens to it.
  SaveRecord(service, base::Sha256Hex(content_), "old-staged");
  svc_.Script("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume",
              {Reply::Error(410, "gone")});
  DebugLines debug;
  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_TRUE(debug.Has("multipart upload: stored upload unusable (gone); starting fresh"))
      << debug.Joined();
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 1u);
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, ResumeFailingOtherwiseKeepsTheRecord) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  SaveRecord(service, base::Sha256Hex(content_));
  // A 500 does not say that the upload is gone, so the record is kept for a later try and no new
  // upload is started in its place. The reply is set for all resume requests, so a repeated one
  // would fail as well.
  svc_.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume",
          Reply::Error(500, "resume exploded"));
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(), "resume exploded");
  EXPECT_TRUE(HasRecord());
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 0u);
}

TEST_F(MultipartUploadTest, ChangedArtifactOfTheSameSizeStartsFresh) {
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  // The record key covers the path and size but not the content, so this record is still found for
  // the changed file. Comparing hashes is what keeps parts of two different artifacts from being
  // joined into one object, and it happens before the service is asked to resume.
  SaveRecord(service, base::Sha256Hex("other content"));
  DebugLines debug;
  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_TRUE(debug.Has("multipart upload: artifact changed since saved upload; starting fresh"));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/resume"), 0u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{app}/builds/multipart-upload/start"), 1u);
}

TEST_F(MultipartUploadTest, ServiceWithoutMultipartUsesAnUploadSession) {
  Artifact(3000);
  svc_.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start",
          Reply::Error(405, "Method Not Allowed"));
  // A 405 from the start request leads here: the whole file goes to one upload address, and the
  // build is then created with the session's id.
  svc_.On("POST", "/api/v1/apps/{app}/builds/upload-session",
          Reply::Json({{"upload_id", "sess-1"},
                       {"upload_url", svc_.storage().PutURL("builds/s.apk")},
                       {"content_type", "application/octet-stream"}}));
  svc_.On("POST", "/api/v1/apps/{app}/builds", Reply::Json({{"id", "v9"}, {"version", "1.0"}}));
  auto build = Upload();
  ASSERT_TRUE(build.ok()) << build.error().text() << svc_.Describe();
  EXPECT_EQ(build->VersionID, "v9");
  EXPECT_EQ(svc_.storage().Object("builds/s.apk"), content_);
  EXPECT_EQ(svc_.WaitForRequest("POST", "/api/v1/apps/{app}/builds")->Json()["upload_id"],
            "sess-1");
  // A single PUT has no parts to continue from, so no record may be left behind.
  EXPECT_FALSE(HasRecord());
}

TEST_F(MultipartUploadTest, ServiceWithoutMultipartRefusesFilesBeyondOnePut) {
  Artifact(100);
  svc_.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start",
          Reply::Error(405, "Method Not Allowed"));
  // 6 * 2^30 = 6442450944. The size is merely claimed, as the file on disk holds 100 bytes, so the
  // limit can be tested without a huge file.
  const int64_t six_gib = 6LL << 30;
  req_ = Request();
  auto build = MultipartUpload(client_.client, req_, "app.apk", six_gib).Run(base::Background());
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "this backend does not support multipart uploads and the artifact (6442450944 bytes) "
            "exceeds S3's 5 GiB single-upload limit; upgrade the backend to upload artifacts this "
            "large");
  // The start request is the only one: the size is refused before an upload session is opened.
  EXPECT_EQ(svc_.Requests().size(), 1u) << svc_.Describe();
}

TEST_F(MultipartUploadTest, CancelledUploadKeepsTheRecordAndTheStorageUpload) {
  Artifact(3000);
  MultipartService service(svc_, 1000, 3);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  svc_.On("PUT", "/storage/{key...}", [&, cancel = cancel](const RecordedRequest& r) {
    if (r.Query("partNumber") == "2") {
      // Cancelling from inside the handler makes sure that part 2 is in flight at that moment. The
      // delayed reply keeps the request from ending by itself first.
      cancel();
      return Reply::Status(503).WithDelay(5s);
    }
    return svc_.storage().Handle(r);
  });
  // With one worker, part 1 is finished, part 2 is cut off and part 3 is never sent, which makes
  // the exact list of requests predictable.
  ScopedEnv one({{"TAMSO_UPLOAD_CONCURRENCY", std::string("1")}});
  req_ = Request();
  auto build = MultipartUpload(client_.client, req_, "app.apk", 3000).Run(ctx);
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "context canceled; re-run the same command to resume from where it stopped");
  // The added advice does not hide the cause: the error still counts as a cancellation for callers
  // that test for it.
  EXPECT_TRUE(base::Is(build.error(), base::Canceled()));
  // The stand-in logs the cancelled part once its handler has returned,
  // which can be after the upload has given up.
  EXPECT_TRUE(svc_.WaitForCount("PUT", "/storage/{key...}", 2));
  EXPECT_THAT(service.PartRequests(), ElementsAre(1, 2));
  EXPECT_TRUE(HasRecord());
  EXPECT_EQ(service.State(), harness::FakeStorage::UploadState::kOpen);
}

TEST_F(MultipartUploadTest, RecordThatCannotBeSavedOnlyWarns) {
  // A regular file stands where the record directory has to be created, so saving the record must
  // fail.
  home_.Write(".tamso", "not a directory");
  Artifact(2000);
  MultipartService service(svc_, 1000, 2);
  req_ = Request();
  std::string err;
  // Collects the warning text, including its final newline. The upload itself must go on, since
  // the record is needed for resuming and not for the transfer.
  req_.Warn = [&err](std::string_view line) { err += line; };
  auto build =
      MultipartUpload(client_.client, req_, "app.apk", static_cast<int64_t>(content_.size()))
          .Run(base::Background());
  ASSERT_TRUE(build.ok()) << build.error().text();
  EXPECT_THAT(err, ::testing::StartsWith("warning: could not save upload resume state ("));
  EXPECT_THAT(err, EndsWith("); this upload won't be resumable if interrupted\n"));
}

TEST_F(MultipartUploadTest, UnreadableArtifactFailsBeforeAnyRequest) {
  // Sets a size of one byte without calling Artifact, so no file exists at the path. The failure
  // has to come from reading the file, before the service hears of the upload.
  content_ = "x";
  auto build = Upload();
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().text(),
            "failed to read file: open " + work_.Path("app.apk") + ": no such file or directory");
  EXPECT_TRUE(svc_.Requests().empty());
}
}  // namespace
}  // namespace tamso::api
