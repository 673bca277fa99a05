#include "ui/spinner.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "base/clock.h"
#include "ui/internal.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::ui {
namespace {

constexpr const char* kFrames[10] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::chrono::milliseconds kFramePeriod{80};

// One drawing task: its stop signal (a context StopSpinner cancels), its
// done signal and the note it shows.
struct Run {
  Run() { std::tie(stop, cancel) = base::WithCancel(base::Background()); }
  base::Context stop;
  base::CancelFunc cancel;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string note;
};

std::mutex g_mu;  // guards the four below
bool g_active = false;
std::shared_ptr<Run> g_run;
std::string g_last_log_message;
std::string g_last_note;  // the last note shown without a spinner

void Draw(std::shared_ptr<Run> run, std::string message, base::Clock& clock) {
  for (size_t i = 0; !run->stop.Done(); ++i) {
    std::string note;
    {
      std::lock_guard lock(run->mu);
      note = run->note;
    }
    // A note ends with an erase, so that a shorter one leaves nothing behind.
    internal::WriteStderrW(
        "\r" + StatusRunningStyle.Render(kFrames[i % 10]) + " " + message +
        (note.empty() ? "" : " " + DimStyle.Render("(" + note + ")") + "\x1b[K"));
    (void)clock.Sleep(run->stop, kFramePeriod);
  }
  internal::WriteStderrW("\r\x1b[K");  // erases the line, leaving no blanks
  {
    std::lock_guard lock(run->mu);
    run->done = true;
  }
  run->cv.notify_all();
}

}  // namespace

void StartSpinner(std::string_view message) {
  StartSpinner(message, base::RealClock());
}

void StartSpinner(std::string_view message, base::Clock& clock) {
  if (internal::QuietMode()) return;
  std::lock_guard lock(g_mu);
  if (internal::IsTTY()) {
    if (g_active) return;
    g_active = true;
    g_run = std::make_shared<Run>();
    std::thread(Draw, g_run, TerminalSafeLine(message), std::ref(clock)).detach();
    return;
  }
  // Off a terminal the step is a line, said once: not again after the line
  // that just said it.
  const std::string line = TerminalSafe(message);
  if (message != g_last_log_message && line != internal::LastStderrLine()) {
    internal::WriteStderrW(line + "\n");
    internal::ForgetLastStderrLine();
    g_last_log_message = std::string(message);
  }
}

void SpinnerNote(std::string_view note) {
  if (internal::QuietMode() || !internal::IsTTY()) return;
  const std::string safe = TerminalSafeLine(note);
  std::lock_guard lock(g_mu);
  if (g_active) {
    std::lock_guard run_lock(g_run->mu);
    g_run->note = safe;
    return;
  }
  if (safe == g_last_note) return;
  g_last_note = safe;
  internal::WriteStderrW(DimStyle.Render(safe) + "\n");
}

void StopSpinner() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(g_mu);
    g_last_log_message.clear();
    if (!g_active) return;
    g_active = false;
    run = std::move(g_run);
  }
  run->cancel();
  std::unique_lock lock(run->mu);
  run->cv.wait(lock, [&] { return run->done; });
}

}  // namespace tamso::ui
