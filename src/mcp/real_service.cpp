// The default service of the server: the real client over a credential.
#include "api/client.h"
#include "mcp/service_connection.h"
#include "mcp/service_families.h"

namespace tamso::mcp {

namespace {

class realConnection final : public ServiceConnection {
 public:
  explicit realConnection(api::Client client)
      : client_(std::move(client)),
        families_{
            .account = client_,
            .apps = client_,
            .devices = client_,
            .hotReload = client_,
            .library = client_,
            .reports = client_,
            .runs = client_,
            .tags = client_,
            .testVariables = client_,
            .tests = client_,
            .trace = client_,
            .transfers = client_,
            .variables = client_,
            .workflows = client_,
        } {}

  const ServiceFamilies& families() const override { return families_; }
  std::string apiKey() const override { return client_.GetAPIKey(); }
  std::string baseURL() const override { return client_.BaseURL(); }

 private:
  api::Client client_;
  ServiceFamilies families_;
};

}  // namespace

ServiceFactory RealServiceFactory(std::string version) {
  return [version = std::move(version)](const std::string& credential, bool dev_mode) {
    api::Client client = api::NewClientWithDevMode(credential, dev_mode);
    client.SetVersion(version);
    return std::make_shared<const realConnection>(std::move(client));
  };
}

}  // namespace tamso::mcp
