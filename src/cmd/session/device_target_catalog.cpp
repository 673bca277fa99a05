#include "cmd/session/device_target_catalog.h"

#include <memory>

#include "api/devices.h"
#include "api/devices_service.h"
#include "api/families.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"

namespace tamso::cmd {

namespace {

// The service's devices family as the catalogue's source.
class devicesCatalogSource final : public deviceTargetCatalogClient {
 public:
  explicit devicesCatalogSource(const api::DevicesService& devices) : devices_(devices) {}
  base::Result<api::AllPlatformTargets> GetDeviceTargets(const base::Context& ctx) const override {
    return devices_.GetDeviceTargets(ctx);
  }

 private:
  const api::DevicesService& devices_;
};

devicetargets::PlatformTargets convertAPIDeviceTargets(const api::AllPlatformTargets& targets) {
  devicetargets::PlatformTargets out;
  for (const auto& [platform, config] : targets.platforms) {
    devicetargets::PlatformTargetConfig converted;
    converted.DefaultPair = {config.default_pair.model, config.default_pair.runtime};
    converted.AvailableRuntimes = config.available_runtimes;
    converted.AvailableModels = config.available_models;
    if (config.compatible_runtimes) converted.CompatibleRuntimes = *config.compatible_runtimes;
    out[platform] = std::move(converted);
  }
  return out;
}

}  // namespace

devicetargets::Catalog loadRuntimeDeviceTargetCatalog(const base::Context& ctx,
                                                      const deviceTargetCatalogClient* client,
                                                      std::optional<base::Error>* fellBack) {
  if (!client) return devicetargets::DefaultCatalog();
  auto targets = client->GetDeviceTargets(ctx);
  if (!targets.ok() || targets->platforms.empty()) {
    if (fellBack) {
      *fellBack = targets.ok() ? base::Error("the service listed no platforms") : targets.error();
    }
    return devicetargets::DefaultCatalog();
  }
  return devicetargets::NewCatalog(convertAPIDeviceTargets(*targets));
}

devicetargets::Catalog loadRuntimeDeviceTargetCatalog(const base::Context& ctx,
                                                      const api::DevicesService& devices) {
  devicesCatalogSource source(devices);
  return loadRuntimeDeviceTargetCatalog(ctx, &source);
}

devicetargets::Catalog loadCommandDeviceTargetCatalog(const base::Context& ctx,
                                                      const cli::Command& cmd,
                                                      std::optional<base::Error>* fellBack) {
  std::shared_ptr<const api::Families> families =
      services(cmd).serviceFamiliesFor(api::Credential{}, rootFlags(cmd).dev);
  devicesCatalogSource source(families->devices);
  return loadRuntimeDeviceTargetCatalog(ctx, &source, fellBack);
}

}  // namespace tamso::cmd
