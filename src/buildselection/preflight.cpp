/*
 * Judges a build by searching its recorded build command for known flags and task names.
 * ClassifyBuild reads the command, gets a verdict from an ordered chain of substring tests, adds
 * fix commands when the verdict is CompatibleNo, then appends the age and package name warnings.
 * The warnings don't depend on the verdict and don't change it. Nothing here fails: absent or
 * unreadable metadata ends in an unknown verdict, a warning or silence.
 */
#include "buildselection/preflight.h"

#include <fmt/format.h>

#include <initializer_list>

#include "base/shown_command.h"
#include "base/text.h"
#include "base/time.h"
#include "buildselection/metadata_fields.h"

namespace tamso::buildselection {

namespace {

constexpr std::string_view kNoCommandReason =
    "Build metadata has no build_command; unable to verify hot-reload compatibility.";
// Starts with a space because it is appended directly to kNoCommandReason.
constexpr std::string_view kExpoRNNote =
    " This is usually fine for Expo/RN if you uploaded a dev client.";

// The part of the result that comes from the build command alone; ClassifyBuild moves it into the
// PreflightResult.
struct Verdict {
  std::string Class;
  Compatibility Compatible;
  std::string Reason;
};

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool ContainsAny(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (Contains(s, p)) return true;
  }
  return false;
}

std::string extractBuildCommand(const base::json::Object& metadata) {
  if (metadata.empty()) return "";
  return readString(metadata, "build_command");
}

// The first matching test decides, so the order of the tests is part of the result. A command that
// names both a release and a debug variant, such as "gradlew assembleRelease assembleDebug", is
// classed as Release, because the release test stands before the debug one.
Verdict classifyFromBuildCommand(std::string_view command, std::string_view provider) {
  using enum Compatibility;
  if (command.empty()) {
    std::string reason(kNoCommandReason);
    // The provider changes only the wording here, never the class or the compatibility.
    if (provider == "expo" || provider == "react-native") reason += kExpoRNNote;
    return {"Unknown", CompatibleUnknown, reason};
  }
  // The patterns below are all lowercase, so they match only against this lowered copy:
  // "assembleRelease" is found as "assemblerelease".
  std::string c = base::text::ToLower(command);
  bool eas = Contains(c, "eas");
  bool bazel = Contains(c, "bazel");
  // These are substring tests, so "--profile dev" also matches longer profile names that begin
  // with "dev". The profile must follow after exactly one space.
  if (eas && ContainsAny(c, {"--profile development", "--profile tamso-build", "--profile dev"})) {
    return {"Dev Client", CompatibleYes, ""};
  }
  if (eas && ContainsAny(c, {"--profile production", "--profile preview"})) {
    return {"Release", CompatibleNo,
            "This build was created with an EAS production/preview profile. It bakes JavaScript "
            "into the binary and cannot connect to Metro for hot reload."};
  }
  if (Contains(c, "-configuration release")) {
    return {"Release", CompatibleNo,
            "This build uses -configuration Release, which bakes JavaScript into the binary. Hot "
            "reload requires a Debug configuration that can connect to Metro bundler."};
  }
  if (Contains(c, "-configuration debug")) return {"Debug", CompatibleYes, ""};
  if (ContainsAny(c,
                  {"assemblerelease", "bundlerelease", "--variant=release", "--variant release"})) {
    return {"Release", CompatibleNo,
            "This build uses a release variant. Release builds cannot connect to a dev server for "
            "hot reload."};
  }
  if (ContainsAny(c, {"assembledebug", "bundledebug", "--variant=debug", "--variant debug"})) {
    return {"Debug", CompatibleYes, ""};
  }
  // The bazel condition keeps short flags such as "-c opt" from deciding the class of other tools'
  // commands.
  if (bazel && ContainsAny(c, {"-c dbg", "--compilation_mode=dbg", "-c fastbuild",
                               "--compilation_mode=fastbuild"})) {
    return {"Debug", CompatibleYes, ""};
  }
  if (bazel && ContainsAny(c, {"-c opt", "--compilation_mode=opt"})) {
    return {"Release", CompatibleNo,
            "This Bazel build uses -c opt (optimized/release mode). Use -c dbg or -c fastbuild for "
            "a debug build compatible with the dev loop."};
  }
  // Reached only when no mode flag above matched. The mode is left unknown rather than assumed, so
  // no fix commands are offered.
  if (bazel) {
    return {"Unknown", CompatibleUnknown,
            "Bazel build detected but no compilation mode flag found (-c dbg, -c opt, etc.). "
            "Verify this produces a debug build suitable for the dev loop."};
  }
  return {"Unknown", CompatibleUnknown,
          "Could not determine build type from command. Verify this is a debug/dev-client build."};
}

// The first entry is the tool's own build command, with the platform added when it is known; the
// rest are display lines whose trailing notes in parentheses are not part of the command. A
// provider other than the two named ones gets the suggestions for all three toolchains.
std::vector<std::string> fixCommandsForPlatform(std::string_view provider,
                                                std::string_view platformKey) {
  std::vector<std::string> fixes;
  fixes.push_back(
      platformKey.empty()
          ? std::string("tamso build")
          : base::ShownCommand::Of("tamso", "build", "--platform", platformKey).Shown());
  if (provider == "expo") {
    fixes.push_back("eas build --profile development  (Expo/EAS)");
  } else if (provider == "react-native") {
    fixes.push_back("xcodebuild -configuration Debug  (iOS)");
    fixes.push_back("./gradlew assembleDebug          (Android)");
  } else {
    fixes.push_back("eas build --profile development  (Expo/EAS)");
    fixes.push_back("xcodebuild -configuration Debug  (native iOS)");
    fixes.push_back("./gradlew assembleDebug          (native Android)");
  }
  return fixes;
}

// Adds a warning for a stale build. A missing or unparsable built_at adds nothing, since the age
// can't be told.
void checkBuildAge(const base::json::Object& metadata, const base::Clock& clock,
                   std::vector<std::string>& warnings) {
  std::string built_at = readString(metadata, "built_at");
  if (built_at.empty()) return;
  auto t = base::ParseRFC3339(built_at);
  if (!t.ok()) return;
  auto hours = std::chrono::duration<double, std::ratio<3600>>(clock.Now().Sub(*t)).count();
  // The cast drops the fraction, so only whole days count: 335 hours is 13.96 days and becomes 13,
  // with no warning, while 336 hours gives 14 and warns. A built_at in the future gives zero or a
  // negative number and stays silent.
  auto days = static_cast<int64_t>(hours / 24);
  if (days >= staleThresholdDays) {
    warnings.push_back(fmt::format(
        "This build is {} days old. Native code changes since then won't be reflected.", days));
  }
}

void checkPackageName(const base::json::Object& metadata, std::vector<std::string>& warnings) {
  if (metadata.empty()) return;
  // Either key is enough. A value that is blank or neither text nor bytes counts as missing,
  // because readString returns it as empty.
  if (readString(metadata, "package_name").empty() && readString(metadata, "package_id").empty()) {
    warnings.push_back(
        "Build has no package name; install may require manual bundle ID resolution.");
  }
}

}  // namespace

PreflightResult ClassifyBuild(const base::json::Object& metadata, std::string_view provider,
                              std::string_view platformKey, const base::Clock& clock) {
  // The verdict's strings are moved out below, so v must not be read for them afterwards.
  Verdict v = classifyFromBuildCommand(extractBuildCommand(metadata), provider);
  PreflightResult result;
  result.Class = std::move(v.Class);
  result.Compatible = v.Compatible;
  result.Reason = std::move(v.Reason);
  if (result.Compatible == Compatibility::CompatibleNo) {
    result.FixCommands = fixCommandsForPlatform(provider, platformKey);
  }
  // The age check runs before the package check to keep the documented order of Warnings.
  checkBuildAge(metadata, clock, result.Warnings);
  checkPackageName(metadata, result.Warnings);
  return result;
}

}  // namespace tamso::buildselection
