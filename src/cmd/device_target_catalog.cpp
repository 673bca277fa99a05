#include "cmd/device_target_catalog.h"

#include "api/client.h"
#include "cmd/cmd.h"

namespace tamso::cmd {

devicetargets::Catalog loadRuntimeDeviceTargetCatalog(const base::Context&,
                                                      const deviceTargetCatalogClient*) {
  return devicetargets::DefaultCatalog();
}

devicetargets::Catalog loadRuntimeDeviceTargetCatalog(const base::Context&, const api::Client&) {
  return devicetargets::DefaultCatalog();
}

devicetargets::Catalog loadCommandDeviceTargetCatalog(const base::Context& ctx,
                                                      const cli::Command& cmd) {
  api::Client client = api::NewClientWithDevMode("", boolFlag(cmd, "dev"));
  return loadRuntimeDeviceTargetCatalog(ctx, client);
}

}  // namespace tamso::cmd
