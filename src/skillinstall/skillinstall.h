// Agent skill packages on disk: the shared store .agents/skills with one
// relative Claude compatibility link per skill, or independent copies per
// agent; staged writes swapped in atomically; the installation record that
// tells an untouched package from an edited one; and the update of installed
// packages.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "skillcatalog/skillcatalog.h"

namespace tamso::skillinstall {

// One skill destination.
struct skillInstallTarget {
  std::string tool;     // "cursor", "claude" or "codex"
  std::string path;     // the agent's skill directory
  bool global = false;  // in the user's home rather than the project

  bool operator==(const skillInstallTarget&) const = default;
};

// The outcome for one skill.
struct skillInstallEntry {
  std::string Name;
  std::string Path;
  std::string Status;  // installed, unchanged, failed, updated, preserved
  std::string Reason;
};
TAMSO_JSON_RECORD_DECLARE(skillInstallEntry);

// The document of skill install, update and list --installed.
struct skillInstallResult {
  std::vector<skillInstallEntry> Skills;
};
TAMSO_JSON_RECORD_DECLARE(skillInstallResult);

// The installation record .tamso-install.json.
struct installedSkillState {
  int64_t SchemaVersion = 0;
  std::string Name;
  std::string CLIVersion;
  std::map<std::string, std::string> Files;  // package path -> skillFileHash
};
TAMSO_JSON_RECORD_DECLARE(installedSkillState);

inline constexpr std::string_view kInstallRecordName = ".tamso-install.json";

// What the engine needs of its caller: the version it records, where its
// lines go, and the operating-system actions a file system may refuse.
struct InstallEnv {
  std::string cli_version = "dev";
  // level is "info", "dim" or "warning".
  std::function<void(std::string_view level, std::string_view text)> print;
  // Creates a symbolic link at link whose text is text.
  std::function<base::Status(const std::string& text, const std::string& link)> createSkillSymlink;
  // Removes a directory and everything below it.
  std::function<base::Status(const std::string& dir)> removeSkillBackup;
  // Called at each named step of a package write ("staged", "swapped",
  // "checked"); tests stop there.
  std::function<void(std::string_view step)> at_step;
};

// An environment with the system's actions and no printing.
InstallEnv DefaultInstallEnv(std::string cli_version);

// SHA-256 of the owner-write bit's octal text ("200" or "0"), a zero byte
// and the content: 64 lower-case hex digits.
std::string skillFileHash(std::string_view content, unsigned mode);

// The scope root of a target: the parent of the parent of its path.
std::string skillScopeRoot(const skillInstallTarget& target);
// The shared store of the target's scope: <scope root>/.agents/skills.
std::string skillCanonicalBase(const skillInstallTarget& target);

// Fails when path, or its nearest existing ancestor, resolves outside root.
base::Status validateSkillDestination(const std::string& path, const std::string& root);
// For Claude: fails when compatibility links cannot be made where needed.
base::Status validateSkillLinkSupport(const InstallEnv& env, const skillInstallTarget& target,
                                      const std::vector<skillcatalog::Skill>& skills);
// Makes or verifies the compatibility link of one skill.
base::Status linkSkillForTarget(const InstallEnv& env, const skillInstallTarget& target,
                                const std::string& name, const std::string& package_dir);

// Decides, with the previous package moved aside but still whole, whether
// the replacement may go on; an error puts the previous package back.
using ReplaceCheck = std::function<std::optional<base::Error>(const std::string& previous_dir)>;

struct installOutcome {
  std::string skill_file;  // <base>/<name>/SKILL.md, on every outcome
  bool changed = false;
  std::optional<base::Error> error;
};
// Installs one package as <base>/<name>.
installOutcome installSkillTo(const InstallEnv& env, const std::string& base,
                              const skillcatalog::Skill& skill, bool force,
                              const ReplaceCheck& check = {});

struct applyOutcome {
  std::vector<skillInstallEntry> entries;
  std::optional<base::Error> error;  // every failure, one per line
};
applyOutcome applySkillInstall(const InstallEnv& env,
                               const std::vector<skillInstallTarget>& targets,
                               const std::vector<skillcatalog::Skill>& skills, bool force,
                               bool copy_mode);

// --- Installed packages ---

// The installed packages below scope_root (the working directory or the
// home), each with its real path and status "installed".
base::Result<std::vector<skillInstallEntry>> installedSkillPaths(const std::string& scope_root);
// Reads and validates the record of a package, confined to its directory.
base::Result<installedSkillState> readInstalledSkillState(const std::string& package_dir);
// Validates a record's text (what readInstalledSkillState does after reading).
base::Result<installedSkillState> parseInstalledSkillState(std::string_view text);
// Nothing when the package is managed and untouched, else the reason.
std::optional<base::Error> validateManagedSkill(const std::string& package_dir,
                                                const std::string& name);

struct updateOutcome {
  std::vector<skillInstallEntry> entries;
  std::optional<base::Error> error;  // every failure, one per line
};
// skill update below scope_root for the requested names (all when empty).
// The Result fails before anything changes: an unknown name, a name not
// installed, a scan error.
base::Result<updateOutcome> updateInstalledSkills(const InstallEnv& env,
                                                  const std::string& scope_root,
                                                  const std::vector<std::string>& names);

}  // namespace tamso::skillinstall
