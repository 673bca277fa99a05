// The services' loadConfigAndClient: the active credential and a whole client
// for it, for the commands that still take the client.
#pragma once

#include <optional>
#include <string>

#include "api/client.h"
#include "base/error.h"

namespace tamso::cmd {

struct configAndClient {
  std::string apiKey;
  // The legacy project configuration; always absent.
  std::optional<std::string> legacyConfig;
  api::Client client;
};

// The services' loadConfigAndClient by default: the active credential and a
// client for it (dev mode from the flag). Without credentials: "Not
// authenticated", the sign-in hint, and the error "not authenticated".
base::Result<configAndClient> loadActiveConfigAndClient(bool dev_mode);

}  // namespace tamso::cmd
