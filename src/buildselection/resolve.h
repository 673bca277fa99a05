// Which uploaded build of an app to use: the newest one built from the
// current Git branch, else the newest of all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/apps.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::buildselection {

// The source of build versions, newest first.
class ResolverClient {
 public:
  virtual ~ResolverClient() = default;
  virtual base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context& ctx,
                                                                     std::string_view appID,
                                                                     int page,
                                                                     int pageSize) const = 0;
};

inline constexpr std::string_view kSourceLatest = "latest";

struct BuildVersionSelection {
  std::optional<api::BuildVersion> Build;  // none when the app has no builds
  std::string Source;                      // "branch:<name>", "latest" or empty
  std::vector<std::string> Warnings;
};

// SelectPreferredBuildVersionForBranch with CurrentBranch(workDir).
base::Result<BuildVersionSelection> SelectPreferredBuildVersion(const base::Context& ctx,
                                                                const ResolverClient& client,
                                                                std::string_view appID,
                                                                const std::string& workDir);

// Walks the app's builds, 100 a page for at most 500 pages, for the first
// one of the branch; else the latest, with a warning. Only the listing's own
// error fails the pick, unchanged.
base::Result<BuildVersionSelection> SelectPreferredBuildVersionForBranch(
    const base::Context& ctx, const ResolverClient& client, std::string_view appID,
    std::string_view branch);

// The branch checked out in workDir; empty for a blank directory, no Git
// worktree or a detached HEAD.
std::string CurrentBranch(const std::string& workDir);

// The branch recorded in build metadata: git.branch, else
// source_metadata.branch, else branch; empty when none is.
std::string ExtractBranch(const base::json::Object& metadata);

// Whether the listing has a page after the one requested.
bool hasNextBuildVersionsPage(const api::BuildVersionsPage& page, int requested);

}  // namespace tamso::buildselection
