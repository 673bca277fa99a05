// An Android recipe with a step, a folder, environment, a secret, a cache and
// a timeout: every field a cloud build's conversion and overrides carry.
#pragma once

#include "config/build_steps.h"
#include "config/normalize.h"

namespace tamso::testing {

inline config::EffectiveBuildRecipe sampleBuildRecipe() {
  config::EffectiveBuildRecipe r;
  r.Framework = "android";
  r.BuildCommands = {config::BuildStepItem::Plain("./gradlew assembleDebug")};
  r.ExecutionDirectory = "apps/mobile";
  r.Env = {{"TAMSO_GRADLE_BUILD_CACHE_ENABLED", "1"}, {"MODE", "ci"}};
  r.SecretRefs = {"KEYSTORE"};
  r.Caches = {{"gradle", {"~/.gradle"}}};
  r.TimeoutSeconds = 1200;
  return r;
}

}  // namespace tamso::testing
