// Build-and-upload batches of the first build: several platform keys built
// and uploaded at once (at most one per core), one result per key in key
// order, and the collection of existing artifacts for an upload-only batch.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "build/expo_dev_client.h"
#include "firstbuild/expo_streams.h"
#include "firstbuild/wizard_io.h"

namespace tamso::api {
class AppsService;
}

namespace tamso::firstbuild {

// The result of building and uploading one platform key.
struct wizardBuildResult {
  std::string Platform;
  std::string AppID;
  std::string Version;
  std::string VersionID;
  std::optional<base::Error> Err;
  std::string RetryLater;
};

struct buildBatchOptions {
  // Builds running at once; 0 means one per core of the machine.
  unsigned maxParallel = 0;
  // The dev-client scheme every upload of the batch records (Expo dev
  // streams); none for other builds.
  std::optional<build::expoDevClientBuildMetadata> expoDevClient;
};

// A build's wall time rounded to whole seconds ("45s", "1m23s").
std::string roundedBuildDuration(base::Duration d);

// The number of builds a batch runs at once for the options.
unsigned batchParallelLimit(const buildBatchOptions& options);

// One key: build (unless skipped) with its primary command, resolve and
// prepare the artifact, upload it through apps as the app's current build, its metadata
// carrying expoDevClient when given. Messages go to out under outLock;
// failures are carried in the result. Temporary files of the preparation are
// removed on every way out, and ending ctx kills the running build's process
// group.
wizardBuildResult runWizardBuildForPlatform(
    const base::Context& ctx, const api::AppsService& apps, const std::string& workDir,
    const std::string& key, projectinit::initBuildRecipeDraft recipe, bool skipBuild,
    const std::string& artifactPath, std::mutex& outLock, progress::Sink& out,
    const build::expoDevClientBuildMetadata* expoDevClient = nullptr);

// Every key of keys, in parallel up to the limit; the results in key order.
// artifacts (may be null) gives a resolved artifact per key.
std::vector<wizardBuildResult> runWizardBuildBatch(
    const base::Context& ctx, const api::AppsService& apps, const streamRecipes& recipes,
    const std::string& workDir, const std::vector<std::string>& keys, bool skipBuild,
    const std::map<std::string, std::string>* artifacts, progress::Sink& out,
    const buildBatchOptions& options = {});

struct collectedArtifacts {
  std::map<std::string, std::string> Paths;
  std::vector<wizardBuildResult> Missing;  // in key order
};

// The existing artifact of every key, asking for a path where the configured
// one matches nothing.
collectedArtifacts collectWizardUploadArtifacts(const std::string& workDir,
                                                const streamRecipes& recipes,
                                                const std::vector<std::string>& keys,
                                                progress::Sink& out, const wizardPrompts& prompts);

}  // namespace tamso::firstbuild
