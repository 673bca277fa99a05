// The texts that frame the init wizard: detection hints, the dev-loop
// description, the hot-reload information, the summary with its per-system
// explanation, the created-files block and the next steps.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "base/shown_command.h"
#include "base/text.h"
#include "build/detect.h"
#include "cmd/init/init.h"
#include "config/local_tests.h"
#include "hotreload/providers.h"
#include "platform/fs/fs.h"
#include "ui/layout.h"
#include "ui/output.h"

namespace tamso::cmd {

using projectinit::initConfigDraft;

namespace {

// Whitespace counts as blank: "  " trims to nothing and gives true, just as "" does. The Bazel
// hints, the summary and the next steps rely on this, so a field holding only spaces reads as not
// filled in.
bool initOutputBlank(std::string_view s) {
  return base::text::TrimSpace(s).empty();
}

void printDimLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines)
    ui::PrintDim(line);
}

// A lookup that fails gives the same answer as a missing file. Callers use the result for hints
// alone, so an unreadable path costs a hint and does not stop the wizard.
bool initFileExists(const std::string& path) {
  base::Result<bool> exists = platform::fs::Exists(path);
  return exists.ok() && *exists;
}

// Display names of the detected providers, split by whether Tamso supports them. Both lists keep
// the order in which the registry reported the providers; describeDevLoop shows the first
// supported one, so that order matters.
struct supportedProviders {
  std::vector<std::string> supported;
  std::vector<std::string> unsupported;
};

// Asks the default registry about the directory on each call and keeps nothing between calls. Both
// lists are empty when no provider is found.
supportedProviders detectInitHotReloadProviders(const std::string& dir) {
  supportedProviders out;
  for (const hotreload::ProviderDetection& found :
       hotreload::DefaultRegistry().DetectAllProviders(dir)) {
    // A detection can come without a provider object, and the calls below would then dereference
    // null.
    if (!found.Provider) continue;
    if (found.Provider->IsSupported()) {
      out.supported.push_back(found.Provider->DisplayName());
    } else {
      out.unsupported.push_back(found.Provider->DisplayName());
    }
  }
  return out;
}

}  // namespace

// Whether the system's apps are rebuilt rather than hot-reloaded.
bool isRebuildOnlyBuildSystem(build::BuildSystem system) {
  // The value goes to its name and back through ParseBuildSystem, so the answer is given for the
  // system that the name parses to. A system whose name the parser does not know is judged as
  // whatever the parser returns for it.
  return build::IsRebuildOnly(build::ParseBuildSystem(build::String(system)));
}

// Prints extra advice for Bazel and Kotlin Multiplatform and stays silent for other systems and
// for a null pointer. The blank line is printed inside each branch, so a system without a hint
// leaves no gap in the output.
void printBuildSystemHints(const build::DetectedBuild* detected) {
  if (detected == nullptr) return;
  if (detected->System == build::BuildSystem::SystemBazel) {
    // A platform counts as concrete only when it has both a build command and an output path. With
    // ios fully filled in and android lacking an output, the list is just "ios", and the
    // single-target hint below is chosen.
    std::vector<std::string> concrete;
    if (detected->Platforms) {
      for (const auto& [name, platform] : *detected->Platforms) {
        if (!initOutputBlank(platform.Command) && !initOutputBlank(platform.Output)) {
          concrete.push_back(name);
        }
      }
    }
    ui::Println();
    // Three cases by count: two or more targets are listed together, one target also brings advice
    // about the other platform, and none leads to instructions for configuring the build by hand.
    if (concrete.size() >= 2) {
      ui::PrintDim("  Bazel workspace detected with concrete {} targets.",
                   base::text::Join(concrete, " and "));
    } else if (concrete.size() == 1) {
      // Names the platform that is absent: "ios" gives "Android", and any other key gives "iOS".
      // The comparison is exact, so it depends on the key being in lower case.
      std::string other = concrete[0] == "ios" ? "Android" : "iOS";
      ui::PrintDim("  Bazel workspace detected with a concrete {} target.", concrete[0]);
      ui::PrintDim(
          "  Configure a separate {}-oriented Tamso project if this workspace has a native {} app "
          "too.",
          other, other);
    } else {
      printDimLines(
          {"  Tamso detected a Bazel workspace but cannot infer build targets automatically.",
           "  Configure a platform-oriented build.framework and named build.profiles recipe",
           "  with your Bazel build command and output artifact path.",
           "  Example: bazel build //ios:MyApp -c dbg"});
    }
    return;
  }
  if (detected->System == build::BuildSystem::SystemKMP) {
    ui::Println();
    printDimLines(
        {"  Kotlin Multiplatform detected: shared KMP logic compiles into native iOS/Android "
         "binaries.",
         "  The dev loop uses native build commands (Xcode for iOS, Gradle for Android) "
         "underneath.",
         "  Configure each native app as a platform-oriented Tamso project when both platforms are "
         "present.",
         "  No separate KMP hot reload runtime is needed."});
  }
}

// Looks for signs of a JavaScript monorepo, first in package.json and then by the presence of a
// known tool file. One sign is enough. A package.json that cannot be read is no error, since the
// tool files are still checked.
bool looksLikeWorkspaceRoot(const std::string& dir) {
  // The size limit passed here is 16 << 20, that is 16777216. A failed read simply means that this
  // sign is not found.
  base::Result<std::string> package =
      platform::fs::ReadFileNoFollow(base::text::JoinPath(dir, "package.json"), 16 << 20);
  // This is a text search, not a JSON parse. The quotes are part of the pattern, so "workspaces"
  // matches as a quoted word anywhere in the file, at whatever depth, while the bare word inside a
  // longer string does not.
  if (package.ok() && package->find("\"workspaces\"") != std::string::npos) return true;
  for (std::string_view name : {"pnpm-workspace.yaml", "turbo.json", "nx.json"}) {
    if (initFileExists(base::text::JoinPath(dir, name))) return true;
  }
  return false;
}

// Looks one level deep, at the direct children of apps and packages, and only when the directory
// itself looks like a workspace root. For apps/mobile holding an Expo project the hint is
// "apps/mobile" with the Expo system. An empty result means there is nothing to warn about.
std::vector<nestedMobileAppHint> findNestedMobileAppHints(const std::string& dir) {
  std::vector<nestedMobileAppHint> hints;
  if (!looksLikeWorkspaceRoot(dir)) return hints;
  namespace stdfs = std::filesystem;
  for (std::string_view parent : {"apps", "packages"}) {
    std::error_code ec;
    stdfs::directory_iterator it(stdfs::path(dir) / parent, ec);
    // A workspace often has only one of the two parents. Opening the absent one sets the error
    // code, and the search moves on to the next.
    if (ec) continue;
    for (const stdfs::directory_entry& entry : it) {
      std::error_code type_ec;
      // Plain files are passed over, and so is an entry whose type cannot be read, because the
      // error-code overload then returns false instead of throwing.
      if (!entry.is_directory(type_ec)) continue;
      base::Result<build::DetectedBuild> found = build::Detect(entry.path().string());
      if (!found.ok()) continue;
      // Only Expo and React Native apps become hints. A Gradle or Xcode project found under
      // packages, for example, is dropped even though detection succeeded.
      if (found->System != build::BuildSystem::SystemExpo &&
          found->System != build::BuildSystem::SystemReactNative) {
        continue;
      }
      hints.push_back(
          {std::string(parent) + "/" + entry.path().filename().string(), found->System});
    }
  }
  // Directory iteration has no defined order, so sorting keeps the printed list the same from run
  // to run. Paths carry their parent, which puts "apps/..." ahead of "packages/...".
  std::sort(hints.begin(), hints.end(),
            [](const auto& a, const auto& b) { return a.RelativePath < b.RelativePath; });
  return hints;
}

// Prints nothing at all, not even the blank line, when no nested app is found, so it can be called
// for an ordinary app directory as well.
void printNestedMobileAppHints(const std::string& dir) {
  std::vector<nestedMobileAppHint> hints = findNestedMobileAppHints(dir);
  if (hints.empty()) return;
  ui::Println();
  ui::PrintWarning("This looks like a workspace root rather than the actual mobile app directory.");
  for (const nestedMobileAppHint& hint : hints) {
    ui::PrintDim("  Found {} app at {}", build::String(hint.System), hint.RelativePath);
  }
  ui::PrintDim("  Run tamso init from the app directory to configure the right dev loop.");
}

// The order of the checks decides the answer. An unfinished build setup wins over a detected
// provider, a supported provider wins over the rebuild loop, and "not detected" is what remains.
// The flag is true in the two middle cases, where a dev loop is available.
devLoopDescription describeDevLoop(const std::string& dir, const initConfigDraft* draft) {
  if (projectinit::hasOnlyPlaceholderInitBuildPlatforms(draft)) {
    return {false, "build setup incomplete"};
  }
  supportedProviders found = detectInitHotReloadProviders(dir);
  // Only the first supported provider is named, even if several were found. Unsupported ones are
  // ignored here; printHotReloadInfo is where they are listed.
  if (!found.supported.empty()) return {true, found.supported.front() + " detected"};
  // The draft may be null, in which case the rebuild loop cannot be established and the result is
  // "not detected".
  if (draft != nullptr && isRebuildOnlyBuildSystem(draft->Build.DetectedSystem)) {
    return {true, "rebuild loop"};
  }
  return {false, "not detected"};
}

// Shared by printHotReloadInfo and printInitSummary, so both give the same explanation while all
// platforms are still placeholders.
void printHotReloadDeferredUntilBuildSetup() {
  ui::PrintDim(
      "Hot reload and live dev setup are deferred until at least one build platform has a build "
      "command and artifact path.");
  ui::PrintDim("Finish native setup in .tamso/config.yaml or re-run: tamso init --detect");
  ui::Println();
}

void printHotReloadInfo(const std::string& dir, const initConfigDraft* draft) {
  supportedProviders found = detectInitHotReloadProviders(dir);
  // Without a supported provider the whole section is left out, including the unsupported ones.
  // Those are listed only beside at least one supported provider.
  if (found.supported.empty()) return;
  if (projectinit::hasOnlyPlaceholderInitBuildPlatforms(draft)) {
    printHotReloadDeferredUntilBuildSetup();
    return;
  }
  ui::PrintInfo("Found compatible hot reload provider(s):");
  for (const std::string& name : found.supported)
    ui::PrintInfo("  • {} (fully supported)", name);
  for (const std::string& name : found.unsupported) {
    ui::PrintDim("  • {} (rebuild dev loop via tamso dev)", name);
  }
  ui::Println();
  ui::PrintDim("tamso dev resolves a compatible provider and named build profile when it starts.");
  ui::Println();
}

// Takes the name rather than the enum and parses it back. The caller should therefore pass what
// build::String gives; a name the parser maps to no listed case gets the general text.
void printBuildSystemExplanation(const std::string& display_name) {
  using build::BuildSystem;
  // Views are enough here because each line is a string literal, which lives as long as the
  // program. Text built at run time would need owning strings. An empty entry prints as a blank
  // line within the block.
  std::vector<std::string_view> lines;
  switch (build::ParseBuildSystem(display_name)) {
    case BuildSystem::SystemExpo:
      lines = {"How it works:",
               "  Your config uses the \"development\" EAS profile. This creates a build",
               "  that includes the Expo dev client — enabling hot reload (tamso dev)",
               "  where JS/TS changes reflect instantly on a cloud device.",
               "",
               "  The same build also works for regular test runs (tamso test run).",
               "  No separate CI build is needed to get started.",
               "",
               "  Dev loop:  tamso dev             JS changes hot reload instantly",
               "             press [r]             rebuild native code + reinstall"};
      break;
    case BuildSystem::SystemReactNative:
      lines = {"How it works:",
               "  Debug builds connect to your local Metro bundler via hot reload.",
               "  JS/TS changes reflect instantly on the cloud device.",
               "",
               "  Dev loop:  tamso dev             JS changes hot reload via Metro",
               "             press [r]             rebuild native code + reinstall"};
      break;
    case BuildSystem::SystemFlutter:
      lines = {"How it works:",
               "  Builds a debug APK (Android) or simulator .app (iOS) using Flutter.",
               "  The artifact is uploaded to a cloud device where tests run against it.",
               "",
               "  Dart file changes are watched and auto-trigger rebuild + reinstall.",
               "",
               "  Dev loop:  tamso dev             watch .dart files, auto-rebuild on save",
               "             press [r]             force manual rebuild + reinstall"};
      break;
    case BuildSystem::SystemXcode:
    case BuildSystem::SystemSwift:
      lines = {"How it works:",
               "  Builds a simulator .app using xcodebuild with Debug configuration.",
               "  The .app is uploaded to a cloud simulator where tests run against it.",
               "",
               "  No hot reload for native iOS — use the rebuild dev loop instead.",
               "  Note: iOS reinstalls clear app data (login state, preferences).",
               "",
               "  Dev loop:  tamso dev             build, upload, install on device",
               "             press [r]             rebuild + reinstall (~20-60s)"};
      break;
    case BuildSystem::SystemGradle:
      lines = {"How it works:",
               "  Builds a debug APK using ./gradlew assembleDebug. The APK is uploaded",
               "  to a cloud device where tests run against it.",
               "",
               "  No hot reload for native Android — use the rebuild dev loop instead.",
               "",
               "  Dev loop:  tamso dev             build, upload, install on device",
               "             press [r]             rebuild + reinstall (~30-90s)"};
      break;
    // Reached by systems without a text of their own, such as Bazel and Kotlin Multiplatform. It
    // explains apps and builds in general and promises no particular dev loop.
    default:
      lines = {"How Tamso works:",
               "  Tamso runs tests on cloud devices. Your app binary needs to be",
               "  uploaded so the device can install it.",
               "",
               "  \"App\"   = a named container that holds versions of your build",
               "  \"Build\" = an uploaded binary (.apk or .app) installed on devices"};
      break;
  }
  for (std::string_view line : lines)
    ui::PrintDim(line);
  ui::Println();
}

namespace {

// Compares the whole key without regard to case, so both "android" and "Android" bring up the APK
// requirements.
bool hasAndroidPlatform(const initConfigDraft& draft) {
  return std::any_of(draft.Build.Recipes.begin(), draft.Build.Recipes.end(), [](const auto& entry) {
    return base::text::EqualFold(entry.first, "android");
  });
}

void printAndroidBuildRequirements() {
  ui::PrintDim("Android: APK must include x86_64 and be debuggable. " + std::string(ui::DocsURL) +
               "/builds/artifact-requirements");
  ui::Println();
}

}  // namespace

// Prints the detected system, then what is known of each platform, then one of two endings: the
// deferred notice while the setup holds only placeholders, or the explanation for the build
// system. The Android requirements belong to the second ending only.
void printInitSummary(const initConfigDraft& draft) {
  ui::Println();
  ui::PrintSuccess("Detected: {}", build::String(draft.Build.DetectedSystem));
  std::vector<std::string> keys = projectinit::platformKeys(&draft);
  if (!keys.empty()) ui::PrintInfo("  Platforms: {}", base::text::Join(keys, ", "));
  for (const auto& [key, recipe] : draft.Build.Recipes) {
    std::string command = recipe.primaryBuildCommand();
    if (!command.empty()) ui::PrintDim("  {} build command: {}", key, command);
    if (!recipe.OutputPath.empty()) ui::PrintDim("  {} artifact path: {}", key, recipe.OutputPath);
    // A recipe with just one of the two values shows that value and no "skipped" line. With the
    // command "make app" and no output path, only the command line appears.
    if (command.empty() && initOutputBlank(recipe.OutputPath)) {
      ui::PrintDim("  {} build setup: skipped for now", key);
    }
  }
  ui::Println();
  if (projectinit::hasOnlyPlaceholderInitBuildPlatforms(&draft)) {
    printHotReloadDeferredUntilBuildSetup();
    return;
  }
  printBuildSystemExplanation(build::String(draft.Build.DetectedSystem));
  if (hasAndroidPlatform(draft)) printAndroidBuildRequirements();
}

// The text is fixed and nothing is looked up on disk, so this belongs after the files have been
// written.
void printCreatedFiles() {
  ui::PrintSuccess("Project initialized!");
  ui::Println();
  ui::PrintInfo("Created:");
  ui::PrintInfo("  .tamso/config.yaml    - Project configuration");
  ui::PrintInfo("  .tamso/tests/         - Local test definitions");
  ui::PrintInfo("  .tamso/.gitignore     - Git ignore rules");
  ui::Println();
  ui::PrintDim("Commit .tamso/config.yaml and .tamso/tests/; other .tamso files are local-only.");
  ui::Println();
}

void printInitNextSteps(const initConfigDraft& draft, bool signed_in) {
  // Signing in is a step only for who is not signed in yet.
  std::vector<std::string> steps;
  if (!signed_in) steps.push_back("tamso auth login              # Authenticate");
  // With recipes the commands can be run as they stand, using smoke-test as a sample name. Without
  // them the platform is unknown, so the user has to fill in the placeholders.
  if (!draft.Build.Recipes.empty()) {
    steps.push_back("tamso build                   # Build and upload");
    steps.push_back("tamso test create smoke-test  # Create your first test");
    steps.push_back("tamso test run smoke-test     # Run it");
  } else {
    steps.push_back("tamso build --platform <ios|android>");
    steps.push_back("tamso test create <name> --platform <ios|android>");
    steps.push_back("tamso test run <name>");
  }
  ui::PrintInfo("Next steps:");
  // Numbers come from the position in the list, so they stay correct when the login step is
  // absent: the build step is 2 for a user who still has to sign in and 1 otherwise.
  for (size_t i = 0; i < steps.size(); ++i)
    ui::PrintInfo("  {}. {}", i + 1, steps[i]);
  ui::Println();
  ui::PrintDim("Re-run to continue setup:");
  ui::PrintDim("  tamso init --force");
}

// Builds the list from what this run achieved: whether an app is linked, which platforms were
// built and whether a test exists. An empty test_id means no test was created, and built holds
// recipe keys.
void printDynamicNextSteps(const initConfigDraft& draft, const std::string& test_id,
                           const std::string& working_directory,
                           const std::vector<std::string>& built) {
  std::vector<ui::NextStep> steps;
  const auto& recipes = draft.Build.Recipes;
  if (!recipes.empty()) {
    // One linked recipe is enough to drop the "Create an app" step; the remaining ones may still
    // be unlinked.
    bool any_app = std::any_of(recipes.begin(), recipes.end(), [](const auto& entry) {
      return !initOutputBlank(entry.second.AppID);
    });
    if (!any_app) steps.push_back({"Create an app:", "tamso init (re-run wizard)"});
    // The first platform in key order that this run has not built yet.
    auto next = std::find_if(recipes.begin(), recipes.end(), [&built](const auto& entry) {
      return std::find(built.begin(), built.end(), entry.first) == built.end();
    });
    // With recipes android and ios and built holding "android", the step proposes ios. Once both
    // are built, no build step is added.
    if (next != recipes.end()) {
      steps.push_back({"Build and upload:",
                       base::ShownCommand::Of("tamso", "build", "--platform", next->first)});
    }
  } else {
    steps.push_back({"Build and upload:", "tamso build --platform <ios|android>"});
  }
  // Three cases: no test yet asks for one, a test with a known directory leads to a concrete run
  // command, and a test without a directory adds neither.
  if (test_id.empty()) {
    steps.push_back({"Create a test:", "tamso test create <name> --platform <ios|android>"});
  } else if (!working_directory.empty()) {
    std::vector<std::string> aliases =
        config::ListLocalTestAliases(base::text::JoinPath(working_directory, ".tamso/tests"));
    // Sorting makes the suggested alias predictable: of "login" and "checkout", "checkout" is
    // shown. If no local test is listed, the step is left out rather than printed without a name.
    std::sort(aliases.begin(), aliases.end());
    if (!aliases.empty())
      steps.push_back(
          {"Run your test:", base::ShownCommand::Of("tamso", "test", "run", aliases.front())});
  }
  // The dev loop is offered only when three things hold together: a test exists, hot reload is
  // configured and at least one build can run.
  if (!test_id.empty() && draft.HotReload.isConfigured() &&
      projectinit::hasRunnableInitBuild(&draft)) {
    steps.push_back({"Start dev loop:", "tamso dev"});
  }
  // Added last so that the generic run command follows the steps it depends on: app, build and
  // test creation.
  if (test_id.empty()) steps.push_back({"Run a test:", "tamso test run <name>"});
  ui::PrintNextSteps(steps);
}

}  // namespace tamso::cmd
