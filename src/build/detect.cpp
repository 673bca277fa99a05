/*
 * Recognises a project's build system from marker files and directories, and derives shell
 * commands and artifact paths for it. Detect tries the systems in a fixed order, and the first
 * match hands over to one detector, which fills a platform map and usually a default command and
 * output. A platform that seems present but cannot be built automatically gets a placeholder
 * holding a reason and no command. Commands and outputs are written relative to the project
 * directory. Nothing is run here: the code only reads the file system, and unreadable files count
 * as absent markers.
 */
#include "build/detect.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "base/text_split.h"
#include "base/trimmed.h"
#include "build/xcode_lookup.h"

namespace tamso::build {

namespace stdfs = std::filesystem;

namespace {

// The leading space lets this be appended straight after a workspace or project name.
// Configuration and SDK here decide the "Debug-iphonesimulator" folder in the artifact globs, so
// they must change together.
constexpr std::string_view kIOSTail =
    " -scheme * -configuration Debug -sdk iphonesimulator "
    "-destination 'generic/platform=iOS Simulator'";
// Both React Native command forms put derived data in ios/build, one by changing into ios/ first
// and the other by naming the path, so one glob serves both.
constexpr std::string_view kRNIOSArtifact = "ios/build/Build/Products/Debug-iphonesimulator/*.app";
constexpr std::string_view kBazelManualReason =
    "Bazel workspace detected, but build target and artifact path must be configured manually in "
    ".tamso/config.yaml";
constexpr std::string_view kBazelNoPlatformReason =
    "Bazel workspace detected, but no ios/ or android/ directory found. Configure a "
    "platform-oriented named build profile manually.";

bool FileIn(const std::string& dir, std::string_view name) {
  return fileExists(base::text::JoinPath(dir, name));
}
bool DirIn(const std::string& dir, std::string_view name) {
  return DirExists(base::text::JoinPath(dir, name));
}

// The entry names of dir in ascending byte order; none when it cannot be listed.
std::optional<std::vector<std::string>> ListNames(const std::string& dir) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  // Only a failure to open the directory gives no list. An error while advancing ends the loop,
  // and the names gathered so far are kept.
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting makes the choice among several projects repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// The extension includes its dot and starts at the last one: "App.xcodeproj" gives ".xcodeproj",
// and a name without a dot gives an empty view. The result points into the argument, which must
// outlive it.
std::string_view Ext(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string FirstWithExt(const std::vector<std::string>& names, std::string_view ext) {
  for (const auto& name : names) {
    if (Ext(name) == ext) return name;
  }
  return "";
}

// The text of a file, when it is a file that can be read.
std::optional<std::string> ReadText(const std::string& path) {
  if (!fileExists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool FileContains(const std::string& path, std::string_view needle) {
  auto text = ReadText(path);
  return text && text->find(needle) != std::string::npos;
}

std::string FindIn(const std::string& dir, std::string_view ext) {
  auto names = ListNames(dir);
  return names ? FirstWithExt(*names, ext) : "";
}

// The result is relative to dir, and the directory itself wins over its ios/ child. The "ios/"
// prefix tells buildReactNativeIOSPlatform where the project lies. If dir cannot be listed, ios/
// is not tried.
std::string FindWithIOS(const std::string& dir, std::string_view ext) {
  auto names = ListNames(dir);
  if (!names) return "";
  if (auto found = FirstWithExt(*names, ext); !found.empty()) return found;
  if (auto found = FindIn(base::text::JoinPath(dir, "ios"), ext); !found.empty())
    return "ios/" + found;
  return "";
}

bool NotBlank(std::string_view s) {
  return !base::text::TrimSpace(s).empty();
}

// The empty command is what marks a placeholder: DefaultAndroidThenIOS skips such entries, so a
// reason never ends up as the default build.
BuildPlatform Placeholder(std::string_view reason) {
  return {"", "", std::string(reason)};
}

// Fills the default stream: android first, then ios, each only with a command.
void DefaultAndroidThenIOS(DetectedBuild& d) {
  // Platforms must already hold a map, since it is dereferenced unchecked. When neither entry has
  // a command, the default command and output are left untouched.
  for (const char* key : {"android", "ios"}) {
    auto it = d.Platforms->find(key);
    if (it != d.Platforms->end() && NotBlank(it->second.Command)) {
      d.Command = it->second.Command;
      d.Output = it->second.Output;
      return;
    }
  }
}

// Markers ------------------------------------------------------------------

bool isExpoProject(const std::string& dir) {
  if (FileIn(dir, "eas.json")) return true;
  for (const char* name : {"app.config.js", "app.config.ts", "app.config.mjs", "app.config.cjs"}) {
    if (FileIn(dir, name)) return true;
  }
  // A readable app.json settles the question alone; package.json is consulted only when app.json
  // is absent or cannot be read.
  if (auto app = ReadText(base::text::JoinPath(dir, "app.json"))) {
    return app->find("\"expo\"") != std::string::npos;
  }
  return FileContains(base::text::JoinPath(dir, "package.json"), "\"expo\"");
}

bool isReactNativeProject(const std::string& dir) {
  // The quotes are part of the search, so a package such as "react-native-web" does not match by
  // itself. The file is searched as plain text, not parsed as JSON.
  return FileContains(base::text::JoinPath(dir, "package.json"), "\"react-native\"");
}

bool isFlutterProject(const std::string& dir) {
  return FileContains(base::text::JoinPath(dir, "pubspec.yaml"), "sdk: flutter");
}

bool isBazelProject(const std::string& dir) {
  return FileIn(dir, "MODULE.bazel") || FileIn(dir, "WORKSPACE.bazel") || FileIn(dir, "WORKSPACE");
}

bool hasKMPGradleMarker(const std::string& dir) {
  // The marker may sit in the settings, the shared module or the root build file, in either Gradle
  // dialect. One marker in one file is enough, and unreadable files are skipped.
  const std::array<std::string, 6> files = {
      base::text::JoinPath(dir, "settings.gradle.kts"),
      base::text::JoinPath(dir, "settings.gradle"),
      base::text::JoinPath(dir, "shared/build.gradle.kts"),
      base::text::JoinPath(dir, "shared/build.gradle"),
      base::text::JoinPath(dir, "build.gradle.kts"),
      base::text::JoinPath(dir, "build.gradle"),
  };
  constexpr std::array<std::string_view, 4> markers = {
      "kotlin(\"multiplatform\")", "kotlin-multiplatform", "KotlinMultiplatform",
      "org.jetbrains.kotlin.multiplatform"};
  for (const auto& file : files) {
    auto text = ReadText(file);
    if (!text) continue;
    for (auto marker : markers) {
      if (text->find(marker) != std::string::npos) return true;
    }
  }
  return false;
}

bool isKMPProject(const std::string& dir) {
  // The directory checks come first because they are cheap; Gradle files are read only when a
  // shared module and at least one app module exist.
  if (!DirIn(dir, "shared")) return false;
  if (!DirIn(dir, "iosApp") && !DirIn(dir, "androidApp") && !DirIn(dir, "composeApp")) {
    return false;
  }
  return hasKMPGradleMarker(dir);
}

// Detectors -----------------------------------------------------------------

DetectedBuild detectExpo() {
  DetectedBuild d;
  d.System = BuildSystem::SystemExpo;
  // The map is optional, so it has to be created before entries are assigned through it.
  d.Platforms.emplace();
  (*d.Platforms)["ios"] = {
      "npx --yes eas-cli build --platform ios --profile development --local --output "
      "build/app.tar.gz",
      "build/app.tar.gz", ""};
  (*d.Platforms)["android"] = {
      "npx --yes eas-cli build --platform android --profile development --local --output "
      "build/app.apk",
      "build/app.apk", ""};
  // iOS is the default here, unlike in the detectors that use DefaultAndroidThenIOS.
  d.Command = (*d.Platforms)["ios"].Command;
  d.Output = (*d.Platforms)["ios"].Output;
  return d;
}

BuildPlatform buildReactNativeIOSPlatform(std::string_view ref, bool workspace, bool pod_install) {
  std::string r(base::text::TrimSpace(ref));
  std::string flag = workspace ? "-workspace" : "-project";
  std::string command;
  // For a project under ios/ the command changes into that directory, so only the base name is
  // passed on: "ios/App.xcworkspace" becomes "cd ios && xcodebuild -workspace App.xcworkspace".
  if (r.starts_with("ios/")) {
    std::string base_name = stdfs::path(r).filename().string();
    // A Podfile without a workspace means that CocoaPods has yet to generate one. The command
    // installs the pods when Pods or the workspace is missing, then builds the workspace instead
    // of the project.
    if (!workspace && pod_install) {
      std::string_view ext = Ext(base_name);
      // The workspace is expected to share the project's name: "App.xcodeproj" has 13 characters
      // and its extension 10, so the first 3 are kept and "App.xcworkspace" results.
      std::string w = base_name.substr(0, base_name.size() - ext.size()) + ".xcworkspace";
      command = "cd ios && if [ ! -d Pods ] || [ ! -d " + w + " ]; then pod install; fi && " +
                "xcodebuild -workspace " + w + std::string(kIOSTail) + " -derivedDataPath build";
    } else {
      command = "cd ios && xcodebuild " + flag + " " + base_name + std::string(kIOSTail) +
                " -derivedDataPath build";
    }
  } else {
    // The project lies in the root, so there is no change of directory and the derived data path
    // names ios/ itself.
    command =
        "xcodebuild " + flag + " " + r + std::string(kIOSTail) + " -derivedDataPath ios/build";
  }
  return {command, std::string(kRNIOSArtifact), ""};
}

std::optional<BuildPlatform> detectReactNativeIOSPlaceholderPlatform(const std::string& dir) {
  if (DirIn(dir, "ios")) {
    return Placeholder("ios/ exists, but no .xcodeproj or .xcworkspace is present yet");
  }
  return std::nullopt;
}

std::optional<BuildPlatform> detectReactNativeIOSBuildPlatform(const std::string& dir) {
  // A workspace is preferred over a project. It is taken as already generated, so no pod install
  // step is added for it.
  if (auto ws = findXcodeWorkspace(dir); NotBlank(ws)) {
    return buildReactNativeIOSPlatform(ws, true, false);
  }
  if (auto proj = findXcodeProject(dir); NotBlank(proj)) {
    return buildReactNativeIOSPlatform(proj, false,
                                       fileExists(base::text::JoinPath(dir, "ios/Podfile")));
  }
  // An ios/ directory without a project still yields an entry with a reason; without that
  // directory the platform is left out entirely.
  return detectReactNativeIOSPlaceholderPlatform(dir);
}

bool hasReactNativeAndroidProject(const std::string& dir) {
  std::string android = base::text::JoinPath(dir, "android");
  if (!DirExists(android)) return false;
  // An android/ directory alone is not enough; one Gradle file must be in it before a gradlew
  // command is offered.
  return FileIn(android, "app/build.gradle") || FileIn(android, "app/build.gradle.kts") ||
         FileIn(android, "build.gradle") || FileIn(android, "build.gradle.kts") ||
         FileIn(android, "settings.gradle") || FileIn(android, "settings.gradle.kts");
}

std::optional<BuildPlatform> detectReactNativeAndroidBuildPlatform(const std::string& dir) {
  if (!hasReactNativeAndroidProject(dir)) return std::nullopt;
  return BuildPlatform{"cd android && ./gradlew assembleDebug",
                       "android/app/build/outputs/apk/debug/app-debug.apk", ""};
}

DetectedBuild detectReactNative(const std::string& dir) {
  DetectedBuild d;
  d.System = BuildSystem::SystemReactNative;
  d.Platforms.emplace();
  if (auto ios = detectReactNativeIOSBuildPlatform(dir)) (*d.Platforms)["ios"] = *ios;
  if (auto android = detectReactNativeAndroidBuildPlatform(dir)) {
    (*d.Platforms)["android"] = *android;
  }
  // Runs after both entries are set, because it picks from the finished map.
  DefaultAndroidThenIOS(d);
  return d;
}

DetectedBuild detectFlutter() {
  DetectedBuild d;
  d.System = BuildSystem::SystemFlutter;
  d.Platforms.emplace();
  (*d.Platforms)["ios"] = {"flutter build ios --simulator", "build/ios/iphonesimulator/*.app", ""};
  (*d.Platforms)["android"] = {"flutter build apk --debug",
                               "build/app/outputs/flutter-apk/app-debug.apk", ""};
  // Both platforms are offered without checking their directories, and Android is the default.
  d.Command = (*d.Platforms)["android"].Command;
  d.Output = (*d.Platforms)["android"].Output;
  return d;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v';
}

// The value of a `name = "..."` assignment on the line (non-empty, without
// inner quotes), trimmed; none when the line holds no such assignment.
std::optional<std::string> NameAssignment(std::string_view line) {
  // For `  name = "demo",` the word is found at 2, the equals sign at 7 and the quotes at 9 and
  // 14, giving "demo". A failed candidate does not end the search; later occurrences on the line
  // are tried.
  for (size_t at = line.find("name"); at != std::string_view::npos;
       at = line.find("name", at + 1)) {
    // Rejects longer identifiers that end in the word, such as "filename". Those that go on after
    // it, such as "names", fail at the equals sign test.
    if (at > 0 && IsWordChar(line[at - 1])) continue;
    size_t i = at + 4;
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && IsBlank(line[i]))
      ++i;
    if (i >= line.size() || line[i] != '"') continue;
    size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos || close == i + 1) continue;
    return base::text::Trimmed(line.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

// Counts the line with the opener, so a name is looked for there and on the next 11 lines at most.
constexpr size_t kBazelScanLines = 12;

// The first target name of a rule opened by one of the openers in the
// package's BUILD.bazel, then BUILD.
std::string parseBazelTarget(const std::string& package_dir,
                             std::initializer_list<std::string_view> openers) {
  for (const char* file : {"BUILD.bazel", "BUILD"}) {
    auto text = ReadText(base::text::JoinPath(package_dir, file));
    // BUILD is still read when BUILD.bazel is missing or yields no target.
    if (!text) continue;
    auto lines = base::text::SplitLines(*text);
    for (size_t i = 0; i < lines.size(); ++i) {
      bool opens = std::any_of(openers.begin(), openers.end(), [&](std::string_view opener) {
        return lines[i].find(opener) != std::string_view::npos;
      });
      if (!opens) continue;
      for (size_t j = i; j < lines.size() && j < i + kBazelScanLines; ++j) {
        // The name is tested before the closing parenthesis, so a rule written on one line, such
        // as `ios_application(name = "App")`, is found too.
        if (auto name = NameAssignment(lines[j])) return *name;
        // Stops at the first closing parenthesis, so that the name of a following rule is not
        // taken for this one.
        if (lines[j].find(')') != std::string_view::npos) break;
      }
    }
  }
  return "";
}

std::string parseBazelAndroidTarget(const std::string& package_dir) {
  return parseBazelTarget(package_dir, {"android_binary(", "kt_android_binary("});
}

std::string parseBazelIOSTarget(const std::string& package_dir) {
  return parseBazelTarget(package_dir, {"ios_application("});
}

std::string BazelLabel(std::string_view package, std::string_view name) {
  // The root package has an empty path in a label: "." and "demo" give "//:demo", while
  // "android/app" and "demo" give "//android/app:demo".
  if (package == ".") return "//:" + std::string(name);
  return "//" + std::string(package) + ":" + std::string(name);
}

std::string BazelOutPrefix(std::string_view package) {
  // Mirrors the label's package path, so the artifact path and the build target have to be made
  // from the same package value.
  return package == "." ? "bazel-bin/" : "bazel-bin/" + std::string(package) + "/";
}

std::string PackageDir(const std::string& dir, std::string_view package) {
  return package == "." ? dir : base::text::JoinPath(dir, package);
}

std::optional<BuildPlatform> detectBazelAndroidPlatform(const std::string& dir) {
  // Order is priority: the first package with a matching rule wins, starting at the root.
  for (std::string_view package : {".", "app", "android", "android/app", "androidApp"}) {
    std::string name = parseBazelAndroidTarget(PackageDir(dir, package));
    if (name.empty()) continue;
    return BuildPlatform{"bazel build " + BazelLabel(package, name) + " -c dbg",
                         BazelOutPrefix(package) + name + ".apk", ""};
  }
  return std::nullopt;
}

std::optional<BuildPlatform> detectBazelIOSPlatform(const std::string& dir) {
  for (std::string_view package : {".", "ios", "iosApp"}) {
    std::string name = parseBazelIOSTarget(PackageDir(dir, package));
    if (name.empty()) continue;
    return BuildPlatform{
        "bazel build " + BazelLabel(package, name) + " -c dbg --ios_multi_cpus=sim_arm64",
        BazelOutPrefix(package) + name + "_archive-root/Payload/" + name + ".app", ""};
  }
  return std::nullopt;
}

DetectedBuild detectBazel(const std::string& dir) {
  DetectedBuild d;
  d.System = BuildSystem::SystemBazel;
  d.Platforms.emplace();
  auto android = detectBazelAndroidPlatform(dir);
  auto ios = detectBazelIOSPlatform(dir);
  if (android) (*d.Platforms)["android"] = *android;
  if (ios) (*d.Platforms)["ios"] = *ios;
  // The default is chosen from real targets only, before placeholders are added to the map below.
  if (android) {
    d.Command = android->Command;
    d.Output = android->Output;
  } else if (ios) {
    d.Command = ios->Command;
    d.Output = ios->Output;
  }

  bool has_ios = DirIn(dir, "ios") || hasXcodeProject(dir);
  bool has_android = android || ios || DirIn(dir, "android") || FileIn(dir, "build.gradle") ||
                     FileIn(dir, "build.gradle.kts");
  if (has_ios && !ios) (*d.Platforms)["ios"] = Placeholder(kBazelManualReason);
  if (has_android && !android) (*d.Platforms)["android"] = Placeholder(kBazelManualReason);
  // Reached only when no target was found: either target makes has_android true, so a detected iOS
  // entry is not overwritten here.
  if (!has_ios && !has_android) (*d.Platforms)["ios"] = Placeholder(kBazelNoPlatformReason);
  return d;
}

DetectedBuild detectKMP(const std::string& dir) {
  DetectedBuild d;
  d.System = BuildSystem::SystemKMP;
  d.Platforms.emplace();

  std::string module;
  // When both directories exist, androidApp is used and composeApp is ignored.
  if (DirIn(dir, "androidApp")) {
    module = "androidApp";
  } else if (DirIn(dir, "composeApp")) {
    module = "composeApp";
  }
  if (!module.empty()) {
    bool has_build_file =
        FileIn(dir, module + "/build.gradle.kts") || FileIn(dir, module + "/build.gradle");
    if (has_build_file) {
      // With a wrapper in the root, the module is addressed as a Gradle path, such as
      // ":androidApp:assembleDebug". Otherwise the command changes into the module and uses a
      // wrapper there. The APK path is the same for both.
      std::string command = FileIn(dir, "gradlew") ? "./gradlew :" + module + ":assembleDebug"
                                                   : "cd " + module + " && ./gradlew assembleDebug";
      (*d.Platforms)["android"] = {
          command, module + "/build/outputs/apk/debug/" + module + "-debug.apk", ""};
    } else {
      (*d.Platforms)["android"] = Placeholder(
          module + "/ exists but no build.gradle(.kts) found. Configure build command manually.");
    }
  }

  if (DirIn(dir, "iosApp")) {
    std::string ios_dir = base::text::JoinPath(dir, "iosApp");
    std::string command;
    // The name comes back without a directory, which fits a command that first changes into
    // iosApp. Derived data then lands in iosApp/build, where the output glob looks.
    if (auto ws = findXcodeWorkspaceIn(ios_dir); !ws.empty()) {
      command = "cd iosApp && xcodebuild -workspace " + ws;
    } else if (auto proj = findXcodeProjectIn(ios_dir); !proj.empty()) {
      command = "cd iosApp && xcodebuild -project " + proj;
    }
    if (!command.empty()) {
      (*d.Platforms)["ios"] = {command + std::string(kIOSTail) + " -derivedDataPath build",
                               "iosApp/build/Build/Products/Debug-iphonesimulator/*.app", ""};
    } else {
      (*d.Platforms)["ios"] = Placeholder(
          "iosApp/ exists but no .xcodeproj or .xcworkspace found. Configure build command "
          "manually.");
    }
  }

  // An Android placeholder does not block the default: an iOS entry with a command is used
  // instead.
  DefaultAndroidThenIOS(d);
  return d;
}

DetectedBuild detectXcode(const std::string& dir) {
  DetectedBuild d;
  d.System = BuildSystem::SystemXcode;
  d.Platform = "ios";
  // The name may carry an "ios/" prefix. The command runs from the root all the same, so derived
  // data goes to build/ there and one output glob fits each branch.
  if (auto ws = findXcodeWorkspace(dir); !ws.empty()) {
    d.Command = "xcodebuild -workspace " + ws + std::string(kIOSTail) + " -derivedDataPath build";
  } else if (auto proj = findXcodeProject(dir); !proj.empty()) {
    d.Command = "xcodebuild -project " + proj + std::string(kIOSTail) + " -derivedDataPath build";
  } else {
    // With no name to pass, xcodebuild is left to pick the project in its working directory.
    d.Command =
        "xcodebuild -configuration Debug -sdk iphonesimulator -destination 'generic/platform=iOS "
        "Simulator' -derivedDataPath build";
  }
  d.Output = "build/Build/Products/Debug-iphonesimulator/*.app";
  d.Platforms.emplace();
  (*d.Platforms)["ios"] = {d.Command, d.Output, ""};
  return d;
}

DetectedBuild detectGradle() {
  DetectedBuild d;
  d.System = BuildSystem::SystemGradle;
  d.Platform = "android";
  d.Command = "./gradlew assembleDebug";
  d.Output = "app/build/outputs/apk/debug/app-debug.apk";
  d.Platforms.emplace();
  (*d.Platforms)["android"] = {d.Command, d.Output, ""};
  return d;
}

DetectedBuild detectSwift() {
  DetectedBuild d;
  d.System = BuildSystem::SystemSwift;
  d.Platform = "ios";
  d.Command = "swift build";
  d.Output = ".build/debug/*";
  // The map exists but stays empty, so the command and output are available only through the
  // top-level fields.
  d.Platforms.emplace();
  return d;
}

}  // namespace

bool fileExists(const std::string& path) {
  std::error_code ec;
  auto status = stdfs::status(path, ec);
  if (ec) return false;
  // Symbolic links are followed. Directories are excluded, so a folder named like a marker file,
  // such as WORKSPACE, does not count.
  return stdfs::exists(status) && !stdfs::is_directory(status);
}

bool DirExists(const std::string& path) {
  std::error_code ec;
  auto status = stdfs::status(path, ec);
  return !ec && stdfs::is_directory(status);
}

std::string findXcodeWorkspace(const std::string& dir) {
  return FindWithIOS(dir, ".xcworkspace");
}
std::string findXcodeProject(const std::string& dir) {
  return FindWithIOS(dir, ".xcodeproj");
}
std::string findXcodeWorkspaceIn(const std::string& dir) {
  return FindIn(dir, ".xcworkspace");
}
std::string findXcodeProjectIn(const std::string& dir) {
  return FindIn(dir, ".xcodeproj");
}

// Looks in the same two places as findXcodeWorkspace and findXcodeProject, so a true result
// normally means that one of them finds a name.
bool hasXcodeProject(const std::string& dir) {
  auto is_xcode = [](const std::string& name) {
    auto ext = Ext(name);
    return ext == ".xcodeproj" || ext == ".xcworkspace";
  };
  auto names = ListNames(dir);
  if (!names) return false;
  if (std::any_of(names->begin(), names->end(), is_xcode)) return true;
  std::string ios = base::text::JoinPath(dir, "ios");
  if (!DirExists(ios)) return false;
  auto ios_names = ListNames(ios);
  return ios_names && std::any_of(ios_names->begin(), ios_names->end(), is_xcode);
}

base::Result<DetectedBuild> Detect(const std::string& dir) {
  // Order matters, from the most specific marker to the most general. A Flutter or React Native
  // app usually contains an Xcode project and Gradle files as well, and would be taken for a plain
  // native project if those checks came first. A multiplatform project likewise has to be tested
  // before plain Gradle.
  if (isExpoProject(dir)) return detectExpo();
  if (isReactNativeProject(dir)) return detectReactNative(dir);
  if (isFlutterProject(dir)) return detectFlutter();
  if (isBazelProject(dir)) return detectBazel(dir);
  if (isKMPProject(dir)) return detectKMP(dir);
  if (hasXcodeProject(dir)) return detectXcode(dir);
  if (FileIn(dir, "build.gradle") || FileIn(dir, "build.gradle.kts")) return detectGradle();
  if (FileIn(dir, "Package.swift")) return detectSwift();
  // An unrecognised directory is a success with a default-constructed result, not an error.
  return DetectedBuild{};
}

// ParseBuildSystem maps each name returned here back to its system, so a changed name must be
// changed there too.
std::string String(BuildSystem system) {
  switch (system) {
    case BuildSystem::SystemExpo:
      return "Expo";
    case BuildSystem::SystemReactNative:
      return "React Native";
    case BuildSystem::SystemFlutter:
      return "Flutter";
    case BuildSystem::SystemXcode:
      return "Xcode";
    case BuildSystem::SystemGradle:
      return "Gradle (Android)";
    case BuildSystem::SystemSwift:
      return "Swift Package Manager";
    case BuildSystem::SystemBazel:
      return "Bazel";
    case BuildSystem::SystemKMP:
      return "Kotlin Multiplatform";
    default:
      return "Unknown";
  }
}

bool IsRebuildOnly(BuildSystem system) {
  int v = static_cast<int>(system);
  // Relies on the numeric values of BuildSystem; inserting or reordering enumerators changes the
  // answer.
  return v >= 3 && v <= 8;
}

BuildSystem ParseBuildSystem(std::string_view text) {
  std::string s = base::text::ToLower(base::text::TrimSpace(text));
  if (s.empty()) return BuildSystem::SystemUnknown;
  // Expo and React Native match by prefix, so text may follow the name; the other systems need an
  // exact name or alias. Case and surrounding blanks are ignored throughout.
  if (s.starts_with("expo")) return BuildSystem::SystemExpo;
  if (s.starts_with("react native")) return BuildSystem::SystemReactNative;
  if (s == "kmp" || s == "kotlin multiplatform") return BuildSystem::SystemKMP;
  if (s == "bazel") return BuildSystem::SystemBazel;
  if (s == "swift" || s == "swift package manager") return BuildSystem::SystemSwift;
  if (s == "xcode") return BuildSystem::SystemXcode;
  if (s == "gradle" || s == "gradle (android)") return BuildSystem::SystemGradle;
  if (s == "flutter") return BuildSystem::SystemFlutter;
  return BuildSystem::SystemUnknown;
}

}  // namespace tamso::build
