/*
 * Replaces the handler of each command in a tree by one that runs the original inside a recorded
 * analytics run. On a call, the wrapper copies the shared Config, picks the backend by the dev
 * flag and enters Run, which gives the command a context carrying the run and feeds observed
 * output to it. Completion and flush come before the observer and the context are reset.
 */
#include "commandanalytics/commandanalytics.h"

#include <memory>

#include "config/base_urls.h"
#include "ui/ui.h"

namespace tamso::commandanalytics {

void Install(cli::Command& root, const Config& cfg) {
  wrapCommandAnalytics(root, cfg);
}

namespace {

// Every wrapper of one tree shares one copy of the stamp.
void wrapTree(cli::Command& cmd, const std::shared_ptr<const Config>& cfg) {
  if (cli::Handler original = cmd.spec().run) {
    // The closure owns a copy of the old handler because spec().run itself is replaced here;
    // looking it up at call time would make the wrapper call itself.
    cmd.spec().run = [original = std::move(original), cfg](cli::Command& c,
                                                           const std::vector<std::string>& args) {
      Config call = *cfg;
      call.BackendURL = config::GetBackendURL(DevMode(c));
      return Run(
          c, args, [&] { return original(c, args); }, call);
    };
  }
  for (cli::Command* child : cmd.Commands())
    wrapTree(*child, cfg);
}

}  // namespace

void wrapCommandAnalytics(cli::Command& cmd, const Config& cfg) {
  wrapTree(cmd, std::make_shared<const Config>(cfg));
}

void completeCommandAnalytics(analytics::CommandRun& run, const base::Status& err, bool faulted) {
  if (faulted) {
    run.Complete(std::optional<base::Error>(base::Error("command panicked")));
  } else {
    run.Complete(err);
  }
  run.Flush();
}

namespace {

// Removes the output observer and gives the command its context back, also
// when the handler faults.
class RunScope {
 public:
  RunScope(cli::Command& cmd, base::Context saved) : cmd_(cmd), saved_(std::move(saved)) {}
  ~RunScope() {
    ui::SetOutputObserver(nullptr);
    cmd_.SetContext(std::move(saved_));
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  cli::Command& cmd_;
  base::Context saved_;
};

}  // namespace

base::Status Run(cli::Command& cmd, const std::vector<std::string>& args,
                 const std::function<base::Status()>& handler, const Config& cfg) {
  std::shared_ptr<analytics::Recorder> rec = analytics::NewFromEnv(cfg);
  std::shared_ptr<analytics::CommandRun> run = rec->StartCommand(&cmd, args);
  // Without a run nothing is observed and the context stays untouched.
  if (!run) return handler();

  // Takes the old context before the next line replaces it. It sits outside the try, so the run's
  // context and observer are still in force while a fault is recorded.
  RunScope scope(cmd, cmd.Context());
  cmd.SetContext(analytics::ContextWithCommandRun(cmd.Context(), run));
  ui::SetOutputObserver([run](std::string_view level, std::string_view message) {
    run->ObserveOutput(level, message);
  });
  base::Status status;
  try {
    status = handler();
  } catch (...) {
    completeCommandAnalytics(*run, status, true);
    throw;
  }
  completeCommandAnalytics(*run, status, false);
  return status;
}

bool DevMode(const cli::Command& cmd) {
  const cli::Flag* flag = cmd.LookupFlag("dev");
  return flag != nullptr && flag->value().String() == "true";
}

}  // namespace tamso::commandanalytics
