// The small rules of the global-variable and launch-variable commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::api {
struct GlobalVariableRow;
}

namespace tamso::cmd {

struct keyValueArg {
  std::string key;    // trimmed
  std::string value;  // everything after the first "=", as given
};
// "KEY=VALUE"; fails with "invalid format, expected KEY=VALUE" (no "=" or
// "=" first) or "key cannot be empty".
base::Result<keyValueArg> parseKeyValueArg(std::string_view argument);

// "********" for a secret, the value when not empty, else "(empty)".
std::string shownGlobalValue(const api::GlobalVariableRow& v);

// The secrecy a `global var set` sends: --secret given (whatever its value)
// is true, --no-secret given is false, else an existing secret stays one;
// otherwise unset.
std::optional<bool> globalVarWriteOptions(bool secret_given, bool no_secret_given,
                                          const api::GlobalVariableRow* existing);

}  // namespace tamso::cmd
