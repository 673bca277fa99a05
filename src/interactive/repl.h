// The interactive test-authoring shell over one Session: it starts the
// device, reads lines from standard input on a reader task, runs each as a
// step or a shell command, shows progress and results, and stops the session
// when the user quits, the input ends or a signal arrives. All of its output
// goes to standard output with its own styles.
//
//   interactive::Session session(cfg, families);
//   auto repl = interactive::NewREPL(session);
//   TAMSO_TRY(repl->Run(ctx));
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "interactive/command.h"
#include "interactive/repl_styles.h"

namespace tamso::api {
struct StepStreamMessage;
}

namespace tamso::interactive {

class Session;
struct StepRecord;

class REPL {
 public:
  // Reads from input_fd and writes to output_fd.
  REPL(Session& session, int input_fd, int output_fd);

  // The whole life of the shell; fails when the session cannot start or its
  // device could not be released at the end.
  base::Status Run(const base::Context& ctx);
  void SetHotReloadURL(std::string url) { hotReloadURL_ = std::move(url); }

  // The screens.
  void printWelcome();
  void printReadyBanner();
  void printHelp();
  void printStatus();
  void printSteps();
  void printStepProgress(const api::StepStreamMessage& msg);
  void printStepResult(const StepRecord& rec);

 private:
  base::Status runLine(const std::string& line);
  base::Status runStep(const ParsedCommand& cmd);
  base::Status undo();
  base::Status save(const std::vector<std::string>& args);
  base::Status clear();
  base::Status replay(const std::vector<std::string>& args);
  base::Status runAll();
  void cleanup();

  // Writes text that may hold outside text (see write in repl.cpp).
  void write(std::string_view text);
  // Writes the REPL's own cursor controls as they are.
  void writeControl(std::string_view text);
  void line(std::string_view text = {});

  Session& session_;
  const int inputFD_;
  const int outputFD_;
  const bool outputIsTerminal_;
  std::atomic<bool> running_{false};
  std::atomic<bool> bannerShown_{false};
  REPLStyles styles_;
  std::string hotReloadURL_;
  base::Context ctx_;
  std::mutex outMu_;
};

// A shell over standard input and output.
std::unique_ptr<REPL> NewREPL(Session& session);

}  // namespace tamso::interactive
