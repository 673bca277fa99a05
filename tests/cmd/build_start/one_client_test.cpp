// A command that builds, uploads or runs a build holds one client: the build
// before a run, the local and the cloud build and the uploads ask the
// command's services for the families of the key once, and every request
// they send goes out with that key.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/families.h"
#include "cli/command.h"
#include "cmd/kit/services.h"
#include "cmd/program.h"
#include "platform/scoped_env.h"
#include "support/fake_builds.h"
#include "support/fake_remote_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::cmd::one_client {
namespace {

using harness::FakeService;
using harness::Reply;

// Written as the project id into the configuration that recipeConfig builds.
constexpr char kProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// The text is YAML, so the spaces at the start of the pieces carry the nesting. The build command
// writes a few bytes to out/app.apk, the same path as output_path, so a build has an artifact to
// pick up without an Android toolchain.
std::string recipeConfig(const std::string& app_id) {
  return std::string("project:\n  id: ") + kProjectID +
         "\nbuild:\n  framework: android\n  profiles:\n    beta:\n      android:\n"
         "        app_id: " +
         app_id +
         "\n        build_commands:\n          - \"mkdir -p out && printf apk-bytes > "
         "out/app.apk\"\n        output_path: out/app.apk\n";
}

// Holds the fake service, a sample organisation and a worktree with a recipe, so that a test can
// run complete commands in process and then read what the service was sent.
class OneClientPerCommand : public ::testing::Test {
 protected:
  OneClientPerCommand()
      : org_(harness::ServeSampleOrganisation(svc_)),
        builds_(svc_),
        remote_(svc_),
        app_(builds_.AddApp("Shop", "android")),
        wt_(recipeConfig(app_), {{"main.c", "int main(void) { return 0; }\n"}}),
        saved_cwd_(std::filesystem::current_path()) {
    // Answers for starting a test run and a workflow run, the step that follows the build in the
    // first two cases of the test.
    svc_.On(
        "POST", "/api/v1/execution/api/execute_test_id_async",
        Reply::Json({{"task_id", "7a000000-0000-4000-8000-000000000001"}, {"status", "queued"}}));
    svc_.On("POST", "/api/v1/workflow-executions",
            Reply::Json({{"task_id", "7b000000-0000-4000-8000-000000000001"}}));
    // The file that `build upload --file app.apk` names; the relative path resolves because
    // execute moves into the worktree root first.
    wt_.Write("app.apk", "apk-bytes");
  }
  // The body of a destructor runs before the members are destroyed, so the process has left the
  // worktree by the time wt_ goes away.
  ~OneClientPerCommand() override { std::filesystem::current_path(saved_cwd_); }

  // Runs the whole command tree on args in the worktree; the keys the
  // services were asked for families of land in asked.
  base::Status execute(const std::vector<std::string>& args, std::vector<std::string>& asked) {
    // The services are made afresh for a run, and the hooks for analytics and the version check
    // are replaced by ones that do nothing, so they add no requests to the log.
    Services s = defaultServices();
    s.hooks.installAnalytics = [](cli::Command&) {};
    s.hooks.shouldSkipVersionCheck = [](const cli::Command&) { return true; };
    s.hooks.startVersionCheck = [](const std::string&) {};
    s.hooks.printVersionWarning = [](cli::Command*) {};
    // An unexpected exit aborts the test program instead of ending it with a status that could
    // pass for success.
    s.hooks.exitProcess = [](int) { std::abort(); };
    // The original function is copied out before the member is replaced; calling the member from
    // inside the wrapper would recurse. The wrapper holds asked by reference, so the caller's
    // vector must outlive the run.
    auto real = s.serviceFamiliesFor;
    s.serviceFamiliesFor = [&asked, real](const api::Credential& key, bool dev) {
      asked.push_back(key.key);
      return real(key, dev);
    };
    // The working directory belongs to the whole process, so tests using this fixture cannot run
    // side by side in threads. It is put back before the status is looked at, whether the command
    // succeeded or not.
    std::filesystem::current_path(wt_.root());
    std::unique_ptr<cli::Command> root = newRootCmd();
    std::ostringstream out, err;
    root->SetOut(&out);
    root->SetErr(&err);
    cli::ExecuteResult r =
        root->Execute(args, withServices(base::Background(), std::make_shared<Services>(s)));
    std::filesystem::current_path(saved_cwd_);
    // Records the error together with the command's stderr, then still returns the status so that
    // the caller can stop.
    if (!r.status.ok()) ADD_FAILURE() << r.status.error().text() << "\n" << err.str();
    return r.status;
  }

  // Members are built in this order, whatever the constructor's list shows: env_ reads the path of
  // home_ and the address of svc_, and is in place before org_ and the fakes are set up; wt_ needs
  // app_ for its recipe. Moving a member up or down can break this.
  FakeService svc_;
  harness::TempDir home_{"tamso-one-client-home-"};
  // HOME points at a temporary directory, so files in the real home of whoever runs the test are
  // not picked up, and both addresses lead to the fake service.
  tamso::testing::ScopedEnvVars env_{{{"HOME", home_.path()},
                                      {"TAMSO_BACKEND_URL", svc_.url()},
                                      {"TAMSO_APP_URL", svc_.url()},
                                      {"TAMSO_TELEMETRY_DISABLED", "1"},
                                      {"TAMSO_NO_UPDATE_NOTIFIER", "1"},
                                      {"GIT_CONFIG_NOSYSTEM", "1"}}};
  harness::SampleOrganisation org_;
  harness::FakeBuilds builds_;
  harness::FakeRemoteBuilds remote_;
  std::string app_;
  harness::TempWorktree wt_;
  std::filesystem::path saved_cwd_;
};

TEST_F(OneClientPerCommand, TheBuildRoadsAskForTheFamiliesOfTheKeyOnce) {
  // Set outside the loop so that the key stays in the environment for all the cases.
  tamso::testing::ScopedEnvVars key({{"TAMSO_API_KEY", org_.api_key}});
  const std::vector<std::vector<std::string>> cases = {
      {"test", "run", org_.login_test_id, "--build", "--no-wait", "--json"},
      {"workflow", "run", "Smoke", "--build", "--no-wait", "--json"},
      {"build", "--local", "--json"},
      {"build", "--profile", "beta", "--detach", "--json"},
      {"build", "upload", "--file", "app.apk", "--app", app_, "--json"},
      {"build", "upload", "--url", "https://artifacts.example.invalid/app.apk", "--app", app_,
       "--json"},
  };
  // The log is cleared and asked starts empty for each command, so the checks below judge that
  // command alone.
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    svc_.ClearLog();
    std::vector<std::string> asked;
    ASSERT_TRUE(execute(args, asked).ok()) << svc_.Describe();
    // Comparing with a list of one entry catches a second request for families even when it uses
    // the same key, as well as a different key.
    EXPECT_EQ(asked, std::vector<std::string>{org_.api_key});
    std::vector<harness::RecordedRequest> sent = svc_.Requests();
    // Without this check a command that sent nothing would pass, since the loop below would have
    // no request to look at.
    EXPECT_FALSE(sent.empty());
    for (const harness::RecordedRequest& r : sent) {
      if (r.path.rfind("/storage", 0) == 0) continue;  // presigned: no key
      EXPECT_EQ(r.Header("Authorization"), "Bearer " + org_.api_key) << r.method << " " << r.path;
    }
  }
}

}  // namespace
}  // namespace tamso::cmd::one_client
