// `github setup` through the real binary on a pseudo-terminal, in real git
// worktrees, against the stand-in's GitHub App, apps and project
// configuration store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fake_apps.h"
#include "support/fake_github_app.h"
#include "support/fake_project_configurations.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixed ids, because the tests look for them in the written file and in the published JSON. An app
// id that differs from kIOSApp is how the first picking test recognises the app the command
// created.
constexpr char kSetupProjectID[] = "0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01";
constexpr char kIOSApp[] = "a1000000-0000-4000-8000-000000000011";
constexpr char kAndroidApp[] = "a1000000-0000-4000-8000-000000000022";
constexpr char kSetupRepositories[] = "/api/v1/integrations/github/repositories";
constexpr char kSetupReplace[] = "/api/v1/projects/{id}/configuration";
constexpr char kSetupValidate[] = "/api/v1/projects/{id}/configuration/validate";
constexpr char kSetupTelemetry[] = "/api/v1/telemetry/cli-analytics";

// Ignores both arguments, so each configuration gets the same hash and no expectation here can
// rest on a hash telling two versions apart.
std::string setupAnyHash(const std::string&, const std::string&) {
  return "hash";
}

// A copy the default branch published.
FakeConfiguredProject gitManaged() {
  // Holds the project id and no pr_review section. Publishing a local file that has one would
  // therefore change the stored copy, which the Git-managed tests compare against. Each call
  // builds an equal value, so a test may call it again to get the expected text.
  return {.project_id = kSetupProjectID,
          .configuration = json({{"project", {{"id", kSetupProjectID}}}}).dump(),
          .authority = "git_default_branch"};
}

// The smallest config used here: no build profiles and no pr_review, so setup has to ask for the
// platforms. It ends with a newline because profileConfig appends further top-level keys to it.
std::string projectOnly() {
  return std::string("project:\n    id: ") + kSetupProjectID + "\n";
}

// A "release" profile with an iOS recipe bound to an app and an Android
// recipe bound to none, and a pr_review section building from it.
std::string profileConfig(bool android_bound) {
  // With android_bound false just the Android app_id line is left out. pr_review still names the
  // release profile, so setup finds a section with one missing binding instead of no section at
  // all.
  std::string out = projectOnly() +
                    "build:\n"
                    "    framework: react_native\n"
                    "    profiles:\n"
                    "        release:\n"
                    "            ios:\n"
                    "                app_id: " +
                    kIOSApp +
                    "\n"
                    "                build_commands:\n"
                    "                    - make ios\n"
                    "                output_path: out/app.ipa\n"
                    "            android:\n";
  // Has to be added right after the "android:" line and at the depth of build_commands, or the id
  // would land outside the Android recipe.
  if (android_bound) out += std::string("                app_id: ") + kAndroidApp + "\n";
  out +=
      "                build_commands:\n"
      "                    - make android\n"
      "                output_path: out/app.apk\n"
      "pr_review:\n"
      "    build:\n"
      "        kind: tamso\n"
      "        profile: release\n";
  return out;
}

// Shared setting of the tests: a worktree whose origin is Acme/Shop, a GitHub App granted that
// repository, and empty app and configuration stores. Each test adds its own config file, stored
// project and apps, then either drives a PtySession by hand or lets RunTamso play prepared steps.
// Results are read from three places: the terminal output, the file in the worktree and the
// requests svc_ recorded.
class GithubSetupTest : public ::testing::Test {
 protected:
  GithubSetupTest()
      : org_(ServeSampleOrganisation(svc_)),
        app_(svc_, org_.api_key),
        apps_(svc_, org_),
        store_(svc_, org_.api_key, "Acme", "Shop", setupAnyHash) {
    // The remote is what ties the worktree to a repository; the ungranted case changes just this
    // URL. The grant below is in lower case while the URL says Acme/Shop, so the two have to match
    // regardless of case.
    tree_.Git({"remote", "add", "origin", "https://github.com/Acme/Shop.git"});
    app_.ConnectAfter(1);
    app_.Grant("acme", "shop");
  }

  // Defaults for an interactive run from the worktree root, with the API key passed in the
  // environment. Tests change the returned copy (pty, stdin_data, unset, steps) before running it.
  RunOptions options(std::vector<std::string> args = {"github", "setup"}) {
    return RunOptions{.args = std::move(args),
                      .env = {{"TAMSO_API_KEY", org_.api_key}},
                      .service = &svc_,
                      .cwd = tree_.root(),
                      .timeout = std::chrono::milliseconds(60000),
                      .pty = true,
                      .rows = 40,
                      .cols = 160};
  }
  // The worktree is a temporary directory, so the name is taken from its last path component. The
  // command builds its suggested app name from the same component, as in "<name> android".
  std::string projectName() const {
    return std::filesystem::path(tree_.root()).filename().string();
  }

  FakeService svc_;
  SampleOrganisation org_;
  FakeGithubApp app_;
  FakeApps apps_;
  FakeProjectConfigurations store_;
  TempWorktree tree_;
};

TEST_F(GithubSetupTest, WithoutATerminalItRefusesNamingTheCommandsThatDoTheWork) {
  // Also when the section is already complete: nothing is asked, sent or written.
  tree_.WriteConfig(profileConfig(true));
  store_.Add({.project_id = kSetupProjectID});
  const std::string before = tree_.Read(".tamso/config.yaml");
  // Run once with nothing on standard input and once with a piped "y", to show that a piped answer
  // does not stand in for a terminal.
  for (const std::string& stdin_data : {std::string(), std::string("y\n")}) {
    // The directory is given with -C because the refusal must repeat it in the commands it
    // suggests, so that they work from any directory.
    RunOptions opts = options({"-C", tree_.root(), "github", "setup"});
    opts.pty = false;
    opts.stdin_data = stdin_data;
    RunResult r = RunTamso(opts);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err,
                HasSubstr("Error: tamso github setup requires an interactive terminal; edit "
                          "the project config directly, run \"tamso -C " +
                          tree_.root() + " config validate\", then run \"tamso -C " + tree_.root() +
                          " config push\" or commit the designated file when "
                          "Git-managed\n"));
  }
  // Zero requests to either endpoint shows that the terminal check comes before the repository
  // lookup and the validation.
  EXPECT_EQ(svc_.Count("GET", kSetupRepositories), 0u);
  EXPECT_EQ(svc_.Count("POST", kSetupValidate), 0u);
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), before);
}

TEST_F(GithubSetupTest, ManualAuthorityPicksAndCreatesAppsThenWritesAndPublishes) {
  tree_.WriteConfig(projectOnly());
  store_.Add({.project_id = kSetupProjectID});
  apps_.Add({.id = kIOSApp, .name = "Shop iOS", .platform = "iOS"});

  // Driven by hand so the output can be examined between answers. Each prompt is awaited before
  // its keys are sent; keys sent early could be taken by the wrong question.
  PtySession term(TamsoBinary(), options());
  // Without build profiles only the platform question is asked.
  ASSERT_TRUE(term.WaitForText("Which platforms will CI upload to Tamso?")) << term.Output();
  // Checked while the platform question is on screen, when a question about the kind of build
  // asked before it would already be in the output.
  EXPECT_THAT(term.Output(), Not(HasSubstr("How should pull request builds be produced?")));
  // The menu lists iOS, Android, then both, so two Downs reach the third entry. Other tests use
  // the same order: a bare Enter picks iOS and one Down picks Android.
  term.Send(keys::kDown + keys::kDown + keys::kEnter);  // iOS and Android
  // The iOS app first: the existing one.
  ASSERT_TRUE(term.WaitForText("Shop iOS (iOS)")) << term.Output();
  // The existing app is not the entry first highlighted; one Down moves to it.
  term.Send(keys::kDown + keys::kEnter);
  // Then Android: none exists, so one named after the project is created.
  ASSERT_TRUE(term.WaitForText("Name [" + projectName() + " android]:")) << term.Output();
  // An empty answer takes the name shown in brackets, which the creation request below has to
  // carry.
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Publish this complete project configuration to Tamso? [Y/n]"))
      << term.Output();
  EXPECT_THAT(term.Output(), HasSubstr("Project: Acme/Shop (.)"));
  EXPECT_THAT(term.Output(), HasSubstr("CI uploads for iOS and Android"));
  term.Send(keys::kEnter);  // empty answer: yes
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();

  // The request log: the iOS list, the Android list, then the creation.
  auto lists = svc_.Requests("GET", "/api/v1/apps/");
  // One list request for each chosen platform, iOS first. The query spells the platforms "iOS" and
  // "Android", while the config keys are "ios" and "android".
  ASSERT_EQ(lists.size(), 2u) << svc_.Describe();
  EXPECT_EQ(lists[0].Query("platform"), "iOS");
  EXPECT_EQ(lists[1].Query("platform"), "Android");
  auto creates = svc_.Requests("POST", "/api/v1/apps/");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].Json()["name"], projectName() + " android");
  std::string created;
  for (const FakeApp& a : apps_.All()) {
    if (a.id != kIOSApp) created = a.id;
  }
  // Stops here when no app was created: an empty string is a substring of any text, so the check
  // of the written file below would pass without proving anything.
  ASSERT_FALSE(created.empty());

  const std::string written = tree_.Read(".tamso/config.yaml");
  EXPECT_THAT(written, HasSubstr("ci_upload_to_tamso"));
  EXPECT_THAT(written, HasSubstr(kIOSApp));
  EXPECT_THAT(written, HasSubstr(created));
  EXPECT_THAT(r.out, HasSubstr("Updated " + tree_.Path(".tamso/config.yaml")));
  EXPECT_THAT(r.out, HasSubstr("Published the complete project configuration"));

  // What was published is the completed section, with nothing more in it.
  json published = json::parse(store_.Get(kSetupProjectID)->configuration);
  // Compares the whole section for equality, so an extra or missing key fails. The
  // proof_of_changes part must be filled in although no prompt answered above concerns it.
  EXPECT_EQ(published["pr_review"],
            json({{"build",
                   {{"kind", "ci_upload_to_tamso"},
                    {"app_ids", {{"ios", kIOSApp}, {"android", created}}}}},
                  {"proof_of_changes", {{"enabled", true}, {"harness", {{"kind", "tamso"}}}}}}))
      << published.dump();
  auto validations = svc_.Requests("POST", kSetupValidate);
  // Exactly one validation, and its section equals the published one: what was checked is what was
  // sent.
  ASSERT_EQ(validations.size(), 1u);
  EXPECT_EQ(validations[0].Json()["configuration"]["pr_review"], published["pr_review"]);
  EXPECT_EQ(validations[0].Json()["locator"]["repository_relative_project_root"], ".");
}

TEST_F(GithubSetupTest, GitManagedWithAMissingAppOnlyWritesTheFileForCommit) {
  tree_.WriteConfig(profileConfig(false));
  store_.Add(gitManaged());
  apps_.Add({.id = kAndroidApp, .name = "Shop Android", .platform = "Android"});

  PtySession term(TamsoBinary(), options());
  // Only the Android app is asked for; the section's build mode stays.
  ASSERT_TRUE(term.WaitForText("Shop Android (Android)")) << term.Output();
  // One Down reaches the existing Android app, as with the iOS list in the manual case.
  term.Send(keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Write this complete project configuration for commit? [Y/n]"))
      << term.Output();
  EXPECT_THAT(term.Output(), HasSubstr("Tamso profile release"));
  term.Send("y" + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, Not(HasSubstr("Which platforms")));
  EXPECT_THAT(r.out, Not(HasSubstr("How should pull request builds be produced?")));
  // A single list request: the iOS recipe is already bound, so its apps are not fetched.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/apps/").size(), 1u);

  // The file started without this id, since profileConfig(false) leaves it out; finding it now
  // proves the choice was written.
  EXPECT_EQ(tree_.Read(".tamso/config.yaml").find(kAndroidApp) != std::string::npos, true);
  EXPECT_THAT(r.out, HasSubstr("Prepared the default-branch configuration for commit"));
  EXPECT_THAT(r.out, HasSubstr("Run \"tamso config validate\", then commit the designated "
                               ".tamso/config.yaml."));
  // With Git as the authority, the confirmation leads to a local write and no PUT, and the stored
  // copy stays as seeded.
  EXPECT_EQ(svc_.Count("PUT", kSetupReplace), 0u);
  EXPECT_EQ(store_.Get(kSetupProjectID)->configuration, gitManaged().configuration);
}

TEST_F(GithubSetupTest, GitManagedAndCompleteIsReadyWithoutAQuestion) {
  tree_.WriteConfig(profileConfig(true));
  const std::string before = tree_.Read(".tamso/config.yaml");

  // Git-managed and complete: no question, nothing changed or published.
  store_.Add(gitManaged());
  const std::string published = store_.Get(kSetupProjectID)->configuration;
  // No steps are given, so a prompt would get no answer here.
  RunResult ready = RunTamso(options());
  ASSERT_EQ(ready.exit_code, 0) << ready.Describe();
  EXPECT_THAT(ready.out, HasSubstr("The local pr_review configuration is already complete."));
  EXPECT_THAT(ready.out, HasSubstr("The default-branch configuration is ready"));
  EXPECT_THAT(ready.out, Not(HasSubstr("[Y/n]")));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), before);
  EXPECT_EQ(svc_.Count("PUT", kSetupReplace), 0u);
  EXPECT_EQ(store_.Get(kSetupProjectID)->configuration, published);
}

TEST_F(GithubSetupTest, ManualAuthorityAndACompleteSectionStillAsksThenPublishesAsIs) {
  tree_.WriteConfig(profileConfig(true));
  const std::string before = tree_.Read(".tamso/config.yaml");
  store_.Add({.project_id = kSetupProjectID});
  RunOptions opts = options();
  // The confirmation is the one step: a complete section removes the app questions, but manual
  // authority still needs consent to publish.
  opts.steps = {{"Publish this complete project configuration to Tamso? [Y/n]", keys::kEnter}};
  RunResult r = RunTamso(opts);
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // "Updated" is printed when the file is rewritten, so its absence, with the equal file contents
  // below, shows that publishing alone took place.
  EXPECT_THAT(r.out, Not(HasSubstr("Updated ")));
  EXPECT_THAT(r.out, HasSubstr("Published the complete project configuration"));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), before);
  EXPECT_EQ(
      json::parse(store_.Get(kSetupProjectID)->configuration)["pr_review"]["build"]["profile"],
      "release");
  // Apps that are already bound are not looked up, which is why this test seeds none in apps_.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/apps/"), 0u);
}

TEST_F(GithubSetupTest, DecliningWritesAndPublishesNothing) {
  tree_.WriteConfig(projectOnly());
  store_.Add({.project_id = kSetupProjectID});
  apps_.Add({.id = kIOSApp, .name = "Shop iOS", .platform = "iOS"});
  const std::string before = tree_.Read(".tamso/config.yaml");
  RunOptions opts = options();
  // Enter on the first menu entry chooses iOS alone, so one app question follows. The refusal
  // comes last, after an app was picked, to show that the earlier answers were not saved along the
  // way.
  opts.steps = {{"Which platforms will CI upload to Tamso?", keys::kEnter},
                {"Shop iOS (iOS)", keys::kDown + keys::kEnter},
                {"[Y/n]", "n" + keys::kEnter}};
  RunResult r = RunTamso(opts);
  // Declining is a normal outcome and exits 0, unlike the refusals, which exit 1.
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, HasSubstr("GitHub setup cancelled; the local configuration was not changed."));
  EXPECT_EQ(tree_.Read(".tamso/config.yaml"), before);
  EXPECT_EQ(svc_.Count("PUT", kSetupReplace), 0u);
  EXPECT_EQ(store_.Get(kSetupProjectID)->configuration, "");
}

TEST_F(GithubSetupTest, AnUngrantedRepositoryFailsBeforeAnyQuestion) {
  tree_.WriteConfig(projectOnly());
  store_.Add({.project_id = kSetupProjectID});
  // The fixture grants only acme/shop, so pointing origin at Acme/Web is enough to make the
  // repository inaccessible.
  tree_.Git({"remote", "set-url", "origin", "https://github.com/Acme/Web.git"});
  RunResult r = RunTamso(options());
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // On a pseudo-terminal the error text is looked for in out; the run without a terminal finds its
  // error in err.
  EXPECT_THAT(r.out, HasSubstr("the Tamso GitHub App cannot access Acme/Web; grant that "
                               "repository, then retry"));
  EXPECT_THAT(r.out, Not(HasSubstr("Which platforms")));
  EXPECT_EQ(svc_.Count("POST", kSetupValidate), 0u);
}

TEST_F(GithubSetupTest, AValidationRefusalNamesSetupAsTheRetry) {
  tree_.WriteConfig(profileConfig(true));
  store_.Add({.project_id = kSetupProjectID});
  // The reply's error text is just "no", so the long message expected below has to be chosen from
  // the code field.
  svc_.On("POST", kSetupValidate,
          Reply::Json({{"code", "referenced_workflow_not_available"}, {"error", "no"}}, 422));
  RunResult r = RunTamso(options());
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Tamso rejected a workflow_id reference because it is not "
                               "available to this organization; run \"tamso workflow list\", "
                               "repair the reference in .tamso/config.yaml, then run \"tamso "
                               "config validate\" and retry \"tamso github setup\""));
  // No confirmation appears, so validation happens before the user is asked to publish, and a
  // rejected configuration never reaches that question.
  EXPECT_THAT(r.out, Not(HasSubstr("[Y/n]")));
  EXPECT_EQ(svc_.Count("PUT", kSetupReplace), 0u);
}

TEST_F(GithubSetupTest, ANestedProjectIsBoundAtItsRepositoryRelativeRoot) {
  // The only config file lies below the repository root, and the stored project has the matching
  // root. The relative -C is resolved from the worktree root, the run's working directory.
  tree_.Write("apps/mobile/.tamso/config.yaml", projectOnly());
  store_.Add({.project_id = kSetupProjectID, .root = "apps/mobile"});
  RunOptions opts = options({"-C", "apps/mobile", "github", "setup"});
  // One Down selects Android alone. No Android app exists, so the name question comes directly,
  // and its default uses the project directory "mobile", not the worktree's name.
  opts.steps = {{"Which platforms will CI upload to Tamso?", keys::kDown + keys::kEnter},
                {"Name [mobile android]:", keys::kEnter},
                {"[Y/n]", keys::kEnter}};
  RunResult r = RunTamso(opts);
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, HasSubstr("Project: Acme/Shop (apps/mobile)"));
  EXPECT_THAT(r.out, HasSubstr("Updated " + tree_.Path("apps/mobile/.tamso/config.yaml")));
  auto replaced = svc_.Requests("PUT", kSetupReplace);
  ASSERT_EQ(replaced.size(), 1u) << svc_.Describe();
  // The locator carries the path from the repository root, where a project at the top sends ".".
  EXPECT_EQ(replaced[0].Json()["locator"]["repository_relative_project_root"], "apps/mobile");
  EXPECT_EQ(json::parse(store_.Get(kSetupProjectID)->configuration)["pr_review"]["build"]["kind"],
            "ci_upload_to_tamso");
}

TEST_F(GithubSetupTest, TelemetryRecordsTheOutcome) {
  svc_.On("POST", kSetupTelemetry, Reply::Json({{"ok", true}}));
  // Returns the properties of the last event in the nth telemetry batch, counting from 1. It waits
  // for the batch to arrive, and gives an empty object when there is none, so the lookups yield
  // null and the comparisons fail instead of indexing past the end. It counts on one batch per
  // run: runs 1, 2 and 3 are read as batches 1, 2 and 3.
  auto completion = [&](size_t nth) {
    EXPECT_TRUE(svc_.WaitForCount("POST", kSetupTelemetry, nth)) << svc_.Describe();
    auto batches = svc_.Requests("POST", kSetupTelemetry);
    if (batches.size() < nth) return json::object();
    json events = batches[nth - 1].Json()["events"];
    return events.empty() ? json::object() : events.back()["properties"];
  };
  tree_.WriteConfig(profileConfig(true));
  store_.Add({.project_id = kSetupProjectID});

  RunOptions refused = options();
  refused.pty = false;
  // Removed from the child's environment so that the run reports telemetry; each of the three runs
  // needs this.
  refused.unset = {"TAMSO_TELEMETRY_DISABLED"};
  RunResult r = RunTamso(refused);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  json failed = completion(1);
  EXPECT_EQ(failed["domain"], "github_setup") << failed.dump();
  EXPECT_EQ(failed["domain_status"], "failed");

  // The section is complete, so the confirmation is the one question. Declining leaves the file
  // and the store as they were, which lets the third run start from the same state and be asked
  // again.
  RunOptions declined = options();
  declined.unset = {"TAMSO_TELEMETRY_DISABLED"};
  declined.steps = {{"[Y/n]", "n" + keys::kEnter}};
  r = RunTamso(declined);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json d = completion(2);
  EXPECT_EQ(d["domain"], "github_setup") << d.dump();
  EXPECT_EQ(d["domain_status"], "declined");

  RunOptions published = options();
  published.unset = {"TAMSO_TELEMETRY_DISABLED"};
  published.steps = {{"[Y/n]", keys::kEnter}};
  r = RunTamso(published);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(completion(3)["domain_status"], "published");
}

}  // namespace
}  // namespace tamso::harness
