// Package-private: the environment of a build command.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::build {

// The inherited entries ("NAME=value") in their order, less those whose name
// is exactly an override's, then one entry per override in ascending byte
// order of the names. An override name that is empty or holds "=" or NUL, or
// a value with NUL, fails with "invalid build environment override for %q".
base::Result<std::vector<std::string>> environmentWithOverrides(
    const std::vector<std::string>& inherited, const std::map<std::string, std::string>& overrides);

}  // namespace tamso::build
