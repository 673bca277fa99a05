// The project's test files held by a command from reading them to saving
// what the service answered; one that waits for another process says so.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

base::Result<platform::fs::FileLock> lockProjectTestFiles(const cli::Command& cmd,
                                                          const std::string& tests_dir);

}  // namespace tamso::cmd
