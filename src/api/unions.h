// The service's one-of fields (see one_of.h) and the records of their members.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/devices.h"
#include "api/enums.h"
#include "api/one_of.h"
#include "base/json/declare.h"
#include "base/json/value.h"
#include "base/uuid.h"

namespace tamso::api {

// The union classes refer to their members before the structs are defined, and some structs hold
// unions by value in a vector or map. Declaring the structs first, then the unions, then the
// struct bodies breaks that circle: TovraAnnotationCursorLaunchDelivery needs its recovery union
// complete, and that union names TovraAnnotationCursorConnectAction. Helper structs that are no
// direct union member, such as TLDRKeyMoment, need no line here and are just defined ahead of
// their first use.
struct IosSigningInputs;
struct AndroidSigningInputs;
struct AppStoreConnectDeployInputs;
struct GooglePlayDeployInputs;
struct RemoteBuildArchiveSource;
struct RemoteBuildGitSource;
struct ProjectConfigurationAbsentPrecondition;
struct ProjectConfigurationPresentPrecondition;
struct ManualConfigurationSource;
struct GitDefaultBranchConfigurationSource;
struct AuthoredManagedReviewBuild;
struct AuthoredExternalCIReviewBuild;
struct TamsoProofHarness;
struct CursorProofHarness;
struct AuthoredTypedBuildStep;
struct TLDROutput;
struct LaunchFailureSummary;
struct TovraAnnotationCursorLaunchMention;
struct TovraAnnotationCursorFollowupMention;
struct TovraAnnotationCursorLaunchMentionInput;
struct TovraAnnotationCursorFollowupMentionInput;
struct TovraAnnotationCursorConnectAction;
struct TovraAnnotationCursorRetryAction;
struct TovraAnnotationCursorAdjustSettingsAction;
struct TovraAnnotationCursorLaunchAnotherAction;

// The text and boolean members: a JSON string or boolean.
using AuthoredBuildRecipeSetupCommands0 = std::string;
using AuthoredBuildRecipeBuildCommands0 = std::string;
using IosSigningInputsExportOptions0 = std::string;
using IosSigningInputsExportOptions1 = bool;

// --- Unions; the carrier or the JSON shape tells the member ---

// A build step's inputs; the step's type names the member.
class BuildStep_Inputs : public OneOf {
 public:
  // These members have no tag in their JSON, so the class has no TAMSO_ONE_OF_DISCRIMINATED line.
  // Code that reads the inputs must know the step's type before it picks a member.
  TAMSO_ONE_OF_MEMBER(IosSigningInputs);
  TAMSO_ONE_OF_MEMBER(AndroidSigningInputs);
  TAMSO_ONE_OF_MEMBER(AppStoreConnectDeployInputs);
  TAMSO_ONE_OF_MEMBER(GooglePlayDeployInputs);
};

// A setup command: a command string or a typed step.
class AuthoredBuildRecipe_SetupCommands_Item : public OneOf {
 public:
  // The alias supplies a distinct member name for a plain std::string. To the compiler it is the
  // same type as AuthoredBuildRecipeBuildCommands0; they stay apart because each belongs to its
  // own union.
  TAMSO_ONE_OF_MEMBER(AuthoredBuildRecipeSetupCommands0);
  TAMSO_ONE_OF_MEMBER(AuthoredTypedBuildStep);
};

// A build command: a command string or a typed step.
class AuthoredBuildRecipe_BuildCommands_Item : public OneOf {
 public:
  // The JSON shape decides: "make test" is a string and so the command member, while {"run": "make
  // test"} is an object and so the typed step.
  TAMSO_ONE_OF_MEMBER(AuthoredBuildRecipeBuildCommands0);
  TAMSO_ONE_OF_MEMBER(AuthoredTypedBuildStep);
};

// An export option's value: a string or a boolean.
class IosSigningInputs_ExportOptions_AdditionalProperties : public OneOf {
 public:
  // The JSON type matters, not the text: "true" in quotes is the string member, a bare true is the
  // boolean one.
  TAMSO_ONE_OF_MEMBER(IosSigningInputsExportOptions0);
  TAMSO_ONE_OF_MEMBER(IosSigningInputsExportOptions1);
};

// A report's summary: the test summary or the launch failure.
class ReportContextResponse_Tldr : public OneOf {
 public:
  // Both members are JSON objects without a tag, but their required fields do not overlap:
  // insights, key_moments and test_case on one side, error, launch_failure and stage on the other.
  // A new required or renamed field should keep them distinguishable.
  TAMSO_ONE_OF_MEMBER(TLDROutput);
  TAMSO_ONE_OF_MEMBER(LaunchFailureSummary);
};

// --- Discriminated unions ---

// `type`: "archive", "git".
class RemoteBuildRequest_Source : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(RemoteBuildArchiveSource);
  TAMSO_ONE_OF_MEMBER(RemoteBuildGitSource);
  // Repeats the members listed above. Adding one to a discriminated union takes a forward
  // declaration, a member line, an entry in this list, the struct with its record declaration, and
  // in the source file a tag, a union line and a field list.
  TAMSO_ONE_OF_DISCRIMINATED(RemoteBuildArchiveSource, RemoteBuildGitSource);
};

// `state`: "absent", "present".
class ProjectConfigurationReplaceRequest_Precondition : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(ProjectConfigurationAbsentPrecondition);
  TAMSO_ONE_OF_MEMBER(ProjectConfigurationPresentPrecondition);
  // The precondition is a choice between two objects, not a nullable hash, so "expect none" is
  // stated outright through `state`.
  TAMSO_ONE_OF_DISCRIMINATED(ProjectConfigurationAbsentPrecondition,
                             ProjectConfigurationPresentPrecondition);
};

// `kind`: "manual", "git_default_branch".
class ProjectConfigurationResource_Source : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(ManualConfigurationSource);
  TAMSO_ONE_OF_MEMBER(GitDefaultBranchConfigurationSource);
  TAMSO_ONE_OF_DISCRIMINATED(ManualConfigurationSource, GitDefaultBranchConfigurationSource);
};

// `kind`: "tamso", "ci_upload_to_tamso".
class AuthoredPRReview_Build : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(AuthoredManagedReviewBuild);
  TAMSO_ONE_OF_MEMBER(AuthoredExternalCIReviewBuild);
  // The managed build brings a profile and the external one brings app ids; `kind` tells which of
  // the two to read.
  TAMSO_ONE_OF_DISCRIMINATED(AuthoredManagedReviewBuild, AuthoredExternalCIReviewBuild);
};

// `kind`: "tamso", "cursor".
class AuthoredProofOfChanges_Harness : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(TamsoProofHarness);
  TAMSO_ONE_OF_MEMBER(CursorProofHarness);
  TAMSO_ONE_OF_DISCRIMINATED(TamsoProofHarness, CursorProofHarness);
};

// A mention of a stored comment; `dispatch_kind`: "cloud_agent_launch",
// "cloud_agent_follow_up".
class TovraAnnotationComment_AgentToolMentions_Item : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorLaunchMention);
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorFollowupMention);
  // Stored mentions include their delivery; the reply request has its own union because its
  // members carry a prompt instead, although the tag values are the same.
  TAMSO_ONE_OF_DISCRIMINATED(TovraAnnotationCursorLaunchMention,
                             TovraAnnotationCursorFollowupMention);
};

// A mention of a reply request; `dispatch_kind` as above.
class TovraAnnotationReplyRequest_AgentToolMentions_Item : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorLaunchMentionInput);
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorFollowupMentionInput);
  TAMSO_ONE_OF_DISCRIMINATED(TovraAnnotationCursorLaunchMentionInput,
                             TovraAnnotationCursorFollowupMentionInput);
};

// A launch delivery's recovery action; `recovery_kind`: "connect_cursor",
// "retry", "adjust_settings", "launch_another".
class TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorConnectAction);
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorRetryAction);
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorAdjustSettingsAction);
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorLaunchAnotherAction);
  // All four actions are possible after a launch. The follow-up union below shares the first two
  // structs, so a change to either of those affects both.
  TAMSO_ONE_OF_DISCRIMINATED(TovraAnnotationCursorConnectAction, TovraAnnotationCursorRetryAction,
                             TovraAnnotationCursorAdjustSettingsAction,
                             TovraAnnotationCursorLaunchAnotherAction);
};

// A follow-up delivery's recovery action; `recovery_kind`: "connect_cursor",
// "retry".
class TovraAnnotationCursorFollowupDelivery_RecoveryActions_Item : public OneOf {
 public:
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorConnectAction);
  TAMSO_ONE_OF_MEMBER(TovraAnnotationCursorRetryAction);
  // "adjust_settings" and "launch_another" are not members here, since this union lists connect
  // and retry alone.
  TAMSO_ONE_OF_DISCRIMINATED(TovraAnnotationCursorConnectAction, TovraAnnotationCursorRetryAction);
};

// --- Members ---

struct IosSigningInputs {
  // Throughout these structs a std::optional field is one that the source file marks kOptional,
  // and a plain field is one it does not. Changing one side means changing the other.
  std::optional<std::string> api_key;
  std::string certificate;
  std::optional<std::string> certificate_password;
  std::optional<IosSigningInputsExportMethod> export_method;
  // Needs the union class complete, which is why the classes stand above the structs. std::map
  // keeps the options sorted by name, whatever order they were added in.
  std::optional<std::map<std::string, IosSigningInputs_ExportOptions_AdditionalProperties>>
      export_options;
  std::optional<std::string> issuer_id;
  std::optional<std::string> key_id;
  // An absent list and an empty list are different values here: the first has no vector at all,
  // the second has one with no elements.
  std::optional<std::vector<std::string>> provisioning_profiles;
};
TAMSO_JSON_RECORD_DECLARE(IosSigningInputs);

struct AndroidSigningInputs {
  // An unset alias or key password can be told apart from an empty string, unlike the two required
  // fields below.
  std::optional<std::string> key_alias;
  std::optional<std::string> key_password;
  std::string keystore;
  std::string keystore_password;
};
TAMSO_JSON_RECORD_DECLARE(AndroidSigningInputs);

struct AppStoreConnectDeployInputs {
  // Same names as in IosSigningInputs, but required, so they are plain strings.
  std::string api_key;
  std::optional<std::string> apple_id;
  std::optional<std::string> ipa;
  std::string issuer_id;
  std::string key_id;
};
TAMSO_JSON_RECORD_DECLARE(AppStoreConnectDeployInputs);

struct GooglePlayDeployInputs {
  std::optional<std::string> aab;
  std::optional<std::string> mapping_file;
  std::string package_name;
  // An enum type from the enums header, not free text as `track` below is.
  std::optional<GooglePlayDeployInputsReleaseStatus> release_status;
  std::string service_account;
  std::optional<std::string> track;
};
TAMSO_JSON_RECORD_DECLARE(GooglePlayDeployInputs);

struct RemoteBuildArchiveSource {
  std::string key;
  // Empty in a default-constructed struct; the fixed string is stated in the member's tag line in
  // the source file, not by an initializer here.
  std::string type;  // "archive"
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildArchiveSource);

struct RemoteBuildGitSource {
  // Three states: absent, false and true. Test for presence before reading the value, because a
  // set optional holding false still converts to true in a condition.
  std::optional<bool> lfs;
  std::optional<std::string> patch_key;
  std::optional<std::string> ref;
  std::string repo_url;
  std::string type;  // "git"
};
TAMSO_JSON_RECORD_DECLARE(RemoteBuildGitSource);

struct ProjectConfigurationAbsentPrecondition {
  std::string state;  // "absent"
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationAbsentPrecondition);

struct ProjectConfigurationPresentPrecondition {
  // Required, so a "present" precondition always has a place for the hash it refers to.
  std::string project_configuration_hash;
  std::string state;  // "present"
};
TAMSO_JSON_RECORD_DECLARE(ProjectConfigurationPresentPrecondition);

struct ManualConfigurationSource {
  std::string kind;  // "manual"
};
TAMSO_JSON_RECORD_DECLARE(ManualConfigurationSource);

struct GitDefaultBranchConfigurationSource {
  std::string kind;  // "git_default_branch"
  std::string resolved_config_commit_sha;
};
TAMSO_JSON_RECORD_DECLARE(GitDefaultBranchConfigurationSource);

struct AuthoredManagedReviewBuild {
  std::string kind;  // "tamso"
  std::string profile;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredManagedReviewBuild);

struct AuthoredExternalCIAppIds {
  // Parsed ids rather than strings; either platform may be left out.
  std::optional<base::UUID> android;
  std::optional<base::UUID> ios;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredExternalCIAppIds);

struct AuthoredExternalCIReviewBuild {
  // Held by value, so the id struct has to be defined before this one and is there even when
  // neither id is set.
  AuthoredExternalCIAppIds app_ids;
  std::string kind;  // "ci_upload_to_tamso"
};
TAMSO_JSON_RECORD_DECLARE(AuthoredExternalCIReviewBuild);

struct TamsoProofHarness {
  std::string kind;  // "tamso"
};
TAMSO_JSON_RECORD_DECLARE(TamsoProofHarness);

struct CursorProofHarness {
  std::string kind;  // "cursor"
  std::optional<std::string> model_id;
};
TAMSO_JSON_RECORD_DECLARE(CursorProofHarness);

// A typed build step: one of the step keys, or a named run command.
struct AuthoredTypedBuildStep {
  // The struct itself does not enforce that just one of the four step inputs is set, so code that
  // builds or reads a step has to look at which optionals are filled. They are held by value,
  // hence the input structs are defined earlier.
  std::optional<AndroidSigningInputs> android_signing;  // "android-signing"
  std::optional<AppStoreConnectDeployInputs>
      app_store_connect_deploy;                              // "app-store-connect-deploy"
  std::optional<GooglePlayDeployInputs> google_play_deploy;  // "google-play-deploy"
  std::optional<IosSigningInputs> ios_signing;               // "ios-signing"
  std::optional<std::string> name;
  // For example, a step with name "Tests" and run "make test" leaves the four inputs above empty.
  std::optional<std::string> run;
};
TAMSO_JSON_RECORD_DECLARE(AuthoredTypedBuildStep);

struct TLDRKeyMoment {
  std::string description;
  std::string importance;
  std::string step_reference;
};
TAMSO_JSON_RECORD_DECLARE(TLDRKeyMoment);

struct TLDROutput {
  std::vector<std::string> insights;
  // Holds the moments by value, in the order of the JSON array.
  std::vector<TLDRKeyMoment> key_moments;
  // Kept as a raw object because its keys have no fixed record; absent differs from an empty
  // object.
  std::optional<base::json::Object> llm_metadata;
  std::string test_case;
};
TAMSO_JSON_RECORD_DECLARE(TLDROutput);

struct LaunchFailureDiagnosis {
  // Each part may be unknown on its own, so check them one at a time.
  std::optional<LaunchFailureCategory> category;
  std::optional<LaunchCrashEvidence> crash_evidence;
  std::optional<LaunchRuntimeProbe> runtime_probe;
};
TAMSO_JSON_RECORD_DECLARE(LaunchFailureDiagnosis);

struct LaunchFailureSummary {
  std::string error;
  std::optional<std::string> error_type;
  // Not optional itself: the object is there even if all three of its fields are unset.
  LaunchFailureDiagnosis launch_failure;
  std::string stage;
};
TAMSO_JSON_RECORD_DECLARE(LaunchFailureSummary);

// --- Tovra annotation mentions and their deliveries ---

struct TovraAnnotationCursorCloudAgentLaunchSettings {
  std::optional<bool> auto_create_pr;
  base::UUID connection_id;
  CursorConnectionType connection_type;
  // The explicit zero matters, as a default-initialized int64_t would otherwise have no defined
  // value. The same goes for the offsets further down.
  int64_t credential_revision = 0;
  std::optional<DevicePair> device_target;
  // No list and an empty list stay distinguishable, as with the provisioning profiles.
  std::optional<std::vector<base::UUID>> launch_env_var_ids;
  std::optional<std::string> model_id;
  std::string repository_url;
  // May be empty while starting_point_type is set, so read the type first.
  std::optional<std::string> starting_point;
  CursorCloudAgentStartingPointType starting_point_type;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorCloudAgentLaunchSettings);

struct TovraAnnotationCursorConnectAction {
  // The tag is the whole content of this action; there is no revision to send back.
  std::string recovery_kind;  // "connect_cursor"
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorConnectAction);

struct TovraAnnotationCursorRetryAction {
  std::string recovery_kind;  // "retry"
  std::string recovery_revision;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorRetryAction);

struct TovraAnnotationCursorAdjustSettingsAction {
  std::string recovery_kind;  // "adjust_settings"
  std::string recovery_revision;
  // By value, so the settings struct must stay above this one.
  TovraAnnotationCursorCloudAgentLaunchSettings settings;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorAdjustSettingsAction);

struct TovraAnnotationCursorLaunchAnotherAction {
  std::string recovery_kind;  // "launch_another"
  std::string recovery_revision;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorLaunchAnotherAction);

struct TovraAnnotationCursorLaunchDelivery {
  std::optional<std::string> delivery_message;
  CloudAgentConversationLaunchSubmissionStatus delivery_status;
  std::string launch_settings_summary;
  // Elements are the four-member union. Its vector type is unrelated to that of the follow-up
  // delivery, so the actions cannot simply be assigned from one to the other.
  std::vector<TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item> recovery_actions;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorLaunchDelivery);

struct TovraAnnotationCursorFollowupDelivery {
  std::optional<std::string> delivery_message;
  CloudAgentConversationLaunchSubmissionStatus delivery_status;
  // The two-member union: code that handles these actions needs no case for adjusting settings or
  // launching another.
  std::vector<TovraAnnotationCursorFollowupDelivery_RecoveryActions_Item> recovery_actions;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorFollowupDelivery);

// Offsets count UTF-16 code units of the comment's text.
struct TovraAnnotationCursorLaunchMention {
  std::string agent_kind;
  TovraAnnotationCursorLaunchDelivery delivery;
  std::string dispatch_kind;  // "cloud_agent_launch"
  std::string display_name;
  // UTF-16 units are neither bytes nor characters. In a text that starts with one emoji outside
  // the basic plane, the next character has offset 2, though the emoji is one character and takes
  // 4 bytes in UTF-8. Convert before indexing a UTF-8 std::string.
  int64_t end_utf16 = 0;
  int64_t start_utf16 = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorLaunchMention);

struct TovraAnnotationCursorFollowupMention {
  std::string agent_kind;
  // The follow-up delivery type is what separates this struct from the launch mention, apart from
  // the tag value.
  TovraAnnotationCursorFollowupDelivery delivery;
  std::string dispatch_kind;  // "cloud_agent_follow_up"
  std::string display_name;
  int64_t end_utf16 = 0;
  int64_t start_utf16 = 0;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorFollowupMention);

struct TovraAnnotationCursorLaunchMentionInput {
  std::string agent_kind;
  std::string dispatch_kind;  // "cloud_agent_launch"
  int64_t end_utf16 = 0;
  // Required by value: a launch request cannot leave the settings out, whereas the follow-up input
  // below has none.
  TovraAnnotationCursorCloudAgentLaunchSettings settings;
  int64_t start_utf16 = 0;
  std::string user_prompt;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorLaunchMentionInput);

struct TovraAnnotationCursorFollowupMentionInput {
  std::string agent_kind;
  std::string dispatch_kind;  // "cloud_agent_follow_up"
  int64_t end_utf16 = 0;
  int64_t start_utf16 = 0;
  // With the offsets and the two kinds, this is all a follow-up sends.
  std::string user_prompt;
};
TAMSO_JSON_RECORD_DECLARE(TovraAnnotationCursorFollowupMentionInput);

}  // namespace tamso::api
