/*
 * Guides a React Native build around missing dependencies and failed commands. Before a build,
 * offerRNBootstrap takes the issues found by detectRNPrerequisiteIssues, shows them and, if the
 * user agrees, runs their commands in order. After a failure, classifyRNBuildFailure turns the
 * error and its output into a cause with a command to fix it. The last two functions choose which
 * platform key to build first and name the one left for later. State on disk is read afresh on
 * each call.
 */
#include "firstbuild/react_native.h"

#include <sys/stat.h>

#include "base/shown_command.h"
#include "base/text.h"
#include "build/runner.h"
#include "firstbuild/expo_streams.h"
#include "progress/first_build.h"
#include "projectinit/draft.h"

namespace tamso::firstbuild {

using projectinit::mobilePlatformForBuildKey;

namespace {

namespace text = base::text;

// stat follows symbolic links, so a linked directory counts; a path that cannot be read counts as
// absent.
bool rnIsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool rnIsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool rnContains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// The JavaScript issue comes before the CocoaPods one, and offerRNBootstrap runs the commands in
// that order: a React Native Podfile usually loads scripts from node_modules, so pod install needs
// them in place.
std::vector<rnPrerequisiteIssue> detectRNPrerequisiteIssues(const std::string& workDir,
                                                            std::string_view platform) {
  std::vector<rnPrerequisiteIssue> issues;
  if (!rnIsDir(text::JoinPath(workDir, "node_modules"))) {
    std::string install = "npm install";
    static constexpr std::pair<std::string_view, std::string_view> kLocks[] = {
        {"yarn.lock", "yarn install"},
        {"pnpm-lock.yaml", "pnpm install"},
        {"bun.lockb", "bun install"},
        {"bun.lock", "bun install"}};
    // The first lock file present decides, so a project with both yarn.lock and pnpm-lock.yaml
    // gets "yarn install"; with none of them npm stays.
    for (const auto& [lock, cmd] : kLocks) {
      if (rnIsFile(text::JoinPath(workDir, lock))) {
        install = std::string(cmd);
        break;
      }
    }
    issues.push_back(
        {"node_modules/ is missing — JavaScript dependencies are not installed", install});
  }
  if (platform == "ios") {
    std::string ios = text::JoinPath(workDir, "ios");
    // Without a Podfile there is nothing for pod install to act on, so missing Pods are then not
    // reported.
    if (!rnIsDir(text::JoinPath(ios, "Pods")) && rnIsFile(text::JoinPath(ios, "Podfile"))) {
      std::string pod =
          rnIsFile(text::JoinPath(workDir, "Gemfile")) ? "bundle exec pod install" : "pod install";
      issues.push_back(
          {"ios/Pods/ is missing — CocoaPods dependencies are not installed", "cd ios && " + pod});
    }
  }
  return issues;
}

// True means the build may go ahead, which includes nothing missing, nobody to ask and a choice to
// skip; false means that at least one install command failed.
bool offerRNBootstrap(const base::Context& ctx, const std::string& workDir,
                      std::string_view platform, progress::Sink& out,
                      const wizardPrompts& prompts) {
  auto issues = detectRNPrerequisiteIssues(workDir, platform);
  if (issues.empty()) return true;
  // The views point into issues, which must stay alive and unchanged until Planned returns.
  std::vector<std::string_view> problems;
  for (const auto& issue : issues)
    problems.push_back(issue.Problem);
  out.Planned({.kind = progress::FirstBuildPlan::Kind::kMissingPrerequisites,
               .platform = platform,
               .problems = &problems});
  if (!prompts.select) return true;
  auto choice = prompts.select(
      "What would you like to do?",
      {{"Install missing dependencies now", "install", "Runs the commands below to fix the issues"},
       {"Skip and build anyway", "skip", ""}});
  // A failed or cancelled prompt is treated like skip, so nothing is installed without a clear
  // yes.
  if (!choice.ok() || *choice != "install") return true;

  bool all = true;
  build::Runner runner(workDir);
  // Piped, in a process group of its own even on a terminal, so that an
  // interruption ends the command with everything it started.
  runner.Interactive = false;
  runner.FilterOutput = false;
  // A failed command does not stop the later ones; it only turns the result false.
  for (const auto& issue : issues) {
    out.Info("Running: " + issue.BootstrapCmd);
    auto st = runner.RunContext(
        ctx, issue.BootstrapCmd, build::RunOptions{},
        [&out](std::string_view line) { out.Nested(progress::Tone::kDetail, line); });
    if (!st.ok()) {
      out.Nested(progress::Tone::kWarning, "Failed: " + st.error().text());
      all = false;
    } else {
      out.Nested(progress::Tone::kSuccess, "Done");
    }
  }
  return all;
}

// The checks run in order and the first match wins, so text naming both node_modules and
// gradle-plugin is reported as missing JavaScript dependencies. Matching is case-sensitive, and an
// empty cause means that nothing was recognised.
rnFailureCause classifyRNBuildFailure(const base::Error& err, std::string_view platform,
                                      const std::string& workDir) {
  // The exit status alone names no cause: the failed command's last output
  // lines are read with it.
  std::string t = err.text();
  if (const auto* failure = base::As<build::CommandFailure>(err)) {
    for (const auto& line : failure->OutputTail)
      t += "\n" + line;
  }
  if (rnContains(t, "node_modules") || rnContains(t, "Cannot find module")) {
    std::string fix = "npm install";
    if (rnIsFile(text::JoinPath(workDir, "yarn.lock")))
      fix = "yarn install";
    else if (rnIsFile(text::JoinPath(workDir, "pnpm-lock.yaml")))
      fix = "pnpm install";
    return {"JavaScript dependencies are not installed (node_modules/ missing)", fix};
  }
  if (platform == "android") {
    if (rnContains(t, "gradle-plugin"))
      return {"React Native Gradle plugin not found — run npm install first", "npm install"};
    if (rnContains(t, "gradlew") && rnContains(t, "permission denied"))
      return {"Gradle wrapper is not executable", "chmod +x android/gradlew"};
  }
  if (platform == "ios") {
    if (rnContains(t, "Unable to find a target named") || rnContains(t, "No such module"))
      return {"CocoaPods dependencies may not be installed", "cd ios && pod install"};
  }
  return {};
}

// Prefers ios on a macOS host and android elsewhere, then the other platform, then the first key
// of any kind. On "darwin" with only an android key, the second loop returns that key. Within a
// platform the order of keys decides.
std::string defaultRNBuildTargetForHost(const std::vector<std::string>& keys,
                                        std::string_view hostOS) {
  if (keys.empty()) return "";
  std::string preferred = text::EqualFold(hostOS, "darwin") ? "ios" : "android";
  std::string other = preferred == "ios" ? "android" : "ios";
  for (const auto& k : keys)
    if (mobilePlatformForBuildKey(k) == preferred) return k;
  for (const auto& k : keys)
    if (mobilePlatformForBuildKey(k) == other) return k;
  return keys.front();
}

void printRNDeferredBuildHint(const std::vector<std::string>& eligible, std::string_view builtKey,
                              progress::Sink& out) {
  std::string built = mobilePlatformForBuildKey(builtKey);
  // Without this return, a key of no mobile platform would fall through to "ios" as its
  // counterpart and give a hint unrelated to what was built.
  if (built.empty()) return;
  std::string other = built == "ios" ? "android" : "ios";
  for (const auto& k : eligible) {
    if (mobilePlatformForBuildKey(k) == other) {
      // One hint is enough: the first eligible key of the other platform is named, and nothing is
      // printed when there is none.
      out.Planned({.kind = progress::FirstBuildPlan::Kind::kNextBuild, .key = k});
      return;
    }
  }
}

}  // namespace tamso::firstbuild
