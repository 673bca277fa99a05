// `tamso dev` / `tamso dev start` through the real program: the ordered
// refusals, the loop choice, the build to install, the dev-server port
// fallback and the pre-flight report, up to the hand-over to the loop.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/simulator_builds.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

// POSIX leaves it to the program to declare this variable. It stands outside the namespaces so
// that it names the C library's own, and it is passed on to the helper process that one test
// spawns.
extern char** environ;

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kDevStartProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// The profiles text is placed as it is under `profiles:`, so it must bring its own indentation.
// Text from `devProfile` fits, and several profiles can be joined by plain concatenation.
std::string projectConfig(const std::string& framework, const std::string& profiles) {
  return std::string("project:\n  id: ") + kDevStartProjectID +
         "\nbuild:\n  framework: " + framework + "\n  profiles:\n" + profiles;
}

// Each platform's recipe touches a file named after it, such as `built-android`. Tests look for
// that file in the worktree to tell whether a build was run. An empty app_id leaves the line out.
std::string devProfile(const std::string& name, const std::vector<std::string>& platforms,
                       const std::string& app_id = "") {
  std::string out = "    " + name + ":\n";
  for (const std::string& p : platforms) {
    out += "      " + p + ":\n";
    if (!app_id.empty()) out += "        app_id: " + app_id + "\n";
    out += "        build_commands:\n          - \"touch built-" + p + "\"\n";
    if (p == "android") out += "        output_path: out/app.apk\n";
  }
  return out;
}

// Holds a port on 127.0.0.1 for the test's lifetime; when it is taken
// already, it stays busy all the same.
class PortHolder {
 public:
  // A failed bind or listen is not an error here: the port is then in use by something else, which
  // serves the test equally well. The descriptor is set to -1 so that the destructor does not
  // close it a second time.
  explicit PortHolder(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The address and the port go into the structure in network byte order, hence the conversions.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// The sample organisation is served before the builds fake is attached, because members are
// initialised in the order of their declaration. That also makes the organisation's key available
// when the constructor's body fills in `defaults_`.
class DevStartTest : public TamsoTest {
 protected:
  DevStartTest() : org_(ServeSampleOrganisation(svc_)), builds_(svc_) {
    // A variable that a run sets keeps its value (WithDefaults).
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .unset = {"CI", "GITHUB_ACTIONS", "TAMSO_DEV_DETACHED"},
                 .timeout = std::chrono::milliseconds(60000)};
    app_ = builds_.AddApp("Shop", "android");
    // This app is given no versions, which makes it the case of an app with nothing to install.
    // The other two get theirs in the tests that need them.
    empty_app_ = builds_.AddApp("Empty", "android");
    ios_app_ = builds_.AddApp("Shop iOS", "ios");
    // The package name is padded with spaces, and the port test expects it in the output without
    // them.
    builds_.ServeBuildDetail({app_, ios_app_}, " com.example.shop ");
  }

  // Counts by path prefix over everything received so far. The number grows from run to run, so it
  // is useful as a difference between two moments.
  size_t appRequests() const {
    size_t n = 0;
    for (const RecordedRequest& r : svc_.Requests()) {
      if (r.path.rfind("/api/v1/apps", 0) == 0) ++n;
    }
    return n;
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  std::string app_;
  std::string empty_app_;
  std::string ios_app_;
};

// The table covers precedence as well as wording, since many cases would also meet a later
// refusal. The first has stray arguments, CI set and no key, and must complain about the
// arguments; the second drops the arguments and must complain about CI.
TEST_F(DevStartTest, RefusalsInOrder) {
  TempWorktree expo(projectConfig("expo", devProfile("dev", {"android"}, "")));
  TempWorktree rn(projectConfig("react_native", devProfile("dev", {"android"}, "")));
  TempWorktree two(
      projectConfig("expo", devProfile("beta", {"android"}) + devProfile("alpha", {"android"})));
  // Made without a config, for the refusal that asks for one.
  TempWorktree bare;
  struct Case {
    std::vector<std::string> args;
    const TempWorktree* tree;
    std::map<std::string, std::string> env;
    bool with_key;
    std::string error;
  };
  // The environment cases fix what counts as CI. GITHUB_ACTIONS set to `false` still does, while a
  // CI value of blanks does not, so that run gets as far as the missing key.
  const std::vector<Case> cases = {
      {{"dev", "stray", "more"},
       &expo,
       {{"CI", "true"}},
       false,
       "unexpected arguments: stray more"},
      {{"dev"},
       &expo,
       {{"CI", "true"}},
       false,
       "`tamso dev` is for local development loops. In CI, use `tamso test run` or `tamso "
       "device start`"},
      {{"dev"},
       &expo,
       {{"GITHUB_ACTIONS", "false"}},
       false,
       "`tamso dev` is for local development loops."},
      {{"dev"}, &expo, {{"CI", "   "}}, false, "not authenticated"},
      {{"dev"},
       &bare,
       {},
       true,
       "no .tamso/config.yaml applies to the current directory; run `tamso config pull` to "
       "restore an existing Tamso project, or run `tamso init -y` to create one"},
      {{"dev"},
       &two,
       {},
       true,
       "multiple development choices require --profile (available: alpha, beta)"},
      {{"dev", "--tunnel", "abc.example"},
       &expo,
       {},
       true,
       "--tunnel must be an https:// tunnel URL or an Expo dev-client deep link"},
      {{"dev", "--no-build", "--build"},
       &expo,
       {},
       true,
       "use either --no-build or --build, not both"},
      {{"dev", "start", "--no-build", "--build", "--remote"},
       &expo,
       {},
       true,
       "use either --no-build or --build, not both"},
      {{"dev", "--tunnel", "https://abc.ngrok.app"},
       &rn,
       {},
       true,
       "--tunnel is only supported for Expo development profiles"},
      {{"dev", "--build", "--build-version-id", "bv"},
       &expo,
       {},
       true,
       "use either --build-version-id or --build, not both"},
      {{"dev", "--build", "--app-id", "a"},
       &rn,
       {},
       true,
       "use either --app-id or --build, not both"},
      {{"dev", "--app-id", "a", "--build-version-id", "bv"},
       &expo,
       {},
       true,
       "use either --app-id or --build-version-id, not both"},
      {{"dev", "--remote", "--no-build"},
       &expo,
       {},
       true,
       "use either --remote or --no-build, not both"},
      // The detached child goes on with the start itself.
      {{"dev", "--detach", "--no-build", "--build"},
       &expo,
       {{"TAMSO_DEV_DETACHED", "1"}},
       true,
       "use either --no-build or --build, not both"},
  };
  for (const Case& c : cases) {
    const size_t before = appRequests();
    RunOptions extra{.env = c.env, .cwd = c.tree->root()};
    // The fixture's defaults supply a key, so a case without one has to remove it explicitly.
    if (!c.with_key) extra.unset = {"TAMSO_API_KEY"};
    RunResult r = run(c.args, extra);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error)) << fmt::format("{}", fmt::join(c.args, " "));
    // Refusals belong on the error stream; standard output stays empty so that a script reading it
    // gets nothing by mistake.
    EXPECT_TRUE(r.out.empty()) << r.out;
    // None of these reaches the service's apps.
    EXPECT_EQ(appRequests(), before) << fmt::format("{}", fmt::join(c.args, " "));
  }
}

// Three runs take the choice of a build a step further each time: no build with building turned
// off, no build for an app named on the command line, and a build that is found but does not suit
// the profile.
TEST_F(DevStartTest, BuildToInstall) {
  TempWorktree expo(projectConfig("expo", devProfile("dev", {"android"}, empty_app_)));
  RunResult r = run({"dev", "--no-build"}, {.cwd = expo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("no existing build found and --no-build is active; build and "
                               "upload first (tamso build) or pass --build-version-id"));

  r = run({"dev", "--app-id", empty_app_}, {.cwd = expo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("no builds found for app " + empty_app_ +
                               "; provide --build-version-id or use config-backed dev flow"));
  // Neither failed lookup may fall back to building, so the recipe's file must be missing and the
  // app must still have no uploads.
  EXPECT_FALSE(expo.Exists("built-android"));
  EXPECT_TRUE(builds_.Versions(empty_app_).empty());

  // A picked build without Expo dev-client metadata cannot serve hot reload.
  builds_.AddVersion(app_, "1.0.0");
  TempWorktree picked(projectConfig("expo", devProfile("dev", {"android"}, app_)));
  r = run({"dev", "--no-build"}, {.cwd = picked.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("selected build does not contain Expo dev-client metadata; rerun "
                               "with --build to create a compatible build"));
  // The missing metadata has to be learned from the build's detail, so at least one such request
  // must have been sent.
  EXPECT_FALSE(svc_.Requests("GET", "/api/v1/apps/builds/{id}").empty());
}

TEST_F(DevStartTest, ANativeProfileUsesTheAppAndTheBuildItIsGiven) {
  // Without a build of its own, with --no-build and no uploaded build, the
  // native loop fails naming the app.
  TempWorktree native(projectConfig("android", devProfile("dev", {"android"}, empty_app_)));
  RunResult r = run({"dev", "--no-build"}, {.cwd = native.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The banner and the choice of build are printed before the lookup fails, so the user can see
  // which profile and which build were meant.
  EXPECT_THAT(r.err, HasSubstr("Dev loop (android / dev/android)"));
  EXPECT_THAT(r.err, HasSubstr("Using latest uploaded build (pass --build to force rebuild)"));
  EXPECT_THAT(r.err, HasSubstr("no builds found for app " + empty_app_));
  EXPECT_FALSE(native.Exists("built-android"));
  EXPECT_TRUE(r.out.empty()) << r.out;

  // The app and the build named on the command line are the ones it takes:
  // that build's detail is asked for, not the latest upload.
  const std::string older = builds_.AddVersion(app_, "1.0.0");
  (void)builds_.AddVersion(app_, "2.0.0");
  // Marks where this run's requests begin. The run before it may have looked up the latest upload
  // rightly, and its requests must not count against this one.
  const size_t before = svc_.Requests().size();
  // A native profile takes both flags together, unlike the Expo profile in the refusal table. The
  // exit code is left unchecked because the test is about which build gets looked up.
  r = run({"dev", "--no-build", "--app-id", app_, "--build-version-id", older},
          {.cwd = native.root()});
  EXPECT_THAT(r.err, HasSubstr("Using build " + older + " (--build-version-id)")) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("Using latest uploaded build")));
  EXPECT_THAT(r.err, Not(HasSubstr("use either --app-id or --build-version-id")));
  bool asked_for_it = false;
  const std::vector<RecordedRequest> sent = svc_.Requests();
  for (size_t i = before; i < sent.size(); ++i) {
    const RecordedRequest& req = sent[i];
    if (req.path == "/api/v1/apps/builds/" + older) asked_for_it = true;
    EXPECT_NE(req.path, "/api/v1/apps/" + app_ + "/builds") << "the latest upload was looked up";
  }
  EXPECT_TRUE(asked_for_it) << svc_.Describe();
  EXPECT_FALSE(native.Exists("built-android"));

  // A build to install and a build to make are not both taken.
  r = run({"dev", "--build", "--build-version-id", older}, {.cwd = native.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("use either --build-version-id or --build, not both"));
  EXPECT_FALSE(native.Exists("built-android"));
}

TEST_F(DevStartTest, PortFallbackPreflightAndHandOver) {
  const std::string version = builds_.AddVersion(app_, "2.3.4");
  TempWorktree rn(projectConfig("react_native", devProfile("dev", {"android"}, app_)));
  // Held until the end of the test, so the port is busy for both runs: the one that may move to
  // another port and the one that may not.
  PortHolder busy(8081);

  RunResult r = run({"dev", "--debug"}, {.cwd = rn.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  std::smatch m;
  // The pattern accepts 8080 to 8101. Together with the lower bound checked next, which rules out
  // 8080 and the busy 8081, the fallback must lie between 8082 and 8101.
  ASSERT_TRUE(std::regex_search(r.err, m,
                                std::regex("Port 8081 is busy; using (80[89][0-9]|810[01]) for "
                                           "this dev loop\\.")))
      << r.err;
  EXPECT_GE(std::stoi(m[1]), 8082);
  // Here the version is the id returned when it was added; the readable `2.3.4` is looked for
  // separately below.
  EXPECT_THAT(r.err, HasSubstr("resolved dev build artifact: version=" + version +
                               " package=com.example.shop"));
  EXPECT_THAT(r.err, HasSubstr("Provider:"));
  EXPECT_THAT(r.err, HasSubstr("React Native"));
  EXPECT_THAT(r.err, HasSubstr("android (android)"));
  EXPECT_THAT(r.err, HasSubstr("2.3.4"));
  // The loop takes over and starts the engine (the stand-in has no relay).
  EXPECT_THAT(r.err, HasSubstr("Starting hot reload..."));
  EXPECT_THAT(r.err, HasSubstr("Error: failed to start hot reload: "));
  EXPECT_FALSE(rn.Exists("built-android"));
  // The banner and pre-flight box come after the port line.
  EXPECT_LT(r.err.find("Port 8081 is busy"), r.err.find("Provider:"));

  // A port that the user names is not swapped for another one. The same busy port that led to a
  // fallback above is now an error.
  r = run({"dev", "start", "--port", "8081"}, {.cwd = rn.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("port 8081 is already in use. Stop the existing process or pass a "
                               "different --port"));
  EXPECT_THAT(r.err, Not(HasSubstr("is busy; using")));
}

TEST_F(DevStartTest, LocalSimulatorBuildIsUploadedInsteadOfBuilding) {
  TempWorktree rn(projectConfig("react_native", devProfile("dev", {"ios"}, ios_app_)),
                  {{"ios/Shop.xcworkspace/contents.xcworkspacedata", "<Workspace/>"}});
  TempDir home;
  // Built five hours ago.
  const std::time_t built = PlantSimulatorBuild(
      home, {{"Info.plist", "<plist/>"}, {"Shop", "binary"}}, std::chrono::hours(5));

  // The home directory is replaced so that the program looks at the planted build and not at those
  // of the person running the test. The zone is fixed because the build time is printed as a clock
  // time.
  RunResult r = run({"dev"}, {.env = {{"TZ", "UTC"}}, .home = home.path(), .cwd = rn.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The positions are kept because the order matters too: the build is found, then its age is
  // given, then it is uploaded. Each is checked against `npos` first, as a missing line would make
  // the comparisons meaningless.
  const size_t found = r.err.find("Found local simulator build: Shop.app\n");
  const size_t age =
      r.err.find("Local simulator build is 5h old (built " + ShownBuildTime(built) + ")\n");
  const size_t uploaded = r.err.find("Uploaded local simulator build");
  ASSERT_NE(found, std::string::npos) << r.err;
  ASSERT_NE(age, std::string::npos) << r.err;
  ASSERT_NE(uploaded, std::string::npos) << r.err;
  EXPECT_LT(found, age);
  EXPECT_LT(age, uploaded);
  EXPECT_EQ(builds_.Versions(ios_app_).size(), 1u);
  EXPECT_FALSE(rn.Exists("built-ios"));  // the recipe did not run
  EXPECT_THAT(r.err, HasSubstr("Error: failed to start hot reload: "));
}

TEST_F(DevStartTest, TelemetryRecordsTheDevDomain) {
  constexpr char kTelemetry[] = "/api/v1/telemetry/cli-analytics";
  svc_.On("POST", kTelemetry, Reply::Json({{"ok", true}}));
  TempWorktree rn(projectConfig("react_native", devProfile("dev", {"android"})));
  // Telemetry has to be on for this run, so the variable that disables it is removed. A remote
  // profile without an app id is a quick way to a failure whose details are known.
  RunResult r = run({"dev", "--remote"}, {.cwd = rn.root(), .unset = {"TAMSO_TELEMETRY_DISABLED"}});
  ASSERT_EQ(r.exit_code, 1) << r.Describe();
  // The user sees the error's own text.
  EXPECT_THAT(r.err,
              HasSubstr("Error: app_id is required for remote development profile dev/android"));
  // Waiting for the request avoids depending on when the service has recorded it relative to the
  // program's exit.
  auto req = svc_.WaitForRequest("POST", kTelemetry);
  ASSERT_TRUE(req) << svc_.Describe();
  json b = req->Json();
  ASSERT_EQ(b["events"].size(), 2u) << b.dump();
  EXPECT_EQ(b["events"][1]["event"], "cli_command_failed");
  const json& p = b["events"][1]["properties"];
  EXPECT_EQ(p["exit_code"], 1) << p.dump();
  EXPECT_EQ(p["domain"], "dev") << p.dump();
  EXPECT_EQ(p["domain_status"], "failed");
  EXPECT_EQ(p["build_mode"], "remote");
  EXPECT_EQ(p["build_platform"], "android");
  // The project has a single profile and the command names none, so the selection counts as
  // inferred.
  EXPECT_EQ(p["selection_source"], "inferred");
  // Telemetry carries only the fixed diagnostic.
  EXPECT_EQ(p["error_message"], "dev command failed");
}

TEST_F(DevStartTest, ARunningContextIsReportedAndLeftAlone) {
  TempWorktree expo(projectConfig("expo", devProfile("dev", {"android"}, app_)));
  // A live process stands in for the context's loop.
  pid_t pid = 0;
  const char* argv[] = {"sleep", "60", nullptr};
  // The program is found through PATH. The cast is needed because the parameter type lacks a const
  // that the call honours anyway. Sixty seconds outlasts the run, yet lets the helper end by
  // itself if the test is cut short.
  ASSERT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // The same stamp goes into the context record and the pid file, so the two agree on which start
  // of the process they describe.
  const int64_t stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const std::string dir = ".tamso/dev-sessions/busy/";
  expo.Write(dir + "context.json", json{{"name", "busy"},
                                        {"platform", "android"},
                                        {"session_id", "sess-1"},
                                        {"session_index", 0},
                                        {"session_owned", true},
                                        {"pid", pid},
                                        {"started_at_nano", stamp},
                                        {"state", "running"},
                                        {"created_at", "2026-12-16T01:00:00Z"},
                                        {"last_activity", "2026-12-16T01:00:00Z"}}
                                       .dump());
  expo.Write(dir + "dev.pid", fmt::format("{} {}", pid, stamp));

  // The helper has to be alive during this run. It is ended and waited for before the results are
  // checked, so it does not linger as a zombie.
  RunResult r = run({"dev", "--context", "busy"}, {.cwd = expo.root()});
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Finding the context already running is reported as information, so the run succeeds.
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr(fmt::format("Dev context 'busy' is already running (PID {})", pid)));
  EXPECT_THAT(r.err, Not(HasSubstr("Error")));
  // Nothing was looked up for a build.
  EXPECT_TRUE(svc_.Requests("GET", "/api/v1/apps/{id}/builds").empty());
}

TEST_F(DevStartTest, AmbiguityOnATerminal) {
  TempWorktree two(
      projectConfig("expo", devProfile("beta", {"android"}) + devProfile("alpha", {"android"})));
  // --json turns the prompt off even on a terminal and prints no document.
  RunResult r = run({"dev", "--json"}, {.cwd = two.root(), .pty = true, .cols = 200});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.screen,
              HasSubstr("multiple development choices require --profile (available: alpha, beta)"));
  EXPECT_THAT(r.screen, Not(HasSubstr("Select development profile:")));
  EXPECT_THAT(r.screen, Not(HasSubstr("{")));

  // Without it the profile is asked for; esc leaves the list.
  r = run({"dev"}, {.cwd = two.root(),
                    .pty = true,
                    .cols = 200,
                    .steps = {{"Select development profile:", keys::kEscape}}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Select development profile:"));
  EXPECT_THAT(r.out, HasSubstr("alpha"));
  EXPECT_THAT(r.out, HasSubstr("beta"));
  EXPECT_THAT(r.screen, HasSubstr("development selection: selection cancelled"));

  // ctrl+c interrupts the command, as at any question.
  r = run({"dev"}, {.cwd = two.root(),
                    .pty = true,
                    .cols = 200,
                    .steps = {{"Select development profile:", keys::kCtrlC}}});
  // Both ways of ending on an interrupt are accepted: exiting with 130, which is 128 plus signal
  // number 2, or being ended by SIGINT itself.
  EXPECT_TRUE(r.exit_code == 130 || r.signal == SIGINT) << r.Describe();
  // This separates ctrl+c from esc, which leaves the list with a cancelled selection and exit code
  // 1.
  EXPECT_THAT(r.screen, Not(HasSubstr("selection cancelled")));
}

}  // namespace
}  // namespace tamso::harness
