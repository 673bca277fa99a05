// The hub's start: the program's services, the full-screen program and the
// capture of standard error while it runs.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "api/client.h"
#include "api/families.h"
#include "auth/active_key.h"
#include "auth/manager.h"
#include "base/chan.h"
#include "base/encoding.h"
#include "config/base_urls.h"
#include "device/start_request.h"
#include "platform/fs/home.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "platform/term/stderr_capture.h"
#include "tui/hub.h"
#include "tui/tui.h"
#include "ui/output.h"

namespace tamso::tui {
namespace {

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

std::shared_ptr<const HubServices> DefaultHubServices() {
  auto services = std::make_shared<HubServices>();
  services->activeToken = []() -> base::Result<api::Credential> {
    auth::ActiveKey active = auth::ResolveActiveKey();
    if (!active.Status.ok()) return active.Status.error();
    return active.credential();
  };
  services->newClient = [](const api::Credential& token,
                           bool dev_mode) -> std::shared_ptr<const api::Families> {
    return api::ShareFamilies(api::NewClientWithDevMode(token, dev_mode));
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
  services->storedCredentials = []() -> storedSignIn {
    const auth::ActiveKey active = auth::ResolveActiveKey();
    if (!active.Status.ok()) return {};
    const auto& creds = active.Resolution.Credentials;
    return {active.Standing, creds ? creds->Email : std::string(),
            auth::BlankKeyVariableSentence(active)};
  };
  services->credentialStamp = [] {
    auto manager = auth::NewManager();
    return manager.ok() ? auth::StampOf(*manager) : auth::KeyStamp{};
  };
  services->backendURL = [](bool dev_mode) { return config::GetBackendURL(dev_mode); };
  services->monitorTest = [](const base::Context& ctx, const api::RunsService& runs,
                             const std::string& task_id, const std::string& test_id,
                             const std::function<void(const sse::TestStatus&)>& on_progress) {
    sse::Monitor monitor(runs, 3600);
    return monitor.MonitorTestWithMode(ctx, task_id, test_id, std::string(sse::kModeAuto),
                                       on_progress);
  };
  services->homeDirectory = [] { return platform::fs::HomeDirectory().value_or(""); };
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
  hubModel hub = newHubModel(version, devMode);
  const std::shared_ptr<device::StartsUnderWay> starts = hub.deviceStarts;
  HubProgramModel model(std::move(hub));
  platform::term::ProgramOptions options;
  options.full_screen = true;
  options.child_stderr_fd = (*capture)->OriginalFd();
  base::Status status;
  int endedBy = 0;  // the signal that quit the hub
  {
    platform::term::Program program(model, std::move(options));
    // An end of the front end (a closed terminal, a terminate request, an
    // interrupt sent to the process, a lost output) quits as q does, and the
    // process then ends by its signal.
    base::Chan<int> signals(1);
    platform::signal::NotifyEnds(signals);
    std::thread quitOnSignal([&] {
      if (base::Result<std::optional<int>> got = signals.Recv(base::Background());
          got.ok() && *got) {
        endedBy = **got;
        program.Send(platform::term::QuitMsg{});
      }
    });
    status = program.Run();
    // What was written to standard error while the screen was in use is
    // shown once the terminal is back.
    std::string captured = (*capture)->Stop();
    if (!captured.empty()) {
      ui::PrintStyledError(captured);
    }
    // A start the hub's end cancelled cancels the device its answer names.
    if (starts->Any()) ui::PrintWarning("Cancelling device provisioning...");
    starts->Wait();
    platform::signal::Stop(signals);
    signals.Close();
    quitOnSignal.join();
  }
  if (endedBy != 0) platform::signal::EndBy(endedBy);
  return status;
}

}  // namespace tamso::tui
