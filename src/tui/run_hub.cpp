// The hub's start: the program's services, the full-screen program and the
// capture of standard error while it runs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "api/client.h"
#include "api/devices.h"
#include "api/projects.h"
#include "auth/manager.h"
#include "base/encoding.h"
#include "base/text.h"
#include "config/base_urls.h"
#include "config/local_tests.h"
#include "device/start_artifact.h"
#include "execution/create.h"
#include "platform/term/stderr_capture.h"
#include "projectpublication/candidate.h"
#include "projectpublication/projectpublication.h"
#include "sync/sync.h"
#include "tui/hub.h"
#include "tui/tui.h"
#include "ui/output.h"

namespace tamso::tui {
namespace {

// The steps that run another package's engine over the service client.
class ServiceHubSteps : public HubSteps {
 public:
  explicit ServiceHubSteps(const api::Client& client) : client_(client) {}
  std::vector<sync::TestSyncStatus> GetAllSyncStatuses(
      const base::Context& ctx,
      const std::map<std::string, config::LocalTest>& local) const override {
    return sync::NewResolver(sync::resolverServicesOf(client_), local).GetAllStatuses(ctx);
  }
  base::Result<std::string> PublishProjectConfiguration(
      const base::Context& ctx, const projectpublication::Candidate& candidate) const override {
    auto answer =
        projectpublication::Publish(ctx, projectpublication::ServiceClient(client_), candidate);
    if (!answer.ok()) return answer.error();
    return answer->outcome.value;
  }
  base::Result<execution::CreateTestResult> CreateTest(
      const base::Context& ctx, const execution::CreateTestParams& params) const override {
    return execution::CreateTestWithServices(ctx, execution::createTestServicesOf(client_), params);
  }
  base::Result<api::StartDeviceResponse> StartDevice(const base::Context& ctx,
                                                     api::StartDeviceRequest req,
                                                     std::string_view app_id) const override {
    if (!base::text::TrimSpace(app_id).empty()) {
      device::ClientResolver resolver(client_, client_);
      device::StartArtifactOptions options;
      options.AppID = std::string(app_id);
      auto artifact = device::ResolveStartArtifact(ctx, resolver, options);
      if (!artifact.ok()) return artifact.error();
      req.app_url = artifact->AppURL;
      req.app_package = artifact->AppPackage;
    }
    return client_.StartDevice(ctx, &req);
  }

 private:
  const api::Client& client_;
};

// The client, the steps over it and the hub's view of both, kept together.
struct ServiceHub {
  explicit ServiceHub(api::Client c) : client(std::move(c)), steps(client) {
    hub.account = &client;
    hub.tests = &client;
    hub.tags = &client;
    hub.runs = &client;
    hub.workflows = &client;
    hub.apps = &client;
    hub.devices = &client;
    hub.reports = &client;
    hub.library = &client;
    hub.variables = &client;
    hub.testVariables = &client;
    hub.integrations = &client;
    hub.steps = &steps;
  }
  ServiceHub(const ServiceHub&) = delete;
  ServiceHub& operator=(const ServiceHub&) = delete;

  api::Client client;
  ServiceHubSteps steps;
  HubClient hub;
};

// The framework's view of the hub: the model value, replaced by each update.
class HubProgramModel : public platform::term::Model {
 public:
  explicit HubProgramModel(hubModel model) : model_(std::move(model)) {}
  Cmd Init() override { return model_.Init(); }
  Cmd Update(const platform::term::Msg& msg) override {
    auto [next, cmd] = model_.Update(msg);
    model_ = std::move(next);
    return cmd;
  }
  std::string View() const override { return model_.View(); }

 private:
  hubModel model_;
};

}  // namespace

std::shared_ptr<const HubClient> newServiceHubClient(api::Client client) {
  auto owned = std::make_shared<const ServiceHub>(std::move(client));
  return std::shared_ptr<const HubClient>(owned, &owned->hub);
}

std::shared_ptr<const HubServices> DefaultHubServices() {
  auto services = std::make_shared<HubServices>();
  services->activeToken = []() -> base::Result<std::string> {
    auto manager = auth::NewManager();
    if (!manager.ok()) return manager.error();
    return manager->GetActiveToken();
  };
  services->newClient = [](const std::string& token,
                           bool dev_mode) -> std::shared_ptr<const HubClient> {
    return newServiceHubClient(api::NewClientWithDevMode(token, dev_mode));
  };
  services->openBrowserFn = [](std::string_view address) { return ui::OpenBrowser(address); };
  services->workingDirectory = []() -> base::Result<std::string> {
    std::error_code ec;
    auto wd = std::filesystem::current_path(ec);
    if (ec) return base::Error("getwd: " + ec.message());
    return wd.string();
  };
  services->appURL = [](bool dev_mode) { return config::GetAppURL(dev_mode); };
  services->now = [] { return base::Time::Now(); };
  services->currentReportCommandName = [] {
    // The first argument the program was started with.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    return reportCommandNameFor(argv0);
  };
  services->programArgs = [] {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
      if (!first) args.push_back(arg);
      first = false;
    }
    return args;
  };
  services->selfExecutable = [] {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
  };
  services->validCredentialsEmail = []() -> std::optional<std::string> {
    auto manager = auth::NewManager();
    if (!manager.ok()) return std::nullopt;
    auto creds = manager->GetCredentials();
    if (!creds.ok() || !*creds || !(*creds)->HasValidAuth()) return std::nullopt;
    return (*creds)->Email;
  };
  services->backendURL = [](bool dev_mode) { return config::GetBackendURL(dev_mode); };
  services->monitorTest = [](const base::Context& ctx, const std::string& api_key, bool dev_mode,
                             const std::string& task_id, const std::string& test_id,
                             const std::function<void(const sse::TestStatus&)>& on_progress) {
    sse::Monitor monitor(api_key, 3600, config::GetBackendURL(dev_mode));
    return monitor.MonitorTestWithMode(ctx, task_id, test_id, std::string(sse::kModeAuto),
                                       on_progress);
  };
  services->homeDirectory = [] {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "");
  };
  services->writeClipboardText = [](std::string_view text) -> base::Status {
    // The terminal's clipboard escape (OSC 52), written to the controlling
    // terminal in one piece so the hub's frames are not split by it.
    std::string seq = "\x1b]52;c;" + base::Base64Encode(text) + "\x07";
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return base::Error(std::string("open terminal: ") + std::strerror(errno));
    size_t done = 0;
    while (done < seq.size()) {
      ssize_t n = ::write(fd, seq.data() + done, seq.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        ::close(fd);
        return base::Error(std::string("write terminal: ") + std::strerror(err));
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    return base::Ok();
  };
  return services;
}

base::Status RunHub(const std::string& version, bool devMode) {
  auto capture = platform::term::StderrCapture::Start();
  if (!capture.ok()) return capture.error();
  HubProgramModel model(newHubModel(version, devMode));
  platform::term::ProgramOptions options;
  options.full_screen = true;
  options.child_stderr_fd = (*capture)->OriginalFd();
  base::Status status;
  {
    platform::term::Program program(model, std::move(options));
    status = program.Run();
  }
  // What was written to standard error while the screen was in use is shown
  // once the terminal is back.
  std::string captured = (*capture)->Stop();
  if (!captured.empty()) {
    ui::PrintStyledError(captured);
  }
  return status;
}

}  // namespace tamso::tui
