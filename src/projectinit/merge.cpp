/*
 * Lays a freshly detected configuration over the one already written. In the build section the
 * existing values are the base and a detected value wins only where it is set; the session and the
 * review are taken from the existing side whole. mergeExistingCanonicalInitConfig drives the rest:
 * it first lets preserveManagedReviewProfile check or carry over the profile the review needs,
 * then merges build, profile and recipe level by level, and validates last. The draft is only
 * read, to learn which streams are placeholders.
 */
#include "projectinit/merge.h"

#include "base/gotext.h"
#include "config/contracts.h"
#include "projectinit/draft.h"

namespace tamso::projectinit {

// Changes `detected` only by adding to it, and leaves it as it was when it fails. A review that is
// not managed, names no profile, or names one the existing build lacks gives Ok with nothing
// carried over.
base::Status preserveManagedReviewProfile(config::AuthoredConfig& detected,
                                          const config::AuthoredConfig& existing) {
  if (!existing.PRReview || existing.PRReview->Build.Kind != config::kReviewBuildManaged) {
    return base::Ok();
  }
  const std::optional<std::string>& profile_name = existing.PRReview->Build.Profile;
  if (!profile_name || profile_name->empty() || !existing.Build) return base::Ok();
  auto found = existing.Build->Profiles.find(*profile_name);
  if (found == existing.Build->Profiles.end()) return base::Ok();

  // With no detected build section, one is made around the review profile alone, under the
  // existing framework and build-wide settings. The other existing profiles come back in
  // mergeExistingCanonicalInitBuild, which starts from the existing build.
  if (!detected.Build) {
    config::AuthoredBuild build;
    build.Framework = existing.Build->Framework;
    build.Env = existing.Build->Env;
    build.Secrets = existing.Build->Secrets;
    build.Caches = existing.Build->Caches;
    build.Profiles[*profile_name] = found->second;
    detected.Build = std::move(build);
    return base::Ok();
  }
  if (detected.Build->Profiles.count(*profile_name) != 0) return base::Ok();
  // A detected profile of the same name has already returned above, so the framework matters only
  // when old recipes would have to sit under the newly detected one.
  if (detected.Build->Framework != existing.Build->Framework) {
    return base::Error("cannot preserve managed PR-review profile " + base::Quote(*profile_name) +
                       " after build framework changed from " +
                       base::Quote(existing.Build->Framework) + " to " +
                       base::Quote(detected.Build->Framework) +
                       "; update pr_review or use tamso init --force to replace the existing "
                       "configuration");
  }
  detected.Build->Profiles[*profile_name] = found->second;
  return base::Ok();
}

// Lists and maps are replaced whole, not joined: existing Env {A, B} with detected {A} gives {A},
// while an empty detected Env keeps {A, B}.
std::optional<config::AuthoredBuildRecipe> mergeExistingCanonicalInitRecipe(
    const std::optional<config::AuthoredBuildRecipe>& existing,
    const std::optional<config::AuthoredBuildRecipe>& detected, bool keep_existing_build_commands) {
  if (!existing) return detected;
  if (!detected) return existing;
  config::AuthoredBuildRecipe merged = *existing;
  if (detected->AppID) merged.AppID = detected->AppID;
  if (!detected->SetupCommands.empty()) merged.SetupCommands = detected->SetupCommands;
  if (detected->BuildCommands) {
    // The flag alone is not enough: with no existing commands to keep, the detected ones are taken
    // even for a placeholder stream.
    bool keep = keep_existing_build_commands && existing->BuildCommands &&
                !existing->BuildCommands->empty();
    if (!keep) merged.BuildCommands = detected->BuildCommands;
  }
  if (detected->OutputPath) merged.OutputPath = detected->OutputPath;
  if (detected->Image) merged.Image = detected->Image;
  if (detected->TimeoutSeconds) merged.TimeoutSeconds = detected->TimeoutSeconds;
  if (!detected->Env.empty()) merged.Env = detected->Env;
  if (!detected->Secrets.empty()) merged.Secrets = detected->Secrets;
  if (!detected->Caches.empty()) merged.Caches = detected->Caches;
  return merged;
}

bool shouldPreserveIncompleteDetectedBuildCommands(const initConfigDraft* draft,
                                                   std::string_view profile,
                                                   std::string_view platform) {
  if (draft == nullptr) return false;
  for (const auto& [key, recipe] : draft->Build.Recipes) {
    initRecipeTarget target = initRecipeTargetOf(key, recipe);
    // An empty platform marks a recipe the conversion leaves out, so it cannot stand behind a
    // detected one. The first match in key order decides.
    if (target.platform.empty()) continue;
    if (target.profile == profile && target.platform == platform) {
      return recipe.IncompleteDetectorPlaceholder;
    }
  }
  return false;
}

std::optional<config::AuthoredBuild> mergeExistingCanonicalInitBuild(
    const std::optional<config::AuthoredBuild>& existing,
    const std::optional<config::AuthoredBuild>& detected, const initConfigDraft* draft) {
  if (!existing) return detected;
  if (!detected) return existing;
  config::AuthoredBuild merged = *existing;
  if (!detected->Framework.empty()) merged.Framework = detected->Framework;
  if (!detected->Env.empty()) merged.Env = detected->Env;
  if (!detected->Secrets.empty()) merged.Secrets = detected->Secrets;
  if (!detected->Caches.empty()) merged.Caches = detected->Caches;
  for (const auto& [name, profile] : detected->Profiles) {
    // For a name the existing build lacks, operator[] creates an empty profile, and merging into
    // its unset recipes returns the detected ones as they are. Profiles that only the existing
    // build has are not visited and stay.
    config::AuthoredBuildProfile& target = merged.Profiles[name];
    target.IOS = mergeExistingCanonicalInitRecipe(
        target.IOS, profile.IOS, shouldPreserveIncompleteDetectedBuildCommands(draft, name, "ios"));
    target.Android = mergeExistingCanonicalInitRecipe(
        target.Android, profile.Android,
        shouldPreserveIncompleteDetectedBuildCommands(draft, name, "android"));
  }
  return merged;
}

base::Status mergeExistingCanonicalInitConfig(config::AuthoredConfig* detected,
                                              const config::AuthoredConfig* existing,
                                              const initConfigDraft* draft) {
  if (detected == nullptr || existing == nullptr) return base::Ok();
  // Has to run before the build merge: afterwards the merged build would already hold the profile,
  // and a framework conflict would pass unnoticed.
  TAMSO_TRY(preserveManagedReviewProfile(*detected, *existing));
  detected->Session = existing->Session;
  detected->Build = mergeExistingCanonicalInitBuild(existing->Build, detected->Build, draft);
  detected->PRReview = existing->PRReview;
  // Two valid halves can still clash once combined, so the merged whole is checked. On failure
  // `detected` has already been changed.
  return config::ValidateContract(*detected);
}

}  // namespace tamso::projectinit
