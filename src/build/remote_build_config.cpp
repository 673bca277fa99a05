// The recipe of a cloud build as the service takes it: the platform record,
// its steps and artifacts, and the source directory of the build.
#include "build/remote_build_config.h"

#include <fmt/format.h>

#include "api/remote_builds.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "build/xcode.h"
#include "config/authored_config.h"
#include "config/build_steps.h"
#include "config/normalize.h"

namespace tamso::build {

namespace {

// Turns one platform's build settings into the build configuration sent to the cloud service. A
// resolved recipe first becomes a platform record, whose source fields the caller may still fill
// in; remoteBuildConfigFromResolved then reads that record and assembles the result. Setup and
// build items are chosen separately, converted by the same item routine and joined behind a
// checkout step. Optional parts are set only when they have content, and a step whose inputs
// cannot be encoded fails the whole conversion.
std::string trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == '/')
    s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool remoteBuildUsesGitSource(const config::BuildSource& source) {
  return base::text::EqualFold(base::text::TrimSpace(source.Type), "git") &&
         !base::text::TrimSpace(source.RepoURL).empty();
}

// Blanks are removed before slashes, so a Subdir of " /apps/ios/ " becomes "apps/ios". The other
// order would leave the slashes in place behind the blanks.
config::BuildSource normalizeRemoteGitSource(const config::BuildSource& source) {
  config::BuildSource out;
  out.Type = base::text::ToLower(base::text::TrimSpace(source.Type));
  out.RepoURL = base::text::Trimmed(source.RepoURL);
  out.Ref = base::text::Trimmed(source.Ref);
  out.Subdir = trimSlashes(base::text::TrimSpace(source.Subdir));
  out.LFS = source.LFS;
  return out;
}

// Command, Setup, Scheme, Source and SourceSubdir keep their defaults here. A missing output path
// becomes an empty string, which remoteBuildArtifacts later replaces with a default pattern.
remoteBuildPlatformConfig remoteBuildPlatformConfigFromRecipe(
    const std::string& platform, const std::string& app_id, const config::EffectiveBuildRecipe& r) {
  remoteBuildPlatformConfig cfg;
  cfg.Platform = platform;
  cfg.PlatformKey = platform;
  cfg.Commands = r.BuildCommands;
  cfg.SetupCommands = r.SetupCommands;
  cfg.Output = r.OutputPath.value_or("");
  cfg.Image = r.Image.value_or("");
  cfg.AppID = app_id;
  // An empty map leaves Env unset instead of set to an empty map.
  if (!r.Env.empty()) cfg.Env = r.Env;
  cfg.Secrets = r.SecretRefs;
  cfg.Caches = r.Caches;
  cfg.Framework = r.Framework;
  cfg.TimeoutSeconds = r.TimeoutSeconds;
  return cfg;
}

// The list wins over the single Setup string; a blank string gives no items at all.
std::vector<config::BuildStepItem> remoteBuildSetupCommands(const remoteBuildPlatformConfig& cfg) {
  if (!cfg.SetupCommands.empty()) return cfg.SetupCommands;
  std::string setup(base::text::TrimSpace(cfg.Setup));
  if (setup.empty()) return {};
  return {config::BuildStepItem::Plain(setup)};
}

std::vector<config::BuildStepItem> remoteBuildCommands(const remoteBuildPlatformConfig& cfg) {
  // Works on a copy, so the scheme rewrite below leaves the record's own commands unchanged.
  std::vector<config::BuildStepItem> items = cfg.Commands;
  if (items.empty()) {
    std::string command(base::text::TrimSpace(cfg.Command));
    if (!command.empty()) items.push_back(config::BuildStepItem::Plain(command));
  }
  std::string scheme(base::text::TrimSpace(cfg.Scheme));
  if (!scheme.empty()) {
    for (config::BuildStepItem& item : items) {
      // Only plain command items are rewritten; the others pass through untouched, even when a
      // scheme is set.
      if (item.IsCommand()) item.Command = ApplySchemeToCommand(item.Command, scheme);
    }
  }
  return items;
}

base::Result<std::vector<api::BuildStep>> remoteBuildStepsFromItems(
    const std::string& phase, const std::vector<config::BuildStepItem>& items) {
  std::vector<api::BuildStep> steps;
  for (size_t i = 0; i < items.size(); ++i) {
    const config::BuildStepItem& item = items[i];
    // A lone item is named after the phase, several get numbers: "build", or "build-1" and
    // "build-2". Numbers follow the position in the input, so a blank second command out of three
    // leaves "build-1" and "build-3".
    const std::string positional = items.size() < 2 ? phase : fmt::format("{}-{}", phase, i + 1);
    std::string given(base::text::TrimSpace(item.Name()));
    if (std::optional<std::string> command = item.RunCommand()) {
      std::string text(base::text::TrimSpace(*command));
      // Blank commands are dropped without an error, so the result can be shorter than the input
      // or empty.
      if (text.empty()) continue;
      api::BuildStep step;
      step.command = text;
      step.name = given.empty() ? positional : given;
      step.type = api::BuildStepType(api::BuildStepType::Run);
      steps.push_back(std::move(step));
      continue;
    }
    const std::string type = item.Type();
    api::BuildStep step;
    // A typed step without a name of its own is named after its type, not after the phase and
    // position.
    step.name = given.empty() ? type : given;
    step.type = api::BuildStepType(type);
    api::BuildStep_Inputs inputs;
    if (const base::json::Value* value = item.Inputs()) {
      auto encoded = base::json::Encode(*value);
      if (!encoded.ok()) {
        // The step number in the message counts from 1, matching the numbers in the generated
        // names.
        return base::Error::Wrap(fmt::format("{} step {}: encode {} inputs", phase, i + 1, type),
                                 encoded.error());
      }
      (void)inputs.UnmarshalJSON(*encoded);
    } else {
      (void)inputs.UnmarshalJSON("null");
    }
    step.inputs = std::move(inputs);
    steps.push_back(std::move(step));
  }
  return steps;
}

base::Result<std::vector<api::BuildStep>> remoteBuildStepsFromCommands(
    const std::vector<config::BuildStepItem>& setup,
    const std::vector<config::BuildStepItem>& build) {
  // Checkout is added unconditionally, so two empty lists still give one step. Setup steps follow
  // and build steps come last; a failure in either conversion returns no steps.
  std::vector<api::BuildStep> steps;
  api::BuildStep checkout;
  checkout.name = "checkout";
  checkout.type = api::BuildStepType(api::BuildStepType::Checkout);
  steps.push_back(std::move(checkout));
  for (auto& s : TAMSO_TRY(remoteBuildStepsFromItems("setup", setup)))
    steps.push_back(std::move(s));
  for (auto& s : TAMSO_TRY(remoteBuildStepsFromItems("build", build)))
    steps.push_back(std::move(s));
  return steps;
}

std::vector<api::BuildArtifact> remoteBuildArtifacts(const std::string& artifact_type,
                                                     const std::string& output) {
  std::string path(base::text::TrimSpace(output));
  // A blank output selects the default pattern: "apk" gets the Android output tree, any other type
  // gets the app bundle pattern.
  if (path.empty())
    path = artifact_type == "apk" ? "**/build/outputs/apk/**/*.apk" : "build/**/*.app";
  return {api::BuildArtifact{artifact_type, path, artifact_type}};
}

base::Result<api::BuildConfig> remoteBuildConfigFromResolved(const base::UUID& app_id,
                                                             const remoteBuildPlatformConfig& cfg) {
  api::BuildConfig out;
  out.app_id = app_id;
  out.steps = TAMSO_TRY(
      remoteBuildStepsFromCommands(remoteBuildSetupCommands(cfg), remoteBuildCommands(cfg)));
  // Any platform other than exactly "android" gets the "app" artifact type.
  out.artifacts = remoteBuildArtifacts(cfg.Platform == "android" ? "apk" : "app", cfg.Output);
  std::string subdir = trimSlashes(base::text::TrimSpace(cfg.SourceSubdir));
  // A directory of "." means the source root, which is expressed by leaving source_subdir unset.
  if (subdir == ".") subdir.clear();
  // For a repository source its own Subdir replaces SourceSubdir even when it is empty: with
  // SourceSubdir "ios" and an empty Subdir, no source_subdir is sent.
  if (remoteBuildUsesGitSource(cfg.Source)) subdir = normalizeRemoteGitSource(cfg.Source).Subdir;
  out.platform = api::BuildConfigPlatform(cfg.Platform);
  // From here on empty values are skipped, so the optional members stay unset instead of carrying
  // empty strings or lists.
  if (!cfg.Framework.empty()) out.framework = cfg.Framework;
  if (!cfg.Image.empty()) out.image = cfg.Image;
  if (!subdir.empty()) out.source_subdir = subdir;
  if (cfg.Env && !cfg.Env->empty()) out.env = *cfg.Env;
  if (!cfg.Secrets.empty()) out.secret_refs = cfg.Secrets;
  if (!cfg.Caches.empty()) {
    std::vector<api::BuildCache> caches;
    for (const config::BuildCache& c : cfg.Caches)
      caches.push_back(api::BuildCache{c.Key, c.Paths});
    out.caches = std::move(caches);
  }
  return out;
}

}  // namespace tamso::build
