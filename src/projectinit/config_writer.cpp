/*
 * Turns the init draft into canonical bytes, puts them on disk and keeps the ignore rules beside
 * them. A save goes through write, which remembers the first error, to writeOnce, which chooses
 * between creating, backing up and replacing by expected_ and backup_before_write_. Both change
 * only after a write succeeds, so the next save compares against what this run last stored. The
 * gitignore half shares none of that state: it merges plain text and writes the result.
 */
#include "projectinit/config_writer.h"

#include <vector>

#include "base/text.h"
#include "base/uuid.h"
#include "config/authored_config.h"
#include "config/canonical_config.h"
#include "config/config_write.h"
#include "platform/fs/fs.h"
#include "projectinit/draft.h"
#include "projectinit/merge.h"

namespace tamso::projectinit {

const std::string_view kInitGitignore =
    "# Most files in .tamso are local runtime state.\n"
    "# Only the shared project config and test definitions belong in git.\n"
    "*\n"
    "\n"
    "# Keep this file itself.\n"
    "!.gitignore\n"
    "\n"
    "# Shared Tamso project files.\n"
    "!config.yaml\n"
    "!tests/\n"
    "!tests/**\n"
    "\n"
    "# A test file's write in progress.\n"
    "tests/**/.*.tmp-*\n";

// backup_before_write_ reads the member expected_, since the parameter has been moved from by
// then; this holds because expected_ is declared first in the class.
initConfigWriteState::initConfigWriteState(std::optional<std::string> expected,
                                           std::shared_ptr<const config::AuthoredConfig> preserve)
    : expected_(std::move(expected)),
      backup_before_write_(expected_.has_value()),
      preserve_(std::move(preserve)) {}

base::Status initConfigWriteState::write(const std::string& path, initConfigDraft* draft) {
  if (write_err_) return *write_err_;
  base::Status status = writeOnce(path, draft);
  if (!status.ok()) write_err_ = status.error();
  return status;
}

base::Status initConfigWriteState::writeOnce(const std::string& path, initConfigDraft* draft) {
  if (draft == nullptr) return base::Error("init config is nil");
  // The new id goes into the draft itself, so later sections saving the same draft keep it instead
  // of drawing another.
  if (base::text::TrimSpace(draft->Project.ID).empty()) {
    draft->Project.ID = base::UUID::NewRandom().String();
  }
  config::AuthoredConfig authored = TAMSO_TRY(draft->canonicalAuthoredConfig());
  // Merged before marshalling, so the comparisons below see the bytes that would really be stored.
  if (preserve_) TAMSO_TRY(mergeExistingCanonicalInitConfig(&authored, preserve_.get(), draft));
  std::string bytes = TAMSO_TRY(config::MarshalCanonicalConfig(authored));
  // The same bytes as on disk: nothing to replace, so nothing to back up
  // either (a later write that changes the file still makes the one
  // backup). A file changed meanwhile goes the usual way and fails there.
  if (expected_ && bytes == *expected_) {
    // One byte past the expected length is enough to tell a longer file with the same beginning
    // from an equal one.
    base::Result<std::string> on_disk = platform::fs::ReadFileNoFollow(path, bytes.size() + 1);
    if (on_disk.ok() && *on_disk == bytes) return base::Ok();
  }
  // Once a file is created here, expected_ is set while backup_before_write_ stays false: later
  // saves replace it without backing up what this run wrote.
  if (!expected_) {
    TAMSO_TRY(config::CreateConfigIfAbsent(path, bytes, config::kDefaultConfigFileMode));
  } else if (backup_before_write_) {
    config::BackupAndReplaceResult replaced =
        config::BackupAndReplaceConfig(path, bytes, *expected_);
    if (!replaced.status.ok()) {
      if (!replaced.backup_path.empty()) {
        return base::Error::Wrap(
            "replace project configuration after creating backup at " + replaced.backup_path,
            replaced.status.error());
      }
      return replaced.status.error();
    }
    backup_before_write_ = false;
  } else {
    TAMSO_TRY(config::ReplaceConfigAtomically(path, bytes, *expected_));
  }
  expected_ = std::move(bytes);
  return base::Ok();
}

std::optional<base::Error> currentInitConfigWriteError(const initConfigWriteState* state) {
  if (state == nullptr) return std::nullopt;
  return state->writeErr();
}

base::Status writeInitProjectConfig(initConfigWriteState* state, const std::string& path,
                                    initConfigDraft* draft) {
  if (state == nullptr) return base::Error("init config write state is not installed");
  return state->write(path, draft);
}

namespace {

// The views point into content, which must outlive them. A final line feed adds no empty line, and
// one CR before a line feed goes, so lines of CRLF files compare equal.
std::vector<std::string_view> gitignoreLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    content.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

std::string mergeInitGitignore(std::optional<std::string_view> existing) {
  // Only a file of ASCII blanks counts as empty: git reads any other byte
  // (a NEL, say) as part of a pattern, which the merge must keep.
  if (!existing || existing->find_first_not_of(" \t\r\n\f\v") == std::string_view::npos)
    return std::string(kInitGitignore);
  std::vector<std::string_view> have = gitignoreLines(*existing);
  // A rule counts only after the last "*": git reads the lines in order, so
  // an un-ignore line above it has no effect.
  size_t after = 0;
  bool star = false;
  for (size_t i = 0; i < have.size(); ++i) {
    if (base::text::TrimSpace(have[i]) == "*") {
      star = true;
      after = i + 1;
    }
  }
  auto present = [&](std::string_view rule) {
    for (size_t i = after; i < have.size(); ++i) {
      if (base::text::TrimSpace(have[i]) == rule) return true;
    }
    return false;
  };
  std::vector<std::string_view> missing;
  // For "*" followed by "!config.yaml", star is true and after is 1: that rule is found and the
  // other four are appended.
  for (std::string_view line : gitignoreLines(kInitGitignore)) {
    if (line.empty() || line.starts_with('#')) continue;
    if (line == "*") {
      if (!star) missing.push_back(line);
    } else if (!star || !present(line)) {
      missing.push_back(line);
    }
  }
  std::string out(*existing);
  if (missing.empty()) return out;
  // Without this the line feed that opens the heading would merely end the user's last line and
  // leave no blank line between.
  if (!out.ends_with('\n')) out += '\n';
  out += "\n# Shared Tamso project files.\n";
  for (std::string_view rule : missing) {
    out += rule;
    out += '\n';
  }
  return out;
}

base::Status writeInitGitignore(const std::string& tamso_dir) {
  const std::string path = base::text::JoinPath(tamso_dir, ".gitignore");
  std::optional<std::string> existing;
  // Only a missing file lets the merge start from nothing; another read error returns here, before
  // the replacement could lose rules that were not read.
  base::Result<std::string> read = platform::fs::ReadFileNoFollow(path, 1 << 20);
  if (read.ok()) {
    existing = std::move(read).value();
  } else if (!platform::fs::IsNotExist(read.error())) {
    return read.error();
  }
  std::string merged = mergeInitGitignore(existing);
  if (existing && merged == *existing) return base::Ok();
  platform::fs::WriteOptions opts;
  opts.perm = 0644;
  return platform::fs::ReplaceFile(path, merged, opts);
}

base::Result<bool> restoreMissingInitGitignore(const std::string& tamso_dir) {
  const std::string path = base::text::JoinPath(tamso_dir, ".gitignore");
  // Lstat looks at the name itself, so a symbolic link counts as present even when its target is
  // gone.
  if (base::Result<platform::fs::FileInfo> there = platform::fs::Lstat(path); there.ok()) {
    return false;
  } else if (!platform::fs::IsNotExist(there.error())) {
    return there.error();
  }
  base::Status created = platform::fs::CreateIfAbsent(path, kInitGitignore, {.perm = 0644});
  if (created.ok()) return true;
  // A file that appeared between the Lstat and this call is left alone as well.
  if (platform::fs::IsExist(created.error())) return false;
  return created.error();
}

}  // namespace tamso::projectinit
