/*
 * Hands out the build's two compile-time folder macros as owned strings.
 */
#include "support/tree_paths.h"

namespace tamso::harness {

std::string SourceDir() {
  return TAMSO_TEST_SOURCE_DIR;
}

std::string BinaryDir() {
  return TAMSO_TEST_BINARY_DIR;
}

}  // namespace tamso::harness
