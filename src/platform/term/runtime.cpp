/*
 * Runs a terminal program as a message loop: messages from several threads meet in one queue, and
 * the thread in Run takes them out, updates the model and draws its view. Commands run on detached
 * threads and queue what they return; an input thread queues keys and size changes. A wake pipe
 * carries one-letter notes to the input thread: a size change, an expired escape wait or an order
 * to stop. Running a child stops that thread and gives the terminal back first, then sets both up
 * again. Since Update, View and the renderer run only on Run's thread, they need no lock here.
 */
#include "platform/term/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "base/clock_timer.h"
#include "platform/term/terminal.h"

namespace tamso::platform::term {
namespace {

// The input reader's way of ending the program.
struct InputEndedMsg {
  std::string error;
};

// The write end of the wake pipe for the signal handler, which has no other way to reach it; -1
// while no program watches the size.
std::atomic<int> g_winch_fd{-1};

// Does only what is allowed in a signal handler: a load and a write. errno is put back because the
// write may change it under the code that was interrupted.
void OnWinch(int) {
  int saved = errno;
  int fd = g_winch_fd.load();
  if (fd >= 0) {
    char c = 'w';
    (void)!write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

struct Program::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Msg> queue;
  // Commands whose threads have not finished yet; guarded by mu, like the queue.
  int running_cmds = 0;
  base::Context ctx;
  base::CancelFunc cancel;

  Shared() { std::tie(ctx, cancel) = base::WithCancel(base::Background()); }

  void Push(Msg msg) {
    {
      std::lock_guard lock(mu);
      queue.push_back(std::move(msg));
    }
    cv.notify_all();
  }

  Msg Pop() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !queue.empty(); });
    Msg msg = std::move(queue.front());
    queue.pop_front();
    return msg;
  }
};

namespace {

// The thread shares ownership of the queue, so a command that outlasts the Program still has
// somewhere to put its result. The count goes up before the thread starts, so the wait at shutdown
// can't miss it.
void RunCmd(const std::shared_ptr<Program::Shared>& shared, Cmd cmd) {
  if (!cmd) return;
  {
    std::lock_guard lock(shared->mu);
    ++shared->running_cmds;
  }
  std::thread([shared, cmd = std::move(cmd)] {
    Msg msg = cmd(shared->ctx);
    {
      std::lock_guard lock(shared->mu);
      // An empty message means there is nothing to report and is dropped.
      if (msg.has_value()) shared->queue.push_back(std::move(msg));
      --shared->running_cmds;
    }
    // Both Pop and the shutdown wait in Run sleep on this condition, so all are woken.
    shared->cv.notify_all();
  }).detach();
}

WindowSizeMsg SizeOf(int fd) {
  auto size = GetWindowSize(fd);
  if (!size) return {};
  return {size->width, size->height};
}

// Writes 'e' to the wake pipe once kEscapeTimeout has passed on the clock
// since Arm, unless Disarm comes first.
class EscapeTimer {
 public:
  EscapeTimer(base::Clock& clock, int wake_fd)
      : clock_(clock), wake_fd_(wake_fd), timer_(clock, [this] {
          // Set before the byte is written, so the reader it wakes finds the flag already up.
          expired_ = true;
          char e = 'e';
          (void)!write(wake_fd_, &e, 1);
        }) {}

  // Starts the wait again from now.
  void Arm() {
    // Also clears an expiry nobody has taken yet, which belonged to the earlier bytes.
    Disarm();
    timer_.Arm(clock_.Steady() + kEscapeTimeout);
  }
  void Disarm() {
    timer_.Disarm();
    expired_ = false;
  }
  // True, once, when the wait has run out; the timer is then disarmed.
  bool TakeExpired() {
    if (!expired_) return false;
    Disarm();
    return true;
  }

 private:
  base::Clock& clock_;
  int wake_fd_;
  std::atomic<bool> expired_{false};
  base::ClockTimer timer_;  // last: its thread may call into the rest
};

// Reads keys from input_fd (when it is given) and window-size changes until a
// byte "q" arrives on the wake pipe.
void InputLoop(std::shared_ptr<Program::Shared> shared, base::Clock& clock, int input_fd,
               int output_fd, int wake_read_fd, int wake_write_fd) {
  KeyDecoder decoder;
  EscapeTimer escape(clock, wake_write_fd);
  auto push = [&](const std::vector<Key>& keys) {
    for (const Key& key : keys)
      shared->Push(KeyMsg{key});
  };
  bool input_open = input_fd >= 0;
  for (;;) {
    // poll skips an entry with a negative descriptor, so the loop goes on serving size changes
    // when there is no input or it has ended.
    pollfd fds[2] = {{wake_read_fd, POLLIN, 0}, {input_open ? input_fd : -1, POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      shared->Push(InputEndedMsg{std::string("poll: ") + std::strerror(errno)});
      return;
    }
    if (fds[0].revents & POLLIN) {
      char buf[16];
      ssize_t got = read(wake_read_fd, buf, sizeof buf);
      // The timer's 'e' needs no branch: it only has to wake poll, and the expired flag is checked
      // below.
      for (ssize_t i = 0; i < got; ++i) {
        if (buf[i] == 'q') return;
        if (buf[i] == 'w') shared->Push(SizeOf(output_fd));
      }
    }
    // No byte followed in time: the waiting ones are keys as they stand.
    if (escape.TakeExpired()) push(decoder.Flush());
    // A hang-up or error goes through read as well, which then tells the end of input from a
    // failure.
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[256];
      ssize_t got = read(input_fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      escape.Disarm();
      if (got <= 0) {
        push(decoder.Flush());
        std::string error =
            got == 0 ? "end of input" : std::string("read input: ") + std::strerror(errno);
        shared->Push(InputEndedMsg{std::move(error)});
        // The thread stays until 'q' arrives, now on the wake pipe alone.
        input_open = false;
        continue;
      }
      push(decoder.Feed(std::string_view(buf, static_cast<size_t>(got))));
      if (decoder.Pending()) escape.Arm();
    }
  }
}

}  // namespace

Cmd Quit() {
  return [](const base::Context&) -> Msg { return QuitMsg{}; };
}

// The command doesn't start the child itself. Its message brings the request to Run's thread,
// which can take the terminal away from the reader and the renderer first.
Cmd Exec(ExecSpec spec, std::function<Msg(base::Status)> done) {
  return [spec = std::move(spec), done = std::move(done)](const base::Context&) -> Msg {
    return ExecMsg{spec, done};
  };
}

// Blocks until the child has ended. A nonzero exit or a signal becomes an error, such as "exit
// status 3".
base::Status RunChildInForeground(const ExecSpec& spec, int in_fd, int out_fd, int err_fd) {
  if (spec.argv.empty()) return base::Error("no program to run");
  // The pointers borrow from spec.argv, which outlives the spawn; the list ends in a null pointer
  // as exec needs.
  std::vector<char*> argv;
  for (const std::string& arg : spec.argv)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // With a sink, the child writes its standard error into a pipe that a
  // copier passes on to err_fd and to the sink.
  int tee[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made on descriptor 2
  // stays open there.
  if (spec.stderr_sink && pipe2(tee, O_CLOEXEC) != 0) {
    return base::Error(std::string("create standard error pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, tee[1] >= 0 ? tee[1] : err_fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals stay ignored across exec, and the parent ignores SIGINT and SIGQUIT while it
  // spawns. Without this reset ctrl+c would not stop the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The child would otherwise inherit the signals this thread has blocked.
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigmask(&attr, &no_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  struct sigaction ignore {
  }, old_int{}, old_quit{};
  // Ctrl+c at the terminal signals the whole foreground process group; while the child runs, the
  // parent must not die of it.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  std::thread copier;
  if (tee[1] >= 0) {
    // As long as the parent held this end open, the copier would never read the end of the pipe.
    // After a failed start, closing it ends the copier at once.
    close(tee[1]);
    copier = std::thread([read_fd = tee[0], err_fd, &sink = spec.stderr_sink] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(read_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A write may be partial, so it goes on from where it stopped. When err_fd fails, the sink
        // still gets the whole chunk.
        for (ssize_t off = 0; off < n;) {
          ssize_t w = write(err_fd, buf + off, static_cast<size_t>(n - off));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          off += w;
        }
        sink(std::string_view(buf, static_cast<size_t>(n)));
      }
      close(read_fd);
    });
  }
  base::Status result;
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) {
    result = base::Error("start " + spec.argv[0] + ": " + std::strerror(rc));
  } else {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      result = base::Error("exit status " + std::to_string(WEXITSTATUS(status)));
    } else if (WIFSIGNALED(status)) {
      result = base::Error(std::string("signal: ") + strsignal(WTERMSIG(status)));
    }
  }
  // The copier holds a reference to the sink in spec, so it must end before this returns; by then
  // the sink has had all the output.
  if (copier.joinable()) copier.join();
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return result;
}

Cmd Batch(std::vector<Cmd> cmds) {
  return [cmds = std::move(cmds)](const base::Context&) -> Msg { return BatchMsg{cmds}; };
}

Cmd Tick(base::Duration d, std::function<Msg()> fn) {
  return [d, fn = std::move(fn)](const base::Context& ctx) -> Msg {
    // A cancelled sleep gives an empty message, which RunCmd drops, so fn doesn't run after the
    // program's end.
    if (!base::Sleep(ctx, d).ok()) return Msg();
    return fn();
  };
}

Program::Program(Model& model, ProgramOptions options)
    : model_(model), options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

Program::~Program() = default;

void Program::Send(Msg msg) {
  if (msg.has_value()) shared_->Push(std::move(msg));
}

base::Status Program::Run() {
  bool input_is_terminal = options_.read_input && IsTerminal(options_.input_fd);
  ModeGuard mode;
  auto enter_mode = [&]() -> base::Status {
    if (!input_is_terminal) return base::Ok();
    auto entered = options_.full_screen ? EnterFullScreen(options_.input_fd, options_.output_fd)
                                        : EnterRawMode(options_.input_fd);
    if (!entered.ok()) return base::Error::Wrap("failed to enter raw mode", entered.error());
    mode = std::move(entered).value();
    return base::Ok();
  };
  if (base::Status entered = enter_mode(); !entered.ok()) return entered;
  int wake[2];
  // Non-blocking so that the signal handler can't hang on a full pipe and the drain after a child
  // stops when the pipe is empty.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    return base::Error(std::string("pipe: ") + std::strerror(errno));
  }
  std::unique_ptr<Renderer> renderer = std::move(options_.renderer);
  if (!renderer) {
    renderer = options_.full_screen ? NewFullScreenRenderer(options_.output_fd)
                                    : NewInlineRenderer(options_.output_fd);
  }

  struct sigaction previous_winch {};
  bool watch_size = IsTerminal(options_.output_fd);
  if (watch_size) {
    // Stored before the handler goes in, so the first signal already finds the pipe.
    g_winch_fd.store(wake[1]);
    struct sigaction action {};
    action.sa_handler = OnWinch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous_winch);
  }
  int input_fd = options_.read_input ? options_.input_fd : -1;
  base::Clock& clock = options_.clock ? *options_.clock : base::RealClock();
  auto start_input = [&] {
    return std::thread(InputLoop, shared_, std::ref(clock), input_fd, options_.output_fd, wake[0],
                       wake[1]);
  };
  std::thread input = start_input();
  auto stop_input = [&] {
    char q = 'q';
    (void)!write(wake[1], &q, 1);
    // May already be joined when the terminal could not be entered again after a child; the check
    // lets the shutdown call this once more.
    if (input.joinable()) input.join();
  };

  base::Status result;
  try {
    renderer->Start();
    WindowSizeMsg size = SizeOf(options_.output_fd);
    // The size has to be known before the first draw, or lines would go out uncut.
    renderer->Resize(size.width, size.height);
    RunCmd(shared_, model_.Init());
    // The model gets the first size as a message like later ones, but a quick Init command may
    // have its result queued ahead of it.
    shared_->Push(size);
    renderer->Render(model_.View());

    for (;;) {
      Msg msg = shared_->Pop();
      if (std::any_cast<QuitMsg>(&msg)) break;
      if (auto* ended = std::any_cast<InputEndedMsg>(&msg)) {
        result = base::Error(ended->error);
        break;
      }
      if (auto* batch = std::any_cast<BatchMsg>(&msg)) {
        for (Cmd& cmd : batch->cmds)
          RunCmd(shared_, std::move(cmd));
        // Batches, like child requests, are handled here and don't reach the model's Update.
        continue;
      }
      if (auto* exec = std::any_cast<ExecMsg>(&msg)) {
        // The key reader stops so that the child alone reads the terminal.
        stop_input();
        char drain[64];
        // Leftover notes were meant for the old reader. A lost size note does no harm, as the size
        // is asked for again below.
        while (read(wake[0], drain, sizeof drain) > 0) {
        }
        mode.Restore();
        base::Status child = RunChildInForeground(exec->spec, options_.input_fd, options_.output_fd,
                                                  options_.child_stderr_fd);
        base::Status again = enter_mode();
        if (!again.ok()) {
          result = again;
          break;
        }
        input = start_input();
        renderer->Repaint();
        WindowSizeMsg now = SizeOf(options_.output_fd);
        renderer->Resize(now.width, now.height);
        shared_->Push(now);
        // Runs on this thread; its message is queued behind the new size, so the model learns of
        // the size first.
        if (exec->done) shared_->Push(exec->done(child));
        continue;
      }
      // The renderer takes the size first, then the message goes on to the model, so the view
      // drawn next fits.
      if (auto* resized = std::any_cast<WindowSizeMsg>(&msg)) {
        renderer->Resize(resized->width, resized->height);
      }
      RunCmd(shared_, model_.Update(msg));
      renderer->Render(model_.View());
    }
    if (!options_.full_screen) renderer->Stop(model_.View());
  } catch (const std::exception& e) {
    result = base::Error(std::string("program failed: ") + e.what());
  } catch (...) {
    result = base::Error("program failed");
  }

  // Commands see the end before anything else is undone, so that a result
  // that comes meanwhile is known to be unwanted.
  shared_->cancel();
  stop_input();
  if (watch_size) {
    // The handler goes before the pipe is closed; a late signal could otherwise write into a
    // descriptor reused for something else.
    sigaction(SIGWINCH, &previous_winch, nullptr);
    g_winch_fd.store(-1);
  }
  close(wake[0]);
  close(wake[1]);
  {
    // Commands see their context end; give the ones that listen a moment.
    std::unique_lock lock(shared_->mu);
    // Waits at most 200 ms. Commands still running then go on in their detached threads, with the
    // shared state kept alive by their own reference.
    shared_->cv.wait_for(lock, std::chrono::milliseconds(200),
                         [&] { return shared_->running_cmds == 0; });
  }
  mode.Restore();
  return result;
}

}  // namespace tamso::platform::term
