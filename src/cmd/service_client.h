// How a command family obtains its API key and service client.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/client.h"
#include "base/error.h"

namespace tamso::cli {
class Command;
}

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

// A client for the active credential (getAPIKey), in the dev mode of the
// root's --dev flag.
base::Result<api::Client> newCommandClient(const cli::Command& cmd);

}  // namespace tamso::cmd
