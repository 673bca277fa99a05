#include "build/local_artifact_upload.h"

#include <filesystem>
#include <functional>

#include "api/apps_service.h"
#include "api/upload_build.h"
#include "base/json/value.h"
#include "build/archive_repacking.h"
#include "build/artifact.h"
#include "build/expo_build_metadata.h"
#include "build/metadata.h"
#include "config/build_steps.h"
#include "config/normalize.h"
#include "progress/sink.h"

namespace tamso::build {

namespace {

// The path to upload and the clean-up to run after the upload (or none).
struct preparedArtifact {
  std::string path;
  std::function<void()> cleanup;
};

base::Result<preparedArtifact> prepareLocalArtifact(const std::string& artifact_path) {
  auto remover = [](std::string path) {
    return [path] {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    };
  };
  if (IsTarGz(artifact_path)) {
    auto zip = ExtractAppFromTarGz(artifact_path);
    if (!zip.ok()) return base::Error::Wrap("extract built app", zip.error());
    return preparedArtifact{*zip, remover(*zip)};
  }
  if (IsAppBundle(artifact_path)) {
    auto zip = ZipAppBundle(artifact_path);
    if (!zip.ok()) return base::Error::Wrap("archive built app", zip.error());
    return preparedArtifact{*zip, remover(*zip)};
  }
  return preparedArtifact{std::filesystem::path(artifact_path).lexically_normal().string(), {}};
}

base::Result<base::json::Object> localArtifactMetadata(const base::Context& ctx,
                                                       const localArtifactUpload& in) {
  const config::EffectiveBuildRecipe& recipe = *in.recipe;
  std::string summary = config::CommandSummary(recipe.BuildCommands);
  base::json::Object metadata =
      CollectMetadataWithContext(ctx, in.projectRoot, summary, in.platform, in.duration);
  if (!in.producedByRecipe) return metadata;
  auto expo = deriveExpoBuildMetadataWithResolver(ctx, in.projectRoot, recipe.Framework, recipe.Env,
                                                  resolveExpoConfigWithTooling);
  if (!expo.ok()) return base::Error::Wrap("resolve build artifact metadata", expo.error());
  if (*expo) {
    base::Status attached = (*expo)->attachTo(&metadata);
    if (!attached.ok()) {
      return base::Error::Wrap("attach build artifact metadata", attached.error());
    }
  }
  return metadata;
}

}  // namespace

base::Result<api::UploadBuildResponse> uploadLocalArtifact(const base::Context& ctx,
                                                           const api::AppsService& apps,
                                                           const localArtifactUpload& in,
                                                           progress::Sink& out) {
  preparedArtifact prepared = TAMSO_TRY(prepareLocalArtifact(in.artifactPath));
  struct Cleanup {
    std::function<void()> f;
    ~Cleanup() {
      if (f) f();
    }
  } cleanup{prepared.cleanup};
  std::string version =
      !in.version.empty() ? in.version : GenerateVersionStringForWorkDir(ctx, in.projectRoot);
  base::json::Object metadata = TAMSO_TRY(localArtifactMetadata(ctx, in));
  auto uploaded =
      apps.UploadBuild(ctx, api::UploadBuildRequest{
                                .AppID = in.appID,
                                .Version = version,
                                .FilePath = prepared.path,
                                .Metadata = metadata,
                                .SetAsCurrent = in.makeCurrent,
                                .Warn = [&out](std::string_view line) { out.Verbatim(line); },
                            });
  if (!uploaded.ok()) return base::Error::Wrap("upload built artifact", uploaded.error());
  return std::move(*uploaded);
}

}  // namespace tamso::build
