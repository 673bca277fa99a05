/*
 * Runs the interactive shell over a Session: it starts the device, prompts, reads lines and
 * carries out each one before the next. Run owns the whole course, with LineReader supplying
 * input, a second thread waiting for an ending signal and session callbacks printing progress.
 * runLine parses a line and sends it to a handler; step commands go to the session, which keeps
 * the recorded steps. running_ and the context end the loop, and a guard cleans up on every return
 * from Run.
 */
#include "interactive/repl.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <thread>

#include "interactive/line_reader.h"
#include "interactive/session.h"
#include "interactive/yaml_builder.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "platform/term/control_text.h"
#include "platform/term/terminal.h"
#include "util/filename.h"

namespace tamso::interactive {

namespace {

constexpr std::string_view kDeviceInitializing = "device is still initializing, please wait...";

// A recorded step type, or "instruction" for one the shell does not know.
std::string replayType(const std::string& type) {
  return IsStepType(type) ? type : std::string(cmdtype::Instruction);
}

}  // namespace

REPL::REPL(Session& session, int input_fd, int output_fd)
    : session_(session),
      inputFD_(input_fd),
      outputFD_(output_fd),
      outputIsTerminal_(platform::term::IsTerminal(output_fd)),
      styles_(NewREPLStyles()),
      hotReloadURL_(session.GetHotReloadURL()) {}

std::unique_ptr<REPL> NewREPL(Session& session) {
  return std::make_unique<REPL>(session, STDIN_FILENO, STDOUT_FILENO);
}

void REPL::write(std::string_view text) {
  // Step texts, log lines and errors come from the session's peers: on a
  // terminal no control of theirs passes, only the styles.
  if (outputIsTerminal_) {
    writeControl(platform::term::StripControls(text, platform::term::KeepStyles::kSgr));
  } else {
    writeControl(text);
  }
}

void REPL::writeControl(std::string_view text) {
  // Held for the whole text, as the signal thread prints too; a partial write would otherwise let
  // another text in between.
  std::lock_guard lock(outMu_);
  while (!text.empty()) {
    ssize_t n = ::write(outputFD_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other failure drops the rest silently, so a lost output does not stop the shell's own
      // shutdown.
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void REPL::line(std::string_view text) {
  std::string out(text);
  // Text and line feed go out as one write, under one lock, so no other line can come between
  // them.
  out += '\n';
  write(out);
}

base::Status REPL::Run(const base::Context& parent) {
  running_ = true;
  auto [ctx, cancel] = base::WithCancel(parent);
  ctx_ = ctx;

  base::Chan<int> signals(1);
  platform::signal::NotifyEnds(signals);
  std::thread signal_task([&, ctx = ctx, cancel = cancel] {
    base::Selector sel;
    int got = 0;
    sel.OnRecv<int>(signals, [&](std::optional<int> s) { got = s.value_or(0); });
    // A failed Wait means that the context ended, and 0 that the channel was closed without a
    // signal; in both cases Run is ending already and there is nothing to announce.
    if (!sel.Wait(ctx).ok() || got == 0) return;
    // The stop goes ahead before the lines about it.
    running_ = false;
    // Wakes the prompt loop's Wait, which might otherwise sit until the next line of input.
    cancel();
    line();
    line(styles_.Info.Render(
        fmt::format("Received {}, shutting down...", platform::signal::EndName(got))));
  });
  // In this order at the end: the clean-up (while the ends are still taken,
  // so that a lost output cannot end the process before it), the routing,
  // the context.
  struct atEnd {
    std::function<void()> fn;
    // Declared after signal_task and therefore destroyed before it. The join inside has to come
    // first, since destroying a thread that is still joinable terminates the process. Being a
    // destructor, it also covers the early returns below.
    ~atEnd() { fn(); }
  } at_end{[&, cancel = cancel] {
    cleanup();
    platform::signal::Stop(signals);
    signals.Close();
    cancel();
    // Can finish because the cancel above has ended the thread's Wait.
    signal_task.join();
  }};

  // The callbacks are set before Start, so that what happens while the device starts is shown. Log
  // lines appear only until the banner; from then on they are dropped.
  session_.SetOnLog([this](const std::string& text) {
    if (!bannerShown_) line(styles_.Dim.Render("  " + text));
  });
  session_.SetOnStateChange([this](const SessionState& st) {
    if (st == state::Error) line(styles_.Error.Render("  Session error"));
  });
  session_.SetOnStepResult([this](const StepRecord& rec) { printStepResult(rec); });
  session_.SetOnStepProgress([this](const api::StepStreamMessage& msg) { printStepProgress(msg); });

  line(styles_.Info.Render("Starting device..."));
  if (auto st = session_.Start(ctx); !st.ok()) {
    return base::Error::Wrap("failed to start session", st.error());
  }

  line(styles_.Success.Render("Device ready!"));
  line();
  printWelcome();
  line("Live preview: " + styles_.Info.Render(session_.GetFrontendURL()));
  line();
  printReadyBanner();
  bannerShown_ = true;

  {
    // The inner block ends the reader, thread included, before the session is stopped.
    LineReader reader(inputFD_, ctx);
    while (running_) {
      // Printed on each pass, so an empty line simply brings a new prompt.
      write(styles_.Prompt.Render("tamso> "));
      base::Selector sel;
      sel.OnRecv<std::string>(reader.lines(), [&](std::optional<std::string> text) {
        // A line may already be queued when a signal clears running_; it is not carried out.
        if (!text || !running_) return;
        if (text->empty()) return;
        // Runs on this thread, so the next line waits until the command is done. A failed command
        // is reported and the shell goes on.
        if (auto st = runLine(*text); !st.ok()) {
          line(styles_.Error.Render(fmt::format("Error: {}", st.error().text())));
        }
      });
      sel.OnRecv<base::Error>(reader.errors(), [&](std::optional<base::Error> err) {
        if (!err || LineReader::IsEndOfInput(*err)) {
          running_ = false;
          return;
        }
        line(styles_.Error.Render(fmt::format("Error reading input: {}", err->text())));
      });
      if (!sel.Wait(ctx).ok()) running_ = false;
    }
    reader.Stop();
  }

  line(styles_.Info.Render("Stopping session..."));
  // A failed release fails the shell: the device may still be held.
  TAMSO_TRY(session_.Stop());
  line(styles_.Success.Render("Session stopped."));
  return base::Ok();
}

void REPL::cleanup() {
  // Serves the returns that come before Run's own Stop, such as a failed Start, and does nothing
  // for a session that is already stopped.
  if (session_.State() != state::Stopped) {
    line(styles_.Info.Render("Cleaning up..."));
    // Run already returns another error here: the failed release is shown.
    if (auto st = session_.Stop(); !st.ok()) {
      line(styles_.Error.Render(fmt::format("Error: {}", st.error().text())));
    }
  }
}

base::Status REPL::runLine(const std::string& text) {
  ParsedCommand cmd = TAMSO_TRY(ParseCommandWithDefaults(text, hotReloadURL_));
  const std::string& t = cmd.Type;
  if (t == cmdtype::Run) {
    // Run and Replay need the device, as does runStep; listing, saving or undoing works on
    // recorded steps and is not held up.
    if (!session_.IsDeviceReady()) return base::Error(std::string(kDeviceInitializing));
    return runAll();
  }
  if (t == cmdtype::Replay) {
    if (!session_.IsDeviceReady()) return base::Error(std::string(kDeviceInitializing));
    return replay(cmd.Args);
  }
  if (t == cmdtype::Quit) {
    // Only clears the flag: Run's loop ends after this line and then stops the session.
    running_ = false;
    return base::Ok();
  }
  if (t == cmdtype::Save) return save(cmd.Args);
  if (t == cmdtype::Undo) return undo();
  if (t == cmdtype::Help) {
    printHelp();
    return base::Ok();
  }
  if (t == cmdtype::List) {
    printSteps();
    return base::Ok();
  }
  if (t == cmdtype::Clear) return clear();
  if (t == cmdtype::Status) {
    printStatus();
    return base::Ok();
  }
  // All nine shell commands are handled above and the eight step types here, so the error below is
  // for a type added without a handler.
  if (IsStepType(t)) return runStep(cmd);
  return base::Error(fmt::format("unknown command: {}", t));
}

base::Status REPL::runStep(const ParsedCommand& cmd) {
  if (!session_.IsDeviceReady()) return base::Error(std::string(kDeviceInitializing));
  // Commands without arguments pass their type as text: "back" is sent as "back", a bare
  // "kill-app" as "kill_app".
  std::string instruction = cmd.Instruction.empty() ? cmd.Type : cmd.Instruction;
  line();
  line(fmt::format("  {} {}", styles_.Running.Render("●"),
                   styles_.Info.Render(fmt::format("Step {}", session_.Steps().size() + 1))));
  line(
      fmt::format("    {} {}", styles_.StepType.Render(cmd.Type), styles_.Dim.Render(instruction)));
  line(fmt::format("    {}", styles_.Running.Render("⋯ executing")));
  // Progress and results are printed by the callbacks that Run registered, so only an error is
  // passed on from here.
  auto rec = session_.ExecuteStep(ctx_, cmd.Type, instruction);
  if (!rec.ok()) return rec.error();
  return base::Ok();
}

base::Status REPL::undo() {
  StepRecord rec = TAMSO_TRY(session_.UndoLastStep());
  // Index counts from 0 and the display from 1: index 2 is shown as step 3.
  line(styles_.Success.Render(fmt::format("Removed step {}: {}", rec.Index + 1, rec.Instruction)));
  return base::Ok();
}

base::Status REPL::save(const std::vector<std::string>& args) {
  std::vector<StepRecord> steps = session_.Steps();
  if (steps.empty()) return base::Error("no steps to save");
  std::string name;
  if (!args.empty()) {
    // A given name is used as typed; only the test's name is turned into a file name first.
    name = args.front();
  } else if (!session_.GetTestName().empty()) {
    name = util::SanitizeForFilename(session_.GetTestName());
  } else {
    name = "test";
  }
  // "login" becomes "login.yaml", while "login.yml" stays as it is.
  if (!name.ends_with(".yaml") && !name.ends_with(".yml")) name += ".yaml";

  struct stat st;
  // Gives the friendly hint and counts as success. It cannot settle the matter, since a file may
  // appear after it; O_EXCL in the open below does.
  if (::stat(name.c_str(), &st) == 0) {
    line(fmt::format("  {} File {} already exists", styles_.Error.Render("!"), name));
    line(fmt::format("  {} Use 'save <new-filename>' to save with a different name",
                     styles_.Dim.Render("→")));
    return base::Ok();
  }
  std::string text = BuildYAML(session_.GetTestID(), session_.GetPlatform(), steps);
  // A new file only: nothing that appeared meanwhile (or a link) is written through.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    return base::Error(fmt::format("failed to write file: open {}: {}", name, strerror(errno)));
  }
  ::fchmod(fd, 0644);
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may change errno.
      int e = errno;
      ::close(fd);
      return base::Error(fmt::format("failed to write file: write {}: {}", name, strerror(e)));
    }
    // write may accept fewer bytes than asked, so the loop continues after those it took.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Some file systems report a failed write only at close, so success is not announced before it.
  if (::close(fd) != 0) {
    return base::Error(fmt::format("failed to write file: close {}: {}", name, strerror(errno)));
  }
  line();
  line(fmt::format("  {} Saved {} steps to {}", styles_.Success.Render("✓"), steps.size(),
                   styles_.Info.Render(name)));
  return base::Ok();
}

base::Status REPL::clear() {
  // The count is fixed before the loop. Steps go from the last to the first, and a failure midway
  // leaves the earlier ones recorded.
  size_t n = session_.Steps().size();
  if (n == 0) {
    line(styles_.Info.Render("No steps to clear"));
    return base::Ok();
  }
  for (size_t i = 0; i < n; ++i) {
    auto rec = session_.UndoLastStep();
    if (!rec.ok()) return base::Error::Wrap("failed to clear steps", rec.error());
  }
  line(styles_.Success.Render(fmt::format("Cleared {} steps", n)));
  return base::Ok();
}

base::Status REPL::replay(const std::vector<std::string>& args) {
  std::vector<StepRecord> steps = session_.Steps();
  if (steps.empty()) return base::Error("no steps to replay");
  // Without an argument the last step is replayed.
  long long number = static_cast<long long>(steps.size());
  if (!args.empty()) {
    std::string_view a = args.front();
    // from_chars accepts a minus but no plus, so "+2" is read as "2"; a lone "+" is left in place
    // and fails as invalid.
    std::string_view digits = a.size() > 1 && a.front() == '+' ? a.substr(1) : a;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The end pointer catches trailing text such as "2x", which from_chars alone would read as 2;
    // a number too large for the type fails through ec.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
      return base::Error(fmt::format("invalid step index: {}", a));
    }
    if (number < 1 || number > static_cast<long long>(steps.size())) {
      return base::Error(fmt::format("step index out of range (1-{})", steps.size()));
    }
  }
  // Numbers count from 1: with three steps, "2" takes steps[1]. The range check above keeps the
  // index within the list.
  const StepRecord& rec = steps[static_cast<size_t>(number - 1)];
  line(styles_.Info.Render(fmt::format("Replaying step {}: {}", number, rec.Instruction)));
  auto r = session_.ExecuteStep(ctx_, replayType(rec.StepType), rec.Instruction);
  if (!r.ok()) return r.error();
  return base::Ok();
}

base::Status REPL::runAll() {
  // Works on a copy, so the loop runs over the steps present at the start, whatever their
  // execution does to the session's own list.
  std::vector<StepRecord> steps = session_.Steps();
  if (steps.empty()) return base::Error("no steps to run");
  line(styles_.Info.Render(fmt::format("Running {} steps...", steps.size())));
  for (size_t i = 0; i < steps.size(); ++i) {
    line(styles_.Info.Render(
        fmt::format("Step {}/{}: {}", i + 1, steps.size(), steps[i].Instruction)));
    auto r = session_.ExecuteStep(ctx_, replayType(steps[i].StepType), steps[i].Instruction);
    // The first error ends the run and names its step counted from 1; the steps after it are not
    // tried.
    if (!r.ok()) return base::Error::Wrap(fmt::format("step {} failed", i + 1), r.error());
  }
  line(styles_.Success.Render("All steps completed!"));
  return base::Ok();
}

}  // namespace tamso::interactive
