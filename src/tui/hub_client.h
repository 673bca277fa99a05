// The service as the hub's loads reach it: the families of operations its
// screens call, and the steps that run an engine of another package over the
// whole client. The program hands the real client as every family
// (newServiceHubClient); a test sets the families it fakes and leaves the
// others null.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base
namespace tamso::api {
class AccountService;
class AppsService;
class Client;
class DevicesService;
class IntegrationsService;
class LibraryService;
class ReportsService;
class RunsService;
class TagsService;
class TestVariablesService;
class TestsService;
class VariablesService;
class WorkflowsService;
}  // namespace tamso::api
namespace tamso::config {
struct LocalTest;
}  // namespace tamso::config
namespace tamso::sync {
struct ResolverServices;
struct TestSyncStatus;
}  // namespace tamso::sync
namespace tamso::projectpublication {
struct Candidate;
}  // namespace tamso::projectpublication
namespace tamso::execution {
struct CreateTestParams;
struct CreateTestResult;
}  // namespace tamso::execution

namespace tamso::tui {

// The hub's steps over the whole service client.
class HubSteps {
 public:
  virtual ~HubSteps() = default;
  // The sync state of each local test against the service, in no fixed
  // order; never fails (a failed check is a row of its own).
  virtual std::vector<sync::TestSyncStatus> GetAllSyncStatuses(
      const base::Context& ctx, const std::map<std::string, config::LocalTest>& local) const = 0;
  // Publishes the candidate's configuration; the outcome ("applied" or
  // "unchanged", "" when the service named none).
  virtual base::Result<std::string> PublishProjectConfiguration(
      const base::Context& ctx, const projectpublication::Candidate& candidate) const = 0;
  // The create-test wizard's request.
  virtual base::Result<execution::CreateTestResult> CreateTest(
      const base::Context& ctx, const execution::CreateTestParams& params) const = 0;
  // Starts a device; with an app id, the download address and package of
  // its latest build go into the request first.
  virtual base::Result<api::StartDeviceResponse> StartDevice(const base::Context& ctx,
                                                             api::StartDeviceRequest req,
                                                             std::string_view app_id) const = 0;
};

struct HubClient {
  // The signed-in account (the organisation of the device list, the owner
  // of a new workflow).
  const api::AccountService* account = nullptr;
  const api::TestsService* tests = nullptr;
  const api::TagsService* tags = nullptr;
  const api::RunsService* runs = nullptr;
  const api::WorkflowsService* workflows = nullptr;
  const api::AppsService* apps = nullptr;
  const api::DevicesService* devices = nullptr;
  const api::ReportsService* reports = nullptr;
  // The library screen: modules, scripts and files, and the variables.
  const api::LibraryService* library = nullptr;
  const api::VariablesService* variables = nullptr;
  // A test's own variables and launch variables (the sync actions).
  const api::TestVariablesService* testVariables = nullptr;
  const api::IntegrationsService* integrations = nullptr;
  const HubSteps* steps = nullptr;
};

// The hub's client over the service: the client as every family, and the
// steps over it.
std::shared_ptr<const HubClient> newServiceHubClient(api::Client client);

// The families the sync resolver works through; none when the client lacks
// one of them (its sync actions then fail).
std::optional<sync::ResolverServices> syncServicesOf(const HubClient& client);

}  // namespace tamso::tui
