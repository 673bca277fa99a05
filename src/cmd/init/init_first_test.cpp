// Two closing choices of init: the project's first test (created on the
// service, linked to a local stub and filled from the service) and the hand
// over to `tamso dev` for a platform with a linked app.
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/errors.h"
#include "api/families.h"
#include "api/listing_walks.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/context.h"
#include "base/json/value.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "cmd/init/init.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "projectinit/config_writer.h"
#include "sync/sync.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/spinner.h"
#include "util/file_paths.h"
#include "util/filename.h"

// Declared outside the namespace because it is the C library's variable; inside it, the name would
// mean a different one. replaceInitProcess hands it to the new program.
extern char** environ;

namespace tamso::cmd {

using projectinit::initConfigDraft;

namespace {

// Status 409 is HTTP's conflict answer. The text is searched as well, to catch an error that is
// not an APIError or that carries another status.
bool isInitTestConflict(const base::Error& err) {
  if (const api::APIError* api_err = base::As<api::APIError>(err)) {
    if (api_err->StatusCode == 409) return true;
  }
  return err.text().find("already exists") != std::string::npos;
}

// Leaves a local file that points to the test on the service. It is best effort: each failure ends
// it silently, because the test itself already exists and syncInitTestYAML still runs afterwards.
void writeInitTestStub(const initRun& run, const std::string& name, const std::string& id) {
  // The tests directory sits beside config.yaml, so the stub lands where syncInitTestYAML loads
  // local tests from.
  std::string tests_dir = base::text::JoinPath(util::paths::Dir(run.configPath), "tests");
  if (!platform::fs::MkdirAll(tests_dir, 0755).ok()) return;
  base::Result<std::string> path = util::SafeTestPath(tests_dir, util::SanitizeForFilename(name));
  if (!path.ok() || path->empty()) return;
  config::LocalTest stub;
  // Only the remote id is filled in; the pull that follows brings the definition.
  stub.Meta.RemoteID = id;
  (void)config::SaveLocalTest(*path, stub);
}

}  // namespace

// Loads the local tests, stub included, and pulls the named one from the service. If the pull
// cannot be made or fails, it ends with the command that does the same by hand, so the caller
// needs no status.
void syncInitTestYAML(const base::Context& ctx, const api::Families& families,
                      initConfigDraft& draft, const initRun& run, const std::string& name) {
  const std::string& cwd = run.effectiveDirectory;
  // Has to go through the same function as the stub's file name, or the alias would not match the
  // stub. A name that leaves nothing after this skips the pull.
  std::string alias = util::SanitizeForFilename(name);
  if (!cwd.empty() && !alias.empty()) {
    std::string tests_dir = base::text::JoinPath(cwd, ".tamso/tests");
    base::Result<std::map<std::string, config::LocalTest>> local =
        config::LoadLocalTests(tests_dir);
    // Local tests that cannot be loaded count as none, and the pull is still tried.
    std::map<std::string, config::LocalTest> tests =
        local.ok() ? std::move(local).value() : std::map<std::string, config::LocalTest>{};
    sync::Resolver resolver =
        sync::NewResolver(sync::resolverServicesOf(families), std::move(tests));
    base::Result<std::vector<sync::SyncResult>> pulled =
        resolver.PullFromRemote(ctx, alias, tests_dir, true);
    // Needs a successful call, at least one result and no error in the first. One alias is asked
    // for, so the first result is the one that matters.
    if (pulled.ok() && !pulled->empty() && !pulled->front().Error) {
      if (run.writeState != nullptr) {
        base::Status written = projectinit::writeInitProjectConfig(
            run.writeState, base::text::JoinPath(cwd, ".tamso/config.yaml"), &draft);
        if (!written.ok()) {
          ui::PrintWarning("Could not persist synchronized test state: {}", written.error().text());
          return;
        }
      }
      // The file the pull wrote: named after the alias, not the test.
      ui::PrintDim("  Synced to .tamso/tests/{}.yaml", alias);
      return;
    }
  }
  ui::PrintDim(
      "  Run {} to sync test definition",
      base::ShellCommandInText(base::ShownCommand::Of("tamso", "test", "pull", name), '\''));
}

// An empty id in the result stands for no test, whether declined, failed or cancelled, and the
// caller tests just that. The loop goes round again only after a name conflict that the user
// answers with a new name.
initCreatedTest wizardCreateTest(const base::Context& ctx, const api::Families& families,
                                 initConfigDraft& draft, const initRun& run,
                                 const api::ValidateAPIKeyResponse* identity) {
  base::Result<bool> wanted =
      ui::PromptConfirm("Create your first test?", true, kInitWithoutAsking);
  if (!wanted.ok() || !*wanted) {
    ui::PrintDim("Skipped test creation");
    return {};
  }
  base::Result<std::string> answer = ui::Prompt("Test name [login]:", kInitWithoutAsking);
  if (!answer.ok()) {
    ui::PrintWarning("Input error: {}", answer.error().text());
    return {};
  }
  std::string name = base::text::Trimmed(*answer);
  if (name.empty()) name = "login";

  // With one platform nothing is asked. With none in the draft the user chooses between ios and
  // android.
  std::vector<std::string> platforms = projectinit::selectableRuntimePlatforms(&draft);
  std::string platform;
  if (platforms.size() == 1) {
    platform = platforms[0];
    ui::PrintDim("Using platform: {}", platform);
  } else {
    if (platforms.empty()) platforms = {"ios", "android"};
    base::Result<int> chosen = ui::PromptSelect("Select platform:", platforms, kInitWithoutAsking);
    // The index is checked before it is used, and the size is cast to int so that a negative index
    // is compared as a signed number.
    if (!chosen.ok() || *chosen < 0 || *chosen >= static_cast<int>(platforms.size())) {
      ui::PrintWarning("Selection error: {}",
                       chosen.ok() ? std::string("no platform chosen") : chosen.error().text());
      return {};
    }
    platform = platforms[*chosen];
  }
  std::string app_id = projectinit::resolveAppIDForRuntimePlatform(&draft, platform);
  std::string org_id = identity != nullptr ? identity->org_id : "";

  for (;;) {
    // Built anew on each pass because the name may have changed; platform, app and organization
    // stay as chosen. The tasks are an empty array, not a missing value.
    api::CreateTestRequest req;
    req.name = name;
    req.platform = platform;
    req.tasks = base::json::Value::array();
    req.app_id = app_id;
    req.org_id = org_id;
    ui::StartSpinner("Creating test...");
    base::Result<api::CreateTestResponse> created = families.tests.CreateTest(ctx, req);
    ui::StopSpinner();
    if (created.ok()) {
      ui::PrintSuccess("Created test \"{}\" (id: {})", name, created->id);
      // The stub goes first, because the sync loads the local tests and finds the remote id there.
      writeInitTestStub(run, name, created->id);
      syncInitTestYAML(ctx, families, draft, run, name);
      std::string address = config::GetAppURL(run.devMode) +
                            "/tests/execute?testUid=" + base::url::QueryEscape(created->id);
      // A browser that does not open is no error; the address is printed either way.
      if (ui::OpenBrowser(address).ok()) {
        ui::PrintDim("Opened in browser: {}", address);
      } else {
        ui::PrintDim("View your test: {}", address);
      }
      return {created->id, name};
    }
    // Another name helps only against a conflict, so any other error ends the step.
    if (!isInitTestConflict(created.error())) {
      ui::PrintWarning("Failed to create test: {}", created.error().text());
      return {};
    }
    ui::PrintWarning("A test named \"{}\" already exists.", name);
    base::Result<ui::Selection> choice =
        ui::Select("What would you like to do?",
                   {{"Link to existing test", "Link to existing test", ""},
                    {"Rename and create new", "Rename and create new", ""},
                    {"Skip", "Skip", ""}},
                   0, kInitWithoutAsking);
    if (!choice.ok() || choice->Value == "Skip") {
      ui::PrintDim("Skipped test creation");
      return {};
    }
    if (choice->Value == "Link to existing test") {
      // Takes the first test whose name is exactly the same. A listing that fails and one without
      // a match end alike, with the warning below. A match gets the same stub and sync as a new
      // test.
      auto listed = api::Whole(api::WalkOrgTests(families.tests, ctx, 200));
      if (listed.ok()) {
        for (const api::SimpleTest& test : *listed) {
          if (test.name != name) continue;
          ui::PrintSuccess("Linked to existing test \"{}\" (id: {})", test.name, test.id);
          writeInitTestStub(run, name, test.id);
          syncInitTestYAML(ctx, families, draft, run, name);
          return {test.id, name};
        }
      }
      ui::PrintWarning("Could not find existing test \"{}\"", name);
      return {};
    }
    base::Result<std::string> renamed =
        ui::Prompt(fmt::format("New test name [{}]:", name), kInitWithoutAsking);
    if (!renamed.ok()) {
      ui::PrintWarning("Input error: {}", renamed.error().text());
      return {};
    }
    std::string next = base::text::Trimmed(*renamed);
    if (next.empty()) {
      ui::PrintDim("No name entered, skipping test creation");
      return {};
    }
    name = next;
  }
}

// Hands over to tamso dev by replacing this process. Each way back to the caller means that no
// session was started, and the user has by then been told what to run instead.
void wizardLaunchDevice(initConfigDraft& draft, const initRun& run) {
  std::vector<std::string> platforms = projectinit::linkedRuntimePlatforms(&draft);
  if (platforms.empty()) {
    ui::PrintWarning("No platforms with linked apps available for a live session");
    ui::PrintDim("Link an app first: tamso init --force");
    return;
  }
  std::string platform = platforms[0];
  if (platforms.size() > 1) {
    base::Result<int> chosen = ui::PromptSelect("Select platform:", platforms, kInitWithoutAsking);
    if (!chosen.ok() || *chosen < 0 || *chosen >= static_cast<int>(platforms.size())) {
      ui::PrintWarning("Selection error: {}",
                       chosen.ok() ? std::string("no platform chosen") : chosen.error().text());
      return;
    }
    platform = platforms[*chosen];
  }
  // Leaves out the program name so that it serves both the shown command and the argument list.
  // For ios in dev mode the user sees "tamso dev --platform ios --dev".
  std::vector<std::string> line = {"dev", "--platform", platform};
  if (run.devMode) line.emplace_back("--dev");
  const std::string joined = base::ShownCommand::Of("tamso").Args(line).Shown();
  ui::PrintInfo("Running: {}", joined);
  ui::Println();
  base::Result<std::string> program = run.steps->executablePath();
  if (!program.ok()) {
    ui::PrintWarning("Could not find tamso binary: {}", program.error().text());
    ui::PrintInfo("Run manually: {}", joined);
    return;
  }
  // The first argument is by convention the program's name; the file to execute is given
  // separately as its path.
  std::vector<std::string> argv = {"tamso"};
  argv.insert(argv.end(), line.begin(), line.end());
  base::Status replaced = run.steps->replaceProcess(*program, argv);
  // Reached only when the process was not replaced. A step that returns success also lands here,
  // hence the second wording.
  ui::PrintWarning("Could not launch device session: {}",
                   replaced.ok() ? std::string("the program returned") : replaced.error().text());
  ui::PrintInfo("Run manually: {}", joined);
}

// The running process replaced by the program with the current environment.
base::Status replaceInitProcess(const std::string& program, const std::vector<std::string>& argv) {
  // The pointers refer to the strings in argv, which stay alive through the call. The cast is
  // needed because execve takes char* although it does not change the text.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // execve finds the end of the list by this null pointer.
  args.push_back(nullptr);
  // Output still held in the stdio buffers would be lost when the process image is replaced.
  std::fflush(stdout);
  std::fflush(stderr);
  ::execve(program.c_str(), args.data(), environ);
  // Copied at once, because later library calls may overwrite errno. This line runs only if execve
  // failed.
  int err = errno;
  return base::Error(fmt::format("exec {}: {}", program, std::strerror(err)));
}

}  // namespace tamso::cmd
