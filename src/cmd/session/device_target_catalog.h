// The device-target catalogue a command validates against: the service's live
// targets, or the built-in table when those cannot be had.
#pragma once

#include <optional>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"
#include "devicetargets/catalog.h"

namespace tamso::api {
class DevicesService;
struct AllPlatformTargets;
}  // namespace tamso::api

namespace tamso::cmd {

// The one operation the catalogue needs of the service.
class deviceTargetCatalogClient {
 public:
  virtual ~deviceTargetCatalogClient() = default;
  virtual base::Result<api::AllPlatformTargets> GetDeviceTargets(
      const base::Context& ctx) const = 0;
};

// Never fails: without a client, or when the service's targets cannot be had
// or hold no platform, the built-in catalogue. Nothing is printed; why the
// built-in one was taken goes to *fellBack when given.
devicetargets::Catalog loadRuntimeDeviceTargetCatalog(
    const base::Context& ctx, const deviceTargetCatalogClient* client,
    std::optional<base::Error>* fellBack = nullptr);
devicetargets::Catalog loadRuntimeDeviceTargetCatalog(const base::Context& ctx,
                                                      const api::DevicesService& devices);
// With the devices family of no API key, dev mode from the command's --dev flag.
devicetargets::Catalog loadCommandDeviceTargetCatalog(
    const base::Context& ctx, const cli::Command& cmd,
    std::optional<base::Error>* fellBack = nullptr);

}  // namespace tamso::cmd
