// What the test screens share: the current project's local tests, and two
// small text helpers of their rendering.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/local_tests.h"

namespace tamso::tui {

struct HubServices;

struct projectTests {
  std::string tests_dir;
  std::map<std::string, config::LocalTest> local;
};

// The local tests of the project found from the working directory. Fails
// with "failed to get working directory: %w", the project's own (actionable)
// error, or, with require_local, "failed to load local tests: %w" (else no
// local tests).
base::Result<projectTests> loadProjectTests(const HubServices& services, bool require_local = true);

}  // namespace tamso::tui
