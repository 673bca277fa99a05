// A python3 script run as a child process, its standard output read line by
// line: the independent peers of the relay tests (Debian's python3-websockets).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tamso::hotreload::testing {

// Runs one child process per object: the constructor starts the script with its output joined to a
// pipe, Line cuts that output into lines, and Wait or the destructor collects the child. Bytes
// read past the line just returned stay in buf_ for the next call. exited_ records that Wait has
// already reaped the child, so the destructor does not signal a process id that may since belong
// to another process.
class PythonPeer {
 public:
  PythonPeer(const std::string& script, std::vector<std::string> args = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<std::string> argv = {"/usr/bin/python3", "-u", "-c", script};
      argv.insert(argv.end(), args.begin(), args.end());
      // These pointers reach into argv's strings, so argv must not change once they are taken;
      // execv needs the closing null pointer.
      std::vector<char*> raw;
      for (auto& a : argv)
        raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      // _exit skips the exit handlers and buffered output the child inherited from the test
      // process.
      _exit(127);
    }
    // While the parent held a write end, read could never report end of output after the child
    // exits.
    close(out[1]);
    fd_ = out[0];
  }
  ~PythonPeer() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }

  static bool Available() {
    return system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") == 0;
  }

  // The next line of output, without its line feed.
  std::optional<std::string> Line(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        // One read may bring several lines: "a\nb\n" returns "a" now and "b" on the next call,
        // without polling.
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The exit status, waiting up to the timeout; -1 when it is still running.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A child ended by a signal has no exit status and is reported as 128.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string buf_;
};

}  // namespace tamso::hotreload::testing
