// Where a configuration text is compiled: the project root and the
// invocation directory, both relative to the repository root ("." or a clean
// relative path with "/" separators). Callers without an invocation
// directory pass the project root again.
#pragma once

#include <string>

namespace tamso::config {

struct CompilationContext {
  std::string RepositoryRelativeProjectRoot = ".";
  std::string ExecutionDirectory = ".";
  bool operator==(const CompilationContext&) const = default;
};

}  // namespace tamso::config
