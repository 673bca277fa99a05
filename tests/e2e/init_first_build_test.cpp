// The first build of `tamso init` on a pseudo-terminal against the stand-in:
// an Expo project through a fake EAS tool (sign-in check, the simulator
// profile added to its eas.json, the build and the upload), a React Native
// project through a fake Gradle wrapper with the agent skills installed on
// the way, and Ctrl-C during a build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "support/fake_builds.h"
#include "support/fake_storage.h"
#include "support/process_table.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kDown4 = keys::kDown + keys::kDown + keys::kDown + keys::kDown;

// The id of the one app of that platform.
std::string appOf(const FakeBuilds& builds, const std::string& platform) {
  for (const json& app : builds.Apps()) {
    if (base::text::EqualFold(app["platform"].get<std::string>(), platform)) return app["id"];
  }
  return "";
}

// A process group has no running member left (orphans handed to the test
// process stay as zombies until it reaps them).
bool groupGone(pid_t pgid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) continue;
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, group = 0;
    rest >> state >> ppid >> group;
    if (group == pgid && state != 'Z' && state != 'X') return false;
  }
  return true;
}

// Waits for a file to appear (the fake tools write them).
bool waitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The fake EAS tool, logging each call's arguments to log.
std::string fakeEAS(const std::string& log) {
  return "#!/bin/sh\n"
         "echo \"$*\" >> \"" +
         log +
         "\"\n"
         "[ \"$1\" = --yes ] && shift\n"
         "case \"$1\" in eas-cli*) shift;; esac\n"
         "case \"$1\" in\n"
         "whoami) echo expo-dev; exit 0;;\n"
         "build) out=''; while [ $# -gt 0 ]; do\n"
         "  [ \"$1\" = --output ] && out=\"$2\"; shift; done\n"
         "  mkdir -p \"$(dirname \"$out\")\"\n"
         "  case \"$out\" in\n"
         "  *.tar.gz) t=$(mktemp -d) && mkdir \"$t/Shop.app\" && printf plist > "
         "\"$t/Shop.app/Info.plist\" && tar -czf \"$out\" -C \"$t\" Shop.app && rm -rf \"$t\";;\n"
         "  *) printf 'expo apk bytes' > \"$out\";;\n"
         "  esac\n"
         "  echo 'Build successful';;\n"
         "*) exit 2;;\n"
         "esac\n";
}

class InitFirstBuildTest : public TamsoTest {
 protected:
  InitFirstBuildTest() {
    // npx runs the fake EAS tool: whoami answers, build writes its --output
    // (a simulator app in a tar.gz for iOS). The same script serves as a
    // project's own node_modules/.bin/eas.
    bin_.Write("npx", fakeEAS(bin_.Path("npx.log")), 0755);
    defaults_ = {.env = {{"PATH", bin_.path() + ":" + std::string(std::getenv("PATH"))}},
                 .unset = {"CI", "GITHUB_ACTIONS"}};
  }

  RunOptions onTerminal(const std::string& cwd) {
    return runOptions({"init"}, {.env = {{"TAMSO_API_KEY", org_.api_key}},
                                 .cwd = cwd,
                                 .pty = true,
                                 .rows = 60,
                                 .cols = 200});
  }

  // From the setup menu to the end of the apps section, signed in with the
  // stored key.
  void signIn(PtySession& term) {
    ASSERT_TRUE(term.WaitForText("Continue to authentication and setup")) << term.Output();
    term.Send(keys::kEnter);
    ASSERT_TRUE(term.WaitForText("Continue as " + org_.email)) << term.Output();
    term.Send(keys::kEnter);
  }

  SampleOrganisation org_ = ServeSampleOrganisation(svc_);
  FakeBuilds builds_{svc_};
  TempDir bin_{"tamso-init-build-bin-"};
};

TEST_F(InitFirstBuildTest, ExpoProjectBuildsThroughEASAndUploads) {
  TempWorktree wt(
      {}, {{"apps/shop/package.json", "{\"dependencies\": {\"expo\": \"52\"}}\n"},
           {"apps/shop/app.json", "{\"expo\": {\"name\": \"Shop\", \"scheme\": \"shop\"}}\n"},
           {"apps/shop/eas.json",
            "{\"build\": {\"development\": {\"developmentClient\": true, \"distribution\": "
            "\"internal\"}}}\n"}});
  PtySession term(TamsoBinary(), onTerminal(wt.Path("apps/shop")));
  // Project setup adds the simulator profile without asking.
  ASSERT_TRUE(term.WaitForText("Added \"tamso-build\" to eas.json and updated ios"))
      << term.Output();
  signIn(term);
  ASSERT_TRUE(term.WaitForText("Create these apps? [Y/n]")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(kDown4 + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("How would you like to handle dev streams?")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Build and upload default dev stream (fastest: android)"))
      << term.Output();
  term.Send(keys::kEnter);
  // The project has no EAS tool of its own: the pinned download is asked for.
  ASSERT_TRUE(term.WaitForText("Download and run `npx --yes eas-cli@27`? [Y/n]")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("[android] Upload complete")) << term.Output();
  ASSERT_TRUE(term.WaitForText("What would you like to do?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);  // skip for now
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();

  // The profile exists in eas.json, and the iOS stream selects it.
  json eas = json::parse(wt.Read("apps/shop/eas.json"));
  EXPECT_EQ(eas["build"]["tamso-build"]["ios"]["simulator"], true) << eas.dump();
  EXPECT_EQ(eas["build"]["tamso-build"]["extends"], "development") << eas.dump();
  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  EXPECT_THAT(yaml, HasSubstr("npx --yes eas-cli@27 build --platform ios --profile tamso-build"));

  // The sign-in check ran before the build, and the build's artifact is
  // the new current build of the Android stream's app.
  std::string calls = bin_.Read("npx.log");
  size_t whoami = calls.find("--yes eas-cli@27 whoami");
  size_t build = calls.find("--yes eas-cli@27 build --platform android --profile development");
  ASSERT_NE(whoami, std::string::npos) << calls;
  ASSERT_NE(build, std::string::npos) << calls;
  EXPECT_LT(whoami, build);
  EXPECT_THAT(calls, Not(HasSubstr("--platform ios"))) << calls;
  std::string android_app = appOf(builds_, "android");
  ASSERT_FALSE(android_app.empty()) << builds_.Apps().dump();
  EXPECT_THAT(yaml, HasSubstr("app_id: " + android_app));
  std::vector<FakeBuildVersion> versions = builds_.Versions(android_app);
  ASSERT_EQ(versions.size(), 1u) << svc_.Describe();
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "expo apk bytes");
  EXPECT_TRUE(versions[0].is_current);
  EXPECT_THAT(r.out, HasSubstr("Optional next: tamso build --platform ios"));
  // The project setup report shows the commands the configuration got.
  EXPECT_THAT(r.out, HasSubstr("ios build command: npx --yes eas-cli@27 build --platform ios "
                               "--profile development --local"));
  EXPECT_THAT(r.out, HasSubstr("ios build command: npx --yes eas-cli@27 build --platform ios "
                               "--profile tamso-build --local"));
  EXPECT_THAT(r.out, Not(HasSubstr("npx --yes eas-cli build")));
}

// With the project's own EAS tool nothing is downloaded; both dev streams
// build at once, the iOS archive is unpacked and zipped for its upload, and
// the Claude Code skills are installed as independent copies.
TEST_F(InitFirstBuildTest, ExpoProjectBuildsBothStreamsWithItsOwnEASTool) {
  TempWorktree wt({},
                  {{"apps/shop/package.json", "{\"dependencies\": {\"expo\": \"52\"}}\n"},
                   {"apps/shop/app.json", "{\"expo\": {\"name\": \"Shop\", \"slug\": \"shop\"}}\n"},
                   {"apps/shop/eas.json",
                    "{\"build\": {\"development\": {\"developmentClient\": true, \"ios\": "
                    "{\"simulator\": true}}}}\n"}});
  const std::string log = bin_.Path("eas.log");
  const std::string eas = wt.Path("apps/shop/node_modules/.bin/eas");
  wt.Write("apps/shop/node_modules/.bin/eas", fakeEAS(log));
  std::filesystem::permissions(eas, std::filesystem::perms::owner_all);
  PtySession term(TamsoBinary(), onTerminal(wt.Path("apps/shop")));
  signIn(term);
  ASSERT_TRUE(term.WaitForText("Create these apps? [Y/n]")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);  // Claude Code (copy mode)
  ASSERT_TRUE(term.WaitForText("Choose skills to install")) << term.Output();
  term.Send(keys::kSpace + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Build and upload both dev streams (parallel)")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("What would you like to do?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, Not(HasSubstr("Download and run")));
  EXPECT_THAT(r.out, HasSubstr("Detected generated Expo dev-client scheme \"exp+shop\""));
  EXPECT_THAT(r.out, HasSubstr("[ios] Converted to: "));
  EXPECT_THAT(r.out, HasSubstr("Installing selected Tamso skills for Claude Code..."));
  EXPECT_THAT(r.out, Not(HasSubstr("Optional next:")));

  std::ifstream in(log);
  std::stringstream logged;
  logged << in.rdbuf();
  EXPECT_THAT(logged.str(), HasSubstr("build --platform ios --profile development --local"));
  EXPECT_THAT(logged.str(), HasSubstr("build --platform android --profile development --local"));
  EXPECT_FALSE(std::filesystem::exists(bin_.Path("npx.log")));
  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  EXPECT_THAT(yaml, HasSubstr("- node_modules/.bin/eas build --platform ios"));

  std::string ios_app = appOf(builds_, "ios");
  std::string android_app = appOf(builds_, "android");
  ASSERT_EQ(builds_.Versions(ios_app).size(), 1u) << r.out;
  ASSERT_EQ(builds_.Versions(android_app).size(), 1u) << r.out;
  EXPECT_TRUE(svc_.storage().Object(builds_.Versions(ios_app)[0].storage_key)->starts_with("PK"));
  EXPECT_EQ(svc_.storage().Object(builds_.Versions(android_app)[0].storage_key), "expo apk bytes");

  // Copy mode: a real package directory under .claude/skills, not a link.
  std::filesystem::path skills = wt.Path("apps/shop/.claude/skills");
  ASSERT_TRUE(std::filesystem::is_directory(skills)) << r.out;
  int packages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(skills)) {
    EXPECT_FALSE(std::filesystem::is_symlink(entry.path())) << entry.path();
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "SKILL.md")) << entry.path();
    ++packages;
  }
  EXPECT_EQ(packages, 1);
}

// From init to the dev loop: both dev streams are built and uploaded with
// the scheme the wizard settled, and the live session that init hands over
// to selects the uploaded iOS build and reads that scheme back from it.
TEST_F(InitFirstBuildTest, ExpoBuildsFromInitServeTheLiveDevSession) {
  TempWorktree wt(
      {}, {{"apps/shop/package.json", "{\"dependencies\": {\"expo\": \"52\"}}\n"},
           {"apps/shop/app.json", "{\"expo\": {\"name\": \"Shop\", \"scheme\": \"shop\"}}\n"},
           {"apps/shop/eas.json",
            "{\"build\": {\"development\": {\"developmentClient\": true, \"ios\": "
            "{\"simulator\": true}}}}\n"}});
  wt.Write("apps/shop/node_modules/.bin/eas", fakeEAS(bin_.Path("eas.log")));
  std::filesystem::permissions(wt.Path("apps/shop/node_modules/.bin/eas"),
                               std::filesystem::perms::owner_all);
  // The build detail the dev loop reads for the build it picked.
  builds_.ServeBuildDetail({}, "com.example.shop");
  RunOptions options = onTerminal(wt.Path("apps/shop"));
  options.timeout = std::chrono::milliseconds(240000);
  PtySession term(TamsoBinary(), options);
  signIn(term);
  ASSERT_TRUE(term.WaitForText("Create these apps? [Y/n]")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(kDown4 + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Build and upload both dev streams (parallel)")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Start a live dev session")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Select platform:")) << term.Output();
  term.Send(keys::kEnter);  // ios, the first linked platform
  RunResult r = term.Wait();
  const std::string& out = r.out;

  // Both uploads carry the scheme of app.json.
  const json want = {{"scheme", "shop"}, {"use_exp_prefix", false}};
  std::string ios_app = appOf(builds_, "ios");
  std::string android_app = appOf(builds_, "android");
  ASSERT_EQ(builds_.Versions(ios_app).size(), 1u) << out;
  ASSERT_EQ(builds_.Versions(android_app).size(), 1u) << out;
  const FakeBuildVersion ios = builds_.Versions(ios_app)[0];
  EXPECT_EQ(ios.metadata()["artifact_metadata"]["expo_dev_client"], want) << ios.metadata();
  EXPECT_EQ(builds_.Versions(android_app)[0].metadata()["artifact_metadata"]["expo_dev_client"],
            want);
  // Both platforms are built: no other stream is suggested.
  EXPECT_THAT(out, Not(HasSubstr("Optional next:")));
  EXPECT_THAT(out, Not(HasSubstr("Build and upload:")));

  // The same process goes on as `tamso dev --platform ios`, picks that
  // build without building again, and gets past its dev-client check to
  // the pre-flight report.
  size_t running = out.find("Running: tamso dev --platform ios");
  ASSERT_NE(running, std::string::npos) << out;
  EXPECT_THAT(out, Not(HasSubstr("does not contain Expo dev-client metadata"))) << out;
  EXPECT_NE(out.find("Provider:", running), std::string::npos) << out;
  std::vector<RecordedRequest> details = svc_.Requests("GET", "/api/v1/apps/builds/{id}");
  ASSERT_FALSE(details.empty()) << svc_.Describe();
  EXPECT_EQ(details.back().Param("id"), ios.id);
  EXPECT_EQ(builds_.Versions(ios_app).size(), 1u);
}

// A bare React Native Android app; the Codex skills go into the shared
// store on the way.
class InitReactNativeTest : public InitFirstBuildTest {
 protected:
  // A project whose Gradle wrapper runs `gradlew` as given.
  TempWorktree reactNativeApp(const std::string& gradlew) {
    TempWorktree wt({},
                    {{"apps/rn/package.json", "{\"dependencies\": {\"react-native\": \"0.76\"}}\n"},
                     {"apps/rn/node_modules/.keep", ""},
                     {"apps/rn/android/settings.gradle", "rootProject.name = 'rn'\n"}});
    std::string path = wt.Path("apps/rn/android/gradlew");
    std::ofstream(path) << gradlew;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return wt;
  }

  // Through the apps section: one Android app created on the spot.
  void createAndroidApp(PtySession& term) {
    ASSERT_TRUE(term.WaitForText("No apps found for android. Create one? [Y/n]")) << term.Output();
    term.Send(keys::kEnter);
    ASSERT_TRUE(term.WaitForText("App name [")) << term.Output();
    term.Send(keys::kEnter);
    ASSERT_TRUE(term.WaitForText("Created app ")) << term.Output();
  }
};

TEST_F(InitReactNativeTest, BuildsWithGradleUploadsAndInstallsSkills) {
  TempWorktree wt = reactNativeApp(
      "#!/bin/sh\n"
      "[ \"$1\" = assembleDebug ] || exit 64\n"
      "mkdir -p app/build/outputs/apk/debug\n"
      "printf 'rn apk bytes' > app/build/outputs/apk/debug/app-debug.apk\n"
      "echo 'BUILD SUCCESSFUL'\n");
  PtySession term(TamsoBinary(), onTerminal(wt.Path("apps/rn")));
  signIn(term);
  createAndroidApp(term);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(keys::kDown + keys::kEnter);  // Codex
  ASSERT_TRUE(term.WaitForText("Choose skills to install")) << term.Output();
  term.Send(keys::kSpace + keys::kEnter);  // the first skill
  ASSERT_TRUE(term.WaitForText("How would you like to handle the first build?")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Build and upload fastest platform (android)")) << term.Output();
  EXPECT_THAT(term.Screen(), Not(HasSubstr("Build and upload both platforms")));
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Upload complete!")) << term.Output();
  ASSERT_TRUE(term.WaitForText("What would you like to do?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Installing selected Tamso skills for Codex..."));
  EXPECT_THAT(r.out, HasSubstr("Building with: cd android && ./gradlew assembleDebug"));
  EXPECT_THAT(r.out, HasSubstr("  BUILD SUCCESSFUL"));

  // The chosen skill's package is in the project's shared store.
  std::filesystem::path store = wt.Path("apps/rn/.agents/skills");
  ASSERT_TRUE(std::filesystem::is_directory(store)) << r.out;
  int packages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store)) {
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "SKILL.md")) << entry.path();
    ++packages;
  }
  EXPECT_EQ(packages, 1);

  std::string android_app = appOf(builds_, "android");
  std::vector<FakeBuildVersion> versions = builds_.Versions(android_app);
  ASSERT_EQ(versions.size(), 1u) << builds_.Apps().dump() << r.out;
  EXPECT_EQ(svc_.storage().Object(versions[0].storage_key), "rn apk bytes");
  EXPECT_EQ(versions[0].metadata()["build_command"], "cd android && ./gradlew assembleDebug");
}

// A skill install that fails is a warning with the command to run later;
// the wizard goes on to the first build.
TEST_F(InitReactNativeTest, AFailedSkillInstallNamesTheCommandToRun) {
  TempWorktree wt = reactNativeApp("#!/bin/sh\nexit 1\n");
  wt.Write("apps/rn/.claude", "a file where the skill folder would go\n");
  PtySession term(TamsoBinary(), onTerminal(wt.Path("apps/rn")));
  signIn(term);
  createAndroidApp(term);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);  // Claude Code (copy mode)
  ASSERT_TRUE(term.WaitForText("Choose skills to install")) << term.Output();
  term.Send(keys::kSpace + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("How would you like to handle the first build?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kEnter);  // skip for now
  ASSERT_TRUE(term.WaitForText("What would you like to do?")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Could not install agent skills for Claude Code: "));
  EXPECT_THAT(r.out, HasSubstr("Run manually: tamso skill install --claude --copy"));
  EXPECT_THAT(r.out, HasSubstr("Run later: tamso build --platform android"));
  EXPECT_EQ(wt.Read("apps/rn/.claude"), "a file where the skill folder would go\n");
}

TEST_F(InitReactNativeTest, CtrlCDuringTheBuildEndsItsProcessGroupAndExits130) {
  const std::string started = bin_.Path("started");
  // The wrapper starts a child and waits; its group id is noted first.
  TempWorktree wt = reactNativeApp(
      "#!/bin/sh\n"
      "sleep 300 &\n"
      "cut -d' ' -f5 /proc/$$/stat > \"" +
      started + ".tmp\" && mv \"" + started + ".tmp\" \"" + started +
      "\"\n"
      "wait\n");
  PtySession term(TamsoBinary(), onTerminal(wt.Path("apps/rn")));
  signIn(term);
  createAndroidApp(term);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(kDown4 + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("How would you like to handle the first build?")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(waitForFile(started)) << term.Output();
  std::string pgid_text;
  std::ifstream(started) >> pgid_text;
  const pid_t pgid = static_cast<pid_t>(std::stol(pgid_text));
  ASSERT_NE(pgid, term.pid());  // the build has a group of its own
  ASSERT_FALSE(groupGone(pgid));

  ASSERT_EQ(::kill(term.pid(), SIGINT), 0);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_THAT(r.out, Not(HasSubstr("What's Next")));
  EXPECT_TRUE(groupGone(pgid)) << r.out;
  EXPECT_TRUE(builds_.Versions(appOf(builds_, "android")).empty());
}

// The other ends of a front end during the first build end it as ctrl+c
// does: a terminate request, a hang-up, the terminal closed.
enum class BuildEnd { kSIGTERM, kSIGHUP, kTerminalClosed };

std::string BuildEndName(BuildEnd end) {
  const char* names[] = {"SIGTERM", "SIGHUP", "TerminalClosed"};
  return names[static_cast<int>(end)];
}

class InitFirstBuildEnds : public InitReactNativeTest,
                           public ::testing::WithParamInterface<BuildEnd> {};

TEST_P(InitFirstBuildEnds, EndTheBuildsProcessGroupAndExit130) {
  const BuildEnd end = GetParam();
  const std::string started = bin_.Path("started");
  TempWorktree wt = reactNativeApp(
      "#!/bin/sh\n"
      "sleep 300 &\n"
      "cut -d' ' -f5 /proc/$$/stat > \"" +
      started + ".tmp\" && mv \"" + started + ".tmp\" \"" + started +
      "\"\n"
      "wait\n");
  PtySession term(TamsoBinary(), onTerminal(wt.Path("apps/rn")));
  signIn(term);
  createAndroidApp(term);
  ASSERT_TRUE(term.WaitForText("Which AI coding tool should Tamso set up?")) << term.Output();
  term.Send(kDown4 + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("How would you like to handle the first build?")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(waitForFile(started)) << term.Output();
  std::string pgid_text;
  std::ifstream(started) >> pgid_text;
  const pid_t pgid = static_cast<pid_t>(std::stol(pgid_text));
  ASSERT_FALSE(groupGone(pgid));

  if (end == BuildEnd::kTerminalClosed) {
    term.Hangup();
  } else {
    ASSERT_EQ(::kill(term.pid(), end == BuildEnd::kSIGTERM ? SIGTERM : SIGHUP), 0);
  }
  RunResult r = term.Wait();
  EXPECT_FALSE(r.timed_out) << r.Describe();
  EXPECT_EQ(r.signal, 0) << r.Describe();  // by itself
  EXPECT_EQ(r.exit_code, 130) << r.Describe();
  EXPECT_TRUE(WaitFor([&] { return groupGone(pgid); }, "the build's process group to end"))
      << r.out;
  EXPECT_TRUE(builds_.Versions(appOf(builds_, "android")).empty());
  EXPECT_TRUE(WaitForNoLiveChild());
}

INSTANTIATE_TEST_SUITE_P(, InitFirstBuildEnds,
                         ::testing::Values(BuildEnd::kSIGTERM, BuildEnd::kSIGHUP,
                                           BuildEnd::kTerminalClosed),
                         [](const ::testing::TestParamInfo<BuildEnd>& info) {
                           return BuildEndName(info.param);
                         });

}  // namespace
}  // namespace tamso::harness
