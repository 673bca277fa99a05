// `tamso init` through the real binary in real git worktrees: the files it
// writes without prompts, the checks that stop it, the scheme overrides, the
// re-runs with --force and --detect, and the wizard on a pseudo-terminal
// against the stand-in, ending in the hand-over to `tamso dev`.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "config/authored_config.h"
#include "support/fake_apps.h"
#include "support/fake_browser.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/scratch_mount.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kGitignore[] =
    "# Most files in .tamso are local runtime state.\n"
    "# Only the shared project config and test definitions belong in git.\n"
    "*\n"
    "\n"
    "# Keep this file itself.\n"
    "!.gitignore\n"
    "\n"
    "# Shared Tamso project files.\n"
    "!config.yaml\n"
    "!tests/\n"
    "!tests/**\n"
    "\n"
    "# A test file's write in progress.\n"
    "tests/**/.*.tmp-*\n";

// The configuration of an Xcode project whose one scheme is Shop, with the
// project id in place of @ID@.
constexpr char kXcodeConfig[] =
    "project:\n"
    "    id: @ID@\n"
    "session:\n"
    "    idle_timeout_seconds: 1800\n"
    "build:\n"
    "    framework: ios\n"
    "    profiles:\n"
    "        development:\n"
    "            ios:\n"
    "                build_commands:\n"
    "                    - xcodebuild -project Shop.xcodeproj -scheme @SCHEME@ -configuration "
    "Debug -sdk iphonesimulator -destination 'generic/platform=iOS Simulator' -derivedDataPath "
    "build\n"
    "                output_path: build/Build/Products/Debug-iphonesimulator/*.app\n";

constexpr char kInitProjectID[] = "e8b1c2d3-4f5a-4b6c-8d7e-9f0a1b2c3d4e";

// The project id of the file, and the id as the file writes it (quoted when
// a reader could take it for a number).
std::string projectIDOf(const std::string& yaml) {
  std::smatch m;
  static const std::regex id("^project:\n    id: (\"?)([0-9a-f-]{36})\\1\n");
  return std::regex_search(yaml, m, id) ? m[2].str() : "";
}
std::string writtenProjectIDOf(const std::string& yaml) {
  std::smatch m;
  static const std::regex id("^project:\n    id: (\"?[0-9a-f-]{36}\"?)\n");
  return std::regex_search(yaml, m, id) ? m[1].str() : "";
}

// The file as PyYAML reads it, as JSON; nullopt when PyYAML is missing.
std::optional<json> readWithPyYAML(const std::string& path) {
  RunResult r =
      RunProgram("python3", {.args = {"-c",
                                      "import json, sys, yaml\n"
                                      "print(json.dumps(yaml.safe_load(open(sys.argv[1]))))",
                                      path}});
  if (r.exit_code != 0) return std::nullopt;
  return json::parse(r.out);
}

// How the wizard runs: TAMSO_API_KEY when set, the browser stand-in (first
// on PATH), HOME (empty: a fresh one) and the terminal's size.
struct wizardRun {
  std::string api_key;
  const FakeBrowser* browser = nullptr;
  std::string home;
  int rows = 50;
  int cols = 140;
};

class InitTest : public TamsoTest {
 protected:
  InitTest() {
    bin_.Write("xcodebuild",
               "#!/bin/sh\n"
               "[ \"$1\" = -list ] || exit 64\n"
               "printf 'Information about project \"Shop\":\\n    Targets:\\n        Shop\\n\\n"
               "    Schemes:\\n'\n"
               "for s in $(cat \"" +
                   bin_.Path("schemes") + "\"); do printf '        %s\\n' \"$s\"; done\n",
               0755);
    bin_.Write("schemes", "Shop\n");
    defaults_ = {.env = {{"PATH", bin_.path() + ":" + std::string(std::getenv("PATH"))}},
                 .timeout = std::chrono::seconds(60)};
  }

  // A worktree with an Xcode app in apps/shop.
  static std::map<std::string, std::string> xcodeApp() {
    return {{"apps/shop/Shop.xcodeproj/project.pbxproj", "// project\n"}};
  }

  RunResult runIn(const std::string& cwd, std::vector<std::string> args, RunOptions extra = {}) {
    extra.cwd = cwd;
    return run(std::move(args), std::move(extra));
  }

  // The fixture's PATH with the browser stand-in first (the run's own env
  // wins over the browser's PATH entry).
  std::map<std::string, std::string> browserPath(const FakeBrowser& browser) const {
    return {{"PATH", browser.bin_dir() + ":" + defaults_.env.at("PATH")}};
  }

  // `tamso init` on a terminal in the worktree's app (apps/shop).
  RunOptions wizard(const TempWorktree& wt, wizardRun w = {}) const {
    std::map<std::string, std::string> env;
    if (w.browser != nullptr) env = browserPath(*w.browser);
    if (!w.api_key.empty()) env["TAMSO_API_KEY"] = w.api_key;
    return runOptions({"init"}, {.env = std::move(env),
                                 .browser = w.browser,
                                 .home = std::move(w.home),
                                 .cwd = wt.Path("apps/shop"),
                                 .pty = true,
                                 .rows = w.rows,
                                 .cols = w.cols});
  }

  // The wizard's opening: the first choice of its menu, on to sign-in and
  // setup.
  static ::testing::AssertionResult continueToSetup(PtySession& term) {
    return choose(term, "Continue to authentication and setup");
  }
  // Signed in with a stored key: go on as that account.
  static ::testing::AssertionResult continueAs(PtySession& term, const std::string& email) {
    return choose(term, "Continue as " + email);
  }
  // Waits for the highlighted choice and takes it.
  static ::testing::AssertionResult choose(PtySession& term, const std::string& choice) {
    if (!term.WaitForText(choice)) {
      return ::testing::AssertionFailure() << "no \"" << choice << "\" in:\n" << term.Output();
    }
    term.Send(keys::kEnter);
    return ::testing::AssertionSuccess();
  }

  TempDir bin_{"tamso-init-bin-"};
};

// A .tamso that is a link to a folder outside the project is refused before
// anything is made through it.
TEST_F(InitTest, ALinkedTamsoFolderIsRefusedBeforeAnythingIsCreated) {
  TempWorktree wt({}, xcodeApp());
  TempDir outside;
  std::filesystem::create_symlink(outside.path(), wt.Path("apps/shop/.tamso"));
  RunResult r = runIn(wt.Path("apps/shop"), {"init", "-y"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr(".tamso is a symbolic link, not a folder of the project; nothing "
                               "was created"));
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()))
      << "made outside the project: "
      << std::filesystem::directory_iterator(outside.path())->path();
}

// A full disk: init names the file it could not write and the cause.
TEST_F(InitTest, AFullDiskNamesTheFileAndTheCause) {
  if (!CanMount()) GTEST_SKIP() << kNeedsRoot;
  TempWorktree wt({}, xcodeApp());
  const std::string tamso = wt.Path("apps/shop/.tamso");
  ScratchMount disk = ScratchMount::Tmpfs(tamso, 64 * 1024);
  ASSERT_TRUE(disk.mounted());
  std::filesystem::create_directories(tamso + "/tests");
  disk.FillLeaving(0);
  RunResult r = runIn(wt.Path("apps/shop"), {"init", "-y"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr(tamso + "/config.yaml could not be written: "));
  EXPECT_THAT(r.err, HasSubstr("no space left on device"));
  EXPECT_THAT(r.err, Not(HasSubstr("✓ Project config created")));
  EXPECT_FALSE(std::filesystem::exists(tamso + "/config.yaml"));
}

TEST_F(InitTest, WritesTheProjectInASubdirectoryWithoutPrompts) {
  TempWorktree wt({}, xcodeApp());
  RunResult r = runIn(wt.Path("apps/shop"), {"init", "-y"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();

  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  std::string id = projectIDOf(yaml);
  ASSERT_EQ(id.size(), 36u) << yaml;
  EXPECT_EQ(yaml,
            harness::ReplaceAll(harness::ReplaceAll(kXcodeConfig, "@ID@", writtenProjectIDOf(yaml)),
                                "@SCHEME@", "'Shop'"));
  EXPECT_EQ(wt.Read("apps/shop/.tamso/.gitignore"), kGitignore);
  EXPECT_TRUE(std::filesystem::is_directory(wt.Path("apps/shop/.tamso/tests")));
  EXPECT_FALSE(wt.Exists(".tamso"));  // not at the worktree root
  struct stat st {};
  ASSERT_EQ(::stat(wt.Path("apps/shop/.tamso/config.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Both readers take the file back.
  base::Result<config::AuthoredConfig> strict = config::ParseAuthoredConfig(yaml);
  ASSERT_TRUE(strict.ok()) << strict.error().text();
  EXPECT_EQ(strict->Project.ID, id);
  std::optional<json> py = readWithPyYAML(wt.Path("apps/shop/.tamso/config.yaml"));
  if (!py) GTEST_SKIP() << "python3-yaml is not installed";
  EXPECT_EQ((*py)["session"]["idle_timeout_seconds"], 1800);
  EXPECT_EQ((*py)["build"]["profiles"]["development"]["ios"]["build_commands"][0],
            "xcodebuild -project Shop.xcodeproj -scheme 'Shop' -configuration Debug -sdk "
            "iphonesimulator -destination 'generic/platform=iOS Simulator' -derivedDataPath build");

  EXPECT_THAT(r.err, HasSubstr("✓ Detected: Xcode\n"));
  EXPECT_THAT(r.err, HasSubstr("✓ Auto-selected Xcode scheme: Shop\n"));
  EXPECT_THAT(r.err, HasSubstr("✓ Project config created: .tamso/config.yaml\n"));
  EXPECT_THAT(r.err, HasSubstr("You can edit settings anytime in .tamso/config.yaml\n"));
  EXPECT_THAT(r.err, HasSubstr("✓ Project initialized!\n"));
  EXPECT_THAT(r.err, HasSubstr("  1. tamso auth login              # Authenticate\n"
                               "  2. tamso build                   # Build and upload\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Non-interactive shell detected")));
}

// Signed in, the closing steps of `init -y` begin with the build.
TEST_F(InitTest, SignedInNextStepsLeaveOutSigningIn) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  TempWorktree wt({}, xcodeApp());
  RunResult r =
      runIn(wt.Path("apps/shop"), {"init", "-y"}, {.env = {{"TAMSO_API_KEY", org.api_key}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("  1. tamso build                   # Build and upload\n"));
  EXPECT_THAT(r.err, HasSubstr("  3. tamso test run smoke-test     # Run it\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("tamso auth login")));
}

TEST_F(InitTest, WithoutATerminalRunsAsWithDashY) {
  TempWorktree wt({}, xcodeApp());
  bin_.Write("schemes", "Shop\nShopTests\n");
  RunResult r = runIn(wt.Path("apps/shop"), {"init"}, {.stdin_data = "1\n1\n"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Non-interactive shell detected; running init without prompts.\n"));
  EXPECT_THAT(r.err, HasSubstr("Multiple Xcode schemes found for ios; defaulting to Shop in "
                               "non-interactive mode\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("What would you like to do?")));
  EXPECT_THAT(r.err, Not(HasSubstr("Select scheme:")));
  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  EXPECT_EQ(yaml,
            harness::ReplaceAll(harness::ReplaceAll(kXcodeConfig, "@ID@", writtenProjectIDOf(yaml)),
                                "@SCHEME@", "'Shop'"));

  // No scheme found: the placeholder stays and nothing is asked.
  TempWorktree bare({}, xcodeApp());
  bin_.Write("schemes", "");
  RunResult none = runIn(bare.Path("apps/shop"), {"init"});
  ASSERT_EQ(none.exit_code, 0) << none.Describe();
  EXPECT_THAT(none.err, Not(HasSubstr("Enter scheme name")));
  EXPECT_THAT(bare.Read("apps/shop/.tamso/config.yaml"), HasSubstr("-scheme * -configuration"));
}

TEST_F(InitTest, UnknownProjectWritesOnlyProjectAndSession) {
  TempWorktree wt;
  RunResult r =
      runIn(wt.root(), {"init", "-y", "--project", "  E8B1C2D3-4F5A-4B6C-8D7E-9F0A1B2C3D4E "});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(wt.Read(".tamso/config.yaml"), std::string("project:\n    id: ") + kInitProjectID +
                                               "\nsession:\n    idle_timeout_seconds: 1800\n");
  EXPECT_THAT(r.err, HasSubstr("⚠ Could not detect build system\n"));
  EXPECT_THAT(r.err, HasSubstr("  2. tamso build --platform <ios|android>\n"));
}

TEST_F(InitTest, ChecksThatStopIt) {
  TempDir outside;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"bad project id first",
            {"init", "-y", "--project", "nope"},
            "Error: --project must be a UUID\n"},
           {"no worktree",
            {"init", "-y"},
            "Error: tamso init requires an active Git worktree before it can write project "
            "files: "},
           // The way forward, as the other commands give it.
           {"no worktree, the way forward",
            {"init", "-y"},
            "; for a new repository, run 'git init', then \"tamso init -y\"\n"},
       }) {
    RunResult r = runIn(outside.path(), c.args);
    EXPECT_EQ(r.exit_code, 1) << c.name << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name;
    EXPECT_FALSE(outside.Exists(".tamso")) << c.name;
  }
}

// The configuration stays as it is; the ignore rules that the folder lacks
// are written once, and ignore rules of the user's own are kept.
TEST_F(InitTest, AlreadyInitializedKeepsTheConfigurationAndRestoresMissingIgnoreRules) {
  const std::string yaml = std::string("project:\n    id: ") + kInitProjectID + "\n";
  TempWorktree wt(yaml);
  bool first = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "-y"},
        {"init", "--project", "f1b2c3d4-0000-4000-8000-000000000009"}}) {
    RunResult r = runIn(wt.root(), args);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("⚠ Project already initialized\n"));
    EXPECT_THAT(r.err, HasSubstr("Use --force to overwrite or --detect to re-run detection\n"));
    EXPECT_EQ(wt.Read(".tamso/config.yaml"), yaml);
    EXPECT_EQ(wt.Read(".tamso/.gitignore"), kGitignore);
    if (first) {
      EXPECT_THAT(r.err, HasSubstr("✓ Restored .tamso/.gitignore\n"));
    } else {
      EXPECT_THAT(r.err, Not(HasSubstr("Restored")));
    }
    first = false;
  }
  wt.Write(".tamso/.gitignore", "*\n");
  RunResult own = runIn(wt.root(), {"init", "-y"});
  EXPECT_EQ(own.exit_code, 0) << own.Describe();
  EXPECT_EQ(wt.Read(".tamso/.gitignore"), "*\n");
}

// A kill while `init -y` writes the project, then `init -y` again. The run is
// held where it reads the ignore rules before writing them: a FIFO in their
// place that the test keeps open for writing. Once it is killed, the FIFO goes
// and the project holds what such a kill leaves (the configuration, no ignore
// rules) with the temporary file of a killed write of them and the runtime
// state of a device command. The rerun writes the rules, removes the stale
// temporary file, and git then sees only the project's shared files.
TEST_F(InitTest, AKillDuringInitThenInit) {
  TempWorktree wt({}, xcodeApp());
  const std::string dir = wt.Path("apps/shop/.tamso");
  const std::string rules = dir + "/.gitignore";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::mkfifo(rules.c_str(), 0644), 0);
  const int held = ::open(rules.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  PtySession term(TamsoBinary(),
                  runOptions({"init", "-y"}, {.cwd = wt.Path("apps/shop"), .pty = true}));
  auto reading = [&] {
    std::error_code ec;
    const std::string fds = "/proc/" + std::to_string(term.pid()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      if (std::filesystem::read_symlink(fd.path(), ec) == rules) return true;
    }
    return false;
  };
  EXPECT_TRUE(WaitFor(reading, "init reads the ignore rules")) << term.Output();
  ASSERT_EQ(::kill(term.pid(), SIGKILL), 0);
  RunResult killed = term.Wait();
  EXPECT_EQ(killed.signal, SIGKILL) << killed.Describe();
  ::close(held);
  ASSERT_EQ(::unlink(rules.c_str()), 0);
  ASSERT_TRUE(wt.Exists("apps/shop/.tamso/config.yaml")) << killed.Describe();
  const std::string stale = dir + "/..gitignore.tmp-2290384157";
  wt.Write("apps/shop/.tamso/..gitignore.tmp-2290384157", "# Most files\n");
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= 2 * 24 * 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimes(stale.c_str(), times), 0);
  wt.Write("apps/shop/.tamso/device-sessions.json", "{\"sessions\": []}\n");

  RunResult again = runIn(wt.Path("apps/shop"), {"init", "-y"});
  EXPECT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.err, HasSubstr("⚠ Project already initialized\n"));
  EXPECT_EQ(wt.Read("apps/shop/.tamso/.gitignore"), kGitignore);
  EXPECT_FALSE(wt.Exists("apps/shop/.tamso/..gitignore.tmp-2290384157"));
  RunResult status = wt.Git({"status", "--porcelain", "--untracked-files=all"});
  EXPECT_EQ(status.out, "?? apps/shop/.tamso/.gitignore\n?? apps/shop/.tamso/config.yaml\n")
      << status.Describe();
}

TEST_F(InitTest, LegacyAndInvalidFilesFailEvenWithForce) {
  TempWorktree legacy(
      "project:\n  id: e8b1c2d3-4f5a-4b6c-8d7e-9f0a1b2c3d4e\n  name: Shop\n"
      "build:\n  system: xcode\n");
  TempWorktree broken("project: [\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "-y"}, {"init", "-y", "--force"}}) {
    RunResult r = runIn(legacy.root(), args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: existing .tamso/config.yaml uses the legacy format; run "
                                 "tamso config migrate before tamso init\n"));
    RunResult b = runIn(broken.root(), args);
    EXPECT_EQ(b.exit_code, 1) << b.Describe();
    EXPECT_THAT(b.err, HasSubstr("Error: existing .tamso/config.yaml is invalid: "));
  }
}

// An existing file that cannot be read stops init with its path and the
// reason. Root reads a file of any mode, so that case runs for other users
// only; a directory in the file's place fails for every user.
TEST_F(InitTest, AnUnreadableExistingFileNamesItsPathAndTheReason) {
  TempWorktree locked("project:\n  name: Shop\n");
  TempWorktree directory;
  std::filesystem::create_directories(directory.Path(".tamso/config.yaml"));
  struct Case {
    const TempWorktree* tree;
    std::string reason;
  };
  std::vector<Case> cases = {{&directory, "not a regular file"}};
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(locked.Path(".tamso/config.yaml").c_str(), 0), 0);
    cases.push_back({&locked, "permission denied"});
  }
  for (const Case& c : cases) {
    RunResult r = runIn(c.tree->root(), {"init", "-y"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: read existing config: read " +
                                 c.tree->Path(".tamso/config.yaml") + ": " + c.reason + "\n"))
        << r.Describe();
  }
}

TEST_F(InitTest, NestedProjectsStopItUnlessForced) {
  TempWorktree wt;
  wt.Write("apps/shop/.tamso/config.yaml",
           std::string("project:\n    id: ") + kInitProjectID + "\n");
  RunResult r = runIn(wt.root(), {"init", "-y"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("✗ Tamso projects already exist below this directory:\n"));
  EXPECT_THAT(r.err, HasSubstr("  tamso -C " + wt.Path("apps/shop") + " config path\n"));
  EXPECT_THAT(r.err, HasSubstr("Use --force to initialize a separate project here anyway.\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: nested Tamso project found in " + wt.Path("apps/shop") +
                               "; not initializing at " + wt.root() + "\n"));
  EXPECT_FALSE(wt.Exists(".tamso"));

  RunResult forced = runIn(wt.root(), {"init", "-y", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_TRUE(wt.Exists(".tamso/config.yaml"));
}

TEST_F(InitTest, XcodeSchemeFlag) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"--xcode-scheme", "ios"},
            "Error: invalid --xcode-scheme \"ios\" (expected <platform_key>=<scheme>)\n"},
           {{"--xcode-scheme", "ios="},
            "Error: invalid --xcode-scheme \"ios=\": scheme cannot be empty\n"},
           {{"--xcode-scheme", "=App"},
            "Error: invalid --xcode-scheme \"=App\": platform key cannot be empty\n"},
           {{"--xcode-scheme", "ios=A,tv=B"},
            "Error: unknown build platform key \"tv\" in --xcode-scheme (available: ios)\n"},
       }) {
    TempWorktree wt({}, xcodeApp());
    std::vector<std::string> args = {"init", "-y"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = runIn(wt.Path("apps/shop"), args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_FALSE(wt.Exists("apps/shop/.tamso")) << c.error;
  }

  TempWorktree wt({}, xcodeApp());
  RunResult r =
      runIn(wt.Path("apps/shop"), {"init", "-y", "--xcode-scheme", "ios=Shop's App=Debug"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  base::Result<config::AuthoredConfig> strict = config::ParseAuthoredConfig(yaml);
  ASSERT_TRUE(strict.ok()) << strict.error().text() << yaml;
  EXPECT_EQ(
      strict->Build->Profiles.at("development").IOS->BuildCommands->front().Command,
      "xcodebuild -project Shop.xcodeproj -scheme 'Shop'\\''s App=Debug' -configuration Debug "
      "-sdk iphonesimulator -destination 'generic/platform=iOS Simulator' -derivedDataPath "
      "build");
}

TEST_F(InitTest, ForceAndDetectOnAnExistingProject) {
  const std::string existing =
      std::string("project:\n    id: ") + kInitProjectID +
      "\n"
      "session:\n    idle_timeout_seconds: 600\n"
      "build:\n    framework: ios\n    profiles:\n"
      "        development:\n            ios:\n"
      "                app_id: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n"
      "                build_commands:\n"
      "                    - make old\n"
      "                output_path: old/App.app\n"
      "pr_review:\n    build:\n        kind: ci_upload_to_tamso\n        app_ids:\n"
      "            ios: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n";
  std::map<std::string, std::string> files = xcodeApp();
  files["apps/shop/.tamso/config.yaml"] = existing;
  files["apps/shop/.tamso/.gitignore"] = "# mine\nscratch/\n";

  TempWorktree detect({}, files);
  RunResult d = runIn(detect.Path("apps/shop"), {"init", "-y", "--detect"});
  ASSERT_EQ(d.exit_code, 0) << d.Describe();
  EXPECT_EQ(detect.Read("apps/shop/.tamso/config.yaml"),
            std::string("project:\n    id: ") + kInitProjectID +
                "\n"
                "session:\n    idle_timeout_seconds: 600\n"
                "build:\n    framework: ios\n    profiles:\n"
                "        development:\n            ios:\n"
                "                app_id: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n"
                "                build_commands:\n"
                "                    - xcodebuild -project Shop.xcodeproj -scheme 'Shop' "
                "-configuration Debug -sdk iphonesimulator -destination 'generic/platform=iOS "
                "Simulator' -derivedDataPath build\n"
                "                output_path: build/Build/Products/Debug-iphonesimulator/*.app\n"
                "pr_review:\n    build:\n        kind: ci_upload_to_tamso\n        app_ids:\n"
                "            ios: d7a2e941-5b3c-4f6d-8e1a-2c4b6d8f0a13\n");
  // The user's ignore lines stay; the missing rules follow them.
  EXPECT_EQ(detect.Read("apps/shop/.tamso/.gitignore"),
            "# mine\nscratch/\n\n# Shared Tamso project files.\n*\n!.gitignore\n!config.yaml\n"
            "!tests/\n!tests/**\ntests/**/.*.tmp-*\n");
  int backups = 0;
  for (const auto& e : std::filesystem::directory_iterator(detect.Path("apps/shop/.tamso"))) {
    backups += e.path().filename().string().find("config.yaml.bak.") == 0;
  }
  EXPECT_EQ(backups, 1);
  // Detecting again finds nothing to change: the file stays, and no further
  // backup is made.
  const std::string detected = detect.Read("apps/shop/.tamso/config.yaml");
  for (int again = 0; again < 2; ++again) {
    RunResult same = runIn(detect.Path("apps/shop"), {"init", "-y", "--detect"});
    ASSERT_EQ(same.exit_code, 0) << same.Describe();
  }
  EXPECT_EQ(detect.Read("apps/shop/.tamso/config.yaml"), detected);
  backups = 0;
  for (const auto& e : std::filesystem::directory_iterator(detect.Path("apps/shop/.tamso"))) {
    backups += e.path().filename().string().find("config.yaml.bak.") == 0;
  }
  EXPECT_EQ(backups, 1);

  TempWorktree force({}, files);
  RunResult f = runIn(force.Path("apps/shop"), {"init", "-y", "--force"});
  ASSERT_EQ(f.exit_code, 0) << f.Describe();
  std::string yaml = force.Read("apps/shop/.tamso/config.yaml");
  EXPECT_EQ(yaml, harness::ReplaceAll(harness::ReplaceAll(kXcodeConfig, "@ID@", kInitProjectID),
                                      "@SCHEME@", "'Shop'"));

  TempWorktree other({}, files);
  RunResult p = runIn(other.Path("apps/shop"), {"init", "-y", "--force", "--project",
                                                "f1b2c3d4-0000-4000-8000-000000000009"});
  ASSERT_EQ(p.exit_code, 0) << p.Describe();
  EXPECT_EQ(projectIDOf(other.Read("apps/shop/.tamso/config.yaml")),
            "f1b2c3d4-0000-4000-8000-000000000009");
}

// The wizard on a terminal against the stand-in: the menu, sign-in with the
// stored key, the app link, and the closing choice that hands the process
// over to `tamso dev` for the linked platform.
// The agent-skill and first-build questions between the apps and the
// closing choice, both answered "skip": the build of a linked app is
// skipped, a key without an app is not linked now.
void skipSkillsAndFirstBuild(PtySession& term, bool app_linked) {
  if (!term.WaitForText("Which AI coding tool should Tamso set up?")) return;
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  if (app_linked) {
    if (!term.WaitForText("What would you like to do for ios?")) return;
    term.Send(keys::kDown + keys::kDown + keys::kEnter);
  } else {
    if (!term.WaitForText("Create an app for ios now? [Y/n]")) return;
    term.Send("n" + keys::kEnter);
  }
}

RunResult finishAtWhatsNext(PtySession& term, bool app_linked) {
  skipSkillsAndFirstBuild(term, app_linked);
  if (!term.WaitForText("What would you like to do?")) return term.Wait();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  return term.Wait();
}

TEST_F(InitTest, WizardOnATerminalHandsOverToDev) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.api_key = org.api_key, .rows = 40}));
  ASSERT_TRUE(term.WaitForText("Continue to authentication and setup")) << term.Output();
  EXPECT_TRUE(wt.Exists("apps/shop/.tamso/config.yaml"));
  term.Send(keys::kEnter);
  ASSERT_TRUE(continueAs(term, org.email));
  ASSERT_TRUE(term.WaitForText("Select app for ios:")) << term.Output() << svc_.Describe();
  ASSERT_TRUE(term.WaitForText("(id: " + org.app_id + ")")) << term.Output();
  term.Send(keys::kUp + keys::kEnter);  // the highlight starts on "Create new app"
  skipSkillsAndFirstBuild(term, true);
  ASSERT_TRUE(term.WaitForText("Start a live dev session")) << term.Output();
  // The link is saved before the closing choice.
  EXPECT_THAT(wt.Read("apps/shop/.tamso/config.yaml"), HasSubstr("app_id: " + org.app_id + "\n"));
  term.Send(keys::kEnter);

  // The same process, on the same terminal, goes on as `tamso dev --platform ios`.
  RunResult r = term.Wait();
  const std::string& out = r.out;
  size_t running = out.find("Running: tamso dev --platform ios");
  ASSERT_NE(running, std::string::npos) << out;
  EXPECT_LT(out.find("Starting live device session..."), running);
  EXPECT_NE(out.find("Dev loop (ios / development/ios)", running), std::string::npos) << out;
  EXPECT_THAT(out, Not(HasSubstr("Could not launch device session")));
}

// The Project Setup menu: skipping build setup twice, then finishing.
TEST_F(InitTest, MenuSkipsBuildSetupThenFinishes) {
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt));
  const std::string skip = keys::kDown + keys::kDown + keys::kEnter;
  ASSERT_TRUE(term.WaitForText("Skip build setup for now")) << term.Output();
  term.Send(skip);
  ASSERT_TRUE(term.WaitForText("Kept placeholder platforms: ios")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Skip build setup for now")) << term.Output();
  term.Send(skip);
  ASSERT_TRUE(term.WaitForText("Build setup is already skipped for now")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Finish setup")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Skipped build setup for now"));
  EXPECT_THAT(r.out, HasSubstr("ios build setup: skipped for now"));
  EXPECT_THAT(r.out, HasSubstr("Project initialized!"));
  EXPECT_THAT(r.out, Not(HasSubstr("Authentication")));
  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  base::Result<config::AuthoredConfig> strict = config::ParseAuthoredConfig(yaml);
  ASSERT_TRUE(strict.ok()) << strict.error().text() << yaml;
  EXPECT_THAT(yaml, Not(HasSubstr("xcodebuild")));
  EXPECT_THAT(yaml, Not(HasSubstr("output_path")));
}

// Without credentials the wizard stops after sign-in, keeping the file.
TEST_F(InitTest, WizardWithoutSignInEndsAfterProjectSetup) {
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt));
  ASSERT_TRUE(continueToSetup(term));
  ASSERT_TRUE(term.WaitForText("Log in via browser? [Y/n]")) << term.Output();
  term.Send("n" + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Authentication skipped"));
  EXPECT_THAT(r.out, HasSubstr("Skipping remaining steps (require authentication)"));
  EXPECT_THAT(r.out, HasSubstr("Project initialized!"));
  EXPECT_TRUE(config::ParseAuthoredConfig(wt.Read("apps/shop/.tamso/config.yaml")).ok());
}

// "Create a test" makes the test on the service, links a local file to it
// and fills the file from the service.
TEST_F(InitTest, WizardCreatesTheFirstTest) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  FakeTestLibrary lib(svc_);
  lib.AddApp(org.app_id, "Shop", "iOS");
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.api_key = org.api_key}));
  ASSERT_TRUE(continueToSetup(term));
  ASSERT_TRUE(continueAs(term, org.email));
  ASSERT_TRUE(term.WaitForText("(id: " + org.app_id + ")")) << term.Output() << svc_.Describe();
  term.Send(keys::kUp + keys::kEnter);
  skipSkillsAndFirstBuild(term, true);
  ASSERT_TRUE(term.WaitForText("Create a test")) << term.Output();
  term.Send(keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Create your first test?")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Test name [login]:")) << term.Output();
  term.Send("Checkout Flow" + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  EXPECT_THAT(r.out, HasSubstr("Using platform: ios"));
  EXPECT_THAT(r.out, HasSubstr("Created test \"Checkout Flow\" (id: "));
  // The line names the file that was written.
  EXPECT_THAT(r.out, HasSubstr("Synced to .tamso/tests/checkout-flow.yaml"));
  EXPECT_THAT(r.out, Not(HasSubstr("Synced to .tamso/tests/Checkout Flow.yaml")));
  EXPECT_THAT(r.out, HasSubstr("/tests/execute?testUid="));
  EXPECT_THAT(r.out, HasSubstr("tamso test run checkout-flow"));
  std::string file = wt.Read("apps/shop/.tamso/tests/checkout-flow.yaml");
  EXPECT_THAT(file, HasSubstr("remote_id: "));
  EXPECT_THAT(file, HasSubstr("Checkout Flow"));
}

// What project setup says about directories it cannot set up as they are: a
// workspace root holding the mobile app, and a Bazel workspace whose streams
// span both platforms.
TEST_F(InitTest, HintsForWorkspacesAndMixedBazelBuilds) {
  TempWorktree workspace({},
                         {{"package.json", "{\"workspaces\": [\"apps/*\"]}\n"},
                          {"apps/mobile/eas.json", "{}\n"},
                          {"apps/mobile/package.json", "{\"dependencies\": {\"expo\": \"1\"}}\n"}});
  RunResult w = runIn(workspace.root(), {"init", "-y"});
  ASSERT_EQ(w.exit_code, 0) << w.Describe();
  EXPECT_THAT(w.err, HasSubstr("⚠ This looks like a workspace root rather than the actual mobile "
                               "app directory.\n  Found Expo app at apps/mobile\n  Run tamso init "
                               "from the app directory to configure the right dev loop.\n"));

  TempWorktree bazel({}, {{"WORKSPACE", "\n"},
                          {"ios/BUILD", "ios_application(\n    name = \"App\",\n)\n"},
                          {"android/BUILD", "android_binary(\n    name = \"app\",\n)\n"}});
  RunResult b = runIn(bazel.root(), {"init", "-y"});
  ASSERT_EQ(b.exit_code, 0) << b.Describe();
  EXPECT_THAT(b.err, HasSubstr("✓ Detected: Bazel\n"));
  EXPECT_THAT(b.err, HasSubstr("⚠ Bazel build recipes span iOS and Android, but the project "
                               "config requires one supported project framework\n"));
  EXPECT_THAT(b.err, HasSubstr("Writing project and session configuration only; no build "
                               "profiles were added.\n"));
  std::string yaml = bazel.Read(".tamso/config.yaml");
  EXPECT_THAT(yaml, Not(HasSubstr("build:")));
  EXPECT_TRUE(config::ParseAuthoredConfig(yaml).ok()) << yaml;
}

// "Edit build settings" asks for each stream's command and artifact path,
// then for its scheme, and saves the answers.
TEST_F(InitTest, MenuEditsBuildSettings) {
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.cols = 200}));
  ASSERT_TRUE(term.WaitForText("Edit build settings")) << term.Output();
  term.Send(keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("ios  ·  iOS build")) << term.Output();
  ASSERT_TRUE(term.WaitForText("build command [xcodebuild -project Shop.xcodeproj -scheme 'Shop'"))
      << term.Output();
  term.Send("xcodebuild -workspace Shop.xcworkspace -scheme Old build" + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("artifact path [build/Build/Products/Debug-iphonesimulator/*.app]:"))
      << term.Output();
  term.Send(keys::kEnter);  // kept
  ASSERT_TRUE(term.WaitForText("scheme for ios [Shop]:")) << term.Output();
  term.Send("Shop Dev" + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Saved to .tamso/config.yaml")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Finish setup")) << term.Output();
  term.Send(keys::kDown + keys::kDown + keys::kDown + keys::kDown + keys::kEnter);
  RunResult r = term.Wait();
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
  base::Result<config::AuthoredConfig> strict = config::ParseAuthoredConfig(yaml);
  ASSERT_TRUE(strict.ok()) << strict.error().text() << yaml;
  const config::AuthoredBuildRecipe& ios = *strict->Build->Profiles.at("development").IOS;
  EXPECT_EQ(ios.BuildCommands->front().Command,
            "xcodebuild -workspace Shop.xcworkspace -scheme 'Shop Dev' build");
  EXPECT_EQ(ios.OutputPath, "build/Build/Products/Debug-iphonesimulator/*.app");
}

// The GitHub choice runs the pull-request automation on the file just
// written; a worktree without a GitHub remote ends init with that error.
TEST_F(InitTest, WizardGithubChoiceNeedsAGithubRemote) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.api_key = org.api_key, .cols = 160}));
  ASSERT_TRUE(continueToSetup(term));
  ASSERT_TRUE(continueAs(term, org.email));
  ASSERT_TRUE(term.WaitForText("(id: " + org.app_id + ")")) << term.Output();
  term.Send(keys::kDown + keys::kEnter);  // skip the app
  skipSkillsAndFirstBuild(term, false);
  ASSERT_TRUE(term.WaitForText("Configure GitHub pull request automation")) << term.Output();
  // Without a linked app the live session is still offered (the recipe runs).
  term.Send(keys::kDown + keys::kDown + keys::kEnter);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("GitHub Pull Request Automation"));
  EXPECT_THAT(r.out, HasSubstr("Error: the Git worktree has no supported GitHub origin"));
  EXPECT_TRUE(config::ParseAuthoredConfig(wt.Read("apps/shop/.tamso/config.yaml")).ok());
}

// From the closing choice, "Skip for now" (after the live session, the test
// and the GitHub choices) ends the run.

// Without stored credentials the wizard signs in through the browser and
// keeps the login; the apps are then read with the new key.
TEST_F(InitTest, WizardSignsInThroughTheBrowser) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  FakeBrowser browser(/*fetch=*/true);
  TempDir home{"tamso-init-home-"};
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.browser = &browser, .home = home.path()}));
  ASSERT_TRUE(continueToSetup(term));
  ASSERT_TRUE(term.WaitForText("Log in via browser? [Y/n]")) << term.Output();
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Authenticated as " + org.email)) << term.Output();
  ASSERT_TRUE(term.WaitForText("(id: " + org.app_id + ")")) << term.Output();
  term.Send(keys::kDown + keys::kEnter);  // skip the app
  RunResult r = finishAtWhatsNext(term, false);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, Not(HasSubstr("Found existing credentials")));
  EXPECT_THAT(r.out, Not(HasSubstr("Authentication skipped")));
  ASSERT_EQ(browser.Opened().size(), 1u);
  EXPECT_THAT(browser.Opened()[0], HasSubstr(svc_.url() + "/cli/auth?"));

  json creds = json::parse(home.Read(".tamso/credentials.json"));
  EXPECT_EQ(creds["api_key"], org.api_key);
  EXPECT_EQ(creds["auth_method"], "browser_api_key");
  EXPECT_EQ(creds["api_key_id"], org.api_key_id);
  EXPECT_EQ(creds["email"], org.email);
  EXPECT_EQ(creds["org_id"], org.org_id);
  EXPECT_EQ(creds["user_id"], org.user_id);
  std::vector<RecordedRequest> lists = svc_.Requests("GET", "/api/v1/apps/");
  ASSERT_FALSE(lists.empty()) << svc_.Describe();
  EXPECT_EQ(lists[0].Header("Authorization"), "Bearer " + org.api_key);
}

// "Switch to a different account" runs the browser login; when it fails the
// stored credentials are offered again, and taking them goes on signed in.
TEST_F(InitTest, WizardFallsBackToStoredCredentialsAfterAFailedSwitch) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  svc_.ServeBrowserSignIn({{"error", "access denied"}});
  FakeBrowser browser(/*fetch=*/true);
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.api_key = org.api_key, .browser = &browser}));
  ASSERT_TRUE(continueToSetup(term));
  ASSERT_TRUE(term.WaitForText("Switch to a different account")) << term.Output();
  EXPECT_THAT(term.Output(), HasSubstr("Auth source: TAMSO_API_KEY environment variable"));
  term.Send(keys::kDown + keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Fall back to existing credentials?")) << term.Output();
  EXPECT_THAT(term.Output(), HasSubstr("Opening browser to log in with a different account..."));
  EXPECT_THAT(term.Output(), HasSubstr("Authentication failed: "));
  EXPECT_THAT(term.Output(), Not(HasSubstr("Log in via browser?")));
  term.Send(keys::kEnter);
  ASSERT_TRUE(term.WaitForText("Continuing as " + org.email)) << term.Output();
  ASSERT_TRUE(term.WaitForText("(id: " + org.app_id + ")")) << term.Output();
  term.Send(keys::kDown + keys::kEnter);  // skip the app
  RunResult r = finishAtWhatsNext(term, false);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(browser.Opened().size(), 1u);
}

// A browser login whose key the service then refuses is a failed sign-in:
// init ends with status 1 and nothing is stored.
TEST_F(InitTest, WizardRefusedIdentityAtSignInExits1) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    svc_.ServeBrowserSignIn({{"token", "revoked-key"}, {"auth_method", "browser"}});
    svc_.Script("GET", "/api/v1/entity/users/get_user_uuid",
                {Reply::Error(status, "invalid API key")});
    FakeBrowser browser(/*fetch=*/true);
    TempDir home{"tamso-init-home-"};
    TempWorktree wt({}, xcodeApp());
    PtySession term(TamsoBinary(), wizard(wt, {.browser = &browser, .home = home.path()}));
    ASSERT_TRUE(continueToSetup(term));
    ASSERT_TRUE(term.WaitForText("Log in via browser? [Y/n]")) << term.Output();
    term.Send(keys::kEnter);
    RunResult r = term.Wait();
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("sign-in failed: the service refused the new credentials"));
    EXPECT_THAT(r.out, Not(HasSubstr("Authenticated")));
    EXPECT_THAT(r.out, Not(HasSubstr("Create Apps")));
    EXPECT_FALSE(home.Exists(".tamso/credentials.json"));
    EXPECT_EQ(browser.Opened().size(), 1u);
  }
}

// Twelve apps come ten at a time: "Show more..." reads the second page and
// the app chosen from it is linked and saved.
TEST_F(InitTest, WizardPagesThroughAppsAndLinksOne) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  FakeApps apps(svc_, org);
  for (int i = 1; i <= 12; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "a5000000-0000-4000-8000-%012d", i);
    apps.Add({id, "Shop " + std::to_string(100 + i), "iOS"});
  }
  TempWorktree wt({}, xcodeApp());
  PtySession term(TamsoBinary(), wizard(wt, {.api_key = org.api_key, .rows = 60}));
  ASSERT_TRUE(continueToSetup(term));
  ASSERT_TRUE(continueAs(term, org.email));
  ASSERT_TRUE(term.WaitForText("Show more...")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Shop 110 (id: a5000000-0000-4000-8000-000000000010)"))
      << term.Output();
  EXPECT_THAT(term.Output(), Not(HasSubstr("Shop 111")));
  term.Send(keys::kUp + keys::kEnter);  // from "Create new app" to "Show more..."
  ASSERT_TRUE(term.WaitForText("Shop 112 (id: a5000000-0000-4000-8000-000000000012)"))
      << term.Output();
  term.Send(keys::kUp + keys::kEnter);  // the last app, just above "Create new app"
  ASSERT_TRUE(term.WaitForText("Linked ios to app Shop 112")) << term.Output();
  RunResult r = finishAtWhatsNext(term, true);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(wt.Read("apps/shop/.tamso/config.yaml"),
              HasSubstr("app_id: a5000000-0000-4000-8000-000000000012\n"));

  std::vector<RecordedRequest> lists = svc_.Requests("GET", "/api/v1/apps/");
  ASSERT_GE(lists.size(), 2u) << svc_.Describe();
  EXPECT_EQ(lists[0].Query("page"), "1");
  EXPECT_EQ(lists[0].Query("page_size"), "10");
  EXPECT_EQ(lists[0].Query("platform"), "iOS");
  EXPECT_EQ(lists[1].Query("page"), "2");
  EXPECT_EQ(lists[1].Query("page_size"), "10");
  EXPECT_EQ(svc_.Count("POST", "/api/v1/apps/"), 0u);
}

// "Create new app": the name asked for is created as given; a refusal links
// an existing app only after a 409 naming exactly that app, and asks about
// an app whose name is only alike.
TEST_F(InitTest, WizardCreatesOrLinksAnApp) {
  SampleOrganisation org = ServeSampleOrganisation(svc_);
  FakeApps apps(svc_, org);
  apps.Add({"a6000000-0000-4000-8000-000000000001", "Shop Lite", "iOS"});
  apps.Add({"a6000000-0000-4000-8000-000000000002", "My Shop", "iOS"});
  apps.RefuseDuplicateNames();
  struct Case {
    std::string name;
    std::string answer;  // to the link question; empty when none is expected
    std::string line;
    std::string app_id;  // linked; empty when none
  };
  const std::vector<Case> cases = {
      {"Shop Beta", "", "Created app Shop Beta (id: a9000000-0000-4000-8000-000000000001)",
       "a9000000-0000-4000-8000-000000000001"},
      {"Shop Lite", "",
       "Linked to existing app Shop Lite (id: a6000000-0000-4000-8000-000000000001)",
       "a6000000-0000-4000-8000-000000000001"},
      {"my shop", "y", "Linked to existing app My Shop (id: a6000000-0000-4000-8000-000000000002)",
       "a6000000-0000-4000-8000-000000000002"},
      {"MY SHOP", "n", "Failed to create app: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t posts = svc_.Count("POST", "/api/v1/apps/");
    TempWorktree wt({}, xcodeApp());
    PtySession term(TamsoBinary(), wizard(wt, {.api_key = org.api_key, .rows = 60, .cols = 160}));
    ASSERT_TRUE(continueToSetup(term));
    ASSERT_TRUE(continueAs(term, org.email));
    ASSERT_TRUE(term.WaitForText("Select app for ios:")) << term.Output();
    ASSERT_TRUE(term.WaitForText("Create new app")) << term.Output();
    term.Send(keys::kEnter);
    ASSERT_TRUE(term.WaitForText("App name [shop-ios]:")) << term.Output();
    term.Send(c.name + keys::kEnter);
    if (!c.answer.empty()) {
      ASSERT_TRUE(
          term.WaitForText("already exists (id: a6000000-0000-4000-8000-000000000002). "
                           "Link it? [y/N]"))
          << term.Output();
      term.Send(c.answer + keys::kEnter);
    }
    ASSERT_TRUE(term.WaitForText(c.line)) << term.Output();
    RunResult r = finishAtWhatsNext(term, !c.app_id.empty());
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(r.out.find("Link it?") != std::string::npos, !c.answer.empty()) << r.out;

    std::vector<RecordedRequest> made = svc_.Requests("POST", "/api/v1/apps/");
    ASSERT_EQ(made.size(), posts + 1) << svc_.Describe();
    EXPECT_EQ(made.back().Json(), json({{"name", c.name}, {"platform", "iOS"}}));
    std::string yaml = wt.Read("apps/shop/.tamso/config.yaml");
    if (c.app_id.empty()) {
      EXPECT_THAT(yaml, Not(HasSubstr("app_id:")));
    } else {
      EXPECT_THAT(yaml, HasSubstr("app_id: " + c.app_id + "\n"));
    }
  }
}

}  // namespace
}  // namespace tamso::harness
