// Shell patterns with Go's path/filepath.Match semantics ('/' separates names).
#pragma once

#include <string_view>

#include "base/error.h"

namespace tamso::base::glob {

// "syntax error in pattern"; test with Is().
const Error& ErrBadPattern();

// Whether name matches the whole pattern:
//   *        any run of characters other than '/'
//   ?        one character other than '/'
//   [a-z0-9] one character in the class; [^...] negates it
//   \c       the character c
// A malformed pattern fails with ErrBadPattern, though a mismatch found before
// the fault is reached may still be reported as false.
Result<bool> Match(std::string_view pattern, std::string_view name);

}  // namespace tamso::base::glob
