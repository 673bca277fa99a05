// The version string and the metadata record that go with every uploaded
// build: how it was built, on which machine, from which Git state, and the
// CI run or code review it belongs to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/json/value.h"

namespace tamso::build {

// The local time as "20240305-140709".
std::string GenerateVersionString(const base::Clock& clock = base::RealClock());
// The branch slug of workDir's Git worktree, "-" and the timestamp version;
// the timestamp version alone without a usable branch (none, detached HEAD,
// a name without letters or digits). Git runs until it ends or ctx does.
std::string GenerateVersionStringForWorkDir(const base::Context& ctx, const std::string& workDir,
                                            const base::Clock& clock = base::RealClock());

// The metadata record: build_command, platform, build_duration_seconds,
// built_at, machine, git and the CI keys of the context's identity. Never
// fails: what cannot be read is left out. Git runs until it ends or ctx does:
// each question in a process group of its own, killed when ctx ends.
base::json::Object CollectMetadataWithContext(const base::Context& ctx, const std::string& workDir,
                                              std::string_view buildCommand,
                                              std::string_view platform,
                                              base::Duration buildDuration,
                                              const base::Clock& clock = base::RealClock());
base::json::Object CollectMetadata(const std::string& workDir, std::string_view buildCommand,
                                   std::string_view platform, base::Duration buildDuration);

// Package-private pieces, exposed for tests.

// Lower-case ASCII letters and digits with single "-" between runs of
// anything else, at most 48 characters; empty for a blank branch or "HEAD".
std::string sanitizeBranchForVersion(std::string_view branch);
// The remote address without the user-info, query and fragment of a URL
// ("scheme://user:token@host/path?q#f" gives "scheme://host/path"); other
// forms (scp-like user@host:path, local paths) unchanged.
std::string sanitizeRemoteURL(std::string_view remote);
// git's trimmed standard output in dir, or empty when it cannot start or
// fails.
std::string runGitCommand(const base::Context& ctx, const std::string& dir,
                          const std::vector<std::string>& args);

}  // namespace tamso::build
