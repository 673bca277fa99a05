// What the first build shows through the command line's printer, byte for
// byte with its styles: each flow (one key at a time, React Native, the Expo
// batch) with its builds, uploads, failures and their hints, the summary of a
// batch, the EAS sign-in check, the Expo stream setup and the React Native
// prerequisites, run against the stand-in service with real commands in a
// real project folder. Each test compares its cases with
// tests/cmd/init/testdata/first_build/<test>.txt; what changes from run to
// run (folders, durations, version stamps) is marked, and escape sequences
// are written as \e. TAMSO_UPDATE_GOLDEN=1 writes the files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "api/api_env.h"
#include "api/client.h"
#include "api/errors.h"
#include "base/context.h"
#include "build/detect.h"
#include "build/tool_errors.h"
#include "cmd/init/init.h"
#include "cmd/kit/terminal_sink.h"
#include "firstbuild/build_batch.h"
#include "firstbuild/eas_auth.h"
#include "firstbuild/expo_first_build.h"
#include "firstbuild/expo_streams.h"
#include "firstbuild/first_build.h"
#include "firstbuild/react_native.h"
#include "platform/scoped_env.h"
#include "platform/term/style.h"
#include "projectinit/draft.h"
#include "support/captured_stderr.h"
#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/golden_file.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/tree_paths.h"
#include "ui/output.h"
#include "ui/testing.h"

namespace tamso::cmd {
namespace {

using firstbuild::streamRecipes;
using firstbuild::wizardChoice;
using firstbuild::wizardPrompts;

std::string escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under 0x20. The cast
    // lets UTF-8 text through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\x1b') {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      // Doubled so that a backslash that was printed can't be taken for an escape: the two
      // characters \e in the output become \\e, while a real escape byte becomes \e.
      out += "\\\\";
    } else if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) {
      // Newlines and tabs stay as they are to keep the golden file readable; other control bytes
      // get two hex digits, so 0x07 becomes \x07.
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  return out;
}

// Answers from queues (an empty queue fails the question, as no terminal
// does) and shows each question among the lines, as a terminal would.
struct scriptedAnswers {
  // The cases fill these by designated initializers, which must follow the order of declaration:
  // confirms, selections, answers.
  std::deque<bool> confirms;
  std::deque<std::string> selections;
  std::deque<std::string> answers;

  // The callbacks capture this object, so it must outlive the prompts it returns. Binding it again
  // goes on with the same queues, which lets one script cover several wizard calls.
  wizardPrompts bind() {
    wizardPrompts p;
    p.confirm = [this](std::string_view q, bool) -> base::Result<bool> {
      // Shown before the queue is looked at, so a question without an answer still appears in the
      // golden text.
      asked(q);
      if (confirms.empty()) return base::Error("EOF");
      bool v = confirms.front();
      confirms.pop_front();
      return v;
    };
    // The offered choices are ignored: a scripted value is returned even if it isn't among them,
    // so a script must follow the values the wizard uses.
    p.select = [this](std::string_view q,
                      const std::vector<wizardChoice>&) -> base::Result<std::string> {
      asked(q);
      if (selections.empty()) return base::Error("EOF");
      std::string v = selections.front();
      selections.pop_front();
      return v;
    };
    p.prompt = [this](std::string_view q) -> base::Result<std::string> {
      asked(q);
      // An empty queue is a failure, but an empty string in the queue is an answer, like a user
      // who just presses Enter.
      if (answers.empty()) return base::Error("EOF");
      std::string v = answers.front();
      answers.pop_front();
      return v;
    };
    return p;
  }
  static void asked(std::string_view question) {
    (void)ui::StderrW()->Write(fmt::format("? {}\n", question));
  }
};

// Gives each test a fresh service, client, pair of folders and transcript, since GoogleTest builds
// a new fixture for each TEST_F.
class FirstBuildShownTest : public ::testing::Test {
 protected:
  FirstBuildShownTest()
      : builds_(svc_), client_(svc_.url(), "k"), tmp_env_({{"TMPDIR", tmp_.path()}}) {
    // The profile is process-wide. Colours have to be on for the styles to reach the golden files,
    // although stderr is captured.
    platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAnsi);
    ios_app_ = builds_.AddApp("shop-ios", "ios");
    android_app_ = builds_.AddApp("shop-android", "android");
  }
  ~FirstBuildShownTest() override {
    // Puts the process-wide profile at kAscii so that the colours don't carry over into tests that
    // run later.
    platform::term::SetDefaultColorProfile(platform::term::ColorProfile::kAscii);
  }

  // Builds a new environment on each call, but one that points at the fixture's client and sink
  // and at the caller's answers, so both must live until the wizard returns.
  firstbuild::firstBuildEnv env(scriptedAnswers& answers) {
    firstbuild::firstBuildEnv e;
    e.ctx = base::Background();
    e.apps = &client_;
    e.workDir = work_.path();
    e.out = &out_;
    e.prompts = answers.bind();
    // Stands in for the linking step and asks nothing: an iOS key gets the iOS app, any other key
    // the Android one, and the result is always kLinked.
    e.linkApp = [this](const std::string& key, projectinit::initBuildRecipeDraft& r) {
      r.AppID = projectinit::mobilePlatformForBuildKey(key) == "ios" ? ios_app_ : android_app_;
      return firstbuild::appLinkResult::kLinked;
    };
    return e;
  }

  // Makes a draft with exactly one command. An empty app leaves the recipe unlinked, and a blank
  // command still counts as one entry in the list, which is how cases describe a stream with
  // nothing to run.
  static projectinit::initBuildRecipeDraft recipe(const std::string& app,
                                                  const std::string& command,
                                                  const std::string& output) {
    projectinit::initBuildRecipeDraft r;
    r.AppID = app;
    r.BuildCommands = {command};
    r.OutputPath = output;
    return r;
  }

  // One case: what `show` printed, marked, under its name. Its lines' hints
  // are held and said at its end, as a command's are.
  void shown(const std::string& name, const std::function<void()>& show) {
    std::string bytes;
    {
      ui::testing::ScopedTerminalFlags pipes({false, false, false});
      harness::CapturedStderr err;
      {
        // The hints are held by this inner scope, which must close before the text is read below;
        // otherwise what they say at the end would be missing from the case.
        ui::HeldHints hints;
        show();
      }
      bytes = err.text();
    }
    // Paths and the service address are replaced before the patterns run, so digits inside a
    // folder name or a port can't be mistaken for a stamp or a duration.
    bytes = harness::ReplaceAll(bytes, work_.path(), "<work>");
    bytes = harness::ReplaceAll(bytes, tmp_.path(), "<tmp>");
    bytes = harness::ReplaceAll(bytes, svc_.url(), "<service>");
    // Eight digits, a hyphen and six digits, so 20240102-030405 becomes <stamp>.
    static const std::regex stamp(R"re(\b\d{8}-\d{6}\b)re");
    // The match must end in s or ms: 350ms, 2.5s and 1m20s become <t>, while a bare count such as
    // "12 packages" is left alone.
    static const std::regex duration(R"re(\b(?:\d+h)?(?:\d+m)?\d+(?:\.\d+)?(?:ms|s)\b)re");
    static const std::regex zip(R"re(tamso-[A-Za-z0-9_.-]*\.zip)re");
    bytes = std::regex_replace(bytes, stamp, "<stamp>");
    bytes = std::regex_replace(bytes, duration, "<t>");
    bytes = std::regex_replace(bytes, zip, "<zip>");
    // Escaping comes after the marking, because the patterns and paths have to see the raw bytes.
    cases_ += "=== " + name + "\n" + escaped(bytes);
  }

  void expectGolden() {
    // The running test's name picks the golden file, so renaming a test means renaming its file as
    // well.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    harness::ExpectGoldenFile(
        harness::SourceDir() + "/tests/cmd/init/testdata/first_build/" + test + ".txt", cases_,
        test);
  }

  // The order of these members matters. builds_ and client_ are built from svc_, and tmp_env_ from
  // the path of tmp_; destruction runs the other way, so TMPDIR is put back before its folder
  // object ends.
  api::testing::CleanEnv clean_;
  harness::FakeService svc_;
  harness::FakeBuilds builds_;
  api::Client client_;
  harness::TempDir work_, tmp_;
  tamso::testing::ScopedEnvVars tmp_env_;
  progress::Sink& out_ = TerminalSink();
  std::string ios_app_, android_app_;
  std::string cases_;
};

// One key at a time: builds and uploads, their failures and hints, the
// artifact questions, the keys left for later.
TEST_F(FirstBuildShownTest, OneKeyAtATime) {
  const std::string upload = "/api/v1/apps/{id}/builds/upload-session";
  shown("build and upload", [&] {
    scriptedAnswers a{.selections = {"build"}};
    // The command writes to both stdout and stderr before it makes the artifact, so the case
    // covers how output from either stream is shown.
    streamRecipes recipes{
        {"android", recipe(android_app_, "echo compiling; echo linking >&2; printf apk > out.apk",
                           "out.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"android"}, outcome);
  });
  shown("upload an existing artifact, skip the others", [&] {
    work_.Write("build/app.apk", "existing apk");
    // Two selections serve three keys. A third question would find the queue empty and get the EOF
    // error, which would change the golden text.
    scriptedAnswers a{.selections = {"upload", "skip"}};
    streamRecipes recipes{{"android", recipe(android_app_, "true", "build/app.apk")},
                          {"ios", recipe(ios_app_, "  ", "x")},
                          {"web", recipe(android_app_, "true", "out")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"android", "ios", "web"}, outcome);
  });
  shown("an archive and a bundle are packed for their upload", [&] {
    // Two files under Shop.app make the bundle a folder on disk. The second recipe has its command
    // make a tar.gz instead, so both kinds of artifact that need repacking are covered.
    work_.Write("bundle/Shop.app/Info.plist", "<plist/>");
    work_.Write("bundle/Shop.app/Shop", "bin");
    scriptedAnswers a{.selections = {"upload", "build"}};
    streamRecipes recipes{
        {"ios", recipe(ios_app_, "true", "bundle/Shop.app")},
        {"ios-dev",
         recipe(ios_app_,
                "mkdir -p t/Shop.app && printf p > t/Shop.app/Info.plist && tar -czf app.tar.gz "
                "-C t Shop.app",
                "app.tar.gz")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"ios", "ios-dev"}, outcome);
  });
  shown("a failed build retried, then declined", [&] {
    // The command exits with 3 on each run, so the retry fails too and the question comes back;
    // "continue" then answers it.
    scriptedAnswers a{.selections = {"build", "retry", "continue"}};
    streamRecipes recipes{{"android", recipe(android_app_, "echo broken; exit 3", "out.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"android"}, outcome);
  });
  shown("a missing tool's guidance and the EAS tip", [&] {
    // One build and one continue for each of the two keys. The first command fails with 127, the
    // shell's status for a command that isn't found. In the second, the text after # is a shell
    // comment: it isn't run, but the recipe's text still mentions eas build.
    scriptedAnswers a{.selections = {"build", "continue", "build", "continue"}};
    streamRecipes recipes{
        {"android",
         recipe(android_app_, "echo 'flutter: command not found' >&2; exit 127", "out.apk")},
        {"ios", recipe(ios_app_, "exit 7 # eas build --platform ios", "x")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"android", "ios"}, outcome);
  });
  shown("an artifact found nowhere, then elsewhere", [&] {
    work_.Write("elsewhere/app.apk", "apk");
    scriptedAnswers a{.selections = {"build", "build", "build"},
                      .answers = {"", "nowhere.apk", "elsewhere/app.apk"}};
    streamRecipes recipes{{"android", recipe(android_app_, "true", "missing/*.apk")},
                          {"android-dev", recipe(android_app_, "true", "missing/*.apk")},
                          {"android-qa", recipe(android_app_, "true", "missing/*.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes,
                                           {"android", "android-dev", "android-qa"}, outcome);
  });
  shown("uploads the service refuses", [&] {
    work_.Write("app.apk", "apk");
    // Replies are listed in the order of the uploads. The two 401s are the same, so that what
    // differs in their hints comes from keyFromEnvironment alone.
    svc_.Script("POST", upload,
                {harness::Reply::Error(404, "not found", "App not found"),
                 harness::Reply::Error(401, "invalid API key"),
                 harness::Reply::Error(401, "invalid API key")});
    scriptedAnswers a{.selections = {"upload", "upload", "upload"}};
    streamRecipes recipes{{"android", recipe(android_app_, "true", "app.apk")},
                          {"android-dev", recipe(android_app_, "true", "app.apk")},
                          {"android-qa", recipe(android_app_, "true", "app.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"android", "android-dev"}, outcome);
    // The uploads' key came from TAMSO_API_KEY: the 401 points at it.
    firstbuild::firstBuildEnv from_environment = env(a);
    // This environment is bound to the same script, so it takes the third "upload" and meets the
    // third scripted reply.
    from_environment.keyFromEnvironment = true;
    firstbuild::wizardFirstBuildSequential(from_environment, recipes, {"android-qa"}, outcome);
  });
  shown("keys without an app", [&] {
    work_.Write("app.apk", "apk");
    // The recipes have no app id, so the flow has to go through linking. The first yes-or-no
    // question gets true and the second false; a third would fail with EOF.
    scriptedAnswers a{.confirms = {true, false}, .selections = {"upload"}};
    streamRecipes recipes{{"android", recipe("", "true", "app.apk")},
                          {"web", recipe("", "true", "out")},
                          {"ios", recipe("", "true", "x")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildSequential(env(a), recipes, {"android", "ios", "web"}, outcome);
  });
  expectGolden();
}

// React Native: the missing prerequisites and their installs, a failed
// build with its likely cause, the other platform for later.
TEST_F(FirstBuildShownTest, ReactNative) {
  // Stub tools stand in for the real ones: npm succeeds and makes node_modules, while pod fails
  // with status 1, so one install of each outcome is shown. Mode 0755 makes them executable.
  harness::TempDir bin;
  bin.Write("npm", "#!/bin/sh\necho \"added 12 packages\"\nmkdir -p node_modules\n", 0755);
  bin.Write("pod", "#!/bin/sh\necho 'pod: no Podfile.lock' >&2\nexit 1\n", 0755);
  // The stub folder comes first so its npm and pod win, and the system folders stay for mkdir,
  // printf and sh. Being declared after bin, the variable is restored before that folder object
  // ends.
  tamso::testing::ScopedEnvVars path({{"PATH", bin.path() + ":/usr/bin:/bin"}});
  shown("the prerequisites installed, the build and its upload", [&] {
    // The Podfile stays in the work folder for the later cases too, so moving this case changes
    // what they start from.
    work_.Write("ios/Podfile", "platform :ios\n");
    scriptedAnswers a{.selections = {"ios", "install"}};
    streamRecipes recipes{
        {"android", recipe(android_app_, "true", "a.apk")},
        {"ios", recipe(ios_app_, "mkdir -p b/Shop.app && printf p > b/Shop.app/Info.plist",
                       "b/Shop.app")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildReactNative(env(a), recipes, {"android", "ios"}, outcome);
  });
  shown("a failed build names its likely cause", [&] {
    scriptedAnswers a{.selections = {"default", "continue"}};
    streamRecipes recipes{
        {"android",
         recipe(android_app_, "echo 'gradle-plugin was not found' >&2; exit 1", "a.apk")},
        {"ios", recipe(ios_app_, "true", "b/Shop.app")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildReactNative(env(a), recipes, {"android", "ios"}, outcome);
  });
  shown("skipped, and none ready", [&] {
    scriptedAnswers a{.selections = {"skip"}};
    streamRecipes recipes{{"android", recipe(android_app_, "true", "a.apk")},
                          {"ios", recipe(ios_app_, "true", "b/Shop.app")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildReactNative(env(a), recipes, {"android", "ios"}, outcome);
    // A key with neither an app nor a mobile platform, run after "skip" has been used up: if the
    // wizard asked anything here, the question and its EOF would show.
    streamRecipes none{{"web", recipe("", "true", "w")}};
    firstbuild::wizardFirstBuildReactNative(env(a), none, {"web"}, outcome);
  });
  expectGolden();
}

// The Expo batch, one build at a time so that its lines keep their order:
// the builds, the summary, a retry of what failed, the uploads of existing
// artifacts, an EAS check that fails.
TEST_F(FirstBuildShownTest, ExpoBatch) {
  // Shared by the cases. Those that need other steps change a copy, so the settings here hold for
  // all the rest.
  firstbuild::expoFirstBuildSteps steps;
  steps.buildSystem = "expo";
  steps.tool = firstbuild::easTool{.argv = {"node_modules/.bin/eas"}};
  steps.batch.maxParallel = 1;
  // The iOS stream has no command, so it fails before it shows anything and
  // the lines of the other keep one order.
  shown("both streams, one failing then retried", [&] {
    // ios-dev still has no command when it is retried, so it fails a second time and "continue"
    // ends the loop.
    scriptedAnswers a{.selections = {"both", "retry", "continue"}};
    streamRecipes recipes{
        {"ios-dev", recipe(ios_app_, "", "ios.tar.gz")},
        {"android-dev",
         recipe(android_app_, "echo 'Build successful'; printf apk > a.apk", "a.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev", "ios-dev"}, outcome, steps);
  });
  shown("a failing stream", [&] {
    scriptedAnswers a{.selections = {"default", "continue"}};
    streamRecipes recipes{
        {"android-dev",
         recipe(android_app_, "echo 'Task :app:bundle FAILED' >&2; exit 1", "a.apk")},
        {"ios-dev", recipe(ios_app_, "true", "ios.tar.gz")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev", "ios-dev"}, outcome, steps);
  });
  shown("one stream, the other for later", [&] {
    scriptedAnswers a{.selections = {"default"}};
    streamRecipes recipes{{"ios-dev", recipe(ios_app_, "true", "ios.tar.gz")},
                          {"android-dev", recipe(android_app_, "printf apk > a.apk", "a.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev", "ios-dev"}, outcome, steps);
  });
  shown("existing artifacts", [&] {
    work_.Write("up/a.apk", "apk");
    // The Android artifact exists, but the iOS path doesn't. The typed replacement is missing as
    // well, which leaves a failure for "continue" to answer.
    scriptedAnswers a{.selections = {"upload", "continue"}, .answers = {"nowhere.tar.gz"}};
    streamRecipes recipes{{"ios-dev", recipe(ios_app_, "true", "none/ios.tar.gz")},
                          {"android-dev", recipe(android_app_, "true", "up/a.apk")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev", "ios-dev"}, outcome, steps);
  });
  shown("the EAS check fails, streams not ready, skipped", [&] {
    firstbuild::expoFirstBuildSteps failing = steps;
    // Makes the sign-in check fail without running the EAS tool.
    failing.ensureEASAuth = [] { return false; };
    // One script spread over the three wizard calls of this case, so the selections must stay in
    // the order in which the calls ask.
    scriptedAnswers a{.selections = {"default", "continue", "skip"}};
    streamRecipes recipes{{"android-dev", recipe(android_app_, "true", "a.apk")},
                          {"ios-dev", recipe(ios_app_, "true", "")},
                          {"web-dev", recipe("", "true", "w")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev", "ios-dev", "web-dev"},
                                     outcome, failing);
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev"}, outcome, steps);
    // With no output path for its single stream, this call covers a batch that has nothing ready.
    // The script is expected to be used up by now.
    streamRecipes none{{"ios-dev", recipe(ios_app_, "true", "")}};
    firstbuild::wizardFirstBuildExpo(env(a), none, {"ios-dev"}, outcome, steps);
  });
  shown("a command the EAS tool rewrites", [&] {
    firstbuild::expoFirstBuildSteps npx = steps;
    // Resolved from the work folder rather than fixed like the tool above; this test puts no
    // node_modules there. The two recipes differ in whether their command already begins with npx.
    npx.tool = firstbuild::resolveEASTool(work_.path());
    scriptedAnswers a{.confirms = {true, false}, .selections = {"skip"}};
    streamRecipes recipes{
        {"android-dev", recipe(android_app_, "eas build --platform android", "a.apk")},
        {"ios-dev", recipe(ios_app_, "npx eas build --platform ios", "i.tar.gz")}};
    firstbuild::firstBuildOutcome outcome;
    firstbuild::wizardFirstBuildExpo(env(a), recipes, {"android-dev", "ios-dev"}, outcome, npx);
  });
  expectGolden();
}

// The summary of a batch: each kind of failure with its hint, the uploads.
TEST_F(FirstBuildShownTest, BatchSummary) {
  // The errors are built by hand, so the summary can be checked without any upload or service
  // reply.
  api::APIError unauthorised;
  unauthorised.StatusCode = 401;
  unauthorised.Message = "invalid API key";
  api::APIError missing;
  missing.StatusCode = 404;
  missing.Message = "not found";
  missing.Detail = "App not found";
  // The entries go from failures to successes: a 401 wrapped in another error, a bare 404, a tool
  // error whose guidance has two lines with stray spaces, one with empty guidance, an upload with
  // its version, and a success without any. The wrapped 401 checks that the cause is found beneath
  // the outer message.
  const std::vector<firstbuild::wizardBuildResult> results = {
      {.Platform = "ios",
       .Err = base::Error::Wrap("upload failed", base::Error::Of(unauthorised)),
       .RetryLater = "tamso build --platform ios"},
      {.Platform = "android", .Err = base::Error::Of(missing)},
      {.Platform = "ios-dev",
       .Err = base::Error::Of(
           build::BuildToolError{"xcodebuild missing", "  Install Xcode\nRun xcode-select  \n"})},
      {.Platform = "ios-qa", .Err = base::Error::Of(build::BuildToolError{"eas missing", ""})},
      {.Platform = "android-dev", .AppID = "app-1", .Version = "1.2", .VersionID = "v-9"},
      {.Platform = "web-dev"},
  };
  // The same results are printed in both cases, so a difference between their blocks in the golden
  // file comes from keyFromEnvironment.
  shown("without TAMSO_API_KEY", [&] {
    (void)firstbuild::printWizardBuildResults(results, out_, /*keyFromEnvironment=*/false);
  });
  shown("with TAMSO_API_KEY", [&] {
    (void)firstbuild::printWizardBuildResults(results, out_, /*keyFromEnvironment=*/true);
  });
  expectGolden();
}

// The EAS sign-in check before an Expo build, each way it goes.
TEST_F(FirstBuildShownTest, EASSignIn) {
  // One path through the sign-in check. The table below fills the fields by position, so adding
  // one in the middle shifts the values of each row.
  struct Case {
    const char* name;
    bool downloads;
    bool canPrompt;
    std::vector<firstbuild::easCommandResult> whoami;  // in order
    // No value means that the login succeeds; an error is what the login step returns.
    std::optional<base::Error> login;
    std::deque<bool> confirms;
  };
  // In a whoami result the first value is the tool's output and the second its error. "Logged in
  // when asked" has two: the first says "Not logged in" with an error, and after the login the
  // second gives the account name.
  const Case cases[] = {
      {"signed in", false, true, {{"expo-dev", std::nullopt}}, std::nullopt, {}},
      {"the download declined", true, true, {}, std::nullopt, {false}},
      {"the download without a terminal", true, false, {}, std::nullopt, {}},
      {"the tool fails",
       false,
       true,
       {{"eas-cli: command not found", base::Error("exit status 127")}},
       std::nullopt,
       {}},
      {"inconclusive", false, true, {{"", base::Error("timed out")}}, std::nullopt, {}},
      {"logged in when asked",
       false,
       true,
       {{"Not logged in", base::Error("exit status 1")}, {"expo-dev", std::nullopt}},
       std::nullopt,
       {true}},
      {"a login that fails, still inconclusive",
       false,
       true,
       {{"Not logged in", base::Error("exit status 1")}, {"", base::Error("timed out")}},
       base::Error("exit status 4"),
       {true}},
      {"login declined",
       false,
       true,
       {{"Not logged in", base::Error("exit status 1")}},
       std::nullopt,
       {false}},
      {"login needed without a terminal",
       false,
       false,
       {{"Not logged in", base::Error("exit status 1")}},
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    shown(c.name, [&] {
      firstbuild::easTool tool{.argv = {"node_modules/.bin/eas"}};
      if (c.downloads)
        tool = firstbuild::easTool{.argv = {"npx", "--yes", "eas-cli@27"}, .downloads = true};
      // Copied because the table is const and the step below takes results off the front. It lives
      // in this lambda, as the steps refer to it.
      std::deque<firstbuild::easCommandResult> whoami(c.whoami.begin(), c.whoami.end());
      firstbuild::easAuthSteps steps;
      steps.whoami = [&](const std::string&, const firstbuild::easTool&) {
        // When the list runs out, a default result is returned instead of a failure, so a row with
        // too few results doesn't stop the test; the golden text has to show it.
        firstbuild::easCommandResult r =
            whoami.empty() ? firstbuild::easCommandResult{} : whoami.front();
        if (!whoami.empty()) whoami.pop_front();
        return r;
      };
      steps.login = [&](const std::string&, const firstbuild::easTool&) -> base::Status {
        if (c.login) return *c.login;
        return base::Ok();
      };
      steps.canPrompt = [&] { return c.canPrompt; };
      // The answers are copied from the row as well, since asking a question consumes them.
      scriptedAnswers a{.confirms = c.confirms};
      (void)firstbuild::ensureExpoEASAuth(work_.path(), tool, steps, out_, a.bind());
    });
  }
  expectGolden();
}

// The Expo streams' setup: the simulator profiles of eas.json, the apps the
// streams need.
TEST_F(FirstBuildShownTest, ExpoStreamSetup) {
  shown("profiles switched, added, refused", [&] {
    // Three profiles that differ in what matters for a simulator: development has a
    // developmentClient, preview sets ios.simulator, and store is empty. The recipes point at
    // development and store, with an Android one among them.
    work_.Write("eas.json", R"({"build": {"development": {"developmentClient": true},)"
                            R"( "preview": {"ios": {"simulator": true}}, "store": {}}})");
    streamRecipes recipes{
        {"ios", recipe("", "eas build --platform ios --profile development", "a")},
        {"ios-dev", recipe("", "eas build --platform ios --profile development", "b")},
        {"ios-store", recipe("", "eas build --platform ios --profile store", "c")},
        {"android", recipe("", "eas build --platform android --profile store", "d")}};
    // Two answers for four recipes: the first question is accepted and the second refused.
    scriptedAnswers a{.confirms = {true, false}};
    (void)firstbuild::validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes,
                                                work_.path(), out_, a.bind());
  });
  shown("no simulator profile: one is added", [&] {
    // Replaces the whole eas.json, so whatever the case before did to it has no effect here.
    work_.Write("eas.json", R"({"build": {"development": {"developmentClient": true}}})");
    streamRecipes recipes{
        {"ios", recipe("", "eas build --platform ios --profile development", "a")}};
    // No answers are queued: a question in this case would appear with its EOF failure instead of
    // being accepted unnoticed.
    scriptedAnswers a;
    (void)firstbuild::validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes,
                                                work_.path(), out_, a.bind());
  });
  shown("an eas.json that does not read", [&] {
    // Text that isn't valid JSON, to show what is said when the profiles can't be read.
    work_.Write("eas.json", "{not json");
    streamRecipes recipes{{"ios", recipe("", "eas build --platform ios", "a")}};
    scriptedAnswers a;
    (void)firstbuild::validateAndFixEASProfiles(build::BuildSystem::SystemExpo, recipes,
                                                work_.path(), out_, a.bind());
  });
  shown("the stream apps created", [&] {
    streamRecipes recipes{{"ios", recipe("", "x", "a")},
                          {"android", recipe("", "x", "b")},
                          {"android-dev", recipe("app-7", "x", "c")},
                          {"web", recipe("", "x", "d")}};
    firstbuild::expoAppSteps steps;
    int n = 0;
    steps.ensureNamedApp = [&](const std::string& name,
                               const std::string&) -> base::Result<std::string> {
      // Fails the second creation only, so the case shows one app created before the failure and
      // how the flow goes on after it. android-dev already has app-7 and stands for a stream that
      // needs none.
      if (++n == 2) return base::Error("the service is busy");
      return "id-" + name;
    };
    steps.persist = [] { return base::Ok(); };
    scriptedAnswers a{.confirms = {true}};
    firstbuild::wizardCreateExpoAppStreams(recipes, "shop", out_, a.bind(), steps);
  });
  shown("declined, none to create, nothing to persist to", [&] {
    // Used by the first and the last call of this case, once with the offer declined and once with
    // it accepted.
    streamRecipes recipes{{"ios", recipe("", "x", "a")}};
    firstbuild::expoAppSteps steps;
    steps.ensureNamedApp = [](const std::string& name,
                              const std::string&) -> base::Result<std::string> {
      return "id-" + name;
    };
    // Apps can be created here but saving them fails, which is what the last call is for.
    steps.persist = [] { return base::Status(base::Error("read-only file system")); };
    scriptedAnswers declined{.confirms = {false}};
    firstbuild::wizardCreateExpoAppStreams(recipes, "shop", out_, declined.bind(), steps);
    // An empty set of streams. The single answer in declined went to the call before, so a
    // question here would get EOF.
    streamRecipes none;
    firstbuild::wizardCreateExpoAppStreams(none, "shop", out_, declined.bind(), steps);
    scriptedAnswers agreed{.confirms = {true}};
    firstbuild::wizardCreateExpoAppStreams(recipes, "shop", out_, agreed.bind(), steps);
  });
  expectGolden();
}

}  // namespace
}  // namespace tamso::cmd
