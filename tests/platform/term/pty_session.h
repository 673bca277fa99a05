// A child program on a pseudo-terminal, for tests that need a real terminal:
// start it, type into it, read what it draws, inspect the terminal settings.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tamso::testing {

class PtySession {
 public:
  struct Options {
    std::vector<std::string> env;  // the child's whole environment
    bool stdout_to_pipe = false;   // standard output a pipe instead of the terminal
    bool stderr_to_pipe = false;   // standard error a pipe instead of the terminal
  };

  PtySession() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) master_ = slave_ = -1;
  }
  ~PtySession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    for (int fd : {master_, slave_, out_pipe_, err_pipe_}) {
      if (fd >= 0) close(fd);
    }
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  // The terminal side, kept open by the test so that its settings stay
  // readable after the child ends.
  int slave() const { return slave_; }

  // Starts argv on the terminal as a session leader with the terminal as its
  // controlling terminal.
  bool Start(const std::vector<std::string>& argv, const Options& options) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (options.stdout_to_pipe && pipe(out) != 0) return false;
    if (options.stderr_to_pipe && pipe(err) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(options.stdout_to_pipe ? out[1] : slave_, 1);
      dup2(options.stderr_to_pipe ? err[1] : slave_, 2);
      for (int fd = 3; fd < 256; ++fd)
        close(fd);
      std::vector<char*> args, envp;
      for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      for (const std::string& e : options.env)
        envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (options.stdout_to_pipe) {
      close(out[1]);
      out_pipe_ = out[0];
    }
    if (options.stderr_to_pipe) {
      close(err[1]);
      err_pipe_ = err[0];
    }
    return true;
  }

  void Type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // Everything the child has drawn on the terminal so far (reads for up to
  // `wait` while nothing new arrives).
  const std::string& Drain(std::chrono::milliseconds wait = std::chrono::milliseconds(100)) {
    ReadInto(master_, screen_, wait);
    return screen_;
  }

  // Reads until `text` appears in the terminal output or the timeout passes.
  bool WaitFor(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(10), size_t from = 0) {
    return WaitIn(master_, screen_, text, timeout, from);
  }
  // The same for the standard-output or standard-error pipe.
  bool WaitForPipe(bool stdout_pipe, const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return stdout_pipe ? WaitIn(out_pipe_, out_, text, timeout, 0)
                       : WaitIn(err_pipe_, err_, text, timeout, 0);
  }
  const std::string& screen() const { return screen_; }
  const std::string& pipe_out() const { return out_; }
  const std::string& pipe_err() const { return err_; }

  termios Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  // Waits for the child to end; its wait status.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      pid_t got = waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        pid_ = -1;
        ReadInto(master_, screen_, std::chrono::milliseconds(20));
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      ReadInto(master_, screen_, std::chrono::milliseconds(10));
    }
  }

 private:
  // Reads what arrives within `wait`, then whatever is ready at once.
  static void ReadInto(int fd, std::string& into, std::chrono::milliseconds wait) {
    if (fd < 0) return;
    int timeout = static_cast<int>(wait.count());
    for (int i = 0; i < 64; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeout) <= 0 || !(p.revents & POLLIN)) return;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      into.append(buf, static_cast<size_t>(n));
      timeout = 0;
    }
  }

  static bool WaitIn(int fd, std::string& into, const std::string& text,
                     std::chrono::milliseconds timeout, size_t from) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (into.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ReadInto(fd, into, std::chrono::milliseconds(20));
    }
    return true;
  }

  int master_ = -1, slave_ = -1, out_pipe_ = -1, err_pipe_ = -1;
  pid_t pid_ = -1;
  std::string screen_, out_, err_;
};

}  // namespace tamso::testing
