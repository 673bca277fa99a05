// The flag table of help pages.
#pragma once

#include <string>
#include <vector>

#include "cli/flag.h"

namespace tamso::cli {

// One line per visible flag, in the order given: "  -n, --count int   usage (default 3)".
std::string FlagUsages(const std::vector<Flag*>& flags);

// Whether the flag's default is its kind's zero value (help then shows none).
bool IsZeroDefault(const Flag& f);

}  // namespace tamso::cli
