// The one actionable sentence per failed repository-bound request, with the
// probe calls answered by the stand-in service.
#include "cmd/config_service_errors/config_service_errors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/errors.h"
#include "api/projects.h"
#include "cmd/kit/cmd.h"
#include "cmd/project_config/project_configuration.h"
#include "config/project_context.h"
#include "projectpublication/projectpublication.h"
#include "support/fake_service.h"

namespace tamso::cmd {
namespace {

using harness::FakeService;
using harness::Reply;
using nlohmann::json;

// The project the local configuration claims to be. kOtherID plays a different project registered
// for the same repository.
constexpr char kProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kOtherID[] = "7d0e5c1a-2b3c-4d5e-8f90-112233445566";
// A route pattern: {id} covers the project ID that the client puts into the request path.
constexpr char kRead[] = "/api/v1/projects/{id}/configuration/read";
constexpr char kRepos[] = "/api/v1/integrations/github/repositories";

// The validate line (also the retry line of config validate) and the push line.
const base::ShownCommand V = "tamso config validate";
// The retry line decides the end of many sentences. After V it is simply retried; after T_push the
// user is told to validate first and then push again.
const base::ShownCommand T_push = "tamso config push";

// Connects a real API client to the fake service, so most failures under test are parsed from an
// HTTP answer. The same service then answers the follow-up calls that the mapping makes to find
// the cause.
class ServiceErrorsTest : public ::testing::Test {
 protected:
  // The members are built in the order of their declaration: svc_ must exist before its URL goes
  // to api_, and api_ before families_. Keep that order when adding fields.
  ServiceErrorsTest() : api_(svc_.url(), "key"), families_(api_, api_) {
    // Owner, provider, repository name and project root. The sentences print the first and third
    // as acme/shop and the last as "apps/mobile".
    locator_ = {"acme", "github", "shop", "apps/mobile"};
    config::ProjectContext local;
    // Commands that point to another project root are built from this directory: /work/repo and
    // apps/web give /work/repo/apps/web.
    local.WorktreeRoot = "/work/repo";
    local.RepositoryRelativeProjectRoot = "apps/mobile";
    locals_.push_back(local);
  }

  // The failure of one read answered with this body and status.
  base::Error serviceFailure(const json& body, int status) {
    // Sets the answer for the read route anew on each call, so one test can produce several
    // failures in turn.
    svc_.On("POST", kRead, Reply::Json(body, status));
    auto got = projectpublication::ServiceClient(api_).ReadProjectConfiguration(ctx_, kProjectID,
                                                                                {locator_});
    EXPECT_FALSE(got.ok());
    // error() is read only when the call really failed. An unexpected success is reported by the
    // EXPECT above, and the test goes on with an ordinary error.
    return got.ok() ? base::Error("unexpected success") : got.error();
  }
  // Maps an error with the fixture's project, locator and local contexts as they are now. Changes
  // to locals_ or to the service's answers therefore count from the next call.
  std::string map(const base::Error& err, const base::ShownCommand& retry = V) {
    return actionableProjectConfigurationAPIError(ctx_, root_, families_, locator_, kProjectID, err,
                                                  retry, locals_)
        .text();
  }
  // Shortcut for a failure that is described by its code and status. The message "refused" is
  // fixed, so the expected sentences don't depend on it.
  std::string mapCode(std::string_view code, int status, const base::ShownCommand& retry = V) {
    return map(serviceFailure({{"code", code}, {"error", "refused"}}, status), retry);
  }

  // Declared first because the client takes its URL from it; being destroyed last, it also
  // outlives the client.
  FakeService svc_;
  api::Client api_;
  projectConfigurationFamilies families_;
  base::Context ctx_;
  // Left at its defaults, with no --chdir, so the commands in the expected sentences start with
  // plain "tamso" unless a rule adds a directory.
  RootFlags root_;
  api::ProjectConfigurationRepositoryLocator locator_;
  // Holds one context from the constructor on. UnprocessableRules edits it in place to reach the
  // rule that looks at the local configuration.
  std::vector<config::ProjectContext> locals_;
};

// These failures come from the publication step as typed errors, not as answers with a status, and
// are recognised by their code alone.
TEST_F(ServiceErrorsTest, PublicationCodes) {
  auto changed = base::Error::Of(projectpublication::Error{"observed_configuration_changed"});
  EXPECT_EQ(map(changed, T_push),
            "project configuration changed on Tamso; run \"tamso config pull\", review the "
            "result, and retry \"tamso config push\"");
  auto authority = base::Error::Of(projectpublication::Error{"git_authority_rejects_manual_write"});
  EXPECT_EQ(map(authority, T_push),
            "configuration is managed from the default branch; run \"tamso config validate\", "
            "then commit the designated .tamso/config.yaml; to publish once without changing "
            "that management mode, run \"tamso config push --force\"");
  // A deleted project can't be reached by trying again, so this sentence has no retry line,
  // although V is passed.
  auto removed = base::Error::Of(projectpublication::Error{"project_removed"});
  EXPECT_EQ(map(removed),
            "the Tamso project for repository root \"apps/mobile\" was deleted; this local "
            "configuration still works for local-only commands, but it cannot synchronize or "
            "restore automation under its deleted identity; create a replacement project at the "
            "intended root in GitHub settings, then run \"tamso -C <replacement-root> config "
            "pull\"");
}

// Shows that a known code is decided before its status. The same 400 that gives a general sentence
// in ByStatus gives the size sentence here, and the 409 rows don't speak of a changed
// configuration.
TEST_F(ServiceErrorsTest, ServiceCodes) {
  // The retry line is part of the input because it changes the end of the sentence, as the two
  // referenced_workflow_not_available rows show.
  struct Case {
    std::string code;
    int status;
    base::ShownCommand retry;
    std::string want;
  };
  // The first row takes its text from removedProjectConfigurationError, so a project reported as
  // deleted by the service reads the same as one reported by the publication step. That function's
  // wording is pinned in PublicationCodes.
  const std::vector<Case> cases = {
      {"project_removed", 410, V, removedProjectConfigurationError(&locals_.front()).text()},
      {"referenced_secret_not_available", 422, V,
       "Tamso rejected a build secret reference because it is not available to this "
       "organization; run \"tamso build secret list\", repair the reference in "
       ".tamso/config.yaml, then retry \"tamso config validate\""},
      {"referenced_workflow_not_available", 422, V,
       "Tamso rejected a workflow_id reference because it is not available to this "
       "organization; run \"tamso workflow list\", repair the reference in .tamso/config.yaml, "
       "then retry \"tamso config validate\""},
      {"referenced_workflow_not_available", 422, T_push,
       "Tamso rejected a workflow_id reference because it is not available to this "
       "organization; run \"tamso workflow list\", repair the reference in .tamso/config.yaml, "
       "then run \"tamso config validate\" and retry \"tamso config push\""},
      {"referenced_launch_variable_not_available", 422, V,
       "Tamso rejected a launch variable reference because it is not available to this "
       "organization; run \"tamso global launch-var list\", repair the reference in "
       ".tamso/config.yaml, then retry \"tamso config validate\""},
      {"repository_provider_unavailable", 409, T_push,
       "GitHub repository verification is temporarily unavailable; retry 'tamso config push'"},
      {"repository_projects_provider_unavailable", 409, V,
       "GitHub repository verification is temporarily unavailable; retry 'tamso config "
       "validate'"},
      {"repository_projects_limit_exceeded", 409, V,
       "this repository has more Tamso projects than the bounded project catalog can return "
       "safely; contact Tamso support to repair or raise the repository project limit before "
       "retrying 'tamso config validate'"},
      {"project_configuration_payload_too_large", 400, T_push,
       "the project configuration exceeds Tamso's request-size limit; run \"tamso config "
       "path\" to locate it, reduce its size, then run \"tamso config validate\" and retry "
       "\"tamso config push\""},
  };
  // Every row registers a new answer for the read route through mapCode, so the rows don't depend
  // on each other's order.
  for (const auto& c : cases)
    EXPECT_EQ(mapCode(c.code, c.status, c.retry), c.want) << c.code;
}

// When the repository or project can't be reached, the list of repositories open to the GitHub App
// is asked first. In both cases here that answer settles the sentence, so no catalogue answer is
// set up.
TEST_F(ServiceErrorsTest, RepositoryAccessAsksTheGithubAppFirst) {
  // No installation and no access: the app must be connected before a repository can be granted to
  // it.
  svc_.On("GET", kRepos, Reply::Json({{"repositories", json::array()}, {"has_access", false}}));
  EXPECT_EQ(mapCode("", 404),
            "Tamso cannot access acme/shop because the GitHub App is not connected for the "
            "active account and organization; run \"tamso auth status\" to verify them, run "
            "\"tamso github connect\", then retry \"tamso config validate\"");

  // Now an installation exists, but it lists only acme/web, so the advice changes from connecting
  // the app to granting acme/shop. The extra pair of braces makes "repositories" an array holding
  // one object; without it nlohmann would build the object alone.
  svc_.On("GET", kRepos,
          Reply::Json({{"repositories", {{{"owner", "acme"}, {"repo", "web"}}}},
                       {"installation", {{"id", "i1"}}},
                       {"has_access", true}}));
  // This 403 with its code leads to the same question as the 404 above; the repository list, not
  // the status, makes the difference between the sentences.
  EXPECT_EQ(mapCode("repository_projects_inaccessible", 403),
            "the Tamso GitHub App is connected but cannot access acme/shop; grant that "
            "repository to the existing GitHub App, run \"tamso github status\" to verify "
            "access, then retry \"tamso config validate\"");
}

// Once the repository is reachable, the project catalogue is the next thing to explain the
// failure. The project ID and the root are compared with its entries, and each answer below
// changes one of the two.
TEST_F(ServiceErrorsTest, RepositoryAccessThenTheProjectCatalogue) {
  // Owner and name differ from the locator only in upper and lower case. They must still match, or
  // the test would end at the sentence about granting access.
  svc_.On("GET", kRepos,
          Reply::Json({{"repositories", {{{"owner", "ACME"}, {"repo", "Shop"}}}},
                       {"installation", {{"id", "i1"}}},
                       {"has_access", true}}));
  constexpr char kCatalog[] = "/api/v1/projects/catalog";
  // Builds a catalogue answer from pairs of project ID and root. The config path follows from the
  // root: apps/mobile becomes apps/mobile/.tamso/config.yaml.
  auto catalog = [](std::vector<std::pair<std::string, std::string>> projects) {
    // An explicit array keeps an empty catalogue as [] in the answer; a default json value would
    // be sent as null.
    json list = json::array();
    for (const auto& [id, root] : projects) {
      list.push_back({{"project_id", id},
                      {"repository_relative_config_path", root + "/.tamso/config.yaml"},
                      {"repository_relative_project_root", root}});
    }
    // The repository block repeats the locator's owner, provider and name, so the answer belongs
    // to the repository that was asked about.
    return json{{"projects", list},
                {"repository",
                 {{"namespace", "acme"},
                  {"provider", "github"},
                  {"report_mode", "pr_comment"},
                  {"repository_name", "shop"}}}};
  };
  // Same root, different ID: the local file names the wrong project, so the user is told to move
  // it aside and pull the registered one by its ID.
  svc_.On("POST", kCatalog, Reply::Json(catalog({{kOtherID, "apps/mobile"}})));
  EXPECT_EQ(mapCode("project_configuration_inaccessible", 404),
            std::string("acme/shop already has a different Tamso project at this project root; "
                        "run \"tamso config path\", move that local file aside, then run "
                        "\"tamso config pull --project ") +
                kOtherID + "\"");
  auto asked = svc_.WaitForRequest("POST", kCatalog);
  // Stops the test if no request arrived, since the next line reads through the result.
  ASSERT_TRUE(asked);
  // The request names only the repository. Neither the project ID nor the root is sent; they are
  // compared with the answer afterwards.
  EXPECT_EQ(asked->Json(),
            json({{"namespace", "acme"}, {"provider", "github"}, {"repository_name", "shop"}}));

  // Same ID, different root: the project exists but is registered elsewhere in the repository, so
  // the command is given the directory /work/repo/apps/web.
  svc_.On("POST", kCatalog, Reply::Json(catalog({{kProjectID, "apps/web"}})));
  EXPECT_EQ(mapCode("project_configuration_inaccessible", 404),
            std::string("Tamso project ") + kProjectID +
                " belongs to repository root \"apps/web\", not \"apps/mobile\"; run \"tamso -C "
                "/work/repo/apps/web config pull --project " +
                kProjectID + "\" from that registered project root");

  // Nothing in the catalogue explains it.
  svc_.On("POST", kCatalog, Reply::Json(catalog({})));
  // With an empty catalogue neither comparison finds anything, and the sentence names both steps
  // that may help: checking the access, then pulling.
  EXPECT_EQ(mapCode("project_configuration_inaccessible", 404),
            "Tamso could not verify acme/shop or its project identity; run \"tamso github "
            "status\", then retry \"tamso config validate\"; if repository access is healthy, run "
            "\"tamso config pull\" to restore the registered project configuration");
}

// The fallback for answers without a code, where only the status chooses the sentence. 404 isn't
// among the rows because it leads to the repository questions tested above.
TEST_F(ServiceErrorsTest, ByStatus) {
  struct Case {
    int status;
    std::string want;  // "" when the failure comes back unchanged
  };
  // 402 and 426 keep the service's own text. The plain 403 speaks of the account's membership,
  // whereas a 403 with repository_projects_inaccessible speaks of repository access, so the code
  // matters there too.
  const std::vector<Case> cases = {
      {401,
       "Tamso authentication is no longer valid; run \"tamso auth login\", then retry "
       "\"tamso config push\""},
      {402, ""},
      {426, ""},
      {403,
       "the active Tamso account cannot access this project; run \"tamso auth status\" to "
       "verify the account and organization, ask an organization admin for member access "
       "if needed, then retry \"tamso config push\""},
      {409,
       "the project configuration changed; run \"tamso config pull\", review the result, "
       "then retry \"tamso config push\""},
      {413,
       "the project configuration exceeds Tamso's request-size limit; run \"tamso config "
       "path\" to locate it, reduce its size, then run \"tamso config validate\" and retry "
       "\"tamso config push\""},
      {400,
       "Tamso could not complete the repository-bound configuration request; run \"tamso "
       "config validate\", then retry \"tamso config push\""},
      {500,
       "Tamso or GitHub could not complete repository verification; retry \"tamso config "
       "push\", then run \"tamso doctor\" if it still fails"},
  };
  for (const auto& c : cases) {
    // Kept in a variable because its text is the expected value for the rows that come back
    // unchanged.
    base::Error failure = serviceFailure({{"error", "refused"}}, c.status);
    std::string got = map(failure, T_push);
    EXPECT_EQ(got, c.want.empty() ? failure.text() : c.want) << c.status;
  }
}

// A key from TAMSO_API_KEY that the service rejects is mended by the
// variable's value, never by a sign-in.
TEST_F(ServiceErrorsTest, ARejectedVariableKeyNamesTheVariable) {
  // Parsed by hand so that the origin of the key can be given. Status and message match the 401
  // row of ByStatus; only the origin turns the advice from signing in to the variable.
  api::APIError refused =
      api::parseAPIErrorBody(401, R"({"error":"refused"})", api::KeyOrigin::kEnvironment);
  EXPECT_EQ(map(base::Error::Of(refused), T_push),
            "TAMSO_API_KEY holds a key the service rejects; set it to a valid API key, or unset it "
            "to use a stored sign-in, then retry \"tamso config push\"");
}

// Several rules share status 422, and the test goes from the most specific to the most general:
// reported app references, a detail text, nothing at all. The rule about the local profile comes
// last in the test but ranks above them.
TEST_F(ServiceErrorsTest, UnprocessableRules) {
  // Makes one issue per field, all with the same message and type, so that only the field names
  // can tell the platform.
  auto issues = [](std::vector<std::string> fields) {
    json list = json::array();
    for (const auto& f : fields)
      list.push_back({{"field", f}, {"message", "gone"}, {"type", "referenced_app_not_available"}});
    return list;
  };
  // Two platforms: no --platform and no label.
  base::Error both = serviceFailure(
      {{"error", "invalid"},
       {"detail", "App abc is not active, then republish."},
       {"errors", issues({"build.profiles.p.ios.app_id", "build.profiles.p.android.app_id"})}},
      422);
  // The detail loses its ", then republish." ending, which doesn't fit the commands that follow,
  // and each issue is added as field and message. The fields name both iOS and Android, so the app
  // list can't be narrowed.
  EXPECT_EQ(map(both),
            "Tamso rejected the app reference: App abc is not active; "
            "build.profiles.p.ios.app_id: gone; build.profiles.p.android.app_id: gone; run "
            "\"tamso app list\", "
            "replace each reported app_id field in .tamso/config.yaml with an App ID from that "
            "list (or follow its create-app instruction if empty), then retry \"tamso config "
            "validate\"");

  // Two profiles but one platform: with ios in both fields the sentence gets the iOS label and the
  // list command gets --platform ios.
  base::Error ios = serviceFailure(
      {{"error", "invalid"},
       {"errors", issues({"build.profiles.p.ios.app_id", "build.profiles.q.ios.app_id"})}},
      422);
  EXPECT_EQ(map(ios, T_push),
            "Tamso rejected the iOS app reference: build.profiles.p.ios.app_id: gone; "
            "build.profiles.q.ios.app_id: gone; run \"tamso app list "
            "--platform ios\", replace each reported app_id field in .tamso/config.yaml with an "
            "App ID from that list (or follow its create-app instruction if empty), then run "
            "\"tamso config validate\" and retry \"tamso config push\"");

  // Issues that name nothing leave the detail empty and the platform unknown.
  base::Error unnamed = serviceFailure(
      {{"error", "invalid"},
       {"errors", {{{"type", "referenced_app_not_available"}}, {{"type", "other"}}}}},
      422);
  // One issue of the app type is enough to choose this rule, even next to one of another type. A
  // fixed phrase takes the place of the detail.
  EXPECT_EQ(map(unnamed),
            "Tamso rejected the app reference: one or more reported app_id fields do not resolve "
            "to an active app accessible to this organization; run \"tamso app list\", replace "
            "each reported app_id field in .tamso/config.yaml with an App ID from that list (or "
            "follow its create-app instruction if empty), then retry \"tamso config validate\"");

  // Without issues the detail alone is used. Blanks and the republish ending are cut, leaving "bad
  // profile".
  base::Error detail =
      serviceFailure({{"error", "invalid"}, {"detail", "  bad profile, then republish  "}}, 422);
  EXPECT_EQ(map(detail),
            "Tamso rejected the repository-bound configuration: bad profile; then retry \"tamso "
            "config validate\"");

  // Neither detail nor issues, so nothing more exact than a general reference can be named.
  base::Error bare = serviceFailure({{"error", "invalid"}}, 422);
  EXPECT_EQ(map(bare),
            "Tamso rejected a repository-bound configuration reference; repair the referenced "
            "organization resource, then retry \"tamso config validate\"");

  // A managed review profile whose platforms both lack an app ID wins over the issues.
  config::ProjectContext& local = locals_.front();
  // The rule applies through the link between the policy and a profile: Build.Profile and the Name
  // of the profile below are both "review".
  config::NormalizedReviewPolicy policy;
  policy.Build.Kind = "tamso";
  policy.Build.Profile = "review";
  local.Aggregate.ReviewPolicy = policy;
  config::NormalizedBuildProfile profile;
  profile.Name = "review";
  // Both configurations start without an AppID, and that is the condition under test.
  profile.Configurations.resize(2);
  profile.Configurations[0].Platform = "ios";
  profile.Configurations[1].Platform = "android";
  // The profile is copied into the aggregate, so later changes must go through local.Aggregate,
  // not through the local variable.
  local.Aggregate.Profiles = {profile};
  // The same error gave the sentence about rejected references before. Only the local context has
  // changed, so the local finding outranks what the service reported.
  EXPECT_EQ(map(both),
            "the managed PR-review profile is missing a required app_id at "
            "build.profiles.review.ios.app_id, build.profiles.review.android.app_id; run \"tamso "
            "app list\", set each reported app_id to an App ID from that list (or follow its "
            "create-app instruction if empty), then retry \"tamso config validate\"");
  // Giving Android an ID leaves only iOS in the list of fields, and the app list command is
  // narrowed to that platform.
  local.Aggregate.Profiles[0].Configurations[1].AppID = "3b2a1c0d-0000-4000-8000-000000000001";
  // The bare answer has no issues, which shows that the rule rests on the local configuration and
  // not on the details of the answer.
  EXPECT_EQ(map(bare),
            "the managed PR-review profile is missing a required app_id at "
            "build.profiles.review.ios.app_id; run \"tamso app list --platform ios\", set each "
            "reported app_id to an App ID from that list (or follow its create-app instruction "
            "if empty), then retry \"tamso config validate\"");
}

// Covers errors that never were a service answer, so there is no status or code to go by.
TEST_F(ServiceErrorsTest, FailuresThatAreNotServiceAnswers) {
  // This text already tells the user which command to run, so it comes back as it is, without a
  // second piece of advice.
  base::Error own("could not read it; run \"tamso auth login\"");
  EXPECT_EQ(map(own), own.text());
  // This one names no command. Its text is kept as the cause, with an introduction before it and
  // the retry line after it.
  EXPECT_EQ(map(base::Error("server returned invalid project configuration state")),
            "Tamso could not complete the repository-bound configuration request: server "
            "returned invalid project configuration state; retry \"tamso config validate\", then "
            "run \"tamso doctor\" if it still fails");
}

TEST(ServiceErrorHelpers, ValidationDetailAndRecoveryLines) {
  // Each ", then republish." is removed, not just the last, and the blanks at the ends are
  // trimmed: what stays is "x y".
  EXPECT_EQ(projectConfigurationValidationDetail("  x, then republish. y, then republish.  "),
            "x y");
  // Only one closing period is dropped, so two become one.
  EXPECT_EQ(projectConfigurationValidationDetail("Done.."), "Done.");
  // The phrase is also removed without its period. Nothing is left here, and an empty detail makes
  // the caller use a sentence without one.
  EXPECT_EQ(projectConfigurationValidationDetail(" , then republish "), "");
  // When the command to retry is the validate line itself, the validate step is dropped so that
  // the same command isn't named twice.
  EXPECT_EQ(projectConfigurationValidateAndRetry(V, V), "retry \"tamso config validate\"");

  RootFlags root;
  // A directory unlike any other in this test, so the result shows when the command falls back to
  // the --chdir value.
  root.chdir = "apps";
  std::vector<config::ProjectContext> none;
  // With no local context the worktree is unknown and apps/web can't be placed, so the command
  // keeps the directory of the invocation.
  EXPECT_EQ(registeredProjectPullRecoveryCommand(root, none, "apps/web", kProjectID).Line(),
            std::string("tamso -C apps config pull --project ") + kProjectID);
  std::vector<config::ProjectContext> one(1);
  one[0].WorktreeRoot = "/w";
  // The root "." stands for the top of the worktree, so the command gets /w itself with nothing
  // appended.
  EXPECT_EQ(registeredProjectPullRecoveryCommand(root, one, ".", kProjectID).Line(),
            std::string("tamso -C /w config pull --project ") + kProjectID);
  // "../x" would lead out of the worktree. It is not joined to /w; the command falls back to the
  // --chdir directory as if no context were known.
  EXPECT_EQ(registeredProjectPullRecoveryCommand(root, one, "../x", kProjectID).Line(),
            std::string("tamso -C apps config pull --project ") + kProjectID);
  // A null context is allowed: the sentence then gives the root as ".".
  EXPECT_EQ(removedProjectConfigurationError(nullptr).text().rfind(
                "the Tamso project for repository root \".\" was deleted;", 0),
            0u);
}

}  // namespace
}  // namespace tamso::cmd
