/*
 * Matches a failed command's error output against an ordered list of phrases and returns a message
 * with repair steps for the first rule that fits. Each result comes from a small builder function
 * holding fixed text, so parseBuildToolError contains only the matching. The order of the rules
 * matters: the general EAS rule needs just "eas" and "not found", words that outputs meant for
 * narrower rules can contain as well. Output that fits no rule gives nothing, and the caller in
 * the runner then reports the plain exit failure.
 */
#include "build/tool_errors.h"

#include <initializer_list>

#include "base/text.h"

namespace tamso::build {
namespace {

// A plain, case-sensitive substring test with no word boundaries; callers that want to ignore case
// pass lowered text and lower-case phrases.
bool mentions(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool mentionsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (mentions(s, p)) return true;
  }
  return false;
}

// Puts line feeds between the lines and none after the last; an empty string in the list becomes a
// blank line.
std::string Lines(std::initializer_list<std::string_view> lines) {
  return base::text::Join(lines, "\n");
}

// The last sentence of the guidance is two adjacent literals without a comma, which the language
// joins into one line. A comma between them would split it.
BuildToolError BazelNotFound() {
  return {
      "bazel not found",
      Lines({"Install Bazel via Bazelisk (recommended):", "  brew install bazelisk        # macOS",
             "  npm install -g @bazel/bazelisk  # or via npm", "",
             "Then verify:", "  bazel --version", "",
             "If your system installs the binary as \"bazelisk\", update "
             ".tamso/config.yaml:",
             "  command: bazelisk build ..."})};
}

BuildToolError FlutterNotFound() {
  return {"flutter not found",
          Lines({"Install Flutter:", "  https://docs.flutter.dev/get-started/install", "",
                 "Then verify:", "  flutter --version"})};
}

// Answers a missing "gradlew" as well as a missing "gradle", which is why the wrapper steps come
// first.
BuildToolError GradleNotFound() {
  return {"gradle not found",
          Lines({"Ensure the Gradle wrapper is present in your project:", "  ls gradlew", "",
                 "If missing, generate it:", "  gradle wrapper", "",
                 "Or install Gradle:", "  brew install gradle"})};
}

BuildToolError XcodebuildNotFound() {
  return {"xcodebuild not found",
          Lines({"Install Xcode from the App Store, then accept the license:",
                 "  sudo xcodebuild -license accept", "", "Verify:", "  xcodebuild -version"})};
}

BuildToolError NpxNotFound() {
  return {"npx not found", Lines({"Install Node.js (includes npm/npx):", "  https://nodejs.org/",
                                  "", "Then verify:", "  npx --version"})};
}

// Here npx itself ran but found nothing to execute, so the steps name the package eas-cli outright
// instead of telling the user to install npx.
BuildToolError InvalidNpxEas() {
  return {"invalid npx eas invocation",
          Lines({"Use eas-cli explicitly with npx:", "  npx --yes eas-cli --version",
                 "  npx --yes eas-cli login", "",
                 "Then run builds with:", "  npx --yes eas-cli build ..."})};
}

BuildToolError EASConfigNotFound() {
  return {"eas.json not found",
          Lines({"Initialize EAS in your project:", "  npx --yes eas-cli build:configure", "",
                 "This will create eas.json with build profiles."})};
}

BuildToolError EASNotFound() {
  return {"EAS CLI not found",
          Lines({"Run EAS via npx (recommended):", "  npx --yes eas-cli --version", "",
                 "If needed, install globally:", "  npm install -g eas-cli", "",
                 "Then authenticate:", "  npx --yes eas-cli login"})};
}

BuildToolError NotLoggedIn() {
  return {"Not logged in to EAS", Lines({"Authenticate with EAS:", "  npx --yes eas-cli login", "",
                                         "Then try the build again."})};
}

BuildToolError NoExpoAccount() {
  return {"No Expo account configured", Lines({"Create an Expo account at https://expo.dev/signup",
                                               "Then authenticate:", "  npx --yes eas-cli login"})};
}

BuildToolError AppJSONNotFound() {
  return {"app.json not found", Lines({"Ensure you're in the correct directory with app.json.",
                                       "If this is a new project, run:", "  npx create-expo-app"})};
}

}  // namespace

std::optional<BuildToolError> parseBuildToolError(std::string_view output,
                                                  std::string_view command) {
  // Rules that search the lowered text ignore case; those that search output itself, such as the
  // eas.json and app.json ones, need the exact spelling.
  std::string lower = base::text::ToLower(output);
  std::string lower_command = base::text::ToLower(command);

  // Shells differ in word order, so both are listed: "bash: bazel: command not found" and "zsh:
  // command not found: bazel" end in the same result.
  if (mentionsAny(lower, {"bazel: command not found", "command not found: bazel",
                          "bazelisk: command not found", "command not found: bazelisk"})) {
    return BazelNotFound();
  }
  if (mentionsAny(lower, {"flutter: command not found", "command not found: flutter"})) {
    return FlutterNotFound();
  }
  // The command must name gradle too. For "make apk" with "gradle: command not found" this rule is
  // passed over and the later ones are tried.
  if (mentionsAny(lower, {"gradle: command not found", "command not found: gradle",
                          "gradlew: command not found", "command not found: gradlew"}) &&
      mentions(lower_command, "gradle")) {
    return GradleNotFound();
  }
  if (mentionsAny(lower, {"xcodebuild: command not found", "command not found: xcodebuild"})) {
    return XcodebuildNotFound();
  }
  // Must stay ahead of the EAS rule: "eas-build.sh: npx: command not found" contains "eas" and
  // "not found" and would otherwise be reported as a missing EAS CLI.
  if (mentionsAny(lower, {"npx: command not found", "command not found: npx"})) {
    return NpxNotFound();
  }
  // All three phrases are required; the spaces around "eas" keep it from matching inside a longer
  // word.
  if (mentions(lower, "could not determine executable to run") && mentions(lower, "npm exec") &&
      mentions(lower, " eas ")) {
    return InvalidNpxEas();
  }
  // Before the general EAS rule, which would take this output too.
  if (mentions(output, "eas.json") && mentions(output, "not found")) return EASConfigNotFound();
  if (mentions(lower, "eas") && mentions(lower, "not found")) return EASNotFound();
  // Three of the phrases are enough alone. "log in to eas" counts only together with the complaint
  // about standard input. Output that also says "not found" has already been taken by the EAS rule
  // above.
  if (mentions(lower, "an expo user account is required to proceed") ||
      (mentions(lower, "log in to eas") && mentions(lower, "stdin is not readable")) ||
      mentions(lower, "not logged in") || mentions(lower, "eas login")) {
    return NotLoggedIn();
  }
  if (mentions(output, "No Expo account")) return NoExpoAccount();
  // Reached only by output without "eas" in it, because the EAS rule has already claimed the rest
  // of the "not found" cases.
  if (mentions(output, "app.json") && mentions(output, "not found")) return AppJSONNotFound();
  return std::nullopt;
}

}  // namespace tamso::build
