// The `build` command family: one resolved project build and its failure
// stage, the local build and upload, uploads of existing artifacts, the app
// picker and the app binding of the project configuration, the Expo
// dev-client scheme recorded with builds, and the build-before-run entry
// points of the run commands.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/upload_build.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json/value.h"
#include "cli/command.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "config/selection.h"

namespace tamso::api {
class Client;
struct RemoteBuildLogEvent;
}
namespace tamso::config {
struct ProviderConfig;
}

namespace tamso::cmd {

// --- Shared records and rules ---

// Renders remote build log events to standard error; keeps track of the
// running step and command between events (and pages), so one formatter
// serves a whole stream.
struct remoteBuildLogFormatter {
  std::string currentStep;
  std::string currentCommand;
  bool printedAny = false;

  std::string completionLabel(std::string_view message) const;
  void Print(const api::RemoteBuildLogEvent& event);
};

// One resolved project build: a recipe of the project configuration for one
// profile and platform, with what a later compare-and-swap rewrite needs.
struct projectBuildInvocation {
  std::string ProjectRoot;
  std::string WorktreeRoot;
  std::string ConfigPath;
  std::string OriginalConfigBytes;
  std::string Profile;
  std::string Platform;
  std::string AppID;
  config::EffectiveBuildRecipe Recipe;
  std::string BuildDefinitionHash;
  std::string SelectionSource;
};

// The stage a build is in, so that a failure can be attributed to it.
struct buildProgress {
  std::string failureStage;
  void markFailureStage(std::string stage) { failureStage = std::move(stage); }
};
// Sets the stage when there is a record.
inline void markFailureStage(buildProgress* progress, std::string stage) {
  if (progress) progress->markFailureStage(std::move(stage));
}

config::EffectiveBuildRecipe cloneEffectiveBuildRecipe(const config::EffectiveBuildRecipe& recipe);
// --env KEY=VALUE texts; nothing for an empty list.
base::Result<std::optional<std::map<std::string, std::string>>> parseRemoteBuildEnvOverrides(
    const std::vector<std::string>& values);
base::Result<std::vector<std::string>> mergeBuildSecretRefs(const std::vector<std::string>& base,
                                                            const std::vector<std::string>& extra);
base::Status validateBuildEnvSecretCollisions(const std::map<std::string, std::string>& env,
                                              const std::vector<std::string>& secrets);
base::Result<std::optional<int64_t>> remoteBuildTimeoutFlagSeconds(int64_t value, bool given);
// "7s", "1m05s", "2m", "62m05s".
std::string formatBuildProgressDuration(base::Duration d);
// "ios" or "android" from a platform (default when empty), else
// "platform must be 'ios' or 'android'".
base::Result<std::string> normalizeMobilePlatform(std::string_view platform,
                                                  std::string_view fallback);

// --- Flags of `build` (shared by `build upload` where the names match) ---

extern std::string buildProfile;
extern std::string buildPlatform;
extern std::string buildImage;
extern bool buildRemote;
extern bool buildLocal;
extern std::vector<std::string> buildEnv;
extern std::vector<std::string> buildSecrets;
extern int64_t buildTimeout;
extern std::string buildVersion;
extern bool buildDetach;
extern bool buildNoCache;
extern bool buildNoSetCurrent;
extern bool buildJSON;

// --- Profile and platform ---

// The selection prompt: title, options, default index → index and value.
struct buildSelectOption {
  std::string Label;
  std::string Value;
};
using buildSelect = std::function<base::Result<std::pair<int, std::string>>(
    std::string_view title, const std::vector<buildSelectOption>& options, int default_index)>;
// The output kit's selection list in that shape.
buildSelect uiBuildSelect();

// The profile and platform a project command runs with and their recipe: from
// the flags, the project's only choice, or the terminal's answer; without a
// terminal an ambiguity names the flag it needs. `development` picks the
// words and rules of `tamso dev` over those of `tamso build`.
struct profileRecipeChoice {
  config::ResolvedProfilePlatform Pair;
  std::string Source;  // "explicit", "inferred" or "prompted"
  const config::NormalizedPlatformConfiguration* Configuration = nullptr;  // into the project
};
base::Result<profileRecipeChoice> chooseProfileRecipe(const config::ProjectContext& project,
                                                      std::string profile, std::string platform,
                                                      bool development, bool interactive,
                                                      const buildSelect& select);

base::Result<projectBuildInvocation> resolveBuildInvocation(const std::string& working_directory,
                                                            const std::string& change_directory,
                                                            const std::string& profile,
                                                            const std::string& platform,
                                                            bool interactive,
                                                            const buildSelect& select);

// The flag rules of `build` for the cloud or the local road.
base::Status validateBuildFlags(const cli::Command& cmd, bool remote);
// The host name compared with "windows" (tests may change it).
extern std::string buildHostOS;
base::Status checkLocalBuildSupported();
base::Error actionableBuildConfigError(const base::Error& err);
std::string buildDomainStatus(const std::optional<base::Error>& err, bool detached_remote);
base::Status actionableRemoteBuildAppReferenceError(const base::Status& err,
                                                    const projectBuildInvocation& inv);

// --- Local build ---

struct localBuildResult {
  projectBuildInvocation Invocation;
  std::string ArtifactPath;
  base::Duration Duration{0};
  std::shared_ptr<api::UploadBuildResponse> Upload;
};

base::Status runLocalBuild(cli::Command& cmd, const projectBuildInvocation& inv,
                           const std::string& token, bool json, bool interactive,
                           buildProgress* progress);
base::Result<localBuildResult> performLocalBuild(cli::Command& cmd,
                                                 const projectBuildInvocation& inv,
                                                 const std::string& token, bool quiet,
                                                 bool interactive, bool make_current,
                                                 buildProgress* progress);
// performLocalBuild with the command's context cancelled by Ctrl-C or
// SIGTERM: the build commands' process tree is then killed and the build
// fails with the interrupted-command error (exit status 130).
base::Result<localBuildResult> performInterruptibleLocalBuild(cli::Command& cmd,
                                                              const projectBuildInvocation& inv,
                                                              const std::string& token, bool quiet,
                                                              bool interactive, bool make_current,
                                                              buildProgress* progress);
base::Status executeLocalRecipe(const base::Context& ctx, const projectBuildInvocation& inv,
                                bool quiet, buildProgress* progress);
void printBuildToolErrorGuidance(const base::Error& err);
base::Status validateLocalSecretEnvironment(const std::vector<std::string>& names);
base::Error missingNonInteractiveBuildAppError(const projectBuildInvocation& inv);
base::Result<std::string> selectOrCreateBuildApp(cli::Command& cmd, const api::Client& client,
                                                 const projectBuildInvocation& inv);
// The app choice of a local build; tests may replace it.
using selectOrCreateBuildAppFunc = std::function<base::Result<std::string>(
    cli::Command& cmd, const api::Client& client, const projectBuildInvocation& inv)>;
selectOrCreateBuildAppFunc& selectOrCreateBuildAppForInvocation();
base::Result<api::UploadBuildResponse> performLocalArtifactUpload(
    cli::Command& cmd, const projectBuildInvocation& inv, const std::string& artifact_path,
    base::Duration duration, const api::Client& client, bool make_current, bool produced_by_recipe);
base::Result<base::json::Object> localArtifactMetadata(const base::Context& ctx,
                                                       const projectBuildInvocation& inv,
                                                       base::Duration duration,
                                                       bool produced_by_recipe);
// The path to upload and the clean-up to run after the upload (or none).
struct preparedArtifact {
  std::string path;
  std::function<void()> cleanup;
};
base::Result<preparedArtifact> prepareLocalArtifact(const std::string& artifact_path);
void renderLocalBuildResult(const localBuildResult& result, bool json, bool show_next_steps);
void printLocalBuildNextSteps(const std::string& project_root);

// The build-before-run entry points of `test run` and `workflow run`.
base::Result<projectBuildInvocation> resolveBuildContinuation(const std::string& working_directory,
                                                              const std::string& profile,
                                                              const std::string& platform,
                                                              bool quiet);
base::Result<localBuildResult> runBuildContinuation(cli::Command& cmd,
                                                    const projectBuildInvocation& inv,
                                                    const std::string& token, bool quiet);

// --- Uploads ---

struct BuildUploadJSONBuild {
  std::string profile;
  std::string platform_key;
  std::string platform;
  std::string app_id;
  std::string build_version;
  std::string build_id;
  std::string artifact_path;
  double build_duration_seconds = 0;
  std::string package_id;
  std::vector<std::string> warnings;
  std::string preview_url;
};
base::Status outputBuildUploadJSON(std::vector<BuildUploadJSONBuild> builds);
base::Status outputURLUploadJSON(const std::string& platform, const std::string& app_id,
                                 const std::string& version, const std::string& version_id,
                                 const std::string& package_name, bool reused,
                                 const std::string& source_url, const std::string& preview_url);
// The address printed and recorded for a --url value: without user-info,
// query and fragment, so presigned tokens stay out of logs.
std::string displayedSourceURL(std::string_view url);

base::Status validateUploadSourceFlags(const std::string& file, const std::string& url,
                                       const std::vector<std::string>& headers);
base::Result<std::map<std::string, std::string>> parseHeaderFlags(
    const std::vector<std::string>& values);

// The project's binding of an upload platform to an app.
struct uploadBinding {
  std::optional<projectBuildInvocation> invocation;
  std::string configuredAppID;
};
base::Result<uploadBinding> resolveUploadBinding(const std::string& working_directory,
                                                 const std::string& platform);
base::Status saveBuildAppBinding(const projectBuildInvocation& inv, const std::string& app_id);

base::Result<std::string> selectOrCreateAppChoice(cli::Command& cmd, const api::Client& client,
                                                  const std::string& project_name,
                                                  const std::string& platform);
base::Result<std::string> createNewApp(cli::Command& cmd, const api::Client& client,
                                       const std::string& project_name,
                                       const std::string& platform);
struct createOrLinkAppResult {
  std::string ID;
  std::string Name;
  bool LinkedExisting = false;
};
base::Result<createOrLinkAppResult> createOrLinkAppByName(const base::Context& ctx,
                                                          const api::Client& client,
                                                          const std::string& name,
                                                          const std::string& platform);
struct resolvedBuildApp {
  std::string id;
  std::string name;
};
base::Result<resolvedBuildApp> resolveBuildAppNameOrID(cli::Command& cmd, const api::Client& client,
                                                       const std::string& ref);

// --name and --yes of `build upload`, read by the app picker.
extern std::string buildUploadAppName;
extern bool buildUploadYes;

// --preview of `build upload`.
bool buildUploadPreviewRequested();
std::string buildPreviewURL(bool dev_mode, std::string_view build_id);
std::string applyUploadPreview(const cli::Command& cmd, std::string_view build_id);
void registerBuildUploadSCMFlags(cli::Command& cmd);
base::Status applyBuildUploadSCMFlags(cli::Command& cmd);

base::Error deprecatedBuildRemoteError();
base::Error deprecatedBuildUploadRemoteError();
base::Error deprecatedBuildUploadLocalBuildError();

// --- Build list ---

std::string extractBuildCommit(const base::json::Object& metadata);
std::string readMetadataString(const base::json::Object& metadata, std::string_view key);

// --- Remote build jobs ---

// "interrupted while waiting for remote build", recognised by identity.
const base::Error& errRemoteBuildPollingInterrupted();
// The time between two status requests of a wait.
extern base::Duration remoteBuildPollInterval;
// A build log line without control sequences other than colours.
std::string sanitizeRemoteBuildLogMessage(std::string_view message);
// "xcodebuild" for "xcodebuild -workspace A -scheme A build".
std::string commandCompletionLabel(std::string_view command);
// " in 1.5s" for a message holding "duration_ms=1500", else "".
std::string durationSuffix(std::string_view message);

// --- Build secrets ---

// The root --json.
bool buildSecretJSONEnabled(const cli::Command& cmd);
// At most 512 KiB from the file descriptor, less one trailing line ending.
base::Result<std::string> readBuildSecretFromReader(int fd);
// From standard input or the masked prompt; never empty.
base::Result<std::string> readBuildSecretValue(const std::string& name, bool from_stdin);

// --- Expo dev-client scheme ---

struct expoDevClientBuildMetadata {
  std::string Scheme;
  bool UseExpPrefix = false;

  base::Status validate() const;
  base::Status attachTo(base::json::Object* metadata) const;
};
using expoConfigResolver = std::function<base::Result<std::string>(
    const base::Context& ctx, const std::string& project_root,
    const std::map<std::string, std::string>& env)>;
base::Result<std::optional<expoDevClientBuildMetadata>> deriveExpoBuildMetadataWithResolver(
    const base::Context& ctx, const std::string& project_root, std::string_view framework,
    const std::map<std::string, std::string>& env, const expoConfigResolver& resolver);
base::Result<std::string> resolveExpoConfigWithTooling(
    const base::Context& ctx, const std::string& project_root,
    const std::map<std::string, std::string>& env);
std::vector<std::string> recipeProcessEnvironment(const std::map<std::string, std::string>& env);
base::Result<expoDevClientBuildMetadata> newExpoDevClientBuildMetadata(std::string_view scheme,
                                                                       bool use_exp_prefix);
base::Result<std::optional<config::ProviderConfig>> expoProviderConfigFromBuildMetadata(
    const base::json::Object* metadata);

// A write sink that keeps at most maxBytes and never reports a short write.
struct boundedCommandOutput {
  std::string buffer;
  size_t maxBytes = 0;
  bool exceeded = false;
  size_t Write(std::string_view bytes);
};

struct expoNativeScheme {
  std::string scheme;
  bool useExpPrefix = false;
  bool hasAppJSON = false;
  bool hasDynamicConfig = false;
};
struct expoSchemePreflightError {
  std::string summary;
  std::vector<std::string> details;
  std::string Text() const { return summary; }
};
base::Result<expoNativeScheme> detectExpoNativeScheme(const std::string& dir);
bool hasExpoDynamicConfig(const std::string& dir);
std::string parseExpoSchemeValue(const base::json::Value* raw);
expoSchemePreflightError newExpoSchemeMismatchError(std::string_view app_json_scheme,
                                                    std::string_view configured_scheme);
void printExpoSchemePreflightError(const base::Error& err);

// --- Command records ---

std::unique_ptr<cli::Command> newBuildUploadCmd();
std::unique_ptr<cli::Command> newBuildRemoteCmd();
std::unique_ptr<cli::Command> newBuildListCmd();
std::unique_ptr<cli::Command> newBuildSecretCmd();
std::unique_ptr<cli::Command> newBuildCancelCmd();
std::unique_ptr<cli::Command> newBuildStatusCmd();

// "512 B", "1.5 KB", "5.0 GB".
std::string formatCacheSize(int64_t bytes);

}  // namespace tamso::cmd
