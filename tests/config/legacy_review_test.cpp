/*
 * Follows a legacy pr_review section through its three stages: sanitising, settling references to
 * outside ids, and translation to the canonical form. The tests call one stage at a time on a
 * small inline document. The first two stages edit the document in place and append records to a
 * LegacyChanges list, while translation returns a new tree or an error that names the path at
 * fault. The order matters: a smoke preset that the reference stage has not replaced is refused by
 * the translation.
 */
#include "config/legacy_review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_test_support.h"
#include "config/legacy_sanitize.h"
#include "config/legacy_test_support.h"
#include "config/legacy_translation.h"

namespace tamso::config {
namespace {

using testing::CodesAt;
using testing::kAppID;
using testing::kWorkflowID;
using testing::LegacyDoc;

// One input for the sanitiser, with the section it should leave behind and the records it should
// write, in the order they are made.
struct ReviewSanitizeCase {
  const char* name;
  // A std::string and not a literal, because some rows splice in the app id or a long run of
  // characters.
  std::string yaml;
  std::string want;  // pr_review after sanitising, JSON
  std::vector<std::string> records;
};

TEST(LegacyReview, SanitizingTheReviewSection) {
  const std::string app = kAppID;
  // A build without an app is removed unless enabled is false or null. "app: Shop" therefore
  // leaves two records: one for the value that is no UUID, and one for the build that now has no
  // app. List positions in records are those of the input, so the blank in [A, ''] is env.1.
  // Presets and harness kinds must match exactly, without a change of case or a blank. A cursor
  // model id of 255 characters is kept and one of 256 is dropped, while the tamso kind loses even
  // a null model_id.
  const ReviewSanitizeCase cases[] = {
      {"an enabled build without an app goes, a disabled one stays",
       "pr_review: {builds: {ios: {framework: expo_ios}, android: {enabled: false}}}\n",
       R"({"builds":{"android":{"enabled":false}}})",
       {"legacy_server_lookup_required@pr_review.builds.ios.app"}},
      {"a null enabled disables",
       "pr_review: {builds: {ios: {enabled: null}}}\n",
       R"({"builds":{"ios":{"enabled":null}}})",
       {}},
      {"an app that is no UUID",
       "pr_review: {builds: {ios: {app: Shop}}}\n",
       R"({"builds":{}})",
       {"legacy_uuid_invalid@pr_review.builds.ios.app",
        "legacy_server_lookup_required@pr_review.builds.ios.app"}},
      {"review env lists pass",
       "pr_review: {builds: {ios: {app: " + app + ", env: [A, ''], secrets: [B]}}}\n",
       R"({"builds":{"ios":{"app":")" + app + R"(","env":["A"],"secrets":["B"]}}})",
       {"legacy_list_item_invalid@pr_review.builds.ios.env.1"}},
      {"presets", "pr_review: {preset: ''}\n", R"({"preset":""})", {}},
      {"a null preset",
       "pr_review: {preset: null}\n",
       "{}",
       {"legacy_unsupported_field@pr_review.preset"}},
      {"a preset in other case",
       "pr_review: {preset: Smoke_Every_PR}\n",
       "{}",
       {"legacy_unsupported_field@pr_review.preset"}},
      {"cursor keeps 255 characters",
       "pr_review: {actions: {proof_harness: {kind: cursor, model_id: " + std::string(255, 'm') +
           "}}}\n",
       R"({"actions":{"proof_harness":{"kind":"cursor","model_id":")" + std::string(255, 'm') +
           R"("}}})",
       {}},
      {"cursor loses 256 characters",
       "pr_review: {actions: {proof_harness: {kind: cursor, model_id: " + std::string(256, 'm') +
           "}}}\n",
       R"({"actions":{"proof_harness":{"kind":"cursor"}}})",
       {"legacy_value_invalid@pr_review.actions.proof_harness.model_id"}},
      {"tamso loses any model id",
       "pr_review: {actions: {proof_harness: {kind: tamso, model_id: null}}}\n",
       R"({"actions":{"proof_harness":{"kind":"tamso"}}})",
       {"legacy_unsupported_field@pr_review.actions.proof_harness.model_id"}},
      {"a kind with a blank",
       "pr_review: {actions: {proof_harness: {kind: ' tamso'}}}\n",
       R"({"actions":{}})",
       {"legacy_unsupported_field@pr_review.actions.proof_harness"}},
      {"unsupported keys at each level",
       "pr_review: {x: 1, actions: {y: 2}, builds: {web: {}, ios: {enabled: false, z: 3}}}\n",
       R"({"actions":{},"builds":{"ios":{"enabled":false}}})",
       {"legacy_unsupported_field@pr_review.x", "legacy_unsupported_field@pr_review.actions.y",
        "legacy_unsupported_field@pr_review.builds.web",
        "legacy_unsupported_field@pr_review.builds.ios.z"}},
  };
  for (const ReviewSanitizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = LegacyDoc(c.yaml);
    LegacyChanges changes;
    // This is the walk over the whole document, not a call for the review alone, which is why the
    // recorded paths start at pr_review.
    sanitizeLegacyMigrationDocument(doc, changes);
    EXPECT_EQ(doc["pr_review"], base::json::Value::parse(c.want)) << doc.dump();
    // Compares whole vectors, so the order of the records is pinned as well as their content.
    EXPECT_EQ(CodesAt(changes), c.records);
  }
}

// Takes the aliases out of the document into a list of their own. Login and checkout both carry a
// well-formed id, so the record for Login is about the capital letter in the alias. "../up" has a
// bad alias and a bad id but gets one record, since the alias is judged first.
TEST(LegacyReview, TestAliases) {
  auto doc = LegacyDoc(
      "tests:\n  Login: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n"
      "  checkout: 0B4C9F5E-8F6A-4C53-9D7E-3F1A2B3C4D5E\n  bad-id: nope\n  ../up: x\n"
      "  after: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b\n");
  LegacyChanges changes;
  // The document names no workflow, so leaving the table unset does not lead to a lookup request.
  auto aliases = prepareLegacyMigrationExternalStateBestEffort(doc, std::nullopt, changes);
  ASSERT_TRUE(aliases.ok());
  // Sorted by alias and not in the order of the file, where checkout comes before after. The id of
  // checkout is turned to lower case.
  EXPECT_EQ(*aliases, (std::vector<LegacyTestAlias>{
                          {"after", "5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b"},
                          {"checkout", "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e"},
                      }));
  // Byte order again: '.' sorts before 'L', and 'L' before 'b'. The odd path "tests.../up" is the
  // segment tests, a dot, and the key "../up".
  EXPECT_EQ(CodesAt(changes), (std::vector<std::string>{"legacy_test_alias_invalid@tests.../up",
                                                        "legacy_test_alias_invalid@tests.Login",
                                                        "legacy_test_id_invalid@tests.bad-id"}));
  EXPECT_FALSE(doc.contains("tests"));

  // A null tests section counts as a wrong container, yet it is no failure: the alias list is just
  // empty. The workflows cache goes as a whole with one record, and its entries are not looked at.
  auto null_tests = LegacyDoc("tests: null\nworkflows: {a: b}\n");
  LegacyChanges more;
  auto none = prepareLegacyMigrationExternalStateBestEffort(null_tests, std::nullopt, more);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(CodesAt(more), (std::vector<std::string>{"legacy_container_invalid@tests",
                                                     "retired_workflow_alias_cache@workflows"}));
  EXPECT_EQ(more[1].Message, "the legacy workflow alias cache was omitted");
  EXPECT_EQ(null_tests, base::json::Value::object());
}

// With no table, names cannot be told from mistakes, so the call fails with the list of names to
// look up. The first list item is already an id and needs no lookup, which is why the first path
// ends in "1".
TEST(LegacyReview, WorkflowReferencesWithoutATableNeedLookups) {
  auto doc =
      LegacyDoc(std::string("pr_review:\n  preset: smoke_every_pr\n  actions:\n    workflows: [") +
                kWorkflowID + ", ' nightly ', smoke]\n");
  LegacyChanges changes;
  auto got = prepareLegacyMigrationExternalStateBestEffort(doc, std::nullopt, changes);
  ASSERT_FALSE(got.ok());
  const auto* required = base::As<LegacyWorkflowLookupsRequired>(got.error());
  ASSERT_NE(required, nullptr);
  ASSERT_EQ(required->Lookups.size(), 2u);  // the explicit list stands for the preset
  // The blanks around ' nightly ' are trimmed before the name is asked for, so the caller's table
  // has to be keyed by the trimmed name.
  EXPECT_EQ(required->Lookups[0].Name, "nightly");
  EXPECT_EQ(required->Lookups[0].Path, (LegacyPath{"pr_review", "actions", "workflows", "1"}));
  EXPECT_EQ(required->Lookups[1].Name, "smoke");
  EXPECT_EQ(got.error().text(), "legacy workflow references can use authenticated lookup");
  // Read as a ConfigError, the same error gives a code and the path of the first lookup, so code
  // that knows nothing of lookups can still report it.
  const ConfigError* cause = AsConfigError(got.error());
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->Code, "legacy_server_lookup_required");
  EXPECT_EQ(cause->Path, (LegacyPath{"pr_review", "actions", "workflows", "1"}));
}

// With a table the stage succeeds whatever is missing from it. The id passes without a record,
// nightly is replaced by its id, and gone is dropped with a record.
TEST(LegacyReview, WorkflowReferencesThroughATable) {
  auto doc = LegacyDoc(std::string("pr_review:\n  actions:\n    workflows: [") + kWorkflowID +
                       ", ' nightly ', gone]\n");
  LegacyChanges changes;
  // The id is given in upper case without hyphens on purpose: the result below has it in lower
  // case with hyphens, so values from the table are normalised too.
  std::optional<LegacyWorkflowTable> table =
      LegacyWorkflowTable{{"nightly", "5F0E4A3B2C1D4E5F8A9B0C1D2E3F4A5B"}};
  auto got = prepareLegacyMigrationExternalStateBestEffort(doc, table, changes);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(doc["pr_review"]["actions"]["workflows"],
            base::json::Value::parse(std::string("[\"") + kWorkflowID +
                                     "\",\"5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b\"]"));
  // "gone" is recorded at position 2, its place in the input, although the list that remains has
  // just two entries.
  EXPECT_EQ(CodesAt(changes),
            (std::vector<std::string>{
                "legacy_workflow_reference_resolved@pr_review.actions.workflows.1",
                "legacy_workflow_reference_unresolved@pr_review.actions.workflows.2"}));

  // An empty table resolves nothing and asks for nothing.
  auto empty_doc = LegacyDoc("pr_review: {actions: {workflows: [a, b]}}\n");
  LegacyChanges empty_changes;
  // An empty table differs from std::nullopt in the test above: it says that the lookup was done
  // and found nothing, so the names are dropped and no request comes back.
  ASSERT_TRUE(
      prepareLegacyMigrationExternalStateBestEffort(empty_doc, LegacyWorkflowTable{}, empty_changes)
          .ok());
  // The list stays as an empty array; the key is not removed.
  EXPECT_EQ(empty_doc["pr_review"]["actions"]["workflows"], base::json::Value::array());
  EXPECT_EQ(empty_changes.size(), 2u);
}

// The preset smoke_every_pr stands for a workflow looked up under the name "smoke". When it is
// found, the preset gives way to an ordinary workflow list.
TEST(LegacyReview, TheSmokePreset) {
  LegacyWorkflowTable table{{"smoke", kWorkflowID}};
  auto doc = LegacyDoc("pr_review: {preset: smoke_every_pr}\n");
  LegacyChanges changes;
  ASSERT_TRUE(prepareLegacyMigrationExternalStateBestEffort(doc, table, changes).ok());
  // Compares the whole section, so it also shows that the preset key is gone and that actions was
  // created where the input had none.
  EXPECT_EQ(doc["pr_review"],
            base::json::Value::parse(std::string(R"({"actions":{"workflows":[")") + kWorkflowID +
                                     "\"]}}"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Message, "the smoke workflow preset was resolved to its canonical ID");

  // The preset is removed even when the table has no entry for it, because translation would
  // refuse it. The null actions must not make the call fail.
  auto unresolved = LegacyDoc("pr_review: {preset: smoke_every_pr, actions: null}\n");
  LegacyChanges more;
  ASSERT_TRUE(
      prepareLegacyMigrationExternalStateBestEffort(unresolved, LegacyWorkflowTable{}, more).ok());
  EXPECT_EQ(CodesAt(more),
            (std::vector<std::string>{"legacy_workflow_reference_unresolved@pr_review.preset"}));
  EXPECT_FALSE(unresolved["pr_review"].contains("preset"));
}

// An empty want_review makes this a failure row: code and path are compared, and want_build is not
// looked at. Success rows leave the last two fields out, so they are empty.
struct ReviewTranslateCase {
  const char* name;
  std::string yaml;
  std::string want_review;  // JSON; empty when failing
  std::string want_build;   // JSON of build; empty: not checked
  std::string code;
  std::vector<std::string> path;
};

TEST(LegacyReview, TranslatingTheReviewSection) {
  const std::string app = kAppID;
  // A lone ios recipe becomes the single profile "development". A review without builds of its own
  // needs exactly one profile to point at: none, or two as with ios and ios-b, is an error.
  const std::string one_profile = "build: {system: ios, platforms: {ios: {command: make}}}\n";
  // What a review without filters gets. drafts is the reverse of skip_drafts and is false when
  // that key is absent, so "skip_drafts: false" gives true.
  const char* triggers_default = R"("review_triggers":{"paths":[],"labels":[],"drafts":false})";
  // The builds under the review decide the outcome. With none enabled, the review points at the
  // one existing profile. With use_existing_ci the build kind is ci_upload_to_tamso and holds app
  // ids by platform; the enabled platforms must agree on that setting. Otherwise a "pr-review"
  // profile is added, and its framework must fit the other platform and the build section. The
  // adaptive_report preset turns proof_of_changes on unless the action of that name is false.
  const ReviewTranslateCase cases[] = {
      {"disabled review on the one profile", one_profile + "pr_review: {enabled: false}\n",
       std::string(R"({"enabled":false,)") + triggers_default +
           R"(,"strict_ci_check":{"build":true},"build":{"kind":"tamso","profile":"development"}})"},
      {"no profile at all",
       "pr_review: {enabled: false}\n",
       "",
       "",
       "legacy_review_build_missing",
       {"pr_review", "builds"}},
      {"several profiles",
       "build: {system: ios, platforms: {ios: {command: a}, ios-b: {command: b}}}\npr_review: {}\n",
       "",
       "",
       "legacy_review_profile_ambiguous",
       {"pr_review", "builds"}},
      {"a null enabled",
       one_profile + "pr_review: {enabled: null}\n",
       "",
       "",
       "legacy_boolean_invalid",
       {"pr_review", "enabled"}},
      {"adaptive report",
       one_profile + "pr_review: {preset: adaptive_report, skip_drafts: false}\n",
       R"({"enabled":true,"review_triggers":{"paths":[],"labels":[],"drafts":true},
          "proof_of_changes":{"enabled":true,"always_verify":[]},"workflow_ids":[],
          "strict_ci_check":{"build":true},"build":{"kind":"tamso","profile":"development"}})"},
      {"adaptive report turned off",
       one_profile + "pr_review: {preset: adaptive_report, actions: {proof_of_changes: false}}\n",
       R"({"enabled":true,"review_triggers":{"paths":[],"labels":[],"drafts":false},
          "proof_of_changes":{"enabled":false,"always_verify":[]},"workflow_ids":[],
          "strict_ci_check":{"build":true},"build":{"kind":"tamso","profile":"development"}})"},
      {"preview only", one_profile + "pr_review: {preset: preview_only}\n",
       std::string(R"({"enabled":true,)") + triggers_default +
           R"(,"strict_ci_check":{"build":true},"build":{"kind":"tamso","profile":"development"}})"},
      {"strict checks off",
       one_profile +
           "pr_review: {actions: {strict_build_checks: false, checks: [c], system_prompt: p, "
           "proof_harness: {kind: tamso}}, label_filters: [' a', a], path_filters: [src/**]}\n",
       R"({"enabled":true,"review_triggers":{"paths":["src/**"],"labels":["a"],"drafts":false},
          "proof_of_changes":{"enabled":false,"always_verify":["c"],"system_prompt":"p","harness":{"kind":"tamso"}},
          "workflow_ids":[],"strict_ci_check":{"build":false},
          "build":{"kind":"tamso","profile":"development"}})"},
      {"disagreeing CI modes",
       "pr_review: {builds: {ios: {app: " + app +
           ", use_existing_ci: true}, android: {app: " + app + "}}}\n",
       "",
       "",
       "legacy_review_mode_ambiguous",
       {"pr_review", "builds"}},
      {"CI upload for android only",
       "pr_review: {builds: {ios: {enabled: false}, android: {app: " + app +
           ", use_existing_ci: true}}}\n",
       std::string(R"({"enabled":true,)") + triggers_default +
           R"(,"strict_ci_check":{"build":true},"build":{"kind":"ci_upload_to_tamso","app_ids":{"android":")" +
           app + R"("}}})"},
      {"managed expo ios with defaults", "pr_review: {builds: {ios: {app: " + app + "}}}\n",
       std::string(R"({"enabled":true,)") + triggers_default +
           R"(,"strict_ci_check":{"build":true},"build":{"kind":"tamso","profile":"pr-review"}})",
       R"({"framework":"expo","profiles":{"pr-review":{"ios":{"app_id":")" + app +
           R"(","build_commands":["bun install","bunx expo prebuild --platform ios --non-interactive",
           "cd ios && pod install","xcodebuild -workspace ios/App.xcworkspace -scheme App -configuration Debug -sdk iphonesimulator -derivedDataPath build"],
           "output_path":"build/Build/Products/Debug-iphonesimulator/*.app"}}}})"},
      {"managed expo against an ios build",
       one_profile + "pr_review: {builds: {ios: {app: " + app + "}}}\n",
       "",
       "",
       "legacy_framework_ambiguous",
       {"pr_review", "builds"}},
      {"native builds on both platforms",
       "pr_review: {builds: {ios: {app: " + app +
           ", framework: native_ios}, android: {app: " + app + ", framework: native_android}}}\n",
       "",
       "",
       "legacy_framework_ambiguous",
       {"pr_review", "builds"}},
      {"a framework outside the table",
       "pr_review: {builds: {ios: {app: " + app + ", framework: cordova}}}\n",
       "",
       "",
       "legacy_framework_ambiguous",
       {"build", "system"}},
      {"managed build commands, env list and secrets",
       "pr_review: {builds: {android: {app: " + app +
           ", framework: native_android, build_command: \"a\\n \\n b\", env: [A, B], secrets: [B], "
           "artifact_path: out.apk}}}\n",
       std::string(R"({"enabled":true,)") + triggers_default +
           R"(,"strict_ci_check":{"build":true},"build":{"kind":"tamso","profile":"pr-review"}})",
       R"({"framework":"android","profiles":{"pr-review":{"android":{"app_id":")" + app +
           R"(","build_commands":["a","b"],"secrets":["B","A"],"output_path":"out.apk"}}}})"},
      {"the smoke preset is left to the lookups",
       one_profile + "pr_review: {preset: smoke_every_pr}\n",
       "",
       "",
       "legacy_server_lookup_required",
       {"pr_review", "preset"}},
      {"an app missing in CI mode",
       "pr_review: {builds: {ios: {use_existing_ci: true}}}\n",
       "",
       "",
       "legacy_server_lookup_required",
       {"pr_review", "builds", "ios", "app"}},
  };
  for (const ReviewTranslateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // TranslateLegacyConfig takes nothing but the document, so the project id can come only from
    // there.
    auto doc = LegacyDoc(std::string("project: {id: ") + testing::kProjectID + "}\n" + c.yaml);
    // The document is not sanitised first, so the translation has to cope with raw values itself.
    // The label filters [' a', a] come out as one "a", and a null enabled is an error.
    auto got = TranslateLegacyConfig(doc);
    if (c.want_review.empty()) {
      EXPECT_TRUE(testing::FailsWith(got, {"legacy_translation", c.code, c.path, ""}));
      continue;
    }
    // A failure here ends the whole test, so the rows after it are not run.
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ((*got)["pr_review"], base::json::Value::parse(c.want_review)) << got->dump();
    if (!c.want_build.empty()) {
      // Set for the rows where the review adds a profile of its own. In the native_android row,
      // the command lines "a", a blank one and " b" become ["a","b"]. Secrets come first, followed
      // by env names not already among them: env [A, B] with secrets [B] gives ["B","A"].
      EXPECT_EQ((*got)["build"], base::json::Value::parse(c.want_build)) << got->dump();
    }
  }
}

// A recipe keyed ios-pr-review lands in the profile "pr-review", the very name the review's own
// build uses. The two may meet if their content is equal; otherwise neither overwrites the other
// and the translation fails.
TEST(LegacyReview, AnEqualReviewProfileIsAcceptedAndADifferentOneCollides) {
  const std::string app = kAppID;
  // The framework is given as native_ios to fit "system: ios". Without it the build would count as
  // expo and fail on the framework before the profiles are compared.
  std::string review = "pr_review: {builds: {ios: {app: " + app +
                       ", framework: native_ios, build_command: make, artifact_path: a.app}}}\n";
  // Spells the same recipe in the words of the build section: app_id for app, command for
  // build_command, and output for artifact_path.
  std::string same = "build: {system: ios, platforms: {ios-pr-review: {app_id: " + app +
                     ", command: make, output: a.app}}}\n";
  std::string other = "build: {system: ios, platforms: {ios-pr-review: {command: other}}}\n";
  std::string id = std::string("project: {id: ") + testing::kProjectID + "}\n";
  auto ok = TranslateLegacyConfig(LegacyDoc(id + same + review));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ((*ok)["pr_review"]["build"]["profile"], "pr-review");
  // The error blames pr_review.builds and not the recipe in the build section.
  EXPECT_TRUE(testing::FailsWith(
      TranslateLegacyConfig(LegacyDoc(id + other + review)),
      {"legacy_translation", "legacy_review_profile_collision", {"pr_review", "builds"}, ""}));
}

}  // namespace
}  // namespace tamso::config
