/*
 * Recognises which mobile framework a project directory uses and builds the matching dev server,
 * default configuration and project description. Each provider inspects marker files and answers
 * with a confidence; the registry asks them in registration order and takes the highest. AutoSetup
 * ties this together: it picks a provider by explicit name or by detection, reads the project
 * info, then derives the configuration from that info. Only the React Native and Expo providers
 * create a dev server; the others return an error. The process-wide registry is built on first use
 * with the five built-in providers.
 */
#include "hotreload/providers.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/glob.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "hotreload/expo_server.h"
#include "hotreload/metro_server.h"

namespace tamso::hotreload {
namespace {

using nlohmann::json;

// Any stat failure, a denied permission included, reads as "not there". stat follows links, so a
// dangling symlink is missing too.
bool Exists(const std::string& dir, const std::string& rel) {
  struct stat st;
  return ::stat(base::text::JoinPath(dir, rel).c_str(), &st) == 0;
}
bool IsDir(const std::string& dir, const std::string& rel) {
  struct stat st;
  return ::stat(base::text::JoinPath(dir, rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// Trailing slashes go first, so "/work/app//" gives "app". The root stays "/" and an empty path
// becomes ".", so the result is never empty.
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path.empty()) return ".";
  size_t slash = path.rfind('/');
  return slash == std::string::npos || path == "/" ? path : path.substr(slash + 1);
}
base::Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // errno is read straight after the failed open, before another library call can change it.
  if (!in) return base::Error("open " + path + ": " + std::strerror(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Entry names of a directory in name order.
base::Result<std::vector<std::string>> List(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return base::Error("open " + dir + ": " + std::strerror(errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order. Sorting keeps the indicator lists stable and decides which Xcode
  // entry SwiftProvider picks when there are several.
  std::sort(names.begin(), names.end());
  return names;
}
bool IsXcodeEntry(const std::string& name) {
  return name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace");
}
std::string WithoutXcodeSuffix(const std::string& name) {
  for (std::string_view suffix : {".xcodeproj", ".xcworkspace"}) {
    if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  }
  return name;
}
// Counts the direct entries of dir, not those of subdirectories. An unreadable directory or an
// invalid pattern yields 0 instead of an error, as the count is only evidence for detection.
size_t CountMatches(const std::string& dir, std::string_view pattern) {
  auto names = List(dir);
  if (!names.ok()) return 0;
  size_t n = 0;
  for (const auto& name : *names) {
    auto m = base::glob::Match(pattern, name);
    if (m.ok() && *m) ++n;
  }
  return n;
}

// package.json: "name" and the two dependency maps.
struct packageJSON {
  std::string name;
  std::map<std::string, std::string> dependencies, devDependencies;
};

// Strict about types: a wrong type in name, a dependency map or a single version fails the whole
// decode. A null document gives an empty package, and null members count as absent.
base::Result<packageJSON> DecodepackageJSON(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return base::Error(e.what());
  }
  if (doc.is_null()) return packageJSON{};
  if (!doc.is_object()) return base::Error("package.json is not a JSON object");
  packageJSON pkg;
  if (auto it = doc.find("name"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return base::Error("package.json: name is not a string");
    pkg.name = it->get<std::string>();
  }
  for (auto [key, out] : {std::pair{"dependencies", &pkg.dependencies},
                          std::pair{"devDependencies", &pkg.devDependencies}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_object())
      return base::Error(std::string("package.json: ") + key + " is not an object");
    for (auto& [dep, version] : it->items()) {
      if (!version.is_string()) {
        return base::Error(std::string("package.json: version of ") + dep + " is not a string");
      }
      (*out)[dep] = version.get<std::string>();
    }
  }
  return pkg;
}

// app.json: the "expo" object's name, slug and scheme.
struct AppJSON {
  ExpoProjectInfo expo;
};

// More lenient than the package.json decoder: a missing or non-object "expo" and non-string
// members become empty strings. Only broken JSON or a top level that is neither object nor null is
// an error.
base::Result<AppJSON> DecodeAppJSON(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return base::Error(e.what());
  }
  if (!doc.is_object() && !doc.is_null()) return base::Error("app.json is not a JSON object");
  AppJSON app;
  if (doc.is_null()) return app;
  auto it = doc.find("expo");
  if (it != doc.end() && it->is_object()) {
    auto str = [&](const char* key) {
      auto v = it->find(key);
      return v != it->end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    // Positional initialisation: the order is scheme, name, slug, not the order in which app.json
    // usually lists them.
    app.expo = ExpoProjectInfo{str("scheme"), str("name"), str("slug")};
  }
  return app;
}

// Looks in both maps, first by exact key, then by a scan that ignores case, so "Expo" also
// satisfies "expo".
bool hasDependency(const packageJSON& pkg, const std::string& name) {
  if (pkg.dependencies.count(name) || pkg.devDependencies.count(name)) return true;
  for (const auto* deps : {&pkg.dependencies, &pkg.devDependencies}) {
    for (const auto& [dep, _] : *deps) {
      if (base::text::EqualFold(dep, name)) return true;
    }
  }
  return false;
}

base::Result<std::optional<DetectionResult>> Match(std::string provider, double confidence,
                                                   std::string platform,
                                                   std::vector<std::string> indicators) {
  return std::optional<DetectionResult>(
      DetectionResult{std::move(provider), confidence, std::move(platform), std::move(indicators)});
}
// A successful result holding no value: "looked and found nothing", as opposed to an error. The
// registry skips both alike.
base::Result<std::optional<DetectionResult>> NoMatch() {
  return std::optional<DetectionResult>();
}

class AndroidProvider : public Provider {
 public:
  base::Result<std::unique_ptr<DevServer>> CreateDevServer(const config::ProviderConfig&,
                                                           const std::string&) override {
    return base::Error("Android hot reload is not yet supported. Coming soon!");
  }
  // One indicator is enough, but an android/ directory alone is not; it needs a build file or the
  // manifest.
  base::Result<std::optional<DetectionResult>> Detect(const std::string& dir) override {
    std::vector<std::string> ind;
    if (IsDir(dir, "android")) {
      if (Exists(dir, "android/build.gradle")) ind.push_back("android/build.gradle");
      if (Exists(dir, "android/build.gradle.kts")) ind.push_back("android/build.gradle.kts");
    }
    // At the root, build.gradle counts only together with app/build.gradle, since other Gradle
    // projects have a root build file too. The Kotlin pair is checked the same way, and Groovy and
    // Kotlin files are not mixed.
    if (Exists(dir, "build.gradle") && Exists(dir, "app/build.gradle")) {
      ind.push_back("build.gradle");
      ind.push_back("app/build.gradle");
    }
    if (Exists(dir, "build.gradle.kts") && Exists(dir, "app/build.gradle.kts")) {
      ind.push_back("build.gradle.kts");
      ind.push_back("app/build.gradle.kts");
    }
    if (Exists(dir, "app/src/main/AndroidManifest.xml") ||
        Exists(dir, "android/app/src/main/AndroidManifest.xml")) {
      ind.push_back("AndroidManifest.xml");
    }
    if (ind.empty()) return NoMatch();
    return Match("android", 0.6, "android", std::move(ind));
  }
  std::string DisplayName() override { return "Android"; }
  config::ProviderConfig GetDefaultConfig(const ProjectInfo& info) override {
    config::ProviderConfig cfg;
    cfg.Port = 8081;
    if (info.Android) cfg.PackageName = info.Android->PackageName;
    return cfg;
  }
  base::Result<ProjectInfo> GetProjectInfo(const std::string& dir) override {
    ProjectInfo info{BaseName(dir), "android"};
    // The source directory is android/ when it exists, otherwise the project root. Nothing is read
    // from the build files, so this method has no failure path.
    info.Android =
        AndroidProjectInfo{"", IsDir(dir, "android") ? base::text::JoinPath(dir, "android") : dir};
    return info;
  }
  bool IsSupported() override { return false; }
  std::string Name() override { return "android"; }
};

class ReactNativeProvider : public Provider {
 public:
  base::Result<std::unique_ptr<DevServer>> CreateDevServer(const config::ProviderConfig& cfg,
                                                           const std::string& work_dir) override {
    return std::unique_ptr<DevServer>(std::make_unique<BareRNDevServer>(work_dir, cfg.Port));
  }
  base::Result<std::optional<DetectionResult>> Detect(const std::string& dir) override {
    auto text = ReadFile(base::text::JoinPath(dir, "package.json"));
    if (!text.ok()) return NoMatch();
    auto pkg = DecodepackageJSON(*text);
    // Expo projects commonly list react-native as well, so the presence of expo rules this
    // provider out and leaves them to ExpoProvider. An unreadable or malformed package.json is no
    // match rather than an error.
    if (!pkg.ok() || !hasDependency(*pkg, "react-native") || hasDependency(*pkg, "expo")) {
      return NoMatch();
    }
    std::vector<std::string> ind = {"react-native in package.json (without expo)"};
    // The dependency alone decides the match; config files and native directories only lengthen
    // the indicator list, and the confidence stays 0.8.
    for (const char* f : {"metro.config.js", "metro.config.ts", "react-native.config.js",
                          "react-native.config.ts"}) {
      if (Exists(dir, f)) ind.push_back(f);
    }
    if (Exists(dir, "android")) ind.push_back("android/");
    if (Exists(dir, "ios")) ind.push_back("ios/");
    return Match("react-native", 0.8, "cross-platform", std::move(ind));
  }
  std::string DisplayName() override { return "React Native"; }
  config::ProviderConfig GetDefaultConfig(const ProjectInfo&) override {
    config::ProviderConfig cfg;
    cfg.Port = 8081;
    return cfg;
  }
  base::Result<ProjectInfo> GetProjectInfo(const std::string& dir) override {
    auto text = ReadFile(base::text::JoinPath(dir, "package.json"));
    // Detect swallows these failures, but here they are returned, which matters when the provider
    // was named explicitly without having matched.
    if (!text.ok()) return text.error();
    auto pkg = DecodepackageJSON(*text);
    if (!pkg.ok()) return pkg.error();
    ProjectInfo info{pkg->name, "cross-platform"};
    info.ReactNative = ReactNativeProjectInfo{pkg->name};
    return info;
  }
  bool IsSupported() override { return true; }
  std::string Name() override { return "react-native"; }
};

class ExpoProvider : public Provider {
 public:
  base::Result<std::unique_ptr<DevServer>> CreateDevServer(const config::ProviderConfig& cfg,
                                                           const std::string& work_dir) override {
    return std::unique_ptr<DevServer>(
        std::make_unique<ExpoDevServer>(work_dir, cfg.AppScheme, cfg.Port, cfg.UseExpPrefix));
  }
  base::Result<std::optional<DetectionResult>> Detect(const std::string& dir) override {
    auto text = ReadFile(base::text::JoinPath(dir, "package.json"));
    if (!text.ok()) return NoMatch();
    auto pkg = DecodepackageJSON(*text);
    // When package.json does not decode, a plain search for the quoted word "expo" stands in, so a
    // file with a syntax error can still be recognised.
    bool has = pkg.ok() ? hasDependency(*pkg, "expo") : text->find("\"expo\"") != std::string::npos;
    if (!has) return NoMatch();
    std::vector<std::string> ind = {"expo in package.json"};
    for (const char* f : {"app.json", "app.config.js", "app.config.ts", "eas.json"}) {
      if (Exists(dir, f)) ind.push_back(f);
    }
    if (IsDir(dir, ".expo")) ind.push_back(".expo/");
    // The dependency is the first indicator, so a second piece of evidence is required. expo with
    // app.json makes two and matches; expo alone makes one and does not, and ReactNativeProvider
    // declines that project as well.
    if (ind.size() < 2) return NoMatch();
    // The highest confidence of the built-in providers: Expo 0.9, React Native 0.8, Flutter 0.75,
    // Swift 0.7, Android 0.6. Cross-platform projects also hold android/ and ios/ directories that
    // the native providers recognise, so this order lets the framework win.
    return Match("expo", 0.9, "cross-platform", std::move(ind));
  }
  std::string DisplayName() override { return "Expo"; }
  config::ProviderConfig GetDefaultConfig(const ProjectInfo& info) override {
    config::ProviderConfig cfg;
    cfg.Port = 8081;
    if (info.Expo) {
      cfg.AppScheme = info.Expo->Scheme;
      std::string slug(base::text::TrimSpace(info.Expo->Slug));
      // A blank scheme falls back to the slug and sets UseExpPrefix: scheme "" with slug "my-app"
      // gives AppScheme "my-app" with the prefix on. With a scheme present the slug is ignored.
      if (base::text::TrimSpace(cfg.AppScheme).empty() && !slug.empty()) {
        cfg.AppScheme = slug;
        cfg.UseExpPrefix = true;
      }
    }
    return cfg;
  }
  base::Result<ProjectInfo> GetProjectInfo(const std::string& dir) override {
    auto app = ReadFile(base::text::JoinPath(dir, "app.json"));
    // Holds why app.json could not be used, so that the final error can report both files when
    // package.json cannot be read either.
    std::optional<base::Error> app_err;
    if (app.ok()) {
      auto decoded = DecodeAppJSON(*app);
      // Any app.json that decodes ends the search, even one without an expo object, whose fields
      // are then empty. package.json is consulted only when app.json is unreadable or malformed.
      if (decoded.ok()) {
        ProjectInfo info{decoded->expo.Name, "cross-platform"};
        info.Expo = decoded->expo;
        return info;
      }
      app_err = decoded.error();
    } else {
      app_err = app.error();
    }
    auto text = ReadFile(base::text::JoinPath(dir, "package.json"));
    if (!text.ok()) {
      return base::Error::WithCause(
          fmt::format("no app.json or package.json found: {} (app.json: {})", text.error().text(),
                      app_err->text()),
          text.error());
    }
    auto pkg = DecodepackageJSON(*text);
    if (!pkg.ok()) return base::Error::Wrap("failed to parse package.json", pkg.error());
    ProjectInfo info{pkg->name, "cross-platform"};
    // package.json offers only a name, so scheme and slug stay empty and GetDefaultConfig finds
    // nothing to fill AppScheme with.
    info.Expo = ExpoProjectInfo{"", pkg->name, ""};
    return info;
  }
  bool IsSupported() override { return true; }
  std::string Name() override { return "expo"; }
};

class FlutterProvider : public Provider {
 public:
  base::Result<std::unique_ptr<DevServer>> CreateDevServer(const config::ProviderConfig&,
                                                           const std::string&) override {
    return base::Error("Flutter uses an auto-rebuild dev loop — no dev server needed");
  }
  base::Result<std::optional<DetectionResult>> Detect(const std::string& dir) override {
    auto text = ReadFile(base::text::JoinPath(dir, "pubspec.yaml"));
    // A text search, not a YAML parse: the file must contain "sdk: flutter" with exactly one
    // space.
    if (!text.ok() || text->find("sdk: flutter") == std::string::npos) return NoMatch();
    std::vector<std::string> ind = {"pubspec.yaml (sdk: flutter)"};
    if (IsDir(dir, "lib")) {
      // Only files directly in lib/ are counted; Dart files in its subdirectories do not show in
      // the number.
      size_t n = CountMatches(base::text::JoinPath(dir, "lib"), "*.dart");
      if (n > 0) ind.push_back(fmt::format("lib/ ({} .dart files)", n));
    }
    bool android = IsDir(dir, "android"), ios = IsDir(dir, "ios");
    if (android) ind.push_back("android/");
    if (ios) ind.push_back("ios/");
    // Equal flags mean both directories or neither, and both cases are cross-platform. A single
    // directory names its own platform.
    std::string platform = android == ios ? "cross-platform" : android ? "android" : "ios";
    return Match("flutter", 0.75, platform, std::move(ind));
  }
  std::string DisplayName() override { return "Flutter"; }
  config::ProviderConfig GetDefaultConfig(const ProjectInfo&) override { return {}; }
  base::Result<ProjectInfo> GetProjectInfo(const std::string& dir) override {
    std::string name;
    if (auto text = ReadFile(base::text::JoinPath(dir, "pubspec.yaml")); text.ok()) {
      std::istringstream in(*text);
      for (std::string line; std::getline(in, line);) {
        std::string trimmed(base::text::TrimSpace(line));
        // Takes the first line that begins with "name:" once trimmed, so indentation is ignored;
        // "name: my_app" gives "my_app". The search stops there even if the value is blank, and
        // the directory name is used instead.
        if (trimmed.starts_with("name:")) {
          name = base::text::Trimmed(std::string_view(trimmed).substr(5));
          break;
        }
      }
    }
    if (name.empty()) name = BaseName(dir);
    bool android = IsDir(dir, "android"), ios = IsDir(dir, "ios");
    // Yields the same platform as the expression in Detect, so the two must be changed together.
    std::string platform = android && !ios ? "android" : ios && !android ? "ios" : "cross-platform";
    ProjectInfo info{name, platform};
    info.Flutter = FlutterProjectInfo{name};
    return info;
  }
  bool IsSupported() override { return false; }
  std::string Name() override { return "flutter"; }
};

class SwiftProvider : public Provider {
 public:
  base::Result<std::unique_ptr<DevServer>> CreateDevServer(const config::ProviderConfig&,
                                                           const std::string&) override {
    return base::Error("Swift hot reload is not yet supported. Coming soon!");
  }
  base::Result<std::optional<DetectionResult>> Detect(const std::string& dir) override {
    // opendir fails on an empty path, so an empty dir is turned into the current directory.
    auto names = List(dir.empty() ? "." : dir);
    if (!names.ok()) return NoMatch();
    std::vector<std::string> ind;
    for (const auto& n : *names) {
      if (IsXcodeEntry(n)) ind.push_back(n);
    }
    if (CountMatches(dir.empty() ? "." : dir, "*.swift") > 0) ind.push_back("Swift files found");
    if (Exists(dir, "Package.swift")) ind.push_back("Package.swift");
    // Cross-platform projects keep their Xcode project under ios/, so they match here too, with a
    // confidence of 0.7 that stays below the framework providers.
    if (IsDir(dir, "ios")) {
      if (auto inner = List(base::text::JoinPath(dir, "ios")); inner.ok()) {
        for (const auto& n : *inner) {
          if (IsXcodeEntry(n)) ind.push_back("ios/" + n);
        }
      }
    }
    if (ind.empty()) return NoMatch();
    return Match("swift", 0.7, "ios", std::move(ind));
  }
  std::string DisplayName() override { return "Swift/iOS"; }
  config::ProviderConfig GetDefaultConfig(const ProjectInfo& info) override {
    config::ProviderConfig cfg;
    cfg.InjectionPath = "/Applications/InjectionIII.app";
    if (info.Swift) {
      cfg.ProjectPath = info.Swift->ProjectPath;
      cfg.BundleID = info.Swift->BundleID;
    }
    return cfg;
  }
  base::Result<ProjectInfo> GetProjectInfo(const std::string& dir) override {
    std::string name, path;
    // The root is searched before ios/, and an unreadable directory is skipped. Within one
    // directory the sorted order decides: "App.xcodeproj" comes before "App.xcworkspace", so the
    // project is chosen over the workspace.
    for (const std::string& where : {dir, base::text::JoinPath(dir, "ios")}) {
      auto names = List(where.empty() ? "." : where);
      if (!names.ok()) continue;
      for (const auto& n : *names) {
        if (IsXcodeEntry(n)) {
          name = WithoutXcodeSuffix(n);
          path = base::text::JoinPath(where, n);
          break;
        }
      }
      // The inner break leaves only the entry loop; without this one, a project under ios/ would
      // replace the one found at the root.
      if (!name.empty()) break;
    }
    if (name.empty()) name = BaseName(dir);
    ProjectInfo info{name, "ios"};
    // The path stays empty when no Xcode entry was found, although the name has fallen back to the
    // directory's.
    info.Swift = SwiftProjectInfo{"", name, path};
    return info;
  }
  bool IsSupported() override { return false; }
  std::string Name() override { return "swift"; }
};

}  // namespace

std::shared_ptr<Provider> NewAndroidProvider() {
  return std::make_shared<AndroidProvider>();
}
std::shared_ptr<Provider> NewReactNativeProvider() {
  return std::make_shared<ReactNativeProvider>();
}
std::shared_ptr<Provider> NewExpoProvider() {
  return std::make_shared<ExpoProvider>();
}
std::shared_ptr<Provider> NewFlutterProvider() {
  return std::make_shared<FlutterProvider>();
}
std::shared_ptr<Provider> NewSwiftProvider() {
  return std::make_shared<SwiftProvider>();
}

// Order matters: the earlier provider wins a shared name in GetProvider and a confidence tie in
// DetectProvider. Duplicates are not refused, and the pointer must not be null because the lookups
// dereference it.
void Registry::Register(std::shared_ptr<Provider> provider) {
  providers.push_back(std::move(provider));
}

base::Result<std::shared_ptr<Provider>> Registry::GetProvider(const std::string& name) const {
  for (const auto& p : providers) {
    if (p->Name() == name) return p;
  }
  return base::Error("unknown provider: " + name);
}

base::Result<ProviderDetection> Registry::DetectProvider(const std::string& dir) const {
  std::optional<ProviderDetection> best;
  for (const auto& p : providers) {
    auto d = p->Detect(dir);
    // A provider whose detection fails is passed over, so one failure does not stop the others
    // from being asked.
    if (!d.ok() || !*d) continue;
    // Strictly greater, so on equal confidence the provider registered first is kept.
    if (!best || (*d)->Confidence > best->Detection.Confidence) best = ProviderDetection{p, **d};
  }
  if (!best) return base::Error("no compatible hot reload provider found");
  return *best;
}

std::vector<ProviderDetection> Registry::DetectAllProviders(const std::string& dir) const {
  std::vector<ProviderDetection> all;
  for (const auto& p : providers) {
    auto d = p->Detect(dir);
    if (d.ok() && *d) all.push_back({p, **d});
  }
  // Sorts by falling confidence through swaps, so equal entries may lose their registration order:
  // 0.5a, 0.5b, 0.9 becomes 0.9, 0.5b, 0.5a. Writing the bound as i + 1 keeps an empty list from
  // wrapping the unsigned size.
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) {
      if (all[j].Detection.Confidence > all[i].Detection.Confidence) std::swap(all[i], all[j]);
    }
  }
  return all;
}

std::unique_ptr<Registry> NewRegistry() {
  return std::make_unique<Registry>();
}

namespace {
std::mutex& RegistryMu() {
  // A function-local static is created on first call, so the mutex is ready even for code that
  // runs during static initialisation.
  static std::mutex mu;
  return mu;
}
}  // namespace

Registry& DefaultRegistry() {
  std::lock_guard lock(RegistryMu());
  // Built once, while the mutex is held. The mutex is not recursive, so nothing called from this
  // initialiser may call DefaultRegistry or RegisterProvider. The object is never deleted, which
  // keeps the returned reference valid until the process ends.
  static Registry* registry = [] {
    RegisterDevServerFactories();
    auto* r = new Registry();
    for (auto p : {NewAndroidProvider(), NewReactNativeProvider(), NewExpoProvider(),
                   NewFlutterProvider(), NewSwiftProvider()}) {
      r->Register(p);
    }
    return r;
  }();
  return *registry;
}

// The built-in providers are registered first, so an added one with a built-in name is not
// reachable through GetProvider, and it needs a higher confidence than theirs to win detection.
void RegisterProvider(std::shared_ptr<Provider> provider) {
  DefaultRegistry().Register(std::move(provider));
}

base::Result<SetupResult> AutoSetup(const base::Context&, const SetupOptions& opts) {
  Registry& registry = DefaultRegistry();
  std::shared_ptr<Provider> provider;
  DetectionResult detection;
  if (!opts.ExplicitProvider.empty()) {
    auto p = registry.GetProvider(opts.ExplicitProvider);
    if (!p.ok()) {
      return base::Error::Wrap("unknown provider '" + opts.ExplicitProvider + "'", p.error());
    }
    provider = *p;
    auto d = provider->Detect(opts.WorkDir);
    if (d.ok() && *d) {
      detection = **d;
    } else {
      detection = DetectionResult{opts.ExplicitProvider, 0.5, "unknown", {"explicitly requested"}};
    }
  } else {
    auto best = registry.DetectProvider(opts.WorkDir);
    if (!best.ok()) return base::Error::Wrap("failed to detect project type", best.error());
    provider = best->Provider;
    detection = best->Detection;
  }
  // Needed on both paths, because the default configuration is derived from it. An explicit
  // provider can therefore still fail here, for example React Native without a readable
  // package.json.
  auto info = provider->GetProjectInfo(opts.WorkDir);
  if (!info.ok()) return base::Error::Wrap("failed to get project info", info.error());
  // IsSupported is not consulted, so the result may name a provider whose CreateDevServer returns
  // an error, such as Swift or Flutter.
  return SetupResult{provider->GetDefaultConfig(*info), provider, provider->Name(), *info,
                     detection};
}

}  // namespace tamso::hotreload
