// The server's connection to the service, and the engines of other packages
// that it hands the families they call.
#include <cassert>

#include "api/families.h"
#include "device/session_manager.h"
#include "execution/create.h"
#include "hotreload/manager.h"
#include "hotreload/providers.h"
#include "mcp/server.h"
#include "runinspect/report.h"

namespace tamso::mcp {

std::shared_ptr<const device::SessionServices> sessionServicesOf(
    std::shared_ptr<const ServiceConnection> connection) {
  // The connection stays alive while a call of the manager holds its families.
  const api::Families& families = connection->families();
  return device::sessionServicesOf(std::move(connection), families);
}

std::shared_ptr<const ServiceConnection> Server::connection() const {
  std::lock_guard lock(servicesMu_);
  return services_;
}

const api::Families& Server::services() const {
  // A replaced connection stays alive until the server ends.
  return connection()->families();
}

std::shared_ptr<const api::Families> Server::callFamilies() const {
  std::shared_ptr<const ServiceConnection> held = connection();
  const api::Families& families = held->families();
  return {std::move(held), &families};
}

std::string Server::apiKey() const {
  return connection()->apiKey();
}

namespace {

bool sends(const ServiceConnection& connection, const api::Credential& credential) {
  return connection.apiKey() == credential.key && connection.keyOrigin() == credential.origin;
}

}  // namespace

void Server::useCredential(const api::Credential& credential) {
  std::lock_guard lock(servicesMu_);
  if (sends(*services_, credential)) return;
  // A key used before gets its connection back, so keys that take turns
  // keep one connection each.
  std::shared_ptr<const ServiceConnection> next;
  for (auto it = replacedServices_.begin(); it != replacedServices_.end(); ++it) {
    if (sends(**it, credential)) {
      next = std::move(*it);
      replacedServices_.erase(it);
      break;
    }
  }
  if (!next) next = serviceFactory_(credential, devMode_);
  // A factory never returns null; should one break that, the calls keep the
  // key in force rather than lose their connection.
  assert(next && "the service factory gave no connection");
  if (!next) return;
  replacedServices_.push_back(std::move(services_));
  services_ = std::move(next);
  if (sessionMgr_) sessionMgr_->SetServices(sessionServicesOf(services_));
}

std::shared_ptr<const ServiceConnection> Server::connectionFor(const api::Credential& credential) {
  std::lock_guard lock(servicesMu_);
  if (sends(*services_, credential)) return services_;
  for (const auto& kept : replacedServices_) {
    if (sends(*kept, credential)) return kept;
  }
  std::shared_ptr<const ServiceConnection> made = serviceFactory_(credential, devMode_);
  if (made) replacedServices_.push_back(made);
  return made;
}

base::Result<runinspect::LoadedRun> Server::loadRunArtifacts(const base::Context& ctx,
                                                             std::string_view task_id) const {
  return runinspect::LoadArtifacts(ctx, services().reports, task_id);
}

base::Result<execution::CreateTestResult> Server::createTest(
    const base::Context& ctx, const execution::CreateTestParams& params) const {
  return execution::CreateTestWithServices(ctx, execution::createTestServicesOf(services()),
                                           params);
}

base::Result<hotreload::SetupResult> Server::setUpHotReload(
    const base::Context& ctx, const hotreload::SetupOptions& options) const {
  // The setup reads the project only; it calls no service.
  return hotreload::AutoSetup(ctx, options);
}

void Server::connectHotReload(hotreload::Manager& manager) const {
  // A running editor session keeps the connection it started with (a
  // replaced connection stays alive until the server ends).
  std::shared_ptr<const ServiceConnection> conn = connection();
  const api::Families& families = conn->families();
  manager.SetRelayServices(
      {.hotReload = families.hotReload, .trace = families.trace, .baseURL = conn->baseURL()});
}

}  // namespace tamso::mcp
