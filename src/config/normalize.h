// The compiled configuration: effective recipes per profile and platform,
// the normalized session and review policy, and the content hashes that
// identify what a build, a profile, a policy and the whole configuration
// mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "config/authored_config.h"
#include "config/build_steps.h"
#include "config/compilation_context.h"

namespace tamso::config {

// Limits; each is inclusive. MaxConfigBytes (the file size) is in
// yaml_document.h.
inline constexpr size_t MaxConfigProfiles = 64;
inline constexpr size_t MaxConfigCollectionItems = 1024;
inline constexpr size_t MaxNormalizedConfigBytes = 8388608;
inline constexpr size_t kMaxRelativeDirectoryChars = 1024;

// One profile and platform with everything inherited resolved.
struct EffectiveBuildRecipe {
  std::string Framework;
  std::vector<BuildStepItem> SetupCommands;
  std::vector<BuildStepItem> BuildCommands;
  std::string SelectedProjectRoot;
  std::string ExecutionDirectory;
  std::optional<std::string> OutputPath;
  std::optional<std::string> Image;
  std::optional<int64_t> TimeoutSeconds;
  // Build-level env overlaid by the recipe's.
  std::map<std::string, std::string> Env;
  // Build-level secrets, then the recipe's, without repeats.
  std::vector<std::string> SecretRefs;
  // Build-level and recipe caches merged by key.
  std::vector<BuildCache> Caches;
  bool operator==(const EffectiveBuildRecipe&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(EffectiveBuildRecipe);

struct NormalizedPlatformConfiguration {
  // "ios" or "android".
  std::string Platform;
  std::optional<std::string> AppID;
  EffectiveBuildRecipe Recipe;
  // The build definition hash of Recipe.
  std::string BuildDefinitionHash;
  bool operator==(const NormalizedPlatformConfiguration&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedPlatformConfiguration);

struct NormalizedBuildProfile {
  std::string Name;
  std::string BuildProfileHash;
  // "ios" before "android", only those the profile declares.
  std::vector<NormalizedPlatformConfiguration> Configurations;
  bool operator==(const NormalizedBuildProfile&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedBuildProfile);

struct NormalizedReviewTriggers {
  std::vector<std::string> Paths;
  std::vector<std::string> Labels;
  bool Drafts = false;
  bool operator==(const NormalizedReviewTriggers&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedReviewTriggers);

struct NormalizedReviewBuild {
  std::string Kind;
  std::optional<std::string> Profile;
  std::optional<AuthoredExternalCIAppIDs> AppIDs;
  bool operator==(const NormalizedReviewBuild&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedReviewBuild);

struct NormalizedProofHarness {
  std::string Kind;
  std::optional<std::string> ModelID;
  bool operator==(const NormalizedProofHarness&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedProofHarness);

struct NormalizedProof {
  bool Enabled = false;
  std::optional<NormalizedProofHarness> Harness;
  std::optional<std::string> SystemPrompt;
  std::vector<std::string> AlwaysVerify;
  bool operator==(const NormalizedProof&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedProof);

struct NormalizedReviewPolicy {
  bool Enabled = true;
  NormalizedReviewTriggers ReviewTriggers;
  NormalizedReviewBuild Build;
  std::optional<NormalizedProof> ProofOfChanges;
  std::vector<std::string> WorkflowIDs;
  bool StrictBuildCheck = true;
  // The review policy hash.
  std::string ReviewPolicyHash;
  bool operator==(const NormalizedReviewPolicy&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedReviewPolicy);

// The compiled configuration.
struct NormalizedProjectAggregate {
  std::string ProjectID;
  // The normalized session; empty when the document has none.
  AuthoredSession Session;
  std::optional<std::string> Framework;
  // Sorted by name in byte order.
  std::vector<NormalizedBuildProfile> Profiles;
  std::optional<NormalizedReviewPolicy> ReviewPolicy;
  std::string ProjectConfigurationHash;
  bool operator==(const NormalizedProjectAggregate&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NormalizedProjectAggregate);

// Compiles a parsed document under a context: contracts, size limits, the
// context's directories, session, effective recipes with their hashes,
// review policy and the project configuration hash. Failures are
// ConfigErrors (or canonical JSON errors for values without a JSON form).
base::Result<NormalizedProjectAggregate> NormalizeAuthoredConfig(const AuthoredConfig& config,
                                                                 const CompilationContext& context);

// What the project configuration hash covers: "session", "framework",
// "profiles" (names and configurations) and "review_policy".
base::Result<base::json::Value> ProjectHashProjection(const NormalizedProjectAggregate& aggregate);

// The compact JSON form of the document with keys in byte order, "<", ">"
// and "&" unescaped, and a final line feed.
base::Result<std::string> encodeCanonicalAuthoredConfig(const AuthoredConfig& config);
base::json::Value authoredConfigFileProjection(const AuthoredConfig& config);
base::json::Value authoredBuildRecipeFileProjection(const AuthoredBuildRecipe& recipe);
// The canonical authored encoding must exist and fit MaxConfigBytes.
base::Status validateCanonicalAuthoredConfigSize(const AuthoredConfig& config);
// Entries of every counted list and map of the document.
size_t configCollectionItemCount(const AuthoredConfig& config);

// A context directory ("." or a clean relative path), or
// "normalization" / "invalid_relative_directory" at [field].
base::Result<std::string> normalizeRelativeDirectory(std::string_view value,
                                                     std::string_view field);

// The effective recipe of `recipe` under the build section `build`.
base::Result<EffectiveBuildRecipe> normalizeBuildRecipe(const AuthoredBuild& build,
                                                        const AuthoredBuildRecipe& recipe,
                                                        std::string_view root,
                                                        std::string_view execution_directory,
                                                        const KeyPath& path);

// Caches merged by key in order of first occurrence, paths without repeats.
std::vector<BuildCache> mergeCaches(const std::vector<BuildCache>& inherited,
                                    const std::vector<BuildCache>& recipe);

// Session: a copy without repeated launch variables and with the script path
// cleaned and kept inside the repository (`root` is the normalized project
// root).
base::Result<AuthoredSession> normalizeSession(const AuthoredSession& session,
                                               std::string_view root);
AuthoredSession cloneAuthoredSession(const AuthoredSession& session);
base::json::Value normalizeSessionProjection(const AuthoredSession& session);

// Review policy with every default filled, repeats removed and its hash.
struct NormalizedReviewResult {
  NormalizedReviewPolicy Policy;
  // The six members the review policy hash covers.
  base::json::Value Projection;
};
base::Result<NormalizedReviewResult> normalizeReviewPolicy(const AuthoredPRReview& review);
// The six-member projection of a normalized policy.
base::Result<base::json::Value> reviewPolicyProjection(const NormalizedReviewPolicy& policy);

}  // namespace tamso::config
