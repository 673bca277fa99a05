// Choosing the one build profile and platform a build or a dev-loop run
// works on, from what the command line names and what the configuration
// offers; and the last check of the recipe that will run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "config/normalize.h"

namespace tamso::config {

struct ResolvedProfilePlatform {
  std::string Profile;
  std::string Platform;
  bool operator==(const ResolvedProfilePlatform&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(ResolvedProfilePlatform);

// The flag the user must add ("--profile" or "--platform") and its values.
struct SelectionAmbiguity {
  std::string RequiredFlag;
  std::vector<std::string> Choices;
  bool operator==(const SelectionAmbiguity&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(SelectionAmbiguity);

// Exactly one of the two is set.
struct ProfilePlatformSelection {
  std::optional<ResolvedProfilePlatform> Resolved;
  std::optional<SelectionAmbiguity> Ambiguity;
  bool operator==(const ProfilePlatformSelection&) const = default;
};

// Profile names that mark a development build: "dev" or "development" as a
// word of the name, letter case ignored (dev, ios-dev, Dev_Build; not
// devices or developer).
bool IsDevelopmentProfileName(std::string_view name);

// The profile and platform for the explicit profile and platform (empty
// when not given). A development command (the dev loop) prefers the one
// development profile when no profile is named. Failures are "selection"
// ConfigErrors; a choice left to the user is an ambiguity, not an error.
base::Result<ProfilePlatformSelection> ResolveProfilePlatform(
    std::string_view explicit_profile, std::string_view explicit_platform, bool development,
    const NormalizedProjectAggregate& aggregate);

// The recipe's contracts; any failure is "validation" / "recipe_not_runnable"
// at ["build_commands"].
base::Status ValidateExecutionRecipe(const EffectiveBuildRecipe& recipe);

}  // namespace tamso::config
