// The embedded package tree, written by embed_skills.cmake. Private to the
// package.
#pragma once

#include <cstddef>
#include <string_view>

#include "skills/skills.h"

namespace tamso::skills {

struct EmbeddedFile {
  std::string_view path;  // "<package>/<path inside the package>"
  std::string_view content;
};

// Sorted by path.
extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

}  // namespace tamso::skills
