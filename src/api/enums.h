// The service's closed lists of text values. Each enumeration is a named text
// type: it holds whatever text it was given or received (nothing checks it on
// the way to or from the service), its constants are the listed values, and
// Valid tells whether the text is one of them, byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tamso::api {

// The shared shape of the enumerations: `Derived` lists its values in
// `kValues`.
template <class Derived>
struct StringEnum {
  using JsonText = void;

  std::string value;

  StringEnum() = default;
  StringEnum(std::string v) : value(std::move(v)) {}
  StringEnum(std::string_view v) : value(v) {}
  StringEnum(const char* v) : value(v) {}

  bool Valid() const {
    for (std::string_view listed : Derived::kValues) {
      if (value == listed) return true;
    }
    return false;
  }

  friend bool operator==(const Derived& a, const Derived& b) { return a.value == b.value; }
  friend bool operator==(const Derived& a, std::string_view b) { return a.value == b; }
  friend bool operator==(const Derived& a, const std::string& b) { return a.value == b; }
  friend bool operator==(const Derived& a, const char* b) { return a.value == b; }
};

struct ActiveDeviceSessionsResponseConcurrencyMode
    : StringEnum<ActiveDeviceSessionsResponseConcurrencyMode> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Shared = "shared", Platform = "platform";
  static constexpr std::string_view kValues[] = {Shared, Platform};
};

struct AsyncStatus : StringEnum<AsyncStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Failed = "failed", Queued = "queued", Running = "running",
                                    Cancelled = "cancelled", Completed = "completed",
                                    Initialized = "initialized", Initializing = "initializing";
  static constexpr std::string_view kValues[] = {Failed,    Queued,      Running,     Cancelled,
                                                 Completed, Initialized, Initializing};
};

struct TovraAnnotationAgentKind : StringEnum<TovraAnnotationAgentKind> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Codex = "codex", Other = "other", Tamso = "tamso",
                                    Cursor = "cursor", ClaudeCode = "claude_code";
  static constexpr std::string_view kValues[] = {Codex, Other, Tamso, Cursor, ClaudeCode};
};

struct TovraAnnotationAgentToolMentionMetadataDispatchKind
    : StringEnum<TovraAnnotationAgentToolMentionMetadataDispatchKind> {
  using StringEnum::StringEnum;
  static constexpr std::string_view CloudAgentLaunch = "cloud_agent_launch",
                                    CloudAgentFollowUp = "cloud_agent_follow_up";
  static constexpr std::string_view kValues[] = {CloudAgentLaunch, CloudAgentFollowUp};
};

struct TovraAnnotationOriginSurface : StringEnum<TovraAnnotationOriginSurface> {
  using StringEnum::StringEnum;
  static constexpr std::string_view AppTovra = "app_tovra", TamsoCli = "tamso_cli",
                                    ScmProof = "scm_proof", ReportTovra = "report_tovra";
  static constexpr std::string_view kValues[] = {AppTovra, TamsoCli, ScmProof, ReportTovra};
};

struct TovraAnnotationSeverity : StringEnum<TovraAnnotationSeverity> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Issue = "issue", Polish = "polish", Blocker = "blocker";
  static constexpr std::string_view kValues[] = {Issue, Polish, Blocker};
};

struct TovraAnnotationStatus : StringEnum<TovraAnnotationStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Open = "open", Resolved = "resolved", Dismissed = "dismissed";
  static constexpr std::string_view kValues[] = {Open, Resolved, Dismissed};
};

struct TovraAttachmentStatus : StringEnum<TovraAttachmentStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Ready = "ready", Pending = "pending";
  static constexpr std::string_view kValues[] = {Ready, Pending};
};

struct TovraAttachmentTier : StringEnum<TovraAttachmentTier> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Pdf = "pdf", Image = "image", Video = "video",
                                    Download = "download";
  static constexpr std::string_view kValues[] = {Pdf, Image, Video, Download};
};

struct TovraSessionAnnotationAnchorPreviewRequestScreenshotRole
    : StringEnum<TovraSessionAnnotationAnchorPreviewRequestScreenshotRole> {
  using StringEnum::StringEnum;
  static constexpr std::string_view After = "after", Before = "before";
  static constexpr std::string_view kValues[] = {After, Before};
};

struct TovraSessionGroundedAnnotationThreadCreateRequestScreenshotRole
    : StringEnum<TovraSessionGroundedAnnotationThreadCreateRequestScreenshotRole> {
  using StringEnum::StringEnum;
  static constexpr std::string_view After = "after", Before = "before";
  static constexpr std::string_view kValues[] = {After, Before};
};

struct AuthoredBuildFramework : StringEnum<AuthoredBuildFramework> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Ios = "ios", Expo = "expo", Android = "android",
                                    Flutter = "flutter", ReactNative = "react_native";
  static constexpr std::string_view kValues[] = {Ios, Expo, Android, Flutter, ReactNative};
};

struct BuildConfigPlatform : StringEnum<BuildConfigPlatform> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Ios = "ios", Android = "android";
  static constexpr std::string_view kValues[] = {Ios, Android};
};

struct BuildStepType : StringEnum<BuildStepType> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Run = "run", Checkout = "checkout", IosSigning = "ios-signing",
                                    AndroidSigning = "android-signing",
                                    GooglePlayDeploy = "google-play-deploy",
                                    AppStoreConnectDeploy = "app-store-connect-deploy";
  static constexpr std::string_view kValues[] = {
      Run, Checkout, IosSigning, AndroidSigning, GooglePlayDeploy, AppStoreConnectDeploy};
};

struct CLIClientSource : StringEnum<CLIClientSource> {
  using StringEnum::StringEnum;
  static constexpr std::string_view CursorPlugin = "cursor_plugin";
  static constexpr std::string_view kValues[] = {CursorPlugin};
};

struct CLIDeviceAuthorizationState : StringEnum<CLIDeviceAuthorizationState> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Denied = "denied", Pending = "pending", Approved = "approved";
  static constexpr std::string_view kValues[] = {Denied, Pending, Approved};
};

struct CacheRetryMode : StringEnum<CacheRetryMode> {
  using StringEnum::StringEnum;
  static constexpr std::string_view None = "none", FullRerun = "full_rerun";
  static constexpr std::string_view kValues[] = {None, FullRerun};
};

struct CleanupLevel : StringEnum<CleanupLevel> {
  using StringEnum::StringEnum;
  static constexpr std::string_view None = "none", Thorough = "thorough", DeepClean = "deep_clean";
  static constexpr std::string_view kValues[] = {None, Thorough, DeepClean};
};

struct CloudAgentConversationLaunchSubmissionStatus
    : StringEnum<CloudAgentConversationLaunchSubmissionStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Accepted = "accepted", Rejected = "rejected",
                                    Dispatching = "dispatching", Unconfirmed = "unconfirmed",
                                    NotAttempted = "not_attempted";
  static constexpr std::string_view kValues[] = {Accepted, Rejected, Dispatching, Unconfirmed,
                                                 NotAttempted};
};

struct CloudAgentConversationOrigin : StringEnum<CloudAgentConversationOrigin> {
  using StringEnum::StringEnum;
  static constexpr std::string_view ExternalProvider = "external_provider",
                                    TamsoTestReport = "tamso_test_report",
                                    TamsoTovraScreen = "tamso_tovra_screen",
                                    TamsoDeviceSession = "tamso_device_session",
                                    TamsoProofOfChanges = "tamso_proof_of_changes",
                                    TamsoTestReportTovraScreen = "tamso_test_report_tovra_screen",
                                    TamsoDeviceSessionTovraScreen =
                                        "tamso_device_session_tovra_screen";
  static constexpr std::string_view kValues[] = {ExternalProvider,
                                                 TamsoTestReport,
                                                 TamsoTovraScreen,
                                                 TamsoDeviceSession,
                                                 TamsoProofOfChanges,
                                                 TamsoTestReportTovraScreen,
                                                 TamsoDeviceSessionTovraScreen};
};

struct CloudAgentProviderKey : StringEnum<CloudAgentProviderKey> {
  using StringEnum::StringEnum;
  static constexpr std::string_view CursorCloud = "cursor_cloud";
  static constexpr std::string_view kValues[] = {CursorCloud};
};

struct CompileJobStatus : StringEnum<CompileJobStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Failed = "failed", Queued = "queued", Merging = "merging",
                                    Completed = "completed", Preparing = "preparing",
                                    Formatting = "formatting", Summarizing = "summarizing";
  static constexpr std::string_view kValues[] = {Failed,    Queued,     Merging,    Completed,
                                                 Preparing, Formatting, Summarizing};
};

struct CompileSourceType : StringEnum<CompileSourceType> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Session = "session", Recording = "recording";
  static constexpr std::string_view kValues[] = {Session, Recording};
};

struct ConfigurationAuthority : StringEnum<ConfigurationAuthority> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Manual = "manual", GitDefaultBranch = "git_default_branch";
  static constexpr std::string_view kValues[] = {Manual, GitDefaultBranch};
};

struct CursorCloudAgentStartingPointType : StringEnum<CursorCloudAgentStartingPointType> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Branch = "branch", Commit = "commit",
                                    PullRequest = "pull_request";
  static constexpr std::string_view kValues[] = {Branch, Commit, PullRequest};
};

struct CursorConnectionType : StringEnum<CursorConnectionType> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Personal = "personal",
                                    OrganizationDefault = "organization_default";
  static constexpr std::string_view kValues[] = {Personal, OrganizationDefault};
};

struct CustomerComputerStatus : StringEnum<CustomerComputerStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Online = "online", Offline = "offline";
  static constexpr std::string_view kValues[] = {Online, Offline};
};

struct DashboardMetricsDashboardState : StringEnum<DashboardMetricsDashboardState> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Mature = "mature", Onboarding = "onboarding",
                                    Intermediate = "intermediate";
  static constexpr std::string_view kValues[] = {Mature, Onboarding, Intermediate};
};

struct FallbackTrigger : StringEnum<FallbackTrigger> {
  using StringEnum::StringEnum;
  static constexpr std::string_view FinalFail = "final_fail";
  static constexpr std::string_view kValues[] = {FinalFail};
};

struct GooglePlayDeployInputsReleaseStatus : StringEnum<GooglePlayDeployInputsReleaseStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Draft = "draft", Halted = "halted", Completed = "completed",
                                    InProgress = "inProgress";
  static constexpr std::string_view kValues[] = {Draft, Halted, Completed, InProgress};
};

struct GrounderType : StringEnum<GrounderType> {
  using StringEnum::StringEnum;
  // "null" is an ordinary text value here, not JSON null.
  static constexpr std::string_view Auto = "auto", Null = "null", Moondream = "moondream",
                                    Moondream3 = "moondream3", ModalCustom = "modal-custom",
                                    MoondreamCustom = "moondream_custom";
  static constexpr std::string_view kValues[] = {Auto,       Null,        Moondream,
                                                 Moondream3, ModalCustom, MoondreamCustom};
};

struct IosSigningInputsExportMethod : StringEnum<IosSigningInputsExportMethod> {
  using StringEnum::StringEnum;
  static constexpr std::string_view AdHoc = "ad-hoc", Enterprise = "enterprise",
                                    Development = "development",
                                    AppStoreConnect = "app-store-connect";
  static constexpr std::string_view kValues[] = {AdHoc, Enterprise, Development, AppStoreConnect};
};

struct LaunchConfigurationKind : StringEnum<LaunchConfigurationKind> {
  using StringEnum::StringEnum;
  static constexpr std::string_view KeyValue = "key_value", IosArguments = "ios_arguments";
  static constexpr std::string_view kValues[] = {KeyValue, IosArguments};
};

struct LaunchCrashEvidence : StringEnum<LaunchCrashEvidence> {
  using StringEnum::StringEnum;
  static constexpr std::string_view AppCode = "app_code", NotFound = "not_found",
                                    NotChecked = "not_checked", Unavailable = "unavailable",
                                    Inconclusive = "inconclusive",
                                    Instrumentation = "instrumentation";
  static constexpr std::string_view kValues[] = {AppCode,     NotFound,     NotChecked,
                                                 Unavailable, Inconclusive, Instrumentation};
};

struct LaunchEnvVarErrorCode : StringEnum<LaunchEnvVarErrorCode> {
  using StringEnum::StringEnum;
  static constexpr std::string_view LaunchVariableInvalid = "launch_variable_invalid",
                                    LaunchVariableServiceError = "launch_variable_service_error",
                                    LaunchVariableServiceUnavailable =
                                        "launch_variable_service_unavailable";
  static constexpr std::string_view kValues[] = {LaunchVariableInvalid, LaunchVariableServiceError,
                                                 LaunchVariableServiceUnavailable};
};

struct LaunchFailureCategory : StringEnum<LaunchFailureCategory> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Unknown = "unknown", AppBuild = "app_build",
                                    Infrastructure = "infrastructure";
  static constexpr std::string_view kValues[] = {Unknown, AppBuild, Infrastructure};
};

struct LaunchRuntimeProbe : StringEnum<LaunchRuntimeProbe> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Failed = "failed", Passed = "passed", NotRun = "not_run",
                                    Unavailable = "unavailable";
  static constexpr std::string_view kValues[] = {Failed, Passed, NotRun, Unavailable};
};

struct ProjectConfigurationReadResponseState : StringEnum<ProjectConfigurationReadResponseState> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Absent = "absent", Present = "present";
  static constexpr std::string_view kValues[] = {Absent, Present};
};

struct ProjectConfigurationReplaceResponseOutcome
    : StringEnum<ProjectConfigurationReplaceResponseOutcome> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Applied = "applied", Unchanged = "unchanged";
  static constexpr std::string_view kValues[] = {Applied, Unchanged};
};

struct RepositoryProjectCatalogRepositoryReportMode
    : StringEnum<RepositoryProjectCatalogRepositoryReportMode> {
  using StringEnum::StringEnum;
  static constexpr std::string_view PrComment = "pr_comment", PrDescription = "pr_description";
  static constexpr std::string_view kValues[] = {PrComment, PrDescription};
};

struct SupportContextSource : StringEnum<SupportContextSource> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Cli = "cli", Web = "web";
  static constexpr std::string_view kValues[] = {Cli, Web};
};

struct SupportRequestType : StringEnum<SupportRequestType> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Bug = "bug", Other = "other", Feature = "feature";
  static constexpr std::string_view kValues[] = {Bug, Other, Feature};
};

struct WorkerConnectionResponseStatus : StringEnum<WorkerConnectionResponseStatus> {
  using StringEnum::StringEnum;
  static constexpr std::string_view Ready = "ready", Failed = "failed", Stopped = "stopped",
                                    Cancelled = "cancelled", NotReady = "not_ready";
  static constexpr std::string_view kValues[] = {Ready, Failed, Stopped, Cancelled, NotReady};
};

}  // namespace tamso::api
