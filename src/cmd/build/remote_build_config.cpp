// The command-line overrides of a cloud build on a copy of the recipe and
// its build definition hash.
#include "base/text.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/remote_build.h"
#include "cmd/build_start/build_settings.h"
#include "config/canonical_json.h"

namespace tamso::cmd {

namespace {

constexpr const char* kCacheSwitches[] = {"TAMSO_XCODE_COMPILATION_CACHE_ENABLED",
                                          "TAMSO_GRADLE_BUILD_CACHE_ENABLED",
                                          "TAMSO_CCACHE_ENABLED"};

}  // namespace

// Works in the order merge, check, hash. Values from the command line win over the recipe's: Env
// {A=1, B=2} with the override A=3 becomes {A=3, B=2}, while secrets are added to the recipe's
// list rather than replacing it.
base::Result<std::pair<config::EffectiveBuildRecipe, std::string>> applyRemoteBuildOverrides(
    const config::EffectiveBuildRecipe& recipe,
    const std::optional<std::map<std::string, std::string>>& env_overrides,
    const std::vector<std::string>& secrets, const std::string& image_override,
    std::optional<int64_t> timeout_override, bool disable_caches) {
  config::EffectiveBuildRecipe effective = cloneEffectiveBuildRecipe(recipe);
  if (env_overrides) {
    for (const auto& [k, v] : *env_overrides)
      effective.Env[k] = v;
  }
  if (!secrets.empty()) {
    effective.SecretRefs = TAMSO_TRY(mergeBuildSecretRefs(effective.SecretRefs, secrets));
  }
  // Checked on the merged sets, so a plain variable of the recipe that collides with a secret from
  // the command line is caught too.
  TAMSO_TRY(validateBuildEnvSecretCollisions(effective.Env, effective.SecretRefs));
  // An image of blanks counts as not given and leaves the recipe's image in place.
  std::string image(base::text::TrimSpace(image_override));
  if (!image.empty()) effective.Image = image;
  if (timeout_override) effective.TimeoutSeconds = *timeout_override;
  if (disable_caches) {
    effective.Caches.clear();
    for (const char* key : kCacheSwitches)
      effective.Env[key] = "0";
  }
  // Hashed last, so that the hash describes the recipe with its overrides and not the one that was
  // passed in.
  auto hash = config::HashTamsoProjection("build-definition", effective);
  if (!hash.ok()) return base::Error::Wrap("hash effective build recipe", hash.error());
  return std::make_pair(std::move(effective), std::move(*hash));
}

}  // namespace tamso::cmd
