// The app commands through the binary against the stand-in, with the app
// bindings they keep in a real project configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_apps.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kIOSAppID[] = "a7000000-0000-4000-8000-000000000001";
constexpr char kAndroidAppID[] = "a7000000-0000-4000-8000-000000000002";
constexpr char kBoundAppID[] = "a7000000-0000-4000-8000-000000000003";
constexpr char kMissingUUID[] = "a7000000-0000-4000-8000-0000000000ff";

// Two iOS recipes and no app_id, so a new iOS app has more than one place to be saved. The
// four-space indentation matters, because tests match the rewritten file as text, spaces included.
constexpr char kTwoIOSProfiles[] = R"(project:
    id: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b
build:
    framework: react_native
    profiles:
        dev:
            ios:
                build_commands:
                    - yarn build:ios:dev
        release:
            ios:
                build_commands:
                    - yarn build:ios
)";

// One recipe per platform and no app_id, so creating an iOS app leaves exactly one candidate,
// release/ios.
constexpr char kOneIOSProfile[] = R"(project:
    id: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b
build:
    framework: react_native
    profiles:
        release:
            ios:
                build_commands:
                    - yarn build:ios
            android:
                build_commands:
                    - yarn build:android
)";

// kBoundAppID sits in two Android recipes and kIOSAppID in an iOS one. A delete of the bound app
// must therefore clear two entries while leaving the third, and the env block shows whether
// unrelated settings survive the rewrite.
constexpr char kAndroidBindings[] = R"(project:
    id: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b
build:
    framework: react_native
    env:
        NODE_ENV: production
    profiles:
        dev:
            android:
                app_id: a7000000-0000-4000-8000-000000000003
                build_commands:
                    - yarn build:android:dev
        release:
            android:
                app_id: a7000000-0000-4000-8000-000000000003
                build_commands:
                    - yarn build:android
            ios:
                app_id: a7000000-0000-4000-8000-000000000001
                build_commands:
                    - yarn build:ios
)";

// Each test gets a fresh service holding one organisation and three apps, then runs the binary
// against it and checks three things: what it printed, which requests arrived, and what the
// project file holds afterwards. Without a pty the messages are read from r.err and JSON from
// r.out; with a pty the whole dialogue is read from r.out.
class AppTest : public TamsoTest {
 protected:
  AppTest() : org_(ServeSampleOrganisation(svc_)), apps_(svc_, org_) {
    // These defaults put the organisation's key in the environment, so a test that needs an
    // anonymous run has to remove it explicitly.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
    apps_.Add({kIOSAppID, "My App", "iOS", "1.4.0", 3});
    // The empty version and the zero show up in the list as "-" and 0.
    apps_.Add({kAndroidAppID, "My App", "Android", "", 0});
    // The trailing 2 is the number of tests attached to the app, which a delete reports as
    // "Detached 2 test(s)".
    apps_.Add({kBoundAppID, "Shop", "Android", "2.0.1", 5, 2});
  }

  // org_ must stay declared before apps_: members are initialised in declaration order, and apps_
  // is built from org_.
  SampleOrganisation org_;
  FakeApps apps_;
};

// The platform has two spellings. The input "IOS" is folded to "ios" for messages and hints, while
// the request body carries "iOS".
TEST_F(AppTest, CreateLowerCasesThePlatformAndSendsTheServiceSpelling) {
  RunResult r = run({"app", "create", "--name", "Fresh", "--platform", "IOS"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  auto req = svc_.WaitForRequest("POST", "/api/v1/apps/");
  ASSERT_TRUE(req);
  // Comparing the whole object also fails on an extra field, not just on a wrong name or platform.
  EXPECT_EQ(req->Json(), json({{"name", "Fresh"}, {"platform", "iOS"}}));
  EXPECT_THAT(r.err, HasSubstr("✓ Created app: Fresh"));
  EXPECT_THAT(r.err, HasSubstr("  Platform:  ios"));
  EXPECT_THAT(r.err, HasSubstr("  tamso build --platform ios        Build and upload to this app"));
}

// Pins the order of the checks: authentication first, then the platform. With a key the bad
// platform is named and nothing is posted; without one the same arguments report only the missing
// login.
TEST_F(AppTest, CreateRefusesAnUnknownPlatformAfterTheLogin) {
  RunResult r = run({"app", "create", "--name", "Web", "--platform", "web"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Invalid platform 'web'. Must be 'ios' or 'android'."));
  EXPECT_THAT(r.err, HasSubstr("Error: invalid platform: web"));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/"), 0u);

  RunResult anonymous = RunTamso({.args = {"app", "create", "--name", "Web", "--platform", "web"},
                                  .service = &svc_,
                                  .unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(anonymous.exit_code, 1);
  EXPECT_THAT(anonymous.err, HasSubstr("not authenticated"));
  EXPECT_THAT(anonymous.err, Not(HasSubstr("Invalid platform")));
}

// The project has a free iOS recipe and stdin offers a "y", so a binding would be possible here.
// JSON mode must neither ask nor write, hence the exact comparison of the file at the end.
TEST_F(AppTest, CreateJSONPrintsTheAnswerAndOffersNothing) {
  TempWorktree tree(kOneIOSProfile);
  RunResult r = run({"app", "create", "--name", "Fresh", "--platform", "ios", "--json"},
                    {.cwd = tree.root(), .stdin_data = "y\n"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["name"], "Fresh");
  EXPECT_EQ(doc["platform"], "iOS");
  // The first quoted text in the output has to be "id". This is checked on the raw text because
  // json sorts its keys when parsing and would lose the printed order.
  EXPECT_EQ(r.out.find("\"id\""), r.out.find('"'));
  EXPECT_EQ(tree.Read(".tamso/config.yaml"), kOneIOSProfile);
}

TEST_F(AppTest, CreateWithSeveralRecipesAsksWhichProfileInSortedOrder) {
  TempWorktree tree(kTwoIOSProfiles);
  RunResult r = run({"app", "create", "--name", "Fresh", "--platform", "ios"},
                    {.cwd = tree.root(),
                     .pty = true,
                     .cols = 200,
                     .steps = {{"[2] release/ios", "2"}, {"[Y/n]", "y" + keys::kEnter}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string& all = r.out;
  EXPECT_THAT(all, HasSubstr("Save to which build profile?"));
  EXPECT_LT(all.find("dev/ios"), all.find("release/ios"));
  EXPECT_THAT(all, HasSubstr("Save to .tamso/config.yaml for 'release/ios'?"));
  EXPECT_THAT(all, HasSubstr("✓ Saved app_id to build.profiles.release.ios"));
  const std::string written = tree.Read(".tamso/config.yaml");
  EXPECT_THAT(written, HasSubstr("        release:\n            ios:\n"
                                 "                app_id: a9000000-0000-4000-8000-000000000001\n"));
  // First and last occurrence coincide, so there is exactly one app_id in the file.
  EXPECT_EQ(written.find("app_id"), written.rfind("app_id"));  // dev/ios stays unbound
}

// With a single candidate the menu is skipped and release/ios is proposed directly. A bare Enter
// accepts, as the capital Y in the prompt says.
TEST_F(AppTest, CreateWithOneRecipeOnlyConfirms) {
  TempWorktree tree(kOneIOSProfile);
  RunResult r =
      run({"app", "create", "--name", "Fresh", "--platform", "ios"},
          {.cwd = tree.root(), .pty = true, .cols = 200, .steps = {{"[Y/n]", keys::kEnter}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string& all = r.out;
  EXPECT_THAT(all, Not(HasSubstr("Save to which build profile?")));
  EXPECT_THAT(all, HasSubstr("Save to .tamso/config.yaml for 'release/ios'? [Y/n]"));
  EXPECT_THAT(
      tree.Read(".tamso/config.yaml"),
      HasSubstr(
          "            ios:\n                app_id: a9000000-0000-4000-8000-000000000001\n"));
}

// Two reasons for not offering a binding: a project whose only recipe is for the other platform,
// and a directory without a project. Creation succeeds in both.
TEST_F(AppTest, CreateOffersNothingWithoutARecipeOfThePlatformOrAProject) {
  TempWorktree android_only(R"(project:
    id: 5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b
build:
    framework: react_native
    profiles:
        release:
            android:
                build_commands:
                    - yarn build:android
)");
  RunResult r =
      run({"app", "create", "--name", "Fresh", "--platform", "ios"}, {.cwd = android_only.root()});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err + r.out, Not(HasSubstr("Save to")));

  TempDir outside;
  RunResult plain =
      run({"app", "create", "--name", "Other", "--platform", "android"}, {.cwd = outside.path()});
  ASSERT_EQ(plain.exit_code, 0) << plain.Describe();
  EXPECT_THAT(plain.err, HasSubstr("✓ Created app: Other"));
}

TEST_F(AppTest, CreateStopsOnABrokenProjectBeforeCreating) {
  // The unclosed bracket makes this invalid YAML. The project is read before the request goes out,
  // so a broken file stops the command while no app exists yet.
  TempWorktree tree("project: [not, a, mapping\n");
  RunResult r =
      run({"app", "create", "--name", "Fresh", "--platform", "ios"}, {.cwd = tree.root()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: cannot inspect project config before creating app: "));
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/"), 0u);
}

// The file changes on disk while the app is being created: the binding is not
// written over that edit, and the command still succeeds.
TEST_F(AppTest, ABindingRewriteKeepsAConcurrentEdit) {
  TempWorktree tree(kOneIOSProfile);
  const std::string edited =
      std::string(kOneIOSProfile) + "session:\n    idle_timeout_seconds: 600\n";
  // The handler runs after the command has inspected the project and before it saves the binding,
  // which is the window this test needs. The temporary stream closes at the end of its statement,
  // so the edit is on disk before the reply leaves. tree and edited are captured by reference and
  // must outlive the run.
  svc_.On("POST", "/api/v1/apps/", [&](const RecordedRequest&) {
    std::ofstream(tree.Path(".tamso/config.yaml"), std::ios::trunc) << edited;
    return Reply::Json(
        {{"id", "a9000000-0000-4000-8000-0000000000aa"}, {"name", "Fresh"}, {"platform", "iOS"}});
  });
  RunResult r =
      run({"app", "create", "--name", "Fresh", "--platform", "ios"},
          {.cwd = tree.root(), .pty = true, .cols = 200, .steps = {{"[Y/n]", "y" + keys::kEnter}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("⚠ Failed to save config: "));
  EXPECT_THAT(r.out, Not(HasSubstr("Saved app_id")));
  // The edited text contains no app_id, so equality shows both that the edit survived and that no
  // binding was added.
  EXPECT_EQ(tree.Read(".tamso/config.yaml"), edited);
}

TEST_F(AppTest, DeleteRemovesEveryBindingOfTheApp) {
  TempWorktree tree(kAndroidBindings);
  // This prompt defaults to No, so the "y" is required; Enter alone would cancel.
  RunResult r =
      run({"app", "delete", "Shop"},
          {.cwd = tree.root(), .pty = true, .cols = 200, .steps = {{"[y/N]", "y" + keys::kEnter}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Delete app \"Shop\" (" + std::string(kBoundAppID) + ")?"));
  EXPECT_THAT(r.out, HasSubstr("  - Remote: will delete app and ALL build versions"));
  EXPECT_THAT(
      r.out,
      HasSubstr(
          "  - Config: will remove app_id from profile recipes: [dev/android release/android]"));
  EXPECT_THAT(r.out, HasSubstr("✓ Deleted from Tamso"));
  EXPECT_THAT(r.out, HasSubstr("Detached 2 test(s) from this app"));
  EXPECT_THAT(r.out, HasSubstr("Removed app_id from config profiles"));
  EXPECT_THAT(r.out, HasSubstr("✓ App \"Shop\" deleted successfully."));
  const std::string written = tree.Read(".tamso/config.yaml");
  EXPECT_THAT(written, Not(HasSubstr(kBoundAppID)));
  // The iOS binding belongs to another app and has to stay, as does the env block checked next.
  EXPECT_THAT(written, HasSubstr("app_id: " + std::string(kIOSAppID)));
  EXPECT_THAT(written, HasSubstr("    env:\n        NODE_ENV: production\n"));
  // Three apps were registered and one was deleted.
  EXPECT_EQ(apps_.All().size(), 2u);
}

// Enter takes the default No. Declining is not an error: the exit code is 0, no DELETE is sent and
// the file stays identical.
TEST_F(AppTest, DeclinedDeleteChangesNothing) {
  TempWorktree tree(kAndroidBindings);
  RunResult r =
      run({"app", "delete", "Shop"},
          {.cwd = tree.root(), .pty = true, .cols = 200, .steps = {{"[y/N]", keys::kEnter}}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Cancelled"));
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/apps/{id}"), 0u);
  EXPECT_EQ(tree.Read(".tamso/config.yaml"), kAndroidBindings);
}

// The configuration changes on disk while the app is being deleted, so the
// app is gone but the file still names it: a partial success that fails, in
// JSON mode too, and says what is left to fix.
TEST_F(AppTest, AFailedRewriteAfterDeleteFailsAndNamesWhatIsLeft) {
  for (const bool json_mode : {false, true}) {
    SCOPED_TRACE(json_mode ? "json" : "text");
    TempWorktree tree(kAndroidBindings);
    const std::string edited =
        std::string(kAndroidBindings) + "session:\n    idle_timeout_seconds: 60\n";
    // Registered anew in each pass because it refers to that pass's tree and edited. It answers
    // success without touching apps_, so "Shop" can still be found by name in the second pass.
    svc_.On("DELETE", "/api/v1/apps/{id}", [&](const RecordedRequest&) {
      std::ofstream(tree.Path(".tamso/config.yaml"), std::ios::trunc) << edited;
      return Reply::Json({{"message", "App deleted"}});
    });
    std::vector<std::string> args = {"app", "delete", "Shop", "-f"};
    // The flag goes in front of "app", so it is accepted ahead of the subcommand as well as after
    // it.
    if (json_mode) args.insert(args.begin(), "--json");
    RunResult r = run(args, {.cwd = tree.root()});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("⚠ Failed to update config: "));
    EXPECT_THAT(
        r.err, HasSubstr("Error: app \"Shop\" was deleted, but " + tree.Path(".tamso/config.yaml") +
                         " still holds its app_id " + kBoundAppID +
                         " in profile recipes [dev/android release/android]; remove "
                         "those app_id entries by hand"));
    EXPECT_THAT(r.err, Not(HasSubstr("deleted successfully")));
    EXPECT_THAT(r.err, Not(HasSubstr("Removed app_id from config profiles")));
    // Standard output stays empty in both modes, so a script reading JSON cannot take the partial
    // result for a success.
    EXPECT_EQ(r.out, "") << "no success document";
    EXPECT_EQ(tree.Read(".tamso/config.yaml"), edited);
  }
}

// Force skips the confirmation but does not pick between two apps of the same name. Android is
// listed before iOS although the iOS app was added first, so the order comes from the platform.
TEST_F(AppTest, DeleteByAnAmbiguousNameListsTheAppsByPlatform) {
  RunResult r = run({"app", "delete", "My App", "-f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: multiple apps named \"My App\" found. Use an app ID:\n"
                               "  - " +
                               std::string(kAndroidAppID) +
                               " (Android)\n"
                               "  - " +
                               std::string(kIOSAppID) + " (iOS)"));
  EXPECT_EQ(svc_.Count("DELETE", "/api/v1/apps/{id}"), 0u);
}

TEST_F(AppTest, NamesMatchExactlyAndUnknownUUIDsFallThroughToTheSearch) {
  RunResult lower = run({"app", "delete", "my app", "-f"});
  EXPECT_EQ(lower.exit_code, 1);
  EXPECT_THAT(lower.err, HasSubstr("Error: app \"my app\" not found"));

  RunResult uuid = run({"app", "delete", kMissingUUID, "-f"});
  EXPECT_EQ(uuid.exit_code, 1);
  EXPECT_THAT(uuid.err, HasSubstr("Error: app \"" + std::string(kMissingUUID) + "\" not found"));
  auto search = svc_.Requests("GET", "/api/v1/apps/");
  ASSERT_FALSE(search.empty());
  // The earlier "my app" run searched too, so the last recorded request is the one for the UUID.
  EXPECT_EQ(search.back().Query("search"), kMissingUUID);
  EXPECT_EQ(search.back().Query("page_size"), "20");

  // An unquoted name arrives as two arguments and is refused by the argument count.
  RunResult two = run({"app", "delete", "my", "app"});
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_THAT(two.err, HasSubstr("accepts 1 arg(s), received 2"));
}

// A UUID that exists is resolved without the name search, so no request reaches the list route.
// This matters for "My App", whose name alone would be ambiguous.
TEST_F(AppTest, DeleteByUUID) {
  RunResult r = run({"app", "delete", kIOSAppID, "--force"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✓ App \"My App\" deleted successfully."));
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/"), 0u);
}

TEST_F(AppTest, ListShowsEveryAppAndDashesForMissingVersions) {
  RunResult r = run({"app", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Apps (3 shown, 3 total):"));
  // The columns are name, platform, build count, latest version and id, separated by a variable
  // number of spaces.
  EXPECT_THAT(r.err, ContainsRegex("My App +iOS +3 +1\\.4\\.0 +" + std::string(kIOSAppID)));
  EXPECT_THAT(r.err, ContainsRegex("My App +Android +0 +- +" + std::string(kAndroidAppID)));
  EXPECT_THAT(r.err,
              HasSubstr("  tamso build list --app <APP ID>              List builds for an app"));
}

TEST_F(AppTest, ListSearchShowsOnePageAgainstTheTotal) {
  for (int i = 0; i < 105; ++i) {
    char id[40];
    // The number is padded to twelve digits, so 104 ends the id in 000000000104. Such an id has 36
    // characters and fits the buffer with its terminator.
    std::snprintf(id, sizeof id, "a8000000-0000-4000-8000-%012d", i);
    apps_.Add({id, "Bulk " + std::to_string(i), "iOS", "1.0", 1});
  }
  RunResult r = run({"app", "list", "--search", "bulk", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  // 105 apps match but a search returns a single page of 100, so count is what was printed and
  // total is what exists.
  EXPECT_EQ(doc["count"], 100);
  EXPECT_EQ(doc["total"], 105);
  EXPECT_EQ(doc["apps"].size(), 100u);
  EXPECT_LT(r.out.find("\"apps\""), r.out.find("\"count\""));

  RunResult all = run({"app", "list", "--platform", "ios", "--json"});
  ASSERT_EQ(all.exit_code, 0) << all.Describe();
  json every = json::parse(all.out);
  // The 105 bulk apps plus the iOS "My App" make 106. Without a search term the list is not cut
  // off at 100.
  EXPECT_EQ(every["count"], 106);
  EXPECT_EQ(every["total"], 106);
  // The filter is typed as "ios" but sent in the service's spelling, as on create.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/apps/").back().Query("platform"), "iOS");
}

// An empty result counts as success and prints a hint for creating an app in place of the table.
TEST_F(AppTest, ListWithoutAppsSuggestsCreatingOne) {
  RunResult r = run({"app", "list", "--search", "nothing-like-this"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("No apps found in your organization"));
  EXPECT_THAT(r.err, HasSubstr("  tamso app create --name \"My App\" --platform <ios|android>"));
}

}  // namespace
}  // namespace tamso::harness
