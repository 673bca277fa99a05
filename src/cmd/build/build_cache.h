// The texts of `tamso cache`.
#pragma once

#include <cstdint>
#include <string>

namespace tamso::cmd {

// "512 B", "1.5 KB", "5.0 GB".
std::string formatCacheSize(int64_t bytes);

}  // namespace tamso::cmd
