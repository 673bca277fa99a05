/*
 * Ties the one-of classes and member structs of the header to their JSON form, in three layers.
 * The tag lines give a discriminated member its discriminator field and the fixed string that
 * stands there. The union lines then name the members of a class one by one and, where the members
 * have tags, close with a line for the discriminated form. The record lists pair JSON names with
 * struct fields and mark those that may be absent. A member of a discriminated union therefore
 * appears in all three layers, and its entries have to agree with the header.
 */
#include "api/unions.h"

#include "api/one_of_impl.h"
#include "base/json/record.h"

namespace tamso::api {

// --- Fixed discriminators of the members ---

TAMSO_ONE_OF_TAG(RemoteBuildArchiveSource, type, "archive");
// The second argument is the struct's own field, so it has to be a field of that member. The
// members of one union use the same field: both source members here use `type`.
TAMSO_ONE_OF_TAG(RemoteBuildGitSource, type, "git");
// The field differs by union: `state` here, `kind`, `dispatch_kind` or `recovery_kind` further
// down.
TAMSO_ONE_OF_TAG(ProjectConfigurationAbsentPrecondition, state, "absent");
TAMSO_ONE_OF_TAG(ProjectConfigurationPresentPrecondition, state, "present");
TAMSO_ONE_OF_TAG(ManualConfigurationSource, kind, "manual");
TAMSO_ONE_OF_TAG(GitDefaultBranchConfigurationSource, kind, "git_default_branch");
// The string "tamso" also tags TamsoProofHarness below. The two do not clash because they belong
// to different unions; a value has to be unique just among the members of one union.
TAMSO_ONE_OF_TAG(AuthoredManagedReviewBuild, kind, "tamso");
TAMSO_ONE_OF_TAG(AuthoredExternalCIReviewBuild, kind, "ci_upload_to_tamso");
TAMSO_ONE_OF_TAG(TamsoProofHarness, kind, "tamso");
TAMSO_ONE_OF_TAG(CursorProofHarness, kind, "cursor");
// A stored mention and its Input counterpart share a tag value: "cloud_agent_launch" stands for
// TovraAnnotationCursorLaunchMention in a comment and for TovraAnnotationCursorLaunchMentionInput
// in a reply request. The union being read decides which struct is meant.
TAMSO_ONE_OF_TAG(TovraAnnotationCursorLaunchMention, dispatch_kind, "cloud_agent_launch");
TAMSO_ONE_OF_TAG(TovraAnnotationCursorFollowupMention, dispatch_kind, "cloud_agent_follow_up");
TAMSO_ONE_OF_TAG(TovraAnnotationCursorLaunchMentionInput, dispatch_kind, "cloud_agent_launch");
TAMSO_ONE_OF_TAG(TovraAnnotationCursorFollowupMentionInput, dispatch_kind, "cloud_agent_follow_up");
// The connect and retry actions are members of both the launch and the follow-up recovery unions.
// A tag belongs to the member, not to the union, so one line serves both.
TAMSO_ONE_OF_TAG(TovraAnnotationCursorConnectAction, recovery_kind, "connect_cursor");
TAMSO_ONE_OF_TAG(TovraAnnotationCursorRetryAction, recovery_kind, "retry");
TAMSO_ONE_OF_TAG(TovraAnnotationCursorAdjustSettingsAction, recovery_kind, "adjust_settings");
TAMSO_ONE_OF_TAG(TovraAnnotationCursorLaunchAnotherAction, recovery_kind, "launch_another");

// --- Unions ---

TAMSO_ONE_OF_DEFINE(BuildStep_Inputs, IosSigningInputs)
TAMSO_ONE_OF_DEFINE(BuildStep_Inputs, AndroidSigningInputs)
TAMSO_ONE_OF_DEFINE(BuildStep_Inputs, AppStoreConnectDeployInputs)
TAMSO_ONE_OF_DEFINE(BuildStep_Inputs, GooglePlayDeployInputs)

TAMSO_ONE_OF_DEFINE(AuthoredBuildRecipe_SetupCommands_Item, AuthoredBuildRecipeSetupCommands0)
TAMSO_ONE_OF_DEFINE(AuthoredBuildRecipe_SetupCommands_Item, AuthoredTypedBuildStep)

TAMSO_ONE_OF_DEFINE(AuthoredBuildRecipe_BuildCommands_Item, AuthoredBuildRecipeBuildCommands0)
TAMSO_ONE_OF_DEFINE(AuthoredBuildRecipe_BuildCommands_Item, AuthoredTypedBuildStep)

TAMSO_ONE_OF_DEFINE(IosSigningInputs_ExportOptions_AdditionalProperties,
                    IosSigningInputsExportOptions0)
TAMSO_ONE_OF_DEFINE(IosSigningInputs_ExportOptions_AdditionalProperties,
                    IosSigningInputsExportOptions1)

TAMSO_ONE_OF_DEFINE(ReportContextResponse_Tldr, TLDROutput)
TAMSO_ONE_OF_DEFINE(ReportContextResponse_Tldr, LaunchFailureSummary)

TAMSO_ONE_OF_DEFINE(RemoteBuildRequest_Source, RemoteBuildArchiveSource)
TAMSO_ONE_OF_DEFINE(RemoteBuildRequest_Source, RemoteBuildGitSource)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(RemoteBuildRequest_Source)

TAMSO_ONE_OF_DEFINE(ProjectConfigurationReplaceRequest_Precondition,
                    ProjectConfigurationAbsentPrecondition)
TAMSO_ONE_OF_DEFINE(ProjectConfigurationReplaceRequest_Precondition,
                    ProjectConfigurationPresentPrecondition)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(ProjectConfigurationReplaceRequest_Precondition)

TAMSO_ONE_OF_DEFINE(ProjectConfigurationResource_Source, ManualConfigurationSource)
TAMSO_ONE_OF_DEFINE(ProjectConfigurationResource_Source, GitDefaultBranchConfigurationSource)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(ProjectConfigurationResource_Source)

TAMSO_ONE_OF_DEFINE(AuthoredPRReview_Build, AuthoredManagedReviewBuild)
TAMSO_ONE_OF_DEFINE(AuthoredPRReview_Build, AuthoredExternalCIReviewBuild)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(AuthoredPRReview_Build)

TAMSO_ONE_OF_DEFINE(AuthoredProofOfChanges_Harness, TamsoProofHarness)
TAMSO_ONE_OF_DEFINE(AuthoredProofOfChanges_Harness, CursorProofHarness)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(AuthoredProofOfChanges_Harness)

TAMSO_ONE_OF_DEFINE(TovraAnnotationComment_AgentToolMentions_Item,
                    TovraAnnotationCursorLaunchMention)
TAMSO_ONE_OF_DEFINE(TovraAnnotationComment_AgentToolMentions_Item,
                    TovraAnnotationCursorFollowupMention)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(TovraAnnotationComment_AgentToolMentions_Item)

TAMSO_ONE_OF_DEFINE(TovraAnnotationReplyRequest_AgentToolMentions_Item,
                    TovraAnnotationCursorLaunchMentionInput)
TAMSO_ONE_OF_DEFINE(TovraAnnotationReplyRequest_AgentToolMentions_Item,
                    TovraAnnotationCursorFollowupMentionInput)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(TovraAnnotationReplyRequest_AgentToolMentions_Item)

TAMSO_ONE_OF_DEFINE(TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item,
                    TovraAnnotationCursorConnectAction)
TAMSO_ONE_OF_DEFINE(TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item,
                    TovraAnnotationCursorRetryAction)
TAMSO_ONE_OF_DEFINE(TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item,
                    TovraAnnotationCursorAdjustSettingsAction)
TAMSO_ONE_OF_DEFINE(TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item,
                    TovraAnnotationCursorLaunchAnotherAction)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item)

TAMSO_ONE_OF_DEFINE(TovraAnnotationCursorFollowupDelivery_RecoveryActions_Item,
                    TovraAnnotationCursorConnectAction)
TAMSO_ONE_OF_DEFINE(TovraAnnotationCursorFollowupDelivery_RecoveryActions_Item,
                    TovraAnnotationCursorRetryAction)
TAMSO_ONE_OF_DEFINE_DISCRIMINATED(TovraAnnotationCursorFollowupDelivery_RecoveryActions_Item)

// --- Member records ---

TAMSO_JSON_RECORD_FIELDS(IosSigningInputs) {
  // The App Store Connect trio api_key, issuer_id and key_id may be absent when signing, while
  // AppStoreConnectDeployInputs below requires all three. Of the signing inputs, certificate alone
  // is required.
  field("api_key", &Self::api_key, kOptional);
  field("certificate", &Self::certificate);
  field("certificate_password", &Self::certificate_password, kOptional);
  field("export_method", &Self::export_method, kOptional);
  // A map from option name to a string-or-boolean union, so its values go through the
  // IosSigningInputs_ExportOptions_AdditionalProperties members defined above.
  field("export_options", &Self::export_options, kOptional);
  field("issuer_id", &Self::issuer_id, kOptional);
  field("key_id", &Self::key_id, kOptional);
  field("provisioning_profiles", &Self::provisioning_profiles, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AndroidSigningInputs) {
  // The alias and the key's own password may be left out; the keystore and its password may not.
  field("key_alias", &Self::key_alias, kOptional);
  field("key_password", &Self::key_password, kOptional);
  field("keystore", &Self::keystore);
  field("keystore_password", &Self::keystore_password);
}

TAMSO_JSON_RECORD_FIELDS(AppStoreConnectDeployInputs) {
  field("api_key", &Self::api_key);
  field("apple_id", &Self::apple_id, kOptional);
  // The path of the artifact is optional here, as is `aab` in the Google Play inputs, so code that
  // reads a step has to cope with a deploy that names no file.
  field("ipa", &Self::ipa, kOptional);
  field("issuer_id", &Self::issuer_id);
  field("key_id", &Self::key_id);
}

TAMSO_JSON_RECORD_FIELDS(GooglePlayDeployInputs) {
  field("aab", &Self::aab, kOptional);
  field("mapping_file", &Self::mapping_file, kOptional);
  field("package_name", &Self::package_name);
  field("release_status", &Self::release_status, kOptional);
  field("service_account", &Self::service_account);
  field("track", &Self::track, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildArchiveSource) {
  field("key", &Self::key);
  // The discriminator is also an ordinary required field of the record. Renaming it here without
  // changing the tag line above would make the two disagree.
  field("type", &Self::type);
}

TAMSO_JSON_RECORD_FIELDS(RemoteBuildGitSource) {
  field("lfs", &Self::lfs, kOptional);
  // A git source needs just repo_url and type; the patch, the ref and the LFS switch may each be
  // missing.
  field("patch_key", &Self::patch_key, kOptional);
  field("ref", &Self::ref, kOptional);
  field("repo_url", &Self::repo_url);
  field("type", &Self::type);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationAbsentPrecondition) {
  field("state", &Self::state);
}

TAMSO_JSON_RECORD_FIELDS(ProjectConfigurationPresentPrecondition) {
  // The hash exists in the "present" form alone: a caller states either that there is no
  // configuration, or which one it expects to replace.
  field("project_configuration_hash", &Self::project_configuration_hash);
  field("state", &Self::state);
}

TAMSO_JSON_RECORD_FIELDS(ManualConfigurationSource) {
  field("kind", &Self::kind);
}

TAMSO_JSON_RECORD_FIELDS(GitDefaultBranchConfigurationSource) {
  field("kind", &Self::kind);
  field("resolved_config_commit_sha", &Self::resolved_config_commit_sha);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredManagedReviewBuild) {
  field("kind", &Self::kind);
  field("profile", &Self::profile);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredExternalCIAppIds) {
  // Both ids may be absent, though the app_ids object that holds them is required in the record
  // below. An empty app_ids object thus fits these lists.
  field("android", &Self::android, kOptional);
  field("ios", &Self::ios, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredExternalCIReviewBuild) {
  field("app_ids", &Self::app_ids);
  field("kind", &Self::kind);
}

TAMSO_JSON_RECORD_FIELDS(TamsoProofHarness) {
  field("kind", &Self::kind);
}

TAMSO_JSON_RECORD_FIELDS(CursorProofHarness) {
  field("kind", &Self::kind);
  field("model_id", &Self::model_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(AuthoredTypedBuildStep) {
  // The step keys are written with hyphens, which C++ names cannot contain, so "android-signing"
  // maps to android_signing. The string is the wire name; renaming the C++ field alone does not
  // change the JSON.
  field("android-signing", &Self::android_signing, kOptional);
  field("app-store-connect-deploy", &Self::app_store_connect_deploy, kOptional);
  field("google-play-deploy", &Self::google_play_deploy, kOptional);
  field("ios-signing", &Self::ios_signing, kOptional);
  field("name", &Self::name, kOptional);
  field("run", &Self::run, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(TLDRKeyMoment) {
  field("description", &Self::description);
  field("importance", &Self::importance);
  field("step_reference", &Self::step_reference);
}

TAMSO_JSON_RECORD_FIELDS(TLDROutput) {
  field("insights", &Self::insights);
  field("key_moments", &Self::key_moments);
  // Free-form JSON object: its keys are not described by a record, so they are not checked against
  // one here.
  field("llm_metadata", &Self::llm_metadata, kOptional);
  field("test_case", &Self::test_case);
}

TAMSO_JSON_RECORD_FIELDS(LaunchFailureDiagnosis) {
  // All parts of the diagnosis are optional, but the launch_failure object that carries them is
  // required in LaunchFailureSummary. A summary can therefore hold a diagnosis that says nothing.
  field("category", &Self::category, kOptional);
  field("crash_evidence", &Self::crash_evidence, kOptional);
  field("runtime_probe", &Self::runtime_probe, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(LaunchFailureSummary) {
  field("error", &Self::error);
  field("error_type", &Self::error_type, kOptional);
  field("launch_failure", &Self::launch_failure);
  field("stage", &Self::stage);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorCloudAgentLaunchSettings) {
  field("auto_create_pr", &Self::auto_create_pr, kOptional);
  field("connection_id", &Self::connection_id);
  field("connection_type", &Self::connection_type);
  field("credential_revision", &Self::credential_revision);
  field("device_target", &Self::device_target, kOptional);
  field("launch_env_var_ids", &Self::launch_env_var_ids, kOptional);
  field("model_id", &Self::model_id, kOptional);
  field("repository_url", &Self::repository_url);
  // The starting point may be absent while its type is required, so the type can occur without a
  // value.
  field("starting_point", &Self::starting_point, kOptional);
  field("starting_point_type", &Self::starting_point_type);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorConnectAction) {
  // Connecting carries no recovery_revision; the other three recovery actions require one.
  field("recovery_kind", &Self::recovery_kind);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorRetryAction) {
  field("recovery_kind", &Self::recovery_kind);
  field("recovery_revision", &Self::recovery_revision);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorAdjustSettingsAction) {
  field("recovery_kind", &Self::recovery_kind);
  field("recovery_revision", &Self::recovery_revision);
  // Carries the complete launch settings record, the same one that a launch mention in a reply
  // request sends.
  field("settings", &Self::settings);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorLaunchAnotherAction) {
  field("recovery_kind", &Self::recovery_kind);
  field("recovery_revision", &Self::recovery_revision);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorLaunchDelivery) {
  field("delivery_message", &Self::delivery_message, kOptional);
  field("delivery_status", &Self::delivery_status);
  // The settings summary belongs to launches; the follow-up delivery below has no such field.
  field("launch_settings_summary", &Self::launch_settings_summary);
  field("recovery_actions", &Self::recovery_actions);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorFollowupDelivery) {
  field("delivery_message", &Self::delivery_message, kOptional);
  field("delivery_status", &Self::delivery_status);
  // Same JSON name as in the launch delivery but a narrower element union: connect and retry,
  // without the adjust and launch-another actions.
  field("recovery_actions", &Self::recovery_actions);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorLaunchMention) {
  field("agent_kind", &Self::agent_kind);
  // A stored mention reports its delivery and display name. The Input forms below have neither and
  // carry the user's prompt instead.
  field("delivery", &Self::delivery);
  field("dispatch_kind", &Self::dispatch_kind);
  field("display_name", &Self::display_name);
  // The lists in this file follow the alphabetical order of the JSON names, which is why the end
  // offset comes before the start.
  field("end_utf16", &Self::end_utf16);
  field("start_utf16", &Self::start_utf16);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorFollowupMention) {
  field("agent_kind", &Self::agent_kind);
  field("delivery", &Self::delivery);
  field("dispatch_kind", &Self::dispatch_kind);
  field("display_name", &Self::display_name);
  field("end_utf16", &Self::end_utf16);
  field("start_utf16", &Self::start_utf16);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorLaunchMentionInput) {
  field("agent_kind", &Self::agent_kind);
  field("dispatch_kind", &Self::dispatch_kind);
  field("end_utf16", &Self::end_utf16);
  // A launch request must bring its settings. The follow-up request below has no settings field.
  field("settings", &Self::settings);
  field("start_utf16", &Self::start_utf16);
  field("user_prompt", &Self::user_prompt);
}

TAMSO_JSON_RECORD_FIELDS(TovraAnnotationCursorFollowupMentionInput) {
  field("agent_kind", &Self::agent_kind);
  field("dispatch_kind", &Self::dispatch_kind);
  field("end_utf16", &Self::end_utf16);
  field("start_utf16", &Self::start_utf16);
  field("user_prompt", &Self::user_prompt);
}

}  // namespace tamso::api
