// test create from flags and from a YAML file through the binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kCreateConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kTestCreate[] = "/api/v1/tests/create";
// The {id} segment is a pattern: requests are looked up by the pattern, and Param("id") gives back
// what stood in its place.
constexpr char kCreateUpdate[] = "/api/v1/tests/update/{id}";
// The id behind the app name Shop. A YAML file that names just Shop in its build section must send
// this id when the test is created.
constexpr char kCreateAppID[] = "a0000000-0000-4000-8000-000000000001";

class TestCreateE2E : public TamsoTest {
 protected:
  // svc_ belongs to the base class, so it is already constructed when lib_ is built on it.
  TestCreateE2E() : lib_(svc_), wt_(kCreateConfig) {
    // run() puts a test's own arguments after these, so a command other than `test create` has to
    // go through RunTamso with its full argument list.
    defaults_ = {.args = {"test", "create"}, .env = {{"TAMSO_API_KEY", "k"}}, .cwd = wt_.root()};
    lib_.AddApp(kCreateAppID, "Shop", "iOS");
  }

  FakeTestLibrary lib_;
  TempWorktree wt_;
};

TEST_F(TestCreateE2E, CreatesLinksAndPulls) {
  // "A" is not a registered app; the value of --app must reach the request as given.
  RunResult r = run({"x", "--platform", "ios", "--app", "A", "--no-open"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json body = svc_.WaitForRequest("POST", kTestCreate)->Json();
  EXPECT_EQ(body["name"], "x");
  // The flag value "ios" becomes "iOS" in the request, while the progress line checked below keeps
  // the spelling typed by the user.
  EXPECT_EQ(body["platform"], "iOS");
  EXPECT_EQ(body["app_id"], "A");
  EXPECT_EQ(body["org_id"], FakeTestLibrary::kOrgID);
  // Without --module the field must still be sent as an empty array. Reading a missing key of a
  // non-const json yields null, which is not equal to [], so leaving the field out would fail here
  // as well.
  EXPECT_EQ(body["tasks"], json::array());
  // The id is not known beforehand, so it is taken from the fetch that follows the create. That
  // fetch must have happened, or at(0) has no element to return.
  const std::string id =
      svc_.Requests("GET", "/api/v1/tests/get_test_by_id/{id}").at(0).Param("id");

  EXPECT_THAT(r.err, HasSubstr("Creating test 'x' (ios)..."));
  EXPECT_THAT(r.err, HasSubstr("Created test: x (id: " + id + ")"));
  // Two steps report here, the linked file and then the pull into it, and both must name the same
  // path. HasSubstr does not check the order of the two lines.
  EXPECT_THAT(r.err, HasSubstr("Created .tamso/tests/x.yaml"));
  EXPECT_THAT(r.err, HasSubstr("Synced to .tamso/tests/x.yaml"));
  EXPECT_THAT(r.err, HasSubstr("Test URL: " + svc_.url() + "/tests/execute?testUid=" + id));
  EXPECT_THAT(r.err, HasSubstr("tamso test open x"));
  const std::string file = wt_.Read(".tamso/tests/x.yaml");
  EXPECT_THAT(file, HasSubstr("remote_id: " + id));
  EXPECT_THAT(file, HasSubstr("name: x"));
}

// A name that keeps no ASCII letter or digit gets the file every road gives
// it, "test-" and the start of its id, as `test pull --all` names it.
TEST_F(TestCreateE2E, ANameWithoutAnASCIILetterGetsTheFileOfEveryRoad) {
  RunResult r = run({"登录", "--platform", "ios", "--app", "A", "--no-open"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const std::string id =
      svc_.Requests("GET", "/api/v1/tests/get_test_by_id/{id}").at(0).Param("id");
  // The stem takes the first eight characters of the id: one that begins e9000000-0000 would give
  // test-e9000000.
  const std::string stem = "test-" + id.substr(0, 8);
  EXPECT_THAT(r.err, HasSubstr("Created .tamso/tests/" + stem + ".yaml")) << r.Describe();
  ASSERT_TRUE(wt_.Exists(".tamso/tests/" + stem + ".yaml")) << r.Describe();
  EXPECT_THAT(wt_.Read(".tamso/tests/" + stem + ".yaml"), HasSubstr("remote_id: " + id));

  // The pull of every test names it the same: nothing new is written.
  RunResult pulled = RunTamso({.args = {"test", "pull", "--all"},
                               .env = {{"TAMSO_API_KEY", "k"}},
                               .service = &svc_,
                               .cwd = wt_.root()});
  EXPECT_EQ(pulled.exit_code, 0) << pulled.Describe();
  // Only names that end in .yaml are counted; a leftover such as x.yaml.tmp has the extension .tmp
  // and adds nothing.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(wt_.Path(".tamso/tests")))
    files += entry.path().extension() == ".yaml" ? 1 : 0;
  // Had the pull derived another file name for the same test, there would be two files here.
  EXPECT_EQ(files, 1u) << pulled.Describe();
}

TEST_F(TestCreateE2E, AFileNameIsTheSanitisedAliasSoThePullWritesTheLinkedFile) {
  // The alias is lower-cased and its space becomes a hyphen, so "Login Flow" is stored as
  // login-flow.yaml while the name inside the file stays as typed.
  RunResult r = run({"Login Flow", "--platform", "ios", "--app", "A", "--no-open"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Created .tamso/tests/login-flow.yaml"));
  EXPECT_THAT(r.err, HasSubstr("Synced to .tamso/tests/login-flow.yaml"));
  EXPECT_THAT(wt_.Read(".tamso/tests/login-flow.yaml"), HasSubstr("name: Login Flow"));
  // A file under the raw name would mean that one of the steps skipped the sanitising and the test
  // now has two local files.
  EXPECT_FALSE(wt_.Exists(".tamso/tests/Login Flow.yaml"));
}

TEST_F(TestCreateE2E, ModulesBecomeImportsAndTagsAreSplitAtCommas) {
  // The module has to be in the library before the run, because its name is resolved to an id
  // (m-1) that is printed but not sent in the task.
  lib_.AddModule("m-1", "Sign In");
  RunResult r =
      run({"t2", "--platform", "android", "--app", "A", "--no-open", "--module", " Sign In ",
           "--module", "Sign In", "--tag", "smoke,fast", "--tag", "nightly"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json body = svc_.WaitForRequest("POST", kTestCreate)->Json();
  EXPECT_EQ(body["platform"], "Android");
  // The padded " Sign In " is trimmed, and the repeated flag is kept rather than merged, so two
  // equal tasks are expected.
  EXPECT_EQ(body["tasks"], (json{{{"type", "module_import"}, {"module", "Sign In"}},
                                 {{"type", "module_import"}, {"module", "Sign In"}}}));
  EXPECT_THAT(r.err, HasSubstr("  + module: Sign In (m-1)"));
  // Tags travel in a request of their own, addressed to the created test. "smoke,fast" and
  // "nightly" flatten to three names in the order given.
  json tags = svc_.WaitForRequest("POST", "/api/v1/tests/tags/tests/{id}/sync")->Json();
  EXPECT_EQ(tags["tag_names"], (json{"smoke", "fast", "nightly"}));
  EXPECT_THAT(r.err, HasSubstr("Tagged: smoke, fast, nightly"));

  RunResult missing = run({"t3", "--platform", "ios", "--app", "A", "--module", "Nope"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("Failed to resolve module 'Nope': module \"Nope\" not found; "
                                     "use an exact module name or UUID"));
  // The one create is from the first run. A module that cannot be resolved stops the second run
  // before it creates anything.
  EXPECT_EQ(svc_.Count("POST", kTestCreate), 1u);
}

TEST_F(TestCreateE2E, ANameClashWithoutForceNamesTheFlag) {
  std::string existing = lib_.AddTest({{"name", "x"}});
  // Called directly so that --json stands ahead of the subcommand; through run() it would follow
  // `test create`.
  RunResult r =
      RunTamso({.args = {"--json", "test", "create", "x", "--platform", "ios", "--app", "A"},
                .env = {{"TAMSO_API_KEY", "k"}},
                .service = &svc_,
                .cwd = wt_.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("A test named 'x' already exists (id: " + existing + ")"));
  EXPECT_THAT(r.err, HasSubstr("--force"));
  EXPECT_EQ(svc_.Count("POST", kTestCreate), 0u);

  // --force adopts the existing test instead of creating a second one of that name. The app
  // differs from the stored test, and the tag is there to show that tags are not applied on this
  // path.
  RunResult forced =
      run({"x", "--platform", "ios", "--app", "A2", "--no-open", "--force", "--tag", "ignored"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_THAT(forced.err, HasSubstr("Using existing test 'x' (id: " + existing + ")"));
  EXPECT_THAT(forced.err, HasSubstr("Updated app"));
  // The comparison covers the whole body: the update carries the app alone, so the name, platform
  // and tasks of the adopted test are not sent.
  EXPECT_EQ(svc_.WaitForRequest("PUT", kCreateUpdate)->Json(), (json{{"app_id", "A2"}}));
  EXPECT_EQ(svc_.Count("POST", kTestCreate), 0u);
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/tags/tests/{id}/sync"), 0u);
  EXPECT_THAT(wt_.Read(".tamso/tests/x.yaml"), HasSubstr("remote_id: " + existing));
  EXPECT_THAT(forced.err, Not(HasSubstr("Next:")));
}

TEST_F(TestCreateE2E, AnExistingLinkedFileNeedsAnAnswer) {
  // The linked id is not in the library, so the clash can be found only from the local file.
  wt_.WriteTestFile("x", "_meta:\n    remote_id: e9000000-0000-4000-8000-000000000001\n");
  const std::string before = wt_.Read(".tamso/tests/x.yaml");

  // Without a terminal nobody can answer the question, so the run must fail and point to --force
  // rather than choose for the user.
  RunResult unanswered = run({"x", "--platform", "ios", "--app", "A"});
  EXPECT_EQ(unanswered.exit_code, 1) << unanswered.Describe();
  EXPECT_THAT(
      unanswered.err,
      HasSubstr("Test 'x' already exists locally (id: e9000000-0000-4000-8000-000000000001)"));
  EXPECT_THAT(unanswered.err, HasSubstr("--force"));

  // The question is asked even in a dry run. Answering "n" is a normal end with exit code 0, and
  // with a pty the text is looked for in out instead of err.
  RunResult declined = run({"x", "--platform", "ios", "--app", "A", "--dry-run"},
                           {.pty = true, .cols = 200, .steps = {{"[y/N]", "n" + keys::kEnter}}});
  EXPECT_EQ(declined.exit_code, 0) << declined.Describe();
  EXPECT_THAT(declined.out,
              HasSubstr("Cancelled. Use a different name or remove the existing entry."));
  EXPECT_EQ(wt_.Read(".tamso/tests/x.yaml"), before);
  EXPECT_EQ(svc_.Count("POST", kTestCreate), 0u);
}

TEST_F(TestCreateE2E, DryRunAndRefusalsBeforeTheService) {
  // A dry run gets by without an app and shows "(none)"; the same flags in a real run are refused
  // in the table below.
  RunResult dry = run({"x", "--platform", "ios", "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.Describe();
  EXPECT_THAT(dry.err, HasSubstr("  App ID: (none)"));
  EXPECT_THAT(dry.err, HasSubstr("  Open Browser:  true"));
  EXPECT_THAT(dry.err, HasSubstr("Dry-run complete - no changes made"));
  EXPECT_TRUE(svc_.Requests().empty());

  // One row is one command line, whether it runs with the API key, and one piece of text its error
  // must contain.
  struct Case {
    std::vector<std::string> args;
    bool signed_in;  // without a credential the refusal must come before sign-in
    const char* message;
  };
  // The last two rows run the same command because a row checks a single substring, and that error
  // must hold both. The pair with `x --platform ios` differs only in the key: without it sign-in
  // is refused, with it the missing app is.
  const Case cases[] = {
      {{}, false, "accepts 1 arg(s), received 0"},
      {{"a", "b"}, false, "accepts 1 arg(s), received 2"},
      {{"--from-file", "t.yaml", "a", "b"}, false, "accepts between 0 and 1 arg(s), received 2"},
      {{"--from-file", "t.yaml", "--from-session", "S"},
       false,
       "provide --from-file or --from-session, not both"},
      {{"login.yaml"}, false, "test name should not include a file extension (got 'login.yaml')"},
      {{"a/b"}, false, "test name cannot contain path separators"},
      {{"x", "--platform", "ios"}, false, "Not authenticated. Run 'tamso auth login' first."},
      {{"x", "--platform", "ios"},
       true,
       "a test must be associated with an app: pass --app or upload a build for platform \"ios\""},
      {{"x", "--app", "A"}, true, "platform selection cancelled"},
      {{"x", "--app", "A"}, true, "--platform"},
  };
  for (const Case& c : cases) {
    // Unsetting the key is what proves the order: a check placed after sign-in would print "Not
    // authenticated" in place of the expected message.
    RunResult r = c.signed_in ? run(c.args) : run(c.args, {.unset = {"TAMSO_API_KEY"}});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  // The log is not cleared in between, so this covers the dry run and the whole table, signed-in
  // rows included.
  EXPECT_TRUE(svc_.Requests().empty());
}

TEST_F(TestCreateE2E, FromFileCopiesAndPushes) {
  wt_.Write("drafts/checkout.yaml",
            "test:\n    metadata:\n        name: checkout\n        platform: ios\n"
            "    build:\n        name: Shop\n");
  // No name is passed; the test takes it from the file.
  RunResult r = run({"--from-file", "drafts/checkout.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 2u);  // here and in the push
  EXPECT_THAT(r.err, HasSubstr("Copied to " + wt_.Path(".tamso/tests/checkout.yaml")));
  EXPECT_THAT(r.err, HasSubstr("Pushing test to remote..."));
  json body = svc_.WaitForRequest("POST", kTestCreate)->Json();
  EXPECT_EQ(body["name"], "checkout");
  EXPECT_EQ(body["app_id"], kCreateAppID);
  // The push writes the link into the copy. Without it, later commands could not tie the file to
  // the remote test.
  EXPECT_THAT(wt_.Read(".tamso/tests/checkout.yaml"), HasSubstr("remote_id:"));

  // The copy left by the first run is the obstacle here, so this run must come second.
  RunResult again = run({"--from-file", "drafts/checkout.yaml"});
  EXPECT_EQ(again.exit_code, 1) << again.Describe();
  EXPECT_THAT(again.err, HasSubstr("test 'checkout' already exists (use --force to overwrite)"));
  // The hint repeats the source path as it was typed, ready to be run again.
  EXPECT_THAT(again.err, HasSubstr("To overwrite it:  tamso test create --from-file "
                                   "drafts/checkout.yaml --force"));
  EXPECT_EQ(svc_.Count("POST", kTestCreate), 1u);

  RunResult nameless = run({"--from-file", "drafts/none.yaml"});
  EXPECT_EQ(nameless.exit_code, 1);
  EXPECT_THAT(nameless.err, HasSubstr("Failed to read YAML file:"));
}

// Links that a repository holds beside or at the destination are replaced,
// never written through.
TEST_F(TestCreateE2E, FromFileCopyWritesThroughNoLink) {
  // The two files outside the worktree act as tripwires: a write that follows a link would change
  // their text.
  TempDir outside;
  const std::string beside = outside.Write("beside", "keep me\n");
  const std::string at = outside.Write("at", "keep me too\n");
  wt_.Write("drafts/checkout.yaml",
            "test:\n    metadata:\n        name: checkout\n        platform: ios\n"
            "    build:\n        name: Shop\n");
  wt_.Write("drafts/login.yaml",
            "test:\n    metadata:\n        name: login\n        platform: ios\n"
            "    build:\n        name: Shop\n");
  // The directory must exist before links can be placed in it.
  std::filesystem::create_directories(wt_.Path(".tamso/tests"));
  // This link sits next to the destination, under the name checkout.yaml.tmp. Opening that path
  // for writing would follow the link and overwrite the file outside.
  std::filesystem::create_symlink(beside, wt_.Path(".tamso/tests/checkout.yaml.tmp"));
  // Here the destination itself is a link, so the alias counts as taken and the second run needs
  // --force.
  std::filesystem::create_symlink(at, wt_.Path(".tamso/tests/login.yaml"));

  RunResult r = run({"--from-file", "drafts/checkout.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  RunResult forced = run({"--from-file", "drafts/login.yaml", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();

  EXPECT_EQ(outside.Read("beside"), "keep me\n");
  EXPECT_EQ(outside.Read("at"), "keep me too\n");
  for (const char* alias : {"checkout", "login"}) {
    const std::string rel = std::string(".tamso/tests/") + alias + ".yaml";
    // is_symlink looks at the path itself, whereas Read follows links. Without this check, a link
    // whose target held the right text would pass the next one.
    EXPECT_FALSE(std::filesystem::is_symlink(wt_.Path(rel))) << rel;
    EXPECT_THAT(wt_.Read(rel), HasSubstr("name: " + std::string(alias))) << rel;
  }
}

TEST_F(TestCreateE2E, FromFileInsideTheTestsDirectoryPushesThatFile) {
  // Three names are kept apart: the argument other-name, the file checkout-v2 and the name
  // checkout inside it. The remote test takes the inner name, the file stays where it is, and the
  // argument creates no file.
  wt_.WriteTestFile("checkout-v2",
                    "test:\n    metadata:\n        name: checkout\n"
                    "        platform: ios\n    build:\n        name: Shop\n");
  RunResult r = run({"other-name", "--from-file", ".tamso/tests/checkout-v2.yaml"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Source file is already in .tamso/tests/"));
  EXPECT_THAT(r.err, Not(HasSubstr("Copied to")));
  EXPECT_FALSE(wt_.Exists(".tamso/tests/other-name.yaml"));
  EXPECT_EQ(svc_.WaitForRequest("POST", kTestCreate)->Json()["name"], "checkout");
  EXPECT_THAT(wt_.Read(".tamso/tests/checkout-v2.yaml"), HasSubstr("remote_id:"));
}

TEST_F(TestCreateE2E, FromFileDryRunStillValidates) {
  wt_.Write("t.yaml", "test:\n    metadata:\n        name: t\n");
  RunResult r = run({"--from-file", "t.yaml", "--dry-run", "--interactive"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Dry-run mode - test file would be added:"));
  EXPECT_THAT(r.err, HasSubstr("  Destination: .tamso/tests/t.yaml"));
  // One validation, against two in a real run, because the push with its own check is not reached.
  EXPECT_EQ(svc_.Count("POST", "/api/v1/tests/yaml/validate-yaml"), 1u);
  EXPECT_FALSE(wt_.Exists(".tamso/tests/t.yaml"));
}

}  // namespace
}  // namespace tamso::harness
