// The CI run and code-review identity of the current process: explicit upload
// flags stored in a context, else what the GitHub Actions or Buildkite
// environment says. Nothing is cached; every lookup reads the environment
// (and the GitHub event file) again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tamso::agentinfo {

// Empty texts mean unknown.
struct CIContext {
  std::string System;  // "github-actions", "buildkite" or "external"
  std::string CommitSHA;
  std::string Branch;
  std::string RunID;
  std::string RunURL;
  std::string Repository;  // owner/name
  std::string Actor;
  std::string ActorURL;
  std::string SCMProvider;  // "github" when the repository is on GitHub
  std::string SCMNamespace;
  std::string SCMProject;
  int64_t ReviewNumber = 0;  // pull-request number; 0 when none
  std::string ReviewURL;
  std::string BaseSHA;

  bool operator==(const CIContext&) const = default;
};

// The identity of a GitHub Actions job (GITHUB_ACTIONS exactly "true"), else
// of a Buildkite job (BUILDKITE exactly "true"), else none.
std::optional<CIContext> DetectCIContext();

// The identity stored by WithUploadSCMContext, else DetectCIContext.
std::optional<CIContext> CIContextFromContext(const base::Context& ctx);

// A context carrying the explicit identity of an upload's --repo (owner/name
// on GitHub), --commit (full SHA) and --pr (0: none), with the run fields of
// the detected CI system, if any.
base::Result<base::Context> WithUploadSCMContext(const base::Context& ctx,
                                                 std::string_view repository,
                                                 std::string_view commit, int64_t review_number);

}  // namespace tamso::agentinfo
