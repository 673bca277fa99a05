// `test rename`: renames a test on the service under its version check and
// brings the project's local test file along (its test name, and its file
// name when the local alias changes).
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "api/client.h"
#include "api/tests.h"
#include "base/gotext.h"
#include "base/text.h"
#include "cmd/cmd.h"
#include "cmd/services.h"
#include "cmd/config_sentences.h"
#include "cmd/helpers.h"
#include "cmd/rename_prompts.h"
#include "cmd/run/run_cmd.h"
#include "cmd/service_client.h"
#include "cmd/test/test_cmds.h"
#include "cmd/test/test_settings.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "ui/ui.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

constexpr int kRenameListLimit = 200;

base::Result<std::string> promptChoiceWithDefault(std::string_view message,
                                                  const std::vector<ui::SelectOption>& options,
                                                  int default_index, bool auto_yes) {
  if (options.empty()) return base::Error("no options provided");
  if (auto_yes) {
    if (default_index < 0 || default_index >= static_cast<int>(options.size())) default_index = 0;
    return options[static_cast<size_t>(default_index)].Value;
  }
  auto chosen = ui::Select(message, options, default_index);
  if (!chosen.ok()) return base::Error("selection cancelled");
  return chosen->Value;
}

base::Result<std::string> promptSelectAlias(std::string_view message,
                                            const std::vector<std::string>& aliases) {
  if (aliases.empty()) return base::Error("no aliases to choose from");
  std::vector<ui::SelectOption> options;
  for (const std::string& a : aliases)
    options.push_back({a, a, ""});
  auto chosen = ui::Select(message, options, 0);
  if (!chosen.ok()) return base::Error("selection cancelled");
  return chosen->Value;
}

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

bool noProjectError(const base::Error& err) {
  const config::ConfigError* e = base::As<config::ConfigError>(err);
  return e && (e->Code == "git_worktree_unavailable" || e->Code == "config_not_found");
}

base::Result<std::optional<config::ProjectContext>> resolveOptionalRenameProject(
    const std::string& wd) {
  auto project = config::ResolveProjectContext(wd, "");
  if (project.ok()) return std::optional<config::ProjectContext>(std::move(*project));
  if (noProjectError(project.error())) return std::optional<config::ProjectContext>();
  return actionableLocalConfigError(project.error());
}

struct renameTarget {
  std::string id;
  std::string label;
};

base::Result<renameTarget> selectTestRenameTarget(const base::Context& ctx,
                                                  const std::string& tests_dir,
                                                  const api::Client& client) {
  ui::StartSpinner("Fetching tests...");
  auto page = client.ListOrgTests(ctx, kRenameListLimit, 0);
  ui::StopSpinner();
  if (!page.ok()) return base::Error::Wrap("failed to list tests", page.error());
  if (page->tests.empty()) return base::Error("no tests found in organization");

  std::map<std::string, std::vector<std::string>> aliases_by_id;
  if (!tests_dir.empty()) {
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
  for (const api::SimpleTest& t : page->tests) {
    std::vector<std::string> aliases = aliases_by_id[t.id];
    std::sort(aliases.begin(), aliases.end());
    std::string description =
        fmt::format("Remote: {} | Platform: {} | ID: {}", t.name, t.platform, t.id);
    if (!aliases.empty()) {
      description = fmt::format("Aliases: {} | {}", base::text::Join(aliases, ", "), description);
    }
    items.push_back({aliases.empty() ? t.name : aliases.front(), description, t.id});
  }
  std::sort(items.begin(), items.end(), [](const item& a, const item& b) {
    std::string la = base::text::ToLower(a.label), lb = base::text::ToLower(b.label);
    if (la != lb) return la < lb;
    return a.id < b.id;
  });
  std::vector<ui::SelectOption> options;
  for (const item& i : items)
    options.push_back({i.label, i.id, i.description});
  auto chosen = ui::Select("Select a test to rename:", options, 0);
  if (!chosen.ok()) return base::Error("selection cancelled");
  return renameTarget{chosen->Value, items[static_cast<size_t>(chosen->Index)].label};
}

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

base::Status cancelled() {
  ui::PrintInfo("Cancelled");
  return base::Ok();
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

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
  ui::PrintNextSteps({{"Run renamed test:", "tamso test run " + new_name},
                      {"List remote tests:", "tamso test remote"}});
}

base::Status runRenameTest(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string old_name = args.size() > 0 ? args[0] : "";
  std::string new_name = args.size() > 1 ? args[1] : "";
  const bool prompts = renamePromptsEnabled(renameNonInteractive);
  if ((old_name.empty() || new_name.empty()) && !prompts) {
    return base::Error(
        "missing required arguments: <old-name|id> <new-name> (or run in a TTY for guided "
        "prompts)");
  }
  configAndClient cc = TAMSO_TRY(services(cmd).loadConfigAndClient(boolFlag(cmd, "dev")));
  const api::Client& client = cc.client;
  const base::Context& ctx = cmd.Context();

  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  auto project = resolveOptionalRenameProject(cwd.string());
  if (!project.ok()) {
    return base::Error::Wrap("cannot inspect local project before renaming test", project.error());
  }
  std::string tests_dir;
  localTestSet local;
  if (*project) {
    tests_dir = (*project)->TestsDir;
    auto loaded = config::LoadLocalTests(tests_dir);
    if (!loaded.ok()) {
      return base::Error::Wrap("cannot load local tests before renaming test", loaded.error());
    }
    local = std::move(*loaded);
  }

  if (old_name.empty()) {
    renameTarget target = TAMSO_TRY(selectTestRenameTarget(ctx, tests_dir, client));
    ui::PrintInfo("Selected test: {}", target.label);
    old_name = target.id;
  }

  auto resolved = resolveTestIDForChange(ctx, old_name, client);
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
  const std::string remote_name = test->name;

  if (new_name.empty()) {
    new_name = TAMSO_TRY(promptForRenameName("test", sanitizeNameForAlias(remote_name)));
  }
  if (auto valid = validateResourceName(new_name, "test"); !valid.ok()) {
    ui::PrintError("{}", valid.error().text());
    return valid.error();
  }

  ui::StartSpinner("Checking name availability...");
  auto page = client.ListOrgTests(ctx, kRenameListLimit, 0);
  ui::StopSpinner();
  if (page.ok()) {
    for (const api::SimpleTest& t : page->tests) {
      if (t.id != id && t.name == new_name) {
        base::Error taken(fmt::format("a different test already uses name {} (id: {})",
                                      base::Quote(new_name), t.id));
        ui::PrintError("{}", taken.text());
        return taken;
      }
    }
  }

  const aliasTable table = renameAliasTable(local);
  aliasChoice alias = chooseAliasForTestRename(table, old_name, remote_name, id);
  aliasChoice file = chooseLocalFileForTestRename(local, alias.alias, old_name, remote_name, id);
  std::string alias_to_rename = alias.alias;
  std::string file_alias = file.alias;
  bool apply_alias = !alias_to_rename.empty() && alias_to_rename != new_name;
  bool apply_file = !file_alias.empty();

  if (alias.ambiguous) {
    if (!prompts) {
      return base::Error(fmt::format(
          "multiple local aliases map to this test ({}). Run interactively to choose resolution",
          base::text::Join(aliasesForRemoteID(table, id), ", ")));
    }
    std::string choice = TAMSO_TRY(promptChoiceWithDefault(
        "Multiple local aliases map to this test. Choose action:", severalAliasesOptions(), 0,
        renameYes));
    if (choice == "abort") return cancelled();
    if (choice == "remote-only") {
      apply_alias = apply_file = false;
    } else if (choice == "choose-alias") {
      std::string chosen =
          TAMSO_TRY(promptSelectAlias("Choose alias to rename:", aliasesForRemoteID(table, id)));
      alias_to_rename = file_alias = chosen;
      apply_alias = chosen != new_name;
      apply_file = true;
    }
  }

  if (apply_alias) {
    if (auto other = table.find(new_name); other != table.end() && other->second != id) {
      if (!prompts) {
        return base::Error(fmt::format("local alias {} already points to a different test ({})",
                                       base::Quote(new_name), other->second));
      }
      std::string choice = TAMSO_TRY(promptChoiceWithDefault(
          fmt::format("Local alias {} already maps to another test. Choose action:",
                      base::Quote(new_name)),
          aliasConflictOptions(), 0, renameYes));
      if (choice == "abort") return cancelled();
      apply_alias = apply_file = false;
    }
  }

  if (file.ambiguous && apply_file) {
    const std::vector<std::string> files = localAliasesForRemoteID(local, id);
    if (!prompts) {
      return base::Error(fmt::format(
          "multiple local files map to this test ({}). Run interactively to choose resolution",
          base::text::Join(files, ", ")));
    }
    std::string choice = TAMSO_TRY(promptChoiceWithDefault(
        "Multiple local test files map to this test. Choose action:", severalFilesOptions(), 0,
        renameYes));
    if (choice == "abort") return cancelled();
    if (choice == "alias-only") {
      apply_file = false;
    } else if (choice == "remote-only") {
      apply_alias = apply_file = false;
    } else if (choice == "choose-file") {
      file_alias = TAMSO_TRY(promptSelectAlias("Choose local file to update:", files));
    }
  }

  std::string destination = file_alias;
  if (apply_file && (apply_alias || alias_to_rename.empty())) destination = new_name;

  if (apply_file && !destination.empty() && !tests_dir.empty()) {
    auto dest_path = util::SafeTestPath(tests_dir, destination);
    auto src_path = util::SafeTestPath(tests_dir, file_alias);
    if (dest_path.ok()) {
      for (const auto& [a, t] : local) {
        auto path = util::SafeTestPath(tests_dir, a);
        if (!path.ok() || *path != *dest_path) continue;
        if (src_path.ok() && sameFile(*path, *src_path)) continue;
        if (!t.Meta.RemoteID.empty() && t.Meta.RemoteID == id) continue;
        if (!prompts) {
          return base::Error(fmt::format("local file already exists for {} at .tamso/tests/{}.yaml",
                                         base::Quote(destination), destination));
        }
        std::string choice = TAMSO_TRY(promptChoiceWithDefault(
            fmt::format("Local file .tamso/tests/{}.yaml belongs to another test. Choose action:",
                        destination),
            destinationConflictOptions(), 0, renameYes));
        if (choice == "abort") return cancelled();
        if (choice == "alias-only") {
          apply_file = false;
        } else {
          apply_alias = apply_file = false;
        }
        break;
      }
    }
  }

  if (prompts) {
    printRenamePreview("test", remote_name, new_name, id, apply_alias, apply_file);
    if (!renameYes) {
      bool yes = TAMSO_TRY(confirmRename());
      if (!yes) return cancelled();
    }
  }

  if (remote_name == new_name) {
    ui::PrintInfo("Remote test is already named '{}'", new_name);
  } else {
    ui::StartSpinner("Renaming test on Tamso...");
    api::UpdateTestRequest req;
    req.TestID = id;
    req.name = new_name;
    req.expected_version = test->version;
    auto updated = client.UpdateTest(ctx, req);
    ui::StopSpinner();
    if (!updated.ok()) {
      ui::PrintError("Failed to rename test on remote: {}", updated.error().text());
      return updated.error();
    }
    ui::PrintSuccess("Remote renamed: {} -> {}", remote_name, new_name);
  }

  auto source = local.find(file_alias);
  if (apply_file && !file_alias.empty() && source != local.end()) {
    config::LocalTest updated = source->second;
    updated.Test.Metadata.Name = new_name;
    auto src_path = util::SafeTestPath(tests_dir, file_alias);
    if (!src_path.ok()) {
      ui::PrintWarning("Renamed remotely, but local alias is invalid: {}", src_path.error().text());
      return base::Ok();
    }
    auto dest_path = util::SafeTestPath(tests_dir, destination);
    if (!dest_path.ok()) {
      ui::PrintWarning("Renamed remotely, but destination alias is invalid: {}",
                       dest_path.error().text());
      return base::Ok();
    }
    std::filesystem::create_directories(tests_dir, ec);
    if (ec) {
      ui::PrintWarning("Renamed remotely, but failed to prepare .tamso/tests directory: {}",
                       ec.message());
    } else if (auto saved = config::SaveLocalTest(*dest_path, updated); !saved.ok()) {
      ui::PrintWarning("Renamed remotely, but failed to save local test file: {}",
                       saved.error().text());
    } else if (*src_path == *dest_path) {
      ui::PrintSuccess("Updated local test metadata name");
    } else if (!std::filesystem::remove(*src_path, ec) && ec) {
      ui::PrintWarning("Renamed remotely, but failed to remove old local file {}: {}", *src_path,
                       ec.message());
    } else {
      ui::PrintSuccess("Renamed local file: {}.yaml -> {}.yaml", file_alias, destination);
    }
  } else if (apply_alias) {
    ui::PrintInfo("Remote renamed; local file not changed (alias-only mode)");
  }

  printSummary(alias.ambiguous, file.ambiguous, apply_alias, apply_file, new_name, id);
  return base::Ok();
}

}  // namespace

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

std::vector<std::string> localAliasesForRemoteID(const localTestSet& tests,
                                                 std::string_view test_id) {
  std::vector<std::string> out;
  for (const auto& [alias, t] : tests) {
    if (t.Meta.RemoteID == test_id) out.push_back(alias);
  }
  return out;
}

aliasChoice chooseAliasForTestRename(const aliasTable& table, std::string_view old_name_or_id,
                                     std::string_view remote_name, std::string_view test_id) {
  if (table.empty()) return {};
  for (std::string_view candidate : {old_name_or_id, remote_name}) {
    auto it = table.find(std::string(candidate));
    if (it != table.end() && it->second == test_id) return {it->first, false};
  }
  std::vector<std::string> aliases = aliasesForRemoteID(table, test_id);
  if (aliases.size() == 1) return {aliases.front(), false};
  if (aliases.size() > 1) return {"", true};
  return {};
}

aliasChoice chooseLocalFileForTestRename(const localTestSet& tests, std::string_view alias,
                                         std::string_view old_name_or_id,
                                         std::string_view remote_name, std::string_view test_id) {
  if (tests.empty()) return {};
  if (!alias.empty()) {
    auto it = tests.find(std::string(alias));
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
  return {files.front(), files.size() > 1};
}

std::unique_ptr<cli::Command> newTestRenameCmd() {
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
      .run = runRenameTest,
  });
  cmd->Flags().Bool("non-interactive", false, "Disable prompts; requires both positional args",
                    &renameNonInteractive);
  cmd->Flags().Bool("yes", false, "Auto-accept default rename prompts", &renameYes).Short('y');
  return cmd;
}

}  // namespace tamso::cmd
