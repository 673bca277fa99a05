#include "mcp/server.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "api/families.h"
#include "auth/manager.h"
#include "base/chan.h"
#include "base/gotext.h"
#include "base/text.h"
#include "config/project_context.h"
#include "config/worktree_root_cache.h"
#include "device/session_manager.h"
#include "devloop/command_runner.h"
#include "hotreload/hotreload.h"
#include "hotreload/manager.h"
#include "mcp/auth_state.h"
#include "mcp/catalogue.h"
#include "mcp/checked_key.h"
#include "mcp/log_sink.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/standard_streams.h"
#include "mcp/tool_hints.h"
#include "platform/fs/fs.h"
#include "platform/proc/proc.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/output.h"
#include "util/file_paths.h"

namespace tamso::mcp {

namespace {

constexpr auto kShutdownBudget = std::chrono::seconds(15);
// Hosts close the input, wait about 2 seconds, then signal; the stops must
// be out by then.
constexpr auto kServeEndStopBudget = std::chrono::milliseconds(1500);

// The project folder TAMSO_PROJECT_DIR names, refused before anything is
// made in it unless it is an existing folder given by its absolute path.
base::Result<std::string> projectDirectorySetting(std::string_view value) {
  const std::string shown = "TAMSO_PROJECT_DIR=" + base::Quote(value);
  if (base::text::TrimSpace(value).empty()) {
    return base::Error(shown + " is blank; set it to the project's folder or unset it");
  }
  if (value.front() != '/') {
    return base::Error(shown +
                       " is not an absolute path; set it to the project folder's absolute path");
  }
  std::string dir = util::paths::Clean(value);
  base::Result<platform::fs::FileInfo> info = platform::fs::Stat(dir);
  if (!info.ok()) {
    if (platform::fs::IsNotExist(info.error())) {
      return base::Error(shown + " names a folder that does not exist");
    }
    return base::Error::WithCause(shown + " cannot be used: " + info.error().text(), info.error());
  }
  if (!info->IsDir()) return base::Error(shown + " names a file, not a folder");
  return dir;
}

base::Result<std::string> workingDirectory() {
  if (const char* env = std::getenv("TAMSO_PROJECT_DIR"); env && *env) {
    return projectDirectorySetting(env);
  }
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) {
    return base::Error::Wrap("resolve MCP working directory", base::Error(std::strerror(errno)));
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

}  // namespace

ServerOption WithProfile(Profile profile) {
  return [profile = std::move(profile)](Server& s) { s.profile_ = profile; };
}

ServerOption WithServiceFamilies(ServiceFactory factory) {
  return [factory = std::move(factory)](Server& s) { s.serviceFactory_ = factory; };
}

ServerOption WithDevLoopRunner(std::shared_ptr<devloop::Runner> runner) {
  return [runner = std::move(runner)](Server& s) { s.devLoopRunner = runner; };
}

ServerOption WithDevAppReadyWait(DevAppReadyWait wait) {
  return [wait](Server& s) { s.devAppReadyWait_ = wait; };
}

Server::Server()
    : worktreeRoots_(std::make_unique<config::WorktreeRootCache>()),
      pendingAuth(std::make_unique<pendingAuthorization>()),
      checkedKey_(std::make_unique<checkedKey>()) {}

Server::~Server() = default;

base::Result<std::unique_ptr<Server>> NewServer(std::string version, bool devMode,
                                                std::vector<ServerOption> options) {
  std::unique_ptr<Server> s(new Server());
  for (const ServerOption& option : options)
    option(*s);
  const bool dev = s->profile_ == kProfileDev;

  auto manager = auth::NewManager();
  if (!manager.ok()) {
    if (!dev) return base::Error::Wrap("could not load Tamso credentials", manager.error());
  }
  std::unique_ptr<auth::Manager> auth_manager =
      manager.ok() ? std::make_unique<auth::Manager>(std::move(*manager))
                   : std::make_unique<auth::Manager>("");
  mcpAuthentication authn = resolveMCPAuthentication(*auth_manager);
  if (authn.LoadError && !dev) {
    return base::Error::Wrap("could not load Tamso credentials", *authn.LoadError);
  }
  if (authn.State == kAuthExpired && !dev) {
    // An expired sign-in is said as such, with the command that renews it.
    return base::Error(
        "the sign-in has expired: run 'tamso auth login' to sign in again, or set TAMSO_API_KEY");
  }
  if (authn.State != kAuthAuthenticated && !dev) {
    if (!authn.BlankKeyVariable.empty()) {
      return base::Error("not authenticated: " + authn.BlankKeyVariable);
    }
    return base::Error("not authenticated: set TAMSO_API_KEY or run 'tamso auth login'");
  }

  std::string work_dir = TAMSO_TRY(workingDirectory());
  auto project = config::ResolveProjectContextWith(s->worktreeRoots(), work_dir, "");
  if (project.ok()) {
    work_dir = project->ProjectRoot;
    s->project_ = std::make_unique<config::ProjectContext>(std::move(*project));
  } else {
    s->projectErr_ = project.error();
  }

  auto executable = platform::proc::ExecutablePath();
  if (!executable.ok()) {
    return base::Error::Wrap("resolve Tamso executable for dev loop", executable.error());
  }

  if (!s->serviceFactory_) s->serviceFactory_ = RealServiceFactory(version);
  s->services_ = s->serviceFactory_(authn.credential(), devMode);
  if (!s->services_) return base::Error("the service factory gave no connection");
  s->keyStamp_ = authn.Stamp;
  s->keySource_ = authn.Source;
  s->authManager = std::move(auth_manager);
  s->workDir_ = std::move(work_dir);
  s->version_ = version;
  s->devMode_ = devMode;
  if (!s->devLoopRunner) {
    auto runner = std::make_shared<devloop::CommandRunner>();
    runner->BinaryPath = *executable;
    runner->DevMode = devMode;
    s->devLoopRunner = std::move(runner);
  }
  s->sessionMgr_ =
      std::make_unique<device::DeviceSessionManager>(sessionServicesOf(s->services_), s->workDir_);
  s->sessionMgr_->SetDevMode(devMode);
  s->sessionMgr_->SetProgressSink(&LogSink());
  // A start whose call was cancelled has the grace of every other end for
  // its answer, whose device is then stopped; one still unanswered when the
  // host ends the server is awaited only within the hosts' grace.
  s->sessionMgr_->SetStopAcceptingGrace(kServeEndStopBudget);
  // A session the agent starts is the one its calls without an index reach,
  // whatever another process chose in the shared store.
  s->sessionMgr_->KeepOwnActiveChoice();
  // The hints in the device errors name the profile's tools.
  if (!s->profile_.empty()) {
    s->sessionMgr_->SetToolCallWriter(
        [hints = ToolHints(s->profile_)](std::string_view tool, std::string_view args) {
          return hints.call(tool, args);
        });
  }

  s->mcpServer_ = std::make_unique<protocol::Server>(
      protocol::Implementation{"tamso", version},
      instructionsForProfile(s->profile_, toolGuideInstructions()));
  s->mcpServer_->OnServeEnd([server = s.get()] { server->stopOwnedSessionsAtServeEnd(); });
  // A login or logout elsewhere, or a key the service rejects, is followed
  // from the next call on.
  s->mcpServer_->BeforeEachCall([server = s.get()] { server->followCredentialStore(); });
  s->registerScreenshotAppResource();
  s->registerAuthAppResource();
  if (s->profile_.empty()) {
    s->registerTools();
  } else {
    s->registerCompositeTools(s->profile_);
  }
  return s;
}

base::Status Server::RunOn(const base::Context& ctx, int in_fd, int out_fd) {
  struct shutdownGuard {
    Server* server;
    ~shutdownGuard() { server->Shutdown(); }
  } guard{this};
  return mcpServer_->Serve(ctx, in_fd, out_fd);
}

base::Status Server::Run(const base::Context& ctx) {
  protocol::StandardStreams streams = TAMSO_TRY(protocol::TakeStandardStreams());
  auto [serving, cancel] = base::WithCancel(ctx);
  base::Chan<int> signals(3);
  // The protocol's output is the one whose lost reader ends serving.
  platform::signal::NotifyEnds(signals, {streams.out_fd});
  std::atomic<bool> by_signal{false};
  std::atomic<bool> output_lost{false};
  // An end of the front end (a signal, the host's reader gone) ends serving
  // as the end of input does: the owned sessions are stopped before the
  // calls still running are cancelled. Ends when serving is over.
  std::thread watcher([&, serving = serving] {
    base::Selector sel;
    sel.OnRecv<int>(signals, [&](std::optional<int> end) {
      if (!end) return;
      (*end == platform::signal::kOutputLost ? output_lost : by_signal) = true;
    });
    (void)sel.Wait(serving);
    if (by_signal || output_lost) mcpServer_->StopServing();
  });
  base::Status status = RunOn(serving, streams.in_fd, streams.out_fd);
  cancel();
  watcher.join();
  platform::signal::Stop(signals);
  ::close(streams.in_fd);
  ::close(streams.out_fd);
  if (ctx.Done()) return status;
  // Noticed before a write failed, it is the failure a write would have had.
  if (output_lost && status.ok()) return base::Error("writing to the client: the output is closed");
  if (by_signal && !output_lost) return base::Ok();
  return status;
}

void Server::Shutdown() {
  std::call_once(shutdownOnce, [this] {
    std::unique_ptr<hotreload::Manager> manager;
    {
      std::lock_guard lock(hotReloadMu);
      manager = std::move(hotReloadManager);
      hotReloadTestID_.clear();
      hotReloadResult.reset();
      delegatedDevWorkDir.clear();
      delegatedDevContext.clear();
    }
    auto [ctx, cancel] = base::WithTimeout(base::Background(), kShutdownBudget);
    if (sessionMgr_) {
      base::Status stopped = sessionMgr_->StopOwnedSessions(ctx);
      if (!stopped.ok()) {
        ui::PrintWarning("Could not stop MCP-owned device sessions during shutdown: " +
                         stopped.error().text());
      }
    }
    if (manager) manager->Stop();
    cancel();
  });
}

void Server::stopOwnedSessionsAtServeEnd() {
  if (!sessionMgr_) return;
  sessionMgr_->StopAcceptingSessions();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kServeEndStopBudget);
  (void)sessionMgr_->StopOwnedSessions(ctx);
  cancel();
  // A step cancel still polling would hold the end of serving past the
  // hosts' grace; its device has been stopped.
  sessionMgr_->EndStepCancels();
}

void Server::setHotReloadManager(std::unique_ptr<hotreload::Manager> manager, std::string test_id) {
  std::lock_guard lock(hotReloadMu);
  hotReloadManager = std::move(manager);
  hotReloadTestID_ = std::move(test_id);
}

bool Server::hasHotReloadManager() const {
  std::lock_guard lock(hotReloadMu);
  return hotReloadManager != nullptr;
}

void Server::rememberDelegatedDevLoop(std::string work_dir, std::string context) {
  std::lock_guard lock(hotReloadMu);
  delegatedDevWorkDir = std::move(work_dir);
  delegatedDevContext = std::move(context);
}

void Server::clearDelegatedDevLoopIfMatches(const std::string& work_dir,
                                            const std::string& context) {
  std::string_view wanted = base::text::TrimSpace(context);
  std::lock_guard lock(hotReloadMu);
  if (work_dir != delegatedDevWorkDir) return;
  if (!wanted.empty() && wanted != delegatedDevContext) return;
  delegatedDevWorkDir.clear();
  delegatedDevContext.clear();
}

std::pair<std::string, std::string> Server::delegatedDevLoop() const {
  std::lock_guard lock(hotReloadMu);
  return {delegatedDevWorkDir, delegatedDevContext};
}

Server::HotReloadSlot Server::lockHotReload() {
  return HotReloadSlot{std::unique_lock(hotReloadMu), hotReloadManager, hotReloadTestID_,
                       hotReloadResult};
}

std::string Server::hotReloadTestID() const {
  std::lock_guard lock(hotReloadMu);
  return hotReloadTestID_;
}

}  // namespace tamso::mcp
