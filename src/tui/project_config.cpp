// The project-configuration state of the working directory and the
// recoveries the hub offers for a failing configuration.
#include "tui/project_config.h"

#include <algorithm>
#include <set>

#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "config/config_error.h"
#include "config/project_context.h"
#include "projectpublication/projectpublication.h"
#include "tui/hub.h"

namespace tamso::tui {

namespace {

// A command line in a sentence that writes it between single quotes.
std::string shownCommand(const base::ShownCommand& command) {
  return base::ShellCommandInText(command, '\'');
}

}  // namespace

// A recovery counts as showable only when every command in it is, including PreviewCommand, which
// recoveryText never prints. One command that cannot be pasted therefore hides all of them, so the
// user never gets half a plan.
bool pasteablePlan(const projectConfigRecovery& r) {
  auto fine = [](const base::ShownCommand& c) { return c.Pasteable(); };
  return fine(r.Command) && fine(r.AlternativeCommand) && fine(r.PreviewCommand) &&
         std::all_of(r.CandidateCommands.begin(), r.CandidateCommands.end(), fine);
}

namespace {

// The plan in one line, its commands joined to the summary by the given
// separator; a plan whose commands cannot be shown says so instead.
std::string recoveryText(const projectConfigRecovery& r, bool health_row) {
  // This test comes before any command is formatted, so the later branches can rely on every
  // command being showable. The summary is kept either way.
  if (!pasteablePlan(r)) return r.Summary + " " + std::string(base::kUnshownCommand);
  std::string_view sep = health_row ? " — " : "; ";
  // Candidates take precedence: when a recovery lists them, Command and AlternativeCommand are not
  // looked at. The health row joins them with " or ", the error text with commas after a request
  // to choose one.
  if (!r.CandidateCommands.empty()) {
    std::vector<std::string> candidates;
    for (const base::ShownCommand& c : r.CandidateCommands)
      candidates.push_back(shownCommand(c));
    if (health_row) return r.Summary + " — " + base::text::Join(candidates, " or ");
    return r.Summary + "; choose one project command: " + base::text::Join(candidates, ", ");
  }
  // A recovery without a command is just its summary, with no separator left hanging at the end.
  if (r.Command.Empty()) return r.Summary;
  // The wording about restoring or creating a project is fixed here, so AlternativeCommand only
  // suits recoveries where Command restores a project and the alternative makes a new one, as with
  // config_not_found.
  if (!r.AlternativeCommand.Empty()) {
    return r.Summary + std::string(sep) + "run " + shownCommand(r.Command) +
           " to restore an existing project, or " + shownCommand(r.AlternativeCommand) +
           " to create a new one";
  }
  return r.Summary + std::string(sep) + "run " + shownCommand(r.Command);
}

}  // namespace

std::string projectConfigRecoveryError::Text() const {
  return recoveryText(recovery, false);
}

// currentProjectConfigStatus builds this error only after at least one root was found, so the two
// wordings stand for exactly one root and for several. The roots themselves are not printed;
// projectConfigRecoveryForError turns them into commands.
std::string nestedProjectSelectionError::Text() const {
  if (Roots.size() == 1) {
    return "a Tamso project exists below " + base::Quote(WorkingDirectory) +
           " and must be selected explicitly";
  }
  return "multiple Tamso projects exist below " + base::Quote(WorkingDirectory) +
         " and one must be selected explicitly";
}

base::ShownCommand projectConfigCommand(std::string_view root,
                                        const std::vector<std::string>& args) {
  base::ShownCommand command = base::ShownCommand::Of("tamso");
  // Trimming only decides whether the root is blank; the root is passed on as given. Root "/w/app"
  // with {"config", "pull"} gives tamso -C /w/app config pull, while root " " gives tamso config
  // pull.
  if (!base::text::TrimSpace(root).empty()) command.Arg("-C").Arg(root);
  return command.Args(args);
}

base::ShownCommand projectConfigGitInitCommand(std::string_view dir) {
  base::ShownCommand git = base::ShownCommand::Of("git");
  if (!base::text::TrimSpace(dir).empty()) git.Arg("-C").Arg(dir);
  git.Arg("init");
  // The directory is given to both halves, because git's -C changes the directory for git alone
  // and the tamso command after it would otherwise run where the shell stands.
  return git.AndThen(projectConfigCommand(dir, {"init", "-y"}));
}

projectConfigRecovery nestedProjectConfigRecovery(const std::vector<std::string>& roots) {
  projectConfigRecovery r;
  r.Summary = roots.size() == 1 ? "Open the nested Tamso project"
                                : "Select the nested Tamso project to open";
  // One command per root, in the order given, with no arguments after -C <root>. Command stays
  // empty, so recoveryText takes its candidate branch, and Action stays empty too.
  for (const std::string& root : roots)
    r.CandidateCommands.push_back(projectConfigCommand(root, {}));
  return r;
}

std::optional<projectConfigRecovery> projectConfigRecoveryForError(
    const std::optional<base::Error>& err, std::string_view command_root) {
  if (!err) return std::nullopt;
  // A recovery already attached is returned as it is, so command_root has no effect on it. This
  // comes first because such an error keeps its cause reachable, and the checks below could
  // otherwise derive a new recovery from that cause.
  if (const auto* carried = base::As<projectConfigRecoveryError>(*err)) return carried->recovery;
  if (const auto* nested = base::As<nestedProjectSelectionError>(*err)) {
    return nestedProjectConfigRecovery(nested->Roots);
  }
  if (const auto* ambiguous = base::As<config::AmbiguousProjectRootsError>(*err)) {
    return nestedProjectConfigRecovery(ambiguous->Roots);
  }
  if (const auto* pub = projectpublication::AsError(*err);
      pub && pub->Code == projectpublication::kProjectRemoved) {
    projectConfigRecovery r;
    r.Summary =
        "This Tamso project was deleted; the local configuration still works for local-only "
        "commands, but it cannot synchronize; create a replacement project at the intended root "
        "in GitHub settings";
    // The angle brackets mark a place the user fills in. command_root is not used, since the
    // summary asks for a replacement project at a root the user picks.
    r.Command = "tamso -C <replacement-root> config pull";
    return r;
  }
  // An error that is none of the kinds above and carries no config error has no recovery; callers
  // then keep the error unchanged or use their own wording.
  const config::ConfigError* ce = config::AsConfigError(*err);
  if (ce == nullptr) return std::nullopt;
  projectConfigRecovery r;
  const std::string& code = ce->Code;
  if (code == "config_not_found") {
    r.Summary = "Project configuration file is missing";
    r.Command = projectConfigCommand(command_root, {"config", "pull"});
    r.AlternativeCommand = projectConfigCommand(command_root, {"init"});
    r.Action = "initialize_project";
  } else if (code == "legacy_config_requires_migration" || code == "mixed_config_formats") {
    r.Summary = "Local configuration uses the legacy format";
    r.Command = projectConfigCommand(command_root, {"config", "migrate"});
    r.PreviewCommand = projectConfigCommand(command_root, {"config", "migrate", "--check"});
    r.Action = "migrate_project";
  } else if (code == "git_worktree_unavailable" || code == "path_outside_git_worktree" ||
             code == "git_worktree_lookup_timed_out") {
    // The summary ends in a purpose clause so that the "run ..." which recoveryText appends
    // completes the sentence.
    r.Summary =
        "Run Tamso from a Git project root; to make the selected directory a new repository";
    r.Command = projectConfigGitInitCommand(command_root);
  } else {
    // Every config code not named above lands here, so a newly introduced code gets the validate
    // command until it has its own branch.
    r.Summary = "Project configuration is invalid";
    r.Command = projectConfigCommand(command_root, {"config", "validate"});
  }
  return r;
}

std::optional<projectConfigRecovery> projectConfigRecoveryForStatus(
    const std::optional<base::Error>& err, const projectConfigStatus& status) {
  // Candidate roots win over err, even when err is empty or describes something else.
  if (!status.CandidateRoots.empty()) return nestedProjectConfigRecovery(status.CandidateRoots);
  return projectConfigRecoveryForError(err, status.CommandRoot);
}

base::Error actionableProjectConfigError(const base::Error& err, std::string_view command_root) {
  // Returning early keeps repeated calls from wrapping an error twice. Otherwise the recovery is
  // wrapped around err, which stays on as the cause.
  if (base::As<projectConfigRecoveryError>(err)) return err;
  auto recovery = projectConfigRecoveryForError(err, command_root);
  if (!recovery) return err;
  return base::Error::Of(projectConfigRecoveryError{*recovery}, err);
}

// Scans for the first -C or --chdir with a non-blank value. The value is only tested, never
// returned: with {"-C", "../app"} and working directory "/w/app" the result is "/w/app", so
// suggested commands do not depend on a relative path.
std::string commandRootFromArgs(const std::vector<std::string>& args,
                                const std::string& working_directory) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::string_view value;
    if (a == "-C" || a == "--chdir") {
      // A flag that is the last argument leaves value blank, and the scan goes on to its end.
      if (i + 1 < args.size()) value = args[i + 1];
    } else if (a.starts_with("--chdir=")) {
      value = a.substr(8);
    } else if (a.starts_with("-C") && !a.starts_with("--")) {
      value = a.substr(2);
    } else if (a == "--") {
      // Arguments after a bare "--" are operands, so a -C among them does not count.
      break;
    }
    if (!base::text::TrimSpace(value).empty()) return working_directory;
  }
  return "";
}

// Works in stages: working directory, config file, nested projects if there is no file, then the
// project itself. Each failure returns at once with State and Err set, and the fields filled by
// earlier stages remain, so a caller may find WorkingDirectory or ConfigPath set in a failed
// status.
projectConfigStatus currentProjectConfigStatus(const HubServices& services) {
  projectConfigStatus status;
  auto wd = services.workingDirectory();
  if (!wd.ok()) {
    status.State = "unavailable";
    status.Err = wd.error();
    return status;
  }
  status.WorkingDirectory = *wd;
  if (services.programArgs) status.CommandRoot = commandRootFromArgs(services.programArgs(), *wd);
  auto file = config::ResolveConfigFileContext(*wd, "");
  if (!file.ok()) {
    const config::ConfigError* ce = config::AsConfigError(file.error());
    // Only a missing file leads to the search below the directory. Any other failure says nothing
    // about whether a project exists, so it is reported as unavailable.
    if (ce == nullptr || ce->Code != "config_not_found") {
      status.State = "unavailable";
      status.Err = file.error();
      return status;
    }
    auto roots = config::FindNestedProjectRoots(*wd);
    if (!roots.ok()) {
      status.State = "unavailable";
      status.Err = roots.error();
      return status;
    }
    if (roots->empty()) {
      status.State = "missing";
      // The original lookup error is kept because its config_not_found code is what makes
      // projectConfigRecoveryForError offer config pull and init.
      status.Err = file.error();
      return status;
    }
    status.State = "selection_required";
    status.CandidateRoots = *roots;
    // Sorting comes before the error is built, so the error's copy of the roots and CandidateRoots
    // have the same order, and so do the commands made from either.
    std::sort(status.CandidateRoots.begin(), status.CandidateRoots.end());
    status.Err = base::Error::Of(nestedProjectSelectionError{*wd, status.CandidateRoots});
    return status;
  }
  // Set before the project is resolved, so the legacy and invalid states still tell which file is
  // at fault.
  status.ConfigPath = file->ConfigPath;
  auto project = config::ResolveProjectContext(*wd, "");
  if (!project.ok()) {
    const config::ConfigError* ce = config::AsConfigError(project.error());
    // These are the same two codes for which projectConfigRecoveryForError suggests config
    // migrate; keep both places in step.
    bool legacy = ce != nullptr && (ce->Code == "legacy_config_requires_migration" ||
                                    ce->Code == "mixed_config_formats");
    status.State = legacy ? "legacy" : "invalid";
    status.Err = project.error();
    return status;
  }
  status.State = "configured";
  status.Project = std::make_shared<const config::ProjectContext>(std::move(*project));
  return status;
}

healthDiagnostic projectConfigHealthDiagnostic(const base::Error& err,
                                               std::string_view command_root) {
  healthDiagnostic d;
  if (const config::ConfigError* ce = config::AsConfigError(err)) d.Code = ce->Code;
  // Both kinds of nested-project error report one code, replacing whatever config code was set
  // just above.
  if (base::As<nestedProjectSelectionError>(err) ||
      base::As<config::AmbiguousProjectRootsError>(err)) {
    d.Code = "nested_project_selection_required";
  }
  if (auto recovery = projectConfigRecoveryForError(err, command_root)) {
    d.Message = recoveryText(*recovery, true);
  } else {
    // Reached when no recovery applies, for example for an error without a config code; d.Code is
    // then empty but the message still names a command.
    d.Message = "Project config is invalid — run " +
                shownCommand(projectConfigCommand(command_root, {"config", "validate"}));
  }
  return d;
}

std::vector<std::string> canonicalConfiguredAppIDs(const config::ProjectContext* project) {
  if (project == nullptr) return {};
  // The set both removes duplicates and sorts: " b ", "a", "b" and a blank id come out as "a",
  // "b". Trimming happens before insertion, so ids that differ only in outer spaces count as one.
  std::set<std::string> ids;
  for (const auto& profile : project->Aggregate.Profiles) {
    for (const auto& configuration : profile.Configurations) {
      if (!configuration.AppID) continue;
      std::string id(base::text::TrimSpace(*configuration.AppID));
      if (!id.empty()) ids.insert(std::move(id));
    }
  }
  return {ids.begin(), ids.end()};
}

}  // namespace tamso::tui
