/*
 * Exercises the creation of tests and workflows, and the links returned for them, against a fake
 * HTTP service, checking both the returned result and the request bodies the service recorded.
 * Most cases share a fixture that registers working replies and valid parameters; a test bends one
 * of them, calls Create() and reads the posted body back through Sent(). Route handlers look up
 * apps in fixture fields while a request is served, so changing those fields is enough to change
 * the next answer. Registering a route again replaces its earlier reply, and that replacement
 * lasts until the test ends. Link bases and the home directory come from process-wide environment
 * variables, which must be set before the calls that depend on them.
 */
#include "execution/create.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"

namespace tamso::execution {
namespace {

using harness::FakeService;
using harness::RecordedRequest;
using harness::Reply;
using nlohmann::json;

// Routes are matched as patterns: a handler reads the {id} segment back with Param("id"). The app
// list path ends in a slash and has no id, which keeps it apart from the single-app route.
constexpr char kCreate[] = "/api/v1/tests/create";
constexpr char kTagSync[] = "/api/v1/tests/tags/tests/{id}/sync";
constexpr char kApp[] = "/api/v1/apps/{id}";
constexpr char kApps[] = "/api/v1/apps/";
constexpr char kModules[] = "/api/v1/modules/list";
constexpr char kModule[] = "/api/v1/modules/{id}";
constexpr char kGlobals[] = "/api/v1/variables/global";
constexpr char kWhoAmI[] = "/api/v1/entity/users/get_user_uuid";
// Shaped like a UUID because a module reference of that shape is first looked up by id, while
// other references are matched against listed names.
constexpr char kModuleUUID[] = "0b7a3c1e-1111-4222-8333-944445555666";

// Passing nullopt gives a configuration that names a platform but no app, which the lookup has to
// skip and not count as a second, different app.
config::NormalizedPlatformConfiguration Configured(std::string platform,
                                                   std::optional<std::string> app) {
  config::NormalizedPlatformConfiguration c;
  c.Platform = std::move(platform);
  c.AppID = std::move(app);
  return c;
}

// Ids are trimmed before they are compared, so " app-1 " and "app-1" from two profiles count as
// one app. A platform nobody configured and a null project both give a successful empty string; an
// error is kept for real ambiguity.
TEST(CreateLinks, ConfiguredAppID) {
  config::ProjectContext project;
  config::NormalizedBuildProfile a, b;
  a.Configurations = {Configured("ios", " app-1 "), Configured("android", "droid-1")};
  b.Configurations = {Configured("ios", "app-1"), Configured("android", std::nullopt)};
  project.Aggregate.Profiles = {a, b};
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(&project, " iOS ").value(), "app-1");
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(&project, "android").value(), "droid-1");
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(&project, "web").value(), "");
  EXPECT_EQ(ResolveCanonicalConfiguredAppID(nullptr, "ios").value(), "");
  // Now profile a still says app-1 and profile b says app-2 for ios, so there are two distinct ids
  // and no way to choose between them.
  project.Aggregate.Profiles[1].Configurations[0].AppID = "app-2";
  auto two = ResolveCanonicalConfiguredAppID(&project, "ios");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().text(),
            "multiple ios apps are configured across build profiles; provide an app ID explicitly");
}

// Test ids go into a query string and workflow ids into a path, and the two are escaped
// differently: a space becomes "+" in the first and "%20" in the second, and a slash inside a
// workflow id becomes "%2F" so that it cannot split the path.
TEST(CreateLinks, EditorLinksAndWorkflowCreation) {
  FakeService svc;
  setenv("TAMSO_BACKEND_URL", svc.url().c_str(), 1);
  setenv("TAMSO_APP_URL", "https://app.example", 1);
  auto test = OpenTestEditor({"a b&c", "", false});
  EXPECT_EQ(test.test_id, "a b&c");
  EXPECT_EQ(test.test_url, "https://app.example/tests/execute?testUid=a+b%26c");
  auto wf = OpenWorkflowEditor({"w/1 x", false});
  EXPECT_EQ(wf.workflow_url, "https://app.example/workflows/w%2F1%20x");

  // The reply carries a different name from the one requested, to show that the result reports the
  // requested name and takes just the id from the service.
  svc.On("POST", "/api/v1/workflows/create",
         Reply::Json({{"data", {{"id", "wf 9"}, {"name", "ignored"}}}}));
  const api::Client client(svc.url(), "key-1");
  auto created =
      CreateWorkflow(base::Background(), client, {"Nightly", {"t1", "t2"}, "u-1", false});
  ASSERT_TRUE(created.ok()) << created.error().text();
  {
    EXPECT_EQ(created->workflow_id, "wf 9");
    EXPECT_EQ(created->workflow_name, "Nightly");
    EXPECT_EQ(created->workflow_url, "https://app.example/workflows/wf%209");
    // The body also holds a default schedule the caller never gave, and leaves org_id out
    // altogether instead of sending it empty.
    auto sent = svc.Requests().back().Json();
    EXPECT_EQ(sent["schedule"], "No Schedule");
    EXPECT_EQ(sent["tests"], nlohmann::json({"t1", "t2"}));
    EXPECT_EQ(sent["owner"], "u-1");
    EXPECT_FALSE(sent.contains("org_id"));
  }
  // Same route, new reply: from here on workflow creation is refused, and the service's error must
  // come back behind the "failed to create workflow: " prefix.
  svc.On("POST", "/api/v1/workflows/create", Reply::Error(400, "bad name"));
  auto refused = CreateWorkflow(base::Background(), client, {"x", {}, "", false});
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 can match at the very start alone, so a result of 0 means "begins with";
  // the rest of the text is left open.
  EXPECT_EQ(refused.error().text().rfind("failed to create workflow: ", 0), 0u);
  unsetenv("TAMSO_BACKEND_URL");
  unsetenv("TAMSO_APP_URL");
}

// The defaults describe an app that has builds. Passing 0 versions and an empty latest version
// makes one without builds; either value on its own still counts as having some.
json App(std::string id, std::string name, std::string platform, int versions = 1,
         std::string latest = "1.0") {
  return {{"id", id},
          {"name", name},
          {"platform", platform},
          {"versions_count", versions},
          {"latest_version", latest}};
}

// A missing value leaves the variable_value key out of the row entirely, which differs from a
// value that is present but blank; the build name tests rely on both forms.
json Global(std::string name, std::optional<std::string> value, bool secret = false,
            bool has_secret_value = false) {
  // Each row is a variable of its own: the listing keeps one row per id.
  static int rows = 0;
  // The counter is padded to twelve digits to fill the last UUID group: the first row ends in
  // 000000000001, the second in 000000000002.
  json row = {{"id", fmt::format("5b0e9f8a-0000-4000-8000-{:012}", ++rows)},
              {"org_id", "5b0e9f8a-0000-4000-8000-000000000002"},
              {"created_at", "2026-01-01T00:00:00Z"},
              {"updated_at", "2026-01-01T00:00:00Z"},
              {"variable_name", name},
              {"is_secret", secret},
              {"has_secret_value", has_secret_value}};
  if (value) row["variable_value"] = *value;
  return row;
}

// The organisation the creation tests run against: apps by id and by page,
// modules, global variables, test creation and tag sync.
class CreateTestFlow : public ::testing::Test {
 public:
  // The handlers capture this and read apps and app_pages when a request arrives, not when they
  // are registered, so a test may fill those fields after construction. HOME points into a
  // temporary directory, so a lookup based on it does not reach the developer's own files.
  CreateTestFlow() : client(svc.url(), "key-1") {
    setenv("HOME", home.path().c_str(), 1);
    setenv("TAMSO_APP_URL", "https://app.example", 1);
    apps = {App("app-ios", "Shop", "iOS"), App("app-droid", "Shop", "Android"),
            App("app-empty", "Empty", "iOS", 0, "")};
    svc.On("GET", kApp, [this](const RecordedRequest& r) {
      for (const auto& a : apps)
        if (a["id"] == r.Param("id")) return Reply::Json(a);
      return Reply::Error(404, "app not found");
    });
    // Pages count from 1. With two entries in app_pages, page 1 reports has_next (1 < 2) and page
    // 2 does not; with none, page 1 is an empty final page. The platform is compared exactly, so a
    // query has to use the spelling "iOS" or "Android" to get rows back.
    svc.On("GET", kApps, [this](const RecordedRequest& r) {
      size_t page = std::stoul(r.Query("page"));
      json items = json::array();
      if (page <= app_pages.size()) {
        for (const auto& a : app_pages[page - 1])
          if (a["platform"] == r.Query("platform")) items.push_back(a);
      }
      return Reply::Json({{"items", items}, {"has_next", page < app_pages.size()}});
    });
    // The first name has spaces around it on purpose: a reference to "Sign in" must still find it,
    // and the composed task must carry the name as listed.
    svc.On("GET", kModules,
           Reply::Json({{"result",
                         {{{"id", "m-1"}, {"name", " Sign in "}},
                          {{"id", "m-2"}, {"name", "Checkout"}}}}}));
    // One UUID is known here; any other id gets a 404, which sends the lookup on to the list of
    // names.
    svc.On("GET", kModule, [](const RecordedRequest& r) {
      if (r.Param("id") == kModuleUUID)
        return Reply::Json({{"result", {{"id", kModuleUUID}, {"name", "Onboarding"}}}});
      return Reply::Error(404, "module not found");
    });
    svc.On("GET", kGlobals, Reply::Json({{"result", json::array()}}));
    // The id contains a space so that escaping shows up in the test link and in the path of the
    // tag sync.
    svc.On("POST", kCreate, Reply::Json({{"id", "test 9"}, {"version", 1}, {"name", "x"}}));
    svc.On("POST", kTagSync, Reply::Json({{"test_id", "test 9"}}));
    // Padded so that the tests can see the name being trimmed before it is sent.
    params.Name = " Login ";
    params.Platform = "ios";
    params.AppID = "app-ios";
    params.OrgID = "org-1";
    params.YAMLContent = "test:\n  blocks:\n    - type: tap\n      target: Sign in\n";
  }
  ~CreateTestFlow() override {
    unsetenv("HOME");
    unsetenv("TAMSO_APP_URL");
  }

  // Uses params as they are at the time of the call, so a test can change them and call again to
  // get an independent attempt.
  base::Result<CreateTestResult> Create() {
    return CreateTestWithServices(base::Background(), createTestServicesOf(api::FamiliesOf(client)),
                                  params);
  }
  // Gives the body of the latest creation request, or a null value if none was sent. Indexing that
  // null yields null again, so a comparison after a missing request fails as an expectation and
  // does not crash.
  json Sent() {
    auto sent = svc.Requests("POST", kCreate);
    return sent.empty() ? json() : sent.back().Json();
  }

  // Declaration order matters here: members are built from top to bottom, and client is
  // constructed with svc.url(), so svc has to stay above it.
  harness::TempDir home;
  FakeService svc;
  api::Client client;
  json apps;
  std::vector<json> app_pages;  // each page a JSON array of apps
  CreateTestParams params;
};

// Covers the whole composition: module imports lead in the order given, the blank entry is
// dropped, and the YAML blocks follow. Name and platform in the YAML metadata lose to the
// parameters, while its tags are used because none were passed.
TEST_F(CreateTestFlow, ModulesComeFirstThenTheYAMLBlocks) {
  params.Platform = " iOS ";
  params.ModuleNamesOrIDs = {"Sign in", " ", kModuleUUID};
  params.YAMLContent =
      "test:\n"
      "  metadata:\n    name: ignored\n    platform: android\n    tags: [smoke, nightly]\n"
      "  blocks:\n"
      "    - type: tap\n      target: Buy\n"
      "    - type: assert\n      count: 3\n      ratio: 0.5\n      ok: true\n      none: ~\n"
      "      when: 2026-01-02\n      nested: {list: [1, \"2\"]}\n";
  auto created = Create();
  ASSERT_TRUE(created.ok()) << created.error().text() << svc.Describe();
  EXPECT_EQ(created->test_id, "test 9");
  EXPECT_EQ(created->test_name, "Login");
  EXPECT_EQ(created->test_url, "https://app.example/tests/execute?testUid=test+9");

  json sent = Sent();
  EXPECT_EQ(sent["name"], "Login");
  EXPECT_EQ(sent["platform"], "iOS");
  EXPECT_EQ(sent["app_id"], "app-ios");
  EXPECT_EQ(sent["org_id"], "org-1");
  // YAML types must survive the change to JSON: 3 stays a number, the quoted "2" stays text, ~
  // becomes null, and the unquoted date stays a plain string.
  EXPECT_EQ(sent["tasks"], json::parse(R"([
    {"type": "module_import", "module": " Sign in "},
    {"type": "module_import", "module": "Onboarding"},
    {"type": "tap", "target": "Buy"},
    {"type": "assert", "count": 3, "ratio": 0.5, "ok": true, "none": null,
     "when": "2026-01-02", "nested": {"list": [1, "2"]}}])"));
  // Waiting, not reading the log at once, keeps this check valid even if the sync arrives after
  // Create() has returned.
  auto sync = svc.WaitForRequest("POST", kTagSync);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->Param("id"), "test 9");
  EXPECT_EQ(sync->Json()["tag_names"], json({"smoke", "nightly"}));
  // Without a placeholder in a build name there is nothing to look up, so global variables must
  // not be fetched.
  EXPECT_EQ(svc.Count("GET", kGlobals), 0u);
}

// The anchor sits outside the test section, so it has to be resolved against the whole document.
// In the merged block the block's own target B wins over the inherited A, while type and retries
// are taken over.
TEST_F(CreateTestFlow, AnchorsAndMergeKeysAreResolvedInBlocks) {
  params.YAMLContent =
      "base: &base {type: tap, target: A, retries: 2}\n"
      "test:\n"
      "  blocks:\n"
      "    - *base\n"
      "    - <<: *base\n      target: B\n";
  auto created = Create();
  ASSERT_TRUE(created.ok()) << created.error().text();
  EXPECT_EQ(Sent()["tasks"], json::parse(R"([
    {"type": "tap", "target": "A", "retries": 2},
    {"type": "tap", "target": "B", "retries": 2}])"));
  // No tags were given in either place, so no sync request may go out.
  EXPECT_EQ(svc.Count("POST", kTagSync), 0u);
}

// Case and surrounding spaces are ignored on input, and the service gets its own spelling. Each
// case names an app of the matching platform, since a mismatch would be refused before anything is
// sent.
TEST_F(CreateTestFlow, PlatformIsNormalised) {
  struct Case {
    std::string platform, app, sent;
  };
  for (const Case& c : {Case{" iOS ", "app-ios", "iOS"}, Case{"ANDROID", "app-droid", "Android"}}) {
    params.Platform = c.platform;
    params.AppID = c.app;
    auto created = Create();
    ASSERT_TRUE(created.ok()) << c.platform << ": " << created.error().text();
    EXPECT_EQ(Sent()["platform"], c.sent);
  }
}

TEST_F(CreateTestFlow, RefusalsSendNoTest) {
  // The setup function receives the fixture itself, so one case can change parameters, app pages
  // or service replies.
  struct Case {
    std::string what;
    std::function<void(CreateTestFlow&)> setup;
    std::string error;  // the whole text, or its start when it ends in "..."
  };
  // Order matters when adding cases. Replies replaced by a setup stay in place for the cases after
  // it: once the module list or the app list answers 403, later cases must not depend on it.
  const std::vector<Case> cases = {
      {"unknown platform", [](auto& t) { t.params.Platform = "web"; },
       "failed to create test: invalid platform 'web': must be 'ios' or 'android'"},
      {"blank name", [](auto& t) { t.params.Name = "  "; },
       "failed to create test: name is required"},
      {"broken YAML", [](auto& t) { t.params.YAMLContent = "test: [\n"; },
       "failed to create test: failed to parse YAML: yaml: ..."},
      {"blocks not a list", [](auto& t) { t.params.YAMLContent = "test:\n  blocks: tap\n"; },
       "failed to create test: failed to parse YAML: yaml: line 2: test.blocks: expected a list, "
       "found \"tap\""},
      {"key twice",
       [](auto& t) { t.params.YAMLContent = "test:\n  blocks:\n    - type: a\n      type: b\n"; },
       "failed to create test: failed to parse YAML: yaml: line 4: mapping key \"type\" already "
       "defined at line 3"},
      {"block key not text",
       [](auto& t) { t.params.YAMLContent = "test:\n  blocks:\n    - 1: a\n"; },
       "failed to create test: failed to parse YAML: yaml: line 3: block key \"1\" is not text"},
      {"no content",
       [](auto& t) {
         // Tags alone are not content, and a module list holding one blank entry counts as no
         // modules, so nothing is left to run.
         t.params.YAMLContent = "test:\n  metadata:\n    tags: [a]\n";
         t.params.ModuleNamesOrIDs = {" "};
       },
       "failed to create test: test content is required: provide yaml_content or "
       "module_names_or_ids, or use open_test_editor for manual authoring"},
      {"unknown module", [](auto& t) { t.params.ModuleNamesOrIDs = {"sign in"}; },
       "failed to create test: module \"sign in\" not found; use an exact module name or UUID"},
      {"module list fails",
       [](auto& t) {
         t.svc.On("GET", kModules, Reply::Error(403, "nope"));
         t.params.ModuleNamesOrIDs = {"Checkout"};
       },
       "failed to create test: failed to list modules: ..."},
      {"app unknown", [](auto& t) { t.params.AppID = "app-x"; },
       "failed to create test: app_id \"app-x\" could not be resolved: ..."},
      {"app of the other platform", [](auto& t) { t.params.AppID = "app-droid"; },
       "failed to create test: app_id \"app-droid\" targets platform android, not ios"},
      {"app without builds", [](auto& t) { t.params.AppID = "app-empty"; },
       "failed to create test: app \"Empty\" has no uploaded builds. Upload a build or choose "
       "another app"},
      {"app id and build name disagree",
       [](auto& t) {
         // The name "other" matches the app "Other" whatever its case, which leads to app-2; the
         // explicit id says app-ios, and neither source silently wins.
         t.app_pages = {json::array({App("app-ios", "Shop", "iOS"), App("app-2", "Other", "iOS")})};
         t.params.YAMLContent = "test:\n  build:\n    name: other\n  blocks: [{type: tap}]\n";
       },
       "failed to create test: app_id \"app-ios\" conflicts with yaml build.name \"other\" "
       "(resolved to app-2)"},
      {"build name of no app",
       [](auto& t) {
         // The name is trimmed for the message, and it has to match as a whole: "Shop 2" does not
         // find "Shop".
         t.params.AppID = "";
         t.app_pages = {json::array({App("app-ios", "Shop", "iOS")})};
         t.params.YAMLContent = "test:\n  build:\n    name: ' Shop 2 '\n  blocks: [{type: tap}]\n";
       },
       "failed to create test: yaml build.name \"Shop 2\" did not match any ios app. Provide "
       "app_id or upload/link a build first"},
      {"build name of punctuation only",
       [](auto& t) {
         // Punctuation does not count when names are compared, so "--" leaves nothing to match and
         // is reported as empty, not as unmatched.
         t.params.AppID = "";
         t.params.YAMLContent = "test:\n  build:\n    name: '--'\n  blocks: [{type: tap}]\n";
       },
       "failed to create test: yaml build.name is empty"},
      {"build name matches an app without builds",
       [](auto& t) {
         // The name does match here; the refusal comes from the check on builds, which covers apps
         // found by name as well as by id.
         t.params.AppID = "";
         t.app_pages = {json::array({App("app-empty", "Empty", "iOS", 0, "")})};
         t.params.YAMLContent = "test:\n  build:\n    name: empty\n  blocks: [{type: tap}]\n";
       },
       "failed to create test: app \"Empty\" has no uploaded builds. Upload a build or choose "
       "another app"},
      {"app list fails",
       [](auto& t) {
         t.params.AppID = "";
         t.svc.On("GET", kApps, Reply::Error(403, "nope"));
         t.params.YAMLContent = "test:\n  build:\n    name: Shop\n  blocks: [{type: tap}]\n";
       },
       "failed to create test: failed to list ios apps: ..."},
      {"no app at all", [](auto& t) { t.params.AppID = " "; },
       "failed to create test: could not resolve an app for platform ios: provide app_id, "
       "include yaml_content with test.build.name, or configure a default app in "
       ".tamso/config.yaml"},
      {"content that cannot be written", [](auto& t) { t.params.Name = "Log\xffin"; },
       "failed to create test: failed to marshal composed test content: ..."},
      {"no organisation",
       [](auto& t) {
         // A blank id falls back to the login's organisation, and that one is empty too, so both
         // sources are exhausted.
         t.params.OrgID = " ";
         t.svc.On("GET", kWhoAmI, Reply::Json({{"org_id", ""}}));
       },
       "failed to create test: could not resolve organization ID for test creation: ..."},
      {"service refuses", [](auto& t) { t.svc.On("POST", kCreate, Reply::Error(400, "bad test")); },
       "failed to create test: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeService& s = svc;
    // Creation succeeds by default in each pass, so a refusal has to come from the case's own
    // setup. This is the one route restored between cases.
    s.On("POST", kCreate, Reply::Json({{"id", "test 9"}}));
    params = CreateTestParams{};
    params.Name = "Login";
    params.Platform = "ios";
    params.AppID = "app-ios";
    params.OrgID = "org-1";
    params.YAMLContent = "test:\n  blocks: [{type: tap}]\n";
    app_pages.clear();
    c.setup(*this);
    // Drops the requests of earlier cases, so the counts below belong to this single attempt.
    s.ClearLog();
    auto created = Create();
    ASSERT_FALSE(created.ok());
    // A trailing "..." marks text whose ending comes from elsewhere, such as a parser or the
    // service: the three dots are cut off and just the beginning is compared.
    if (c.error.ends_with("...")) {
      const std::string head = c.error.substr(0, c.error.size() - 3);
      EXPECT_EQ(created.error().text().substr(0, head.size()), head) << created.error().text();
    } else {
      EXPECT_EQ(created.error().text(), c.error);
    }
    // Each refusal but the service's own must happen before the creation request is posted.
    if (c.what != "service refuses") EXPECT_EQ(s.Count("POST", kCreate), 0u);
    EXPECT_EQ(s.Count("POST", kTagSync), 0u);
  }
}

// AllowEmpty lifts the need for content, not the need for an app. With no id and no build name,
// the app comes from the project configuration, and it is checked like one given directly.
TEST_F(CreateTestFlow, EmptyTestNeedsAllowEmptyAndStillAnApp) {
  params.YAMLContent = "";
  params.AllowEmpty = true;
  config::ProjectContext project;
  config::NormalizedBuildProfile profile;
  profile.Configurations = {Configured("ios", "app-ios")};
  project.Aggregate.Profiles = {profile};
  // A pointer to the local project, which therefore has to outlive the Create() calls below.
  params.Project = &project;
  params.AppID = "";
  auto created = Create();
  ASSERT_TRUE(created.ok()) << created.error().text();
  EXPECT_EQ(Sent()["tasks"], json::array());
  EXPECT_EQ(Sent()["app_id"], "app-ios");

  // Assigning Profiles stores a copy, so the changed profile has to be assigned again before it
  // takes effect. The error speaks of a "configured app" to point at the configuration and not at
  // a parameter.
  profile.Configurations = {Configured("ios", "app-droid")};
  project.Aggregate.Profiles = {profile};
  auto wrong = Create();
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(
      wrong.error().text(),
      "failed to create test: configured app \"app-droid\" targets platform android, not ios");
  // Two different ids within one profile are as ambiguous as ids spread over several.
  profile.Configurations = {Configured("ios", "app-ios"), Configured("ios", "app-empty")};
  project.Aggregate.Profiles = {profile};
  auto two = Create();
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().text(),
            "failed to create test: multiple ios apps are configured across build profiles; "
            "provide an app ID explicitly");
}

// Text shaped like a UUID may still be a module's name. The id route answers 404 first, then the
// list is searched, where this text is the name of m-9.
TEST_F(CreateTestFlow, ModuleUUIDUnknownByIdIsLookedUpByName) {
  const std::string id_like = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  svc.On("GET", kModules, Reply::Json({{"result", {{{"id", "m-9"}, {"name", id_like}}}}}));
  params.ModuleNamesOrIDs = {id_like};
  auto created = Create();
  ASSERT_TRUE(created.ok()) << created.error().text();
  size_t by_id = 0;
  // Each comparison adds 0 or 1, giving the number of requests by this id; exactly one is
  // expected, so the failed lookup is not repeated.
  for (const auto& r : svc.Requests("GET", kModule))
    by_id += r.Param("id") == id_like;
  EXPECT_EQ(by_id, 1u);
  EXPECT_EQ(Sent()["tasks"][0], json({{"type", "module_import"}, {"module", id_like}}));
}

// Placeholders are filled in before apps are matched, so a variable has to exist, be readable and
// hold more than spaces.
TEST_F(CreateTestFlow, BuildNamePlaceholdersOfGlobalVariables) {
  struct Case {
    std::string what;
    json variables;
    std::string error;  // empty: resolves to app-ios
  };
  // In the first case the name occurs twice and the later row wins: "Old" would match no app,
  // "Shop" finds app-ios. A row flagged secret is refused even with its value visible, and so is
  // one whose value is merely reported as hidden. Single rows use json::array so that they stay a
  // list.
  const std::vector<Case> cases = {
      {"plain value", {Global("APP_NAME", "Old"), Global("APP_NAME", "Shop")}, ""},
      {"secret", json::array({Global("APP_NAME", "Shop", true)}),
       "failed to create test: yaml build.name cannot reference secret global variable "
       "{{global.APP_NAME}} because app names must resolve before runtime"},
      {"secret value hidden", json::array({Global("APP_NAME", std::nullopt, false, true)}),
       "failed to create test: yaml build.name cannot reference secret global variable "
       "{{global.APP_NAME}} because app names must resolve before runtime"},
      {"missing", json::array({Global("OTHER", "Shop")}),
       "failed to create test: yaml build.name references missing global variable "
       "{{global.APP_NAME}}"},
      {"blank value", json::array({Global("APP_NAME", "  ")}),
       "failed to create test: yaml build.name references global variable {{global.APP_NAME}} "
       "with no plaintext value"},
  };
  params.AppID = "";
  params.YAMLContent =
      "test:\n  build:\n    name: '{{ global.APP_NAME }}'\n  blocks: [{type: a}]\n";
  // The Android app of the same name must be filtered out, and the right one sits on page 2, so
  // stopping after the first page would miss it.
  app_pages = {json::array({App("app-droid", "Shop", "Android"), App("app-other", "Other", "iOS")}),
               json::array({App("app-ios", "Shop", "iOS")})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svc.On("GET", kGlobals, Reply::Json({{"result", c.variables}}));
    svc.ClearLog();
    auto created = Create();
    if (c.error.empty()) {
      ASSERT_TRUE(created.ok()) << created.error().text();
      EXPECT_EQ(Sent()["app_id"], "app-ios");
      // The pages are walked while the service reports more.
      EXPECT_EQ(svc.Count("GET", kApps), 2u);
    } else {
      ASSERT_FALSE(created.ok());
      EXPECT_EQ(created.error().text(), c.error);
    }
  }
  // A failed fetch must be told apart from a variable that does not exist, hence the separate
  // message.
  svc.On("GET", kGlobals, Reply::Error(403, "nope"));
  auto failed = Create();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text().rfind(
                "failed to create test: failed to resolve global variable in yaml build.name: ", 0),
            0u)
      << failed.error().text();
  // Text around the placeholders stays.
  svc.On("GET", kGlobals, Reply::Json({{"result", {Global("A", "Sh"), Global("B", "p")}}}));
  // "Sh", the literal "o" and "p" join to "Shop", with or without spaces inside the braces.
  params.YAMLContent =
      "test:\n  build:\n    name: '{{global.A}}o{{  global.B}}'\n  blocks: [{type: a}]\n";
  auto joined = Create();
  ASSERT_TRUE(joined.ok()) << joined.error().text();
  EXPECT_EQ(Sent()["app_id"], "app-ios");
}

// Case, punctuation and repeated spaces make no difference when a build name is compared with app
// names. The checks go on to an explicit id beside a build name and to several apps matching at
// once.
TEST_F(CreateTestFlow, BuildNamesMatchAppNamesLoosely) {
  params.AppID = "";
  app_pages = {
      json::array({App("app-b", "My App", "iOS"), App("app-c", "Other", "iOS", 0, "2.0")})};
  for (const std::string name : {"My_App", "my-app", "MY.app", "  my   (app) "}) {
    SCOPED_TRACE(name);
    // Single quotes in the YAML keep the outer spaces and punctuation of each name intact until
    // the comparison.
    params.YAMLContent = "test:\n  build:\n    name: '" + name + "'\n  blocks: [{type: a}]\n";
    auto created = Create();
    ASSERT_TRUE(created.ok()) << created.error().text();
    EXPECT_EQ(Sent()["app_id"], "app-b");
  }
  // An app with a latest version but no version count has builds.
  params.YAMLContent = "test:\n  build:\n    name: other\n  blocks: [{type: a}]\n";
  ASSERT_TRUE(Create().ok());
  EXPECT_EQ(Sent()["app_id"], "app-c");
  // The same name for the id given is no conflict; a name of no app is passed over.
  apps.push_back(App("app-b", "My App", "iOS"));
  // An explicit id is fetched through the single-app route, which reads apps and not app_pages;
  // that is why app-b was added there.
  params.AppID = "app-b";
  params.YAMLContent = "test:\n  build:\n    name: my app\n  blocks: [{type: a}]\n";
  ASSERT_TRUE(Create().ok());
  // A build name that matches nothing is an error when it is the sole source of the app, but it is
  // ignored when an id has been given.
  params.YAMLContent = "test:\n  build:\n    name: nothing\n  blocks: [{type: a}]\n";
  ASSERT_TRUE(Create().ok());
  EXPECT_EQ(Sent()["app_id"], "app-b");

  params.AppID = "";
  // The service lists app-z first while the message puts app-a first, so the order of the
  // candidates does not depend on the listing.
  app_pages = {json::array({App("app-z", "My-App", "iOS"), App("app-a", "my app", "iOS")})};
  params.YAMLContent = "test:\n  build:\n    name: My_App\n  blocks: [{type: a}]\n";
  auto several = Create();
  ASSERT_FALSE(several.ok());
  EXPECT_EQ(several.error().text(),
            "failed to create test: multiple ios apps match yaml build.name \"My_App\". Use "
            "app_id instead:\n  - app-a (my app)\n  - app-z (My-App)");
}

// Tags passed as parameters replace those in the YAML; the two lists are not merged. The sync
// answers 500 here, and the creation must still succeed, because the test already exists by then.
TEST_F(CreateTestFlow, TagsAndTheTagSync) {
  params.Tags = {"given"};
  params.YAMLContent = "test:\n  metadata:\n    tags: [from-yaml]\n  blocks: [{type: a}]\n";
  svc.On("POST", kTagSync, Reply::Error(500, "tags down"));
  auto created = Create();
  ASSERT_TRUE(created.ok()) << created.error().text();
  auto sync = svc.WaitForRequest("POST", kTagSync);
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->Json()["tag_names"], json({"given"}));
}

// An empty organisation id is filled from the login, and the spaces around the answer are trimmed
// before it is sent.
TEST_F(CreateTestFlow, OrganisationFromTheLogin) {
  params.OrgID = "";
  svc.On("GET", kWhoAmI, Reply::Json({{"org_id", " org-live "}}));
  ASSERT_TRUE(Create().ok());
  EXPECT_EQ(Sent()["org_id"], "org-live");
}

// The fixture's client uses key-1, so finding key-2 in the header proves that the request went
// through the services passed in.
TEST_F(CreateTestFlow, ThroughTheFamiliesGiven) {
  const api::Client other(svc.url(), "key-2");
  auto created = CreateTestWithServices(base::Background(),
                                        createTestServicesOf(api::FamiliesOf(other)), params);
  ASSERT_TRUE(created.ok()) << created.error().text();
  auto sent = svc.Requests("POST", kCreate);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].Header("Authorization").find("key-2"), std::string::npos)
      << sent[0].Header("Authorization");
}

}  // namespace
}  // namespace tamso::execution
