// Installing packages: destinations, staged writes swapped in, compatibility
// links, and the install of a selection for a set of targets.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "platform/fs/fs.h"
#include "skillinstall/paths.h"
#include "skillinstall/skillinstall.h"

namespace tamso::skillinstall {

namespace stdfs = std::filesystem;
namespace fs = platform::fs;

namespace {

// The sweep recognises leftovers by the first two prefixes, so changing either would strand
// directories left under the old name.
constexpr std::string_view kStagePrefix = ".tamso-skill-stage-";
constexpr std::string_view kBackupPrefix = ".tamso-skill-backup-";
constexpr std::string_view kLinkProbePrefix = ".tamso-link-check-";

base::Error errnoError(std::string op, const std::string& path, int code) {
  return fs::PathError(std::move(op), path, code);
}

void say(const InstallEnv& env, std::string_view level, std::string_view text) {
  if (env.print) env.print(level, text);
}

void step(const InstallEnv& env, std::string_view name) {
  if (env.at_step) env.at_step(name);
}

// A new owner-only directory in dir named prefix, this process's id, "-" and
// a unique suffix; the id lets a later run tell a dead writer's leftovers.
base::Result<std::string> makeUniqueDir(const std::string& dir, std::string_view prefix) {
  // For process 4242 and the stage prefix the template ends in ".tamso-skill-stage-4242-XXXXXX";
  // mkdtemp overwrites the six X in place, which is why the string must be writable and is itself
  // the result.
  std::string templ = joinClean(dir, std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) return errnoError("mkdtemp", templ, errno);
  return templ;
}

// Removes the staging and backup directories that writers which have since
// died left in base (a killed install leaves the old or the new package in
// place, and one of these beside it).
void sweepDeadWritersDirs(const std::string& base) {
  // With an error code, a base that cannot be opened gives an empty loop. The sweep is best effort
  // and returns nothing to its caller.
  std::error_code ec;
  for (const stdfs::directory_entry& e : stdfs::directory_iterator(base, ec)) {
    std::string name = e.path().filename().string();
    std::string_view rest;
    if (name.starts_with(kStagePrefix)) {
      rest = std::string_view(name).substr(kStagePrefix.size());
    } else if (name.starts_with(kBackupPrefix)) {
      rest = std::string_view(name).substr(kBackupPrefix.size());
    } else {
      continue;
    }
    // For ".tamso-skill-stage-4242-a1B2c3", rest is "4242-a1B2c3", dash is 4 and the loop below
    // builds pid 4242. A name without digits before the dash does not come from makeUniqueDir and
    // is left alone.
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos) continue;
    pid_t pid = 0;
    bool numeric = true;
    for (char c : rest.substr(0, dash)) {
      if (c < '0' || c > '9') numeric = false;
      pid = pid * 10 + (c - '0');
    }
    if (!numeric || pid == ::getpid()) continue;
    // Signal 0 delivers nothing and merely asks whether the process exists. Only ESRCH proves that
    // it is gone; EPERM means it lives under another user. If the number has been reused, the
    // directory waits for a later run.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    // Lstat does not follow links, so a symlink that happens to bear such a name is not taken for
    // a directory.
    auto info = fs::Lstat(e.path().string());
    if (info.ok() && info->IsDir()) (void)fs::RemoveAll(e.path().string());
  }
}

// The name is joined to a base directory as a single component, so a separator, "." or ".." would
// make the install land somewhere else.
bool validSkillDirName(std::string_view name) {
  return !name.empty() && base::text::ValidUTF8(name) && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

base::Status writePackageFile(const std::string& path, std::string_view content, unsigned mode) {
  TAMSO_TRY(fs::MkdirAll(parentDir(path), 0700));
  // O_EXCL makes a path that occurs twice in one package an error instead of letting the second
  // file overwrite the first.
  fs::Fd fd = TAMSO_TRY(fs::Open(path, O_WRONLY | O_CREAT | O_EXCL, mode & 0777));
  TAMSO_TRY(fs::WriteAll(fd.get(), content, path));
  // open's mode is cut by the umask: 0755 under umask 077 would end up as 0700. Setting it again
  // keeps the file in step with the mode that installSkillTo hashes into the record.
  if (::fchmod(fd.get(), mode & 0777) != 0) return errnoError("chmod", path, errno);
  return fd.Close();
}

// Atomically exchanges two existing directories; false when the file system
// cannot (then the caller falls back to two renames).
base::Result<bool> exchangeDirs(const std::string& a, const std::string& b) {
  // The exchange is one step for other processes: whoever opens the package path sees the old
  // directory or the new one, with no moment at which it is absent.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return false;
  return errnoError("rename", a, errno);
}

// Guards against something appearing at the destination after the caller looked: the rename then
// fails instead of replacing it. Where the flag is unsupported, a plain rename still refuses a
// directory that has contents, though it would take the place of an empty one.
base::Status renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return base::Ok();
  }
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    if (::rename(from.c_str(), to.c_str()) == 0) return base::Ok();
  }
  return fs::LinkError("rename", from, to, errno);
}

base::Status renamePlain(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return base::Ok();
  return fs::LinkError("rename", from, to, errno);
}

base::Error joinErrors(const std::vector<base::Error>& errors) {
  std::vector<std::string> texts;
  for (const base::Error& e : errors)
    texts.push_back(e.text());
  return base::Error(base::text::Join(texts, "\n"));
}

}  // namespace

// --- paths ---

base::Result<std::string> resolvePath(const std::string& path) {
  // canonical needs every component to exist, so a dangling link or a package not yet installed
  // gives an error. Callers that compare two resolved paths therefore check both results first.
  std::error_code ec;
  stdfs::path real = stdfs::canonical(path, ec);
  if (ec) return errnoError("lstat", path, ec.value());
  return real.string();
}

base::Result<bool> lexists(const std::string& path) {
  return fs::Exists(path);
}

// Works on the text alone, without touching the disk, so ".." is folded even across a link.
// Normalising keeps a trailing slash, hence the loop: "/h/.agents/" and "skills/" give
// "/h/.agents/skills". An empty b just cleans a, which parentDir and baseName rely on; an absolute
// b replaces a.
std::string joinClean(std::string_view a, std::string_view b) {
  std::string joined = (stdfs::path(a) / stdfs::path(b)).lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/')
    joined.pop_back();
  return joined;
}

// "/h/.claude/skills/" gives "/h/.claude" and "skills" gives ".". The parent of "/" is "/" again,
// and validateSkillDestination uses that fixed point to end its climb.
std::string parentDir(const std::string& path) {
  std::string clean = joinClean(path, "");
  stdfs::path parent = stdfs::path(clean).parent_path();
  if (parent.empty()) return stdfs::path(clean).is_absolute() ? "/" : ".";
  return parent.string();
}

std::string baseName(const std::string& path) {
  return stdfs::path(joinClean(path, "")).filename().string();
}

// The two operations on the file system are replaceable members. The install code calls them
// without testing whether they are set, so an environment built by other means has to supply both;
// print and at_step may stay empty.
InstallEnv DefaultInstallEnv(std::string cli_version) {
  InstallEnv env;
  env.cli_version = std::move(cli_version);
  env.createSkillSymlink = [](const std::string& text, const std::string& link) -> base::Status {
    if (::symlink(text.c_str(), link.c_str()) == 0) return base::Ok();
    return fs::LinkError("symlink", text, link, errno);
  };
  env.removeSkillBackup = [](const std::string& dir) { return fs::RemoveAll(dir); };
  return env;
}

// Assumes that a target's path lies two levels below its root: "/h/.claude/skills" gives "/h".
// skillCanonicalBase then makes "/h/.agents/skills" of it, so targets with one root share one set
// of packages.
std::string skillScopeRoot(const skillInstallTarget& target) {
  return parentDir(parentDir(target.path));
}

std::string skillCanonicalBase(const skillInstallTarget& target) {
  return joinClean(joinClean(skillScopeRoot(target), ".agents"), "skills");
}

base::Status validateSkillDestination(const std::string& path, const std::string& root) {
  std::string real_root = TAMSO_TRY(resolvePath(root));
  // The destination may not exist yet, and what does not exist cannot be resolved, so the loop
  // climbs to the nearest ancestor that does. It starts from an absolute path so that the climb
  // can reach "/".
  std::string candidate = stdfs::absolute(path).lexically_normal().string();
  while (true) {
    bool found = TAMSO_TRY(lexists(candidate));
    if (found) break;
    std::string parent = parentDir(candidate);
    if (parent == candidate) {
      return base::Error("no existing ancestor for skill destination " + path);
    }
    candidate = parent;
  }
  std::string real = TAMSO_TRY(resolvePath(candidate));
  // Both sides are resolved, so a link that leads out is caught. With root "/h", an absent
  // "/h/.agents" climbs to "/h" and gives ".", which passes; if "/h/.agents" links to "/srv/x",
  // the result is "../srv/x" and is refused. Testing for "../" with its slash lets a child named
  // "..data" through.
  std::string rel = stdfs::path(real).lexically_relative(real_root).string();
  if (rel.empty() || rel == ".." || rel.starts_with("../")) {
    return base::Error("skill destination " + path +
                       " resolves outside the selected project or home directory");
  }
  return base::Ok();
}

// Tries out a symlink before any package is written, since finding out afterwards would leave
// packages that Claude cannot reach. One probe answers for the whole target directory, so the loop
// ends at the first skill with nothing at its path; if all are present, no probe is made.
base::Status validateSkillLinkSupport(const InstallEnv& env, const skillInstallTarget& target,
                                      const std::vector<skillcatalog::Skill>& skills) {
  if (target.tool != "claude") return base::Ok();
  for (const skillcatalog::Skill& skill : skills) {
    bool found = TAMSO_TRY(lexists(joinClean(target.path, skill.Name)));
    if (found) continue;
    TAMSO_TRY(fs::MkdirAll(target.path, 0700));
    std::string probe = TAMSO_TRY(makeUniqueDir(target.path, kLinkProbePrefix));
    // The link is made inside a fresh directory of its own, so it cannot clash with a skill, and
    // that directory is removed whether or not the link succeeded.
    base::Status made = env.createSkillSymlink(".", joinClean(probe, "link"));
    (void)fs::RemoveAll(probe);
    if (!made.ok()) {
      return base::Error::WithCause(
          "Claude compatibility links are unavailable: " + made.error().text() +
              "; use --copy or choose Claude Code (copy mode) during init",
          made.error());
    }
    return base::Ok();
  }
  return base::Ok();
}

// Makes the shared package visible under the target's own directory. An absent path gets a link
// for Claude and nothing for other tools; a path that already resolves to the package counts as
// done, so a repeated install succeeds; whatever else is there is reported and left untouched.
base::Status linkSkillForTarget(const InstallEnv& env, const skillInstallTarget& target,
                                const std::string& name, const std::string& package_dir) {
  std::string link = joinClean(target.path, name);
  auto info = fs::Lstat(link);
  if (!info.ok() && !fs::IsNotExist(info.error())) return info.error();
  if (!info.ok()) {
    if (target.tool != "claude") return base::Ok();
    TAMSO_TRY(fs::MkdirAll(target.path, 0700));
    // The system follows ".." from the real directory that holds the link, so the relative text is
    // computed between resolved paths. From "/h/.claude/skills" to "/h/.agents/skills/tamso-cli"
    // it is "../../.agents/skills/tamso-cli", which stays valid if the whole of "/h" moves.
    std::string from = TAMSO_TRY(resolvePath(target.path));
    std::string to = TAMSO_TRY(resolvePath(package_dir));
    std::string text = stdfs::path(to).lexically_relative(from).string();
    base::Status made = env.createSkillSymlink(text, link);
    if (!made.ok()) {
      return base::Error::WithCause("create compatibility link: " + made.error().text() +
                                        "; use --copy if this filesystem does not support symlinks",
                                    made.error());
    }
    return base::Ok();
  }
  // Comparing resolved paths also accepts the case where the target directory itself is a link to
  // the shared one and the entry is a real directory.
  auto at_link = resolvePath(link);
  auto at_package = resolvePath(package_dir);
  if (at_link.ok() && at_package.ok() && *at_link == *at_package) return base::Ok();
  if (info->IsSymlink()) {
    return base::Error("existing link " + link + " points elsewhere; leaving it unchanged");
  }
  return base::Error("legacy installation at " + link +
                     " is preserved; move it aside before retrying to avoid duplicate discovery");
}

// Builds the complete package in a staging directory and swaps it in at the end, so failures while
// writing leave the installed package as it was. No error with `changed` false means that an
// existing package was kept.
installOutcome installSkillTo(const InstallEnv& env, const std::string& base,
                              const skillcatalog::Skill& skill, bool force,
                              const ReplaceCheck& check) {
  installOutcome out;
  std::string package_dir = joinClean(base, skill.Name);
  out.skill_file = joinClean(package_dir, "SKILL.md");
  auto fail = [&](base::Error err) {
    out.error = std::move(err);
    return out;
  };
  if (!validSkillDirName(skill.Name)) return fail(base::Error("invalid skill directory name"));

  // Lstat sees a symlink as such, so the check below refuses it instead of replacing whatever it
  // points to.
  auto existing = fs::Lstat(package_dir);
  if (!existing.ok() && !fs::IsNotExist(existing.error())) return fail(existing.error());
  bool replacing = existing.ok();
  if (replacing) {
    if (!existing->IsDir()) {
      return fail(base::Error("refusing to replace a symlink or non-directory at " + package_dir));
    }
    if (!force) {
      // Without force, the presence of SKILL.md is enough to leave the package alone; its contents
      // and version are not compared. A directory lacking it is an error, as it may hold
      // somebody's own files.
      auto skill_md = fs::Stat(out.skill_file);
      if (skill_md.ok()) return out;
      return fail(base::Error::Wrap("existing directory does not contain a readable skill",
                                    skill_md.error()));
    }
  }

  auto files = skill.Files();
  if (!files.ok()) return fail(files.error());
  if (base::Status st = fs::MkdirAll(base, 0700); !st.ok()) return fail(st.error());
  sweepDeadWritersDirs(base);

  // The stage lives in the same base as the final package, because rename cannot cross file
  // systems.
  auto stage = makeUniqueDir(base, kStagePrefix);
  if (!stage.ok()) return fail(stage.error());
  // The stage holds the new package under the skill's name; after the swap
  // it holds the previous one, so removing it ends both.
  struct stageRemover {
    std::string dir;
    ~stageRemover() { (void)fs::RemoveAll(dir); }
  } remover{*stage};
  std::string staged = joinClean(*stage, skill.Name);
  if (::mkdir(staged.c_str(), 0700) != 0) return fail(errnoError("mkdir", staged, errno));

  installedSkillState record{.SchemaVersion = 1, .Name = skill.Name, .CLIVersion = env.cli_version};
  for (const skills::File& f : *files) {
    // Tested before joining, because joinClean would fold a ".." away and the resulting path could
    // lie outside the stage.
    if (!validPackagePath(f.Path)) {
      return fail(base::Error("invalid skill package path " + base::Quote(f.Path)));
    }
    base::Status st = writePackageFile(joinClean(staged, f.Path), f.Content, f.Mode);
    if (!st.ok()) return fail(st.error());
    record.Files[f.Path] = skillFileHash(f.Content, f.Mode & 0777);
  }
  if (record.Files.find("SKILL.md") == record.Files.end()) {
    return fail(base::Error("skill package is missing SKILL.md"));
  }
  auto record_text = base::json::Encode(record, base::json::kIndented);
  if (!record_text.ok()) return fail(record_text.error());
  // Written last, when each file's hash is known. The record does not list itself, and a package
  // that ships a file of the same name fails here, since writePackageFile refuses an existing
  // path.
  if (base::Status st =
          writePackageFile(joinClean(staged, std::string(kInstallRecordName)), *record_text, 0600);
      !st.ok()) {
    return fail(st.error());
  }
  step(env, "staged");

  if (!replacing) {
    if (base::Status st = renameNoReplace(staged, package_dir); !st.ok()) return fail(st.error());
    step(env, "swapped");
    out.changed = true;
    return out;
  }

  // After a successful exchange the meanings are crossed: `staged` now names the previous package
  // and package_dir the new one.
  auto exchanged = exchangeDirs(staged, package_dir);
  if (!exchanged.ok()) return fail(exchanged.error());
  if (*exchanged) {
    step(env, "swapped");
    if (check) {
      // The check examines the old package after it has left its public path, so it also sees
      // edits made right up to the swap. An error from it means that the old package must be kept.
      if (std::optional<base::Error> refused = check(staged)) {
        // A second exchange undoes the first. After it the stage holds the rejected new package
        // again, which the remover deletes on return.
        auto back = exchangeDirs(staged, package_dir);
        if (!back.ok() || !*back) {
          // Keep the previous package where it is and say where.
          remover.dir.clear();
          return fail(base::Error(
              "install failed: " + refused->text() + "; restore failed: " +
              (back.ok() ? std::string("cannot exchange directories") : back.error().text()) +
              "; previous files retained at " + *stage));
        }
        return fail(*refused);
      }
    }
    step(env, "checked");
    // Removal goes through the environment so that a failure can be reported, which the remover's
    // destructor could not do. Clearing its directory keeps it from trying again. The new package
    // is already in place, so a leftover backup is a warning and the install still counts as
    // changed.
    base::Status removed = env.removeSkillBackup(*stage);
    remover.dir.clear();
    if (!removed.ok()) {
      say(env, "warning",
          "Installed " + skill.Name + ", but could not remove backup " + *stage + ": " +
              removed.error().text() + "; remove it manually when safe");
    }
    out.changed = true;
    return out;
  }

  // No atomic exchange here: move the previous package into a backup
  // directory, put the new one in place, and restore on failure.
  auto backup = makeUniqueDir(base, kBackupPrefix);
  if (!backup.ok()) return fail(backup.error());
  std::string backed_up = joinClean(*backup, skill.Name);
  if (base::Status st = renamePlain(package_dir, backed_up); !st.ok()) {
    (void)fs::Remove(*backup);
    return fail(st.error());
  }
  if (check) {
    // In this branch the check runs before the new package is moved in, so a refusal needs a
    // single rename back.
    if (std::optional<base::Error> refused = check(backed_up)) {
      if (base::Status st = renamePlain(backed_up, package_dir); !st.ok()) {
        return fail(base::Error("install failed: " + refused->text() + "; restore failed: " +
                                st.error().text() + "; previous files retained at " + *backup));
      }
      (void)fs::Remove(*backup);
      return fail(*refused);
    }
  }
  if (base::Status st = renamePlain(staged, package_dir); !st.ok()) {
    // The old package returns to its place if the new one cannot take it. Should that fail too,
    // the backup directory is kept and named in the error, as it then holds the previous files.
    if (base::Status restore = renamePlain(backed_up, package_dir); !restore.ok()) {
      return fail(base::Error("install failed: " + st.error().text() + "; restore failed: " +
                              restore.error().text() + "; previous files retained at " + *backup));
    }
    (void)fs::Remove(*backup);
    return fail(st.error());
  }
  step(env, "swapped");
  if (base::Status removed = env.removeSkillBackup(*backup); !removed.ok()) {
    say(env, "warning",
        "Installed " + skill.Name + ", but could not remove backup " + *backup + ": " +
            removed.error().text() + "; remove it manually when safe");
  }
  out.changed = true;
  return out;
}

// Works in two phases. Destinations, conflicting installations and link support are checked for
// all targets first, and the first problem ends the call before any package is written. After
// that, failures are collected per skill and the remaining ones still go ahead.
applyOutcome applySkillInstall(const InstallEnv& env,
                               const std::vector<skillInstallTarget>& targets,
                               const std::vector<skillcatalog::Skill>& skills, bool force,
                               bool copy_mode) {
  applyOutcome out;
  auto fail = [&](base::Error err) {
    out.error = std::move(err);
    return out;
  };
  if (targets.empty() || skills.empty()) {
    return fail(base::Error("an installation requires at least one skill and one target"));
  }
  for (const skillInstallTarget& t : targets) {
    std::string root = skillScopeRoot(t);
    if (base::Status st = validateSkillDestination(t.path, root); !st.ok()) return fail(st.error());
    if (!copy_mode) {
      base::Status st = validateSkillDestination(skillCanonicalBase(t), root);
      if (!st.ok()) return fail(st.error());
    }
  }
  if (!copy_mode) {
    for (const skillInstallTarget& t : targets) {
      std::string root = skillScopeRoot(t);
      for (const skillcatalog::Skill& skill : skills) {
        // A package installed under an old alias would be discovered next to the shared one, so
        // the alias names are searched for as well.
        std::vector<std::string> candidates{skill.Name};
        if (skill.Name == "tamso-cli-auth-bypass") {
          for (const std::string& alias : skillcatalog::AuthBypassLeafAliases())
            candidates.push_back(alias);
        }
        std::string package_dir = joinClean(skillCanonicalBase(t), skill.Name);
        // The three agent directories are searched whichever targets were chosen, since a separate
        // copy under the same root would duplicate the shared package.
        for (std::string_view agent_dir : {".cursor", ".claude", ".codex"}) {
          for (const std::string& candidate : candidates) {
            std::string path =
                joinClean(joinClean(joinClean(root, agent_dir), "skills"), candidate);
            auto found = lexists(path);
            if (!found.ok()) return fail(found.error());
            if (!*found) continue;
            // An entry that resolves to the shared package is a link from an earlier run and no
            // conflict. If the shared package does not exist yet, its path cannot be resolved, and
            // an entry found here is refused.
            auto a = resolvePath(path);
            auto b = resolvePath(package_dir);
            if (a.ok() && b.ok() && *a == *b) continue;
            return fail(base::Error("existing installation at " + path +
                                    " is preserved; move it aside before shared installation, "
                                    "or use --copy to keep its current location"));
          }
        }
      }
    }
    // Comes last among the checks because it may create the target directory, which should not
    // happen for an install that is refused anyway.
    for (const skillInstallTarget& t : targets) {
      if (base::Status st = validateSkillLinkSupport(env, t, skills); !st.ok()) {
        return fail(st.error());
      }
    }
  }

  std::vector<base::Error> failures;
  std::set<std::string> installed;
  for (const skillInstallTarget& t : targets) {
    std::string base = copy_mode ? t.path : skillCanonicalBase(t);
    for (const skillcatalog::Skill& skill : skills) {
      std::string package_dir = joinClean(base, skill.Name);
      std::error_code ec;
      stdfs::path absolute = stdfs::absolute(package_dir, ec);
      if (ec) {
        failures.push_back(errnoError("abs", package_dir, ec.value()));
        continue;
      }
      std::string key = absolute.lexically_normal().string();
      // Targets can share a package directory: "/h/.claude/skills" and "/h/.cursor/skills" both
      // lead to "/h/.agents/skills/tamso-cli". The first installs it; for the second the insert
      // reports a duplicate and the loop goes straight to linking.
      if (installed.insert(key).second) {
        installOutcome r = installSkillTo(env, base, skill, force);
        std::string dir = parentDir(r.skill_file);
        if (r.error) {
          out.entries.push_back(
              {.Name = skill.Name, .Path = dir, .Status = "failed", .Reason = r.error->text()});
          failures.push_back(base::Error::Wrap(skill.Name, *r.error));
          // Forgetting the key lets a later target with the same directory try again. The
          // `continue` skips the link, which would have no fresh package to point to.
          installed.erase(key);
          continue;
        }
        std::string status = r.changed ? "installed" : "unchanged";
        out.entries.push_back({.Name = skill.Name, .Path = dir, .Status = status});
        say(env, "info", skill.Name + ": " + status + " (" + r.skill_file + ")");
      }
      if (!copy_mode) {
        // Runs for each target, also when an earlier one installed the package. A failure here
        // adds a second entry for the skill, so a list can show it as installed at the shared path
        // and failed at the target's.
        base::Status st = linkSkillForTarget(env, t, skill.Name, package_dir);
        if (!st.ok()) {
          out.entries.push_back({.Name = skill.Name,
                                 .Path = joinClean(t.path, skill.Name),
                                 .Status = "failed",
                                 .Reason = st.error().text()});
          failures.push_back(st.error());
        }
      }
    }
  }
  if (failures.empty()) {
    say(env, "dim", "Reload your agent's skills or restart it if the new skills do not appear.");
  } else {
    // The entries are returned along with the error, so a caller can still see which skills
    // succeeded.
    out.error = joinErrors(failures);
  }
  return out;
}

}  // namespace tamso::skillinstall
