// A small model/update/view runtime: a model takes messages (keys, window
// sizes, results of commands, timer ticks) one at a time on the program's
// loop, and its view is drawn by a renderer after each of them. Commands run
// on threads of their own and come back as one message each.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/term/keys.h"
#include "platform/term/renderer.h"

namespace tamso::base {
class Clock;
}  // namespace tamso::base

namespace tamso::platform::term {

// A message is any value; models test for the kinds they know with
// std::any_cast. An empty message is dropped.
using Msg = std::any;

// Work that runs on a thread of its own and returns one message. The context
// ends when the program stops. An empty Cmd does nothing.
using Cmd = std::function<Msg(const base::Context&)>;

struct KeyMsg {
  Key key;
};
// Sent at start and whenever the terminal's size changes (0 when unknown).
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};
// Ends the program; the view is drawn one last time.
struct QuitMsg {};
// The commands of Batch, run at once and independently.
struct BatchMsg {
  std::vector<Cmd> cmds;
};

// A child process that takes the terminal over while it runs.
struct ExecSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  // When set, the child's standard error goes through a pipe: each chunk is
  // written on to the standard error given to the child, then handed to
  // this sink, on a thread of its own that ends before the run returns.
  std::function<void(std::string_view chunk)> stderr_sink;
};
// Hands the terminal to the child: the key reader pauses, the full screen is
// left and the terminal's own mode put back, the child runs with the
// program's input, output and original standard error; then the screen is
// taken back and done(the child's failure or none) is queued.
struct ExecMsg {
  ExecSpec spec;
  std::function<Msg(base::Status)> done;
};

Cmd Quit();
Cmd Batch(std::vector<Cmd> cmds);
Cmd Exec(ExecSpec spec, std::function<Msg(base::Status)> done);
// Runs the child described above with the given standard streams and waits
// for it; interrupt and quit signals of the terminal are ignored by this
// process meanwhile (the child gets them). The error names a failed start, a
// non-zero exit status or a signal.
base::Status RunChildInForeground(const ExecSpec& spec, int in_fd, int out_fd, int err_fd);
// A command that waits d and then returns fn(); nothing when the program
// stops first.
Cmd Tick(base::Duration d, std::function<Msg()> fn);

class Model {
 public:
  virtual ~Model() = default;
  // The command to run at start, if any.
  virtual Cmd Init() { return nullptr; }
  // Takes one message; returns the command to run next, if any.
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

struct ProgramOptions {
  int input_fd = 0;   // keys are read here (raw mode when it is a terminal)
  int output_fd = 1;  // the view is drawn here (its size is watched)
  bool read_input = true;
  // The alternate screen with the cursor hidden and bracketed paste, left on
  // every way out; the full-screen renderer unless one is given.
  bool full_screen = false;
  // Standard error of a child started by Exec (the program's own may be
  // captured while it runs).
  int child_stderr_fd = 2;
  // The renderer; the inline renderer on output_fd when none is given.
  std::unique_ptr<Renderer> renderer;
  // Times the wait after a lone ESC (kEscapeTimeout); the real clock when
  // none is given.
  base::Clock* clock = nullptr;
};

class Program {
 public:
  Program(Model& model, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until a QuitMsg arrives. Fails when raw mode cannot be set, when the
  // input ends or fails, or when the model throws (the terminal is restored
  // first in every case).
  base::Status Run();
  // Hands a message to the running program from any thread.
  void Send(Msg msg);

  struct Shared;

 private:
  Model& model_;
  ProgramOptions options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tamso::platform::term
