// Real shells loading a program's completion scripts: bash and zsh run
// interactively on a pseudo-terminal (zsh's zpty module drives them) and get
// a TAB; any shell can run a command line in the same clean environment.
//
//   harness::CompletionShell shell(program_path, {"TAMSO_TELEMETRY_DISABLED=1"});
//   shell.Write("setup.bash", harness::BashCompletionSetup("tamso"));
//   shell.Interactive("bash --norc --noprofile -i", "setup.bash", {"tamso conf"});
//   // "BUF[tamso config ]\n"
#pragma once

#include <string>
#include <vector>

#include "support/temp_dirs.h"

namespace tamso::harness {

// The setup files that load `program completion bash|zsh` and bind Ctrl-T to
// print "BUF[<line being edited>]".
std::string BashCompletionSetup(const std::string& program);
std::string ZshCompletionSetup(const std::string& program);
// The same bindings for a shell that finds an installed completion script on
// its own, as a user's start-up file sets it up: bash through bash-completion's
// loader, zsh through `fpath` with `fpath_dir` first.
std::string BashInstalledCompletionSetup();
std::string ZshInstalledCompletionSetup(const std::string& fpath_dir);

class CompletionShell {
 public:
  // Commands run with an empty environment but HOME, TERM, a PATH that finds
  // the program's directory first, and `extra_env` (NAME=value each), in a
  // work directory that holds a folder "project-dir".
  CompletionShell(const std::string& program_path, std::vector<std::string> extra_env = {});

  void Write(const std::string& name, const std::string& text) const { dir_.Write(name, text); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Runs a shell command line; returns standard output (standard error is
  // dropped) and sets the exit status when asked.
  std::string Run(const std::string& command, int* exit_code = nullptr) const;

  // Types each line with a TAB into `shell` after it sourced the setup file;
  // returns one "BUF[...]" line per typed line.
  std::string Interactive(const std::string& shell, const std::string& setup_name,
                          const std::vector<std::string>& lines) const;

 private:
  TempDir dir_;
  std::string program_dir_;
  std::vector<std::string> extra_env_;
};

}  // namespace tamso::harness
