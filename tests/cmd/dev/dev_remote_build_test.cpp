/*
 * Exercises the remote build of a dev session from the trigger to the launch, against a fake
 * service, fake storage and a fake worker. A trigger asks for runner capacity, packs and uploads
 * the working tree and submits the recipe; the wait then polls the job until a final status gives
 * a version id. That id is resolved to a download URL, which is installed and launched on the
 * device. Progress goes to a sink that the fixture records, while the status file keeps one
 * rebuild record that is first written as running and later updated with the outcome. Most inputs
 * carry extra spaces, so the expected values also pin where text is trimmed.
 */
#include "cmd/dev/dev_remote_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_env.h"
#include "api/apps.h"
#include "api/client.h"
#include "api/remote_builds.h"
#include "base/context.h"
#include "base/json/codec.h"
#include "base/uuid.h"
#include "build/remote_build_source.h"
#include "cmd/build/build_cmd.h"
#include "cmd/dev/dev_remote_loop.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/services.h"
#include "device/session.h"
#include "device/session_requester.h"
#include "device/worker_records.h"
#include "device/worker_request.h"
#include "support/fake_remote_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using harness::Reply;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr char kAppID[] = "3f2c7a10-5b7e-4c1d-9a2e-0c8d6f4b1a99";
constexpr char kRunners[] = "/api/v1/apps/remote/runners/available";
// Relative to the worktree root. StatusPath passes it to the code under test and StatusFile reads
// it back, so the two must stay in step.
constexpr char kStatusRel[] = ".tamso/dev-sessions/default/status.json";

// The worker as the install and launch see it: scripted install answers,
// recorded requests.
class FakeInstallLauncher : public remoteDevInstallLauncher, public device::workerSessionRequester {
 public:
  // Records the session index and the request before it returns the scripted answer, so a test can
  // also check what was sent by an install that failed.
  base::Result<device::WorkerActionResponse> InstallAppForSession(
      const base::Context&, int64_t index, const device::DeviceInstallRequest& req) override {
    indexes.push_back(index);
    requests.push_back(req);
    return answer;
  }
  // Returns the object itself, so installs and launches are recorded side by side and a test can
  // check that one happened without the other.
  device::workerSessionRequester& requester() override { return *this; }
  base::Result<std::string> WorkerRequestOnSession(const base::Context&,
                                                   const device::DeviceSession*,
                                                   std::string_view path,
                                                   const device::WorkerBody& body) override {
    // Path and JSON body are joined with a space into one string, and a request without a body
    // leaves the second half empty. The launch answer is fixed as a success.
    launches.push_back(std::string(path) + " " + body.json.value_or(""));
    return std::string(R"({"success":true,"action":"launch"})");
  }

  // The default is a success that reports no bundle id, so the id chosen by the caller stays in
  // force.
  base::Result<device::WorkerActionResponse> answer =
      device::WorkerActionResponse{.success = true, .action = "install"};
  std::vector<int64_t> indexes;
  std::vector<device::DeviceInstallRequest> requests;
  std::vector<std::string> launches;
};

class FakeResolver : public remoteDevBuildDetailResolver {
 public:
  // Keeps the ids it was asked for and returns the same answer for each of them, whatever the id.
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(const base::Context&,
                                                                   std::string_view id) override {
    asked.push_back(std::string(id));
    return answer;
  }
  // Version, URL and package name are padded with spaces, so a test that expects the bare values
  // also checks the trimming.
  base::Result<api::BuildVersionDetail> answer =
      api::BuildVersionDetail{.id = "bv-1",
                              .version = " 1.2.3 ",
                              .download_url = " https://storage.invalid/bv-1 ",
                              .package_name = " com.example.shop "};
  std::vector<std::string> asked;
};

class DevRemoteBuildTest : public ::testing::Test {
 protected:
  // The fake builds and the client both use svc_ here, so svc_ must stay declared before them:
  // members are constructed in the order of declaration, not of this list.
  DevRemoteBuildTest() : remote_(svc_), client_(svc_.url(), "k") {
    session_.Index = 2;
    session_.SessionID = "s-1";
    inv_.ProjectRoot = tree_.root();
    inv_.Profile = "dev";
    inv_.Platform = "ios";
    // The padded app id and, below, the padded hash must reach the service trimmed.
    inv_.AppID = std::string(" ") + kAppID + " ";
    inv_.BuildDefinitionHash = " hash-1 ";
    inv_.Recipe.Framework = "ios";
    inv_.Recipe.BuildCommands = {config::BuildStepItem{.Command = "xcodebuild"}};
    inv_.Recipe.OutputPath = "build/Shop.app";
    inv_.Recipe.TimeoutSeconds = 900;
    // Capacity is available by default. A test that needs another answer registers the same route
    // again.
    Runners({{"available", true}, {"runner_count", 1}});
  }

  void Runners(json body) { svc_.On("GET", kRunners, Reply::Json(std::move(body))); }

  // Flattens each progress record to "State/Phase/Message", so a whole run can be compared as one
  // list of strings. The callback holds this fixture and must not outlive it.
  remoteDevBuildProgressSink Recorder() {
    return [this](const remoteDevBuildProgress& p) {
      progress_.push_back(p.State + "/" + p.Phase + "/" + p.Message);
    };
  }

  privateRuntimePath StatusPath() const { return {tree_.root(), kStatusRel}; }
  // Parses the file anew on each call and returns a value. Tests keep that value in a variable
  // before they take references into it.
  json StatusFile() const { return json::parse(tree_.Read(kStatusRel)); }

  // Declared first, so it is in place before the service and the client are built and is undone
  // after they are gone.
  api::testing::CleanEnv env_;
  harness::FakeService svc_;
  harness::FakeRemoteBuilds remote_;
  api::Client client_;
  harness::TempWorktree tree_{"", {{"Sources/App.swift", "print(1)\n"}}};
  projectDevInvocation inv_;
  device::DeviceSession session_;
  std::vector<std::string> progress_;
  // A wait polls at this pace here.
  static constexpr base::Duration kPollInterval = std::chrono::milliseconds(10);
  base::Context ctx_;
};

TEST_F(DevRemoteBuildTest, AnAppIDThatIsNoUUIDFailsBeforeTheCapacityQuestion) {
  // "shop" has four characters, which is the length named in the error. The check comes before any
  // request and before the first progress record, so the sink stays empty.
  auto job = triggerRemoteDevBuild(ctx_, {client_, client_}, inv_.withAppID("shop"), Recorder());
  ASSERT_FALSE(job.ok());
  EXPECT_EQ(job.error().text(), "app id must be a valid UUID: invalid UUID length: 4");
  EXPECT_EQ(svc_.Count("GET", kRunners), 0u);
  EXPECT_TRUE(progress_.empty());
}

TEST_F(DevRemoteBuildTest, CapacityAnswersThatStopOrLetTheTriggerGoOn) {
  struct Case {
    std::optional<json> answer;  // none: the question itself fails
    std::string error;           // empty: the trigger goes on
  };
  // A blank reason is replaced by "no active runner", and a given one is trimmed. Two answers
  // don't stop the trigger: a runner count of -1, even with available false, and a capacity
  // request that fails with 500.
  const std::vector<Case> cases = {
      {json{{"available", false}, {"runner_count", 0}, {"unavailable_reason", "  "}},
       "build capacity unavailable: no active runner"},
      {json{{"available", false}, {"runner_count", 3}, {"unavailable_reason", " maintenance "}},
       "build capacity unavailable: maintenance"},
      {json{{"available", false}, {"runner_count", -1}}, ""},
      {std::nullopt, ""},
  };
  // Counts only the triggers that went through. The refused cases use up no job id, so the two
  // that go on get job-1 and job-2.
  size_t triggers = 0;
  for (const Case& c : cases) {
    if (c.answer) {
      Runners(*c.answer);
    } else {
      svc_.On("GET", kRunners, Reply::Error(500, "down"));
    }
    // Taken anew for each case, so the comparison doesn't depend on how many uploads earlier cases
    // made.
    const size_t uploads = remote_.Uploads().size();
    // An empty sink is allowed; progress is then simply not reported.
    auto job = triggerRemoteDevBuild(ctx_, {client_, client_}, inv_, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(job.ok());
      EXPECT_EQ(job.error().text(), c.error);
      // Nothing was packaged or uploaded.
      EXPECT_EQ(remote_.Uploads().size(), uploads);
    } else {
      ASSERT_TRUE(job.ok()) << job.error().text();
      EXPECT_EQ(job->jobID, "job-" + std::to_string(++triggers));
    }
  }
}

TEST_F(DevRemoteBuildTest, TriggerUploadsTheWorkingTreeAndSubmitsTheRecipe) {
  tree_.Write("Sources/Untracked.swift", "let x = 2\n");
  auto job = triggerRemoteDevBuild(ctx_, {client_, client_}, inv_, Recorder());
  ASSERT_TRUE(job.ok()) << job.error().text();
  // The order matters: capacity comes first, so a refusal costs no packaging or upload, and the
  // submission comes last because it names the uploaded archive.
  EXPECT_THAT(progress_, ElementsAre("preparing/capacity_check/Checking remote build capacity",
                                     "preparing/packaging/Packaging current working tree",
                                     "preparing/uploading/Uploading source snapshot",
                                     "preparing/admission/Submitting remote build"));
  ASSERT_EQ(remote_.Uploads().size(), 1u);
  const harness::FakeSourceUpload up = remote_.Uploads()[0];
  EXPECT_EQ(up.request()["filename"], "source.tar.gz");
  EXPECT_EQ(up.request()["app_id"], kAppID);
  // The key handed out for the upload leads to the stored bytes. The same key must appear as the
  // source of the trigger request below, which ties the two steps together.
  std::optional<std::string> archive = svc_.storage().Object(up.key);
  ASSERT_TRUE(archive);
  // The size announced before the upload has to equal the number of bytes that arrived.
  EXPECT_EQ(up.request()["file_size"], archive->size());
  // A gzip stream.
  ASSERT_GE(archive->size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>((*archive)[0]), 0x1f);
  // The cast is needed where char is signed: 0x8b would then read as -117 and never equal 139.
  EXPECT_EQ(static_cast<unsigned char>((*archive)[1]), 0x8b);

  ASSERT_EQ(remote_.Triggers().size(), 1u);
  const json t = remote_.Triggers()[0];
  EXPECT_EQ(t["source"], json({{"key", up.key}, {"type", "archive"}}));
  EXPECT_EQ(t["set_as_current"], true);
  EXPECT_EQ(t["build_definition_hash"], "hash-1");
  EXPECT_EQ(t["timeout_seconds"], 900);
  // The invocation sets no version, so the trigger has to supply one. Only its presence is
  // checked, not its form.
  EXPECT_FALSE(t.value("version", "").empty());
  EXPECT_EQ(t["config"]["app_id"], kAppID);
  // Options that the invocation doesn't ask for are left out of the request altogether, not sent
  // as false or empty.
  for (const char* absent : {"clean_build", "image", "runtime"}) {
    EXPECT_FALSE(t.contains(absent)) << absent;
  }
}

TEST_F(DevRemoteBuildTest, RequestLeavesOutAnEmptyVersionAndHash) {
  projectDevInvocation inv = inv_;
  // A hash made only of spaces counts as empty, so the key is missing from the JSON and not
  // present with a blank value.
  inv.BuildDefinitionHash = "  ";
  auto req = remoteDevTriggerRequestFromProject(*base::UUID::Parse(kAppID), "sources/1", "", inv);
  ASSERT_TRUE(req.ok()) << req.error().text();
  json j = json::parse(*base::json::Encode(*req));
  EXPECT_FALSE(j.contains("version")) << j.dump();
  EXPECT_FALSE(j.contains("build_definition_hash"));
  EXPECT_EQ(j["set_as_current"], true);

  // An empty source key is refused while the request is being built, so it never gets as far as
  // the service.
  auto missing = remoteDevTriggerRequestFromProject(*base::UUID::Parse(kAppID), "", "v", inv);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "remote build source is required");
}

TEST_F(DevRemoteBuildTest, WaitReportsProgressChangesAndNeedsAVersionID) {
  // Four polls give three records. The first two answers differ only in status and share state and
  // phase, so the second is dropped. "Running" comes without a phase, and the status itself then
  // fills that place with its case kept.
  remote_.ScriptStatuses({{{"status", "pending"}, {"phase", "remote_queue"}},
                          {{"status", "queued"}, {"phase", "remote_queue"}},
                          {{"status", "Running"}},
                          {{"status", "success"}, {"version_id", " bv-9 "}, {"version", " 9.0 "}}});
  remoteDevBuildJob job{"job-7", std::chrono::steady_clock::now()};
  remoteDevBuildWait w = waitRemoteDevBuild(ctx_, client_, job, Recorder(), kPollInterval);
  ASSERT_TRUE(w.err.ok()) << w.err.error().text();
  EXPECT_EQ(w.result.jobID, "job-7");
  EXPECT_EQ(w.result.versionID, "bv-9");
  EXPECT_EQ(w.result.version, "9.0");
  EXPECT_GT(w.result.duration.count(), 0);
  // pending and queued share state and phase: one record.
  EXPECT_THAT(progress_, ElementsAre("queued/remote_queue/Remote build pending",
                                     "building/Running/Remote build Running",
                                     "installing/success/Remote build completed"));

  // Success alone isn't enough: without a version id there is nothing to install, so the wait
  // fails. The job id is still filled in, so the caller can name the job.
  remote_.ScriptStatuses({{{"status", "success"}}});
  w = waitRemoteDevBuild(ctx_, client_, job, {}, kPollInterval);
  ASSERT_FALSE(w.err.ok());
  EXPECT_EQ(w.err.error().text(), "remote build succeeded but returned no build version ID");
  EXPECT_EQ(w.result.jobID, "job-7");

  remote_.ScriptStatuses({{{"status", "failed"}, {"error", "xcodebuild exited 65"}}});
  w = waitRemoteDevBuild(ctx_, client_, job, {}, kPollInterval);
  ASSERT_FALSE(w.err.ok());
  EXPECT_THAT(w.err.error().text(), HasSubstr("remote build failed"));
  EXPECT_THAT(w.err.error().text(), HasSubstr("xcodebuild exited 65"));
}

// A final status ends the wait whatever its case, surrounding spaces or
// spelling of "cancelled"; the context only bounds a wait that never ends.
TEST_F(DevRemoteBuildTest, FinalStatusVariantsEndTheWait) {
  struct Case {
    const char* status;
    const char* error;  // empty: the wait succeeds
  };
  const Case cases[] = {
      {"Success", ""},
      {" success ", ""},
      {"SUCCESS", ""},
      {" failed", "remote build failed"},
      {"Failed", "remote build failed"},
      {"Timeout ", "remote build timed out"},
      {"canceled", "remote build cancelled"},
      {"Canceled", "remote build cancelled"},
      {" Cancelled ", "remote build cancelled"},
  };
  remoteDevBuildJob job{"job-8", std::chrono::steady_clock::now()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The version id is sent with the failing statuses too, so those cases fail because of their
    // status and not for want of an id.
    remote_.ScriptStatuses({{{"status", c.status}, {"version_id", "bv-8"}}});
    // Bounds a status that isn't recognised as final: the wait would otherwise poll on and hang
    // the test.
    auto [ctx, cancel] = base::WithTimeout(ctx_, std::chrono::seconds(10));
    const auto started = std::chrono::steady_clock::now();
    remoteDevBuildWait w = waitRemoteDevBuild(ctx, client_, job, {}, kPollInterval);
    cancel();
    // Half the context's ten seconds. Finishing below it shows that the status ended the wait and
    // not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Looks at the first character, since comparing the pointer with "" would compare addresses
    // and not text.
    if (*c.error == '\0') {
      ASSERT_TRUE(w.err.ok()) << w.err.error().text();
      EXPECT_EQ(w.result.versionID, "bv-8");
    } else {
      ASSERT_FALSE(w.err.ok());
      EXPECT_THAT(w.err.error().text(), HasSubstr(c.error));
    }
  }
}

TEST_F(DevRemoteBuildTest, InstallAnswersAndTheirBundleIDs) {
  struct Case {
    base::Result<device::WorkerActionResponse> answer;
    std::string error;   // empty: success
    std::string bundle;  // on success
  };
  // A bundle id reported by the worker wins over the given one, which is used when the worker
  // reports none. A transport error and an unsuccessful reply both get the prefix "install failed:
  // ", and a blank worker error is replaced by a fixed sentence.
  const std::vector<Case> cases = {
      {device::WorkerActionResponse{.success = true, .bundle_id = " com.reported "}, "",
       "com.reported"},
      {device::WorkerActionResponse{.success = true}, "", "com.given"},
      {base::Error("proxy unreachable"), "install failed: proxy unreachable", ""},
      {device::WorkerActionResponse{.success = false, .error = " disk full "},
       "install failed: disk full", ""},
      {device::WorkerActionResponse{.success = false, .error = "  "},
       "install failed: worker reported an unsuccessful install", ""},
  };
  FakeResolver resolver;
  for (const Case& c : cases) {
    // A new launcher for each case keeps the recorded lists at one entry, so index 0 is this
    // case's request.
    FakeInstallLauncher launcher;
    launcher.answer = c.answer;
    remoteDevInstallOutcome out =
        installRemoteDevBuild(ctx_, launcher, session_, *resolver.answer, " com.given ");
    ASSERT_EQ(launcher.requests.size(), 1u);
    // The install goes to the Index of the session, set to 2 in the fixture, and not to a default
    // of 0.
    EXPECT_EQ(launcher.indexes[0], 2);
    EXPECT_EQ(launcher.requests[0].app_url, "https://storage.invalid/bv-1");
    EXPECT_EQ(launcher.requests[0].bundle_id, "com.given");
    EXPECT_EQ(launcher.requests[0].install_mode, "fast");
    // The build is installed from its download URL, so no app path may be set beside it.
    EXPECT_TRUE(launcher.requests[0].app_path.empty());
    if (c.error.empty()) {
      EXPECT_TRUE(out.err.ok()) << out.err.error().text();
      EXPECT_EQ(out.bundleID, c.bundle);
    } else {
      ASSERT_FALSE(out.err.ok());
      EXPECT_EQ(out.err.error().text(), c.error);
    }
  }
}

TEST_F(DevRemoteBuildTest, FirstRecordListsThePlatformAndCaches) {
  // The job id is still empty here: the record is written before a remote job is known, so that a
  // reader of the file sees a running rebuild from the start.
  writeDevStatusRemoteBuildRunning(
      services(base::Background()), StatusPath(), &session_, " https://viewer.invalid/s-1 ",
      " ios ", "ios", "", {{"pods", {"Pods", "vendor/bundle"}}, {"derived", {"DerivedData"}}}, "",
      false);
  json s = StatusFile();
  EXPECT_EQ(s["state"], "building");
  EXPECT_EQ(s["build_mode"], "remote");
  EXPECT_EQ(s["platform"], "ios");
  EXPECT_EQ(s["session_id"], "s-1");
  EXPECT_EQ(s["viewer_url"], "https://viewer.invalid/s-1");
  EXPECT_EQ(s["rebuild_count"], 0);
  EXPECT_EQ(s["delta_cache_warm"], false);
  EXPECT_EQ(s["build"]["state"], "preparing");
  // The default lets this pass both when the key is absent and when it holds an empty string.
  EXPECT_EQ(s["build"].value("remote_job_id", ""), "");
  const json& r = s["last_rebuild"];
  EXPECT_EQ(r["seq"], 0);
  EXPECT_EQ(r["status"], "running");
  EXPECT_EQ(r["push_mode"], "pending");
  EXPECT_EQ(r["build_errors"], json::array());
  EXPECT_TRUE(r["started_at"].get<std::string>().ends_with("Z")) << r.dump();
  std::vector<std::string> messages;
  // The logs open with the platform and go on with one line per cache in the order given: "pods"
  // stays ahead of "derived", so the names aren't sorted. The paths of a cache are joined with
  // commas.
  for (const json& l : r["logs"]) {
    EXPECT_EQ(l["kind"], "info");
    messages.push_back(l["message"]);
  }
  EXPECT_THAT(messages, ElementsAre("Remote build running for ios",
                                    "Cache configured: pods (Pods, vendor/bundle)",
                                    "Cache configured: derived (DerivedData)"));
}

TEST_F(DevRemoteBuildTest, InstallAndLaunchTakesThePackageNameAndRecordsTheBuild) {
  // Puts the running record in the file first. The install updates that record, which is why its
  // sequence is still 0 afterwards while its status is no longer running.
  writeDevStatusRemoteBuildRunning(services(base::Background()), StatusPath(), &session_, "", "ios",
                                   "ios", "", {}, "", false);
  FakeResolver resolver;
  FakeInstallLauncher launcher;
  remoteDevBuildResult build{"job-1", "bv-1", "1.0.1", 4s};
  // Passed by reference, as both input and output: an empty value is filled with the trimmed
  // package name of the resolved build, and the caller can use it for the next round.
  std::string bundle;
  base::Status st =
      installAndLaunchRemoteDevBuild(services(base::Background()), ctx_, resolver, launcher,
                                     session_, "ios", build, bundle, StatusPath(), "", Recorder());
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_THAT(resolver.asked, ElementsAre("bv-1"));
  EXPECT_EQ(bundle, "com.example.shop");
  ASSERT_EQ(launcher.requests.size(), 1u);
  EXPECT_EQ(launcher.requests[0].bundle_id, "com.example.shop");
  ASSERT_EQ(launcher.launches.size(), 1u);
  EXPECT_THAT(launcher.launches[0], HasSubstr("/launch"));
  EXPECT_THAT(launcher.launches[0], HasSubstr("com.example.shop"));
  EXPECT_THAT(progress_, ElementsAre("installing/device_install/Installing remote build on device",
                                     "launching/app_launch/Launching remote build"));
  json s = StatusFile();
  const json& r = s["last_rebuild"];
  EXPECT_EQ(r["seq"], 0) << s.dump(2);
  EXPECT_EQ(r["remote_job_id"], "job-1");
  EXPECT_EQ(r["remote_build_version_id"], "bv-1");
  EXPECT_EQ(r["remote_build_version"], "1.0.1");
  // The build result carries four seconds. The lower bound leaves room for a recorded duration
  // that is longer.
  EXPECT_GE(r["build_duration_ms"].get<int64_t>(), 4000);
  EXPECT_NE(r["status"], "running");
}

TEST_F(DevRemoteBuildTest, InstallAndLaunchFailuresAreRecorded) {
  writeDevStatusRemoteBuildRunning(services(base::Background()), StatusPath(), &session_, "", "ios",
                                   "ios", "", {}, "", false);
  FakeResolver resolver;
  // A failed lookup ends the step before the device is touched: no install request is made and the
  // caller's bundle id stays as it was.
  resolver.answer = base::Error("404 build not found");
  FakeInstallLauncher launcher;
  remoteDevBuildResult build{"job-1", "bv-1", "", 1s};
  std::string bundle = "com.kept";
  base::Status st =
      installAndLaunchRemoteDevBuild(services(base::Background()), ctx_, resolver, launcher,
                                     session_, "ios", build, bundle, StatusPath(), "", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "could not resolve remote build download URL: 404 build not found");
  EXPECT_TRUE(launcher.requests.empty());
  EXPECT_EQ(bundle, "com.kept");
  json s = StatusFile();
  // The failure is also written to the status file together with the job id, so a reader of the
  // file can see which remote job it belongs to.
  EXPECT_THAT(s["last_rebuild"].value("error", ""), HasSubstr("404 build not found")) << s.dump(2);
  EXPECT_EQ(s["last_rebuild"]["remote_job_id"], "job-1");

  FakeResolver ok;
  // The launcher is used again. The first call never reached it, so the request at index 0 belongs
  // to this second attempt.
  launcher.answer = device::WorkerActionResponse{.success = false, .error = "no space"};
  st = installAndLaunchRemoteDevBuild(services(base::Background()), ctx_, ok, launcher, session_,
                                      "ios", build, bundle, StatusPath(), "", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "install failed: no space");
  // A bundle id the loop already had is installed, not the package name.
  EXPECT_EQ(launcher.requests.at(0).bundle_id, "com.kept");
  // A refused install must not be followed by a launch, which could start an older copy of the
  // app.
  EXPECT_TRUE(launcher.launches.empty());
}

TEST(DevRemoteFlagsTest, RemoteRefusesNoBuildThenTunnel) {
  struct Case {
    bool noBuild;
    std::string tunnel;
    std::string error;
  };
  // A tunnel made only of spaces counts as not given. The last case breaks both rules and gets the
  // --no-build message, which fixes the order of the two checks.
  const std::vector<Case> cases = {
      {false, "", ""},
      {false, "   ", ""},
      {true, "", "use either --remote or --no-build, not both"},
      {false, "https://x.ngrok.app", "use either --remote or --tunnel, not both"},
      {true, "https://x.ngrok.app", "use either --remote or --no-build, not both"},
  };
  for (const Case& c : cases) {
    devStartOptions flags;
    flags.noBuild = c.noBuild;
    flags.tunnelURL = c.tunnel;
    base::Status st = validateRemoteDevStartFlags(flags);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace tamso::cmd
