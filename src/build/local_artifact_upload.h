// The upload of a locally built artifact: a tarball or an app bundle zipped
// first, the build's metadata collected (with the Expo dev-client record when
// the recipe made it) and the build version uploaded.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class AppsService;
struct UploadBuildResponse;
}  // namespace tamso::api
namespace tamso::config {
struct EffectiveBuildRecipe;
}
namespace tamso::progress {
class Sink;
}

namespace tamso::build {

struct localArtifactUpload {
  std::string projectRoot;
  std::string platform;
  std::string appID;
  const config::EffectiveBuildRecipe* recipe = nullptr;  // must outlive the upload
  std::string artifactPath;
  base::Duration duration{};
  bool makeCurrent = false;
  // Only an artifact the recipe made carries the Expo dev-client record.
  bool producedByRecipe = false;
  std::string version;  // empty: generated from the project's working tree
};

// Uploads through apps; the service's warnings about the upload go to the
// sink as verbatim notes.
base::Result<api::UploadBuildResponse> uploadLocalArtifact(const base::Context& ctx,
                                                           const api::AppsService& apps,
                                                           const localArtifactUpload& in,
                                                           progress::Sink& out);

}  // namespace tamso::build
