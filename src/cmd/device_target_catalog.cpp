#include "cmd/device_target_catalog.h"

#include "api/client.h"
#include "api/devices.h"
#include "cmd/cmd.h"

namespace tamso::cmd {

namespace {

// A service client as the catalogue's source.
class clientCatalogSource final : public deviceTargetCatalogClient {
 public:
  explicit clientCatalogSource(const api::Client& client) : client_(client) {}
  base::Result<api::AllPlatformTargets> GetDeviceTargets(const base::Context& ctx) const override {
    return client_.GetDeviceTargets(ctx);
  }

 private:
  const api::Client& client_;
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
                                                      const deviceTargetCatalogClient* client) {
  if (!client) return devicetargets::DefaultCatalog();
  auto targets = client->GetDeviceTargets(ctx);
  if (!targets.ok() || targets->platforms.empty()) return devicetargets::DefaultCatalog();
  return devicetargets::NewCatalog(convertAPIDeviceTargets(*targets));
}

devicetargets::Catalog loadRuntimeDeviceTargetCatalog(const base::Context& ctx,
                                                      const api::Client& client) {
  clientCatalogSource source(client);
  return loadRuntimeDeviceTargetCatalog(ctx, &source);
}

devicetargets::Catalog loadCommandDeviceTargetCatalog(const base::Context& ctx,
                                                      const cli::Command& cmd) {
  api::Client client = api::NewClientWithDevMode("", rootFlags(cmd).dev);
  return loadRuntimeDeviceTargetCatalog(ctx, client);
}

}  // namespace tamso::cmd
