// The service as one credential reaches it: the families the server's tools
// and engines call, and the factory that makes one for a credential.
//
//   auto server = mcp::NewServer(version, dev_mode,
//                                {mcp::WithServiceFamilies(my_factory)});
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/credential.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::mcp {

class ServiceConnection {
 public:
  virtual ~ServiceConnection() = default;
  virtual const api::Families& families() const = 0;
  // The key the calls send.
  virtual std::string apiKey() const = 0;
  // Where that key came from.
  virtual api::KeyOrigin keyOrigin() const = 0;
  // The address of the service the calls go to.
  virtual std::string baseURL() const = 0;
};

// Makes the connection for a credential (possibly empty) and the dev-mode
// flag. Each call gives a connection of its own; a factory never returns null
// (NewServer refuses one that does).
using ServiceFactory = std::function<std::shared_ptr<const ServiceConnection>(
    const api::Credential& credential, bool dev_mode)>;

// The real service: a client over the credential that sends this version.
ServiceFactory RealServiceFactory(std::string version);

}  // namespace tamso::mcp
