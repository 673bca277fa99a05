#include "cmd/service_client.h"

#include "cmd/api_key.h"
#include "cmd/cmd.h"
#include "cmd/service_families.h"

namespace tamso::cmd {

base::Result<configAndClient> loadActiveConfigAndClient(bool dev_mode) {
  std::string key = TAMSO_TRY(getAPIKey());
  api::Client client = api::NewClientWithDevMode(key, dev_mode);
  return configAndClient{key, std::nullopt, std::move(client)};
}

base::Result<api::Client> newCommandClient(const cli::Command& cmd) {
  std::string key = TAMSO_TRY(getAPIKey());
  return api::NewClientWithDevMode(key, rootFlags(cmd).dev);
}

namespace {

class clientFamilies final : public serviceFamilies {
 public:
  explicit clientFamilies(api::Client client) : client_(std::move(client)) {}
  const api::RunsService& runs() const override { return client_; }

 private:
  api::Client client_;
};

}  // namespace

std::shared_ptr<const serviceFamilies> newClientFamilies(const std::string& api_key,
                                                         bool dev_mode) {
  return std::make_shared<clientFamilies>(api::NewClientWithDevMode(api_key, dev_mode));
}

}  // namespace tamso::cmd
