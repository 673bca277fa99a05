/*
 * Resolves legacy app and workflow names through stub clients and checks how the outcome is
 * written into the migration's change records. Both resolvers take the required lookups, a token
 * result and a factory that makes a client from the token. A problem with one app name becomes an
 * issue beside a successful result, while a failure of the whole resolution comes back as a typed
 * error with a code. Annotation then finds the records to rewrite through the lookups' paths, so
 * these must equal the paths in the changes. App issues are keyed by the path joined with dots,
 * workflow issues by name.
 */
#include "configmigration/lookups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/apps.h"
#include "api/errors.h"
#include "workflowref/workflowref.h"

namespace tamso::configmigration {
namespace {

using ::testing::HasSubstr;

base::ShownCommand lookupLine(const std::vector<std::string>& args) {
  return base::ShownCommand::Of("tamso").Args(args);
}

class pageClient : public configMigrationAppClient {
 public:
  // The platform is not part of the key, so a page can hold apps of another platform and the
  // resolver has to filter them out itself. A query without a page gets an empty success, not an
  // error.
  std::map<std::string, base::Result<api::CLIPaginatedAppsResponse>> pages;  // by query
  mutable std::vector<std::string> queries;
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context&,
                                                         std::string_view query,
                                                         std::string_view platform,
                                                         int page_size) const override {
    EXPECT_EQ(page_size, 100);
    queries.push_back(std::string(query) + "@" + std::string(platform));
    auto it = pages.find(std::string(query));
    if (it == pages.end()) return api::CLIPaginatedAppsResponse{};
    return it->second;
  }
};

api::CLIPaginatedAppsResponse page(std::vector<api::App> items, bool has_next = false,
                                   int64_t total = -1) {
  api::CLIPaginatedAppsResponse p;
  // Must run before items is moved from, or the size would no longer be that of the page. A
  // negative total stands for "as many as there are items"; zero is taken as given.
  p.total = total < 0 ? static_cast<int64_t>(items.size()) : total;
  p.items = std::move(items);
  p.has_next = has_next;
  return p;
}

api::App app(std::string id, std::string name, std::string platform) {
  api::App a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.platform = std::move(platform);
  return a;
}

// For "ios" the path joins to "pr_review.builds.ios.app", the key under which the tests look for
// the issue. platform is copied, not moved, because it is needed twice.
config::LegacyAppLookup lookup(std::string platform, std::string name) {
  return {platform, std::move(name), {"pr_review", "builds", platform, "app"}};
}

TEST(AppLookupTest, IssueCodesFromTheCatalogue) {
  // The platform matches in any letter case ("iOS" for "ios"), but the name must match exactly,
  // and the ID is trimmed and lower-cased. A match on a partial page is not accepted: one item
  // with a total of 2, or with a next page, gives app_catalog_incomplete.
  struct Case {
    std::string name;
    base::Result<api::CLIPaginatedAppsResponse> answer;
    std::string issue;  // "" when resolved
  } cases[] = {
      {"exact", page({app(" 7D2A9E41-5B3C-4F6D-8E1A-2C4B6D8F0A13 ", "Shop", "iOS")}), ""},
      {"case differs", page({app("7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", "shop", "iOS")}),
       "app_name_not_found"},
      {"two matches",
       page({app("7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", "Shop", "ios"),
             app("0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01", "Shop", "IOS")}),
       "app_name_ambiguous"},
      {"other platform", page({app("7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", "Shop", "Android")}),
       "app_name_not_found"},
      {"has next", page({app("7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", "Shop", "iOS")}, true),
       "app_catalog_incomplete"},
      {"total beyond items",
       page({app("7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13", "Shop", "iOS")}, false, 2),
       "app_catalog_incomplete"},
      {"bad id", page({app("not-a-uuid", "Shop", "iOS")}), "app_id_invalid"},
      {"search failed", base::Error("connection refused"), "app_catalog_unavailable"},
  };
  for (auto& c : cases) {
    config::LegacyAppLookupsRequired req{{lookup("ios", "Shop")}};
    auto got = resolveConfigMigrationAppLookups(
        base::Background(), &req, std::string("key"),
        [&](const std::string& token) {
          EXPECT_EQ(token, "key");
          auto client = std::make_unique<pageClient>();
          client->pages.emplace("Shop", c.answer);
          return client;
        },
        lookupLine);
    // Even a failed search leaves the call itself successful; the failure is recorded as an issue
    // of that one lookup.
    ASSERT_TRUE(got.ok()) << c.name;
    if (c.issue.empty()) {
      EXPECT_EQ(got->ids["ios"]["Shop"], "7d2a9e41-5b3c-4f6d-8e1a-2c4b6d8f0a13") << c.name;
      EXPECT_TRUE(got->issues.empty()) << c.name;
    } else {
      // Counted first because operator[] on the next line would insert an empty issue for a
      // missing key.
      ASSERT_EQ(got->issues.count("pr_review.builds.ios.app"), 1u) << c.name;
      EXPECT_EQ(got->issues["pr_review.builds.ios.app"].code, c.issue) << c.name;
      EXPECT_TRUE(got->ids.empty()) << c.name;
    }
  }
}

TEST(AppLookupTest, SignedOutAndEmptyRequirements) {
  // Fails the test if it is called at all, which proves that the token is checked before a client
  // is made.
  auto never = [](const std::string&) -> std::unique_ptr<configMigrationAppClient> {
    ADD_FAILURE() << "no client without a token";
    return nullptr;
  };
  config::LegacyAppLookupsRequired req{{lookup("ios", "Shop")}};
  for (const base::Result<std::string>& token : {base::Result<std::string>(std::string("  ")),
                                                 base::Result<std::string>(base::Error("x"))}) {
    auto got = resolveConfigMigrationAppLookups(base::Background(), &req, token, never, lookupLine);
    ASSERT_FALSE(got.ok());
    const auto* err = base::As<configMigrationAppError>(got.error());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, "app_authentication_required");
    EXPECT_THAT(err->message, HasSubstr("run \"tamso auth login\", then retry \"tamso config "
                                        "migrate\""));
  }
  // An empty list of lookups is an error even with a usable token, and again no client is made.
  config::LegacyAppLookupsRequired empty;
  auto got = resolveConfigMigrationAppLookups(base::Background(), &empty, std::string("key"), never,
                                              lookupLine);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(base::As<configMigrationAppError>(got.error())->code, "app_lookup_invalid");
}

TEST(AppLookupTest, AnnotationRewritesOnlyUnresolvedRecordsWithAnIssue) {
  config::LegacyAppLookupsRequired req{{lookup("android", "A"), lookup("ios", "I")}};
  config::LegacyChanges changes = {
      {"legacy_app_reference_unresolved",
       {"pr_review", "builds", "android", "app"},
       "m",
       "omitted"},
      {"legacy_app_reference_unresolved", {"pr_review", "builds", "ios", "app"}, "m", "omitted"},
      {"legacy_app_reference_resolved", {"pr_review", "builds", "ios", "app"}, "r", "resolved"},
  };
  auto copy = changes;
  // Issues exist for the iOS path alone, so the Android record stays as it was. The third record
  // has the iOS path too but is already resolved, so its code keeps it from being rewritten. The
  // new code is the issue's code with "legacy_" in front, and the new message is the issue's
  // message followed by what happened to the build.
  annotateAppLookupMigrationChanges(
      copy, &req, {{"pr_review.builds.ios.app", {"app_name_not_found", "not found"}}}, nullptr);
  EXPECT_EQ(copy[0], changes[0]);
  EXPECT_EQ(copy[1].Code, "legacy_app_name_not_found");
  EXPECT_EQ(copy[1].Message,
            "not found; the review build was omitted from this best-effort proposal");
  EXPECT_EQ(copy[2], changes[2]);

  // A failure of the whole resolution stands for every lookup.
  copy = changes;
  // The issue map is empty here, so both unresolved records take their code from this error.
  base::Error whole = base::Error::Of(configMigrationAppError{"app_authentication_required", "a"});
  annotateAppLookupMigrationChanges(copy, &req, {}, &whole);
  EXPECT_EQ(copy[0].Code, "legacy_app_authentication_required");
  EXPECT_EQ(copy[1].Code, "legacy_app_authentication_required");

  copy = changes;
  // Without requirements there are no paths to match, so even an error of the whole resolution
  // changes nothing.
  annotateAppLookupMigrationChanges(copy, nullptr, {}, &whole);
  EXPECT_EQ(copy, changes);
}

class catalogClient : public workflowref::BoundedCatalogClient {
 public:
  // Starts as an error, so a test that sets no answer gets a failure and not an empty catalogue.
  base::Result<std::vector<workflowref::WorkflowRecord>> answer{base::Error("unset")};
  base::Result<std::vector<workflowref::WorkflowRecord>> ListWorkflowsBounded(const base::Context&,
                                                                              int,
                                                                              int) const override {
    return answer;
  }
  // The stub knows its limit error by the text "too many", which the table in
  // CatalogueFailuresBecomeCodes has to use as well.
  bool IsCatalogLimitError(const base::Error& err) const override {
    return err.text() == "too many";
  }
};

TEST(WorkflowLookupTest, CatalogueFailuresBecomeCodes) {
  struct Case {
    base::Error err;
    std::string code;
  } cases[] = {
      {base::Error::Of(api::APIError{.StatusCode = 401}), "workflow_authentication_required"},
      {base::Error::Of(api::APIError{.StatusCode = 403}), "workflow_access_denied"},
      {base::Error("too many"), "workflow_catalog_limit_exceeded"},
      {base::Error::Of(api::APIError{.StatusCode = 500}), "workflow_catalog_unavailable"},
  };
  config::LegacyWorkflowLookupsRequired req{{{"Smoke", {"pr_review", "preset"}}}};
  for (const Case& c : cases) {
    auto got = resolveConfigMigrationWorkflowLookups(
        base::Background(), &req, std::string("key"),
        [&](const std::string&) {
          auto client = std::make_unique<catalogClient>();
          client->answer = c.err;
          return client;
        },
        lookupLine);
    // Unlike a failed app search, which becomes an issue of one name, a failed workflow catalogue
    // fails the whole call.
    ASSERT_FALSE(got.ok()) << c.code;
    const auto* err = base::As<configMigrationWorkflowError>(got.error());
    ASSERT_NE(err, nullptr) << c.code;
    EXPECT_EQ(err->code, c.code);
  }
}

TEST(WorkflowLookupTest, AnnotationByIssueKind) {
  using Kind = workflowref::ExactNameResolutionErrorKind;
  config::LegacyWorkflowLookupsRequired req{{{"A", {"pr_review", "actions", "workflows", "0"}},
                                             {"B", {"pr_review", "actions", "workflows", "1"}},
                                             {"C", {"pr_review", "actions", "workflows", "2"}},
                                             {"smoke", {"pr_review", "preset"}}}};
  workflowIssueMap issues;
  issues["A"] = {.Kind = Kind::Ambiguous, .Name = "A"};
  issues["B"] = {.Kind = Kind::InvalidWorkflowID, .Name = "B"};
  issues["smoke"] = {.Kind = Kind::NotFound, .Name = "smoke"};
  issues["C"] = {.Kind = Kind::InvalidInput, .Name = "C"};
  config::LegacyChanges changes;
  // Records follow the order of the lookups, so changes[0] to changes[3] belong to A, B, C and
  // smoke, whatever order the issues were added in.
  for (const auto& l : req.Lookups)
    changes.push_back({"legacy_workflow_reference_unresolved", l.Path, "m", "omitted"});
  annotateWorkflowLookupMigrationChanges(changes, &req, issues);
  EXPECT_EQ(changes[0].Code, "legacy_workflow_reference_ambiguous");
  EXPECT_EQ(changes[1].Code, "legacy_workflow_reference_invalid");
  // InvalidInput has no code of its own: the record keeps the unresolved code, but its message is
  // still replaced.
  EXPECT_EQ(changes[2].Code, "legacy_workflow_reference_unresolved");
  EXPECT_EQ(changes[2].Message,
            "the legacy workflow name could not be resolved exactly and was omitted");
  EXPECT_EQ(changes[3].Code, "legacy_workflow_reference_not_found");
  EXPECT_EQ(changes[3].Message, "the legacy workflow name was not found and was omitted");
}

TEST(WorkflowLookupTest, AppendedFailureRecordIsSortedByPath) {
  // Deliberately out of order: the record with code "z" has the shortest path and must come first
  // afterwards, which shows that the path decides and not the code.
  config::LegacyChanges changes = {
      {"legacy_workflow_reference_unresolved",
       {"pr_review", "actions", "workflows", "0"},
       "m",
       "omitted"},
      {"z", {"pr_review", "actions"}, "m", "omitted"},
      {"legacy_workflow_reference_unresolved", {"pr_review", "preset"}, "m", "omitted"},
  };
  appendWorkflowLookupMigrationChange(
      changes, base::Error::Of(configMigrationWorkflowError{"workflow_access_denied", "denied"}),
      lookupLine);
  // The whole list is sorted, not just the new record placed. Paths compare part by part and a
  // shorter path precedes its extensions: actions, then actions.workflows, then
  // actions.workflows.0, then preset.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].Code, "z");
  EXPECT_EQ(changes[1].Code, "workflow_access_denied");
  EXPECT_EQ(changes[1].Path, (config::LegacyPath{"pr_review", "actions", "workflows"}));
  EXPECT_EQ(changes[1].Disposition, "omitted");
  EXPECT_THAT(changes[1].Message, HasSubstr("run \"tamso auth status\""));
  EXPECT_EQ(changes[2].Path.size(), 4u);
  EXPECT_EQ(changes[3].Path, (config::LegacyPath{"pr_review", "preset"}));

  // An error that is not a configMigrationWorkflowError gets the general code, and an empty list
  // still receives its one record.
  config::LegacyChanges other;
  appendWorkflowLookupMigrationChange(other,
                                      base::Error("legacy workflow lookup requirements were "
                                                  "empty"),
                                      lookupLine);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].Code, "workflow_lookup_unavailable");
}

}  // namespace
}  // namespace tamso::configmigration
