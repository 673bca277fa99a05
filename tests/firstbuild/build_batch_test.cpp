/*
 * Runs the wizard's batch builds with real shell commands in a temporary project and uploads the
 * artifacts to a fake service. A test maps stream keys to recipes and passes the keys to run. The
 * batch builds or finds each artifact, uploads it and returns one result per key, with failures
 * held in the result. Checks then compare those results with the versions the service recorded,
 * the messages in the recording output and the files left on disk. TMPDIR points to a directory of
 * its own, so a leftover temporary file shows up as an entry there.
 */
#include "firstbuild/build_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "api/api_env.h"
#include "api/client.h"
#include "api/errors.h"
#include "base/context.h"
#include "build/tool_errors.h"
#include "firstbuild/build_interrupt.h"
#include "firstbuild/recording_output.h"
#include "platform/proc/proc.h"
#include "platform/scoped_env.h"
#include "projectinit/draft.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/temp_dirs.h"

namespace tamso::firstbuild {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::RecordingOutput;
using testing::ScriptedPrompts;

namespace stdfs = std::filesystem;

// Lists the top level only, which is enough to tell whether anything was left behind.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

// Members are built in the order they are declared, whatever the initializer list says. The
// service therefore has to come before the builds and the client that use it, and the temporary
// directory before the variable that names it. Destruction runs the other way round.
class BuildBatchTest : public ::testing::Test {
 protected:
  BuildBatchTest() : builds_(svc_), client_(svc_.url(), "k"), tmp_env_({{"TMPDIR", tmp_.path()}}) {
    // Both apps are registered in the body, once the service and its build store exist. Recipes
    // need the ids returned here.
    ios_app_ = builds_.AddApp("shop-ios", "ios");
    android_app_ = builds_.AddApp("shop-android", "android");
  }

  projectinit::initBuildRecipeDraft Recipe(const std::string& app, const std::string& command,
                                           const std::string& output) {
    projectinit::initBuildRecipeDraft r;
    r.AppID = app;
    r.BuildCommands = {command};
    r.OutputPath = output;
    return r;
  }

  // Declared first, so it is set up before the client and the service and outlasts them.
  api::testing::CleanEnv env_;
  harness::FakeService svc_;
  harness::FakeBuilds builds_;
  api::Client client_;
  // The project and the temporary files are kept apart, so the build's own output does not disturb
  // the check for leftovers.
  harness::TempDir work_, tmp_;
  tamso::testing::ScopedEnvVars tmp_env_;
  RecordingOutput out_;
  std::string ios_app_, android_app_;
};

TEST_F(BuildBatchTest, AShellBuiltArtifactIsUploadedAsTheCurrentBuild) {
  // The app id is padded with spaces on purpose. The result must carry the trimmed id, and the
  // upload must reach that app.
  streamRecipes recipes{
      {"android", Recipe(" " + android_app_ + " ",
                         "mkdir -p build && printf 'apk bytes' > build/app.apk && echo built it",
                         "build/app.apk")}};
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                     {"android"}, false, nullptr, out_);
  ASSERT_EQ(results.size(), 1u);
  const auto& r = results[0];
  ASSERT_FALSE(r.Err) << r.Err->text();
  EXPECT_EQ(r.Platform, "android");
  EXPECT_EQ(r.AppID, android_app_);
  EXPECT_EQ(r.RetryLater, "tamso build --platform android");

  // Asks the service what it stored instead of relying on the result alone. The two are then
  // compared by id and version.
  auto versions = builds_.Versions(android_app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "apk bytes");
  EXPECT_TRUE(versions[0].is_current);
  EXPECT_EQ(r.VersionID, versions[0].id);
  EXPECT_EQ(r.Version, versions[0].version);
  auto meta = versions[0].metadata();
  EXPECT_EQ(meta["platform"], "android");
  // The metadata repeats the recipe's command word for word.
  EXPECT_EQ(meta["build_command"],
            "mkdir -p build && printf 'apk bytes' > build/app.apk && echo built it");

  auto said = out_.Said();
  // Messages carry the stream key in brackets, which keeps the lines of parallel builds apart. The
  // command's own output is passed on as dim lines.
  EXPECT_THAT(said,
              Contains("info: [android] Building with: " + recipes["android"].BuildCommands[0]));
  EXPECT_THAT(said, Contains("dim:   [android] built it"));
  EXPECT_THAT(said, Contains("info: [android] Uploading: app.apk"));
  // Only the start is compared, because the duration differs from run to run.
  EXPECT_THAT(said, Contains(::testing::StartsWith("success: [android] Build completed in ")));
}

TEST_F(BuildBatchTest, KeysWithoutARecipeOrAnAppFailBeforeAnyCommandRuns) {
  // An app id made of spaces counts as no app. The command would leave a file named "ran", whose
  // absence shows that it did not start.
  streamRecipes recipes{{"ios", Recipe("  ", "touch ran", "x.app")}};
  // Both checks must hold whether or not the build step is skipped.
  for (bool skip : {false, true}) {
    auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                       {"ios", "android"}, skip, nullptr, out_);
    // A key that fails early still gets its result, in the position in which it was asked for.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Platform, "ios");
    ASSERT_TRUE(results[0].Err);
    EXPECT_EQ(results[0].Err->text(), "no app linked for ios");
    EXPECT_EQ(results[1].Platform, "android");
    ASSERT_TRUE(results[1].Err);
    EXPECT_EQ(results[1].Err->text(), "platform android is not configured");
    // The retry hint is filled in even for a key that has no recipe.
    EXPECT_EQ(results[1].RetryLater, "tamso build --platform android");
  }
  EXPECT_FALSE(work_.Exists("ran"));
  // No keys means an empty result list, not an error.
  EXPECT_THAT(runWizardBuildBatch(base::Background(), client_, recipes, work_.path(), {}, false,
                                  nullptr, out_),
              IsEmpty());
}

TEST_F(BuildBatchTest, BuildFailuresKeepTheirCauses) {
  // Each stream fails at a different step: the command exits with 3, the command is blank, or it
  // succeeds but its output pattern matches no file. One failure does not keep the others from
  // being tried.
  streamRecipes recipes{{"ios", Recipe(ios_app_, "echo broken >&2; exit 3", "x")},
                        {"android", Recipe(android_app_, "   ", "x")},
                        {"ios-dev", Recipe(ios_app_, "true", "build/none-*.app")}};
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                     {"ios", "android", "ios-dev"}, false, nullptr, out_);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_THAT(results[0].Err->text(), HasSubstr("command failed: exit status 3"));
  EXPECT_EQ(results[1].Err->text(), "no build command configured for android");
  EXPECT_THAT(results[2].Err->text(), ::testing::StartsWith("artifact not found for ios-dev: "));
  // A failed stream must stop before the upload, so the service has no version of the app.
  EXPECT_THAT(builds_.Versions(ios_app_), IsEmpty());
}

TEST_F(BuildBatchTest, AnAppBundleIsZippedUploadedAndItsZipRemoved) {
  work_.Write("out/Shop.app/Info.plist", "<plist/>");
  work_.Write("out/Shop.app/Shop", "binary");
  // The command "unused" is not meant to run. The build step is skipped and the bundle written
  // above is taken as the artifact.
  streamRecipes recipes{{"ios", Recipe(ios_app_, "unused", "out/Shop.app")}};
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(), {"ios"},
                                     true, nullptr, out_);
  ASSERT_FALSE(results[0].Err) << results[0].Err->text();
  auto versions = builds_.Versions(ios_app_);
  ASSERT_EQ(versions.size(), 1u);
  // A zip file that has entries starts with the letters PK, so this shows that the bundle
  // directory was packed before it was sent.
  EXPECT_TRUE(svc_.storage().Object(versions[0].storage_key)->starts_with("PK"));
  // No build took place, so there is no duration to record.
  EXPECT_FALSE(versions[0].metadata().contains("build_duration_seconds"));
  EXPECT_THAT(out_.Said(), Contains("info: [ios] Zipping .app bundle..."));
  // The zip is a temporary file and has to be gone by the time the batch returns.
  EXPECT_THAT(Entries(tmp_.path()), IsEmpty());
}

TEST_F(BuildBatchTest, UploadFailuresAreWrappedAndKeepTheServiceError) {
  work_.Write("app.apk", "apk");
  // The first request of the upload is answered with 404, so the failure comes after the artifact
  // was found.
  svc_.Script("POST", "/api/v1/apps/{id}/builds/upload-session",
              {harness::Reply::Error(404, "not found", "App not found")});
  streamRecipes recipes{{"android", Recipe(android_app_, "unused", "app.apk")}};
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                     {"android"}, true, nullptr, out_);
  ASSERT_TRUE(results[0].Err);
  EXPECT_THAT(results[0].Err->text(), ::testing::StartsWith("upload failed: "));
  // The prefix must wrap the service error, not replace it with text, so that callers can still
  // read the status code and the detail.
  const api::APIError* api_err = base::As<api::APIError>(*results[0].Err);
  ASSERT_NE(api_err, nullptr);
  EXPECT_EQ(api_err->StatusCode, 404);
  EXPECT_THAT(api_err->Detail, HasSubstr("App not found"));
}

TEST_F(BuildBatchTest, GivenArtifactsAreUsedWithoutBuilding) {
  work_.Write("elsewhere/my.apk", "given");
  // The path lies outside the recipe's output path and is padded with spaces, which must be
  // trimmed before the file is opened.
  std::map<std::string, std::string> given{{"android", " " + work_.Path("elsewhere/my.apk") + " "}};
  // The recipe's own output, build/app.apk, does not exist here. The upload can succeed only if
  // the given path takes its place.
  streamRecipes recipes{{"android", Recipe(android_app_, "touch ran", "build/app.apk")}};
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                     {"android"}, true, &given, out_);
  ASSERT_FALSE(results[0].Err) << results[0].Err->text();
  EXPECT_FALSE(work_.Exists("ran"));
  EXPECT_EQ(svc_.storage().Object(builds_.Versions(android_app_)[0].storage_key), "given");
}

TEST_F(BuildBatchTest, AtMostTheLimitOfBuildsRunAtOnce) {
  // hardware_concurrency may return 0 when the number is unknown, and a limit of 0 would let no
  // build start. The default is therefore at least 1.
  EXPECT_EQ(batchParallelLimit({}), std::max(1u, std::thread::hardware_concurrency()));
  // An explicit limit is used as it is, whatever the number of processors.
  EXPECT_EQ(batchParallelLimit({3}), 3u);

  work_.Mkdir("running");
  // Each build marks itself running, records how many are, waits a little
  // and leaves.
  const std::string build =
      "touch running/$$; ls running | wc -l >> counts; sleep 0.3; rm running/$$; "
      "printf x > out.apk";
  streamRecipes recipes;
  std::vector<std::string> keys;
  for (int i = 0; i < 6; ++i) {
    std::string key = "android-" + std::to_string(i);
    // All six streams share one app and one output file and differ only in their keys. The marker
    // files do not collide, because $$ is the process id of each build's shell.
    recipes[key] = Recipe(android_app_, build, "out.apk");
    keys.push_back(key);
  }
  // The limit of 2 is well below the six builds, so a batch that ignored it would most likely
  // count higher.
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(), keys,
                                     false, nullptr, out_, buildBatchOptions{2});
  ASSERT_EQ(results.size(), 6u);
  for (size_t i = 0; i < keys.size(); ++i) {
    // Results follow the order of the keys, not the order in which the builds finish.
    EXPECT_EQ(results[i].Platform, keys[i]);
    EXPECT_FALSE(results[i].Err) << results[i].Err->text();
  }
  std::string counts = work_.Read("counts");
  int max = 0, lines = 0;
  // Takes one count per line. If the last line has no newline, find returns npos, the rest of the
  // text is read and the loop ends.
  for (size_t pos = 0; pos < counts.size();) {
    size_t nl = counts.find('\n', pos);
    // atoi skips leading spaces, which some versions of wc print before the number.
    max = std::max(max, std::atoi(counts.substr(pos, nl - pos).c_str()));
    ++lines;
    pos = nl == std::string::npos ? counts.size() : nl + 1;
  }
  EXPECT_EQ(lines, 6);
  // Only an upper bound, because on a busy machine two builds may happen not to overlap.
  EXPECT_LE(max, 2);
  EXPECT_EQ(builds_.Versions(android_app_).size(), 6u);
}

TEST_F(BuildBatchTest, CancellingKillsTheBuildsProcessGroupAndLeavesNoTemporaryFile) {
  // The build leaves a child in its group and waits; its pids are written
  // down so the test can look for them afterwards.
  const std::string build =
      "echo $$ > shell.pid; sleep 60 & echo $! > child.tmp; mv child.tmp child.pid; wait";
  // The artifact exists before the build starts. A batch that carried on after the cancellation
  // would find it and upload it, which the check for versions would show.
  work_.Write("out/Shop.app/Shop", "binary");
  streamRecipes recipes{{"ios", Recipe(ios_app_, build, "out/Shop.app")}};
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The thread gets its own copy of the cancel function, which comes from a structured binding.
  std::thread canceller([&, cancel = cancel] {
    // After 30 seconds the thread cancels in any case, so a build that does not get going cannot
    // block the test for good.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // child.pid is moved into place after its content was written, and shell.pid was written
    // before that. Once the file exists, both ids can be read.
    while (!work_.Exists("child.pid") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel();
  });
  auto results =
      runWizardBuildBatch(ctx, client_, recipes, work_.path(), {"ios"}, false, nullptr, out_);
  // Joined before the first ASSERT, because an ASSERT leaves the function at once and destroying a
  // thread that was not joined ends the program.
  canceller.join();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].Err);
  // The cancellation has to remain recognisable in the error's chain, whatever text is put around
  // it.
  EXPECT_TRUE(base::Is(*results[0].Err, base::Canceled())) << results[0].Err->text();

  // Checking the shell alone would not be enough: the background sleep is a process of its own and
  // would live on if only the shell were killed.
  for (const char* file : {"child.pid", "shell.pid"}) {
    pid_t pid = std::atoi(work_.Read(file).c_str());
    // atoi gives 0 for an empty or unreadable number, and 0 is no process to look for.
    ASSERT_GT(pid, 0) << file;
    // A killed process may take a moment to disappear, so its end is waited for and not expected
    // at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::proc::IsAlive(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::proc::IsAlive(pid)) << file;
  }
  EXPECT_THAT(builds_.Versions(ios_app_), IsEmpty());
  EXPECT_THAT(Entries(tmp_.path()), IsEmpty());
}

TEST_F(BuildBatchTest, CollectingArtifactsAsksForMissingOnes) {
  work_.Write("build/app.apk", "apk");
  work_.Write("other/typed.tgz", "tgz");
  // The four recipes cover a pattern that matches and three paths that do not exist. The key
  // "web", asked for below, has no recipe at all.
  streamRecipes recipes{{"android", Recipe(android_app_, "x", "build/*.apk")},
                        {"ios", Recipe(ios_app_, "x", "build/app.tar.gz")},
                        {"ios-dev", Recipe(ios_app_, "x", "build/dev.tar.gz")},
                        {"ios-ci", Recipe(ios_app_, "x", "build/ci.tar.gz")}};
  ScriptedPrompts prompts;
  // Answers are used in the order of the questions: ios gets a padded path that exists, ios-dev
  // one that does not, and ios-ci only spaces, which counts as pressing Enter.
  prompts.answers = {"  other/typed.tgz ", "nowhere.tgz", "   "};
  auto got = collectWizardUploadArtifacts(
      work_.path(), recipes, {"android", "ios", "ios-dev", "ios-ci", "web"}, out_, prompts.Bind());
  EXPECT_EQ(got.Paths.size(), 2u);
  EXPECT_EQ(got.Paths["android"], work_.Path("build/app.apk"));
  EXPECT_THAT(got.Paths["ios"], HasSubstr("other/typed.tgz"));
  // The missing entries keep the order of the keys asked for, and a failure does not stop the
  // later ones from being looked at.
  ASSERT_EQ(got.Missing.size(), 3u);
  EXPECT_EQ(got.Missing[0].Platform, "ios-dev");
  EXPECT_EQ(got.Missing[0].Err->text(), "artifact not found: nowhere.tgz");
  // A configured stream only lacks its file, so the hint is an upload with a path. The
  // unconfigured one below gets the plain build command.
  EXPECT_EQ(got.Missing[0].RetryLater,
            "tamso build upload --file <artifact-path> --platform ios-dev");
  EXPECT_EQ(got.Missing[1].Platform, "ios-ci");
  EXPECT_EQ(got.Missing[1].Err->text(), "artifact path not provided");
  EXPECT_EQ(got.Missing[2].Platform, "web");
  EXPECT_EQ(got.Missing[2].Err->text(), "platform web is not configured");
  EXPECT_EQ(got.Missing[2].RetryLater, "tamso build --platform web");
  // There is no question for android, whose file was found, or for web, where a path would not
  // help without a recipe. A wrong answer is not asked for again.
  EXPECT_THAT(prompts.asked,
              ElementsAre("Enter path to ios artifact (or press Enter to skip):",
                          "Enter path to ios-dev artifact (or press Enter to skip):",
                          "Enter path to ios-ci artifact (or press Enter to skip):"));
  EXPECT_THAT(out_.Said(), Contains("warn: Artifact not found for ios at build/app.tar.gz"));
  EXPECT_THAT(out_.Said(), Contains("warn: Artifact not found: nowhere.tgz"));
}

}  // namespace
}  // namespace tamso::firstbuild

namespace tamso::firstbuild {
namespace {

// The Expo streams as init writes them, built by a fake EAS tool in the
// project's node_modules/.bin: the iOS stream's archive is unpacked, its app
// zipped and uploaded, and the zip removed.
TEST_F(BuildBatchTest, ExpoStreamsBuiltByTheProjectsEASToolAreUploaded) {
  // The script logs its arguments, picks out the values of --output and --platform and creates the
  // output's directory. For ios it packs a small Shop.app into a tar.gz, for other platforms it
  // writes plain text. Its own scratch directory also falls under TMPDIR, so it removes that
  // itself to keep the final check valid.
  std::string eas = work_.Write("node_modules/.bin/eas",
                                "#!/bin/bash\n"
                                "echo \"$*\" >> eas.calls\n"
                                "out=''; plat=''\n"
                                "while [ $# -gt 0 ]; do case $1 in --output) out=$2; shift;; "
                                "--platform) plat=$2; shift;; esac; shift; done\n"
                                "mkdir -p \"$(dirname \"$out\")\"\n"
                                "if [ \"$plat\" = ios ]; then\n"
                                "  s=$(mktemp -d); mkdir -p \"$s/Shop.app\"\n"
                                "  printf '<plist/>' > \"$s/Shop.app/Info.plist\"; printf bin > "
                                "\"$s/Shop.app/Shop\"\n"
                                "  tar -czf \"$out\" -C \"$s\" Shop.app; rm -rf \"$s\"\n"
                                "else printf 'android apk' > \"$out\"; fi\n"
                                "echo \"Build finished for $plat\"\n");
  ::chmod(eas.c_str(), 0755);
  // Resolved after the script is in place and executable. The ASSERT that follows ends the test if
  // the project's copy was not chosen, before a build could run with another tool.
  easTool tool = resolveEASTool(work_.path());
  ASSERT_FALSE(tool.downloads);
  // The recipes are the defaults and not written by hand, so their commands and output paths are
  // tested too. Only the app ids have to be filled in.
  streamRecipes recipes = defaultExpoBuildPlatforms(work_.path(), tool);
  recipes["ios"].AppID = ios_app_;
  recipes["android"].AppID = android_app_;

  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                     {"ios", "android"}, false, nullptr, out_);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results)
    ASSERT_FALSE(r.Err) << r.Platform << ": " << r.Err->text();
  // The two builds may append to the log in either order, so the ios call is looked for anywhere
  // in it.
  EXPECT_THAT(work_.Read("eas.calls"),
              HasSubstr("build --platform ios --profile development --local --output "
                        "build/app.tar.gz"));
  auto ios = builds_.Versions(ios_app_);
  ASSERT_EQ(ios.size(), 1u);
  // The tool delivered a tar.gz but a zip was stored, which shows that the app was unpacked and
  // packed again.
  EXPECT_TRUE(svc_.storage().Object(ios[0].storage_key)->starts_with("PK"));
  auto android = builds_.Versions(android_app_);
  ASSERT_EQ(android.size(), 1u);
  // The android file goes up unchanged, byte for byte.
  EXPECT_EQ(svc_.storage().Object(android[0].storage_key), "android apk");
  EXPECT_THAT(out_.Said(), Contains("info: [ios] Extracting .app from archive..."));
  EXPECT_THAT(out_.Said(), Contains("dim:   [android] Build finished for android"));
  // Covers the unpacked app as well as the zip made from it.
  EXPECT_THAT(Entries(tmp_.path()), IsEmpty());
}

}  // namespace
}  // namespace tamso::firstbuild

namespace tamso::firstbuild {
namespace {

TEST_F(BuildBatchTest, CtrlCDuringABuildCancelsItAndIsRemembered) {
  const std::string build =
      "echo $$ > shell.pid; sleep 60 & echo $! > child.tmp; mv child.tmp child.pid; wait";
  streamRecipes recipes{{"android", Recipe(android_app_, build, "app.apk")}};
  // Declared outside the block so that both outlive the guard and can be checked after it is gone.
  std::vector<wizardBuildResult> results;
  bool interrupted = false;
  {
    // The guard must exist before the thread sends SIGINT. Without a handler the signal's default
    // action would end the whole test program.
    buildInterrupt guard(base::Background());
    std::thread interrupter([&] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!work_.Exists("child.pid") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::kill(::getpid(), SIGINT);
    });
    // Runs on the guard's context, which is how the signal reaches the build: the guard cancels
    // the context and the batch stops its processes.
    results = runWizardBuildBatch(guard.context(), client_, recipes, work_.path(), {"android"},
                                  false, nullptr, out_);
    // Joined while the guard still exists, so the signal has been sent before the guard is asked
    // about it and goes away.
    interrupter.join();
    interrupted = guard.interrupted();
  }
  EXPECT_TRUE(interrupted);
  // 130 is the shell's convention for a program ended by SIGINT, 128 plus signal number 2.
  EXPECT_EQ(kInterruptedExitStatus, 130);
  ASSERT_TRUE(results[0].Err);
  EXPECT_TRUE(base::Is(*results[0].Err, base::Canceled())) << results[0].Err->text();
  // As with a plain cancellation, both the shell and its background child have to be gone.
  for (const char* file : {"child.pid", "shell.pid"}) {
    pid_t pid = std::atoi(work_.Read(file).c_str());
    ASSERT_GT(pid, 0) << file;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::proc::IsAlive(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::proc::IsAlive(pid)) << file;
  }
  EXPECT_THAT(Entries(tmp_.path()), IsEmpty());

  // Without a signal the guard stays quiet.
  buildInterrupt quiet(base::Background());
  // The first guard has already ended, so this also shows that its interrupt does not carry over
  // to a new one.
  EXPECT_FALSE(quiet.interrupted());
  EXPECT_FALSE(quiet.context().Done());
}

TEST_F(BuildBatchTest, UploadsRecordTheGivenDevClientSchemeBesideTheCollectedMetadata) {
  work_.Write("out/app.apk", "apk");
  work_.Write("out/Shop.app/Info.plist", "plist");
  streamRecipes recipes{{"android", Recipe(android_app_, "true", "out/app.apk")},
                        {"ios", Recipe(ios_app_, "true", "out/Shop.app")}};
  struct Case {
    // Unset means that no scheme was given, and the upload must then leave out the whole
    // artifact_metadata object instead of writing an empty one.
    std::optional<build::expoDevClientBuildMetadata> devClient;
    nlohmann::json want;  // artifact_metadata.expo_dev_client, or null
  };
  // The scheme " shop " has to arrive trimmed as "shop". The prefix flag is written in both
  // states, so false is recorded and not dropped.
  const Case cases[] = {
      {std::nullopt, nullptr},
      {build::expoDevClientBuildMetadata{" shop ", false},
       {{"scheme", "shop"}, {"use_exp_prefix", false}}},
      {build::expoDevClientBuildMetadata{"shop", true},
       {{"scheme", "shop"}, {"use_exp_prefix", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.dump());
    buildBatchOptions options;
    options.expoDevClient = c.devClient;
    // Each case uploads the same two files again, so versions pile up in the fake service from
    // case to case.
    auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                       {"android", "ios"}, true, nullptr, out_, options);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results)
      ASSERT_FALSE(r.Err) << r.Platform << ": " << r.Err->text();
    // The metadata belongs to the whole batch, so both apps must show it, including the ios bundle
    // that is zipped on the way.
    for (const std::string& app : {android_app_, ios_app_}) {
      ASSERT_FALSE(builds_.Versions(app).empty());
      nlohmann::json meta = builds_.Versions(app).front().metadata();  // the newest
      EXPECT_EQ(meta["platform"], app == ios_app_ ? "ios" : "android");
      // Tested with contains, since indexing a missing key of a non-const JSON object would add
      // it.
      if (c.want.is_null()) {
        EXPECT_FALSE(meta.contains("artifact_metadata")) << meta.dump();
      } else {
        EXPECT_EQ(meta["artifact_metadata"]["expo_dev_client"], c.want) << meta.dump();
      }
    }
  }
}

TEST_F(BuildBatchTest, ADevClientSchemeThatFailsItsCheckStopsTheUpload) {
  work_.Write("out/app.apk", "apk");
  streamRecipes recipes{{"android", Recipe(android_app_, "true", "out/app.apk")}};
  buildBatchOptions options;
  // An underscore is not allowed in a URL scheme, which may hold only letters, digits, plus, minus
  // and dot.
  options.expoDevClient = build::expoDevClientBuildMetadata{"my_app", false};
  auto results = runWizardBuildBatch(base::Background(), client_, recipes, work_.path(),
                                     {"android"}, true, nullptr, out_, options);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].Err);
  // The message names the character at fault and lacks the "upload failed:" prefix, because the
  // error arises while the metadata is being attached.
  EXPECT_EQ(results[0].Err->text(),
            "attach build artifact metadata: Expo dev-client URL scheme contains unsupported "
            "character '_'");
  // The artifact itself is present and valid for upload, so the missing version is due to the
  // scheme check alone.
  EXPECT_THAT(builds_.Versions(android_app_), IsEmpty());
}

}  // namespace
}  // namespace tamso::firstbuild
