// The project's before-session program: run from the repository before a new
// device session, its KEY=VALUE output becomes the session's values.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "config/authored_config.h"

namespace tamso::beforesession {

// The outcome of one run: the printed values, absent when none.
struct Result {
  std::optional<std::map<std::string, std::string>> Values;
};

// Every failure of the runner; its text is Reason.
struct Error {
  std::string Reason;
  std::string Text() const { return Reason; }
};

inline constexpr size_t maxCapturedOutputBytes = 1 << 20;
inline constexpr std::chrono::seconds outputDrainGrace{5};
inline constexpr std::chrono::seconds defaultRunTimeout{120};

// A capped sink for one output stream: stores at most its room, reports every
// write as taken in full.
class limitedWriter {
 public:
  explicit limitedWriter(size_t room) : remaining_(room) {}
  size_t Write(std::string_view data);
  const std::string& buf() const { return buf_; }
  bool truncated() const { return truncated_; }

 private:
  std::string buf_;
  size_t remaining_;
  bool truncated_ = false;
};

// Runs the configured program once; no program configured gives an empty
// result. Failures are Error payloads.
base::Result<Result> Run(const base::Context& ctx, const std::string& repoRoot,
                         const std::optional<config::AuthoredBeforeScript>& cfg);

// The program's file: inside the git worktree of projectRoot, links resolved,
// a regular file.
base::Result<std::string> resolveScriptPath(const std::string& projectRoot,
                                            std::string_view script);
// The first folder upward from dir that holds a .git entry; dir itself when none.
std::string gitWorktreeRoot(const std::string& dir);
// KEY=VALUE lines of the captured output.
base::Result<std::optional<std::map<std::string, std::string>>> parseValues(
    std::string_view output, std::string_view script);
// The effective time limit of a configuration.
base::Duration effectiveTimeout(const std::optional<config::AuthoredBeforeScript>& cfg);

}  // namespace tamso::beforesession
