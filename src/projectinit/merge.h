// `init --detect` on a project that already has a configuration: the
// detected configuration is merged with the one found on disk so that the
// session, the pull-request review, profiles detection does not produce and
// fields detection leaves unset survive.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "config/authored_config.h"

namespace tamso::projectinit {

struct initConfigDraft;

// Merges `existing` into `detected` (edited in place) and validates the
// result.
base::Status mergeExistingCanonicalInitConfig(config::AuthoredConfig* detected,
                                              const config::AuthoredConfig* existing,
                                              const initConfigDraft* draft);

// Carries the managed review profile of `existing` over into `detected`.
base::Status preserveManagedReviewProfile(config::AuthoredConfig& detected,
                                          const config::AuthoredConfig& existing);

std::optional<config::AuthoredBuild> mergeExistingCanonicalInitBuild(
    const std::optional<config::AuthoredBuild>& existing,
    const std::optional<config::AuthoredBuild>& detected, const initConfigDraft* draft);

std::optional<config::AuthoredBuildRecipe> mergeExistingCanonicalInitRecipe(
    const std::optional<config::AuthoredBuildRecipe>& existing,
    const std::optional<config::AuthoredBuildRecipe>& detected, bool keep_existing_build_commands);

// Whether the draft stream mapping to the profile and platform is a
// detection placeholder (its build commands then never replace the file's).
bool shouldPreserveIncompleteDetectedBuildCommands(const initConfigDraft* draft,
                                                   std::string_view profile,
                                                   std::string_view platform);

}  // namespace tamso::projectinit
