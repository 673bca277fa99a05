// The default service of the server: the real client over a credential.
#include "api/client.h"
#include "api/families.h"
#include "mcp/service_connection.h"

namespace tamso::mcp {

namespace {

class realConnection final : public ServiceConnection {
 public:
  explicit realConnection(api::Client client)
      : client_(std::move(client)), families_(api::FamiliesOf(client_)) {}
  // The families refer to this connection's own client.
  realConnection(const realConnection&) = delete;
  realConnection& operator=(const realConnection&) = delete;

  const api::Families& families() const override { return families_; }
  std::string apiKey() const override { return client_.GetAPIKey(); }
  api::KeyOrigin keyOrigin() const override { return client_.keyOrigin(); }
  std::string baseURL() const override { return client_.BaseURL(); }

 private:
  api::Client client_;
  api::Families families_;
};

}  // namespace

ServiceFactory RealServiceFactory(std::string version) {
  return [version = std::move(version)](const api::Credential& credential, bool dev_mode) {
    api::Client client = api::NewClientWithDevMode(credential, dev_mode);
    client.SetVersion(version);
    return std::make_shared<const realConnection>(std::move(client));
  };
}

}  // namespace tamso::mcp
