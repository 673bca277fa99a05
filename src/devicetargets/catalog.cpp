/*
 * Answers which model and runtime pairs a platform offers, checks a requested pair and turns a
 * preset name into a concrete target. Each Catalog works on a table of its own, and its lookups
 * reach that table through GetPlatformTargets, which returns copies. Listing and validation share
 * CompatibleWith, so both treat a model without listed runtimes alike. The free lookup functions
 * at the end run on a fresh catalogue made from the built-in table.
 */
#include "devicetargets/catalog.h"

#include <algorithm>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"

namespace tamso::devicetargets {
namespace {

using base::Error;
using base::Quote;

const PlatformTargetConfig& androidTargets() {
  static const PlatformTargetConfig kTargets{
      .DefaultPair = {"Pixel 7", "Android 14"},
      .AvailableRuntimes = {"Android 14"},
      .AvailableModels = {"Pixel 7"},
      .CompatibleRuntimes = {{"Pixel 7", {"Android 14"}}},
  };
  return kTargets;
}

const PlatformTargetConfig& iosTargets() {
  // Names are compared exactly, so a model or runtime must be spelled the same in every list. The
  // default pair has to appear in both available lists and in its model's entry, or
  // ValidateDevicePair would refuse it. The order of the models and of each compatibility list is
  // the order in which pairs are offered.
  static const PlatformTargetConfig kTargets{
      .DefaultPair = {"iPhone 17 Pro Max", "iOS 26.5"},
      .AvailableRuntimes = {"iOS 27.0", "iOS 26.5", "iOS 26.2", "iOS 18.5", "iOS 27-beta-4"},
      .AvailableModels = {"iPhone 17 Pro Max", "iPhone Air", "iPhone 15", "iPhone 16",
                          "iPad Pro 13-inch (M4)"},
      .CompatibleRuntimes =
          {
              {"iPhone 17 Pro Max", {"iOS 27.0", "iOS 26.5", "iOS 26.2", "iOS 27-beta-4"}},
              {"iPhone Air", {"iOS 27.0", "iOS 26.5", "iOS 26.2", "iOS 27-beta-4"}},
              {"iPhone 15", {"iOS 18.5", "iOS 26.2"}},
              {"iPhone 16", {"iOS 27.0", "iOS 26.5", "iOS 18.5", "iOS 26.2", "iOS 27-beta-4"}},
              {"iPad Pro 13-inch (M4)", {"iOS 18.5", "iOS 26.2"}},
          },
  };
  return kTargets;
}

// The built-in table, fixed at program start.
const PlatformTargets& platformTargets() {
  static const PlatformTargets kTargets = {{"android", androidTargets()}, {"ios", iosTargets()}};
  return kTargets;
}

// Deep copies: every list and the compatibility map are values of their own;
// an absent configuration stays absent.
std::optional<PlatformTargetConfig> clonePlatformTargetConfig(
    const std::optional<PlatformTargetConfig>& config) {
  return config;
}

PlatformTargets clonePlatformTargets(const PlatformTargets& targets) {
  PlatformTargets out;
  for (const auto& [platform, config] : targets)
    out[platform] = clonePlatformTargetConfig(config);
  return out;
}

bool Contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The model's runtimes, or every available runtime when it lists none.
const std::vector<std::string>& CompatibleWith(const PlatformTargetConfig& config,
                                               const std::string& model) {
  // The result refers into config, so config must outlive it. In the built-in iOS table "iPhone
  // 15" gives its two runtimes, while a model without an entry would give all five.
  auto it = config.CompatibleRuntimes.find(model);
  if (it == config.CompatibleRuntimes.end() || it->second.empty()) {
    return config.AvailableRuntimes;
  }
  return it->second;
}

}  // namespace

const std::map<std::string, DevicePreset>& DevicePresets() {
  // Keys must be lower case, because ResolvePreset lower-cases the name it looks up. Both pairs
  // are empty, so these presets follow their platform's default.
  static const std::map<std::string, DevicePreset> kPresets = {
      {"tamso-android-phone", {.Platform = "android", .Pair = {}}},
      {"tamso-ios-iphone", {.Platform = "ios", .Pair = {}}},
  };
  return kPresets;
}

Catalog::Catalog(PlatformTargets platform_targets)
    : platform_targets_(std::move(platform_targets)) {}

Catalog NewCatalog(const PlatformTargets& platform_targets) {
  // The copy keeps later changes to the caller's table out of the catalogue.
  return Catalog(clonePlatformTargets(platform_targets));
}

Catalog DefaultCatalog() {
  return Catalog(clonePlatformTargets(platformTargets()));
}

base::Result<std::optional<PlatformTargetConfig>> Catalog::GetPlatformTargets(
    std::string_view platform) const {
  // "iOS" finds the key "ios". A supplied table needs lower-case keys, since a key such as "IOS"
  // could never match.
  auto it = platform_targets_.find(base::text::ToLower(platform));
  if (it == platform_targets_.end()) {
    return Error("unknown platform " + Quote(platform) + "; available: ios, android");
  }
  return clonePlatformTargetConfig(it->second);
}

base::Result<DevicePair> Catalog::GetDefaultPair(std::string_view platform) const {
  auto config = TAMSO_TRY(GetPlatformTargets(platform));
  if (!config) return DevicePair{};
  return config->DefaultPair;
}

base::Result<std::vector<DevicePair>> Catalog::GetAvailableTargetPairs(
    std::string_view platform) const {
  auto config = TAMSO_TRY(GetPlatformTargets(platform));
  std::vector<DevicePair> pairs;
  if (!config) return pairs;
  // The built-in iOS table gives 4 + 4 + 2 + 5 + 2 = 17 pairs, starting with iPhone 17 Pro Max on
  // iOS 27.0.
  for (const auto& model : config->AvailableModels) {
    for (const auto& runtime : CompatibleWith(*config, model)) {
      pairs.push_back(DevicePair{model, runtime});
    }
  }
  return pairs;
}

base::Status Catalog::ValidateDevicePair(std::string_view platform, std::string_view model,
                                         std::string_view runtime) const {
  auto found = TAMSO_TRY(GetPlatformTargets(platform));
  // A platform without targets becomes an empty configuration, so any model is refused. The
  // configuration stays in a local because the compatible list below refers into it.
  const PlatformTargetConfig config = found.value_or(PlatformTargetConfig{});
  const std::string name(platform);
  if (!Contains(config.AvailableModels, model)) {
    return Error("unsupported " + name + " device model " + Quote(model) +
                 "; available: " + base::FormatList(config.AvailableModels));
  }
  if (!Contains(config.AvailableRuntimes, runtime)) {
    return Error("unsupported " + name + " runtime " + Quote(runtime) +
                 "; available: " + base::FormatList(config.AvailableRuntimes));
  }
  const auto& compatible = CompatibleWith(config, std::string(model));
  // Model and runtime are each known by now, so a failure here concerns their combination. "iPhone
  // 15" with "iOS 26.5" passes both earlier checks and fails here, as that model lists only iOS
  // 18.5 and iOS 26.2.
  if (!Contains(compatible, runtime)) {
    return Error("incompatible " + name + " target " + Quote(model) + " / " + Quote(runtime) +
                 "; compatible runtimes for " + std::string(model) + ": " +
                 base::FormatList(compatible));
  }
  return base::Ok();
}

base::Result<PresetTarget> Catalog::ResolvePreset(std::string_view name) const {
  const auto& presets = DevicePresets();
  auto it = presets.find(base::text::ToLower(name));
  if (it == presets.end()) {
    std::vector<std::string> names;
    for (const auto& [preset, _] : presets)
      names.push_back(preset);
    return Error("unknown device preset " + Quote(name) +
                 "; available: " + base::FormatList(names));
  }
  const DevicePreset& preset = it->second;
  // A preset's own pair counts only when both halves are set; with one half missing, the whole
  // pair comes from the platform's default.
  if (!preset.Pair.Model.empty() && !preset.Pair.Runtime.empty()) {
    return PresetTarget{preset.Platform, preset.Pair.Model, preset.Pair.Runtime};
  }
  auto pair = GetDefaultPair(preset.Platform);
  if (!pair.ok()) {
    return Error::Wrap("preset " + Quote(name) + " references platform " + Quote(preset.Platform),
                       pair.error());
  }
  // For a platform present without targets, the default pair is empty, and so are the model and
  // runtime returned here.
  return PresetTarget{preset.Platform, pair->Model, pair->Runtime};
}

base::Result<DevicePair> GetDefaultPair(std::string_view platform) {
  // The temporary catalogue ends with this statement; the result is a value and does not depend on
  // it.
  return DefaultCatalog().GetDefaultPair(platform);
}

base::Result<std::vector<DevicePair>> GetAvailableTargetPairs(std::string_view platform) {
  return DefaultCatalog().GetAvailableTargetPairs(platform);
}

std::string FormatPairLabel(const DevicePair& pair) {
  return pair.Model + " \u00b7 " + pair.Runtime;
}

}  // namespace tamso::devicetargets

namespace tamso::devicetargets {

TAMSO_JSON_RECORD_FIELDS(DevicePair) {
  // These strings are the JSON keys, so changing one changes the document format and not just a
  // label.
  field("Model", &Self::Model);
  field("Runtime", &Self::Runtime);
}

}  // namespace tamso::devicetargets
