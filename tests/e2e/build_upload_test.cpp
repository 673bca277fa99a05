// `tamso build upload` and `tamso build list` through the real binary against
// the stand-in's apps, builds and storage; the app picker and the binding it
// saves into .tamso/config.yaml on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kUnboundConfig[] =
    "project:\n  id: 7d444840-9dc0-11d1-b245-5ffdce74fad2\nbuild:\n  framework: android\n"
    "  profiles:\n    beta:\n      android:\n        build_commands:\n          - \"true\"\n"
    "        output_path: out/app.apk\n";

class BuildUploadTest : public TamsoTest {
 protected:
  BuildUploadTest() : org_(ServeSampleOrganisation(svc_)), builds_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = work_.path(),
                 .timeout = std::chrono::milliseconds(60000)};
    app_ = builds_.AddApp("Shop", "android");
    work_.Write("app.apk", "apk-bytes");
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  std::string app_;
  TempDir work_;
};

TEST_F(BuildUploadTest, FileUploadPrintsTheJSONResult) {
  RunResult r = run({"build", "upload", "--file", "app.apk", "--app", app_, "--json", "--version",
                     "1.0.0", "--preview"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].is_current);
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "apk-bytes");
  json doc = json::parse(r.out);
  const json expected_build = {
      {"platform_key", "android"},
      {"platform", "android"},
      {"app_id", app_},
      {"build_version", "1.0.0"},
      {"build_id", versions[0].id},
      {"artifact_path", work_.Path("app.apk")},
      {"package_id", "com.example.app"},
      {"preview_url", svc_.url() + "/sessions/launch?buildId=" + versions[0].id}};
  EXPECT_EQ(doc, json({{"success", true},
                       {"count", 1},
                       {"build", expected_build},
                       {"builds", json::array({expected_build})}}));
  EXPECT_EQ(versions[0].metadata()["source"], "cli_upload");
  EXPECT_EQ(versions[0].metadata()["platform"], "android");
  // The app is resolved by name too; --no-set-current keeps the current version.
  r = run({"build", "upload", "-f", "app.apk", "--app", "Shop", "--no-set-current"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Direct Upload (android)"));
  EXPECT_THAT(r.err, HasSubstr("Upload complete!"));
  versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_FALSE(versions[0].is_current);
}

TEST_F(BuildUploadTest, URLUploadSendsTheWholeURLButShowsNoToken) {
  const std::string url =
      "https://ci:s3cr3t@artifacts.example.invalid/builds/app.apk?X-Amz-Signature=abc123";
  RunResult r = run({"build", "upload", "--url", url, "--app", app_, "--header",
                     "Authorization: Bearer tok", "--json", "--version", "2.0.0"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto req = svc_.WaitForRequest("POST", "/api/v1/apps/{id}/builds/from-url");
  ASSERT_TRUE(req);
  json body = req->Json();
  EXPECT_EQ(body["from_url"], url);
  EXPECT_EQ(body["headers"], json({{"Authorization", "Bearer tok"}}));
  EXPECT_EQ(body["set_as_current"], true);
  EXPECT_EQ(body["metadata"]["source"], "cli_url_upload");
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["source_url"], "https://artifacts.example.invalid/builds/app.apk");
  EXPECT_EQ(doc["platform"], "android");
  EXPECT_EQ(doc["version"], "2.0.0");
  EXPECT_EQ(doc["was_reused"], false);
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("abc123")));

  r = run({"build", "upload", "--url", url, "--app", app_, "--no-set-current"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Uploading from: https://artifacts.example.invalid/builds/app.apk"));
  EXPECT_THAT(r.err, Not(HasSubstr("abc123")));
  EXPECT_FALSE(svc_.Requests("POST", "/api/v1/apps/{id}/builds/from-url")[1].Json().contains(
      "set_as_current"));
}

TEST_F(BuildUploadTest, SourceAndPlatformErrors) {
  work_.Write("app.zip", "zip");
  work_.Write("noext", "x");
  work_.Write("dir/file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"build", "upload", "--file", "app.apk", "--url", "https://x/a.apk"},
       "--file and --url are mutually exclusive"},
      {{"build", "upload", "--file", "app.apk", "--header", "A: b"}, "--header requires --url"},
      {{"build", "upload", "--file", "app.apk", "--remote"},
       "`tamso build upload --remote` has been replaced."},
      {{"build", "upload", "--file", "app.apk", "--skip-build"},
       "`tamso build upload` requires --file or --url."},
      {{"build", "upload"}, "  tamso build upload --file ./app.apk Upload an existing artifact"},
      {{"build", "upload", "--commit", "abc"},
       "explicit SCM metadata requires both --repo owner/name and --commit <full-pr-head-sha>"},
      {{"build", "upload", "--file", "missing.apk"}, "file not found: "},
      {{"build", "upload", "--file", "dir"}, "path is a directory, not a build artifact"},
      {{"build", "upload", "--file", "app.zip"},
       "Cannot determine platform from file extension '.zip'"},
      {{"build", "upload", "--file", "noext"}, "Cannot determine platform from file extension ''"},
      {{"build", "upload", "--file", "app.apk", "--platform", "web"},
       "Invalid platform \"web\" (must be ios or android)"},
      {{"build", "upload", "--url", "https://x.invalid/dl?f=a.apk"},
       "unable to infer platform from URL: https://x.invalid/dl"},
      {{"build", "upload", "--url", "https://x/a.apk", "--header", ":x"},
       "invalid --header format \":x\": expected \"Name: value\""},
      {{"build", "upload", "--url", "https://x/a.apk", "--header", "  : x"},
       "invalid --header format \"  : x\": header name is empty"},
      {{"build", "upload", "--file", "app.apk", "--app", "Nope"}, "app \"Nope\" not found"},
      {{"build", "upload", "--file", "app.apk"},
       "no app is configured for android upload; pass '--app <name-or-id>'"},
      {{"build", "remote"}, "`tamso build remote` has been replaced."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error));
  }
  RunResult r = run({"build", "upload", "--file", "app.apk", "--url", "https://x/a.apk"},
                    {.unset = {"TAMSO_API_KEY"}});
  EXPECT_THAT(r.err, HasSubstr("not authenticated"));
  EXPECT_THAT(r.err, Not(HasSubstr("mutually exclusive")));
  EXPECT_TRUE(builds_.Versions(app_).empty());
}

TEST_F(BuildUploadTest, ConfiguredAppIsUsedAndAmbiguityRefused) {
  TempWorktree repo(std::string(kUnboundConfig) + "    gamma:\n      android:\n        app_id: " +
                    app_ + "\n        build_commands:\n          - \"true\"\n");
  repo.Write("app.apk", "bound");
  RunResult r = run({"build", "upload", "--file", "app.apk", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(json::parse(r.out)["build"]["app_id"], app_);

  std::string other = builds_.AddApp("Other", "android");
  TempWorktree two(std::string(kUnboundConfig) + "    gamma:\n      android:\n        app_id: " +
                   app_ + "\n        build_commands:\n          - \"true\"\n" +
                   "    delta:\n      android:\n        app_id: " + other +
                   "\n        build_commands:\n          - \"true\"\n");
  two.Write("app.apk", "x");
  r = run({"build", "upload", "--file", "app.apk"}, {.cwd = two.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("multiple app IDs are configured for android build profiles; pass "
                               "--app <name-or-id>"));

  TempWorktree unbound(kUnboundConfig);
  unbound.Write("app.apk", "x");
  r = run({"build", "upload", "--file", "app.apk", "--json"}, {.cwd = unbound.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("no app is configured for beta/android; pass '--app "
                               "<name-or-id>' or add 'build.profiles.beta.android.app_id'"));
}

// What cannot be an artifact is refused before the first request: a pipe
// (which used to be read without end), a device that reads as nothing, an
// empty file, and a pipe named like an app bundle.
TEST_F(BuildUploadTest, OnlyARegularFileWithBytesOrAnAppBundleIsUploaded) {
  ASSERT_EQ(::mkfifo(work_.Path("pipe.apk").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(work_.Path("Pipe.app").c_str(), 0600), 0);
  work_.Write("empty.apk", "");
  struct Case {
    std::vector<std::string> file_args;
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"pipe.apk"},
       "✗ Path is not a regular file, not a build artifact: " + work_.Path("pipe.apk"),
       "path is not a regular file, not a build artifact"},
      {{"Pipe.app"},
       "✗ Path is not a regular file, not a build artifact: " + work_.Path("Pipe.app"),
       "path is not a regular file, not a build artifact"},
      {{"/dev/zero", "--platform", "android"},
       "✗ Path is not a regular file, not a build artifact: /dev/zero",
       "path is not a regular file, not a build artifact"},
      {{"empty.apk"},
       "✗ File is empty, not a build artifact: " + work_.Path("empty.apk"),
       "file is empty, not a build artifact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_args.front());
    svc_.ClearLog();
    std::vector<std::string> args = {"build", "upload", "--app", "Shop", "--file"};
    args.insert(args.end(), c.file_args.begin(), c.file_args.end());
    RunResult r = run(args);
    EXPECT_FALSE(r.timed_out) << r.Describe();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.line));
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error));
    EXPECT_THAT(r.err, Not(HasSubstr("Upload complete!")));
    EXPECT_TRUE(svc_.Requests().empty()) << svc_.Describe();
  }
  EXPECT_TRUE(builds_.Versions(app_).empty());
}

// Ctrl-C while the artifact is on its way: the transfer is aborted, the
// command says so and exits with 130, and no build is created.
TEST_F(BuildUploadTest, CtrlCDuringASmallUploadStopsItWithStatus130) {
  svc_.On("PUT", "/storage/{key...}", Reply::Status(200).WithDelay(std::chrono::minutes(2)));
  PtySession term(TamsoBinary(), {.args = {"build", "upload", "--file", "app.apk", "--app", app_},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .cwd = work_.path(),
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .cols = 160});
  ASSERT_TRUE(svc_.WaitForRequest("PUT", "/storage/{key...}", std::chrono::seconds(60)))
      << term.Output() << svc_.Describe();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Cancelling upload... (^C again to force-exit)"));
  EXPECT_THAT(r.out, HasSubstr("⚠ Upload interrupted; re-run the same command to upload from "
                               "the start"));
  EXPECT_THAT(r.out, HasSubstr("Error: upload interrupted"));
  EXPECT_THAT(r.out, Not(HasSubstr("resume")));
  EXPECT_THAT(r.out, Not(HasSubstr("Upload complete!")));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{id}/builds"), 0u);
  EXPECT_TRUE(builds_.Versions(app_).empty());
}

// A large artifact goes up in parts and keeps a resume record: Ctrl-C says
// that the upload resumes, and the same command run again truly continues,
// sending only the part that was missing.
TEST_F(BuildUploadTest, CtrlCDuringAMultipartUploadLeavesItToResume) {
  constexpr int64_t kPartSize = 64LL << 20;
  const std::string big = work_.Path("big.apk");
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(kPartSize);
    out.put('z');  // one byte over the limit: two parts, the second of one byte
  }
  TempDir home;
  FakeStorage& st = svc_.storage();
  const MultipartUpload up = st.StartMultipart("builds/big.apk", 2);
  svc_.On("POST", "/api/v1/apps/{id}/builds/multipart-upload/start",
          Reply::Json({{"upload_id", "u1"},
                       {"s3_upload_id", up.upload_id},
                       {"part_size", kPartSize},
                       {"parts", up.PartsJson()},
                       {"complete_url", up.complete_url},
                       {"abort_url", up.abort_url}}));
  svc_.On("POST", "/api/v1/apps/{id}/builds/multipart-upload/resume", [&](const RecordedRequest&) {
    return Reply::Json({{"upload_id", "u1"},
                        {"s3_upload_id", up.upload_id},
                        {"part_size", kPartSize},
                        {"parts", up.PartsJson()},
                        {"uploaded_parts", st.UploadedPartsJson(up.upload_id)},
                        {"complete_url", up.complete_url},
                        {"abort_url", up.abort_url}});
  });
  svc_.On("POST", "/api/v1/apps/{id}/builds",
          Reply::Json({{"id", "b0000009-0000-4000-8000-000000000009"}, {"version", "9.9.9"}}, 201));
  // The first part is held until the interrupt; the one-byte part goes through.
  std::atomic<bool> hold{true};
  svc_.On("PUT", "/storage/{key...}", [&](const RecordedRequest& req) {
    if (hold && req.Query("partNumber") == "1") {
      return Reply::Status(200).WithDelay(std::chrono::minutes(2));
    }
    return st.Handle(req);
  });
  const std::vector<std::string> args = {"build", "upload", "--file",    "big.apk",
                                         "--app", app_,     "--version", "9.9.9"};
  PtySession term(TamsoBinary(), {.args = args,
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .home = home.path(),
                                  .cwd = work_.path(),
                                  .timeout = std::chrono::milliseconds(120000),
                                  .pty = true,
                                  .cols = 160});
  ASSERT_TRUE(svc_.WaitForCount("PUT", "/storage/{key...}", 2, std::chrono::seconds(90)))
      << term.Output() << svc_.Describe();
  ASSERT_EQ(st.Parts(up.upload_id).count(2), 1u) << svc_.Describe();
  term.Send(keys::kCtrlC);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("⚠ Upload interrupted; re-run the same command to resume from "
                               "where it stopped"));
  EXPECT_THAT(r.out, HasSubstr("Error: upload interrupted"));
  EXPECT_EQ(st.State(up.upload_id), FakeStorage::UploadState::kOpen) << "not aborted";
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{id}/builds"), 0u);

  hold = false;
  svc_.ClearLog();
  RunResult again = RunTamso({.args = args,
                              .env = {{"TAMSO_API_KEY", org_.api_key}},
                              .service = &svc_,
                              .home = home.path(),
                              .cwd = work_.path(),
                              .timeout = std::chrono::milliseconds(120000)});
  ASSERT_EQ(again.exit_code, 0) << again.Describe() << svc_.Describe();
  EXPECT_THAT(again.err, HasSubstr("Upload complete!"));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{id}/builds/multipart-upload/resume"), 1u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{id}/builds/multipart-upload/start"), 0u);
  const auto parts = svc_.Requests("PUT", "/storage/{key...}");
  ASSERT_EQ(parts.size(), 1u) << svc_.Describe();
  EXPECT_EQ(parts[0].Query("partNumber"), "1");
  EXPECT_EQ(st.State(up.upload_id), FakeStorage::UploadState::kCompleted);
}

// A sparse artifact of 16 GiB: hashing it reads 16 GiB of zeros, far longer
// than the deadlines below, without taking room on disk.
std::string SparseArtifact(const TempDir& dir, const std::string& name) {
  const std::string path = dir.Path(name);
  { std::ofstream create(path); }
  std::filesystem::resize_file(path, uintmax_t{16} << 30);
  return path;
}

// Ctrl-C while the whole-file hash of a large artifact runs ends the command
// at once; nothing is left to resume and the storage upload is not kept.
TEST_F(BuildUploadTest, CtrlCDuringTheHashOfALargeUploadEndsItAtOnce) {
  SparseArtifact(work_, "huge.apk");
  TempDir home;
  FakeStorage& st = svc_.storage();
  const MultipartUpload up = st.StartMultipart("builds/huge.apk", 256);  // 16 GiB
  svc_.On("POST", "/api/v1/apps/{id}/builds/multipart-upload/start",
          Reply::Json({{"upload_id", "u1"},
                       {"s3_upload_id", up.upload_id},
                       {"part_size", int64_t{64} << 20},
                       {"parts", up.PartsJson()},
                       {"complete_url", up.complete_url},
                       {"abort_url", up.abort_url}}));
  PtySession term(TamsoBinary(), {.args = {"build", "upload", "--file", "huge.apk", "--app", app_},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .home = home.path(),
                                  .cwd = work_.path(),
                                  .timeout = std::chrono::milliseconds(120000),
                                  .pty = true,
                                  .cols = 160});
  ASSERT_TRUE(term.WaitForText("Uploading artifact...", std::chrono::seconds(60))) << term.Output();
  term.Send(keys::kCtrlC);
  const auto sent = std::chrono::steady_clock::now();
  RunResult r = term.Wait(std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_LT(took, std::chrono::seconds(3)) << r.Describe();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Error: upload interrupted"));
  EXPECT_EQ(svc_.Count("PUT", "/storage/{key...}"), 0u) << svc_.Describe();
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/{id}/builds"), 0u);
  EXPECT_FALSE(home.Exists(".tamso/uploads")) << "no resume record without the hash";
}

// The picker on a terminal, then the question whether to save the choice.
class PickerSession {
 public:
  PickerSession(BuildUploadTest* t, const TempWorktree& repo, FakeService& svc,
                const std::string& key)
      : term_(TamsoBinary(), {.args = {"build", "upload", "--file", "app.apk"},
                              .env = {{"TAMSO_API_KEY", key}},
                              .service = &svc,
                              .cwd = repo.root(),
                              .timeout = std::chrono::milliseconds(60000),
                              .pty = true,
                              .rows = 30,
                              .cols = 120}) {
    (void)t;
  }
  PtySession& term() { return term_; }

 private:
  PtySession term_;
};

TEST_F(BuildUploadTest, PickerSavesTheChosenAppIntoTheConfiguration) {
  TempWorktree repo(kUnboundConfig);
  repo.Write("app.apk", "picked");
  PickerSession s(this, repo, svc_, org_.api_key);
  PtySession& term = s.term();
  ASSERT_TRUE(term.WaitForText("Shop (android)")) << term.Output() << svc_.Describe();
  EXPECT_THAT(term.Screen(), HasSubstr("Create new app"));
  term.Send(keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Save this app to .tamso/config.yaml for future uploads?"))
      << term.Output();
  term.Send("y" + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, HasSubstr("Saved to .tamso/config.yaml"));
  EXPECT_THAT(repo.Read(".tamso/config.yaml"), HasSubstr("app_id: " + app_));
  ASSERT_EQ(builds_.Versions(app_).size(), 1u);

  // The next upload uses the saved binding without asking.
  RunResult again = run({"build", "upload", "--file", "app.apk", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(json::parse(again.out)["build"]["app_id"], app_);
}

TEST_F(BuildUploadTest, SaveLosesNoConcurrentEditOfTheConfiguration) {
  TempWorktree repo(kUnboundConfig);
  repo.Write("app.apk", "picked");
  PickerSession s(this, repo, svc_, org_.api_key);
  PtySession& term = s.term();
  ASSERT_TRUE(term.WaitForText("Shop (android)")) << term.Output() << svc_.Describe();
  term.Send(keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Save this app to .tamso/config.yaml for future uploads?"));
  // Someone edits the file while the question waits.
  const std::string edited = std::string(kUnboundConfig) + "# edited meanwhile\n";
  repo.WriteConfig(edited);
  term.Send("y" + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Failed to save config: "));
  EXPECT_EQ(repo.Read(".tamso/config.yaml"), edited);
  EXPECT_EQ(builds_.Versions(app_).size(), 1u) << "the upload goes on";
}

// --name names the app the picker creates and --yes saves it unasked.
TEST_F(BuildUploadTest, PickerCreatesTheNamedAppAndSavesItUnasked) {
  TempWorktree repo(kUnboundConfig);
  repo.Write("app.apk", "named");
  PtySession term(TamsoBinary(), {.args = {"build", "upload", "--file", "app.apk", "--name",
                                           "Shop Nightly", "--yes"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .cwd = repo.root(),
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .rows = 30,
                                  .cols = 120});
  ASSERT_TRUE(term.WaitForText("Create new app")) << term.Output() << svc_.Describe();
  term.Send(keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, HasSubstr("Name: Shop Nightly"));
  EXPECT_THAT(r.out, Not(HasSubstr("Name [")));
  EXPECT_THAT(r.out, Not(HasSubstr("Save this app to .tamso/config.yaml")));
  EXPECT_THAT(r.out, HasSubstr("Saved to .tamso/config.yaml"));

  std::string created;
  for (const json& a : builds_.Apps()) {
    if (a["name"] == "Shop Nightly") created = a["id"];
  }
  ASSERT_FALSE(created.empty()) << builds_.Apps().dump();
  EXPECT_THAT(repo.Read(".tamso/config.yaml"), HasSubstr("app_id: " + created));
  EXPECT_EQ(builds_.Versions(created).size(), 1u);
  EXPECT_TRUE(builds_.Versions(app_).empty());
}

TEST_F(BuildUploadTest, BuildListShowsVersionsAndApps) {
  builds_.AddVersion(app_, "1.0",
                     {{"git", {{"branch", "main"}, {"commit", std::string(40, 'a')}}}});
  builds_.AddVersion(app_, "1.1",
                     {{"git", {{"branch", "feature"}, {"commit_short", "abcdef1234567890"}}}});
  builds_.AddVersion(app_, "1.2", {{"source_metadata", {{"commit_sha", std::string(40, 'c')}}}});
  RunResult r = run({"build", "list", "--app", app_, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["app_id"], app_);
  EXPECT_FALSE(doc.contains("branch_filter"));
  EXPECT_EQ(doc["count"], 3);
  EXPECT_EQ(doc["versions"][0]["version"], "1.2");

  r = run({"build", "list", "--app", "Shop", "--branch", "feature", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  doc = json::parse(r.out);
  EXPECT_EQ(doc["branch_filter"], "feature");
  ASSERT_EQ(doc["count"], 1);
  EXPECT_EQ(doc["versions"][0]["version"], "1.1");

  // HEAD is the working directory's branch ("main" in a fresh worktree).
  TempWorktree repo;
  r = run({"build", "list", "--app", app_, "--branch", "head", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  doc = json::parse(r.out);
  EXPECT_EQ(doc["branch_filter"], "main");
  ASSERT_EQ(doc["count"], 1);
  EXPECT_EQ(doc["versions"][0]["version"], "1.0");

  r = run({"build", "list", "--app", app_});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("abcdef1234567890"));
  EXPECT_THAT(r.err, HasSubstr(std::string(12, 'a') + "\n"));
  EXPECT_THAT(r.err, Not(HasSubstr(std::string(13, 'c'))));
  EXPECT_THAT(r.err, HasSubstr(std::string(12, 'c')));

  r = run({"build", "list", "--app", app_, "--branch", "gone"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("No builds found for branch \"gone\""));

  builds_.AddApp("Shop iOS", "ios");
  r = run({"build", "list", "--json", "--platform", "android"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  doc = json::parse(r.out);
  EXPECT_EQ(doc["count"], 1);
  EXPECT_EQ(doc["total"], 1);
  EXPECT_EQ(doc["apps"][0]["id"], app_);
  EXPECT_EQ(doc["apps"][0]["versions_count"], 3);
  EXPECT_EQ(doc["apps"][0]["latest_version"], "1.2");

  r = run({"build", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Apps in your organization (2 total):"));
  EXPECT_THAT(r.err, HasSubstr("Shop iOS"));
}

}  // namespace
}  // namespace tamso::harness
