/*
 * Turns a ConfigError into one sentence that says what is wrong, where, and which command to run
 * next. The error's code is tried first; a code without a sentence of its own falls back to the
 * stage at which loading or writing failed, and that step has an answer for any stage. An error
 * that holds no ConfigError passes through with its text unchanged. The suggested commands are
 * built for the directory given to the invocation, so they refer to the same project. The
 * overloads that take a command fetch that directory and the replaceable steps from it and forward
 * to the ones that do the work.
 */
#include "cmd/config_sentences/config_sentences.h"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "analytics/errors.h"
#include "auth/manager.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "platform/fs/fs.h"
#include "platform/fs/working_dir.h"

namespace tamso::cmd {

namespace {

// Exact, case-sensitive comparison, used for error codes and for stage names alike.
bool codeIn(const std::string& code, std::initializer_list<std::string_view> codes) {
  for (std::string_view c : codes) {
    if (code == c) return true;
  }
  return false;
}

}  // namespace

// Sits outside the unnamed namespaces around it, so it can be linked from other source files; the
// INIT line below is built with it as well.
base::ShownCommand initProjectRecoveryCommand(std::string_view change_directory) {
  return cliRecoveryCommandInDirectory(change_directory, {"init", "-y"});
}

namespace {

// The recovery lines of the sentences, in the directory of the invocation.
struct lines {
  // Builds the whole set for one error, including lines that the chosen sentence will not use.
  // This keeps the sentence functions free of directory handling: they pick a member and quote it.
  explicit lines(std::string_view dir)
      : PATH(cliRecoveryCommandInDirectory(dir, {"config", "path"})),
        SHOW(cliRecoveryCommandInDirectory(dir, {"config", "show"})),
        VALIDATE(cliRecoveryCommandInDirectory(dir, {"config", "validate"})),
        MIGRATE(cliRecoveryCommandInDirectory(dir, {"config", "migrate"})),
        MIGRATE_CHECK(cliRecoveryCommandInDirectory(dir, {"config", "migrate", "--check"})),
        PULL(cliRecoveryCommandInDirectory(dir, {"config", "pull"})),
        INIT(initProjectRecoveryCommand(dir)),
        INIT_FORCE(cliRecoveryCommandInDirectory(dir, {"init", "--force", "-y"})),
        DOCTOR(cliRecoveryCommandInDirectory(dir, {"doctor"})),
        // The repository goes where the program was pointed, as init does.
        GIT_INIT(gitRecoveryCommand(dir, {"init"})) {}
  base::ShownCommand PATH;
  base::ShownCommand SHOW;
  base::ShownCommand VALIDATE;
  base::ShownCommand MIGRATE;
  base::ShownCommand MIGRATE_CHECK;
  base::ShownCommand PULL;
  base::ShownCommand INIT;
  base::ShownCommand INIT_FORCE;
  base::ShownCommand DOCTOR;
  base::ShownCommand GIT_INIT;
};

std::string q(std::string_view s) {
  return base::Quote(s);
}

// A recovery line where the sentence writes it with %q, and where it writes
// it between backquotes.
std::string cq(const base::ShownCommand& line) {
  return base::ShellCommandInText(line, '"');
}
std::string bq(const base::ShownCommand& line) {
  return base::ShellCommandInText(line, '`');
}

// The codes of the migrated test aliases.
std::optional<std::string> testAliasSentence(const config::ConfigError& e, const std::string& loc,
                                             const lines& l) {
  // Covers the alias codes that codeSentence has not matched itself. loc is either empty or starts
  // with a space, so it can follow a word directly.
  const std::string& c = e.Code;
  // Here the files could not be produced or undone, so there is nothing for the user to repair
  // first: retry, then run the doctor command.
  if (codeIn(c, {"test_alias_encode_failed", "test_alias_rollback_failed"})) {
    return "Tamso could not safely materialize the migrated test alias files" + loc + "; retry " +
           cq(l.MIGRATE) + ", then run " + cq(l.DOCTOR) + " if it still fails";
  }
  // The user has to move or repair a file first, so the preview with --check comes before the real
  // migration.
  if (codeIn(c, {"test_alias_destination_invalid", "test_alias_destination_conflict"})) {
    return "a migrated test alias conflicts with the existing local test" + loc +
           "; move or repair that file, then run " + cq(l.MIGRATE_CHECK) + " and retry " +
           cq(l.MIGRATE);
  }
  if (c == "test_alias_destination_unreadable") {
    return "a migrated test alias destination could not be read" + loc +
           "; make that file readable, then run " + cq(l.MIGRATE_CHECK) + " and retry " +
           cq(l.MIGRATE);
  }
  // The sentence names the directory itself, so loc is left out.
  if (c == "test_alias_directory_conflict") {
    return ".tamso/tests conflicts with the directory required for migrated test aliases; move "
           "the conflicting path aside, then run " +
           cq(l.MIGRATE_CHECK) + " and retry " + cq(l.MIGRATE);
  }
  if (codeIn(c, {"test_alias_directory_unreadable", "test_alias_directory_create_failed"})) {
    return ".tamso/tests could not be read or created; make .tamso readable and writable, then "
           "run " +
           cq(l.MIGRATE_CHECK) + " and retry " + cq(l.MIGRATE);
  }
  // No value means the code is not an alias code known here; the caller then words the error by
  // its stage.
  return std::nullopt;
}

// Maps a code to its sentence, or to no value if it has none. The comparisons run from top to
// bottom and the first match wins. steps is needed for a single case, config_not_found, which
// searches for nested projects.
std::optional<std::string> codeSentence(const config::ConfigError& e, const std::string& loc,
                                        const lines& l, const ConfigSteps& steps) {
  const std::string& c = e.Code;
  if (c == "invalid_utf8") {
    return ".tamso/config.yaml is not valid UTF-8; run " + cq(l.PATH) +
           " to locate it, re-save it as UTF-8, then run " + cq(l.VALIDATE);
  }
  // Offers two ways out: repair the field, or replace the file. Since `init --force` replaces it,
  // the sentence asks for a backup first; the other sentences that suggest it keep that order too.
  if (c == "missing_field") {
    return ".tamso/config.yaml is missing a required field" + loc + "; run " + bq(l.PATH) +
           " to locate it, add that field, then run " + bq(l.VALIDATE) +
           "; to replace the file, back it up and run " + bq(l.INIT_FORCE);
  }
  if (c == "unknown_field") {
    return ".tamso/config.yaml contains an unsupported field" + loc + "; run " + cq(l.PATH) +
           " to locate it, remove that field, then run " + cq(l.VALIDATE);
  }
  if (c == "invalid_contract") {
    return ".tamso/config.yaml contains an invalid value" + loc + "; run " + bq(l.PATH) +
           " to locate it, correct that field, then run " + bq(l.VALIDATE) +
           "; to replace the file, back it up and run " + bq(l.INIT_FORCE);
  }
  // Different parser complaints with one remedy, so they share a sentence; loc tells them apart
  // when a path or line is known.
  if (codeIn(c, {"invalid_yaml", "invalid_mapping_key", "duplicate_mapping_key",
                 "unsupported_yaml_structure", "single_mapping_document_required"})) {
    return ".tamso/config.yaml is not a supported single YAML mapping" + loc + "; run " +
           cq(l.PATH) + " to locate and repair it, then run " + cq(l.VALIDATE) +
           "; to replace it, back it up and run " + cq(l.INIT_FORCE);
  }
  if (c == "config_too_large") {
    return ".tamso/config.yaml is too large to load" + loc +
           "; reduce it below the supported limit, then run " + cq(l.VALIDATE) +
           "; to replace it, back it up and run " + cq(l.INIT_FORCE);
  }
  // A small file can still expand past what is loaded: aliases, merge keys
  // and build settings copied into every recipe.
  if (codeIn(c, {"expanded_config_too_large", "canonical_config_too_large",
                 "normalized_config_too_large"})) {
    return "the content of .tamso/config.yaml is too large to load once expanded" + loc +
           "; reduce what it repeats (aliases, merge keys, shared build settings) below the "
           "supported limit, then run " +
           cq(l.VALIDATE) + "; to replace it, back it up and run " + cq(l.INIT_FORCE);
  }
  if (c == "config_not_found") {
    // Looked up just for this code, because it searches directories. A nested project takes
    // precedence over the advice to pull or create one, which would otherwise set up a second
    // project above it.
    std::string nested = nestedProjectConfigRecovery(steps);
    if (!nested.empty()) return nested;
    return "no .tamso/config.yaml applies to the current directory; run " + bq(l.PULL) +
           " to restore an existing Tamso project, or run " + bq(l.INIT) + " to create one";
  }
  if (c == "config_not_regular_file") {
    return ".tamso/config.yaml is not a regular file; move the conflicting path aside, then run " +
           cq(l.PULL) + " to restore it or " + cq(l.INIT) + " to create it";
  }
  if (c == "no_build_profiles") {
    return "no build profiles are configured; add a recipe under 'build.profiles.<name>.ios' or "
           "'build.profiles.<name>.android', then run " +
           cq(l.VALIDATE);
  }
  if (c == "recipe_not_runnable") {
    return "the selected build recipe is not runnable" + loc +
           "; add build commands in .tamso/config.yaml, then run " + cq(l.VALIDATE);
  }
  // The variable's name is the last path segment: a path ending in "env", "API_URL" names API_URL,
  // and loc then adds the whole dotted path.
  if (c == "environment_secret_collision") {
    return "build variable " + q(lastConfigErrorPathSegment(e)) +
           " is declared as both plaintext env and an encrypted secret" + loc +
           "; remove one declaration, then run " + cq(l.VALIDATE);
  }
  // In this code the last segment is a platform, whereas in the next one it is a profile. The code
  // that raises the error must end its path to match.
  if (c == "no_build_profile_for_platform") {
    return "no build profile configures platform " + q(lastConfigErrorPathSegment(e)) + "; run " +
           cq(l.SHOW) +
           " to list configured recipes, then add that platform recipe or retry with "
           "'--platform ios|android'";
  }
  if (c == "unknown_or_ineligible_profile") {
    return "build profile " + q(lastConfigErrorPathSegment(e)) + " is not configured; run " +
           cq(l.SHOW) +
           " to list configured profiles, then retry with '--profile <name>' and, when needed, "
           "'--platform ios|android'";
  }
  if (c == "profile_platform_not_configured") {
    // This sentence needs two names, taken from the last two segments in the order profile,
    // platform.
    profilePlatform pp = trailingConfigErrorPathSegments(e);
    return "build profile " + q(pp.profile) + " does not configure platform " + q(pp.platform) +
           "; run " + cq(l.SHOW) +
           " to list configured recipes, then retry with a supported '--profile' and "
           "'--platform' pair";
  }
  // A concurrent change calls for waiting and retrying, not for a repair. The alias code in this
  // list is answered here, before testAliasSentence gets its turn.
  if (codeIn(c, {"config_changed_during_read", "config_changed_before_write",
                 "config_changed_during_write", "test_alias_destination_changed"})) {
    return ".tamso/config.yaml changed while Tamso was using it; wait for the other writer to "
           "finish, then run " +
           cq(l.VALIDATE) + " and retry the command";
  }
  if (codeIn(c, {"mixed_config_formats", "legacy_config_requires_migration"})) {
    return "local configuration uses a legacy format; run " + bq(l.MIGRATE_CHECK) +
           " to preview the conversion, then run " + bq(l.MIGRATE);
  }
  // The git line stands between single quotes in this sentence, so it is prepared for that mark
  // and not for the double quote that cq assumes.
  if (codeIn(c, {"git_worktree_unavailable", "path_outside_git_worktree",
                 "worktree_root_unavailable", "effective_directory_outside_worktree"})) {
    return "the current directory is not a usable Git worktree; run from the project directory "
           "or pass '-C <project-dir>'; for a new repository, run " +
           base::ShellCommandInText(l.GIT_INIT, '\'') + ", then " + cq(l.INIT);
  }
  if (codeIn(c, {"effective_directory_unavailable", "effective_directory_not_directory"})) {
    return "the selected project directory is unavailable; pass '-C <project-dir>' with an "
           "existing directory, then run " +
           cq(l.VALIDATE);
  }
  // The last lookup by code. An empty result goes up to actionableLocalConfigMessage, which turns
  // to stageSentence.
  return testAliasSentence(e, loc, l);
}

// The write that failed and, by its cause, what would let it succeed.
std::string writeSentence(const config::ConfigError& e, const std::string& loc, const lines& l,
                          int cause) {
  // The message is put in brackets when there is one; an empty message leaves no empty brackets
  // behind.
  const std::string what = e.Message.empty() ? "" : " (" + e.Message + ")";
  // The default remedy covers permission errors and a cause that is unknown. ENOSPC or EDQUOT
  // (disk or quota full) and EROFS (read-only file system) replace it, because changing the file's
  // permissions would not help there.
  std::string remedy = "make the file and its .tamso directory writable";
  if (cause == ENOSPC || cause == EDQUOT) {
    remedy = "free space on the disk that holds it";
  } else if (cause == EROFS) {
    remedy = "mount the file system that holds it writable";
  }
  return ".tamso/config.yaml could not be updated" + loc + what + "; " + remedy + ", then run " +
         cq(l.VALIDATE) + " and retry the command";
}

// The fallback for codes without a sentence. Unlike codeSentence it returns text for any input, so
// an added code still gets usable advice before someone words it. cause matters for the write
// stage alone.
std::string stageSentence(const config::ConfigError& e, const std::string& loc, const lines& l,
                          int cause) {
  const std::string& s = e.Stage;
  if (s == config::kStageRead) {
    return ".tamso/config.yaml could not be read" + loc + "; run " + cq(l.PATH) +
           " to locate it, make it a readable regular file, then run " + cq(l.VALIDATE);
  }
  if (s == config::kStageWrite) return writeSentence(e, loc, l, cause);
  if (s == config::kStageSelection) {
    return "the project configuration is ambiguous" + loc + "; run " + cq(l.SHOW) +
           ", then retry with '--profile <name>' and '--platform ios|android'";
  }
  // These stages all mean that the content was read but not accepted, so the advice is to fix the
  // reported field.
  if (codeIn(s, {config::kStageContract, config::kStageValidation, config::kStageYAMLSyntax,
                 config::kStageNormalization, config::kStageClassification})) {
    return ".tamso/config.yaml is invalid" + loc + "; run " + cq(l.PATH) +
           " to locate it, fix the reported field, then run " + cq(l.VALIDATE) +
           "; to replace it, back it up and run " + cq(l.INIT_FORCE);
  }
  if (s == config::kStageLegacyTranslation) {
    return "the legacy configuration could not be migrated" + loc + "; run " + cq(l.MIGRATE_CHECK) +
           " to inspect the conversion, then retry " + cq(l.MIGRATE);
  }
  // Reached by a stage not listed above, including an empty one. As the cause is unknown, it
  // suggests a backup and a fresh file.
  return "the project configuration could not be used" + loc + "; run " + cq(l.PATH) +
         " to locate and back it up, then run " + cq(l.INIT_FORCE) + " and " + cq(l.VALIDATE);
}

}  // namespace

std::string configErrorLocation(const config::ConfigError& e) {
  // A value of the wrong shape is named as a test file's is: its line, its
  // key and what it should have been.
  if (!e.Path.empty() && e.Line >= 1 && !e.Shape.empty()) {
    return " at line " + std::to_string(e.Line) + ": " + base::text::Join(e.Path, ".") + ": " +
           e.Shape;
  }
  if (!e.Path.empty()) return " at " + base::text::Join(e.Path, ".");
  if (e.Line >= 1 && e.Column >= 1) {
    return " at line " + std::to_string(e.Line) + ", column " + std::to_string(e.Column);
  }
  if (e.Line >= 1) return " at line " + std::to_string(e.Line);
  return "";
}

// An empty path gives an empty string; back() on an empty vector would be undefined behaviour.
std::string lastConfigErrorPathSegment(const config::ConfigError& e) {
  return e.Path.empty() ? "" : e.Path.back();
}

// Reads from the end, so the depth of the path does not matter: "build", "profiles", "dev", "ios"
// gives dev and ios. A single segment is taken as the platform with an empty profile, and an empty
// path leaves both empty.
profilePlatform trailingConfigErrorPathSegments(const config::ConfigError& e) {
  if (e.Path.size() >= 2) return {e.Path[e.Path.size() - 2], e.Path.back()};
  if (e.Path.size() == 1) return {"", e.Path[0]};
  return {};
}

// A best-effort hint: if the working directory or the search fails, the result is "", the same as
// finding no nested project, and the caller goes on with its general sentence. The original error
// is therefore not hidden by a failed search.
std::string nestedProjectConfigRecovery(const ConfigSteps& steps) {
  auto wd = steps.workingDirectory();
  if (!wd.ok()) return "";
  auto roots = steps.findNestedProjectRoots(*wd);
  if (!roots.ok() || roots->empty()) return "";
  std::vector<base::ShownCommand> commands;
  for (const auto& root : *roots)
    commands.push_back(cliRecoveryCommandInDirectory(root, {"config", "path"}));
  // One project gets a direct command. With several, the commands are joined with " or " and the
  // choice is left to the user: two roots give "A or B".
  if (commands.size() == 1) {
    return "no .tamso/config.yaml applies to the current directory, but a nested Tamso project "
           "exists; run " +
           cq(commands[0]) + " to select it";
  }
  std::vector<std::string> shown;
  for (const base::ShownCommand& c : commands)
    shown.push_back(c.Shown());
  return "no .tamso/config.yaml applies to the current directory; select one nested Tamso "
         "project with " +
         base::text::Join(shown, " or ");
}

base::Error actionableLocalConfigMessage(const base::Error& err, std::string_view change_directory,
                                         const ConfigSteps& steps) {
  const config::ConfigError* e = config::AsConfigError(err);
  // Lets callers pass any error without checking its kind first.
  if (e == nullptr) return err;
  lines l(change_directory);
  std::string loc = configErrorLocation(*e);
  // The code is more precise than the stage, so it is asked first.
  if (auto sentence = codeSentence(*e, loc, l, steps)) return base::Error(*sentence);
  // The errno is looked up in the whole error passed in, not in the ConfigError alone, and picks
  // the remedy when a write has failed.
  return base::Error(stageSentence(*e, loc, l, platform::fs::Errno(err)));
}

// The wrapping applies to every error given, also to one without a ConfigError, whose text stays
// as it was. The user sees the sentence; the fixed diagnostic goes with it because the sentence
// may contain names and paths from the project.
base::Error actionableLocalConfigError(const base::Error& err, std::string_view change_directory,
                                       const ConfigSteps& steps) {
  return analytics::WithSafeDiagnostic(actionableLocalConfigMessage(err, change_directory, steps),
                                       "project configuration could not be used");
}

// Takes the directory from the command's root flags, so the suggested commands carry the one the
// user chose.
base::Error actionableLocalConfigMessage(const cli::Command& cmd, const base::Error& err) {
  return actionableLocalConfigMessage(err, rootFlags(cmd).chdir, services(cmd).configSteps);
}

// For callers that hold a result which may be no error: an empty optional stays empty, so success
// is not turned into a failure.
std::optional<base::Error> actionableLocalConfigMessage(const cli::Command& cmd,
                                                        const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return actionableLocalConfigMessage(cmd, *err);
}

// The form used by the `config` handlers that have a command at hand; it supplies the same
// directory and steps as the message form.
base::Error actionableLocalConfigError(const cli::Command& cmd, const base::Error& err) {
  return actionableLocalConfigError(err, rootFlags(cmd).chdir, services(cmd).configSteps);
}

// Keeps an empty optional empty, like the message form, and wraps a present error for telemetry.
std::optional<base::Error> actionableLocalConfigError(const cli::Command& cmd,
                                                      const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  return actionableLocalConfigError(cmd, *err);
}

}  // namespace tamso::cmd
