/*
 * Locks a project's test files for one command, passing the command's path as the holder.
 */
#include "cmd/test_files/test_files_lock.h"

#include "cli/command.h"
#include "config/test_files_lock.h"
#include "ui/ui.h"

namespace tamso::cmd {

base::Result<platform::fs::FileLock> lockProjectTestFiles(const cli::Command& cmd,
                                                          const std::string& tests_dir) {
  config::TestFilesLockOptions opts;
  opts.holder = cmd.CommandPath();
  // Called with the name of the other holder, so a command that has to wait tells the user what it
  // is waiting for.
  opts.waiting = [](std::string_view other) {
    ui::PrintInfo("Waiting for " + std::string(other) +
                  ", which is syncing this project's tests...");
  };
  return config::LockTestFiles(cmd.Context(), tests_dir, opts);
}

}  // namespace tamso::cmd
