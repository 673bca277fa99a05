// A dev loop's control wiring without the loop, for the terminal tests:
// records a running context below <root>, wires the stopper, the signal
// handler and the key reader the way a loop does, prints "rebuild requested"
// for r and leaves on q; after a first stop request it spends up to 20
// seconds "cleaning up", so that a second request can force the exit. It
// marks its progress with the empty files <root>/driver-ready (signals and
// keys wired) and <root>/driver-cleaning-up, for tests without a terminal.
// Its lines go through the command line's sink, as a loop's do.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/chan.h"
#include "base/context.h"
#include "base/time.h"
#include "cmd/kit/terminal_sink.h"
#include "devloop/dev_context.h"
#include "devloop/loop_controls.h"
#include "platform/signal/signal.h"
#include "ui/output.h"

using namespace tamso;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string root = argv[1];
  const std::string name = argv[2];
  // "prompt": the clean-up restores the terminal at once instead of holding it.
  const bool prompt_cleanup = argc > 3 && std::string(argv[3]) == "prompt";
  const int64_t stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  devloop::DevContext record;
  record.name = name;
  record.platform = "ios";
  record.pid = getpid();
  record.started_at_nano = stamp;
  record.state = "running";
  record.tunnel_url = "https://tunnel";
  record.created_at = base::Time::Now();
  record.last_activity = record.created_at;
  if (!devloop::saveDevContext(root, record).ok()) return 3;
  const std::string pidPath = root + "/.tamso/dev-sessions/" + name + "/dev.pid";
  std::ofstream(pidPath) << getpid() << " " << stamp;

  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::atomic<int32_t> interrupted{0};
  devloop::devLoopStopper stopper{cancel,
                                  root,
                                  name,
                                  &interrupted,
                                  devloop::forceCleanupDevContext,
                                  devloop::exitDevLoopProcess,
                                  &cmd::TerminalSink()};
  base::Chan<int> signals(2);
  platform::signal::Notify(signals, {SIGINT, SIGTERM});
  std::function<void()> stopSignals = devloop::startDevLoopSignalHandler(signals, &stopper);

  devloop::devKeyInput keys =
      devloop::readStdinKeys(ctx, cmd::TerminalSink(), [&] { stopper.RequestStop(); });
  ui::PrintInfo(keys.enabled ? "Ready: press r to rebuild, q to quit" : "Ready: keys off");
  std::ofstream(root + "/driver-ready").close();

  bool quit = false;
  while (!quit) {
    base::Selector sel;
    sel.OnRecv<char>(*keys.keys, [&](std::optional<char> key) {
      if (key == 'q') {
        quit = true;
      } else if (key == 'r') {
        ui::PrintInfo("rebuild requested");
      }
    });
    if (!sel.Wait(ctx).ok()) {
      ui::PrintInfo("cleaning up");
      std::ofstream(root + "/driver-cleaning-up").close();
      if (!prompt_cleanup) std::this_thread::sleep_for(std::chrono::seconds(20));
      break;
    }
  }
  keys.restore();
  stopSignals();
  platform::signal::Stop(signals);
  std::filesystem::remove(pidPath);
  ui::PrintInfo("loop ended");
  return 0;
}
