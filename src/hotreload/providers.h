// Project providers: the five project kinds that hot reload knows, how each
// is recognised with a confidence, its project information, default settings
// and dev server, the registry that picks the best match, and auto setup.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/base_urls.h"
#include "hotreload/hotreload.h"

namespace tamso::hotreload {

struct DetectionResult {
  std::string Provider;
  double Confidence = 0;
  std::string Platform;  // "cross-platform", "ios", "android" or "unknown"
  std::vector<std::string> Indicators;
};

struct ExpoProjectInfo {
  std::string Scheme, Name, Slug;
};
struct ReactNativeProjectInfo {
  std::string Name;
};
struct SwiftProjectInfo {
  std::string BundleID, Scheme, ProjectPath;
};
struct AndroidProjectInfo {
  std::string PackageName, ProjectPath;
};
struct FlutterProjectInfo {
  std::string Name;
};

struct ProjectInfo {
  std::string Name;
  std::string Platform;
  std::optional<ExpoProjectInfo> Expo;
  std::optional<ReactNativeProjectInfo> ReactNative;
  std::optional<SwiftProjectInfo> Swift;
  std::optional<AndroidProjectInfo> Android;
  std::optional<FlutterProjectInfo> Flutter;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual base::Result<std::unique_ptr<DevServer>> CreateDevServer(
      const config::ProviderConfig& cfg, const std::string& work_dir) = 0;
  // Nothing when the directory is not this kind of project.
  virtual base::Result<std::optional<DetectionResult>> Detect(const std::string& dir) = 0;
  virtual std::string DisplayName() = 0;
  virtual config::ProviderConfig GetDefaultConfig(const ProjectInfo& info) = 0;
  virtual base::Result<ProjectInfo> GetProjectInfo(const std::string& dir) = 0;
  virtual bool IsSupported() = 0;
  virtual std::string Name() = 0;
};

struct ProviderDetection {
  std::shared_ptr<::tamso::hotreload::Provider> Provider;
  DetectionResult Detection;
};

struct SetupOptions {
  std::string WorkDir;
  std::string ExplicitProvider;
  std::string Platform;  // accepted, not used
};

struct SetupResult {
  config::ProviderConfig Config;
  std::shared_ptr<::tamso::hotreload::Provider> Provider;
  std::string ProviderName;
  ::tamso::hotreload::ProjectInfo ProjectInfo;
  DetectionResult Detection;
};

class Registry {
 public:
  void Register(std::shared_ptr<Provider> provider);
  base::Result<std::shared_ptr<Provider>> GetProvider(const std::string& name) const;
  base::Result<ProviderDetection> DetectProvider(const std::string& dir) const;
  // Highest confidence first; empty when nothing matches.
  std::vector<ProviderDetection> DetectAllProviders(const std::string& dir) const;

 private:
  std::vector<std::shared_ptr<Provider>> providers;
};

std::unique_ptr<Registry> NewRegistry();
// The program-wide registry; created on first use with the built-in providers
// in their order: android, react-native, expo, flutter, swift.
Registry& DefaultRegistry();
void RegisterProvider(std::shared_ptr<Provider> provider);

std::shared_ptr<Provider> NewAndroidProvider();
std::shared_ptr<Provider> NewReactNativeProvider();
std::shared_ptr<Provider> NewExpoProvider();
std::shared_ptr<Provider> NewFlutterProvider();
std::shared_ptr<Provider> NewSwiftProvider();

// Fills the manager's Expo and bare React Native dev-server factory slots
// with the dev servers of this package; the default registry does it on
// first use.
void RegisterDevServerFactories();

// Reads the project only; the context is accepted and not used.
base::Result<SetupResult> AutoSetup(const base::Context& ctx, const SetupOptions& opts);

}  // namespace tamso::hotreload
