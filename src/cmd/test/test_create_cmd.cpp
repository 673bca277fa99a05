// `test create`: an empty test (optionally seeded with module imports and
// tags) made from flags, or a test pushed from an authored YAML file. The new
// test is linked to its local file under .tamso/tests and pulled into it.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/client.h"
#include "api/library.h"
#include "api/tests.h"
#include "auth/manager.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/cmd.h"
#include "cmd/config_sentences.h"
#include "cmd/helpers.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_from_session.h"
#include "cmd/test/test_interactive_cmd.h"
#include "cmd/test/test_settings.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "execution/create.h"
#include "interactive/session.h"
#include "orgguard/orgguard.h"
#include "sync/sync.h"
#include "ui/ui.h"
#include "util/filename.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

constexpr int kClashListLimit = 100;

base::Result<config::ProjectContext> createProject() {
  const std::string wd = TAMSO_TRY(workingDirectory());
  auto project = config::ResolveProjectContext(wd, "");
  if (!project.ok()) return actionableLocalConfigError(project.error());
  return std::move(*project);
}

// The test's local file. The name passed validateResourceName; the file is
// still named by the sanitised alias so that every command finds it, and a
// name that sanitises to nothing is refused.
struct localFile {
  std::string path;
  std::string alias;  // the file's name without ".yaml"
};

base::Result<localFile> localFileFor(const std::string& tests_dir, const std::string& name) {
  std::string path = TAMSO_TRY(util::SafeTestPath(tests_dir, name));
  return localFile{path, std::filesystem::path(path).stem().string()};
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

base::Result<std::string> requireSignIn() {
  auto manager = auth::NewManager();
  bool signed_in = false;
  if (manager.ok()) {
    auth::ResolvedCredentials resolved = manager->ResolveCredentials();
    const auto& creds = resolved.resolution.Credentials;
    signed_in = resolved.status.ok() && creds &&
                ((!creds->AccessToken.empty() && !creds->IsExpired()) || !creds->APIKey.empty());
  }
  if (signed_in) {
    auto token = manager->GetActiveToken();
    if (token.ok() && !token->empty()) return *token;
  }
  ui::PrintError("Not authenticated. Run 'tamso auth login' first.");
  return base::Error("not authenticated");
}

// A yes/no question that --force answers; without an answer it is an error
// naming the flag, not a silent no.
base::Result<bool> confirmOverwrite(std::string_view question) {
  if (createTestForce) return true;
  auto yes = ui::PromptConfirm(question, false);
  if (!yes.ok()) {
    return base::Error::Wrap(
        "cannot ask for confirmation (use --force to overwrite without asking)", yes.error());
  }
  return *yes;
}

base::Status requireTestAppID(const std::string& app_id, const std::string& platform) {
  if (!app_id.empty()) return base::Ok();
  ui::Println();
  ui::PrintError("No app configured for platform '{}'.", platform);
  ui::PrintDim("Every test must be associated with an app.");
  ui::Println();
  ui::PrintInfo("Pass --app <app-id>, or build and upload to associate one:");
  ui::PrintDim("  tamso build --platform {}", platform);
  ui::Println();
  return base::Error(fmt::format(
      "a test must be associated with an app: pass --app or upload a build for platform {}",
      base::Quote(platform)));
}

base::Result<api::CreateTestResponse> createRemoteTest(
    const base::Context& ctx, const api::Client* client, const std::string& name,
    const std::string& platform, base::json::Value tasks, const std::string& app_id) {
  if (!client) return base::Error("not authenticated");
  if (!tasks.is_array()) tasks = base::json::Value::array();
  const std::string org_id = TAMSO_TRY(orgguard::ResolveCreateOrgID(ctx, client));
  api::CreateTestRequest req;
  req.name = name;
  req.platform = platform;
  req.tasks = std::move(tasks);
  req.app_id = app_id;
  req.org_id = org_id;
  return client->CreateTest(ctx, req);
}

struct moduleRef {
  std::string id;
  std::string name;
};

base::Result<moduleRef> resolveModuleForCreate(const base::Context& ctx, const api::Client& client,
                                               const std::string& reference) {
  if (workflowref::IsUUID(reference)) {
    if (auto module = client.GetModule(ctx, reference); module.ok()) {
      return moduleRef{module->result.id, module->result.name};
    }
  }
  auto modules = client.ListModules(ctx);
  if (!modules.ok()) return base::Error::Wrap("failed to list modules", modules.error());
  const std::string_view wanted = base::text::TrimSpace(reference);
  for (const api::CLIModuleResponse& m : modules->result) {
    if (base::text::TrimSpace(m.name) == wanted) return moduleRef{m.id, m.name};
  }
  return base::Error(
      fmt::format("module {} not found; use an exact module name or UUID", base::Quote(reference)));
}

void syncCreatedTestYAML(const base::Context& ctx, const api::Client& client,
                         const std::string& tests_dir, const localFile& file) {
  auto local = config::LoadLocalTests(tests_dir);
  sync::Resolver resolver = sync::NewResolver(
      &client, local.ok() ? std::move(*local) : std::map<std::string, config::LocalTest>{});
  auto pulled = resolver.PullFromRemote(ctx, file.alias, tests_dir, true);
  if (!pulled.ok() || pulled->empty() || pulled->front().Error) {
    ui::PrintDim("  Run 'tamso test pull {}' to sync test definition", file.alias);
    return;
  }
  ui::PrintDim("  Synced to .tamso/tests/{}.yaml", file.alias);
}

void openEditor(const std::string& id) {
  const std::string url =
      fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(rootFlags().dev), id);
  ui::Println();
  if (createTestNoOpen) {
    ui::PrintInfo("Test URL: {}", url);
    return;
  }
  ui::PrintInfo("Opening test...");
  ui::PrintLink("Test", url);
  if (auto opened = ui::OpenBrowser(url); !opened.ok()) {
    ui::PrintWarning("Could not open browser: {}", opened.error().text());
    ui::PrintInfo("Open manually: {}", url);
  }
}

// What the command does once the test exists: never a failure.
void linkPullAndOpen(const base::Context& ctx, const api::Client& client,
                     const std::string& tests_dir, const localFile& file, const std::string& id) {
  std::error_code ec;
  std::filesystem::create_directories(tests_dir, ec);
  if (ec) {
    ui::PrintWarning("Failed to create tests directory: {}", ec.message());
  } else {
    config::LinkLocalTestResult linked = config::LinkLocalTestToRemote(file.path, id);
    if (!linked.status.ok()) {
      ui::PrintWarning("Failed to save local test: {}", linked.status.error().text());
    } else {
      ui::PrintSuccess("Created .tamso/tests/{}.yaml", file.alias);
    }
  }
  syncCreatedTestYAML(ctx, client, tests_dir, file);
  openEditor(id);
}

base::Status runCreateFromFlags(cli::Command& cmd, const std::string& name) {
  if (auto valid = validateResourceName(name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  const std::string token = TAMSO_TRY(requireSignIn());
  config::ProjectContext project = TAMSO_TRY(createProject());
  const localFile file = TAMSO_TRY(localFileFor(project.TestsDir, name));

  if (exists(file.path)) {
    auto existing = config::LoadLocalTest(file.path);
    if (!existing.ok()) {
      ui::PrintError("Cannot read existing .tamso/tests/{}.yaml: {}", file.alias,
                     existing.error().text());
      return existing.error();
    }
    if (!existing->Meta.RemoteID.empty()) {
      ui::PrintWarning("Test '{}' already exists locally (id: {})", name, existing->Meta.RemoteID);
      if (!TAMSO_TRY(confirmOverwrite("Overwrite with new test?"))) {
        ui::PrintInfo("Cancelled. Use a different name or remove the existing entry.");
        return base::Ok();
      }
    } else if (existing->HasDefinition()) {
      ui::PrintWarning(
          ".tamso/tests/{}.yaml already contains a test definition that has not been "
          "pushed.",
          file.alias);
      ui::PrintDim("Overwriting replaces its env_vars and blocks with an empty test.");
      if (!TAMSO_TRY(confirmOverwrite("Overwrite and discard the local definition?"))) {
        ui::PrintInfo("Cancelled. To create the remote test from the local file instead:");
        ui::PrintDim("  tamso test push {}", file.alias);
        return base::Ok();
      }
    }
  }

  std::string platform = createTestPlatform;
  if (platform.empty()) {
    static const std::vector<std::string> kPlatforms = {"android", "ios"};
    auto chosen = ui::PromptSelect("Select platform:", kPlatforms);
    if (!chosen.ok()) {
      return base::Error::WithCause(
          fmt::format(
              "platform selection cancelled: {} (pass --platform android or --platform ios)",
              chosen.error().text()),
          chosen.error());
    }
    platform = kPlatforms.at(static_cast<size_t>(*chosen));
  }

  std::string app_id = createTestAppID;
  if (app_id.empty()) {
    auto configured = execution::ResolveCanonicalConfiguredAppID(&project, platform);
    if (!configured.ok()) {
      return base::Error::WithCause(configured.error().text() + "; pass --app <app-id>",
                                    configured.error());
    }
    app_id = *configured;
    if (!app_id.empty() && !createTestDryRun) ui::PrintInfo("Using app from config: {}", app_id);
  }
  if (!createTestDryRun) TAMSO_TRY(requireTestAppID(app_id, platform));

  if (createTestDryRun) {
    ui::Println();
    ui::PrintInfo("Dry-run mode - showing what would be created:");
    ui::Println();
    ui::PrintInfo("  Test Name:    {}", name);
    ui::PrintInfo("  Platform:     {}", platform);
    ui::PrintInfo("  App ID: {}", app_id.empty() ? std::string("(none)") : app_id);
    ui::PrintInfo("  Open Browser:  {}", createTestNoOpen ? "false" : "true");
    ui::Println();
    ui::PrintSuccess("Dry-run complete - no changes made");
    return base::Ok();
  }

  const base::Context& ctx = cmd.Context();
  api::Client client = api::NewClientWithDevMode(token, boolFlag(cmd, "dev"));

  std::optional<api::SimpleTest> clash;
  if (auto page = client.ListOrgTests(ctx, kClashListLimit, 0); page.ok()) {
    for (const api::SimpleTest& t : page->tests) {
      if (t.name == name) {
        clash = t;
        break;
      }
    }
  }
  ui::Println();

  if (clash && !createTestForce) {
    ui::PrintError("A test named '{}' already exists (id: {})", name, clash->id);
    ui::PrintInfo("Use --force to use the existing test, or choose a different name.");
    return base::Error("test already exists (use --force to use the existing test)");
  }
  if (clash) {
    ui::PrintInfo("Using existing test '{}' (id: {})", name, clash->id);
    ui::StartSpinner("Updating test app...");
    api::UpdateTestRequest req;
    req.TestID = clash->id;
    req.app_id = app_id;
    auto updated = client.UpdateTest(ctx, req);
    ui::StopSpinner();
    if (!updated.ok()) {
      ui::PrintWarning("Failed to update app: {}", updated.error().text());
    } else {
      ui::PrintSuccess("Updated app");
    }
    linkPullAndOpen(ctx, client, project.TestsDir, file, clash->id);
    return base::Ok();
  }

  ui::PrintInfo("Creating test '{}' ({})...", name, platform);
  base::json::Value tasks = base::json::Value::array();
  for (const std::string& ref : createTestModules) {
    auto module = resolveModuleForCreate(ctx, client, ref);
    if (!module.ok()) {
      ui::PrintError("Failed to resolve module '{}': {}", ref, module.error().text());
      return module.error();
    }
    tasks.push_back({{"type", "module_import"}, {"module", module->name}});
    ui::PrintInfo("  + module: {} ({})", module->name, module->id);
  }

  ui::StartSpinner("Creating test on server...");
  auto created = createRemoteTest(ctx, &client, name, platform, std::move(tasks), app_id);
  ui::StopSpinner();
  if (!created.ok()) {
    ui::PrintError("Failed to create test: {}", created.error().text());
    return created.error();
  }
  ui::PrintSuccess("Created test: {} (id: {})", name, created->id);

  if (!createTestTags.empty()) {
    ui::StartSpinner("Assigning tags...");
    api::CLISyncTagsRequest req;
    req.tag_names = createTestTags;
    auto tagged = client.SyncTestTags(ctx, created->id, req);
    ui::StopSpinner();
    if (!tagged.ok()) {
      ui::PrintWarning("Failed to assign tags: {}", tagged.error().text());
    } else {
      ui::PrintSuccess("Tagged: {}", fmt::join(createTestTags, ", "));
    }
  }

  linkPullAndOpen(ctx, client, project.TestsDir, file, created->id);
  ui::Println();
  ui::PrintNextSteps({{"Define steps in browser:", "tamso test open " + name},
                      {"Run your test:", "tamso test run " + name}});
  return base::Ok();
}

base::Status runCreateTestFromFile(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string& source = createTestFromFile;
  std::string name = args.empty() ? "" : args[0];
  if (name.empty()) {
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
      base::Error err(fmt::format("open {}: {}", source, std::strerror(errno)));
      ui::PrintError("Failed to read YAML file: {}", err.text());
      return base::Error::Wrap("failed to read YAML file", err);
    }
    auto parsed = config::LoadLocalTest(source);
    if (!parsed.ok()) {
      ui::PrintError("Failed to parse YAML file {}: {}", source, parsed.error().text());
      return base::Error::Wrap(fmt::format("failed to parse YAML file {}", source), parsed.error());
    }
    name = parsed->Test.Metadata.Name;
    if (name.empty()) {
      ui::PrintError(
          "YAML file has no test.metadata.name — provide a name argument or add metadata.name to "
          "the file");
      return base::Error(
          "no test name: provide a positional argument or set test.metadata.name in the YAML");
    }
  }
  if (auto valid = validateResourceName(name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  config::ProjectContext project = TAMSO_TRY(createProject());

  TAMSO_TRY(validateYAMLFilesWithBackend(cmd, {source}));

  localFile file = TAMSO_TRY(localFileFor(project.TestsDir, name));
  if (createTestDryRun) {
    ui::Println();
    ui::PrintInfo("Dry-run mode - test file would be added:");
    ui::Println();
    ui::PrintInfo("  Source:      {}", source);
    ui::PrintInfo("  Destination: .tamso/tests/{}.yaml", file.alias);
    ui::PrintInfo("  Test Name:   {}", name);
    ui::Println();
    ui::PrintSuccess("Dry-run complete - no changes made");
    return base::Ok();
  }

  std::error_code ec;
  std::filesystem::create_directories(project.TestsDir, ec);
  if (ec) {
    ui::PrintError("Failed to create tests directory: {}", ec.message());
    return base::Error::Wrap("failed to create tests directory", base::Error(ec.message()));
  }

  namespace fs = std::filesystem;
  // Compared as resolved paths, so a symbolic link or "." in either names the
  // same place.
  const fs::path source_abs = fs::weakly_canonical(fs::absolute(source, ec), ec);
  const fs::path dest_abs = fs::weakly_canonical(fs::absolute(file.path, ec), ec);
  const std::string tests_prefix =
      fs::weakly_canonical(fs::absolute(project.TestsDir, ec), ec).string() + "/";
  std::string alias = file.alias;
  if (source_abs == dest_abs) {
    ui::PrintInfo("File is already at .tamso/tests/{}.yaml — pushing to remote...", file.alias);
  } else if (source_abs.string().starts_with(tests_prefix)) {
    ui::PrintInfo("Source file is already in .tamso/tests/ — pushing to remote...");
    alias = source_abs.filename().string();
    if (alias.size() > 5 && alias.ends_with(".yaml")) alias.resize(alias.size() - 5);
  } else if (!exists(file.path) || createTestForce) {
    std::ifstream in(source, std::ios::binary);
    std::stringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in) {
      base::Error err("cannot read " + source);
      ui::PrintError("Failed to read source file: {}", err.text());
      return err;
    }
    const std::string temp = file.path + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << bytes.str();
      out.close();
      if (!out) {
        fs::remove(temp, ec);
        base::Error err("cannot write " + temp);
        ui::PrintError("Failed to copy file: {}", err.text());
        return err;
      }
    }
    fs::permissions(temp, fs::perms(0644), ec);
    // Renamed over the destination so that a link there is replaced, not followed.
    fs::rename(temp, file.path, ec);
    if (ec) {
      fs::remove(temp, ec);
      base::Error err(ec.message());
      ui::PrintError("Failed to copy file: {}", err.text());
      return err;
    }
    ui::PrintSuccess("Copied to {}", file.path);
    ui::Println();
    ui::PrintInfo("Pushing test to remote...");
  } else {
    ui::PrintError("A test named '{}' already exists at .tamso/tests/{}.yaml", name, file.alias);
    ui::PrintInfo("To overwrite it:  tamso test create --from-file {} --force", source);
    ui::PrintInfo("To push existing: tamso test push {}", file.alias);
    return base::Error(fmt::format("test '{}' already exists (use --force to overwrite)", name));
  }

  testsForce = createTestForce;
  return runTestsPush(cmd, {alias});
}

}  // namespace

void saveLinkedLocalTest(const std::string& tests_dir, const std::string& name,
                         const std::string& remote_id) {
  auto file = localFileFor(tests_dir, name);
  if (!file.ok()) {
    ui::PrintWarning("Failed to save local test: {}", file.error().text());
    return;
  }
  config::LinkLocalTestResult linked = config::LinkLocalTestToRemote(file->path, remote_id);
  if (!linked.status.ok()) {
    ui::PrintWarning("Failed to save local test: {}", linked.status.error().text());
  } else if (linked.preserved) {
    ui::PrintSuccess("Linked existing .tamso/tests/{}.yaml (local definition kept)", file->alias);
    ui::PrintDim("  Sync it to the new test with: tamso test push {}", file->alias);
  } else {
    ui::PrintSuccess("Created .tamso/tests/{}.yaml", file->alias);
  }
}

// `test create --interactive`: the test is created (or, with --force, reused)
// and linked, then authored step by step in a shell on a simulated device.
base::Status runCreateTestInteractive(cli::Command& cmd, const std::vector<std::string>& args) {
  const std::string name = args.at(0);
  if (auto valid = validateResourceName(name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  ui::PrintBanner(resolvedVersion());
  const std::string token = TAMSO_TRY(requireSignIn());
  config::ProjectContext project = TAMSO_TRY(createProject());

  std::string platform = createTestPlatform;
  if (platform.empty()) {
    static const std::vector<std::string> kPlatforms = {"android", "ios"};
    auto chosen = ui::PromptSelect("Select platform:", kPlatforms);
    if (!chosen.ok()) return base::Error::Wrap("platform selection cancelled", chosen.error());
    platform = kPlatforms.at(static_cast<size_t>(*chosen));
  }
  std::string app_id = createTestAppID;
  if (app_id.empty()) {
    auto configured = execution::ResolveCanonicalConfiguredAppID(&project, platform);
    if (!configured.ok()) {
      return base::Error::WithCause(configured.error().text() + "; pass --app <app-id>",
                                    configured.error());
    }
    app_id = *configured;
    if (!app_id.empty()) ui::PrintInfo("Using app from config: {}", app_id);
  }
  TAMSO_TRY(requireTestAppID(app_id, platform));

  const base::Context& ctx = cmd.Context();
  const bool dev = boolFlag(cmd, "dev");
  api::Client client = api::NewClientWithDevMode(token, dev);
  std::optional<api::SimpleTest> clash;
  if (auto page = client.ListOrgTests(ctx, kClashListLimit, 0); page.ok()) {
    for (const api::SimpleTest& t : page->tests) {
      if (t.name == name) {
        clash = t;
        break;
      }
    }
  }
  ui::Println();

  std::string test_id;
  if (clash && !createTestForce) {
    ui::PrintError("A test named '{}' already exists (id: {})", name, clash->id);
    ui::Println();
    ui::PrintInfo("To open the existing test, run:");
    ui::PrintDim("  tamso test open {}", name);
    ui::Println();
    ui::PrintInfo("Or use --force to update the existing test.");
    return base::Error("test already exists");
  }
  if (clash) {
    ui::PrintInfo("Using existing test '{}' (id: {})", name, clash->id);
    ui::StartSpinner("Updating test app...");
    api::UpdateTestRequest req;
    req.TestID = clash->id;
    req.app_id = app_id;
    auto updated = client.UpdateTest(ctx, req);
    ui::StopSpinner();
    if (!updated.ok()) ui::PrintWarning("Failed to update app: {}", updated.error().text());
    test_id = clash->id;
  } else {
    ui::PrintInfo("Creating test '{}' ({})...", name, platform);
    ui::StartSpinner("Creating test on server...");
    auto created =
        createRemoteTest(ctx, &client, name, platform, base::json::Value::array(), app_id);
    ui::StopSpinner();
    if (!created.ok()) {
      ui::PrintError("Failed to create test: {}", created.error().text());
      return created.error();
    }
    ui::PrintSuccess("Created test: {} (id: {})", name, created->id);
    test_id = created->id;
  }

  std::error_code ec;
  std::filesystem::create_directories(project.TestsDir, ec);
  if (!ec) {
    std::filesystem::permissions(project.TestsDir, std::filesystem::perms(0755), ec);
    ec.clear();
  }
  if (ec) {
    ui::PrintWarning("Failed to create tests directory: {}", ec.message());
  } else {
    saveLinkedLocalTest(project.TestsDir, name, test_id);
  }
  ui::Println();

  interactive::SessionConfig config;
  config.TestID = test_id;
  config.TestName = name;
  config.Platform = platform;
  config.IsSimulation = true;
  config.APIKey = token;
  config.DevMode = dev;
  return runInteractiveSession(ctx, config, createTestNoOpen);
}

base::Status runCreateTest(cli::Command& cmd, const std::vector<std::string>& args) {
  if (!createTestFromFile.empty() && !createTestFromSession.empty()) {
    return base::Error("provide --from-file or --from-session, not both");
  }
  if (!createTestFromSession.empty()) return runCreateTestFromSession(cmd, args);
  if (!createTestFromFile.empty()) return runCreateTestFromFile(cmd, args);
  if (createTestInteractive) return runCreateTestInteractive(cmd, args);
  return runCreateFromFlags(cmd, args.at(0));
}

}  // namespace tamso::cmd
