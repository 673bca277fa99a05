// The one write path of an `init` run: every section saves the whole draft
// through writeInitProjectConfig, which creates the file, backs an existing
// one up once before it first changes it, then compare-and-swaps against the
// bytes it wrote last; a write of the same bytes touches nothing. The first
// failure of a run sticks and is returned by every later write.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::config {
struct AuthoredConfig;
}

namespace tamso::projectinit {

struct initConfigDraft;

class initConfigWriteState {
 public:
  // `expected`: the bytes found on disk (none without a file); a found file
  // is backed up before its first replacement; `preserve` is merged into
  // every write (--detect).
  initConfigWriteState(std::optional<std::string> expected,
                       std::shared_ptr<const config::AuthoredConfig> preserve);

  // The first write failure of the run, if any.
  const std::optional<base::Error>& writeErr() const { return write_err_; }
  const std::optional<std::string>& expectedBytes() const { return expected_; }

  // Writes the draft's configuration at `path`; a draft without a project id
  // gets a new random one.
  base::Status write(const std::string& path, initConfigDraft* draft);

 private:
  base::Status writeOnce(const std::string& path, initConfigDraft* draft);

  std::optional<std::string> expected_;
  bool backup_before_write_;
  std::shared_ptr<const config::AuthoredConfig> preserve_;
  std::optional<base::Error> write_err_;
};

// The failure recorded in the state; none without a state.
std::optional<base::Error> currentInitConfigWriteError(const initConfigWriteState* state);

// writeInitProjectConfig: the state's write; fails with "init config write
// state is not installed" without a state.
base::Status writeInitProjectConfig(initConfigWriteState* state, const std::string& path,
                                    initConfigDraft* draft);

// The ignore rules of the .tamso folder, eleven lines.
extern const std::string_view kInitGitignore;

// The .tamso/.gitignore text after merging the rules in: the rules alone for
// a new file; otherwise the user's lines stay and the missing rules are
// appended; an un-ignore rule counts only below the last "*" line (when "*"
// itself is missing, it is appended with every rule after it).
std::string mergeInitGitignore(std::optional<std::string_view> existing);

// Writes the merged .gitignore into the .tamso folder (0644 for a new file).
base::Status writeInitGitignore(const std::string& tamso_dir);
// Writes the rules as a new .gitignore into the .tamso folder when it has
// none (a run of init that was killed before writing it); true when it did.
// A file of that name, whatever it holds, is left alone.
base::Result<bool> restoreMissingInitGitignore(const std::string& tamso_dir);

}  // namespace tamso::projectinit
