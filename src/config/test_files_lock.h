// The lock the project's test sync holds from reading the test files to
// saving the service's answer in them, so that two processes never both
// create a service test for one file, nor save over each other's answer.
//
//   auto lock = config::LockTestFiles(ctx, project.TestsDir,
//                                     {.holder = "tamso test push", .waiting = note});
//   if (!lock.ok()) return lock.error();  // names the process that holds it
//   ... load the test files, push, save ...
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::config {

// The lock file, in the project's .tamso folder beside the tests folder.
inline constexpr std::string_view kTestFilesLockFile = "tests.lock";

struct TestFilesLockOptions {
  // What this process is, for one that waits: "tamso test push".
  std::string holder;
  // How long to wait for another holder before failing.
  std::chrono::milliseconds timeout = std::chrono::minutes(2);
  // How long to wait before telling waiting.
  std::chrono::milliseconds notice_after = std::chrono::seconds(1);
  // Told once, with the other holder's description, when the lock has been
  // busy for notice_after.
  std::function<void(std::string_view other)> waiting;
};

// The payload of a lock that another process held until the time-out.
struct TestFilesBusy {
  std::string path;
  std::string other;  // "process 1234 (tamso test push)"
  std::string Text() const;
};

// The lock file of the tests folder.
std::string TestFilesLockPath(const std::string& tests_dir);

// Takes the lock of the project's test files, waiting for another holder up
// to opts.timeout (or the context's end), and records this process in it.
base::Result<platform::fs::FileLock> LockTestFiles(const base::Context& ctx,
                                                   const std::string& tests_dir,
                                                   const TestFilesLockOptions& opts);

}  // namespace tamso::config
