// Installed packages: the scan of a scope, the record read confined to its
// package, the managed-package check and the update.
#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "platform/fs/fs.h"
#include "skillinstall/paths.h"
#include "skillinstall/skillinstall.h"

namespace tamso::skillinstall {

namespace fs = platform::fs;

namespace {

constexpr size_t kMaxRecordSize = 1048576;

std::vector<std::string> sortedNames(const fs::Dir& dir, base::Status& status) {
  auto names = fs::ReadDirNames(dir);
  if (!names.ok()) {
    status = names.error();
    return {};
  }
  std::sort(names->begin(), names->end());
  return std::move(*names);
}

struct managedWalk {
  const installedSkillState& record;
  size_t seen = 0;

  bool directoryListed(const std::string& rel) const {
    std::string prefix = rel + "/";
    for (const auto& entry : record.Files) {
      if (entry.first.starts_with(prefix)) return true;
    }
    return false;
  }

  std::optional<base::Error> walk(const fs::Dir& dir, const std::string& prefix) {
    base::Status listed = base::Ok();
    std::vector<std::string> names = sortedNames(dir, listed);
    if (!listed.ok()) return listed.error();
    for (const std::string& name : names) {
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      if (prefix.empty() && name == kInstallRecordName) continue;
      auto info = fs::StatAt(dir, name);
      if (!info.ok()) return info.error();
      if (info->IsDir()) {
        if (!directoryListed(rel)) {
          return base::Error("local directory at " + rel + "; leaving skill unchanged");
        }
        auto sub = fs::OpenDirAt(dir, name);
        if (!sub.ok()) return sub.error();
        if (std::optional<base::Error> err = walk(*sub, rel)) return err;
        continue;
      }
      if (info->IsSymlink()) {
        return base::Error("local symlink at " + rel + "; leaving skill unchanged");
      }
      if (!info->IsRegular()) {
        return base::Error("non-regular file at " + rel + "; leaving skill unchanged");
      }
      auto listed_hash = record.Files.find(rel);
      if (listed_hash == record.Files.end()) {
        return base::Error("local file at " + rel + "; leaving skill unchanged");
      }
      auto content = fs::ReadFileAt(dir, name);
      if (!content.ok()) return content.error();
      if (base::text::ToLower(listed_hash->second) != skillFileHash(*content, info->perm)) {
        return base::Error("local changes at " + rel + "; leaving skill unchanged");
      }
      ++seen;
    }
    return std::nullopt;
  }
};

}  // namespace

base::Result<installedSkillState> readInstalledSkillState(const std::string& package_dir) {
  fs::Dir root = TAMSO_TRY(fs::OpenDir(package_dir));
  fs::FileInfo info = TAMSO_TRY(fs::StatAt(root, kInstallRecordName));
  if (!info.IsRegular() || info.size > static_cast<int64_t>(kMaxRecordSize)) {
    return base::Error("invalid installation record");
  }
  std::string text = TAMSO_TRY(fs::ReadFileAt(root, kInstallRecordName, kMaxRecordSize + 1));
  if (text.size() > kMaxRecordSize) return base::Error("invalid installation record");
  base::Result<installedSkillState> state = parseInstalledSkillState(text);
  if (state.ok()) return state;
  // The record is there but not one this version reads: which file, and
  // how to replace it.
  const std::string name = baseName(package_dir);
  return base::Error::WithCause(
      fmt::format("{} ({}); to replace the package and its record, run {}", state.error().text(),
                  joinClean(package_dir, std::string(kInstallRecordName)),
                  base::ShellCommandInText(base::ShownCommand::Of("tamso", "skill", "install",
                                                                  "--name", name, "--force"),
                                           '\'')),
      state.error());
}

std::optional<base::Error> validateManagedSkill(const std::string& package_dir,
                                                const std::string& name) {
  if (baseName(package_dir) != name) {
    return base::Error("skill directory was renamed; leaving it unchanged");
  }
  auto record = readInstalledSkillState(package_dir);
  if (!record.ok()) {
    if (fs::IsNotExist(record.error())) {
      return base::Error("not managed by Tamso; reinstall explicitly with --name " + name +
                         " --force to adopt it");
    }
    return record.error();
  }
  if (record->Name != name) return base::Error("unsupported or invalid installation record");
  auto root = fs::OpenDir(package_dir);
  if (!root.ok()) return root.error();
  managedWalk walk{.record = *record};
  if (std::optional<base::Error> err = walk.walk(*root, "")) return err;
  if (walk.seen < record->Files.size()) {
    return base::Error("installed files were removed; leaving skill unchanged");
  }
  return std::nullopt;
}

base::Result<std::vector<skillInstallEntry>> installedSkillPaths(const std::string& scope_root) {
  std::vector<skillInstallEntry> entries;
  std::set<std::string> seen;
  for (std::string_view agent_dir : {".agents", ".cursor", ".claude", ".codex"}) {
    std::string skills_dir = joinClean(joinClean(scope_root, agent_dir), "skills");
    auto dir = fs::OpenDir(skills_dir);
    if (!dir.ok()) {
      if (fs::IsNotExist(dir.error())) continue;
      return dir.error();
    }
    base::Status listed = base::Ok();
    std::vector<std::string> names = sortedNames(*dir, listed);
    if (!listed.ok()) return listed.error();
    for (const std::string& name : names) {
      auto kind = fs::StatAt(*dir, name);
      if (!kind.ok()) {
        if (fs::IsNotExist(kind.error())) continue;
        return kind.error();
      }
      if (!kind->IsDir() && !kind->IsSymlink()) continue;
      std::string entry_path = joinClean(skills_dir, name);
      TAMSO_TRY(validateSkillDestination(entry_path, scope_root));
      auto real = resolvePath(entry_path);
      if (!real.ok()) {
        return base::Error::Wrap("resolve installed skill " + entry_path, real.error());
      }
      if (seen.count(*real) != 0) continue;
      std::string skill_name;
      if (std::optional<skillcatalog::Skill> skill = skillcatalog::Get(name)) {
        skill_name = skill->Name;
      } else {
        auto record = readInstalledSkillState(*real);
        if (!record.ok()) {
          if (fs::IsNotExist(record.error())) continue;
          return base::Error::Wrap("read installed skill " + entry_path, record.error());
        }
        skill_name = record->Name;
      }
      auto skill_md = fs::Stat(joinClean(*real, "SKILL.md"));
      if (!skill_md.ok()) {
        if (!fs::IsNotExist(skill_md.error())) return skill_md.error();
        auto has_record = fs::Exists(joinClean(*real, std::string(kInstallRecordName)));
        if (!has_record.ok()) return has_record.error();
        if (!*has_record) continue;
      }
      entries.push_back({.Name = skill_name, .Path = *real, .Status = "installed"});
      seen.insert(*real);
    }
  }
  return entries;
}

base::Result<updateOutcome> updateInstalledSkills(const InstallEnv& env,
                                                  const std::string& scope_root,
                                                  const std::vector<std::string>& names) {
  std::vector<std::string> requested;
  for (const std::string& name : names) {
    std::optional<skillcatalog::Skill> skill = skillcatalog::Get(name);
    if (!skill) return base::Error("unknown skill " + base::Quote(name));
    if (std::find(requested.begin(), requested.end(), skill->Name) == requested.end()) {
      requested.push_back(skill->Name);
    }
  }
  std::vector<skillInstallEntry> scanned = TAMSO_TRY(installedSkillPaths(scope_root));
  for (const std::string& name : requested) {
    bool found = std::any_of(scanned.begin(), scanned.end(),
                             [&](const skillInstallEntry& e) { return e.Name == name; });
    if (!found) return base::Error(name + " is not installed in this scope");
  }
  updateOutcome out;
  std::vector<std::string> failures;
  for (const skillInstallEntry& scanned_entry : scanned) {
    if (!requested.empty() &&
        std::find(requested.begin(), requested.end(), scanned_entry.Name) == requested.end()) {
      continue;
    }
    skillInstallEntry entry{.Name = scanned_entry.Name, .Path = scanned_entry.Path};
    std::optional<skillcatalog::Skill> skill = skillcatalog::Get(entry.Name);
    std::optional<base::Error> reason = validateManagedSkill(entry.Path, entry.Name);
    if (reason) {
      entry.Status = "preserved";
      entry.Reason = reason->text();
      failures.push_back(entry.Name + ": " + reason->text());
    } else {
      // The package is checked again once moved aside, so an edit made since
      // the check above is kept, not replaced.
      std::string name = entry.Name;
      installOutcome r =
          installSkillTo(env, parentDir(entry.Path), *skill, true,
                         [name](const std::string& previous) -> std::optional<base::Error> {
                           return validateManagedSkill(previous, name);
                         });
      if (r.error) {
        bool edited = validateManagedSkill(entry.Path, entry.Name).has_value();
        entry.Status = edited ? "preserved" : "failed";
        entry.Reason = r.error->text();
        failures.push_back(entry.Name + ": " + r.error->text());
      } else {
        entry.Status = "updated";
      }
    }
    if (env.print) env.print("info", entry.Name + ": " + entry.Status);
    out.entries.push_back(std::move(entry));
  }
  if (out.entries.empty() && failures.empty() && env.print) {
    env.print("info", "No installed skills in this scope; nothing changed.");
  }
  if (!failures.empty()) out.error = base::Error(base::text::Join(failures, "\n"));
  return out;
}

}  // namespace tamso::skillinstall
