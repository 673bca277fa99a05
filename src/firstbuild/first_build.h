// The first build of a project one platform key at a time: the outcome of
// the section, the retry offer after a failed build, the sequential flow
// with its single-key build-and-upload step, and the React Native flow
// (prerequisites, one platform or both, failure causes).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "firstbuild/build_batch.h"
#include "firstbuild/expo_streams.h"
#include "firstbuild/wizard_io.h"

namespace tamso::api {
class AppsService;
}

namespace tamso::firstbuild {

// What the first-build section attempted, uploaded and failed, per key; each
// list holds a key at most once, and never in Succeeded and Failed at once.
struct firstBuildOutcome {
  std::vector<std::string> Attempted;
  std::vector<std::string> Succeeded;
  std::vector<std::string> Failed;

  void RecordSuccess(const std::string& key);
  void RecordFailure(const std::string& key);
  bool WasAttempted() const { return !Attempted.empty(); }
  bool HasSucceeded() const { return !Succeeded.empty(); }
  bool HasFailed() const { return !Failed.empty(); }
};

// RecordFailure for each failed result, RecordSuccess for the others.
void recordBatchOutcome(firstBuildOutcome* outcome, const std::vector<wizardBuildResult>& results);

// The results in the order of the keys; results for other keys follow,
// sorted by key (a later result for a key replaces an earlier one).
std::vector<wizardBuildResult> orderWizardBuildResults(
    const std::vector<wizardBuildResult>& results, const std::vector<std::string>& order);

// Prints the batch summary with hints (a 401 points at TAMSO_API_KEY when the
// key came from it); returns the failed keys in result order.
std::vector<std::string> printWizardBuildResults(const std::vector<wizardBuildResult>& results,
                                                 progress::Sink& out, bool keyFromEnvironment);

// What the init flow's app link step did for a key without an app.
enum class appLinkResult {
  kLinked,   // recipe.AppID is set and stored
  kSkipped,  // the key is left out
  kAbort,    // the configuration could not be written: the section ends
};

// Everything the flows share: where they build, whom they upload to, how
// they talk, and the init flow's own steps.
struct firstBuildEnv {
  base::Context ctx;                       // ending it kills a running build's process group
  const api::AppsService* apps = nullptr;  // the uploads
  // The uploads' key came from TAMSO_API_KEY: a 401 then points at it.
  bool keyFromEnvironment = false;
  std::string workDir;
  progress::Sink* out = nullptr;
  wizardPrompts prompts;
  // The app link step; unset skips keys without an app.
  std::function<appLinkResult(const std::string& key, projectinit::initBuildRecipeDraft& recipe)>
      linkApp;
  // The name of the host's operating system ("darwin" on macOS).
  std::string hostOS = "linux";
};

// The app link step for a key without an app: names the missing link, asks
// whether to create one and hands over to linkApp. kLinked when the recipe
// now has an app.
appLinkResult linkFirstBuildApp(const firstBuildEnv& env, const std::string& key,
                                projectinit::initBuildRecipeDraft& recipe);

// "Build failed for <key>. What next?": true for a retry now.
bool offerBuildRetry(const firstBuildEnv& env, const std::string& key);

// Builds (unless skipped), resolves, prepares and uploads one key, printing
// every step; records the key's success or failure in the outcome.
void sequentialBuildAndUpload(const firstBuildEnv& env, const std::string& key,
                              const projectinit::initBuildRecipeDraft& recipe,
                              const std::string& buildCommand, bool skipBuild,
                              firstBuildOutcome& outcome);

// Asks per key whether to build and upload, upload an existing artifact or
// skip. Returns false when the section must end (a failed configuration
// write while linking an app).
bool wizardFirstBuildSequential(const firstBuildEnv& env, streamRecipes& recipes,
                                const std::vector<std::string>& keys, firstBuildOutcome& outcome);

// The React Native flow over the runnable keys (sorted). Returns false when
// the section must end.
bool wizardFirstBuildReactNative(const firstBuildEnv& env, streamRecipes& recipes,
                                 const std::vector<std::string>& keys, firstBuildOutcome& outcome);

}  // namespace tamso::firstbuild
