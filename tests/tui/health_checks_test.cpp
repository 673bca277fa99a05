// The setup checks against real project directories and the stand-in
// service on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/local_tests.h"
#include "config/project_context.h"
#include "hub_fakes.h"
#include "support/fake_service.h"
#include "support/free_port.h"
#include "support/temp_dirs.h"

namespace tamso::tui {
namespace {

using namespace testing_support;

// Runs the health check command to its end and compares the rows it reports and the project status
// that comes with them. Services builds the callbacks the command reads, Run executes it and takes
// out its message, and Lines flattens the rows to text for comparing. The HTTP service, the fake
// world and the backend address belong to the fixture, while each project directory belongs to its
// test. Tests with a project set world_.cwd before they call Services.
constexpr char kAppA[] = "a7000000-0000-4000-8000-00000000000a";
constexpr char kAppB[] = "a7000000-0000-4000-8000-00000000000b";

// Names kAppB first and twice: dev has it for ios, then release has kAppA for android and kAppB
// for ios again. The tests expect kAppA, then kAppB, once each, so taking the ids in file order or
// keeping the repeat would fail them.
std::string TwoAppsConfig() {
  // The build block is appended at the top level, so kProjectYAML has to end with a line break.
  return std::string(kProjectYAML) + R"(build:
    framework: react_native
    profiles:
        dev:
            ios:
                app_id: ")" +
         kAppB + R"("
                build_commands:
                    - yarn build:ios
        release:
            android:
                app_id: ")" +
         kAppA + R"("
                build_commands:
                    - yarn build:android
            ios:
                app_id: ")" +
         kAppB + R"("
                build_commands:
                    - yarn build:ios
)";
}

// Returns void because a fatal gtest assertion needs that. A failed save ends only this helper;
// the calling test goes on with the failure recorded.
void SaveTest(const harness::TempWorktree& project, const std::string& alias,
              const std::string& remote_id) {
  // Accepts a directory that is already there, so a test can save several files in a row.
  std::filesystem::create_directories(project.Path(".tamso/tests"));
  config::LocalTest t;
  t.Test.Metadata.Name = alias;
  t.Meta.RemoteID = remote_id;
  ASSERT_TRUE(config::SaveLocalTest(project.Path(".tamso/tests/" + alias + ".yaml"), t).ok());
}

struct Checked {
  std::vector<HealthCheck> checks;
  projectConfigStatus status;
};

class HealthChecksTest : public ::testing::Test {
 protected:
  HealthChecksTest() {
    svc_.On("GET", "/health_check", harness::Reply::Status(200));
    world_.token = "key-1";
  }
  // The email has three cases. An address gives a stored sign-in with that name, an empty string a
  // stored sign-in without one, reported as plain "Authenticated", and std::nullopt a default
  // storedSignIn, reported as not authenticated.
  std::shared_ptr<HubServices> Services(std::optional<std::string> email = "dev@example.com") {
    auto s = std::make_shared<HubServices>(*world_.Services());
    s->storedCredentials = [email] {
      return email ? storedSignIn{api::SignInState::kUnchecked, *email} : storedSignIn{};
    };
    // The address is chosen and copied here, so backend_ must be set before this call; a later
    // change does not reach services already built.
    std::string url = backend_.empty() ? svc_.url() : backend_;
    s->backendURL = [url](bool) { return url; };
    return s;
  }
  // Copies the rows and status out of the message, so the result stays valid after msgs is gone.
  // The client may be null, which one test uses.
  Checked Run(std::shared_ptr<const HubServices> services,
              std::shared_ptr<const api::Families> client) {
    auto msgs = RunCmd(runHealthChecksCmd(std::move(services), false, std::move(client)));
    const HealthCheckMsg* msg = Find<HealthCheckMsg>(msgs);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line leaves before msg is read.
    EXPECT_NE(msg, nullptr);
    if (msg == nullptr) return {};
    EXPECT_FALSE(msg->Err);
    return {msg->Checks, msg->ProjectConfigStatus};
  }
  // Joins a row as name, status and message with bars between, and adds the code only when there
  // is one. A row without a code therefore has two bars of its own, not three.
  static std::vector<std::string> Lines(const std::vector<HealthCheck>& checks) {
    std::vector<std::string> out;
    for (const HealthCheck& c : checks) {
      std::string line = c.Name + "|" + c.Status + "|" + c.Message;
      if (!c.Code.empty()) line += "|" + c.Code;
      out.push_back(line);
    }
    return out;
  }

  harness::FakeService svc_;
  // Empty means the address of svc_.
  std::string backend_;
  FakeWorld world_;
};

TEST_F(HealthChecksTest, WithoutCredentialsOnlyTheSignInCheckIsMadeAndTheStatusStillTravels) {
  harness::TempWorktree project(kProjectYAML);
  world_.cwd = project.root();
  Checked got = Run(Services(std::nullopt), world_.client);
  EXPECT_EQ(Lines(got.checks),
            std::vector<std::string>{"Authentication|error|Not authenticated — Enter for browser "
                                     "login, or 'a' for API key login"});
  EXPECT_EQ(got.status.State, "configured");
  // One row alone could also come from checks that ran and were dropped; the empty call log and
  // the request count of zero show that nothing was asked.
  EXPECT_TRUE(world_.client.Calls().empty());
  EXPECT_EQ(svc_.Requests("GET", "/health_check").size(), 0u);
}

TEST_F(HealthChecksTest, AConfiguredProjectRunsEveryCheckInOrder) {
  harness::TempWorktree project(TwoAppsConfig());
  project.Write("package.json", R"({"dependencies": {"react-native": "0.74.0"}})");
  // Only login has a remote id, so of the three files one counts, and both the config row and the
  // tests row say 1.
  SaveTest(project, "login", "t-1");
  SaveTest(project, "draft", "");
  SaveTest(project, "other", "");
  world_.cwd = project.root();
  // Only the second app id has a build; the first listing fails.
  world_.client.apps().builds[kAppB] = {api::BuildVersion{}};
  Checked got = Run(Services(), world_.client);
  // The lines below read up to index 6, so a shorter list has to end the test here.
  ASSERT_EQ(got.checks.size(), 7u) << ::testing::PrintToString(Lines(got.checks));
  std::vector<std::string> lines = Lines(got.checks);
  EXPECT_EQ(lines[0], "Authentication|ok|Authenticated as dev@example.com");
  // The latency differs from run to run, so only the text around the number is compared.
  EXPECT_TRUE(lines[1].starts_with("API Connection|ok|Connected (latency: ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("ms)")) << lines[1];
  EXPECT_EQ(lines[2], "Project Config|ok|Configured, 1 tests");
  // The first bar is at index 12, after "Build System", so the search from 13 finds the second, at
  // 15, and the cut leaves "Build System|ok" whatever was detected.
  EXPECT_EQ(lines[3].substr(0, lines[3].find('|', 13)), "Build System|ok");
  EXPECT_TRUE(lines[3].find("|Detected: ") != std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], "App Linked|ok|App linked");
  EXPECT_EQ(lines[5], "Build Uploaded|ok|Build available");
  EXPECT_EQ(lines[6], "Tests Configured|ok|1 tests configured");
  // The failed listing for kAppA does not stop the search, and kAppB is asked once although the
  // configuration names it twice.
  EXPECT_EQ(world_.client.Calls(),
            (std::vector<std::string>{std::string("ListBuildVersions ") + kAppA,
                                      std::string("ListBuildVersions ") + kAppB}));
  // The health address is asked plainly, without the service's key.
  auto requests = svc_.Requests("GET", "/health_check");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
}

TEST_F(HealthChecksTest, TheConnectionCheckByTheServicesAnswer) {
  harness::TempWorktree project(kProjectYAML);
  world_.cwd = project.root();
  struct Case {
    const char* name;
    std::optional<int> status;  // none: nothing listens
    std::string want_prefix;
  };
  // A 204 is a success code too, yet it is expected as a warning just like 503.
  const Case cases[] = {
      {"no content", 204, "API Connection|warning|Unexpected status: 204"},
      {"server error", 503, "API Connection|warning|Unexpected status: 503"},
      {"unreachable", std::nullopt, "API Connection|error|Connection failed: "},
  };
  for (const Case& c : cases) {
    // A new service for each case, so no reply set for one case can answer another. It lives until
    // the end of the loop body, past the Run that asks it.
    harness::FakeService svc;
    if (c.status) svc.On("GET", "/health_check", harness::Reply::Status(*c.status));
    backend_ =
        c.status ? svc.url() : "http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort());
    Checked got = Run(Services(""), world_.client);
    std::vector<std::string> lines = Lines(got.checks);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], "Authentication|ok|Authenticated") << c.name;
    EXPECT_TRUE(lines[1].starts_with(c.want_prefix)) << c.name << ": " << lines[1];
    // The other checks still run.
    EXPECT_EQ(lines.back(),
              "Tests Configured|warning|No tests — use 'Create a test' or 'tamso test create'")
        << c.name;
  }
}

TEST_F(HealthChecksTest, AnUnreadableWorkingDirectory) {
  auto services = Services();
  services->workingDirectory = []() -> base::Result<std::string> {
    return base::Error("getwd: no such file or directory");
  };
  Checked got = Run(services, world_.client);
  std::vector<std::string> lines = Lines(got.checks);
  // Five rows, not seven: without a directory there is neither a Build System nor a Tests
  // Configured row.
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[2], "Project Config|warning|Could not determine working directory");
  EXPECT_EQ(lines[3],
            "App Linked|warning|No app linked — set app_id in config or use 'Manage apps'");
  EXPECT_EQ(lines[4], "Build Uploaded|warning|Requires app link first");
  EXPECT_EQ(got.status.State, "unavailable");
}

TEST_F(HealthChecksTest, ProjectsThatAreNotConfigured) {
  struct Case {
    const char* name;
    std::string config;  // "" none
    std::string want_code;
    std::string want_message;
  };
  // The second case is the usual valid configuration with one top-level tests key added, so that
  // key alone makes it count as the older layout.
  const Case cases[] = {
      {"no configuration", "", "config_not_found",
       "Project configuration file is missing — run 'tamso config pull' to restore an existing "
       "project, or 'tamso init' to create a new one"},
      {"older layout", std::string(kProjectYAML) + "tests: {}\n",
       "legacy_config_requires_migration",
       "Local configuration uses the legacy format — run 'tamso config migrate'"},
  };
  for (const Case& c : cases) {
    harness::TempWorktree project(c.config);
    project.Write("pubspec.yaml", "name: app\ndependencies:\n  flutter:\n    sdk: flutter\n");
    world_.cwd = project.root();
    Checked got = Run(Services(), world_.client);
    std::vector<std::string> lines = Lines(got.checks);
    // The Tests Configured row is the one left out while the project is not configured.
    ASSERT_EQ(lines.size(), 6u) << c.name << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "Project Config|warning|" + c.want_message + "|" + c.want_code) << c.name;
    // The build system is looked for in the working directory itself.
    EXPECT_TRUE(lines[3].starts_with("Build System|ok|Detected: ")) << c.name << lines[3];
    EXPECT_EQ(lines[5], "Build Uploaded|warning|Requires app link first") << c.name;
  }
}

TEST_F(HealthChecksTest, AppIdsWithoutAClientOrWithoutBuilds) {
  harness::TempWorktree project(TwoAppsConfig());
  world_.cwd = project.root();
  // The ids are there but nobody can be asked about builds, so the row is expected to be absent,
  // not a warning.
  Checked none = Run(Services(), nullptr);
  for (const HealthCheck& c : none.checks)
    EXPECT_NE(c.Name, "Build Uploaded");
  // Neither id has an entry in builds here, and that ends in a "No builds" warning, not in a
  // failed run.
  Checked empty = Run(Services(), world_.client);
  std::vector<std::string> lines = Lines(empty.checks);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Build Uploaded|warning|No builds — run 'tamso build'"),
      lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_EQ(canonicalConfiguredAppIDs(none.status.Project.get()),
            (std::vector<std::string>{kAppA, kAppB}));
}

}  // namespace
}  // namespace tamso::tui
