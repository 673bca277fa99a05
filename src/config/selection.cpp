/*
 * Narrows the configured build profiles to one profile and one platform, or reports which flag is
 * needed to decide. Explicit names are checked first and produce errors; what stays open is
 * settled by elimination, profile before platform, and only a single remaining candidate is
 * accepted. EligiblePlatforms serves both halves: an empty platform means no filter, so the same
 * call tests whether a profile fits and lists its choices.
 */
#include "config/selection.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/json/record.h"
#include "config/config_error.h"
#include "config/contracts.h"

namespace tamso::config {

namespace {

base::Error SelectionError(const char* code, std::vector<std::string> path) {
  return ConfigError{kStageSelection, code, std::move(path)}.ToError();
}

// A letter or digit on either side blocks the match, while "_" and "-" separate words, which \b
// would not do for "_": "Dev_Build" matches, "dev2" does not. The expression is compiled once, on
// the first call.
const RE2& DevelopmentProfileToken() {
  static const RE2 re("(?i)(^|[^a-z0-9])(dev|development)($|[^a-z0-9])");
  return re;
}

// The profile's platforms in configuration order, only the named one when a
// platform is named.
std::vector<std::string> EligiblePlatforms(const NormalizedBuildProfile& profile,
                                           std::string_view platform) {
  std::vector<std::string> out;
  for (const auto& c : profile.Configurations) {
    if (platform.empty() || c.Platform == platform) out.push_back(c.Platform);
  }
  return out;
}

ProfilePlatformSelection Resolved(std::string profile, std::string platform) {
  return {ResolvedProfilePlatform{std::move(profile), std::move(platform)}, std::nullopt};
}

ProfilePlatformSelection Ambiguous(const char* flag, std::vector<std::string> choices) {
  return {std::nullopt, SelectionAmbiguity{flag, std::move(choices)}};
}

}  // namespace

bool IsDevelopmentProfileName(std::string_view name) {
  return RE2::PartialMatch(name, DevelopmentProfileToken());
}

base::Result<ProfilePlatformSelection> ResolveProfilePlatform(
    std::string_view explicit_profile, std::string_view explicit_platform, bool development,
    const NormalizedProjectAggregate& aggregate) {
  const std::string profile_name(explicit_profile), platform(explicit_platform);
  // Checked before the name lookup, so a named profile in an empty configuration reports
  // no_build_profiles and not an unknown profile.
  if (aggregate.Profiles.empty()) return SelectionError("no_build_profiles", {"build", "profiles"});

  const NormalizedBuildProfile* named = nullptr;
  if (!profile_name.empty()) {
    for (const auto& p : aggregate.Profiles) {
      if (p.Name == profile_name) named = &p;
    }
    if (!named) {
      return SelectionError("unknown_or_ineligible_profile", {"build", "profiles", profile_name});
    }
  }

  std::vector<const NormalizedBuildProfile*> eligible;
  for (const auto& p : aggregate.Profiles) {
    if (!EligiblePlatforms(p, platform).empty()) eligible.push_back(&p);
  }
  // Must come before the next check: when the named profile lacks the platform, the error names
  // that pair even if no other profile has the platform either.
  if (named && !platform.empty() && EligiblePlatforms(*named, platform).empty()) {
    return SelectionError("profile_platform_not_configured",
                          {"build", "profiles", profile_name, platform});
  }
  if (!platform.empty() && eligible.empty()) {
    return SelectionError("no_build_profile_for_platform", {"build", "profiles", platform});
  }

  const NormalizedBuildProfile* chosen = named;
  if (!chosen) {
    std::vector<const NormalizedBuildProfile*> candidates = eligible;
    std::sort(candidates.begin(), candidates.end(),
              [](const auto* a, const auto* b) { return a->Name < b->Name; });
    if (development) {
      std::vector<const NormalizedBuildProfile*> dev;
      for (const auto* p : candidates) {
        if (IsDevelopmentProfileName(p->Name)) dev.push_back(p);
      }
      // Development names narrow the list only when exactly one matches. With dev and prod, dev is
      // taken; with dev, ios-dev and prod, two match, so the list stays whole and the ambiguity
      // offers all three.
      if (dev.size() == 1) candidates = dev;
    }
    if (candidates.size() != 1) {
      std::vector<std::string> names;
      for (const auto* p : candidates)
        names.push_back(p->Name);
      return Ambiguous("--profile", std::move(names));
    }
    chosen = candidates.front();
  }

  // The platform is known to fit here: a named profile was checked against it above, and an
  // unnamed one comes from eligible.
  if (!platform.empty()) return Resolved(chosen->Name, platform);
  std::vector<std::string> platforms = EligiblePlatforms(*chosen, "");
  if (platforms.size() == 1) return Resolved(chosen->Name, platforms.front());
  return Ambiguous("--platform", std::move(platforms));
}

base::Status ValidateExecutionRecipe(const EffectiveBuildRecipe& recipe) {
  if (!ValidateContract(recipe).ok()) {
    return ConfigError{kStageValidation, "recipe_not_runnable", {"build_commands"}}.ToError();
  }
  return base::Ok();
}

}  // namespace tamso::config

namespace tamso::config {

TAMSO_JSON_RECORD_FIELDS(ResolvedProfilePlatform) {
  field("profile", &Self::Profile);
  field("platform", &Self::Platform);
}

TAMSO_JSON_RECORD_FIELDS(SelectionAmbiguity) {
  field("required_flag", &Self::RequiredFlag);
  field("choices", &Self::Choices);
}

}  // namespace tamso::config
