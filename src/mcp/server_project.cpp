// The project operations that tool handlers share, the name rules of tests
// and workflows, the organisation guard, and setup_status.
#include <string_view>

#include "api/errors.h"
#include "api/families.h"
#include "api/listing_walks.h"
#include "api/sign_in.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/workflows.h"
#include "base/gotext.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/server.h"
#include "mcp/setup_state.h"
#include "mcp/status_records.h"
#include "orgguard/orgguard.h"
#include "platform/fs/fs.h"
#include "util/file_paths.h"
#include "workflowref/service_catalog.h"
#include "workflowref/workflowref.h"

namespace tamso::mcp {

namespace paths = util::paths;

namespace {

// Wraps the status in a type that compositeProjectSetupError can find again with base::As, so
// handlers can tell a setup problem from other errors.
base::Error setupError(setupProjectStatus status) {
  return ToError(projectSetupError{std::move(status)});
}

// The project of a directory whose setup state was computed: its context
// when the state has a configuration, else the state as an error.
base::Result<config::ProjectContext> projectOfState(const setupProjectStatus& status,
                                                    config::WorktreeRootCache* roots) {
  if (!projectStateHasConfig(status.State)) return setupError(status);
  // The state was computed earlier and resolving can still fail. The directory is then inspected
  // again, so the error describes what is wrong with the configuration now instead of repeating a
  // state that claimed to have one.
  auto resolved = config::ResolveProjectContextWith(roots, status.ProjectDirectory, "");
  if (resolved.ok()) return std::move(*resolved);
  return setupError(inspectProjectConfigStateForMode(status.ProjectDirectory, roots));
}

}  // namespace

base::Result<config::ProjectContext> Server::requireCanonicalProject() const {
  // The project held by the server is returned as a copy. Without one, the working directory is
  // examined on each call and the result is not kept, so a project set up while the server runs is
  // found by the next call.
  if (project_) return *project_;
  return projectOfState(resolveSetupProjectStateForMode(workDir_, worktreeRoots()),
                        worktreeRoots());
}

// Three outcomes: a project, an empty optional when there is plainly none, and an error when
// something is there but cannot be used. Callers must not read the error as "no project".
base::Result<std::optional<config::ProjectContext>> Server::resolveOptionalCanonicalProject()
    const {
  if (project_) return std::optional<config::ProjectContext>(*project_);
  setupProjectStatus status = resolveSetupProjectStateForMode(workDir_, worktreeRoots());
  // A configuration that exists but does not resolve leaves through TAMSO_TRY as an error, not as
  // an empty optional.
  if (projectStateHasConfig(status.State)) {
    return std::optional<config::ProjectContext>(TAMSO_TRY(requireCanonicalProject()));
  }
  if (status.State == kProjectNotInitialized) return std::optional<config::ProjectContext>();
  // Being outside git counts as "no project" only if the working directory has no local
  // configuration either; with one present, the status is returned as an error.
  if (status.State == kProjectOutsideGit && localProjectConfigAbsent(workDir_)) {
    return std::optional<config::ProjectContext>();
  }
  return setupError(std::move(status));
}

base::Result<config::ProjectContext> Server::resolveCanonicalProject(const std::string& dir) const {
  // A blank directory, or one equal to the working directory once both are cleaned, goes through
  // requireCanonicalProject and so can use the project already held.
  if (base::text::TrimSpace(dir).empty() || paths::Clean(dir) == paths::Clean(workDir_)) {
    return requireCanonicalProject();
  }
  return projectOfState(resolveSetupProjectStateForMode(dir, worktreeRoots()), worktreeRoots());
}

base::Result<std::string> Server::resolveDevProjectDir(const std::string& requested) const {
  std::string base = workDir_;
  std::string_view trimmed = base::text::TrimSpace(requested);
  if (!trimmed.empty()) {
    // With working directory "/w", "app" becomes "/w/app", "/x" stays "/x" and a blank request
    // means "/w". What is returned is the project directory of the status found from there, which
    // callers should use instead of their own path.
    base = paths::IsAbs(trimmed) ? std::string(trimmed) : paths::Join({workDir_, trimmed});
  }
  setupProjectStatus status = resolveProjectRootStateForMode(base, worktreeRoots());
  if (projectStateHasConfig(status.State)) return status.ProjectDirectory;
  return setupError(std::move(status));
}

base::Result<std::string> Server::resolveValidatedDevProjectDir(
    const std::string& requested) const {
  std::string dir = TAMSO_TRY(resolveDevProjectDir(requested));
  setupProjectStatus inspected = inspectProjectConfigStateForMode(dir, worktreeRoots());
  // Stricter than resolveDevProjectDir, which accepts any state that has a configuration: here
  // only kProjectInitialized passes.
  if (inspected.State != kProjectInitialized) return setupError(std::move(inspected));
  return dir;
}

// An empty string means "no local answer" and is not a failure; a failed lookup in the tests
// directory gives it too. Only a project setup error is passed on.
base::Result<std::string> Server::localTestRemoteID(const std::string& name) const {
  std::string_view trimmed = base::text::TrimSpace(name);
  // A name of 36 characters is taken to be an id already, so the project is not examined for it.
  if (trimmed.empty() || trimmed.size() == 36) return std::string();
  std::optional<config::ProjectContext> project = TAMSO_TRY(resolveOptionalCanonicalProject());
  if (!project) return std::string();
  auto remote = config::GetLocalTestRemoteID(project->TestsDir, name);
  if (!remote.ok()) return std::string();
  return *remote;
}

base::Result<std::string> Server::resolveTestID(const base::Context& ctx,
                                                const api::Families& families,
                                                const std::string& name) const {
  std::string remote = TAMSO_TRY(localTestRemoteID(name));
  std::string candidate = remote.empty() ? name : remote;
  // The length test covers the local remote id as well as the name. A remote id of any other
  // length is dropped, and the search below goes by the name as given.
  if (candidate.size() == 36) return candidate;
  // The name is searched for among every test of the organisation.
  auto listed = api::Whole(api::WalkOrgTests(families.tests, ctx, 200));
  if (!listed.ok()) {
    return base::Error::WithCause(
        "failed to search for test '" + name + "': " + listed.error().text(), listed.error());
  }
  for (const api::SimpleTest& test : *listed) {
    // The comparison is exact, case included, and the first match in listing order wins if several
    // tests share the name.
    if (test.name == name) return test.id;
  }
  return base::Error("test '" + name + "' not found");
}

base::Result<std::string> Server::resolveWorkflowID(const base::Context& ctx,
                                                    const api::Families& families,
                                                    const std::string& name) const {
  workflowref::ServiceCatalog catalog(families.workflows);
  workflowref::Resolution resolution = TAMSO_TRY(workflowref::Resolve(ctx, &catalog, name));
  return resolution.ID;
}

std::string Server::orgMismatchMessage(const base::Context& ctx) const {
  orgguard::CheckResult check = orgguard::Check(ctx, workDir_, devMode_);
  // An empty string tells the caller that no mismatch was found.
  if (!check.Mismatch) return {};
  return "Project is bound to " + base::Quote(check.Mismatch->ProjectOrgID) +
         ", current login is " + base::Quote(check.Mismatch->AuthOrgID) +
         ". Test/workflow-scoped operations are blocked until this is resolved.\nConfig: " +
         check.Mismatch->ConfigPath +
         "\nFix: run 'tamso auth login' with the correct account, or rebind this project with "
         "'tamso init'.";
}

// Returns the error only for the core and full profiles, and only if it came from a project's
// setup state. An empty result leaves the error to the caller's ordinary handling.
std::optional<base::Error> Server::compositeProjectSetupError(const base::Error& err) const {
  if (profile_ != kProfileCore && profile_ != kProfileFull) return std::nullopt;
  if (!base::As<projectSetupError>(err)) return std::nullopt;
  return err;
}

SetupStatusOutput Server::handleSetupStatus(const base::Context& ctx) {
  mcpAuthentication authn = resolveAndApplyDevAuthentication();
  // The service says whether it takes the key before it counts as signed
  // in: a key it answered 401 for, now or on any call of this server, does
  // not sign in.
  if (authn.State == kAuthAuthenticated &&
      checkKeyWithService(ctx, authn.credential(), nullptr) == api::SignInState::kRejected) {
    // Changes this call's copy only; the key in force stays. Ready, KeySource and Remediation are
    // derived below, so a rejected key gives not ready, no source and the authentication remedy.
    authn.State = kAuthRejected;
  }
  setupProjectStatus project = resolveSetupProjectStateForMode(workDir_, worktreeRoots());
  SetupStatusOutput out{
      .Ready = authn.State == kAuthAuthenticated && projectStateHasConfig(project.State),
      .AuthState = authn.State,
      .ProjectState = project.State,
      .Environment = setupEnvironment(authn.HeadlessCloud),
      .Signals = authn.Signals,
      .ProjectDirectory = project.ProjectDirectory,
      .KeySource = authn.State == kAuthAuthenticated ? std::string(auth::Text(authn.Source)) : "",
  };
  // Signing in comes first: the project's remedy is shown only once the key is accepted, even if
  // both need attention.
  out.Remediation =
      authn.State == kAuthAuthenticated ? project.Remediation : authenticationRemediation(authn);
  if (authn.LoadError) out.AuthError = authn.LoadError->text();
  return out;
}

}  // namespace tamso::mcp
