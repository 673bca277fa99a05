// The choice of profile and platform of a build, the flag rules of the cloud
// and local roads, and the compare-and-swap save of an app binding into the
// project configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command.h"
#include "cmd/build/build_app_choice.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/project_build.h"
#include "config/config_error.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

using harness::TempWorktree;
using ::testing::HasSubstr;

// The layout matters to the cases below. beta is written before alpha, so a sorted prompt can be
// told from file order. Just beta has an ios recipe, so ios alone decides the profile, while
// android exists in both and is ambiguous. beta's android recipe carries an app_id; beta's ios and
// alpha's android recipes have none.
constexpr char kConfig[] =
    "project:\n  id: 7d444840-9dc0-11d1-b245-5ffdce74fad2\nbuild:\n  framework: react_native\n"
    "  profiles:\n"
    "    beta:\n"
    "      ios:\n        build_commands: [\"make ios\"]\n        output_path: out/App.app\n"
    "      android:\n        app_id: 9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d\n"
    "        build_commands: [\"make apk\"]\n        output_path: out/app.apk\n"
    "    alpha:\n"
    "      android:\n        build_commands: [\"make alpha\"]\n        output_path: out/a.apk\n";

TEST(BuildInvocation, PromptsForTheProfileThenThePlatform) {
  TempWorktree repo(kConfig);
  std::vector<std::string> asked;
  // Stands in for the terminal prompt: it notes the title with the offered values and answers with
  // an index and the matching value. at(1) throws if fewer than two options are offered.
  buildSelect select = [&](std::string_view title, const std::vector<buildSelectOption>& options,
                           int def) -> base::Result<std::pair<int, std::string>> {
    // The preselected entry is the first one in both prompts.
    EXPECT_EQ(def, 0);
    std::string line(title);
    for (const auto& o : options)
      line += " " + o.Value;
    asked.push_back(line);
    // The second choice each time: beta, then android.
    return std::make_pair(1, options.at(1).Value);
  };
  // The third and fourth arguments are the profile and the platform. Both are empty here and
  // prompting is allowed, so each has to be asked for.
  auto inv = resolveBuildInvocation(repo.root(), "", "", "", true, select);
  ASSERT_TRUE(inv.ok()) << inv.error().text();
  // Profiles are offered in name order although the file lists beta first, and ios comes before
  // android. The platform prompt depends on the profile chosen just before.
  EXPECT_EQ(asked, (std::vector<std::string>{"Select build profile: alpha beta",
                                             "Select build platform: ios android"}));
  EXPECT_EQ(inv->Profile, "beta");
  EXPECT_EQ(inv->Platform, "android");
  EXPECT_EQ(inv->SelectionSource, "prompted");
  EXPECT_EQ(inv->AppID, "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d");
  // The invocation keeps the exact bytes it was resolved from; saveBuildAppBinding compares them
  // with the file later.
  EXPECT_EQ(inv->OriginalConfigBytes, repo.Read(".tamso/config.yaml"));
  EXPECT_EQ(inv->Recipe.OutputPath.value_or(""), "out/app.apk");
  EXPECT_FALSE(inv->BuildDefinitionHash.empty());

  auto cancelled = resolveBuildInvocation(
      repo.root(), "", "", "", true,
      [](std::string_view, const std::vector<buildSelectOption>&,
         int) -> base::Result<std::pair<int, std::string>> { return base::Error("EOF"); });
  // An error from the selector stops the resolution and gets the prefix "build selection: ".
  EXPECT_EQ(cancelled.error().text(), "build selection: EOF");
}

TEST(BuildInvocation, ResolvesOrRefusesWithoutAPrompt) {
  TempWorktree repo(kConfig);
  // Prompting is off and the selector is empty, so each call in this test has to settle or fail
  // without asking.
  auto explicit_pair = resolveBuildInvocation(repo.root(), "", "beta", "ios", false, {});
  ASSERT_TRUE(explicit_pair.ok()) << explicit_pair.error().text();
  EXPECT_EQ(explicit_pair->SelectionSource, "explicit");
  // A recipe without an app_id resolves normally and leaves AppID empty; that is no error.
  EXPECT_EQ(explicit_pair->AppID, "");

  // Naming just the platform is enough when a single profile has it. The source still counts as
  // "explicit", since nothing was prompted.
  auto inferred = resolveBuildInvocation(repo.root(), "", "", "ios", false, {});
  ASSERT_TRUE(inferred.ok());
  EXPECT_EQ(inferred->Profile, "beta");
  EXPECT_EQ(inferred->SelectionSource, "explicit");

  // Both profiles build android, so the error names the missing flag and lists the candidates in
  // the order a prompt would show them.
  auto ambiguous = resolveBuildInvocation(repo.root(), "", "", "android", false, {});
  EXPECT_EQ(ambiguous.error().text(),
            "multiple build choices require --profile (available: alpha, beta)");
  auto platform = resolveBuildInvocation(repo.root(), "", "beta", "", false, {});
  EXPECT_EQ(platform.error().text(),
            "multiple build choices require --platform (available: ios, android)");
  auto unknown = resolveBuildInvocation(repo.root(), "", "nope", "", false, {});
  ASSERT_FALSE(unknown.ok());
  // A profile that does not exist is a ConfigError with a code, unlike the plain-text errors for
  // ambiguous choices.
  const config::ConfigError* ce = config::AsConfigError(unknown.error());
  ASSERT_TRUE(ce);
  EXPECT_EQ(ce->Code, "unknown_or_ineligible_profile");
}

TEST(BuildInvocation, AppBindingIsSavedOnlyOverTheBytesRead) {
  TempWorktree repo(kConfig);
  // alpha's android recipe has no app_id, so the save has to add one rather than replace one.
  auto inv = resolveBuildInvocation(repo.root(), "", "alpha", "android", false, {});
  ASSERT_TRUE(inv.ok()) << inv.error().text();
  const std::string app = "1b2c3d4e-0000-4000-8000-000000000009";
  ASSERT_TRUE(saveBuildAppBinding(*inv, app).ok());
  const std::string saved = repo.Read(".tamso/config.yaml");
  EXPECT_THAT(saved, HasSubstr(app));
  // The rest of the configuration survives the rewrite.
  EXPECT_THAT(saved, HasSubstr("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d"));
  EXPECT_THAT(saved, HasSubstr("make ios"));
  // Resolving again reads the file from disk, which shows that the new id landed in the alpha
  // android recipe and not just somewhere in the text.
  auto reread = resolveBuildInvocation(repo.root(), "", "alpha", "android", false, {});
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->AppID, app);

  // The stale invocation still holds the first bytes: its save is refused and
  // the file keeps the newer content.
  auto again = saveBuildAppBinding(*inv, "1b2c3d4e-0000-4000-8000-00000000000a");
  ASSERT_FALSE(again.ok());
  const config::ConfigError* ce = config::AsConfigError(again.error());
  ASSERT_TRUE(ce) << again.error().text();
  EXPECT_EQ(ce->Code, "config_changed_before_write");
  // Comparing the whole file shows that the refused save wrote nothing at all.
  EXPECT_EQ(repo.Read(".tamso/config.yaml"), saved);

  // Copied from the fresh invocation, whose bytes match the file. The saves below therefore fail
  // on the missing profile or recipe and not on changed content.
  projectBuildInvocation missing = *reread;
  missing.Profile = "gone";
  EXPECT_EQ(saveBuildAppBinding(missing, app).error().text(),
            "selected build profile is unavailable");
  missing.Profile = "alpha";
  // alpha exists but has no ios recipe, which is a separate error from an unknown profile.
  missing.Platform = "ios";
  EXPECT_EQ(saveBuildAppBinding(missing, app).error().text(),
            "selected iOS build recipe is unavailable");
}

// The order of the checks shows in the last two cases: both are local builds on "windows", yet
// they report the --detach and --platform errors, not the Windows one. A plain local build there
// gets the Windows text, and a remote one is accepted.
TEST(BuildFlags, TheLocalRoadIsRefusedOnWindowsAfterItsFlagRules) {
  const std::string windows =
      "local builds are not supported on Windows; use `tamso build --remote` or upload an "
      "existing artifact with `tamso build upload --file` or `tamso build upload --url`";
  struct Case {
    projectBuildOptions opts;
    bool remote;
    // The host is passed in as a word, so the Windows rule can be tested on another system.
    std::string_view host;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{}, false, "windows", windows},
      {{}, true, "windows", ""},
      {{}, false, "linux", ""},
      {{.detach = true},
       false,
       "windows",
       "--detach is only supported for cloud builds; omit --local or --remote=false"},
      {{.platform = "web"}, false, "windows", "--platform must be ios or android"},
  };
  cli::Command cmd({.use = "build"});
  for (const Case& c : cases) {
    base::Status st = validateBuildFlags(cmd, c.opts, c.remote, c.host);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << c.host << " " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << c.host << " " << c.error;
      EXPECT_EQ(st.error().text(), c.error);
    }
  }
  // Uses the constant of the machine the tests are built for, so this line expects a host that
  // supports local builds.
  EXPECT_TRUE(checkLocalBuildSupported(kBuildHostOS).ok());
}

}  // namespace
}  // namespace tamso::cmd
