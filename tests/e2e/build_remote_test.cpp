// Cloud `tamso build` through the real binary in a temp git worktree: the
// working-tree archive sent through the presigned form post, the trigger
// request with the recipe and its overrides, --detach, and following the job
// to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/fake_builds.h"
#include "support/fake_remote_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr char kStatus[] = "/api/v1/apps/remote/{id}/status";

// The text of extra lands directly after build_commands, so callers must indent its keys by eight
// spaces to make them siblings of app_id under android.
std::string config(const std::string& app_id, const std::string& extra = "") {
  return std::string("project:\n  id: ") + kProjectID +
         "\nbuild:\n  framework: android\n  profiles:\n    beta:\n      android:\n"
         "        app_id: " +
         app_id +
         "\n"
         "        build_commands:\n          - ./gradlew assembleDebug\n"
         "          - ./gradlew bundle\n" +
         extra;
}

// Output of a shell command (exit status in *code).
std::string shell(const std::string& command, int* code = nullptr) {
  std::string out;
  // Standard error is merged in so that a failing tar explains itself in the assertion message.
  // The command goes through the shell, which splits unquoted paths at spaces.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  // Appending by count keeps NUL bytes, and reading up to the end lets the command finish writing
  // before the pipe is closed.
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int rc = ::pclose(p);
  if (code) *code = WEXITSTATUS(rc);
  return out;
}

class BuildRemoteTest : public TamsoTest {
 protected:
  BuildRemoteTest() : org_(ServeSampleOrganisation(svc_)), builds_(svc_), remote_(svc_) {
    // The key has to be the one belonging to the sample organisation. Each run gets up to 90
    // seconds, as it may package, upload and poll.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(90000)};
    app_ = builds_.AddApp("Shop", "android");
  }

  // The uploaded archive, written to a file of the temp dir.
  std::string savedArchive(const TempDir& dir) {
    auto uploads = remote_.Uploads();
    // ASSERT macros only work in functions returning void, so this helper uses EXPECT and returns
    // an empty path by hand when there is no upload.
    EXPECT_EQ(uploads.size(), 1u);
    if (uploads.empty()) return "";
    auto bytes = svc_.storage().Object(uploads[0].key);
    EXPECT_TRUE(bytes.has_value());
    dir.Write("source.tar.gz", bytes.value_or(""));
    // The size announced when asking for the upload must equal the number of bytes that reached
    // storage.
    EXPECT_EQ(uploads[0].request()["file_size"], bytes.value_or("").size());
    EXPECT_EQ(uploads[0].request()["filename"], "source.tar.gz");
    EXPECT_EQ(uploads[0].request()["app_id"], app_);
    return dir.Path("source.tar.gz");
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  FakeRemoteBuilds remote_;
  std::string app_;
};

TEST_F(BuildRemoteTest, DetachedBuildSendsTheWorkingTreeAndQueuesTheJob) {
  // These files are the starting state. The steps below add one case each: a changed file, an
  // untracked one, an ignored one, a deleted one and a symbolic link.
  TempWorktree repo(config(app_), {{".gitignore", ".env\n"},
                                   {"app/src/Main.kt", "fun main() {}\n"},
                                   {"app/gone.txt", "deleted later\n"},
                                   {"README.md", "committed\n"}});
  repo.Write("README.md", "changed in the working tree\n");
  repo.Write("notes/new.txt", "untracked\n");
  repo.Write(".env", "SECRET=1\n");
  ASSERT_EQ(::unlink(repo.Path("app/gone.txt").c_str()), 0);
  // The target is relative to the link's own directory, so app/link points at app/src/Main.kt.
  ASSERT_EQ(::symlink("src/Main.kt", repo.Path("app/link").c_str()), 0);

  RunResult r = run({"build", "--profile", "beta", "--detach", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // Parsing all of standard output also proves that no progress text is mixed into it.
  json doc = json::parse(r.out);
  EXPECT_EQ(doc, json({{"status", "pending"},
                       {"profile", "beta"},
                       {"platform", "android"},
                       {"build_job_id", "job-1"},
                       {"app_id", app_}}));
  EXPECT_EQ(svc_.Count("GET", kStatus), 0u) << "a detached build is not followed";

  TempDir out;
  std::string archive = savedArchive(out);
  int code = 0;
  std::string listing = shell("tar -tzf " + archive, &code);
  ASSERT_EQ(code, 0) << listing;
  EXPECT_THAT(listing, HasSubstr(".tamso/config.yaml\n"));
  EXPECT_THAT(listing, HasSubstr("app/src/Main.kt\n"));
  EXPECT_THAT(listing, HasSubstr("notes/new.txt\n"));
  EXPECT_THAT(listing, HasSubstr("README.md\n"));
  EXPECT_THAT(listing, Not(HasSubstr(".env\n"))) << "ignored files stay out";
  EXPECT_THAT(listing, Not(HasSubstr("gone.txt"))) << "a deleted file is skipped";
  // The slash matters: .gitignore may be in the archive, but nothing from the .git directory.
  EXPECT_THAT(listing, Not(HasSubstr(".git/")));
  // Reading the content back shows that the archive holds the edited file and not its starting
  // text.
  EXPECT_EQ(shell("tar -xOzf " + archive + " README.md"), "changed in the working tree\n");
  EXPECT_THAT(shell("tar -tvzf " + archive + " app/link"), HasSubstr("app/link -> src/Main.kt"));

  auto triggers = remote_.Triggers();
  ASSERT_EQ(triggers.size(), 1u);
  const json& t = triggers[0];
  // The storage key ties the job to the archive uploaded in this same run.
  EXPECT_EQ(t["source"], json({{"key", remote_.Uploads()[0].key}, {"type", "archive"}}));
  EXPECT_EQ(t["set_as_current"], true);
  // Options that were not given are left out of the request instead of being sent as null or
  // false.
  EXPECT_FALSE(t.contains("clean_build"));
  EXPECT_FALSE(t.contains("version"));
  EXPECT_FALSE(t.contains("timeout_seconds"));
  // Only the length is checked here; the overrides test covers when the hash changes.
  EXPECT_EQ(t["build_definition_hash"].get<std::string>().size(), 64u);
  const json& c = t["config"];
  EXPECT_EQ(c["app_id"], app_);
  EXPECT_EQ(c["platform"], "android");
  EXPECT_EQ(c["framework"], "android");
  // The recipe names no artifacts, so this entry is a default filled in by the command.
  EXPECT_EQ(c["artifacts"], json::parse(R"([{"name":"apk","path":"**/build/outputs/apk/**/*.apk",
                                             "type":"apk"}])"));
  // A checkout step comes first, then the recipe's commands in order, numbered from 1.
  EXPECT_EQ(c["steps"], json::parse(R"([{"name":"checkout","type":"checkout"},
      {"command":"./gradlew assembleDebug","name":"build-1","type":"run"},
      {"command":"./gradlew bundle","name":"build-2","type":"run"}])"));
  EXPECT_FALSE(c.contains("caches"));
  EXPECT_FALSE(c.contains("env"));
  EXPECT_FALSE(c.contains("source_subdir"));
}

TEST_F(BuildRemoteTest, OverridesReachTheTriggerRequest) {
  TempWorktree repo(
      config(app_,
             "        env:\n          TAMSO_CCACHE_ENABLED: \"1\"\n"
             "        caches:\n          - key: gradle\n            paths: [.gradle/caches]\n"),
      {{"main.c", "int main(void) { return 0; }\n"}});
  // This run without overrides is the baseline, recorded as triggers[0], and it also covers the
  // hints printed for people.
  RunResult plain = run({"build", "--profile", "beta", "--detach"}, {.cwd = repo.root()});
  ASSERT_EQ(plain.exit_code, 0) << plain.Describe() << svc_.Describe();
  EXPECT_THAT(plain.err, HasSubstr("Build started"));
  EXPECT_THAT(plain.err, HasSubstr("/apps/" + app_ + "/builds/job-1#logs"));
  EXPECT_THAT(plain.err, HasSubstr("tamso build status job-1 --follow"));
  EXPECT_THAT(plain.err, HasSubstr("tamso build cancel job-1"));

  // The spaces around TOKEN test trimming. The ccache variable is set to 1 in both the recipe and
  // --env, so that --no-cache has something to override.
  RunResult r =
      run({"build", "--profile", "beta", "--detach", "--json", "--env", "FOO=bar", "--env",
           "TAMSO_CCACHE_ENABLED=1", "--secret", " TOKEN ", "--image", "android-34", "--timeout",
           "600", "--no-cache", "--version", "1.2.3", "--no-set-current"},
          {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto triggers = remote_.Triggers();
  ASSERT_EQ(triggers.size(), 2u);
  const json& before = triggers[0];
  const json& t = triggers[1];
  EXPECT_EQ(before["config"]["caches"],
            json::parse(R"([{"key":"gradle","paths":[".gradle/caches"]}])"));
  // Both runs read the same recipe file, so the hash must cover the definition after the overrides
  // are applied.
  EXPECT_NE(t["build_definition_hash"], before["build_definition_hash"]);
  EXPECT_EQ(t["clean_build"], true);
  EXPECT_EQ(t["set_as_current"], false);
  EXPECT_EQ(t["version"], "1.2.3");
  EXPECT_EQ(t["timeout_seconds"], 600);
  EXPECT_EQ(t["image"], "android-34");
  EXPECT_EQ(t["config"]["image"], "android-34");
  EXPECT_EQ(t["config"]["secret_refs"], json({"TOKEN"}));
  EXPECT_FALSE(t["config"].contains("caches"));
  // --no-cache beats both sources of TAMSO_CCACHE_ENABLED=1: the variable ends up as 0, the two
  // other cache switches are added as 0, and the recipe's caches list is dropped above. FOO passes
  // through untouched.
  EXPECT_EQ(t["config"]["env"], json({{"FOO", "bar"},
                                      {"TAMSO_CCACHE_ENABLED", "0"},
                                      {"TAMSO_GRADLE_BUILD_CACHE_ENABLED", "0"},
                                      {"TAMSO_XCODE_COMPILATION_CACHE_ENABLED", "0"}}));

  // A secret that is also a plain variable is refused before anything is sent.
  r = run({"build", "--profile", "beta", "--env", "TOKEN=x", "--secret", "TOKEN"},
          {.cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(
      r.err,
      HasSubstr("build variables cannot be both plaintext env and encrypted secrets: TOKEN"));
  // The two uploads are those of the earlier runs; the refused one added none.
  EXPECT_EQ(remote_.Uploads().size(), 2u);
}

TEST_F(BuildRemoteTest, AppOfAnotherPlatformIsRefusedBeforePackaging) {
  // config() always writes an android recipe, so pointing it at an iOS app creates the mismatch.
  // The message quotes the platform as the app spells it, "iOS".
  std::string ios_app = builds_.AddApp("Shop iOS", "iOS");
  TempWorktree repo(config(ios_app), {{"main.c", "int main(void) { return 0; }\n"}});
  RunResult r = run({"build", "--profile", "beta"}, {.cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("app platform \"iOS\" does not match build platform \"android\"; "
                               "run 'tamso app list --platform android' and update the recipe's "
                               "app_id"));
  EXPECT_TRUE(remote_.Uploads().empty());
  EXPECT_TRUE(remote_.Triggers().empty());
}

TEST_F(BuildRemoteTest, WaitingFollowsTheJobToItsEnd) {
  TempWorktree repo(config(app_), {{"main.c", "int main(void) { return 0; }\n"}});
  // This test file gives the final run a name to suggest in its "tamso test run checkout" hint.
  repo.WriteTestFile("checkout", "name: checkout\n");
  remote_.SetLogEvents(json::parse(R"([{"id":"1","message":"step:start build"},
      {"id":"2","message":"command ./gradlew assembleDebug"},
      {"id":"3","message":"BUILD SUCCESSFUL"}])"));
  // Statuses are scripted anew before each run. Here the first poll already finds the job
  // finished.
  remote_.ScriptStatuses({{{"status", "success"},
                           {"version_id", "ver-9"},
                           {"version", "1.0.0"},
                           {"package_id", "com.shop"}}});
  RunResult r = run({"build", "--profile", "beta", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["status"], "success");
  EXPECT_EQ(doc["profile"], "beta");
  EXPECT_EQ(doc["build_job_id"], "job-1");
  EXPECT_EQ(doc["build_version_id"], "ver-9");
  EXPECT_EQ(doc["version"], "1.0.0");
  // The artifact type is not part of the status scripted above.
  EXPECT_EQ(doc["artifact_type"], "apk");
  EXPECT_EQ(doc["package_id"], "com.shop");
  ASSERT_EQ(doc["log_events"].size(), 3u);
  EXPECT_EQ(doc["log_events"][2]["message"], "BUILD SUCCESSFUL");

  // Starting with "running" forces at least one more poll before the failure is seen.
  remote_.ScriptStatuses(
      {{{"status", "running"}},
       {{"status", "failed"}, {"error", "gradle exited 1"}, {"phase", "build"}}});
  r = run({"build", "--profile", "beta"}, {.cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("--- Build log tail ---"));
  EXPECT_THAT(r.err, HasSubstr("remote build failed: gradle exited 1"));
  // Without --json the log tail and the error both go to standard error, leaving standard output
  // empty.
  EXPECT_EQ(r.out, "");

  remote_.ScriptStatuses({{{"status", "success"}, {"version_id", "ver-10"}}});
  r = run({"build", "--profile", "beta"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Compressed project files"));
  EXPECT_THAT(r.err, HasSubstr("Uploaded to Tamso"));
  EXPECT_THAT(r.err, HasSubstr("tamso device start --platform android --app-id " + app_));
  EXPECT_THAT(r.err, HasSubstr("tamso test run checkout"));
}

TEST_F(BuildRemoteTest, AnInterruptLeavesTheJobRunning) {
  TempWorktree repo(config(app_), {{"main.c", "int main(void) { return 0; }\n"}});
  // No end state is scripted, so only the interrupt can end the wait.
  remote_.ScriptStatuses({{{"status", "running"}}});
  remote_.SetLogEvents(json::parse(R"([{"id":"1","message":"compiling"}])"));
  // Ctrl-C has to arrive through a terminal, so this test starts the binary itself instead of
  // calling run(), and passes the key and the service explicitly.
  PtySession term(TamsoBinary(), {.args = {"build", "--profile", "beta", "--json"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .cwd = repo.root(),
                                  .pty = true,
                                  .cols = 200});
  // The key press must wait for the first status request. Sent earlier, it could hit packaging or
  // upload, when there is no job yet to leave running.
  ASSERT_TRUE(svc_.WaitForRequest("GET", kStatus)) << term.Output();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // An interrupted wait still prints a JSON result, including the log events, with exit code 1.
  // Substring checks are enough here and do not require the terminal output to be pure JSON.
  EXPECT_THAT(r.out, HasSubstr("\"status\": \"failed\""));
  EXPECT_THAT(r.out, HasSubstr("\"error\": \"interrupted while waiting for remote build\""));
  EXPECT_THAT(r.out, HasSubstr("\"message\": \"compiling\"")) << "log events after the interrupt";
  EXPECT_THAT(r.out, Not(HasSubstr("tamso build cancel"))) << "no notice in JSON mode";
  // A cancellation would be a DELETE on this route, so a count of zero shows that the interrupt
  // stopped the waiting and not the remote job.
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/apps/remote/{id}"), 0u);
}

}  // namespace
}  // namespace tamso::harness
