/*
 * Exercises one-of values that hold a JSON union as raw text and decode it when a member is asked
 * for. UnmarshalJSON stores text, From replaces it with an encoded member, Merge lays an encoded
 * member over it, and As, Discriminator and ValueByDiscriminator read it back. Some tests drive a
 * union on its own, while UnionCarrier sends unions through Decode and Encode as record fields,
 * list elements and map values. Expected output is compared as exact text, so key order, spacing
 * and the spelling of numbers are part of the contract. Failure tests also check which text a
 * union holds afterwards, since later calls work on that.
 */
#include "api/unions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json/codec.h"
#include "base/json/record.h"

namespace tamso::api {

// Carriers of the four kinds: unmarked key, optional key, list, map.
struct UnionCarrier {
  RemoteBuildRequest_Source source;
  std::optional<ReportContextResponse_Tldr> tldr;
  std::vector<AuthoredBuildRecipe_BuildCommands_Item> commands;
  std::map<std::string, IosSigningInputs_ExportOptions_AdditionalProperties> options;
};
TAMSO_JSON_RECORD(UnionCarrier) {
  field("source", &Self::source);
  // With kOptional an empty optional drops the key on encoding, and a null in the input leaves the
  // optional empty. The other three keys are written even when there is nothing to hold: null for
  // an absent union, [] for the list and {} for the map.
  field("tldr", &Self::tldr, kOptional);
  field("commands", &Self::commands);
  field("options", &Self::options);
}

namespace {

namespace json = base::json;
using ::testing::HasSubstr;

// Builds a union from JSON text. UnmarshalJSON does not parse, so broken text such as "{oops"
// passes the check here and fails in a later call instead. EXPECT is needed because GoogleTest's
// ASSERT macros return without a value and do not compile in a function that returns one.
template <class U>
U Holding(std::string_view text) {
  U u;
  EXPECT_TRUE(u.UnmarshalJSON(text).ok());
  return u;
}

// An absent union and one that holds the text null both marshal as "null", so absent() is what
// tells them apart. They also read differently: As on an absent union fails as on empty input,
// while a held null decodes to a default member.
TEST(OneOfTest, NewUnionIsAbsentAndMarshalsAsNull) {
  RemoteBuildRequest_Source u;
  EXPECT_TRUE(u.absent());
  EXPECT_EQ(u.MarshalJSON(), "null");
  auto as = u.AsRemoteBuildGitSource();
  ASSERT_FALSE(as.ok());
  EXPECT_EQ(as.error().text(), "unexpected end of JSON input");
  EXPECT_FALSE(u.Discriminator().ok());

  RemoteBuildRequest_Source null_text = Holding<RemoteBuildRequest_Source>("null");
  EXPECT_FALSE(null_text.absent());
  EXPECT_EQ(null_text.MarshalJSON(), "null");
}

TEST(OneOfTest, UnmarshalKeepsTextUncheckedAndMarshalReturnsIt) {
  auto u = Holding<RemoteBuildRequest_Source>("{ \"type\" : \"git\" ,\"x\":1.50}");
  EXPECT_EQ(u.MarshalJSON(), "{ \"type\" : \"git\" ,\"x\":1.50}");
  // A second UnmarshalJSON on the same union replaces the former text completely. Neither "not
  // json" nor the list "[]" is refused, although no member of this union is a list.
  EXPECT_TRUE(u.UnmarshalJSON("not json").ok());
  EXPECT_EQ(u.MarshalJSON(), "not json");
  EXPECT_TRUE(u.UnmarshalJSON("[]").ok());
  EXPECT_EQ(u.MarshalJSON(), "[]");
}

// Decode hands each union the exact slice of the input that forms its value. The two spaces after
// "git", and the digits of 1.50, survive inside the slice, while the blank between a key's colon
// and its value is not part of it.
TEST(OneOfTest, CarriersHoldTheExactTextOfEachUnion) {
  const std::string in = R"({"source": {"type": "git",  "repo_url": "u", "n": 1.50},)"
                         R"( "tldr": {"test_case": "t"},)"
                         R"( "commands": ["make  all", {"run": "x"}, null],)"
                         R"( "options": {"a": true, "b": "s", "c": null}})";
  auto carrier = json::Decode<UnionCarrier>(in);
  // GoogleTest evaluates the streamed operands when the assertion fails, so error() is not called
  // on a good result.
  ASSERT_TRUE(carrier.ok()) << carrier.error().text();
  EXPECT_EQ(carrier->source.MarshalJSON(), R"({"type": "git",  "repo_url": "u", "n": 1.50})");
  ASSERT_TRUE(carrier->tldr.has_value());
  EXPECT_EQ(carrier->tldr->MarshalJSON(), R"({"test_case": "t"})");
  ASSERT_EQ(carrier->commands.size(), 3u);
  EXPECT_EQ(carrier->commands[0].MarshalJSON(), R"("make  all")");
  EXPECT_EQ(carrier->commands[2].MarshalJSON(), "null");
  // A null list element or map value becomes a union that holds the text null, not an absent one,
  // so the list keeps its three elements and the map keeps key "c".
  EXPECT_FALSE(carrier->commands[2].absent());
  EXPECT_EQ(carrier->options.at("c").MarshalJSON(), "null");
  EXPECT_FALSE(carrier->options.at("c").absent());

  // Encoding again changes only white space outside strings.
  EXPECT_EQ(json::Encode(*carrier).value(),
            R"({"source":{"type":"git","repo_url":"u","n":1.50},"tldr":{"test_case":"t"},)"
            R"("commands":["make  all",{"run":"x"},null],"options":{"a":true,"b":"s","c":null}})");
}

TEST(OneOfTest, AbsentUnionsAreNullUnderUnmarkedKeysAndLeftOutUnderOptionalOnes) {
  EXPECT_EQ(json::Encode(UnionCarrier{}).value(), R"({"source":null,"commands":[],"options":{}})");

  // The same null has two outcomes: under the unmarked key it is stored as held text, under the
  // optional key it produces no union at all.
  auto carrier = json::Decode<UnionCarrier>(R"({"source":null,"tldr":null})");
  ASSERT_TRUE(carrier.ok());
  EXPECT_FALSE(carrier->source.absent());
  EXPECT_EQ(carrier->source.MarshalJSON(), "null");
  EXPECT_FALSE(carrier->tldr.has_value());
}

// Encode is where text that UnmarshalJSON accepted unchecked gets validated. The first text breaks
// off after a colon. The second, "1 2", begins with a complete value, so the check has to run to
// the end of the text and refuse what follows.
TEST(OneOfTest, EncodingACarrierFailsOnTextThatIsNotOneJSONValue) {
  UnionCarrier carrier;
  ASSERT_TRUE(carrier.source.UnmarshalJSON("{\"type\":").ok());
  EXPECT_FALSE(json::Encode(carrier).ok());
  ASSERT_TRUE(carrier.source.UnmarshalJSON("1 2").ok());
  EXPECT_FALSE(json::Encode(carrier).ok());
}

// From writes the union's own constant into the discriminator, whatever the caller put there:
// "anything" is encoded as "archive". The argument keeps its value because the change is made on a
// copy.
TEST(OneOfTest, FromSetsTheFixedDiscriminatorOnACopy) {
  RemoteBuildRequest_Source source;
  RemoteBuildArchiveSource archive{"k", "anything"};
  ASSERT_TRUE(source.FromRemoteBuildArchiveSource(archive).ok());
  EXPECT_EQ(source.MarshalJSON(), R"({"key":"k","type":"archive"})");
  EXPECT_EQ(archive.type, "anything");

  // From on a union that already holds text starts afresh: the archive's "key" is gone from the
  // result. Merge, by contrast, would keep it.
  RemoteBuildGitSource git;
  git.repo_url = "https://example.com/r.git";
  ASSERT_TRUE(source.FromRemoteBuildGitSource(git).ok());
  EXPECT_EQ(source.MarshalJSON(), R"({"repo_url":"https://example.com/r.git","type":"git"})");

  AuthoredPRReview_Build build;
  // The constant need not resemble the caller's value: a kind of "cursor" goes in and "tamso"
  // comes out, while the profile passes through unchanged.
  AuthoredManagedReviewBuild managed{"cursor", "release"};
  ASSERT_TRUE(build.FromAuthoredManagedReviewBuild(managed).ok());
  EXPECT_EQ(build.MarshalJSON(), R"({"kind":"tamso","profile":"release"})");
  EXPECT_EQ(managed.kind, "cursor");

  TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item action;
  ASSERT_TRUE(action.FromTovraAnnotationCursorConnectAction({"whatever"}).ok());
  EXPECT_EQ(action.MarshalJSON(), R"({"recovery_kind":"connect_cursor"})");
}

// These unions have no discriminator to fill in, so From stores the plain encoding of a string, a
// boolean or a record. Whether an As call succeeds then depends on the JSON type: the held "npm
// ci" decodes as a string and fails as a build step record.
TEST(OneOfTest, UndiscriminatedMembersAreWrittenAsTheyAre) {
  AuthoredBuildRecipe_SetupCommands_Item item;
  ASSERT_TRUE(item.FromAuthoredBuildRecipeSetupCommands0("npm ci").ok());
  EXPECT_EQ(item.MarshalJSON(), R"("npm ci")");
  EXPECT_EQ(item.AsAuthoredBuildRecipeSetupCommands0().value(), "npm ci");
  EXPECT_FALSE(item.AsAuthoredTypedBuildStep().ok());

  AuthoredTypedBuildStep step;
  step.name = "sign";
  // The two empty optionals are left out of the nested object, which therefore has just the
  // keystore keys.
  step.android_signing = AndroidSigningInputs{std::nullopt, std::nullopt, "ks", "pw"};
  ASSERT_TRUE(item.FromAuthoredTypedBuildStep(step).ok());
  EXPECT_EQ(item.MarshalJSON(),
            R"({"android-signing":{"keystore":"ks","keystore_password":"pw"},"name":"sign"})");

  IosSigningInputs_ExportOptions_AdditionalProperties option;
  ASSERT_TRUE(option.FromIosSigningInputsExportOptions1(true).ok());
  EXPECT_EQ(option.MarshalJSON(), "true");
  EXPECT_TRUE(option.AsIosSigningInputsExportOptions1().value());
  EXPECT_FALSE(option.AsIosSigningInputsExportOptions0().ok());
}

// As decodes into the requested type without comparing the discriminator. Here an archive source
// is read as a git source: "key" and "extra" are skipped, repo_url stays empty and type still says
// "archive". Success therefore does not prove which member is held; check Discriminator or use
// ValueByDiscriminator for that.
TEST(OneOfTest, AsIgnoresTheDiscriminatorAndUnknownProperties) {
  auto source = Holding<RemoteBuildRequest_Source>(R"({"type":"archive","key":"k","extra":[1]})");
  auto git = source.AsRemoteBuildGitSource();
  ASSERT_TRUE(git.ok());
  EXPECT_EQ(git->type, "archive");
  EXPECT_EQ(git->repo_url, "");
  EXPECT_FALSE(git->lfs.has_value());

  // A held null decodes into a default record without an error. A string or malformed text fails,
  // as the last two checks show.
  auto null_held = Holding<RemoteBuildRequest_Source>("null");
  auto empty = null_held.AsRemoteBuildArchiveSource();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->key, "");

  EXPECT_FALSE(Holding<RemoteBuildRequest_Source>(R"("text")").AsRemoteBuildGitSource().ok());
  EXPECT_FALSE(Holding<RemoteBuildRequest_Source>("{oops").AsRemoteBuildGitSource().ok());
}

// Discriminator reads the one key as a string, and ValueByDiscriminator uses that string to pick
// the variant alternative into which the whole text is decoded.
TEST(OneOfTest, DiscriminatorAndValueByDiscriminator) {
  auto pre = Holding<ProjectConfigurationReplaceRequest_Precondition>(
      R"({"state":"present","project_configuration_hash":"h1"})");
  EXPECT_EQ(pre.Discriminator().value(), "present");
  auto value = pre.ValueByDiscriminator();
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(std::holds_alternative<ProjectConfigurationPresentPrecondition>(*value));
  EXPECT_EQ(std::get<ProjectConfigurationPresentPrecondition>(*value).project_configuration_hash,
            "h1");

  auto absent = Holding<ProjectConfigurationReplaceRequest_Precondition>(R"({"state":"absent"})");
  ASSERT_TRUE(absent.ValueByDiscriminator().ok());
  // This pins the order of the variant's alternatives: the absent precondition comes first, so
  // reordering them breaks callers that use index().
  EXPECT_EQ(absent.ValueByDiscriminator()->index(), 0u);

  // A missing key, a null document and a null discriminator all read as an empty string without an
  // error. The failure comes one step later, when no member matches the empty string, which is why
  // the message ends right after the colon and space.
  for (const char* text : {"{}", "null", R"({"state":null})"}) {
    auto u = Holding<ProjectConfigurationReplaceRequest_Precondition>(text);
    EXPECT_EQ(u.Discriminator().value(), "") << text;
    auto v = u.ValueByDiscriminator();
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().text(), "unknown discriminator value: ") << text;
  }

  auto manual = Holding<ProjectConfigurationResource_Source>(R"({"kind":"Manual"})");
  EXPECT_EQ(manual.ValueByDiscriminator().error().text(), "unknown discriminator value: Manual");

  // A discriminator of the wrong JSON type, or a held value that is no
  // object, fails in the decoder.
  auto number = Holding<ProjectConfigurationResource_Source>(R"({"kind":1})").Discriminator();
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().text(),
            "decode one-of value: field \"kind\": expected a string, got a number");
  auto text = Holding<ProjectConfigurationResource_Source>(R"("manual")");
  ASSERT_FALSE(text.Discriminator().ok());
  EXPECT_EQ(text.Discriminator().error().text(),
            "decode one-of value: expected an object, got a string");
  EXPECT_FALSE(text.ValueByDiscriminator().ok());
}

// Merging a different member does not remove the keys of the previous one. The two ios keys stay
// beside the three play keys, and the result is written in sorted key order, so the union now
// holds a mixture of both members.
TEST(OneOfTest, MergeIntoAnotherMemberKeepsItsKeysAndSortsThem) {
  BuildStep_Inputs inputs;
  IosSigningInputs ios;
  ios.certificate = "cert";
  ios.key_id = "kid";
  ASSERT_TRUE(inputs.FromIosSigningInputs(ios).ok());
  EXPECT_EQ(inputs.MarshalJSON(), R"({"certificate":"cert","key_id":"kid"})");

  GooglePlayDeployInputs play;
  play.package_name = "com.example";
  play.service_account = "sa";
  play.track = "beta";
  ASSERT_TRUE(inputs.MergeGooglePlayDeployInputs(play).ok());
  EXPECT_EQ(inputs.MarshalJSON(),
            R"({"certificate":"cert","key_id":"kid","package_name":"com.example",)"
            R"("service_account":"sa","track":"beta"})");
}

// Merge sets the discriminator of the member being merged, so type goes from "archive" to "git",
// yet the archive's "key" remains in the text. Use From when the old member's keys must go.
TEST(OneOfTest, MergeSwitchesTheDiscriminatorAndKeepsOtherKeys) {
  RemoteBuildRequest_Source source;
  ASSERT_TRUE(source.FromRemoteBuildArchiveSource({"k", ""}).ok());
  RemoteBuildGitSource git;
  git.repo_url = "u";
  ASSERT_TRUE(source.MergeRemoteBuildGitSource(git).ok());
  EXPECT_EQ(source.MarshalJSON(), R"({"key":"k","repo_url":"u","type":"git"})");
  EXPECT_EQ(source.Discriminator().value(), "git");

  // With no text held, Merge behaves as if the base were an empty object, and the result equals
  // what From would store.
  RemoteBuildRequest_Source fresh;
  ASSERT_TRUE(fresh.MergeRemoteBuildArchiveSource({"k", ""}).ok());
  EXPECT_EQ(fresh.MarshalJSON(), R"({"key":"k","type":"archive"})");
}

// A string or boolean encodes to a patch that is not an object, and such a patch leaves the base
// as it is. The call still reports success, so storing a scalar takes From, not Merge.
TEST(OneOfTest, MergeOfStringOrBooleanMembersChangesNothing) {
  auto command = Holding<AuthoredBuildRecipe_BuildCommands_Item>(R"("make  all")");
  ASSERT_TRUE(command.MergeAuthoredBuildRecipeBuildCommands0("other").ok());
  EXPECT_EQ(command.MarshalJSON(), R"("make  all")");

  // An absent union does change here: the base becomes an empty object, the string "x" is ignored,
  // and the union ends up holding "{}".
  AuthoredBuildRecipe_BuildCommands_Item absent;
  ASSERT_TRUE(absent.MergeAuthoredBuildRecipeBuildCommands0("x").ok());
  EXPECT_EQ(absent.MarshalJSON(), "{}");

  auto option = Holding<IosSigningInputs_ExportOptions_AdditionalProperties>(R"({"a":1})");
  ASSERT_TRUE(option.MergeIosSigningInputsExportOptions1(false).ok());
  EXPECT_EQ(option.MarshalJSON(), R"({"a":1})");
}

// Merge parses and rewrites the held text, but numbers keep their original spelling. Going through
// a double would shorten 1.50 to 1.5 and lose digits of 12345678901234567890123. Keys are sorted,
// while list elements keep their order.
TEST(OneOfTest, MergeKeepsNumbersExactly) {
  auto inputs = Holding<BuildStep_Inputs>(
      R"({"price": 1.50, "big": 12345678901234567890123, "neg": -0.000100, "exp": 1E+2,)"
      R"( "nested": {"n": 100000000000000000001}, "list": [1.0, 2.50]})");
  AndroidSigningInputs android;
  android.keystore = "ks";
  android.keystore_password = "pw";
  ASSERT_TRUE(inputs.MergeAndroidSigningInputs(android).ok());
  EXPECT_EQ(inputs.MarshalJSON(), R"({"big":12345678901234567890123,"exp":1E+2,"keystore":"ks",)"
                                  R"("keystore_password":"pw","list":[1.0,2.50],"neg":-0.000100,)"
                                  R"("nested":{"n":100000000000000000001},"price":1.50})");
}

TEST(OneOfTest, DocumentMergeRules) {
  struct Case {
    // An empty optional means no base at all and is treated as an empty object. That differs from
    // the text "null", which is a value and stays null under an object patch.
    std::optional<std::string_view> base;
    std::string_view patch;
    std::string_view want;
  };
  const Case cases[] = {
      {std::nullopt, R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1})", R"("text")", R"({"a":1})"},
      {R"({"a":1})", "[1,2]", R"({"a":1})"},
      {R"("base")", R"({"a":1})", R"("base")"},
      {"7", R"({"a":1})", "7"},
      {"null", R"({"a":1})", "null"},
      // Objects merge deeply; an object of the base is kept against a
      // patch value that is not an object.
      {R"({"o":{"x":1,"y":2}})", R"({"o":{"y":3,"z":4}})", R"({"o":{"x":1,"y":3,"z":4}})"},
      {R"({"o":{"x":1}})", R"({"o":"text"})", R"({"o":{"x":1}})"},
      {R"({"o":{"x":1}})", R"({"o":null})", R"({"o":{"x":1}})"},
      // Any other base value is replaced, also by null.
      {R"({"s":"a","n":1})", R"({"s":{"k":1},"n":null})", R"({"n":null,"s":{"k":1}})"},
      {R"({"l":[1,2]})", R"({"l":[3]})", R"({"l":[3]})"},
      // A list of the base merges with an object by element index.
      {R"({"l":[1,{"a":1},3]})", R"({"l":{"1":{"b":2},"2":"x","9":0}})",
       R"({"l":[1,{"a":1,"b":2},"x"]})"},
      {"[1,2]", R"({"0":5,"k":1})", "[5,2]"},
      {R"({"s":"<&>"})", "{}", R"({"s":"\u003c\u0026\u003e"})"},
  };
  for (const Case& c : cases) {
    auto got = MergeJSON(c.base, c.patch);
    ASSERT_TRUE(got.ok()) << c.patch << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << (c.base ? *c.base : "(absent)") << " + " << c.patch;
  }
}

// The error text names the side that failed to parse: "data" is the base, "patch" is the value
// laid over it.
TEST(OneOfTest, MergeFailures) {
  auto bad = MergeJSON(std::string_view("{oops"), "{}");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error().text(), HasSubstr("error in data JSON: "));
  auto bad_patch = MergeJSON(std::nullopt, "[");
  ASSERT_FALSE(bad_patch.ok());
  EXPECT_THAT(bad_patch.error().text(), HasSubstr("error in patch JSON: "));

  // A base that is not JSON leaves the union absent.
  auto held = Holding<RemoteBuildRequest_Source>("{oops");
  auto merged = held.MergeRemoteBuildGitSource({});
  ASSERT_FALSE(merged.ok());
  EXPECT_THAT(merged.error().text(), HasSubstr("error in data JSON: "));
  EXPECT_TRUE(held.absent());
}

// NaN has no JSON form, so the member cannot be encoded. Merge fails before it touches the held
// text, which stays usable, whereas From leaves the union absent. After a failed Merge the state
// thus depends on the cause: an encoding failure keeps the text, a base that does not parse clears
// it.
TEST(OneOfTest, EncodingFailuresOfFromAndMerge) {
  TLDROutput tldr;
  tldr.llm_metadata = json::Object{{"score", std::numeric_limits<double>::quiet_NaN()}};

  auto summary = Holding<ReportContextResponse_Tldr>(R"({"test_case":"kept"})");
  EXPECT_FALSE(summary.MergeTLDROutput(tldr).ok());
  EXPECT_EQ(summary.MarshalJSON(), R"({"test_case":"kept"})");

  EXPECT_FALSE(summary.FromTLDROutput(tldr).ok());
  EXPECT_TRUE(summary.absent());
}

// Decoding the mention does not decode the unions nested in it. Each recovery action keeps its
// source text, including the blanks, so the unknown kind "Retry" does not fail the mention and
// shows up when that one action is resolved.
TEST(TovraMentionsTest, StoredFollowUpMentionKeepsItsRecoveryActionsAsText) {
  auto mention = Holding<TovraAnnotationComment_AgentToolMentions_Item>(R"({
    "agent_kind": "cursor", "dispatch_kind": "cloud_agent_follow_up", "display_name": "Cursor",
    "start_utf16": 3, "end_utf16": 10,
    "delivery": {"delivery_status": "rejected", "delivery_message": "no access",
                 "recovery_actions": [{"recovery_kind": "connect_cursor"},
                                      {"recovery_kind": "retry", "recovery_revision": "r2"},
                                      {"recovery_kind": "Retry", "recovery_revision": "r3"}]}})");
  auto value = mention.ValueByDiscriminator();
  ASSERT_TRUE(value.ok()) << value.error().text();
  ASSERT_TRUE(std::holds_alternative<TovraAnnotationCursorFollowupMention>(*value));
  // This reference, and the one to the actions below, point into the variant held by value, so
  // value has to outlive them.
  const auto& followup = std::get<TovraAnnotationCursorFollowupMention>(*value);
  EXPECT_EQ(followup.start_utf16, 3);
  EXPECT_EQ(followup.end_utf16, 10);
  EXPECT_EQ(followup.delivery.delivery_status, "rejected");
  const auto& actions = followup.delivery.recovery_actions;
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[1].MarshalJSON(), R"({"recovery_kind": "retry", "recovery_revision": "r2"})");

  auto connect = actions[0].ValueByDiscriminator();
  ASSERT_TRUE(connect.ok());
  EXPECT_TRUE(std::holds_alternative<TovraAnnotationCursorConnectAction>(*connect));
  auto retry = actions[1].ValueByDiscriminator();
  ASSERT_TRUE(retry.ok());
  EXPECT_EQ(std::get<TovraAnnotationCursorRetryAction>(*retry).recovery_revision, "r2");
  // Discriminator values are compared with case: "retry" resolves above, "Retry" does not, and the
  // error repeats the value as given. The launch union below follows the same rule.
  EXPECT_EQ(actions[2].ValueByDiscriminator().error().text(), "unknown discriminator value: Retry");

  auto launch_retry = Holding<TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item>(
      R"({"recovery_kind":"Retry"})");
  EXPECT_EQ(launch_retry.ValueByDiscriminator().error().text(),
            "unknown discriminator value: Retry");
}

// The follow-up and launch unions both read recovery_kind but accept different sets of values, so
// identical text is refused by one and resolved by the other.
TEST(TovraMentionsTest, FollowUpRecoveryActionsRefuseLaunchOnlyKinds) {
  for (const char* kind : {"adjust_settings", "launch_another"}) {
    std::string text =
        std::string(R"({"recovery_kind":")") + kind + R"(","recovery_revision":"r"})";
    auto followup = Holding<TovraAnnotationCursorFollowupDelivery_RecoveryActions_Item>(text);
    EXPECT_EQ(followup.ValueByDiscriminator().error().text(),
              std::string("unknown discriminator value: ") + kind);
    auto launch = Holding<TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item>(text);
    // The text has no "settings" key, yet adjust_settings still decodes: a missing nested record
    // is not an error.
    EXPECT_TRUE(launch.ValueByDiscriminator().ok()) << kind;
  }
  auto adjust = Holding<TovraAnnotationCursorLaunchDelivery_RecoveryActions_Item>(
      R"({"recovery_kind":"adjust_settings","recovery_revision":"r",)"
      R"("settings":{"repository_url":"https://git.example/r","credential_revision":4}})");
  auto value = adjust.ValueByDiscriminator();
  ASSERT_TRUE(value.ok()) << value.error().text();
  const auto& settings = std::get<TovraAnnotationCursorAdjustSettingsAction>(*value).settings;
  EXPECT_EQ(settings.repository_url, "https://git.example/r");
  EXPECT_EQ(settings.credential_revision, 4);
}

// Unmarked fields are written with their default values, such as 0 and "", while optionals that
// were not set are left out. The input never sets dispatch_kind; From fills in that constant.
TEST(TovraMentionsTest, LaunchMentionInputWritesUnmarkedSettingsEvenWhenEmpty) {
  TovraAnnotationReplyRequest_AgentToolMentions_Item item;
  TovraAnnotationCursorLaunchMentionInput input;
  input.agent_kind = "cursor";
  input.user_prompt = "fix it";
  ASSERT_TRUE(item.FromTovraAnnotationCursorLaunchMentionInput(input).ok());
  EXPECT_EQ(item.MarshalJSON(),
            R"({"agent_kind":"cursor","dispatch_kind":"cloud_agent_launch","end_utf16":0,)"
            R"("settings":{"connection_id":"00000000-0000-0000-0000-000000000000",)"
            R"("connection_type":"","credential_revision":0,"repository_url":"",)"
            R"("starting_point_type":""},"start_utf16":0,"user_prompt":"fix it"})");

  // For an optional field, being set decides whether it is written, not its value: false, an empty
  // list and an empty string all appear in the output. The enum fields are written as lowercase
  // text, "personal" and "branch", where unset ones gave "" above.
  input.settings.auto_create_pr = false;
  input.settings.device_target = DevicePair{"iPhone 16", "iOS 18.2"};
  input.settings.launch_env_var_ids = std::vector<base::UUID>{};
  input.settings.model_id = "";
  input.settings.starting_point = "main";
  input.settings.connection_type = CursorConnectionType::Personal;
  input.settings.starting_point_type = CursorCloudAgentStartingPointType::Branch;
  ASSERT_TRUE(item.FromTovraAnnotationCursorLaunchMentionInput(input).ok());
  EXPECT_EQ(item.MarshalJSON(),
            R"({"agent_kind":"cursor","dispatch_kind":"cloud_agent_launch","end_utf16":0,)"
            R"("settings":{"auto_create_pr":false,)"
            R"("connection_id":"00000000-0000-0000-0000-000000000000",)"
            R"("connection_type":"personal","credential_revision":0,)"
            R"("device_target":{"model":"iPhone 16","runtime":"iOS 18.2"},)"
            R"("launch_env_var_ids":[],"model_id":"","repository_url":"",)"
            R"("starting_point":"main","starting_point_type":"branch"},)"
            R"("start_utf16":0,"user_prompt":"fix it"})");
}

TEST(TovraMentionsTest, MentionWithoutDispatchKind) {
  auto mention = Holding<TovraAnnotationComment_AgentToolMentions_Item>(R"({"agent_kind":"x"})");
  EXPECT_EQ(mention.Discriminator().value(), "");
  EXPECT_EQ(mention.ValueByDiscriminator().error().text(), "unknown discriminator value: ");
}

// Keys match without regard to case, so "Dispatch_Kind" serves as dispatch_kind. Discriminator and
// the record decoder have to agree on this, or a mention that decodes could not be resolved to its
// member.
TEST(TovraMentionsTest, DiscriminatorKeyMatchesWithoutCaseAsRecordKeysDo) {
  auto mention = Holding<TovraAnnotationComment_AgentToolMentions_Item>(
      R"({"Dispatch_Kind":"cloud_agent_launch","display_name":"C"})");
  EXPECT_EQ(mention.Discriminator().value(), "cloud_agent_launch");
  auto value = mention.ValueByDiscriminator();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(std::get<TovraAnnotationCursorLaunchMention>(*value).display_name, "C");
}

}  // namespace
}  // namespace tamso::api
