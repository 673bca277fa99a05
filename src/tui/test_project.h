// What the test screens share: the current project's local tests, and two
// small text helpers of their rendering.
#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/local_tests.h"
#include "platform/fs/fs.h"

namespace tamso::tui {

struct HubServices;

struct projectTests {
  std::string tests_dir;
  std::map<std::string, config::LocalTest> local;
  // The project's test files, held from before they were read when the
  // caller writes them.
  std::optional<platform::fs::FileLock> lock;
};

// The local tests of the project found from the working directory. Fails
// with "failed to get working directory: %w", the project's own (actionable)
// error, or, with require_local, "failed to load local tests: %w" (else no
// local tests).
base::Result<projectTests> loadProjectTests(const HubServices& services, bool require_local = true);

// The same, holding the project's test files first (waiting for another
// process that holds them up to wait, or the context's end).
base::Result<projectTests> loadProjectTestsToWrite(const base::Context& ctx,
                                                   const HubServices& services, bool require_local,
                                                   std::chrono::milliseconds wait);

}  // namespace tamso::tui
