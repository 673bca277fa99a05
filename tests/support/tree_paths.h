// The folders of the clone and of its build tree, for tests that read fixtures
// or start the tree's programs. Only tree_paths.cpp is compiled with the paths,
// so no other compile command holds a path of this clone and the compiler
// cache can reuse those compiles in a clone in another folder.
#pragma once

#include <string>

namespace tamso::harness {

// The top of the clone: sources, fixtures, scripts.
std::string SourceDir();

// The top of the build tree: the programs and the test drivers.
std::string BinaryDir();

}  // namespace tamso::harness
