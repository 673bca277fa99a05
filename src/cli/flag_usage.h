// The flag table of help pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"

namespace tamso::cli {

// One line per visible flag, in the order given: "  -n, --count int   usage (default 3)".
std::string FlagUsages(const std::vector<Flag*>& flags);

// Whether the flag's default is its kind's zero value (help then shows none).
bool IsZeroDefault(const Flag& f);

// Whether a flag's usage text already states its default, so help adds no
// second one: "(default: <value>)" for any flag, and for a boolean a
// parenthesis whose first clause is "default" ("(default; --x=false ...)",
// "(default)").
bool UsageStatesDefault(const Flag& f, std::string_view usage);

}  // namespace tamso::cli
