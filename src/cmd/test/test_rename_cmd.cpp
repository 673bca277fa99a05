// `test rename`: renames a test on the service under its version check and
// brings the project's local test file along (its test name, and its file
// name when the local alias changes).
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "api/listing_walks.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/rename_prompts.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_settings.h"
#include "cmd/test_files/test_files_lock.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "sync/sync.h"
#include "ui/ui.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

// Page size for both walks over the organisation's tests, in the selection list and in the name
// check. Whole gathers the pages, so this is not a limit on how many tests are seen.
constexpr int kRenamePageSize = 200;

// Returns the chosen option's value, which the callers compare, not its label. With auto_yes
// nothing is asked and the default entry is taken; an index out of range, such as -1 or 3 for
// three options, falls back to the first.
base::Result<std::string> promptChoiceWithDefault(std::string_view message,
                                                  const std::vector<ui::SelectOption>& options,
                                                  int default_index, bool auto_yes) {
  if (options.empty()) return base::Error("no options provided");
  if (auto_yes) {
    if (default_index < 0 || default_index >= static_cast<int>(options.size())) default_index = 0;
    return options[static_cast<size_t>(default_index)].Value;
  }
  auto chosen = ui::Select(message, options, default_index, kRenameWithoutAsking);
  if (!chosen.ok()) return renameSelectionFailed(chosen.error());
  return chosen->Value;
}

// Has no --yes default of its own. It is reached through a "choose" entry, and under --yes the
// menus before it answer with their first entry, which is a different one.
base::Result<std::string> promptSelectAlias(std::string_view message,
                                            const std::vector<std::string>& aliases) {
  if (aliases.empty()) return base::Error("no aliases to choose from");
  std::vector<ui::SelectOption> options;
  for (const std::string& a : aliases)
    options.push_back({a, a, ""});
  auto chosen = ui::Select(message, options, 0, kRenameWithoutAsking);
  if (!chosen.ok()) return renameSelectionFailed(chosen.error());
  return chosen->Value;
}

// The two flags are the plan's decisions after its conflicts were settled, so the preview reflects
// the choices made in the menus.
void printRenamePreview(std::string_view kind, std::string_view current, std::string_view next,
                        std::string_view id, bool alias, bool file) {
  ui::Println();
  ui::PrintInfo("Rename preview ({}):", kind);
  ui::PrintDim("  Remote: {} -> {} (id: {})", current, next, id);
  ui::PrintDim("{}", alias ? "  Local alias: will be updated" : "  Local alias: unchanged");
  if (kind == "test") {
    ui::PrintDim("{}",
                 file ? "  Local test file: will be updated" : "  Local test file: unchanged");
  }
  ui::Println();
}

// The project a rename updates the local alias and file of; none outside one.
base::Result<std::optional<config::ProjectContext>> resolveOptionalRenameProject(
    const cli::Command& cmd, const std::string& wd) {
  return resolveOptionalProject(cmd, wd);
}

// The id is what the rename goes on with; the label is kept to tell the user what was picked.
struct renameTarget {
  std::string id;
  std::string label;
};

// Builds the guided list from the organisation's tests and adds the aliases of those that have
// local files. An organisation without tests is an error, so the menu is not shown empty.
base::Result<renameTarget> selectTestRenameTarget(const base::Context& ctx,
                                                  const std::string& tests_dir,
                                                  const api::TestsService& client) {
  ui::StartSpinner("Fetching tests...");
  auto page = api::Whole(api::WalkOrgTests(client, ctx, kRenamePageSize));
  ui::StopSpinner();
  if (!page.ok()) return base::Error::Wrap("failed to list tests", page.error());
  if (page->empty()) return base::Error("no tests found in organization");

  std::map<std::string, std::vector<std::string>> aliases_by_id;
  if (!tests_dir.empty()) {
    // Local files only improve the labels here, so a failed load leaves the remote names in place
    // and does not end the selection.
    if (auto local = config::LoadLocalTests(tests_dir); local.ok()) {
      for (const auto& [alias, t] : *local) {
        if (!t.Meta.RemoteID.empty()) aliases_by_id[t.Meta.RemoteID].push_back(alias);
      }
    }
  }
  struct item {
    std::string label, description, id;
  };
  std::vector<item> items;
  for (const api::SimpleTest& t : *page) {
    // Indexing the map adds an empty entry for a test without local files, which then shows its
    // remote name.
    std::vector<std::string> aliases = aliases_by_id[t.id];
    std::sort(aliases.begin(), aliases.end());
    std::string description =
        fmt::format("Remote: {} | Platform: {} | ID: {}", t.name, t.platform, t.id);
    if (!aliases.empty()) {
      description = fmt::format("Aliases: {} | {}", base::text::Join(aliases, ", "), description);
    }
    items.push_back({aliases.empty() ? t.name : aliases.front(), description, t.id});
  }
  // Labels sort without regard to case, and equal ones by id, so the order is the same on each
  // run: "Login" and "login" tie and their ids decide.
  std::sort(items.begin(), items.end(), [](const item& a, const item& b) {
    std::string la = base::text::ToLower(a.label), lb = base::text::ToLower(b.label);
    if (la != lb) return la < lb;
    return a.id < b.id;
  });
  std::vector<ui::SelectOption> options;
  // The options are built in the order of the sorted items, which lets the chosen index find the
  // label afterwards. Sorting either list later would break that match.
  for (const item& i : items)
    options.push_back({i.label, i.id, i.description});
  auto chosen = ui::Select("Select a test to rename:", options, 0, kRenameWithoutAsking);
  if (!chosen.ok()) return renameSelectionFailed(chosen.error());
  return renameTarget{chosen->Value, items[static_cast<size_t>(chosen->Index)].label};
}

// The order matters in these four tables: --yes takes the first entry. The second string is what
// the resolve steps compare, so a value changed here must be changed there too. Here the first
// entry leaves the local side alone.
const std::vector<ui::SelectOption>& severalAliasesOptions() {
  static const std::vector<ui::SelectOption> o = {
      {"Rename remote only", "remote-only", "Keep local aliases/files unchanged."},
      {"Choose alias to rename", "choose-alias", "Pick one local alias to rename."},
      {"Abort", "abort", "Cancel this operation."}};
  return o;
}
const std::vector<ui::SelectOption>& aliasConflictOptions() {
  static const std::vector<ui::SelectOption> o = {
      {"Rename remote only", "remote-only", "Leave local aliases/files unchanged."},
      {"Abort", "abort", "Cancel this operation."}};
  return o;
}
// Under --yes the first entry switches off the file step and leaves the alias decision as it was.
const std::vector<ui::SelectOption>& severalFilesOptions() {
  static const std::vector<ui::SelectOption> o = {
      {"Rename remote + alias only", "alias-only", "Skip local file changes."},
      {"Choose local file", "choose-file", "Pick one local file to update."},
      {"Rename remote only", "remote-only", "Skip all local changes."},
      {"Abort", "abort", "Cancel this operation."}};
  return o;
}
const std::vector<ui::SelectOption>& destinationConflictOptions() {
  static const std::vector<ui::SelectOption> o = {
      {"Rename remote + alias only", "alias-only", "Skip local file changes."},
      {"Rename remote only", "remote-only", "Skip all local changes."},
      {"Abort", "abort", "Cancel this operation."}};
  return o;
}

// A user's abort is an Ok status, so the command does not count as failed.
base::Status cancelled() {
  ui::PrintInfo("Cancelled");
  return base::Ok();
}

// Links and relative parts are resolved before comparing, so two spellings of one file match.
// weakly_canonical also accepts a path whose last parts do not exist, as a rename's destination
// may not.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// An ambiguity is worth a warning only if it ended with nothing changed. When two aliases matched
// and the user picked one, the alias flag is normally set and the first warning stays out.
void printSummary(bool aliases_ambiguous, bool files_ambiguous, bool apply_alias, bool apply_file,
                  const std::string& new_name, const std::string& id) {
  if (aliases_ambiguous && !apply_alias) {
    ui::PrintWarning("Multiple local aliases matched this test; local alias unchanged");
  }
  if (files_ambiguous && !apply_file) {
    ui::PrintWarning("Multiple local files matched this test; local file unchanged");
  }
  if (!apply_alias && !apply_file) ui::PrintDim("Local mappings/files left unchanged");
  ui::Println();
  ui::PrintSuccess("Test renamed to \"{}\" (id: {})", new_name, id);
  ui::PrintNextSteps(
      {{"Run renamed test:", base::ShownCommand::Of("tamso", "test", "run", new_name)},
       {"List remote tests:", "tamso test remote"}});
}

struct renameTestOptions {
  bool non_interactive = false;
  bool yes = false;
};

// Whether the guided prompts run, and whether --yes takes their defaults.
struct renamePrompts {
  bool enabled = false;
  bool yes = false;
};

// The project's local tests, when there is a project, held from reading them
// to saving the renamed file.
struct renameProject {
  std::string tests_dir;
  localTestSet tests;
  platform::fs::FileLock lock;
};

// Any failure here ends the command before the service is asked to rename, so the remote and local
// names cannot drift apart for that reason. Outside a project the folder is empty and there are no
// tests, and the later steps then find no local work.
base::Result<renameProject> loadRenameProject(const cli::Command& cmd) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  auto project = resolveOptionalRenameProject(cmd, cwd.string());
  if (!project.ok()) {
    return base::Error::Wrap("cannot inspect local project before renaming test", project.error());
  }
  renameProject local;
  if (*project) {
    local.tests_dir = (*project)->TestsDir;
    // The lock comes before the load, so the tests read are the ones that will be saved over. It
    // moves into the returned object and is held as long as the caller keeps that.
    local.lock = TAMSO_TRY(lockProjectTestFiles(cmd, local.tests_dir));
    auto loaded = config::LoadLocalTests(local.tests_dir);
    if (!loaded.ok()) {
      return base::Error::Wrap("cannot load local tests before renaming test", loaded.error());
    }
    local.tests = std::move(*loaded);
  }
  return local;
}

// A different organisation test that already has the name is refused; a
// failed listing checks nothing.
base::Status checkNameAvailable(const base::Context& ctx, const api::TestsService& client,
                                const std::string& id, const std::string& new_name) {
  ui::StartSpinner("Checking name availability...");
  auto page = api::Whole(api::WalkOrgTests(client, ctx, kRenamePageSize));
  ui::StopSpinner();
  if (!page.ok()) return base::Ok();
  for (const api::SimpleTest& t : *page) {
    // The comparison is exact, so "Login" does not clash with "login". The test's own id is left
    // out, which lets a rename to its present name go on and bring the local file along.
    if (t.id != id && t.name == new_name) {
      base::Error taken(fmt::format("a different test already uses name {} (id: {})",
                                    base::Quote(new_name), t.id));
      ui::PrintError("{}", taken.text());
      return taken;
    }
  }
  return base::Ok();
}

// Which local alias and which local file follow the new name. The resolve
// steps settle the ambiguities and conflicts, asking when prompts run; each
// answers false when the user aborted.
class localRenamePlan {
 public:
  // Makes the first guess, which Resolve then corrects. For test 7 with alias login and the new
  // name sign-in, both the alias and the file are set to change. If the alias is sign-in already,
  // only the file step stays on, to update the name inside it.
  localRenamePlan(const renameProject& local, const std::string& id, const std::string& old_name,
                  const std::string& remote_name, const std::string& new_name,
                  renamePrompts prompts)
      : local_(local),
        id_(id),
        new_name_(new_name),
        prompts_(prompts),
        table_(renameAliasTable(local.tests)),
        alias_(chooseAliasForTestRename(table_, old_name, remote_name, id)),
        file_(chooseLocalFileForTestRename(local.tests, alias_.alias, old_name, remote_name, id)),
        alias_to_rename_(alias_.alias),
        file_alias_(file_.alias),
        apply_alias_(!alias_to_rename_.empty() && alias_to_rename_ != new_name),
        apply_file_(!file_alias_.empty()) {}

  // The order counts: which alias is meant must be known before it can conflict, and the file
  // before its destination can be worked out. A step that switches off the local changes makes the
  // later ones return at once. Nothing is written here, so an abort leaves both sides as they
  // were.
  base::Result<bool> Resolve() {
    if (!TAMSO_TRY(resolveSeveralAliases())) return false;
    if (!TAMSO_TRY(resolveAliasConflict())) return false;
    if (!TAMSO_TRY(resolveSeveralFiles())) return false;
    // By default the file stays where it is and only its contents change. It moves to the new name
    // when the alias changes or when there is no alias to keep: login to sign-in moves the file,
    // while an alias that is sign-in already leaves it in place.
    destination_ = file_alias_;
    if (apply_file_ && (apply_alias_ || alias_to_rename_.empty())) destination_ = new_name_;
    return resolveDestinationConflict();
  }

  // Settled only once Resolve has answered true; before that they hold the constructor's guess.
  bool applyAlias() const { return apply_alias_; }
  bool applyFile() const { return apply_file_; }

  // Renames the local file (or updates its test name in place); failures
  // are warnings, as the remote test is already renamed. False when an
  // invalid alias left the file alone, which ends the command.
  // The local side of a rename the service has made; a failure says that
  // the service renamed the test and why the local file was not changed.
  base::Status Apply(const sync::RemoteRename& renamed) const {
    // With the file step off, or no test under that alias, nothing is written and the status is
    // Ok. Errors of this function come from moveLocalFile alone.
    auto source = local_.tests.find(file_alias_);
    if (apply_file_ && !file_alias_.empty() && source != local_.tests.end()) {
      return moveLocalFile(source->second, renamed);
    }
    if (apply_alias_) ui::PrintInfo("Remote renamed; local file not changed (alias-only mode)");
    return base::Ok();
  }

  // Combines the ambiguity found at the start with the final flags, so a choice made in a menu is
  // taken into account.
  void PrintSummary() const {
    printSummary(alias_.ambiguous, file_.ambiguous, apply_alias_, apply_file_, new_name_, id_);
  }

 private:
  // The default is index 0 for each menu of the plan, which ties --yes to the first entry of the
  // option tables.
  base::Result<std::string> ask(std::string_view message,
                                const std::vector<ui::SelectOption>& options) const {
    return promptChoiceWithDefault(message, options, 0, prompts_.yes);
  }

  base::Result<bool> resolveSeveralAliases() {
    if (!alias_.ambiguous) return true;
    // Without prompts an ambiguity is an error that names the candidates. It is raised before the
    // remote rename, so a script that meets it has changed nothing.
    if (!prompts_.enabled) {
      return base::Error(fmt::format(
          "multiple local aliases map to this test ({}). Run interactively to choose resolution",
          base::text::Join(aliasesForRemoteID(table_, id_), ", ")));
    }
    std::string choice = TAMSO_TRY(
        ask("Multiple local aliases map to this test. Choose action:", severalAliasesOptions()));
    if (choice == "abort") return false;
    if (choice == "remote-only") {
      apply_alias_ = apply_file_ = false;
    } else if (choice == "choose-alias") {
      std::string chosen =
          TAMSO_TRY(promptSelectAlias("Choose alias to rename:", aliasesForRemoteID(table_, id_)));
      // Local tests are keyed by alias, so the picked alias also names the file. If it equals the
      // new name the alias step goes off, but the file step stays on for the name stored inside.
      alias_to_rename_ = file_alias_ = chosen;
      apply_alias_ = chosen != new_name_;
      apply_file_ = true;
    }
    return true;
  }

  base::Result<bool> resolveAliasConflict() {
    if (!apply_alias_) return true;
    // The new name is free, or belongs to this same test, or is a conflict. The table holds only
    // tests with a remote id, so a local file without one is not seen here;
    // resolveDestinationConflict catches it by its path.
    auto other = table_.find(new_name_);
    if (other == table_.end() || other->second == id_) return true;
    if (!prompts_.enabled) {
      return base::Error(fmt::format("local alias {} already points to a different test ({})",
                                     base::Quote(new_name_), other->second));
    }
    std::string choice =
        TAMSO_TRY(ask(fmt::format("Local alias {} already maps to another test. Choose action:",
                                  base::Quote(new_name_)),
                      aliasConflictOptions()));
    if (choice == "abort") return false;
    // Abort has been dealt with, so the remaining entry is remote-only, which drops both local
    // changes.
    apply_alias_ = apply_file_ = false;
    return true;
  }

  base::Result<bool> resolveSeveralFiles() {
    // Nothing to settle when one file matched, or when an earlier answer such as remote-only
    // already switched the file step off.
    if (!file_.ambiguous || !apply_file_) return true;
    const std::vector<std::string> files = localAliasesForRemoteID(local_.tests, id_);
    if (!prompts_.enabled) {
      return base::Error(fmt::format(
          "multiple local files map to this test ({}). Run interactively to choose resolution",
          base::text::Join(files, ", ")));
    }
    std::string choice = TAMSO_TRY(
        ask("Multiple local test files map to this test. Choose action:", severalFilesOptions()));
    if (choice == "abort") return false;
    if (choice == "alias-only") {
      apply_file_ = false;
    } else if (choice == "remote-only") {
      apply_alias_ = apply_file_ = false;
    } else if (choice == "choose-file") {
      // Changes which file is the source and leaves the alias decision alone. Resolve derives the
      // destination after this, so the new source is taken into account.
      file_alias_ = TAMSO_TRY(promptSelectAlias("Choose local file to update:", files));
    }
    return true;
  }

  // A file of another test at the destination is never replaced.
  base::Result<bool> resolveDestinationConflict() {
    const std::string& tests_dir = local_.tests_dir;
    if (!apply_file_ || destination_.empty() || tests_dir.empty()) return true;
    // An invalid destination is not judged here; moveLocalFile reports it with its reason.
    auto dest_path = util::SafeTestPath(tests_dir, destination_);
    auto src_path = util::SafeTestPath(tests_dir, file_alias_);
    if (!dest_path.ok()) return true;
    // Compares paths rather than aliases, so two aliases that give the same path are noticed. The
    // source itself and files of the same test are passed over. Renaming test 7 to sign-in
    // conflicts with a sign-in file of test 9 or one with no remote id, but not with one of test
    // 7.
    for (const auto& [a, t] : local_.tests) {
      auto path = util::SafeTestPath(tests_dir, a);
      if (!path.ok() || *path != *dest_path) continue;
      if (src_path.ok() && sameFile(*path, *src_path)) continue;
      if (!t.Meta.RemoteID.empty() && t.Meta.RemoteID == id_) continue;
      // The file the destination collides with, as it is named on disk.
      const std::string file = std::filesystem::path(*dest_path).filename().string();
      if (!prompts_.enabled) {
        return base::Error(fmt::format("local file already exists for {} at .tamso/tests/{}",
                                       base::Quote(destination_), file));
      }
      std::string choice = TAMSO_TRY(ask(
          fmt::format("Local file .tamso/tests/{} belongs to another test. Choose action:", file),
          destinationConflictOptions()));
      if (choice == "abort") return false;
      // Alias-only keeps the alias decision and drops the file step. The other remaining entry,
      // remote-only, drops both. One collision is enough, so the loop then ends.
      if (choice == "alias-only") {
        apply_file_ = false;
      } else {
        apply_alias_ = apply_file_ = false;
      }
      break;
    }
    return true;
  }

  // Saves the new file first and removes the old one afterwards, so a failed save leaves the old
  // file in its place. The reverse order could lose the test's local copy.
  base::Status moveLocalFile(const config::LocalTest& test,
                             const sync::RemoteRename& renamed) const {
    const std::string& tests_dir = local_.tests_dir;
    // The remote rename is not taken back when a local step fails, so each error says first that
    // the service already has the new name.
    auto localFailed = [&](const std::string& why) {
      return base::Error(
          fmt::format("the test was renamed to \"{}\" on the service, but {}", new_name_, why));
    };
    auto src_path = util::SafeTestPath(tests_dir, file_alias_);
    if (!src_path.ok())
      return localFailed("its local alias is invalid: " + src_path.error().text());
    auto dest_path = util::SafeTestPath(tests_dir, destination_);
    if (!dest_path.ok()) {
      return localFailed("the destination alias is invalid: " + dest_path.error().text());
    }
    std::error_code ec;
    // An existing folder is no error for create_directories, so ec reports real failures.
    std::filesystem::create_directories(tests_dir, ec);
    if (ec) {
      return localFailed(
          fmt::format("the folder {} could not be made: {}", tests_dir, ec.message()));
    }
    if (auto saved = sync::SaveRenamedLocalTest(*src_path, *dest_path, test, renamed);
        !saved.ok()) {
      return localFailed(
          fmt::format("its local file {} could not be written ({}); the next push "
                      "would take the old name back",
                      *src_path, saved.error().text()));
    }
    // This comparison must come before the remove: with equal paths the remove would delete the
    // file that was just saved.
    if (*src_path == *dest_path) {
      ui::PrintSuccess("Updated local test metadata name");
    } else if (!std::filesystem::remove(*src_path, ec) && ec) {
      // Needs both a false answer and an error. If the old file was already gone, remove answers
      // false with ec clear, and that counts as renamed.
      return localFailed(fmt::format("its old local file {} could not be removed ({}) beside {}",
                                     *src_path, ec.message(), *dest_path));
    } else {
      ui::PrintSuccess("Renamed local file: {}.yaml -> {}.yaml", file_alias_, destination_);
    }
    return base::Ok();
  }

  // The first three members are references, so the project, the id and the new name have to
  // outlive the plan and stay unchanged while it is in use.
  const renameProject& local_;
  const std::string& id_;
  const std::string& new_name_;
  const renamePrompts prompts_;
  // Members are initialised in the order they are declared, and each step reads the ones before
  // it: the alias needs the table, the file needs the alias, and the flags need both. Moving a
  // declaration would make the constructor read values not yet set.
  const aliasTable table_;
  const aliasChoice alias_;
  const aliasChoice file_;
  std::string alias_to_rename_;
  std::string file_alias_;
  bool apply_alias_;
  bool apply_file_;
  std::string destination_;
};

// Renames the test on the service under its version check, unless it
// already has the name; what the local file is to record of it.
base::Result<sync::RemoteRename> renameRemoteTest(const base::Context& ctx,
                                                  const api::TestsService& client,
                                                  const std::string& id,
                                                  const api::TestSummary& test,
                                                  const std::string& new_name) {
  // Starts with the version that was read; the answered version is filled in only after an update.
  // When the name is already right no request goes out, yet the record is still returned, so the
  // local file can catch up.
  sync::RemoteRename renamed{.TestID = id, .NewName = new_name, .ReadVersion = test.version};
  if (test.name == new_name) {
    ui::PrintInfo("Remote test is already named '{}'", new_name);
    return renamed;
  }
  ui::StartSpinner("Renaming test on Tamso...");
  api::UpdateTestRequest req;
  req.TestID = id;
  req.name = new_name;
  // Sends back the version this command loaded, so the service can tell whether the test changed
  // in the meantime.
  req.expected_version = test.version;
  auto updated = client.UpdateTest(ctx, req);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to rename test on remote: {}", updated.error().text());
    return updated.error();
  }
  ui::PrintSuccess("Remote renamed: {} -> {}", test.name, new_name);
  renamed.AnsweredVersion = updated->version;
  return renamed;
}

// Steps that can refuse or ask come before the remote rename: arguments, project, target, name
// check, plan and confirmation. The local file is changed last, so a refused remote rename leaves
// it untouched.
base::Status runRenameTest(cli::Command& cmd, const std::vector<std::string>& args,
                           const renameTestOptions& opts) {
  std::string old_name = args.size() > 0 ? args[0] : "";
  std::string new_name = args.size() > 1 ? args[1] : "";
  const renamePrompts prompts{renamePromptsEnabled(opts.non_interactive), opts.yes};
  // Either missing name is fine when prompts can run. `rename login-flow` in a terminal asks for
  // the new name, while with --non-interactive it ends here.
  if ((old_name.empty() || new_name.empty()) && !prompts.enabled) {
    return base::Error(
        "missing required arguments: <old-name|id> <new-name> (or run in a TTY for guided "
        "prompts)");
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::TestsService& client = families->tests;
  const base::Context& ctx = cmd.Context();
  // Holds the lock on the project's test files until the command returns, the prompts and service
  // calls included.
  const renameProject local = TAMSO_TRY(loadRenameProject(cmd));

  if (old_name.empty()) {
    renameTarget target = TAMSO_TRY(selectTestRenameTarget(ctx, local.tests_dir, client));
    ui::PrintInfo("Selected test: {}", target.label);
    // From here the old name is an id. The alias search then relies on the remote name or on a
    // single alias with that id, as no alias the user typed is known.
    old_name = target.id;
  }
  auto resolved = resolveTestIDForChange(cmd, old_name, client);
  if (!resolved.ok()) {
    ui::PrintError("{}", resolved.error().text());
    return resolved.error();
  }
  const std::string id = resolved->id;

  ui::StartSpinner("Loading test...");
  auto test = client.GetTest(ctx, id);
  ui::StopSpinner();
  if (!test.ok()) {
    ui::PrintError("Failed to load test: {}", test.error().text());
    return test.error();
  }
  if (new_name.empty()) {
    // The prompt is given the present remote name in the form sanitizeNameForAlias makes of it.
    // The answer passes the same validation as a name typed as an argument.
    new_name = TAMSO_TRY(promptForRenameName("test", sanitizeNameForAlias(test->name)));
  }
  if (auto valid = validateResourceName(new_name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }
  TAMSO_TRY(checkNameAvailable(ctx, client, id, new_name));

  // The plan refers to id, new_name and local, so none of them may be reassigned from this point
  // on.
  localRenamePlan plan(local, id, old_name, test->name, new_name, prompts);
  if (!TAMSO_TRY(plan.Resolve())) return cancelled();
  // The preview is shown even with --yes, which skips just the confirmation. Without prompts
  // neither appears.
  if (prompts.enabled) {
    printRenamePreview("test", test->name, new_name, id, plan.applyAlias(), plan.applyFile());
    if (!prompts.yes && !TAMSO_TRY(confirmRename())) return cancelled();
  }
  // The point of no return: after this the service has the new name, and later failures concern
  // the local file.
  const sync::RemoteRename renamed = TAMSO_TRY(renameRemoteTest(ctx, client, id, *test, new_name));
  TAMSO_TRY(plan.Apply(renamed));
  plan.PrintSummary();
  return base::Ok();
}

}  // namespace

// Leaves out local tests without a remote id, so a missing alias can mean an unlinked file as well
// as no file.
aliasTable renameAliasTable(const localTestSet& tests) {
  aliasTable table;
  for (const auto& [alias, t] : tests) {
    if (!t.Meta.RemoteID.empty()) table[alias] = t.Meta.RemoteID;
  }
  return table;
}

std::vector<std::string> aliasesForRemoteID(const aliasTable& table, std::string_view test_id) {
  std::vector<std::string> out;
  for (const auto& [alias, id] : table) {
    if (id == test_id) out.push_back(alias);
  }
  return out;  // the map's order is byte order
}

// Matches on the id stored in the file, so an empty test_id would return the unlinked files.
// Callers pass an id that has been resolved.
std::vector<std::string> localAliasesForRemoteID(const localTestSet& tests,
                                                 std::string_view test_id) {
  std::vector<std::string> out;
  for (const auto& [alias, t] : tests) {
    if (t.Meta.RemoteID == test_id) out.push_back(alias);
  }
  return out;
}

// Prefers the name the user typed, then the remote name, then a sole alias with the id. With login
// and login-old both on test 7, the typed name login settles it; given the id 7 and a remote name
// that is neither alias, the answer is an empty alias marked ambiguous.
aliasChoice chooseAliasForTestRename(const aliasTable& table, std::string_view old_name_or_id,
                                     std::string_view remote_name, std::string_view test_id) {
  if (table.empty()) return {};
  for (std::string_view candidate : {old_name_or_id, remote_name}) {
    auto it = table.find(std::string(candidate));
    // The id must match too, or an alias that happens to have the same name but belongs to another
    // test would be renamed.
    if (it != table.end() && it->second == test_id) return {it->first, false};
  }
  std::vector<std::string> aliases = aliasesForRemoteID(table, test_id);
  if (aliases.size() == 1) return {aliases.front(), false};
  if (aliases.size() > 1) return {"", true};
  return {};
}

// Starts from the alias already chosen, so that alias and file normally agree, and falls back to
// the names and then to the id.
aliasChoice chooseLocalFileForTestRename(const localTestSet& tests, std::string_view alias,
                                         std::string_view old_name_or_id,
                                         std::string_view remote_name, std::string_view test_id) {
  if (tests.empty()) return {};
  if (!alias.empty()) {
    auto it = tests.find(std::string(alias));
    // Accepts a file without a remote id on the strength of the alias alone. The name candidates
    // further down must carry the test's id.
    if (it != tests.end() &&
        (it->second.Meta.RemoteID.empty() || it->second.Meta.RemoteID == test_id)) {
      return {it->first, false};
    }
  }
  for (std::string_view candidate : {old_name_or_id, remote_name}) {
    if (candidate.empty()) continue;
    auto it = tests.find(std::string(candidate));
    if (it != tests.end() && it->second.Meta.RemoteID == test_id) return {it->first, false};
  }
  std::vector<std::string> files = localAliasesForRemoteID(tests, test_id);
  if (files.empty()) return {};
  // Unlike the alias choice, several matches still return the first one, with the flag set: files
  // a and b give a and true. The caller can start from that file but has to settle the ambiguity
  // before changing it.
  return {files.front(), files.size() > 1};
}

// Up to two arguments are accepted, so a missing one gets through to runRenameTest, which knows
// whether prompts can run.
std::unique_ptr<cli::Command> newTestRenameCmd() {
  auto opts = std::make_shared<renameTestOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "rename [old-name|id] [new-name]",
      .short_help = "Rename a test without recreating it",
      .long_help =
          "Rename a test on Tamso. The remote test ID, and with it the execution history,\n"
          "is kept; the project's local test file follows the new name.\n"
          "\n"
          "Run with no arguments in a terminal to be prompted for the test and the new name.",
      .example = "  tamso test rename login-flow sign-in-flow\n"
                 "  tamso test rename login-flow sign-in-flow --non-interactive\n"
                 "  tamso test rename",
      .args = cli::MaximumNArgs(2),
      .run = withOptions(opts, runRenameTest),
  });
  cmd->Flags().Bool("non-interactive", false, "Disable prompts; requires both positional args",
                    &opts->non_interactive);
  cmd->Flags().Bool("yes", false, "Auto-accept default rename prompts", &opts->yes).Short('y');
  return cmd;
}

}  // namespace tamso::cmd
