// The families of service operations that the commands call, each a narrow
// interface of api that the service client implements. The services value
// hands them out for a credential (Services::serviceFamiliesFor); a test gives
// its own and fakes only the families it uses.
#pragma once

#include <memory>
#include <string>

namespace tamso::api {
class AccountService;
class AnnotationsService;
class AppsService;
class ComputersService;
class DevicesService;
class ExplorationsService;
class GraphService;
class HotReloadService;
class IntegrationsService;
class LibraryService;
class ProjectsService;
class RemoteBuildsService;
class ReportsService;
class RunsService;
class TagsService;
class TestVariablesService;
class TestsService;
class TraceService;
class TransfersService;
class VariablesService;
class WorkflowsService;
}  // namespace tamso::api

namespace tamso::cmd {

class serviceFamilies {
 public:
  virtual ~serviceFamilies() = default;
  // The signed-in account: the key's check, billing, support requests.
  virtual const api::AccountService& account() const = 0;
  // Annotation threads on the app graph and on reports.
  virtual const api::AnnotationsService& annotations() const = 0;
  // Apps and their build versions.
  virtual const api::AppsService& apps() const = 0;
  // Remote computers and their shells.
  virtual const api::ComputersService& computers() const = 0;
  // Cloud device sessions.
  virtual const api::DevicesService& devices() const = 0;
  // Explorations of an app.
  virtual const api::ExplorationsService& explorations() const = 0;
  // The app graph.
  virtual const api::GraphService& graph() const = 0;
  // The hot-reload relay.
  virtual const api::HotReloadService& hotReload() const = 0;
  // The code-host integration.
  virtual const api::IntegrationsService& integrations() const = 0;
  // Modules, scripts and organisation files.
  virtual const api::LibraryService& library() const = 0;
  // Projects: their configuration and their proofs.
  virtual const api::ProjectsService& projects() const = 0;
  // Remote builds, build caches and StoreKit references.
  virtual const api::RemoteBuildsService& remoteBuilds() const = 0;
  // Session and run reports.
  virtual const api::ReportsService& reports() const = 0;
  // Starting, following and cancelling runs.
  virtual const api::RunsService& runs() const = 0;
  // Tags and a test's tags.
  virtual const api::TagsService& tags() const = 0;
  // A test's own variables and its launch variable attachments.
  virtual const api::TestVariablesService& testVariables() const = 0;
  // Tests, their versions and their settings.
  virtual const api::TestsService& tests() const = 0;
  // Trace hand-offs and spans.
  virtual const api::TraceService& trace() const = 0;
  // Uploads and downloads through presigned storage.
  virtual const api::TransfersService& transfers() const = 0;
  // Global and launch variables.
  virtual const api::VariablesService& variables() const = 0;
  // Workflows, their settings and their tests.
  virtual const api::WorkflowsService& workflows() const = 0;
};

// The program's own: one service client for the key and the dev-mode flag
// behind every family.
std::shared_ptr<const serviceFamilies> newClientFamilies(const std::string& api_key, bool dev_mode);

}  // namespace tamso::cmd
