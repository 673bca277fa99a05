/*
 * Opens a test either as a page in the browser or as a live device session driven from the
 * terminal. Without --interactive the handler resolves the name to an id and prints or opens an
 * editor URL; with it, the test is loaded first and its details go into a session configuration.
 * runInteractiveSession then owns the session and hands it to the shell or, with --no-open, to the
 * headless wait. The headless wait starts the device, blocks until a signal or the end of the
 * context, and stops the session before it returns, also when the start failed.
 */
#include "cmd/test/test_interactive_cmd.h"

#include <fmt/format.h>

#include <thread>

#include "api/families.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/chan.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/run_start/run_shared.h"
#include "cmd/test/test_cmds.h"
#include "config/base_urls.h"
#include "interactive/repl.h"
#include "interactive/session.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

std::string editorURL(const std::string& id, bool dev) {
  return fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(dev), id);
}

}  // namespace

base::Status runHeadlessSession(const base::Context& ctx, interactive::Session& session) {
  // Routed before the device starts, with room for one signal, so that a Ctrl+C during the start
  // is kept for the wait below.
  base::Chan<int> signals(1);
  platform::signal::NotifyEnds(signals);
  // Ends the routing on both ways out, the failed start included. Declared after the channel, it
  // is destroyed first, while its reference still holds.
  struct unroute {
    base::Chan<int>& ch;
    ~unroute() { platform::signal::Stop(ch); }
  } at_end{signals};

  ui::PrintInfo("Starting device...");
  if (auto st = session.Start(ctx); !st.ok()) {
    // A device the service named before the failure is released.
    if (auto stopped = session.Stop(); !stopped.ok()) {
      ui::PrintWarning("Error stopping session: {}", stopped.error().text());
    }
    return base::Error::Wrap("failed to start session", st.error());
  }
  ui::PrintSuccess("Device ready!");
  ui::Println();
  ui::PrintInfo("Live preview: {}", session.GetFrontendURL());
  ui::Println();
  ui::PrintInfo("Press Ctrl+C to stop the session...");

  int got = 0;
  base::Selector sel;
  sel.OnRecv<int>(signals, [&](std::optional<int> s) { got = s.value_or(0); });
  // Zero stands for no signal: a closed channel gives an empty optional, which becomes 0 and is
  // reported like a cancelled context. A received 2 (SIGINT) makes this true.
  const bool by_end = sel.Wait(ctx).ok() && got != 0;
  // The stop goes out before the lines about it.
  base::Status stopped = base::Ok();
  // The thread writes the status through a reference, so nothing may read it until the join below.
  std::thread stopping([&] { stopped = session.Stop(); });
  ui::Println();
  if (by_end) {
    ui::PrintInfo("Received {}, stopping session...", platform::signal::EndName(got));
  } else {
    ui::PrintInfo("Context cancelled, stopping session...");
  }
  stopping.join();
  // A failed stop is a warning and leaves the command's result Ok, unlike a failed start.
  if (!stopped.ok()) {
    ui::PrintWarning("Error stopping session: {}", stopped.error().text());
  }
  ui::PrintSuccess("Session stopped.");
  return base::Ok();
}

base::Status runOpenHeadlessSession(const base::Context& ctx, interactive::Session& session) {
  return runHeadlessSession(ctx, session);
}

base::Status runInteractiveSession(const base::Context& ctx,
                                   const interactive::SessionConfig& config,
                                   std::shared_ptr<const api::Families> families, bool no_open) {
  // Destruction runs in reverse: the shell goes first, then the child context is cancelled, then
  // the session is freed. The session must therefore stay declared above the other two.
  auto owned = interactive::NewSession(config, std::move(families));
  interactive::Session& session = *owned;
  auto [sctx, cancel] = base::WithCancel(ctx);
  struct cancelAtEnd {
    base::CancelFunc fn;
    ~cancelAtEnd() { fn(); }
  } at_end{cancel};
  if (no_open) return runHeadlessSession(sctx, session);
  auto repl = interactive::NewREPL(session);
  return repl->Run(sctx);
}

namespace {

struct openTestOptions {
  bool interactive = false;
  bool no_open = false;
};

base::Status runOpenTestInteractive(cli::Command& cmd, const std::vector<std::string>& args,
                                    const openTestOptions& opts) {
  ui::PrintBanner(resolvedVersion());
  const bool dev = rootFlags(cmd).dev;
  const api::Credential token = TAMSO_TRY(getAPIKey());
  // Held by shared pointer because the session built at the end of this function takes a share of
  // the same services.
  std::shared_ptr<const api::Families> families = services(cmd).serviceFamiliesFor(token, dev);
  const base::Context& ctx = cmd.Context();
  resolvedName ref = TAMSO_TRY(resolveTestID(cmd, args.at(0), families->tests));

  ui::StartSpinner("Loading test...");
  auto test = families->tests.GetTest(ctx, ref.id);
  ui::StopSpinner();
  if (!test.ok()) {
    ui::PrintError("Failed to load test: {}", test.error().text());
    return test.error();
  }
  ui::PrintSuccess("Loaded test: {} ({})", test->name, test->platform);
  ui::Println();

  interactive::SessionConfig config;
  config.TestID = ref.id;
  config.TestName = test->name;
  config.Platform = test->platform;
  config.IsSimulation = true;
  config.DevMode = dev;
  return runInteractiveSession(ctx, config, families, opts.no_open);
}

base::Status runOpenTest(cli::Command& cmd, const std::vector<std::string>& args,
                         const openTestOptions& opts) {
  if (opts.interactive) return runOpenTestInteractive(cmd, args, opts);
  const bool dev = rootFlags(cmd).dev;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  resolvedName test = TAMSO_TRY(resolveTestID(cmd, args.at(0), families->tests));
  const std::string url = editorURL(test.id, dev);
  if (opts.no_open) {
    ui::PrintInfo("Test URL (browser not opened):");
    ui::PrintLink("Test", url);
    return base::Ok();
  }
  ui::PrintInfo("Opening test '{}'...", args.at(0));
  ui::PrintLink("Test", url);
  // A browser that does not open is no failure, as the user can still follow the printed link.
  if (auto opened = ui::OpenBrowser(url); !opened.ok()) {
    ui::PrintWarning("Could not open browser: {}", opened.error().text());
    ui::PrintInfo("Open manually: {}", url);
  }
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newTestOpenCmd() {
  // The flags write into this object through raw pointers and the handler reads it when the
  // command runs, so both must refer to the same instance.
  auto opts = std::make_shared<openTestOptions>();
  auto open = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "open <name>",
      .short_help = "Open a test in the browser",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runOpenTest),
  });
  open->Flags().Bool("interactive", false, "Edit test interactively with real-time device feedback",
                     &opts->interactive);
  open->Flags().Bool("no-open", false,
                     "Skip opening browser (with --interactive: output URL and wait for Ctrl+C)",
                     &opts->no_open);
  return open;
}

}  // namespace tamso::cmd
