// `tamso cache list|delete` and `tamso build cancel` through the real binary
// against the stand-in's build caches and remote build jobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Fixture for commands that need only an API key. Each test sets up its routes on svc_ before
// calling run(). Registering the same route again must replace the earlier reply, because the list
// test moves from an empty list to a full one to an error that way.
class BuildCacheTest : public TamsoTest {
 protected:
  BuildCacheTest() { defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}}}; }
};

TEST_F(BuildCacheTest, ListPrintsATableOnStandardOutput) {
  // An empty list is a success: exit code 0, with the notice on standard error, and --quiet drops
  // that notice.
  svc_.On("GET", "/api/v1/apps/build-caches", Reply::Json({{"caches", json::array()}}));
  RunResult r = run({"cache", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("No build caches stored for this org"));
  EXPECT_EQ(run({"cache", "list", "--quiet"}).err, "");

  // The sizes exercise two units with a factor of 1024: 1536 / 1024 gives 1.5 KB, and 5 * 1024^3 =
  // 5368709120 gives 5.0 GB. The second also exceeds 32 bits, so a narrowed integer would show up.
  svc_.On("GET", "/api/v1/apps/build-caches",
          Reply::Json({{"caches",
                        {{{"key", "gradle"},
                          {"last_modified", "2026-12-01T10:30:00.123+02:00"},
                          {"platform", "android"},
                          {"size_bytes", 1536}},
                         {{"key", "pods-v2"},
                          {"last_modified", "2026-11-30T08:00:00Z"},
                          {"platform", "ios"},
                          {"size_bytes", 5368709120LL}}}}}));
  r = run({"cache", "list", "--quiet"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // Comparing the whole text fixes the column widths: the longest key, pods-v2, has 7 characters
  // and two spaces follow, so PLATFORM starts at offset 9. The time loses its .123 fraction but
  // keeps its +02:00 offset. --quiet does not suppress the table itself.
  EXPECT_EQ(r.out,
            "KEY      PLATFORM  SIZE    LAST USED\n"
            "gradle   android   1.5 KB  2026-12-01T10:30:00+02:00\n"
            "pods-v2  ios       5.0 GB  2026-11-30T08:00:00Z\n");

  r = run({"--json", "cache", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  // JSON mode keeps the service's values: the fraction stays in the time and the size stays a
  // plain number.
  EXPECT_EQ(doc["caches"][0]["last_modified"], "2026-12-01T10:30:00.123+02:00");
  EXPECT_EQ(doc["caches"][1]["size_bytes"], 5368709120LL);

  svc_.On("GET", "/api/v1/apps/build-caches", Reply::Error(500, "boom"));
  r = run({"cache", "list"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Failed to list build caches: "));
}

TEST_F(BuildCacheTest, DeleteEvictsByEscapedKey) {
  svc_.On("DELETE", "/api/v1/apps/build-caches/{key}", [](const RecordedRequest& r) {
    if (r.Param("key") == "gone") return Reply::Error(404, "Not found");
    return Reply::Json({{"deleted_objects", 3}, {"key", r.Param("key")}});
  });
  RunResult r = run({"cache", "delete", "ios/pods"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Evicting build cache ios/pods..."));
  EXPECT_THAT(r.err, HasSubstr("Evicted ios/pods (3 object(s) deleted); the next build runs cold"));
  auto req = svc_.WaitForRequest("DELETE", "/api/v1/apps/build-caches/{key}");
  ASSERT_TRUE(req);
  // The raw path is checked because an unescaped slash would split the key into two path segments;
  // ios/pods has to travel as ios%2Fpods.
  EXPECT_EQ(req->raw_path, "/api/v1/apps/build-caches/ios%2Fpods");

  r = run({"--json", "cache", "delete", "gradle"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(json::parse(r.out), json({{"deleted_objects", 3}, {"key", "gradle"}}));

  r = run({"cache", "delete", "gone"});
  EXPECT_EQ(r.exit_code, 1);
  // A 404 yields three texts: the key that was asked for, a hint on finding valid keys, and the
  // closing error line.
  EXPECT_THAT(r.err, HasSubstr("No cache objects stored for key: gone"));
  EXPECT_THAT(r.err, HasSubstr("Run 'tamso cache list' to see stored cache keys"));
  EXPECT_THAT(r.err, HasSubstr("Error: cache not found"));

  r = run({"cache", "delete"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("accepts 1 arg(s), received 0"));
}

TEST_F(BuildCacheTest, CancelMapsTheServiceAnswers) {
  // The job id selects the reply, so one route serves every outcome; any other id, such as job-1,
  // is cancelled.
  svc_.On("DELETE", "/api/v1/apps/remote/{id}", [](const RecordedRequest& r) {
    const std::string id = r.Param("id");
    if (id == "done") return Reply::Error(409, "Conflict");
    if (id == "theirs") return Reply::Error(403, "Forbidden");
    if (id == "nope") return Reply::Error(404, "Not found");
    if (id == "broken") return Reply::Error(400, "Bad request");
    return Reply::Json({{"status", "cancelled"}});
  });
  RunResult r = run({"build", "cancel", "job-1"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Cancelling build job-1..."));
  EXPECT_THAT(r.err, HasSubstr("Build cancellation requested"));

  r = run({"--json", "build", "cancel", "job-1"});
  ASSERT_EQ(r.exit_code, 0);
  // The exact text pins the two-space indent, the key order and the final newline. The reply holds
  // only the status, so the command adds build_job_id itself.
  EXPECT_EQ(r.out, "{\n  \"build_job_id\": \"job-1\",\n  \"status\": \"cancelled\"\n}\n");
  EXPECT_THAT(r.err, Not(HasSubstr("Cancelling")));

  struct Case {
    std::string id;
    std::string printed;
    std::string error;
  };
  // 409, 403 and 404 each get wording of their own, while 400 has none and lets the service's "Bad
  // request" through.
  for (const Case& c : std::vector<Case>{
           {"done", "Remote build is already terminal", "remote build is already terminal"},
           {"theirs", "Permission denied", "permission denied"},
           {"nope", "Remote build not found: nope", "remote build not found"},
           {"broken", "Failed to cancel build: ", "Bad request"},
       }) {
    r = run({"--json", "build", "cancel", c.id});
    EXPECT_EQ(r.exit_code, 1) << c.id;
    EXPECT_THAT(r.err, HasSubstr(c.printed)) << c.id;
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error)) << c.id;
    // Even with --json a failure writes nothing to standard output, so a script never reads a
    // partial document.
    EXPECT_EQ(r.out, "") << c.id;
  }
  r = run({"build", "cancel", "theirs"});
  EXPECT_THAT(r.err, HasSubstr("You can only cancel builds in your organization"));
}

}  // namespace
}  // namespace tamso::harness
