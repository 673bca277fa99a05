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

Cmd Quit();
Cmd Batch(std::vector<Cmd> cmds);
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
  // The renderer; the inline renderer on output_fd when none is given.
  std::unique_ptr<Renderer> renderer;
};

class Program {
 public:
  Program(Model& model, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until a QuitMsg arrives. Fails when raw mode cannot be set or the
  // input ends or fails.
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
