// The one switch that makes the golden-file tests write their files from
// what the program printed instead of comparing: TAMSO_UPDATE_GOLDEN=1.
#pragma once

#include <cstdlib>
#include <string_view>

namespace tamso::harness {

inline constexpr char kUpdateGoldenVariable[] = "TAMSO_UPDATE_GOLDEN";

inline bool UpdatingGoldenFiles() {
  const char* value = std::getenv(kUpdateGoldenVariable);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace tamso::harness
