// The hub on a real terminal: tmux runs the program in a pane of a fixed size,
// the test types with send-keys and reads the pane with capture-pane.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/shell_command.h"
#include "support/temp_dirs.h"
#include "support/wait_for.h"

namespace tamso::harness {

inline std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// One tmux server of its own with one pane running the program; `conf` is
// added to the server's configuration.
class TmuxHub {
 public:
  TmuxHub(const FakeService& svc, std::map<std::string, std::string> env, const std::string& cwd,
          const std::vector<std::string>& args = {}, const std::string& conf = "",
          bool stderr_to_file = false)
      : socket_("tamso-hub-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    dir_.Write("tmux.conf", "set -g status off\n" + conf);
    RunOptions options{.env = std::move(env), .service = &svc};
    auto child_env = ChildEnvironment(options, home_.path(), "");
    child_env["TERM"] = "tmux-256color";
    // The program runs in the foreground of a shell that then reports its
    // exit status and keeps the pane (and its terminal state) open.
    std::string hub = "echo $$ > " + ShellQuote(dir_.Path("pid")) + "\nexec env -i";
    for (const auto& [k, v] : child_env)
      hub += " " + ShellQuote(k + "=" + v);
    hub += " " + ShellQuote(TamsoBinary());
    for (const std::string& arg : args)
      hub += " " + ShellQuote(arg);
    // Standard error then outlives the pane (see Stderr).
    if (stderr_to_file) hub += " 2>" + ShellQuote(dir_.Path("stderr"));
    hub += "\n";
    dir_.Write("hub.sh", hub);
    dir_.Write("run.sh", "#!/bin/sh\nsh " + ShellQuote(dir_.Path("hub.sh")) +
                             "\necho \"hub-exit=$?\"\nexec sleep 3600\n");
    int code = 0;
    Shell("chmod +x " + ShellQuote(dir_.Path("run.sh")), &code);
    std::string out = Shell(Base() + " -f " + ShellQuote(dir_.Path("tmux.conf")) +
                                " new-session -d -x 100 -y 40 -c " + ShellQuote(cwd) + " " +
                                ShellQuote(dir_.Path("run.sh")),
                            &code);
    started_ = code == 0;
    if (!started_) ADD_FAILURE() << "tmux did not start: " << out;
  }
  ~TmuxHub() {
    int code = 0;
    Shell(Base() + " kill-server 2>/dev/null", &code);
  }

  std::string Base() const { return "tmux -L " + socket_; }
  std::string Tmux(const std::string& args) const {
    int code = 0;
    return Shell(Base() + " " + args, &code);
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t 0 " + keys); }
  // Sets the pane's size; the program gets the change as a resize signal.
  void Resize(int width, int height) const {
    Tmux("resize-window -t 0 -x " + std::to_string(width) + " -y " + std::to_string(height));
  }
  std::string Pane() const { return Tmux("capture-pane -p -t 0"); }
  // The pane with its attributes as escape sequences.
  std::string StyledPane() const { return Tmux("capture-pane -p -e -t 0"); }
  std::string Format(const std::string& format) const {
    std::string out = Tmux("display-message -p -t 0 " + ShellQuote(format));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
      out.pop_back();
    return out;
  }
  ::testing::AssertionResult WaitForPane(const std::string& pattern) const {
    std::regex re(pattern);
    auto result = WaitFor([&] { return std::regex_search(Pane(), re); }, "pane shows " + pattern);
    if (!result) return result << "\n" << Pane();
    return result;
  }
  // Waits for the program to end; its exit status (128 + n for signal n).
  std::optional<int> WaitForExit() const {
    std::regex re("hub-exit=([0-9]+)");
    std::smatch match;
    std::string pane;
    if (!WaitFor([&] { return std::regex_search(pane = Pane(), match, re); }, "the hub ends")) {
      ADD_FAILURE() << pane;
      return std::nullopt;
    }
    return std::stoi(match[1].str());
  }
  pid_t Pid() const {
    std::ifstream in(dir_.Path("pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  bool started() const { return started_; }
  // What the program wrote to standard error, when it goes to a file.
  std::string Stderr() const {
    std::ifstream in(dir_.Path("stderr"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static inline int count_ = 0;
  std::string socket_;
  TempDir dir_;
  TempDir home_;
  bool started_ = false;
};

// Holds a stand-in route's answers until Release (or for the wait's deadline):
// the route's handler calls the function of Gate() before it answers. Leaving
// the scope releases them.
class HeldAnswers {
 public:
  HeldAnswers() = default;
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;
  ~HeldAnswers() { Release(); }

  std::function<void()> Gate() const {
    return [state = state_] {
      std::unique_lock lock(state->mu);
      ++state->arrived;
      state->cv.notify_all();
      state->cv.wait_for(lock, WaitDeadline(), [&] { return state->released; });
    };
  }
  void Release() {
    std::lock_guard lock(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }
  // Waits until n requests have reached the gate.
  ::testing::AssertionResult WaitForArrived(size_t n) const {
    return WaitFor(
        [&] {
          std::lock_guard lock(state_->mu);
          return state_->arrived >= n;
        },
        std::to_string(n) + " held request(s) arrive");
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    size_t arrived = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tamso::harness
