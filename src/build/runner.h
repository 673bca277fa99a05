// The build command runner: one line of shell text run through the shell in
// a project directory, with environment overrides, an optional time limit of
// its own, the caller's cancellation, and the output either left on the
// terminal or split into lines for a callback (optionally filtered).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::build {

struct RunOptions {
  // Overrides of the inherited environment, by exact name.
  std::map<std::string, std::string> Environment;
  // The runner's own time limit; 0 means none, a negative value is refused.
  base::Duration Timeout{0};
  // Told the process group of a command that runs in one of its own (piped
  // mode) once it started, and, after it ended, OnEnd: a caller that can be
  // killed records the group so that whoever cleans up after it can stop it.
  std::function<void(int pgid)> OnStart;
  std::function<void()> OnEnd;
};

// How much of a failed command's output its error keeps: the last lines, each
// cut to a number of runes.
inline constexpr size_t kOutputTailLines = 20;
inline constexpr size_t kOutputTailLineRunes = 300;

// The payload of a command that ran and failed: the error's text ("command
// failed: exit status 127", the exit state stays reachable as the cause) and
// the last lines it wrote to either stream in the order they came, unfiltered.
// Callers show the tail with the failure; it is empty when the command had
// the terminal.
struct CommandFailure {
  std::string text;
  std::vector<std::string> OutputTail;
  size_t OmittedLines = 0;  // earlier lines that were not kept

  std::string Text() const { return text; }
};

// One output line without its terminator. Called on the thread that serves
// the child's pipes, never for two lines at once.
using OutputFunc = std::function<void(std::string_view line)>;

// Holds no state between calls; any number of commands may run one after the
// other.
class Runner {
 public:
  // A runner for workDir with both flags off (NewRunner).
  explicit Runner(std::string workDir);

  // The command may use the program's terminal directly.
  bool Interactive = false;
  // Lines handed to the callback pass FilterBuildOutputLine first.
  bool FilterOutput = false;

  const std::string& workDir() const { return workDir_; }

  // RunContext with a background context and no options.
  base::Status Run(std::string_view command, const OutputFunc& onOutput = {}) const;

  // Runs one command to its end. The command gets the terminal directly when
  // Interactive is set, standard input is a terminal and FilterOutput is off;
  // otherwise its two output streams are read line by line (piped mode) in a
  // process group of its own, which an interruption kills as a whole.
  // onOutput is called only in piped mode. A failed piped command whose error
  // output names a missing or misused tool gives a BuildToolError.
  base::Status RunContext(const base::Context& ctx, std::string_view command,
                          const RunOptions& options, const OutputFunc& onOutput = {}) const;

 private:
  std::string workDir_;
};

inline Runner NewRunner(std::string workDir) {
  return Runner(std::move(workDir));
}

// The shortened line when a build output line is worth showing, else
// nothing.
std::optional<std::string> FilterBuildOutputLine(std::string_view line);

}  // namespace tamso::build
