// The one place of the command line that builds the service client: the
// families of a credential, all served by one client.
#include "api/client.h"
#include "cmd/service_families.h"

namespace tamso::cmd {

namespace {

class clientFamilies final : public serviceFamilies {
 public:
  explicit clientFamilies(api::Client client) : client_(std::move(client)) {}
  const api::AccountService& account() const override { return client_; }
  const api::AnnotationsService& annotations() const override { return client_; }
  const api::AppsService& apps() const override { return client_; }
  const api::ComputersService& computers() const override { return client_; }
  const api::DevicesService& devices() const override { return client_; }
  const api::ExplorationsService& explorations() const override { return client_; }
  const api::GraphService& graph() const override { return client_; }
  const api::HotReloadService& hotReload() const override { return client_; }
  const api::IntegrationsService& integrations() const override { return client_; }
  const api::LibraryService& library() const override { return client_; }
  const api::ProjectsService& projects() const override { return client_; }
  const api::RemoteBuildsService& remoteBuilds() const override { return client_; }
  const api::ReportsService& reports() const override { return client_; }
  const api::RunsService& runs() const override { return client_; }
  const api::TagsService& tags() const override { return client_; }
  const api::TestVariablesService& testVariables() const override { return client_; }
  const api::TestsService& tests() const override { return client_; }
  const api::TraceService& trace() const override { return client_; }
  const api::TransfersService& transfers() const override { return client_; }
  const api::VariablesService& variables() const override { return client_; }
  const api::WorkflowsService& workflows() const override { return client_; }

 private:
  api::Client client_;
};

}  // namespace

std::shared_ptr<const serviceFamilies> newClientFamilies(const std::string& api_key,
                                                         bool dev_mode) {
  return std::make_shared<clientFamilies>(api::NewClientWithDevMode(api_key, dev_mode));
}

}  // namespace tamso::cmd
