// `tamso build` through the real binary: the flag and selection rules, local
// builds in a temp git worktree whose recipe writes a fake artifact, their
// upload to the stand-in's storage, failures and their stage, and the build
// before `test run`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/process_table.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kBuildProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
constexpr char kCloudHint[] = "'tamso build' runs in the cloud by default.";

std::string recipeConfig(const std::string& framework, const std::string& profiles) {
  return std::string("project:\n  id: ") + kBuildProjectID + "\nbuild:\n  framework: " + framework +
         "\n  profiles:\n" + profiles;
}

// One android recipe that writes out/app.apk.
std::string androidProfile(const std::string& name, const std::string& app_id,
                           const std::string& extra = "",
                           const std::string& command =
                               "mkdir -p out && printf apk-bytes > "
                               "out/app.apk") {
  std::string out = "    " + name + ":\n      android:\n";
  if (!app_id.empty()) out += "        app_id: " + app_id + "\n";
  out += "        build_commands:\n          - \"" + command + "\"\n";
  out += "        output_path: out/app.apk\n" + extra;
  return out;
}

class BuildTest : public TamsoTest {
 protected:
  BuildTest() : org_(ServeSampleOrganisation(svc_)), builds_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    app_ = builds_.AddApp("Shop", "android");
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  std::string app_;
};

TEST_F(BuildTest, FlagAndSelectionRules) {
  TempWorktree repo(
      recipeConfig("android", androidProfile("beta", app_) + androidProfile("gamma", app_)));
  TempWorktree one(recipeConfig("android", androidProfile("beta", "")));
  TempWorktree bare;
  struct Case {
    std::vector<std::string> args;
    const TempWorktree* tree;
    std::string error;
    bool cloud_hint;
  };
  const std::vector<Case> cases = {
      {{"build", "--local", "--remote"},
       &repo,
       "--local and --remote cannot be used together; use --local for this machine or omit both "
       "flags for a cloud build",
       false},
      {{"build", "--local", "--remote=true"},
       &repo,
       "--local and --remote cannot be used together",
       false},
      {{"build", "--platform", "IOS"}, &repo, "--platform must be ios or android", true},
      {{"build", "--local", "--platform", "IOS"},
       &repo,
       "--platform must be ios or android",
       false},
      {{"build", "--local", "--env", "A=1"},
       &repo,
       "--env is only supported for cloud builds; omit --local or --remote=false",
       false},
      {{"build", "--remote=false", "--image", "x"},
       &repo,
       "--image is only supported for cloud builds",
       false},
      {{"build", "--local", "--timeout", "0"},
       &repo,
       "--timeout is only supported for cloud builds",
       false},
      {{"build", "--local", "--detach"}, &repo, "--detach is only supported", false},
      {{"build", "--local", "--no-cache"}, &repo, "--no-cache is only supported", false},
      {{"build", "--local", "--platform", "android", "--json"},
       &repo,
       "multiple build choices require --profile (available: beta, gamma)",
       false},
      {{"build", "--local", "--profile", "nope"}, &repo, "nope", false},
      // The command that creates a project is the one every other command names.
      {{"build", "--local"},
       &bare,
       "no .tamso/config.yaml applies to the current directory; run this command from the app "
       "root or pass '-C <app-root>'. To configure a new project, run 'tamso init -y'",
       false},
      {{"-C", bare.root(), "build", "--local"},
       &repo,
       "To configure a new project, run 'tamso -C " + bare.root() + " init -y'",
       false},
      {{"build", "--local", "--json"},
       &one,
       "no app is configured for beta/android; add 'build.profiles.beta.android.app_id' to "
       ".tamso/config.yaml and run 'tamso config validate', or retry in an interactive terminal "
       "to select or create an app",
       false},
      {{"build"},
       &one,
       "no app is configured for remote build beta/android. Run 'tamso app list --platform "
       "android' to find an app",
       true},
      {{"build", "--profile", "beta", "--env", "1A=x"},
       &repo,
       "invalid --env \"1A=x\": key \"1A\" must match [A-Za-z_][A-Za-z0-9_]*",
       true},
      {{"build", "--profile", "beta", "--timeout", "0"},
       &repo,
       "--timeout must be a positive number of seconds",
       true},
      // The cloud road, which this stand-in does not serve: no fallback to a local build.
      {{"build", "--profile", "beta"}, &repo, "failed to get upload URL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args, {.cwd = c.tree->root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error)) << r.Describe();
    if (c.cloud_hint) {
      EXPECT_THAT(r.err, HasSubstr(kCloudHint));
    } else {
      EXPECT_THAT(r.err, Not(HasSubstr(kCloudHint)));
    }
    EXPECT_EQ(r.out, "");
  }
  // Credentials come after the flag rules.
  RunResult r = run({"build", "--local", "--profile", "beta"},
                    {.cwd = repo.root(), .unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("not authenticated; run 'tamso auth login' to authenticate"));
  EXPECT_TRUE(builds_.Versions(app_).empty());
}

TEST_F(BuildTest, LocalBuildRunsTheRecipeAndUploadsTheArtifact) {
  TempWorktree repo(recipeConfig(
      "android", androidProfile("beta", app_,
                                "        setup_commands:\n          - \"echo preparing $FLAVOR\"\n"
                                "        env:\n          FLAVOR: blue\n")));
  RunResult r = run({"build", "--local", "--json", "--version", "1.2.3", "--no-set-current"},
                    {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["success"], true);
  EXPECT_EQ(doc["count"], 1);
  const json& b = doc["build"];
  EXPECT_EQ(b["profile"], "beta");
  EXPECT_EQ(b["platform_key"], "android");
  EXPECT_EQ(b["platform"], "android");
  EXPECT_EQ(b["app_id"], app_);
  EXPECT_EQ(b["build_version"], "1.2.3");
  EXPECT_EQ(b["artifact_path"], repo.Path("out/app.apk"));
  EXPECT_TRUE(b["build_duration_seconds"].is_number());
  EXPECT_EQ(doc["builds"], json::array({b}));
  // JSON mode keeps progress and command output off standard error.
  EXPECT_THAT(r.err, Not(HasSubstr("preparing")));
  EXPECT_THAT(r.err, Not(HasSubstr("command 1/1")));

  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(b["build_id"], versions[0].id);
  EXPECT_FALSE(versions[0].is_current);
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "apk-bytes");
  const json m = versions[0].metadata();
  EXPECT_EQ(m["build_command"], "mkdir -p out && printf apk-bytes > out/app.apk");
  EXPECT_EQ(m["platform"], "android");
  EXPECT_EQ(m["source"], "cli_upload");
  EXPECT_FALSE(m.contains("artifact_metadata"));
}

TEST_F(BuildTest, LocalBuildTextShowsCommandsAndResult) {
  TempWorktree repo(recipeConfig(
      "android", androidProfile("beta", app_,
                                "        setup_commands:\n          - \"echo preparing $FLAVOR\"\n"
                                "        env:\n          FLAVOR: blue\n")));
  repo.WriteTestFile("login-flow", "test:\n    name: Login\n");
  RunResult r = run({"build", "--local"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Building beta/android"));
  EXPECT_THAT(r.err, HasSubstr("setup command 1/1"));
  EXPECT_THAT(r.err, HasSubstr("build command 1/1"));
  EXPECT_THAT(r.err, HasSubstr("Build and upload completed in"));
  EXPECT_THAT(r.err, HasSubstr("App:             " + app_));
  EXPECT_THAT(r.err, HasSubstr("To list builds: tamso build list --app " + app_));
  EXPECT_THAT(r.err, HasSubstr("tamso test run login-flow"));
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].is_current);
  // Without --version the label is the branch and the time.
  EXPECT_THAT(versions[0].version, ::testing::MatchesRegex("main-[0-9]{8}-[0-9]{6}"));
}

TEST_F(BuildTest, FailuresStopBeforeUploadWithTheirText) {
  struct Case {
    std::string profile;
    std::vector<std::string> extra_args;
    std::map<std::string, std::string> env;
    std::string error;
  };
  const std::string failing_setup =
      "    broken:\n      android:\n        app_id: " + app_ +
      "\n        setup_commands:\n          - \"exit 3\"\n        build_commands:\n"
      "          - \"touch ran-build\"\n        output_path: out/app.apk\n";
  const std::string slow_setup =
      "    slow:\n      android:\n        app_id: " + app_ +
      "\n        timeout_seconds: 1\n        setup_commands:\n          - \"sleep 20\"\n"
      "        build_commands:\n          - \"touch ran-build\"\n        output_path: "
      "out/app.apk\n";
  const std::string no_artifact =
      "    empty:\n      android:\n        app_id: " + app_ +
      "\n        build_commands:\n          - \"true\"\n        output_path: out/*.apk\n";
  const std::string secrets =
      "    secret:\n      android:\n        app_id: " + app_ +
      "\n        secrets: [SIGNING_KEY]\n        build_commands:\n          - \"touch ran-build\"\n"
      "        output_path: out/app.apk\n";
  const std::string colliding =
      "    collide:\n      android:\n        app_id: " + app_ +
      "\n        env:\n          TOKEN: plain\n        build_commands:\n"
      "          - \"touch ran-build\"\n        output_path: out/app.apk\n";
  TempWorktree repo(
      recipeConfig("android", failing_setup + slow_setup + no_artifact + secrets + colliding));
  const std::vector<Case> cases = {
      {"broken", {}, {}, "setup command 1 failed: "},
      {"slow", {}, {}, "setup commands timed out: context deadline exceeded"},
      {"empty", {}, {}, "configured output_path was not produced: artifact not found: "},
      {"secret",
       {},
       {},
       "local build secrets are not set in the process environment: SIGNING_KEY; export them or "
       "source a gitignored .env.local before retrying the local build"},
      {"secret",
       {"--secret", "OTHER_KEY"},
       {{"SIGNING_KEY", ""}},
       "local build secrets are not set in the process environment: OTHER_KEY"},
      {"collide",
       {"--secret", "TOKEN"},
       {{"TOKEN", "x"}},
       "build variables cannot be both plaintext env and encrypted secrets: TOKEN"},
      {"secret", {"--secret", "bad-name"}, {}, "invalid build secret \"bad-name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile + " " + c.error);
    std::vector<std::string> args = {"build", "--local", "--json", "--profile", c.profile};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    RunResult r = run(args, {.env = c.env, .cwd = repo.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(r.out, "") << "a failed build prints no JSON document";
    EXPECT_FALSE(repo.Exists("ran-build"));
  }
  // A recognised tool failure prints its fix, in JSON mode too.
  TempWorktree tool(
      recipeConfig("flutter", "    beta:\n      android:\n        app_id: " + app_ +
                                  "\n        build_commands:\n          - \"flutter build apk\"\n"
                                  "        output_path: out/app.apk\n"));
  RunResult fix =
      run({"build", "--local", "--json"}, {.env = {{"PATH", "/usr/bin:/bin"}}, .cwd = tool.root()});
  EXPECT_EQ(fix.exit_code, 1) << fix.Describe();
  EXPECT_THAT(fix.err, HasSubstr("How to fix:"));
  EXPECT_THAT(fix.err, HasSubstr("Install Flutter:"));
  EXPECT_THAT(fix.err, HasSubstr("build command 1 failed: flutter not found"));
  EXPECT_EQ(fix.out, "");

  // A secret set to an empty value counts as set.
  TempWorktree ok(
      recipeConfig("android", androidProfile("beta", app_, "        secrets: [SIGNING_KEY]\n")));
  RunResult r =
      run({"build", "--local", "--json"}, {.env = {{"SIGNING_KEY", ""}}, .cwd = ok.root()});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_TRUE(svc_.storage().Keys().size() == 1u);
}

// A failing step shows why it failed without --debug: the last lines of its
// own output (which the output filter hides), in JSON mode too on standard
// error, bounded to the last lines.
TEST_F(BuildTest, AFailedStepShowsTheEndOfItsOutput) {
  TempWorktree repo(recipeConfig(
      "android",
      androidProfile("missing", app_, "", "echo installing deps; no-such-tool-xyz build:android") +
          androidProfile("chatty", app_, "",
                         "for i in $(seq 1 50); do echo step$i; done; exit 2")));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::vector<Case> cases = {
      {{"--profile", "missing"},
       {"⚠ Output of build command 1:", "  installing deps", "  bash: ",
        "no-such-tool-xyz: command not found", "Run with --debug to see the full output",
        "Error: build command 1 failed: command failed: exit status 127"},
       {}},
      {{"--profile", "missing", "--json"},
       {"no-such-tool-xyz: command not found", "Run with --debug to see the full output"},
       {}},
      {{"--profile", "chatty", "--json"},
       {"Last 20 lines of output from build command 1:", "  step31", "  step50", "exit status 2"},
       {"step30"}},
      // With --debug every line was already shown as it came.
      {{"--profile", "missing", "--debug"},
       {"no-such-tool-xyz: command not found"},
       {"Output of build command 1", "Run with --debug"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"build", "--local"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, {.cwd = repo.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    for (const std::string& text : c.shown)
      EXPECT_THAT(r.err, HasSubstr(text));
    for (const std::string& text : c.hidden)
      EXPECT_THAT(r.err, Not(HasSubstr(text)));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(svc_.storage().Keys().empty());
}

TEST_F(BuildTest, FailureStageReachesTelemetry) {
  TempWorktree repo(
      recipeConfig("android", "    broken:\n      android:\n        app_id: " + app_ +
                                  "\n        build_commands:\n          - \"exit 4\"\n"
                                  "        output_path: out/app.apk\n"));
  svc_.On("POST", "/api/v1/telemetry/cli-analytics", Reply::Json({{"ok", true}}));
  RunResult r =
      run({"build", "--local"}, {.cwd = repo.root(), .unset = {"TAMSO_TELEMETRY_DISABLED"}});
  ASSERT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("build command 1 failed"));
  auto req = svc_.WaitForRequest("POST", "/api/v1/telemetry/cli-analytics");
  ASSERT_TRUE(req) << svc_.Describe();
  json events = req->Json()["events"];
  ASSERT_EQ(events.size(), 2u) << events.dump();
  const json& p = events[1]["properties"];
  EXPECT_EQ(p["domain"], "build") << p.dump();
  EXPECT_EQ(p["domain_status"], "failed");
  EXPECT_EQ(p["build_failure_stage"], "build");
  EXPECT_EQ(p["build_mode"], "local");
  EXPECT_EQ(p["build_platform"], "android");
  EXPECT_EQ(p["selection_source"], "inferred");
  EXPECT_EQ(p["error_message"], "build command failed");
}

TEST_F(BuildTest, ArtifactPathsGlobsBundlesAndArchives) {
  std::string ios_app = builds_.AddApp("Shop", "ios");
  const std::string glob_recipe =
      "    glob:\n      android:\n        app_id: " + app_ +
      "\n        build_commands:\n          - \"mkdir -p out && printf old > out/a.apk && touch -d "
      "'2020-01-01' out/a.apk && printf new > out/b.apk\"\n        output_path: out/*.apk\n";
  const std::string bundle_recipe =
      "    bundle:\n      ios:\n        app_id: " + ios_app +
      "\n        build_commands:\n          - \"mkdir -p out/Shop.app && printf bin > "
      "out/Shop.app/Shop && printf plist > out/Shop.app/Info.plist\"\n"
      "        output_path: out/Shop.app\n";
  TempWorktree repo(recipeConfig("react_native", glob_recipe + bundle_recipe));

  RunResult r = run({"build", "--local", "--json", "--profile", "glob"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "new");
  EXPECT_EQ(json::parse(r.out)["build"]["artifact_path"], repo.Path("out/b.apk"));

  r = run({"build", "--local", "--json", "--profile", "bundle"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  versions = builds_.Versions(ios_app);
  ASSERT_EQ(versions.size(), 1u);
  auto zip = svc_.storage().Object(versions[0].storage_key);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->substr(0, 2), "PK") << "the bundle is uploaded as a zip";
  EXPECT_THAT(*zip, HasSubstr("Shop.app/"));
}

TEST_F(BuildTest, ExpoBuildsRecordTheDevClientScheme) {
  const std::string expo_recipe = androidProfile("dev", app_);
  TempWorktree repo(recipeConfig("expo", expo_recipe),
                    {{"app.json", R"({"expo": {"slug": "my-shop"}})"}});
  RunResult r = run({"build", "--local", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].metadata()["artifact_metadata"]["expo_dev_client"],
            json({{"scheme", "my-shop"}, {"use_exp_prefix", true}}));

  // A dynamic config is read through the project's own Expo, never downloaded.
  TempWorktree dynamic(recipeConfig("expo", expo_recipe),
                       {{"app.json", R"({"expo": {"scheme": "static"}})"},
                        {"app.config.ts", "export default {}\n"}});
  // npx stands in as a script that records its arguments and finds nothing.
  TempDir bin;
  bin.Write("npx", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/npx-args\"\nexit 1\n", 0755);
  const std::string path = bin.path() + ":" + std::getenv("PATH");
  r = run({"build", "--local", "--json"}, {.env = {{"PATH", path}}, .cwd = dynamic.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_EQ(bin.Read("npx-args"), "--no expo config --json\n");
  EXPECT_THAT(r.err, HasSubstr("resolve build artifact metadata: resolve dynamic Expo config with "
                               "`npx expo config --json`: Expo is not installed in this project"));
  // An Expo that npx finds elsewhere (here on PATH) and that fails reports
  // its own failure.
  bin.Write("npx", "#!/bin/sh\n[ \"$1\" = --no ] && shift\nexec \"$@\"\n", 0755);
  bin.Write("expo", "#!/bin/sh\necho 'app.config.ts: syntax error' >&2\nexit 2\n", 0755);
  r = run({"build", "--local", "--json"}, {.env = {{"PATH", path}}, .cwd = dynamic.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("resolve build artifact metadata: resolve dynamic Expo config with "
                               "`npx expo config --json`: exit status 2"));
  EXPECT_THAT(r.err, Not(HasSubstr("not installed")));
  dynamic.Write(
      "node_modules/.bin/expo",
      "#!/bin/sh\necho \"$@ CI=$CI\" > expo-args\necho '{\"scheme\": [\" \", \"shop-dev\"]}'\n");
  ASSERT_EQ(chmod(dynamic.Path("node_modules/.bin/expo").c_str(), 0755), 0);
  r = run({"build", "--local", "--json"}, {.cwd = dynamic.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(dynamic.Read("expo-args"), "config --json CI=1\n");
  versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].metadata()["artifact_metadata"]["expo_dev_client"],
            json({{"scheme", "shop-dev"}, {"use_exp_prefix", false}}));
}

TEST_F(BuildTest, InteractiveBuildPicksAnAppAndMayLeaveTheConfigurationAlone) {
  TempWorktree repo(recipeConfig("android", androidProfile("beta", "")));
  const std::string before = repo.Read(".tamso/config.yaml");
  PtySession term(TamsoBinary(), {.args = {"build", "--local"},
                                  .env = {{"TAMSO_API_KEY", org_.api_key}},
                                  .service = &svc_,
                                  .cwd = repo.root(),
                                  .timeout = std::chrono::milliseconds(60000),
                                  .pty = true,
                                  .rows = 30,
                                  .cols = 120});
  ASSERT_TRUE(term.WaitForText("Create new app")) << term.Output() << svc_.Describe();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Name [")) << term.Output();
  EXPECT_THAT(term.Screen(), HasSubstr(" android]:"));
  // The name of an existing app links that app instead of creating another.
  term.Send("Shop" + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Save this app to .tamso/config.yaml for future uploads?"))
      << term.Output();
  term.Send("n" + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, HasSubstr("Linked existing app: Shop (" + app_ + ")"));
  EXPECT_THAT(r.out, HasSubstr("Build and upload completed in"));
  EXPECT_EQ(repo.Read(".tamso/config.yaml"), before);
  EXPECT_EQ(builds_.Versions(app_).size(), 1u);
  EXPECT_EQ(builds_.Apps().size(), 1u);
}

TEST_F(BuildTest, TestRunBuildsFirstAndRunsTheNewBuild) {
  TempWorktree repo(recipeConfig("android", androidProfile("beta", app_)));
  svc_.On("POST", "/api/v1/execution/api/execute_test_id_async",
          Reply::Json({{"task_id", "7a000000-0000-4000-8000-000000000001"}, {"status", "queued"}}));
  RunResult r = run({"test", "run", org_.login_test_id, "--build", "--no-wait", "--json"},
                    {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_FALSE(versions[0].is_current) << "a build before a run does not become current";
  auto req = svc_.WaitForRequest("POST", "/api/v1/execution/api/execute_test_id_async");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Json()["build_version_id"], versions[0].id);

  // A configuration failure reaches the run as its sentence.
  TempWorktree bare;
  r = run({"test", "run", org_.login_test_id, "--build", "--json"}, {.cwd = bare.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, Not(HasSubstr("not available in this version")));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/api/execute_test_id_async"), 1u);
}

// The long flag names of a help page's "Flags:" section, in their order.
std::vector<std::string> helpFlagNames(const std::string& help) {
  std::vector<std::string> names;
  size_t at = help.find("\nFlags:\n");
  if (at == std::string::npos) return names;
  std::istringstream lines(help.substr(at + 8));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    size_t dashes = line.find("--");
    if (dashes == std::string::npos) continue;  // a continued usage text
    size_t end = line.find_first_of(" [", dashes);
    names.push_back(line.substr(dashes + 2, end == std::string::npos ? end : end - dashes - 2));
  }
  return names;
}

// These commands list their flags in the order they are registered rather
// than sorted; the help flag comes last.
TEST_F(BuildTest, HelpListsTheBuildFlagsInTheirOwnOrder) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {{"build", "--help"},
       {"profile", "platform", "image", "remote", "local", "env", "secret", "timeout", "version",
        "detach", "no-cache", "no-set-current", "json", "help"}},
      {{"build", "status", "--help"}, {"json", "follow", "help"}},
      {{"build", "upload", "--help"},
       {"version", "no-set-current", "app", "platform", "name", "yes", "json", "preview", "file",
        "url", "header", "commit", "repo", "pr", "help"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunTamso({.args = c.args});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(helpFlagNames(r.out), c.flags) << r.out;
  }
  // Other commands keep sorting them.
  RunResult list = RunTamso({.args = {"build", "list", "--help"}});
  ASSERT_EQ(list.exit_code, 0) << list.Describe();
  std::vector<std::string> names = helpFlagNames(list.out);
  EXPECT_FALSE(names.empty()) << list.out;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << list.out;
}

// A build command that leaves a long-lived child in its process group and
// writes the pids once both run: the shell's (the group's leader) and its
// parent's (the program).
constexpr char kLongBuild[] =
    "echo $PPID > tamso.pid; sleep 300 & echo $$ > group.tmp && mv group.tmp group.pid; wait";

pid_t readPid(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// An interrupt or a terminate signal during a local build ends the build's
// whole process tree (a process group of its own, which the terminal's
// signal does not reach), then the command with exit status 130.
TEST_F(BuildTest, AnInterruptStopsTheWholeBuildTree) {
  struct Case {
    std::vector<std::string> args;
    int signal;
  };
  const Case cases[] = {
      {{"build", "--local"}, SIGINT},
      {{"build", "--local", "--json"}, SIGTERM},
      {{"test", "run", org_.login_test_id, "--build", "--no-wait"}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempWorktree repo(recipeConfig("android", androidProfile("beta", app_, "", kLongBuild)));
    RunResult r;
    std::thread program([&] { r = run(c.args, {.cwd = repo.root()}); });
    const bool started = WaitForPath(repo.Path("group.pid"));
    const pid_t group = started ? readPid(repo.Path("group.pid")) : 0;
    const pid_t tamso = started ? readPid(repo.Path("tamso.pid")) : 0;
    if (tamso > 0) ::kill(tamso, c.signal);
    program.join();
    ASSERT_TRUE(started) << r.Describe();
    ASSERT_GT(group, 1);
    EXPECT_TRUE(WaitFor([&] { return LiveGroupMembers(group).empty(); },
                        "the build's process group to end"));
    if (!LiveGroupMembers(group).empty()) ::kill(-group, SIGKILL);
    EXPECT_EQ(r.exit_code, 130) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Cancelling build... (^C again to force-exit)"));
    EXPECT_THAT(r.err, HasSubstr("Error: build interrupted"));
    EXPECT_TRUE(builds_.Versions(app_).empty()) << "nothing is uploaded";
  }
  EXPECT_EQ(svc_.Count("POST", "/api/v1/execution/api/execute_test_id_async"), 0u);
}

TEST_F(BuildTest, WorkflowRunBuildsFirstAndPinsTheNewVersion) {
  TempWorktree repo(recipeConfig("android", androidProfile("beta", app_)));
  svc_.On("POST", "/api/v1/workflow-executions",
          Reply::Json({{"task_id", "7b000000-0000-4000-8000-000000000001"}}));
  RunResult r =
      run({"workflow", "run", "Smoke", "--build", "--no-wait", "--json"}, {.cwd = repo.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  auto versions = builds_.Versions(app_);
  ASSERT_EQ(versions.size(), 1u);
  auto req = svc_.WaitForRequest("POST", "/api/v1/workflow-executions");
  ASSERT_TRUE(req);
  json body = req->Json();
  EXPECT_EQ(body["build_config"]["android_build"]["app_id"], app_) << body.dump();
  EXPECT_EQ(body["build_config"]["android_build"]["pinned_version"], versions[0].version);

  r = run({"workflow", "run", "Smoke", "--build", "--android-app", app_}, {.cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("--build for android cannot be combined with --android-app"));
}

}  // namespace
}  // namespace tamso::harness
