// The project configuration document `.tamso/config.yaml` as decoded: the
// records, their JSON and YAML forms, and the parse entry point.
//
// Fields are declared in the order the canonical writer emits them. JSON and
// YAML keys are the same. An optional field may be absent, which differs from
// empty; fields written always are emitted even when empty, the others are
// left out when absent or empty (a present optional false is written).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "config/build_steps.h"
#include "platform/yaml/node.h"

namespace tamso::config {

// The values of `build.framework`.
inline constexpr std::string_view kFrameworks[] = {"ios", "android", "react_native", "expo",
                                                   "flutter"};
// Recipe platforms, in the order every walk visits them.
inline constexpr std::string_view kPlatforms[] = {"ios", "android"};

struct AuthoredProject {
  // The project's UUID; canonical (lower-case, hyphenated) after parsing.
  std::string ID;
  bool operator==(const AuthoredProject&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredProject);

// A script run before a device session.
struct AuthoredBeforeScript {
  std::optional<std::string> ScriptPath;
  std::optional<int64_t> TimeoutSeconds;
  bool operator==(const AuthoredBeforeScript&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBeforeScript);

// The app's test-only sign-in bypass for sessions.
struct AuthoredAuthBypass {
  // Launch variable names.
  std::vector<std::string> LaunchVars;
  std::optional<std::string> DeepLink;
  bool operator==(const AuthoredAuthBypass&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredAuthBypass);

// Settings for the project's device sessions.
struct AuthoredSession {
  std::optional<int64_t> IdleTimeoutSeconds;
  std::optional<AuthoredBeforeScript> BeforeScript;
  std::optional<AuthoredAuthBypass> AuthBypass;
  bool operator==(const AuthoredSession&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredSession);

struct BuildCache {
  std::string Key;
  std::vector<std::string> Paths;
  bool operator==(const BuildCache&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(BuildCache);

// One platform of one build profile.
struct AuthoredBuildRecipe {
  std::optional<std::string> AppID;
  std::vector<BuildStepItem> SetupCommands;
  // Absent differs from empty; written always (null while absent).
  std::optional<std::vector<BuildStepItem>> BuildCommands;
  std::optional<std::string> OutputPath;
  std::optional<std::string> Image;
  std::optional<int64_t> TimeoutSeconds;
  std::map<std::string, std::string> Env;
  std::vector<std::string> Secrets;
  std::vector<BuildCache> Caches;
  bool operator==(const AuthoredBuildRecipe&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBuildRecipe);

struct AuthoredBuildProfile {
  std::optional<AuthoredBuildRecipe> IOS;
  std::optional<AuthoredBuildRecipe> Android;
  bool operator==(const AuthoredBuildProfile&) const = default;

  // The recipe of "ios" or "android" (nullptr when absent or another name).
  const std::optional<AuthoredBuildRecipe>* Recipe(std::string_view platform) const;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBuildProfile);

struct AuthoredBuild {
  // One of kFrameworks.
  std::string Framework;
  std::map<std::string, std::string> Env;
  // Names of organisation build secrets.
  std::vector<std::string> Secrets;
  std::vector<BuildCache> Caches;
  std::map<std::string, AuthoredBuildProfile> Profiles;
  bool operator==(const AuthoredBuild&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredBuild);

// Which pull requests trigger a review.
struct AuthoredReviewTriggers {
  // Repository-relative path filters.
  std::vector<std::string> Paths;
  // Label filters.
  std::vector<std::string> Labels;
  // Whether draft pull requests count.
  std::optional<bool> Drafts;
  bool operator==(const AuthoredReviewTriggers&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredReviewTriggers);

// App UUIDs of builds uploaded by an external CI.
struct AuthoredExternalCIAppIDs {
  std::optional<std::string> IOS;
  std::optional<std::string> Android;
  bool operator==(const AuthoredExternalCIAppIDs&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredExternalCIAppIDs);

// Review build kinds.
inline constexpr char kReviewBuildManaged[] = "tamso";
inline constexpr char kReviewBuildExternalCI[] = "ci_upload_to_tamso";

// How the app under review is built: "tamso" (a managed build of Profile) or
// "ci_upload_to_tamso" (uploads of an external CI for AppIDs).
struct AuthoredReviewBuild {
  std::string Kind;
  std::optional<std::string> Profile;
  std::optional<AuthoredExternalCIAppIDs> AppIDs;
  bool operator==(const AuthoredReviewBuild&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredReviewBuild);

// Proof harness kinds.
inline constexpr char kHarnessTamso[] = "tamso";
inline constexpr char kHarnessCursor[] = "cursor";

struct AuthoredProofHarness {
  std::string Kind;
  std::optional<std::string> ModelID;
  bool operator==(const AuthoredProofHarness&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredProofHarness);

struct AuthoredProofOfChanges {
  std::optional<bool> Enabled;
  std::optional<AuthoredProofHarness> Harness;
  std::optional<std::string> SystemPrompt;
  std::vector<std::string> AlwaysVerify;
  bool operator==(const AuthoredProofOfChanges&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredProofOfChanges);

struct AuthoredStrictCICheck {
  // Written always, as null while absent.
  std::optional<bool> Build;
  bool operator==(const AuthoredStrictCICheck&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredStrictCICheck);

// The pull-request review policy.
struct AuthoredPRReview {
  std::optional<bool> Enabled;
  std::optional<AuthoredReviewTriggers> ReviewTriggers;
  AuthoredReviewBuild Build;
  std::optional<AuthoredProofOfChanges> ProofOfChanges;
  // Workflow UUIDs.
  std::vector<std::string> WorkflowIDs;
  std::optional<AuthoredStrictCICheck> StrictCICheck;
  bool operator==(const AuthoredPRReview&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredPRReview);

// The whole document.
struct AuthoredConfig {
  AuthoredProject Project;
  std::optional<AuthoredSession> Session;
  std::optional<AuthoredBuild> Build;
  std::optional<AuthoredPRReview> PRReview;
  bool operator==(const AuthoredConfig&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredConfig);

// Parses a canonical configuration text: strict loading, classification, key
// validation, decoding, identifier canonicalisation and the contracts, in
// this order. The first failure is returned; it is always a ConfigError
// (an older layout gives "classification" /
// "legacy_config_requires_migration").
base::Result<AuthoredConfig> ParseAuthoredConfig(std::string_view bytes);

// The decoding stage of ParseAuthoredConfig: strict loading, key validation
// and decoding of the tree into the record (no classification, identifiers
// as written, no contracts).
base::Result<AuthoredConfig> decodeAuthoredConfig(std::string_view bytes);

// Decodes a key-validated node tree with strict field matching: a key the
// record does not declare gives "contract" / "unknown_field" with that key as
// the path, a value of the wrong type "contract" / "invalid_contract".
base::Result<AuthoredConfig> decodeAuthoredConfigNode(const platform::yaml::Node& root);
// The same for a `session` value alone (null: an empty session).
base::Result<AuthoredSession> decodeAuthoredSessionNode(const platform::yaml::Node& session);

// Rewrites every identifier of the record into its stored form: project.id,
// the app_id of every recipe (profiles in byte order, "ios" before
// "android"), pr_review.workflow_ids, then the external CI app ids. The first
// identifier without an accepted form gives "contract" / "invalid_contract"
// at its path; project.id must be present.
base::Status canonicalizeAuthoredConfigUUIDs(AuthoredConfig& config);

// The stored form (36 lower-case characters) of an identifier in one of the
// accepted forms: hyphenated, 32 bare digits, braced, or behind "urn:uuid:".
base::Result<std::string> canonicalUUID(std::string_view text);

// The record as a YAML node tree: keys in record-field order, map keys in
// byte order, optional fields left out when absent. Fails only for values
// without a JSON form (a step holding NaN).
base::Result<platform::yaml::Node> AuthoredConfigNode(const AuthoredConfig& config);

}  // namespace tamso::config
