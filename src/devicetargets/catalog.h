// The catalogue of cloud device targets a session can ask for: per platform
// the models, the OS versions (runtimes), which runtimes each model supports
// and the default pair; plus the named device presets. The built-in table can
// be replaced per run by the one the service publishes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::devicetargets {

struct DevicePair {
  std::string Model;
  std::string Runtime;

  bool operator==(const DevicePair&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(DevicePair);

struct PlatformTargetConfig {
  DevicePair DefaultPair;
  std::vector<std::string> AvailableRuntimes;
  std::vector<std::string> AvailableModels;
  // A model without an entry, or with an empty list, supports every
  // available runtime.
  std::map<std::string, std::vector<std::string>> CompatibleRuntimes;

  bool operator==(const PlatformTargetConfig&) const = default;
};

// Platform name to its targets; a platform may be present without any.
using PlatformTargets = std::map<std::string, std::optional<PlatformTargetConfig>>;

struct DevicePreset {
  std::string Platform;
  DevicePair Pair;  // empty: the platform's default pair
};

// The built-in presets by name.
const std::map<std::string, DevicePreset>& DevicePresets();

// A resolved preset.
struct PresetTarget {
  std::string Platform;
  std::string Model;
  std::string Runtime;
};

// An immutable catalogue: it owns its table and hands out copies.
class Catalog {
 public:
  explicit Catalog(PlatformTargets platform_targets);

  // The platform name is lower-cased (not trimmed) before the lookup. An
  // unknown platform fails; a platform present without targets gives none.
  base::Result<std::optional<PlatformTargetConfig>> GetPlatformTargets(
      std::string_view platform) const;
  // The platform's default pair (empty when the platform has no targets).
  base::Result<DevicePair> GetDefaultPair(std::string_view platform) const;
  // Each available model in order with each of its compatible runtimes.
  base::Result<std::vector<DevicePair>> GetAvailableTargetPairs(std::string_view platform) const;
  base::Status ValidateDevicePair(std::string_view platform, std::string_view model,
                                  std::string_view runtime) const;
  base::Result<PresetTarget> ResolvePreset(std::string_view name) const;

 private:
  PlatformTargets platform_targets_;
};

Catalog NewCatalog(const PlatformTargets& platform_targets);
// A fresh catalogue over a copy of the built-in table.
Catalog DefaultCatalog();

// The same lookups on the built-in catalogue.
base::Result<DevicePair> GetDefaultPair(std::string_view platform);
base::Result<std::vector<DevicePair>> GetAvailableTargetPairs(std::string_view platform);

// "Model · Runtime".
std::string FormatPairLabel(const DevicePair& pair);

}  // namespace tamso::devicetargets
