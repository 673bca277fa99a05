// Runs the built program (or any program) as a child process with a controlled
// environment, on pipes or on a pseudo-terminal.
//
//   harness::FakeService svc;
//   auto r = harness::RunTamso({.args = {"auth", "status"},
//                               .env = {{"TAMSO_API_KEY", "k"}}, .service = &svc});
//   EXPECT_EQ(r.exit_code, 0) << r.Describe();
//
//   harness::PtySession term(harness::TamsoBinary(), {.rows = 30, .cols = 100});
//   ASSERT_TRUE(term.WaitForText("Select a test")) << term.Screen();
//   term.Send(harness::keys::kDown + harness::keys::kEnter);
//   auto done = term.Wait();
//
// The child's environment keeps only PATH, the locale and time zone, USER, LOGNAME,
// SHELL, TMPDIR and the sanitizer options of this process. Then it gets: HOME (a
// fresh temporary directory unless `home` is given), TAMSO_BACKEND_URL and
// TAMSO_APP_URL (the service's url, else a closed loopback port), proxies pointing
// at a closed loopback port (so a request that leaves 127.0.0.1 fails at once),
// TAMSO_TELEMETRY_DISABLED=1, TAMSO_NO_UPDATE_NOTIFIER=1, GIT_CONFIG_NOSYSTEM=1, and
// on a terminal TERM=xterm-256color. `env` and `unset` apply last. A stub browser
// (xdg-open, x-www-browser, www-browser doing nothing) comes first on PATH unless a
// FakeBrowser is given. The child runs in a process group of its own, which is killed
// when the child has exited (or at the time-out), so helpers it leaves behind do not
// outlive the run unless `keep_detached` is set; whatever is left is killed when the
// test process exits.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_service.h"
#include "support/temp_dirs.h"
#include "support/vt_screen.h"

namespace tamso::harness {

class FakeBrowser;

// On a pseudo-terminal: wait until the screen shows `wait_for` (when not empty),
// then type `send`.
struct PtyStep {
  std::string wait_for;
  std::string send;
};

// Designated initializers must follow this order.
struct RunOptions {
  std::vector<std::string> args;           // after the program name
  std::map<std::string, std::string> env;  // set last
  const FakeService* service = nullptr;    // TAMSO_BACKEND_URL and TAMSO_APP_URL
  const FakeBrowser* browser = nullptr;    // its xdg-open first on PATH
  std::string home;                        // empty: a fresh temp HOME for this run
  std::string cwd;                         // empty: the HOME
  std::optional<std::string> stdin_data;   // nullopt: /dev/null
  std::vector<std::string> unset;          // removed last
  std::chrono::milliseconds timeout{120000};
  bool keep_detached = false;  // leave the child's process group alone
  // Pseudo-terminal
  bool pty = false;
  int rows = 24;
  int cols = 80;
  std::vector<PtyStep> steps;
};

struct RunResult {
  int exit_code = -1;  // -1 when the child was killed by a signal
  int signal = 0;      // the signal that ended it
  bool timed_out = false;
  std::string out;     // standard output; on a terminal everything written to it
  std::string err;     // standard error; empty on a terminal
  std::string screen;  // on a terminal: the screen's text at the end
  // Exit status, output and screen for assertion messages.
  std::string Describe() const;
};

// The built program.
std::string TamsoBinary();

RunResult RunTamso(const RunOptions& options);

// `run` completed from `defaults`, for a test whose runs share most of their options
// (TamsoTest in tamso_test.h): the arguments are the defaults' and then the run's;
// the environment is the defaults' with the run's over it; the names to remove are
// the defaults' that the run does not set, then the run's; every other field that
// the run leaves as RunOptions{} has it comes from the defaults.
RunOptions WithDefaults(RunOptions run, const RunOptions& defaults);
// `program` is a path or a name looked up on the child's PATH.
RunResult RunProgram(const std::string& program, const RunOptions& options);

// The environment a child gets (see above), for a HOME and the options.
std::map<std::string, std::string> ChildEnvironment(const RunOptions& options,
                                                    const std::string& home,
                                                    const std::string& bin_dir);

// Keystrokes as a terminal sends them.
namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kTab = "\t";
inline const std::string kBackspace = "\x7f";
inline const std::string kEscape = "\x1b";
inline const std::string kUp = "\x1b[A";
inline const std::string kDown = "\x1b[B";
inline const std::string kRight = "\x1b[C";
inline const std::string kLeft = "\x1b[D";
inline const std::string kCtrlC = "\x03";
inline const std::string kCtrlD = "\x04";
inline const std::string kSpace = " ";
}  // namespace keys

// What a running session holds: its options, the HOME and stub directories it
// runs with, its process (the leader of a group of its own), reaped once, and
// the thread that reads it.
class ChildSession {
 public:
  ChildSession(const ChildSession&) = delete;
  ChildSession& operator=(const ChildSession&) = delete;

  pid_t pid() const { return pid_; }
  bool exited();

 protected:
  explicit ChildSession(RunOptions options) : options_(std::move(options)) {}
  ~ChildSession() = default;

  // Makes the child's HOME and stub directories; returns the environment and
  // the working directory it starts with.
  std::pair<std::map<std::string, std::string>, std::string> Place();
  // Kills the group of a child not reaped yet, and reaps it.
  void KillUnreaped();
  // Waits for the child to end, killing its group at the time-out (the
  // options' by default); true when it had to.
  bool AwaitExit(std::optional<std::chrono::milliseconds> timeout);
  // Reaps the ended child into wait_status_: with what is left of its group
  // killed, or alone where its helpers are to outlive it (keep_detached).
  void Reap();

  RunOptions options_;
  std::unique_ptr<TempDir> home_;
  std::unique_ptr<TempDir> bin_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  std::thread reader_;
};

// A program running on a pseudo-terminal that the test types into and reads.
// The destructor kills its process group.
class PtySession : public ChildSession {
 public:
  PtySession(const std::string& program, RunOptions options);
  ~PtySession();

  void Send(std::string_view keys);
  void Resize(int rows, int cols);
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = WaitDeadline());
  bool WaitFor(const std::function<bool(const VtScreen&)>& pred,
               std::chrono::milliseconds timeout = WaitDeadline());
  std::string Screen() const;  // the screen's text now
  VtScreen Snapshot() const;
  std::string Output() const;  // everything written to the terminal so far
  // Closes the terminal, as a closed window or pane does: the program, the
  // terminal's controlling process, gets SIGHUP and its writes fail. What
  // was read stays.
  void Hangup();
  // Waits for the program to end (killing it at the time-out) and collects the result.
  RunResult Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  void ReadLoop();

  int master_ = -1;
  std::atomic<bool> stop_{false};

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  VtScreen screen_;
  std::string output_;
  bool eof_ = false;
};

// A program running on pipes, as a host or a pipeline runs it: the test writes
// its standard input, reads its standard output and error (kept apart), and can
// close either side: after CloseOutput the program's next write to standard
// output or error fails. Started at once; the destructor kills its process
// group.
class PipeSession : public ChildSession {
 public:
  PipeSession(const std::string& program, RunOptions options);
  ~PipeSession();

  void Send(std::string_view bytes);
  void CloseInput();
  // Closes the reading ends of standard output and error; what was read stays.
  void CloseOutput();
  std::string Out() const;
  std::string Err() const;
  // Waits for the program to end (killing it at the time-out) and collects the result.
  RunResult Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  void ReadLoop();

  int in_ = -1;
  int wake_[2] = {-1, -1};  // tells the reader to close the output

  mutable std::mutex mu_;
  std::condition_variable cv_;
  int out_ = -1;  // closed by the reader
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;
  bool reading_ = true;
};

}  // namespace tamso::harness
