/*
 * Checks that the API's string enums accept exactly their listed values, byte for byte, and carry
 * any other text without losing it. A tuple of enum types drives one template check over each
 * type's kValues, and fixed totals reveal a list that grew or shrank. The remaining tests pin
 * chosen spellings, the JSON form and comparison with text. Validity is a separate question from
 * decoding: an unlisted string decodes and only Valid() reports it.
 */
#include "api/enums.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <tuple>

#include "api/tests.h"
#include "base/json/codec.h"

namespace tamso::api {
namespace {

using AllEnums = std::tuple<
    ActiveDeviceSessionsResponseConcurrencyMode, AsyncStatus, TovraAnnotationAgentKind,
    TovraAnnotationAgentToolMentionMetadataDispatchKind, TovraAnnotationOriginSurface,
    TovraAnnotationSeverity, TovraAnnotationStatus, TovraAttachmentStatus, TovraAttachmentTier,
    TovraSessionAnnotationAnchorPreviewRequestScreenshotRole,
    TovraSessionGroundedAnnotationThreadCreateRequestScreenshotRole, AuthoredBuildFramework,
    BuildConfigPlatform, BuildStepType, CLIClientSource, CLIDeviceAuthorizationState,
    CacheRetryMode, CleanupLevel, CloudAgentConversationLaunchSubmissionStatus,
    CloudAgentConversationOrigin, CloudAgentProviderKey, CompileJobStatus, CompileSourceType,
    ConfigurationAuthority, CursorCloudAgentStartingPointType, CursorConnectionType,
    CustomerComputerStatus, DashboardMetricsDashboardState, FallbackTrigger,
    GooglePlayDeployInputsReleaseStatus, GrounderType, IosSigningInputsExportMethod,
    LaunchConfigurationKind, LaunchCrashEvidence, LaunchEnvVarErrorCode, LaunchFailureCategory,
    LaunchRuntimeProbe, ProjectConfigurationReadResponseState,
    ProjectConfigurationReplaceResponseOutcome, RepositoryProjectCatalogRepositoryReportMode,
    SupportContextSource, SupportRequestType, WorkerConnectionResponseStatus>;

// Near misses are derived from each listed value: first letter raised, a space added at either
// end, last character cut off. The count goes into total, which the caller sums over all types.
template <class E>
void CheckListedValues(size_t& total) {
  const std::set<std::string_view> listed(std::begin(E::kValues), std::end(E::kValues));
  EXPECT_EQ(listed.size(), std::size(E::kValues)) << "a value is listed twice";
  for (std::string_view v : E::kValues) {
    ++total;
    EXPECT_TRUE(E(v).Valid()) << v;
    std::string upper(v);
    // This relies on values starting with a lower-case letter. For any other first character,
    // upper would equal v and the next check would fail.
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    EXPECT_FALSE(E(upper).Valid()) << upper;
    EXPECT_FALSE(E(std::string(v) + " ").Valid()) << v;
    EXPECT_FALSE(E(" " + std::string(v)).Valid()) << v;
    std::string_view prefix = v.substr(0, v.size() - 1);
    // A shortened value may itself be listed, and then it is rightly valid, so it is skipped.
    if (!listed.count(prefix)) EXPECT_FALSE(E(prefix).Valid()) << v;
  }
  EXPECT_FALSE(E().Valid());
  EXPECT_FALSE(E("").Valid());
}

TEST(EnumsTest, EveryListedValueAndNothingElseIsValid) {
  size_t total = 0;
  // The default-built tuple elements serve only to carry their types; the fold calls the check
  // once per type.
  std::apply([&](auto... e) { (CheckListedValues<decltype(e)>(total), ...); }, AllEnums{});
  // Both figures must be updated when a type joins the tuple or a listed value is added or
  // removed.
  EXPECT_EQ(std::tuple_size_v<AllEnums>, 43u);
  EXPECT_EQ(total, 141u);
}

TEST(EnumsTest, ExactByteComparison) {
  EXPECT_TRUE(WorkerConnectionResponseStatus("ready").Valid());
  for (const char* v : {"Ready", "READY", "ready "}) {
    EXPECT_FALSE(WorkerConnectionResponseStatus(v).Valid()) << v;
  }
  EXPECT_TRUE(GooglePlayDeployInputsReleaseStatus("inProgress").Valid());
  EXPECT_FALSE(GooglePlayDeployInputsReleaseStatus("inprogress").Valid());
  EXPECT_FALSE(GooglePlayDeployInputsReleaseStatus("in_progress").Valid());
  // This is the four-letter text "null", an ordinary listed value and not a JSON null.
  EXPECT_TRUE(GrounderType("null").Valid());
  EXPECT_TRUE(BuildStepType("ios-signing").Valid());
  EXPECT_FALSE(BuildStepType("ios_signing").Valid());
  EXPECT_TRUE(AuthoredBuildFramework("react_native").Valid());
  EXPECT_FALSE(AuthoredBuildFramework("react-native").Valid());
}

TEST(EnumsTest, ValuesSharedAndNotSharedBetweenStatusLists) {
  EXPECT_TRUE(AsyncStatus("initialized").Valid());
  EXPECT_TRUE(AsyncStatus("initializing").Valid());
  for (const char* v : {"failed", "queued", "completed"}) {
    EXPECT_TRUE(AsyncStatus(v).Valid()) << v;
    EXPECT_TRUE(CompileJobStatus(v).Valid()) << v;
  }
  EXPECT_TRUE(AsyncStatus("cancelled").Valid());
  EXPECT_FALSE(CompileJobStatus("cancelled").Valid());
}

TEST(EnumsTest, WireFormIsTheTextAndUnlistedValuesSurviveDecoding) {
  CompileRecordingRequest req;
  req.source_id = "s1";
  // An unset enum is still written, as an empty string; the key is not left out.
  EXPECT_EQ(base::json::Encode(req).value(), R"({"source_id":"s1","source_type":""})");
  req.source_type = CompileSourceType::Recording;
  EXPECT_EQ(base::json::Encode(req).value(), R"({"source_id":"s1","source_type":"recording"})");

  auto status = base::json::Decode<CompileJobProgress>(R"({"stage":"uploading"})");
  ASSERT_TRUE(status.ok());
  ASSERT_TRUE(status->stage.has_value());
  EXPECT_EQ(*status->stage, "uploading");
  EXPECT_FALSE(status->stage->Valid());

  // Leniency ends at the JSON type: an unknown string decodes, a number fails.
  EXPECT_FALSE(base::json::Decode<CompileJobProgress>(R"({"stage":3})").ok());
}

TEST(EnumsTest, ComparesWithTextAndConstants) {
  GrounderType g = GrounderType::Moondream3;
  EXPECT_TRUE(g == "moondream3");
  EXPECT_TRUE(g == std::string("moondream3"));
  EXPECT_TRUE(g == GrounderType::Moondream3);
  // Equality compares the whole text, so a shared beginning is not a match.
  EXPECT_FALSE(g == GrounderType("moondream"));
}

}  // namespace
}  // namespace tamso::api
