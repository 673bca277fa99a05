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

#include "api/account_service.h"
#include "api/families.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "api/outcome.h"
#include "api/tags_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "auth/active_key.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_from_session.h"
#include "cmd/test/test_interactive_cmd.h"
#include "cmd/test/test_settings.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "config/yaml_document.h"
#include "execution/create.h"
#include "interactive/session.h"
#include "orgguard/orgguard.h"
#include "platform/fs/fs.h"
#include "sync/sync.h"
#include "ui/ui.h"
#include "util/filename.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Creates a test from flags, from a YAML file or in an interactive session, and ties it to a local
// file. runCreateTest picks the road. The flag and interactive roads sign in, settle platform and
// app, look for a test of the same name on the service, then create one or, with --force, reuse
// it; the local file is linked only once an id is known. The file road instead puts the YAML into
// the tests directory and leaves the remote side to runTestsPush. Checks and questions come before
// the first write, and trouble after the test exists is mostly a warning.
constexpr int kClashPageSize = 200;

// Finds the project from the working directory, with no test reference to narrow it. A
// configuration error is passed through actionableLocalConfigError before it is returned.
base::Result<config::ProjectContext> createProject(const cli::Command& cmd) {
  const std::string wd = TAMSO_TRY(workingDirectory());
  auto project = config::ResolveProjectContext(wd, "");
  if (!project.ok()) return actionableLocalConfigError(cmd, project.error());
  return std::move(*project);
}

// The test's local file. The name passed validateResourceName; the file is
// still named by the sanitised alias so that every command finds it, and a
// name that sanitises to nothing is refused.
struct localFile {
  std::string path;
  std::string alias;  // the file's name without ".yaml"
};

// The alias is read back from the finished path, so it matches the file's real name even where
// that differs from the name given. It is the alias, not the name, that push and pull are called
// with.
base::Result<localFile> localFileFor(const std::string& tests_dir, const std::string& name) {
  std::string path = TAMSO_TRY(util::SafeTestPath(tests_dir, name));
  return localFile{path, std::filesystem::path(path).stem().string()};
}

// The file of the test of that name and id, by the rule of every road
// (util::TestFileStem): a name that keeps no letter or digit ("登录") gets
// "test-" and the id's start, known once the service made the test.
base::Result<localFile> createdTestFile(const std::string& tests_dir, const std::string& name,
                                        const std::string& remote_id) {
  return localFileFor(tests_dir, util::TestFileStem(name, remote_id));
}

// Looks at the entry itself and does not follow a link, so a symbolic link whose target is gone
// still counts as existing and is not taken for a free name.
bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

// A key wins over everything else. Without one, the most specific reason is printed: first an
// error met while looking for the key, then an expired sign-in, then a blank key variable, and
// only then the plain advice to log in. The returned error is the same short text in all four
// cases.
base::Result<api::Credential> requireSignIn() {
  auth::ActiveKey active = activeKey();
  if (!active.Key.empty()) return active.credential();
  if (!active.Status.ok()) {
    ui::PrintError("Not authenticated: {}", active.Status.error().text());
  } else if (std::string expired = expiredSignInLine(active); !expired.empty()) {
    ui::PrintError("{}", expired);
  } else if (std::string blank = auth::BlankKeyVariableSentence(active); !blank.empty()) {
    ui::PrintError("Not authenticated: {}", blank);
  } else {
    ui::PrintError("Not authenticated. Run 'tamso auth login' first.");
  }
  return base::Error("not authenticated");
}

// A yes/no question that --force answers; without an answer it is an error
// naming the flag, not a silent no.
base::Result<bool> confirmOverwrite(std::string_view question, bool force) {
  // With --force the prompt is not shown at all, so the command can run where nobody can answer.
  if (force) return true;
  return ui::PromptConfirm(question, false, "use --force to overwrite without asking");
}

// Prints the advice and also returns an error, so callers only need to pass it on. It must run
// before the test is created on the service, as the request carries the app id.
base::Status requireTestAppID(const std::string& app_id, const std::string& platform) {
  if (!app_id.empty()) return base::Ok();
  ui::Println();
  ui::PrintError("No app configured for platform '{}'.", platform);
  ui::PrintDim("Every test must be associated with an app.");
  ui::Println();
  ui::PrintInfo("Pass --app <app-id>, or build and upload to associate one:");
  ui::PrintDim("  {}", base::ShownCommand::Of("tamso", "build", "--platform", platform).Shown());
  ui::Println();
  return base::Error(fmt::format(
      "a test must be associated with an app: pass --app or upload a build for platform {}",
      base::Quote(platform)));
}

base::Result<api::CreateTestResponse> createRemoteTest(
    const base::Context& ctx, const api::Families& client, const std::string& name,
    const std::string& platform, base::json::Value tasks, const std::string& app_id) {
  // The request needs a JSON array, so any other value, such as null, is replaced by an empty one
  // and means a test without tasks.
  if (!tasks.is_array()) tasks = base::json::Value::array();
  // The organisation is settled before the request is built; if that fails, nothing has been sent
  // and no test exists.
  const std::string org_id = TAMSO_TRY(orgguard::ResolveCreateOrgID(ctx, &client.account));
  api::CreateTestRequest req;
  req.name = name;
  req.platform = platform;
  req.tasks = std::move(tasks);
  req.app_id = app_id;
  req.org_id = org_id;
  return client.tests.CreateTest(ctx, req);
}

struct moduleRef {
  std::string id;
  std::string name;
};

base::Result<moduleRef> resolveModuleForCreate(const base::Context& ctx,
                                               const api::LibraryService& library,
                                               const std::string& reference) {
  // An id lookup that fails is not the end: the reference is then compared with the module names,
  // so a module whose name looks like a UUID can still be found.
  if (workflowref::IsUUID(reference)) {
    if (auto module = library.GetModule(ctx, reference); module.ok()) {
      return moduleRef{module->result.id, module->result.name};
    }
  }
  auto modules = library.ListModules(ctx);
  if (!modules.ok()) return base::Error::Wrap("failed to list modules", modules.error());
  // Surrounding spaces are ignored on both sides, but case is not: " Login " finds "Login" and
  // "login" does not. The first match in the listing is used.
  const std::string_view wanted = base::text::TrimSpace(reference);
  for (const api::CLIModuleResponse& m : modules->result) {
    if (base::text::TrimSpace(m.name) == wanted) return moduleRef{m.id, m.name};
  }
  return base::Error(
      fmt::format("module {} not found; use an exact module name or UUID", base::Quote(reference)));
}

void syncCreatedTestYAML(const base::Context& ctx, const api::Families& client,
                         const std::string& tests_dir, const localFile& file) {
  // Loaded here, after the link was written, so that the resolver knows which remote test the
  // alias belongs to. If the local tests cannot be loaded, the pull is still tried with an empty
  // map.
  auto local = config::LoadLocalTests(tests_dir);
  sync::Resolver resolver = sync::NewResolver(
      sync::resolverServicesOf(client),
      local.ok() ? std::move(*local) : std::map<std::string, config::LocalTest>{});
  auto pulled = resolver.PullFromRemote(ctx, file.alias, tests_dir, true);
  // One alias was asked for, so the first result is the one that counts. A failed call, an empty
  // list and an error inside the result all end in the same hint with the pull command, since the
  // test itself already exists.
  if (!pulled.ok() || pulled->empty() || pulled->front().Error) {
    ui::PrintDim("  Run {} to sync test definition",
                 base::ShellCommandInText(
                     base::ShownCommand::Of("tamso", "test", "pull", file.alias), '\''));
    return;
  }
  ui::PrintDim("  Synced to .tamso/tests/{}.yaml", file.alias);
}

// What the command does once the test exists: never a failure.
void linkPullAndOpen(const base::Context& ctx, const api::Families& client,
                     const std::string& tests_dir, const localFile& file, const std::string& id,
                     bool dev, bool no_open) {
  // The order matters: the directory must exist before the link file can be written, and the link
  // must be there before the sync loads the local tests. A failure at either step is a warning,
  // and the sync and the editor still follow, because the remote test is already made.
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
  openTestEditor(fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(dev), id), no_open);
}

// Whether the test may take over its existing local file: a linked file or an
// unpushed definition is only replaced after a confirmation (or --force).
base::Result<bool> mayReplaceLocalFile(const localFile& file, const std::string& name, bool force) {
  // Four cases follow. No file needs no question; a file that cannot be loaded is an error, even
  // with --force; a linked file and a file with an unpushed definition each need a yes. A file
  // that loads but has neither link nor definition holds nothing to lose and may be replaced
  // without asking.
  if (!exists(file.path)) return true;
  auto existing = config::LoadLocalTest(file.path);
  if (!existing.ok()) {
    ui::PrintError("Cannot read existing .tamso/tests/{}.yaml: {}", file.alias,
                   existing.error().text());
    return existing.error();
  }
  if (!existing->Meta.RemoteID.empty()) {
    ui::PrintWarning("Test '{}' already exists locally (id: {})", name, existing->Meta.RemoteID);
    // Two ways of not getting a yes are kept apart: a "no" returns false, which the caller treats
    // as a normal end, while a prompt that could not be answered is passed on as an error.
    if (!TAMSO_TRY(confirmOverwrite("Overwrite with new test?", force))) {
      ui::PrintInfo("Cancelled. Use a different name or remove the existing entry.");
      return false;
    }
  } else if (existing->HasDefinition()) {
    ui::PrintWarning(
        ".tamso/tests/{}.yaml already contains a test definition that has not been "
        "pushed.",
        file.alias);
    ui::PrintDim("Overwriting replaces its env_vars and blocks with an empty test.");
    if (!TAMSO_TRY(confirmOverwrite("Overwrite and discard the local definition?", force))) {
      // After a refusal the user is shown the opposite direction, pushing the local definition
      // instead of replacing it.
      ui::PrintInfo("Cancelled. To create the remote test from the local file instead:");
      ui::PrintDim("  {}", base::ShownCommand::Of("tamso", "test", "push", file.alias).Shown());
      return false;
    }
  }
  return true;
}

// The --platform flag, else the user's choice of android or ios; a failed
// choice is the prompt's error.
base::Result<std::string> chooseTestPlatform(const std::string& flag) {
  if (!flag.empty()) return flag;
  static const std::vector<std::string> kPlatforms = {"android", "ios"};
  // The prompt returns a position in kPlatforms, so the order of the list decides the result: 0
  // gives "android" and 1 gives "ios".
  const int chosen = TAMSO_TRY(ui::PromptSelect("Select platform:", kPlatforms,
                                                "pass --platform android or --platform ios"));
  return kPlatforms.at(static_cast<size_t>(chosen));
}

// A platform choice that failed: nobody could answer (the question's own
// sentence names the flag), or the choice was left.
base::Error unchosenPlatform(const base::Error& err) {
  // An unanswered question already names the flag in its own text, so it is only wrapped. For
  // other failures the hint is added here, which keeps the flags from being named twice.
  if (base::As<ui::UnansweredQuestion>(err)) {
    return base::Error::Wrap("platform selection cancelled", err);
  }
  return base::Error::WithCause(
      fmt::format("platform selection cancelled: {} (pass --platform android or --platform ios)",
                  err.text()),
      err);
}

// The --app flag, else the app the project configures for the platform
// (announced when announce is set); empty when there is none.
base::Result<std::string> resolveTestAppID(config::ProjectContext& project,
                                           const std::string& platform, const std::string& flag,
                                           bool announce) {
  if (!flag.empty()) return flag;
  // Only reached without --app. A lookup that fails is an error that suggests the flag, whereas an
  // app that is simply not configured comes back as an empty string, for requireTestAppID or the
  // dry run to deal with.
  auto configured = execution::ResolveCanonicalConfiguredAppID(&project, platform);
  if (!configured.ok()) {
    return base::Error::WithCause(configured.error().text() + "; pass --app <app-id>",
                                  configured.error());
  }
  if (!configured->empty() && announce) ui::PrintInfo("Using app from config: {}", *configured);
  return std::move(*configured);
}

// The families for the token, and the organisation's test of exactly that name
// among the first listed, if any; then an empty line.
struct serviceStart {
  std::shared_ptr<const api::Families> client;
  std::optional<api::SimpleTest> clash;
};

// An empty clash means that no listed test has the name or that the listing did not succeed;
// callers cannot tell the two apart. The comparison is exact, including case, and the first match
// is kept.
serviceStart startOnService(const cli::Command& cmd, const api::Credential& token, bool dev,
                            const std::string& name) {
  const base::Context& ctx = cmd.Context();
  serviceStart start{services(cmd).serviceFamiliesFor(token, dev), std::nullopt};
  if (auto page = api::Whole(api::WalkOrgTests(start.client->tests, ctx, kClashPageSize));
      page.ok()) {
    for (const api::SimpleTest& t : *page) {
      if (t.name == name) {
        start.clash = t;
        break;
      }
    }
  }
  ui::Println();
  return start;
}

// Points the existing test at the app; a failure is a warning. Reports
// whether it succeeded.
bool useExistingTest(const base::Context& ctx, const api::TestsService& tests,
                     const std::string& name, const std::string& id, const std::string& app_id) {
  // Only the id and the app id are set in the request. The return value serves the caller's
  // message alone: a failed update does not stop the command from linking the test.
  ui::PrintInfo("Using existing test '{}' (id: {})", name, id);
  ui::StartSpinner("Updating test app...");
  api::UpdateTestRequest req;
  req.TestID = id;
  req.app_id = app_id;
  auto updated = tests.UpdateTest(ctx, req);
  ui::StopSpinner();
  if (!updated.ok()) ui::PrintWarning("Failed to update app: {}", updated.error().text());
  return updated.ok();
}

// Prints what was settled before any listing or create call. The app may be missing here, shown as
// "(none)", because the dry run ends before requireTestAppID is asked. The browser line is the
// inverse of no_open.
void printCreateDryRun(const std::string& name, const std::string& platform,
                       const std::string& app_id, bool no_open) {
  ui::Println();
  ui::PrintInfo("Dry-run mode - showing what would be created:");
  ui::Println();
  ui::PrintInfo("  Test Name:    {}", name);
  ui::PrintInfo("  Platform:     {}", platform);
  ui::PrintInfo("  App ID: {}", app_id.empty() ? std::string("(none)") : app_id);
  ui::PrintInfo("  Open Browser:  {}", no_open ? "false" : "true");
  ui::Println();
  ui::PrintSuccess("Dry-run complete - no changes made");
}

// The module imports that the new test starts with.
base::Result<base::json::Value> moduleImportTasks(const base::Context& ctx,
                                                  const api::LibraryService& library,
                                                  const std::vector<std::string>& modules) {
  // The list keeps the order of the --module flags, and a repeated flag gives a repeated import.
  // The first reference that cannot be resolved ends the whole call, which is why this runs before
  // the test is created: no test is left behind with only some of its modules.
  base::json::Value tasks = base::json::Value::array();
  for (const std::string& ref : modules) {
    auto module = resolveModuleForCreate(ctx, library, ref);
    if (!module.ok()) {
      ui::PrintError("Failed to resolve module '{}': {}", ref, module.error().text());
      return module.error();
    }
    // The task stores the module's name even when the flag gave an id. For a module named "Login"
    // the entry is {"type": "module_import", "module": "Login"}.
    tasks.push_back({{"type", "module_import"}, {"module", module->name}});
    ui::PrintInfo("  + module: {} ({})", module->name, module->id);
  }
  return tasks;
}

// Creates the test on the service under a spinner; the failure is printed.
base::Result<std::string> createTestOnServer(const base::Context& ctx, const api::Families& client,
                                             const std::string& name, const std::string& platform,
                                             base::json::Value tasks, const std::string& app_id) {
  ui::StartSpinner("Creating test on server...");
  auto created = createRemoteTest(ctx, client, name, platform, std::move(tasks), app_id);
  // The spinner is stopped before the result is looked at, so that neither the error nor the
  // success line is printed into it.
  ui::StopSpinner();
  if (!created.ok()) {
    // When it is not known whether the request took effect, for instance because no answer
    // arrived, running the command again could make a second test. The error therefore says that
    // the test may exist and points to the command that lists remote tests. This case is returned
    // without being printed here.
    if (api::OutcomeUnknown(created.error())) {
      return api::MayHaveHappenedError("the test may have been created", created.error(),
                                       base::ShownCommand::Of("tamso", "test", "remote"));
    }
    ui::PrintError("Failed to create test: {}", created.error().text());
    return created.error();
  }
  ui::PrintSuccess("Created test: {} (id: {})", name, created->id);
  return created->id;
}

// Runs after the test exists, so a failure is only a warning and the command goes on to link the
// file. Without tags no request is sent.
void assignTags(const base::Context& ctx, const api::TagsService& tags_family,
                const std::string& id, const std::vector<std::string>& tags) {
  if (tags.empty()) return;
  ui::StartSpinner("Assigning tags...");
  api::CLISyncTagsRequest req;
  req.tag_names = tags;
  auto tagged = tags_family.SyncTestTags(ctx, id, req);
  ui::StopSpinner();
  if (!tagged.ok()) {
    ui::PrintWarning("Failed to assign tags: {}", tagged.error().text());
  } else {
    ui::PrintSuccess("Tagged: {}", fmt::join(tags, ", "));
  }
}

base::Status runCreateFromFlags(cli::Command& cmd, const std::string& name,
                                const createTestOptions& opts) {
  // The name is checked first because the local path, the clash search and the create request are
  // all built from it.
  if (auto valid = validateResourceName(name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  const api::Credential token = TAMSO_TRY(requireSignIn());
  config::ProjectContext project = TAMSO_TRY(createProject(cmd));
  // A name that keeps no letter or digit names its file by the id the
  // service gives it, a file no other test has.
  std::optional<localFile> named;
  // A name such as "login" has its file now, so a conflict can be raised before anything is
  // created. A name such as "登录" sanitises to nothing; named then stays empty until an id is
  // known, and there is no earlier file to ask about.
  if (!util::SanitizeForFilename(name).empty()) {
    named = TAMSO_TRY(localFileFor(project.TestsDir, name));
    // Declining to overwrite is the user's choice and not a failure, so the command ends with
    // success and has written nothing.
    if (!TAMSO_TRY(mayReplaceLocalFile(*named, name, opts.force))) return base::Ok();
  }

  auto platform = chooseTestPlatform(opts.platform);
  if (!platform.ok()) return unchosenPlatform(platform.error());
  // The app is announced only on a real run, since the dry run prints it in its own summary.
  const std::string app_id =
      TAMSO_TRY(resolveTestAppID(project, *platform, opts.app_id, !opts.dry_run));
  // Must stay ahead of startOnService and requireTestAppID: from there on a missing app is an
  // error and the service is contacted for the test.
  if (opts.dry_run) {
    printCreateDryRun(name, *platform, app_id, opts.no_open);
    return base::Ok();
  }
  TAMSO_TRY(requireTestAppID(app_id, *platform));

  const base::Context& ctx = cmd.Context();
  const bool dev = rootFlags(cmd).dev;
  // client is a reference into the object that families owns, so families has to stay in scope for
  // the rest of the function.
  auto [families, clash] = startOnService(cmd, token, dev, name);
  const api::Families& client = *families;

  // Without --force an existing test of that name stops the command here, before an update, a
  // create call or a local file.
  if (clash && !opts.force) {
    ui::PrintError("A test named '{}' already exists (id: {})", name, clash->id);
    ui::PrintInfo("Use --force to use the existing test, or choose a different name.");
    return base::Error("test already exists (use --force to use the existing test)");
  }
  if (clash) {
    // On the reuse road the app update may fail and the local file is still linked to the existing
    // id. Modules and tags are read only further down, on the road that creates a test.
    if (useExistingTest(ctx, client.tests, name, clash->id, app_id))
      ui::PrintSuccess("Updated app");
    const localFile file =
        named ? *named : TAMSO_TRY(createdTestFile(project.TestsDir, name, clash->id));
    linkPullAndOpen(ctx, client, project.TestsDir, file, clash->id, dev, opts.no_open);
    return base::Ok();
  }

  ui::PrintInfo("Creating test '{}' ({})...", name, *platform);
  // From here the order is modules, test, tags, file. Resolving the modules can still fail without
  // a trace, while tags and the local file both need the id that creating the test returns.
  base::json::Value tasks = TAMSO_TRY(moduleImportTasks(ctx, client.library, opts.modules));
  const std::string id =
      TAMSO_TRY(createTestOnServer(ctx, client, name, *platform, std::move(tasks), app_id));
  assignTags(ctx, client.tags, id, opts.tags);
  // Uses the file that was checked at the start if there is one; otherwise the id just received
  // supplies the file name.
  const localFile file = named ? *named : TAMSO_TRY(createdTestFile(project.TestsDir, name, id));
  linkPullAndOpen(ctx, client, project.TestsDir, file, id, dev, opts.no_open);
  ui::Println();
  ui::PrintNextSteps(
      {{"Define steps in browser:", base::ShownCommand::Of("tamso", "test", "open", name)},
       {"Run your test:", base::ShownCommand::Of("tamso", "test", "run", name)}});
  return base::Ok();
}

// The name in the file's test.metadata.name; failures are printed.
base::Result<std::string> testNameFromFile(const std::string& source) {
  // Read once only to tell a file that cannot be read from one that cannot be parsed; the bytes
  // are dropped and LoadLocalTest reads the file itself.
  if (auto text = platform::fs::ReadRegularFile(source, config::MaxConfigBytes); !text.ok()) {
    ui::PrintError("Failed to read YAML file: {}", text.error().text());
    return base::Error::Wrap("failed to read YAML file", text.error());
  }
  auto parsed = config::LoadLocalTest(source);
  if (!parsed.ok()) {
    ui::PrintError("Failed to parse YAML file {}: {}", source, parsed.error().text());
    return base::Error::Wrap(fmt::format("failed to parse YAML file {}", source), parsed.error());
  }
  // An empty name would otherwise go on to name validation, where the message could not point to
  // the YAML key that is missing.
  if (parsed->Test.Metadata.Name.empty()) {
    ui::PrintError(
        "YAML file has no test.metadata.name — provide a name argument or add metadata.name to "
        "the file");
    return base::Error(
        "no test name: provide a positional argument or set test.metadata.name in the YAML");
  }
  return parsed->Test.Metadata.Name;
}

// Copies source over the test's local file. The copy is written to a new
// temporary file beside it and renamed over it, so that a link at either name
// is replaced, not followed.
base::Status copyIntoTests(const std::string& source, const localFile& file) {
  // The bytes are copied as they are, without a pass through the YAML loader, so comments and
  // layout in the source survive. The read is limited to config::MaxConfigBytes.
  auto bytes = platform::fs::ReadRegularFile(source, config::MaxConfigBytes);
  if (!bytes.ok()) {
    ui::PrintError("Failed to read source file: {}", bytes.error().text());
    return bytes.error();
  }
  base::Status copied = config::ReplaceLocalTestFile(file.path, *bytes);
  if (!copied.ok()) {
    ui::PrintError("Failed to copy file: {}", copied.error().text());
    return copied.error();
  }
  ui::PrintSuccess("Copied to {}", file.path);
  ui::Println();
  ui::PrintInfo("Pushing test to remote...");
  return base::Ok();
}

base::Status runCreateTestFromFile(cli::Command& cmd, const std::vector<std::string>& args,
                                   const createTestOptions& opts) {
  const std::string& source = opts.from_file;
  std::string name = args.empty() ? "" : args[0];
  // A name on the command line wins over the one in the file, and the file is opened for its name
  // only when the argument is missing or empty.
  if (name.empty()) name = TAMSO_TRY(testNameFromFile(source));
  if (auto valid = validateResourceName(name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  config::ProjectContext project = TAMSO_TRY(createProject(cmd));

  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  // The file is validated by the service before anything is written, and on a dry run too. A
  // definition that is refused therefore never reaches the tests directory by this road.
  TAMSO_TRY(validateYAMLFilesWithBackend(cmd, families->tests, {source}));

  // No id exists yet on this road, so the file name can come only from the name itself, and one
  // that sanitises to nothing is refused here.
  localFile file = TAMSO_TRY(localFileFor(project.TestsDir, name));
  if (opts.dry_run) {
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
  // Done before the paths are compared, so that the tests directory exists and any links in its
  // path can be resolved.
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
  // The trailing slash keeps the test below to whole directory names: a source in
  // ".tamso/tests-old/" starts with ".tamso/tests" but not with ".tamso/tests/".
  const std::string tests_prefix =
      fs::weakly_canonical(fs::absolute(project.TestsDir, ec), ec).string() + "/";
  std::string alias = file.alias;
  // The equal case has to come first, because such a file would also match the prefix. Neither of
  // the first two branches copies, so a source that already lies in the tests directory is not
  // written over itself or duplicated.
  if (source_abs == dest_abs) {
    ui::PrintInfo("File is already at .tamso/tests/{}.yaml — pushing to remote...", file.alias);
  } else if (source_abs.string().starts_with(tests_prefix)) {
    ui::PrintInfo("Source file is already in .tamso/tests/ — pushing to remote...");
    // The file stays where it is, so the push must use its own file name and not the alias made
    // from the test's name. "checkout.yaml" has 13 characters and is cut to 8, "checkout"; the
    // size check keeps a bare ".yaml" from becoming empty.
    alias = source_abs.filename().string();
    if (alias.size() > 5 && alias.ends_with(".yaml")) alias.resize(alias.size() - 5);
  } else if (!exists(file.path) || opts.force) {
    TAMSO_TRY(copyIntoTests(source, file));
  } else {
    ui::PrintError("A test named '{}' already exists at .tamso/tests/{}.yaml", name, file.alias);
    ui::PrintInfo("To overwrite it:  {}", base::ShownCommand::Of("tamso", "test", "create",
                                                                 "--from-file", source, "--force")
                                              .Shown());
    ui::PrintInfo("To push existing: {}",
                  base::ShownCommand::Of("tamso", "test", "push", file.alias).Shown());
    return base::Error(fmt::format("test '{}' already exists (use --force to overwrite)", name));
  }
  // All the roads that did not return meet here. The push, not this function, deals with the
  // remote test, and --force is handed on to it.
  return runTestsPush(cmd, {alias}, testsPushOptions{.force = opts.force});
}

}  // namespace

// Expects tests_dir to exist and reports problems as warnings only, since the remote test is
// already there. When the link step kept an existing definition, the file and the remote test may
// differ, so the push command is shown instead of a plain success line.
void saveLinkedLocalTest(const std::string& tests_dir, const std::string& name,
                         const std::string& remote_id) {
  auto file = createdTestFile(tests_dir, name, remote_id);
  if (!file.ok()) {
    ui::PrintWarning("Failed to save local test: {}", file.error().text());
    return;
  }
  config::LinkLocalTestResult linked = config::LinkLocalTestToRemote(file->path, remote_id);
  if (!linked.status.ok()) {
    ui::PrintWarning("Failed to save local test: {}", linked.status.error().text());
  } else if (linked.preserved) {
    ui::PrintSuccess("Linked existing .tamso/tests/{}.yaml (local definition kept)", file->alias);
    ui::PrintDim("  Sync it to the new test with: {}",
                 base::ShownCommand::Of("tamso", "test", "push", file->alias).Shown());
  } else {
    ui::PrintSuccess("Created .tamso/tests/{}.yaml", file->alias);
  }
}

namespace {

// `test create --interactive`: the test is created (or, with --force, reused)
// and linked, then authored step by step in a shell on a simulated device.
base::Status runCreateTestInteractive(cli::Command& cmd, const std::vector<std::string>& args,
                                      const createTestOptions& opts) {
  // testCreateArgs has made sure of exactly one argument when neither --from-file nor
  // --from-session is set, and runCreateTest comes here only in that case.
  const std::string name = args.at(0);
  if (auto valid = validateResourceName(name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  ui::PrintBanner(resolvedVersion());
  const api::Credential token = TAMSO_TRY(requireSignIn());
  config::ProjectContext project = TAMSO_TRY(createProject(cmd));

  auto platform = chooseTestPlatform(opts.platform);
  if (!platform.ok()) return unchosenPlatform(platform.error());
  const std::string app_id = TAMSO_TRY(resolveTestAppID(project, *platform, opts.app_id, true));
  TAMSO_TRY(requireTestAppID(app_id, *platform));

  const base::Context& ctx = cmd.Context();
  const bool dev = rootFlags(cmd).dev;
  auto [families, clash] = startOnService(cmd, token, dev, name);
  const api::Families& client = *families;

  std::string test_id;
  if (clash && !opts.force) {
    ui::PrintError("A test named '{}' already exists (id: {})", name, clash->id);
    ui::Println();
    ui::PrintInfo("To open the existing test, run:");
    ui::PrintDim("  {}", base::ShownCommand::Of("tamso", "test", "open", name).Shown());
    ui::Println();
    ui::PrintInfo("Or use --force to update the existing test.");
    return base::Error("test already exists");
  }
  if (clash) {
    // The result is not needed: whether or not the app could be updated, the session goes on with
    // the existing test's id.
    useExistingTest(ctx, client.tests, name, clash->id, app_id);
    test_id = clash->id;
  } else {
    ui::PrintInfo("Creating test '{}' ({})...", name, *platform);
    // The test starts with an empty task list, as its steps are authored in the session that
    // follows.
    test_id = TAMSO_TRY(
        createTestOnServer(ctx, client, name, *platform, base::json::Value::array(), app_id));
  }

  std::error_code ec;
  std::filesystem::create_directories(project.TestsDir, ec);
  if (!ec) {
    // Setting the mode is a best effort. Its error is cleared so that the check below sees only a
    // failure to create the directory, and a refused change of mode does not prevent the link.
    std::filesystem::permissions(project.TestsDir, std::filesystem::perms(0755), ec);
    ec.clear();
  }
  if (ec) {
    ui::PrintWarning("Failed to create tests directory: {}", ec.message());
  } else {
    // Only links the file; no pull follows here, unlike on the flag road. The session is started
    // even if linking fails, since it works from the test id.
    saveLinkedLocalTest(project.TestsDir, name, test_id);
  }
  ui::Println();

  interactive::SessionConfig config;
  config.TestID = test_id;
  config.TestName = name;
  config.Platform = *platform;
  config.IsSimulation = true;
  config.DevMode = dev;
  // families is passed as the shared pointer and not as client, so the session can hold on to the
  // services itself.
  return runInteractiveSession(ctx, config, families, opts.no_open);
}

base::Status runCreateTest(cli::Command& cmd, const std::vector<std::string>& args,
                           const createTestOptions& opts) {
  // testCreateArgs makes the same check when the arguments are validated; here it also covers a
  // call that did not pass through it.
  if (!opts.from_file.empty() && !opts.from_session.empty()) {
    return base::Error("provide --from-file or --from-session, not both");
  }
  // The order sets the precedence: a session or a file wins over --interactive. These two receive
  // the whole argument list because the name is optional for them, while the last two need
  // args.at(0).
  if (!opts.from_session.empty()) return runCreateTestFromSession(cmd, args, opts);
  if (!opts.from_file.empty()) return runCreateTestFromFile(cmd, args, opts);
  if (opts.interactive) return runCreateTestInteractive(cmd, args, opts);
  return runCreateFromFlags(cmd, args.at(0), opts);
}

}  // namespace

void openTestEditor(const std::string& url, bool no_open) {
  // The address is shown in each case, before the browser is tried, so a failure to open one costs
  // nothing but a warning. With no_open it is printed and nothing is started.
  ui::Println();
  if (no_open) {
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

base::Status testCreateArgs(const std::string& from_file, const std::string& from_session,
                            size_t arg_count) {
  if (!from_file.empty() && !from_session.empty()) {
    return base::Error("provide --from-file or --from-session, not both");
  }
  // A plain or interactive create has no other source for the name, so exactly one argument is
  // required. With a file or a session the name may be left out, and 0 or 1 are both accepted.
  if (from_file.empty() && from_session.empty()) {
    if (arg_count != 1) return base::Error(fmt::format("accepts 1 arg(s), received {}", arg_count));
    return base::Ok();
  }
  if (arg_count > 1) {
    return base::Error(fmt::format("accepts between 0 and 1 arg(s), received {}", arg_count));
  }
  return base::Ok();
}

std::unique_ptr<cli::Command> newTestCreateCmd() {
  // One options object is shared by the flags, the argument check and the run handler. The flags
  // write through raw pointers into it, so the shared pointers held by the two callbacks are what
  // keep those addresses valid after this function returns.
  auto opts = std::make_shared<createTestOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create [name]",
      .short_help = "Create a new test",
      .args =
          [opts](const cli::Command&, const std::vector<std::string>& args) {
            // Reads the options when the check is called and not when the command is built, so it
            // sees the values that the flags have set by then.
            return testCreateArgs(opts->from_file, opts->from_session, args.size());
          },
      .run = withOptions(opts, runCreateTest),
  });
  cli::FlagSet& f = cmd->Flags();
  f.String("platform", "", "Target platform (android, ios)", &opts->platform);
  f.String("app", "", "App ID to associate with the test", &opts->app_id);
  f.Bool("no-open", false, "Skip opening browser to test editor", &opts->no_open);
  f.Bool("force", false, "Update existing test if name already exists", &opts->force);
  f.Bool("dry-run", false, "Show what would be created without creating", &opts->dry_run);
  f.String("from-file", "", "Create test from YAML file (copies to .tamso/tests/ and pushes)",
           &opts->from_file);
  f.String("from-session", "", "Create test from a completed device session", &opts->from_session);
  f.Int("compile-timeout", 120, "Seconds to wait while compiling a session",
        &opts->compile_timeout);
  f.Bool("interactive", false, "Create test interactively with real-time device feedback",
         &opts->interactive);
  f.StringSlice("module", {},
                "Module name or ID to insert as module_import block (can be repeated)",
                &opts->modules);
  f.StringSlice("tag", {}, "Tag to assign after creation (can be repeated)", &opts->tags);
  return cmd;
}

}  // namespace tamso::cmd
