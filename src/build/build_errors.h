// Compiler diagnostics found in the collected output of a failed build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/declare.h"

namespace tamso::build {

// One diagnostic; the dev loop keeps these in its status file, so the JSON
// keys are fixed.
struct BuildError {
  std::string File;  // as the compiler printed it
  int64_t Line = 0;
  int64_t Column = 0;
  std::string Severity;  // "error", "warning" or "note"
  std::string Message;

  bool operator==(const BuildError&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(BuildError);

// Xcode's "file:line:column: severity: message" lines, in output order.
std::vector<BuildError> ParseXcodeBuildErrors(std::string_view output);
// The Kotlin compiler's "e: file://path:line:column message" lines; each is
// an error.
std::vector<BuildError> ParseGradleBuildErrors(std::string_view output);

}  // namespace tamso::build
