// The per-user run cache: one owner-only directory per task below the cache
// root, one file per artifact kind holding its decompressed bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fs/fs.h"

namespace tamso::runinspect {

// A non-empty single path component: not "." or "..", no slash, backslash
// or NUL, not absolute.
bool isSingleCachePathComponent(std::string_view name);
// "task/file" when the root is set and both names qualify.
std::optional<std::string> runCachePath(std::string_view cache_root, std::string_view task_id,
                                        std::string_view file_name);
base::Result<platform::fs::Dir> openOrCreateRunCacheDirectory(std::string_view cache_root,
                                                              bool create);
// Any failure is a miss.
std::optional<std::string> readRunCacheFile(std::string_view cache_root, std::string_view task_id,
                                            std::string_view file_name);
// Writes through a temporary file renamed over the entry, so a reader never
// sees a partial entry. Failures are dropped.
void writeRunCacheFile(std::string_view cache_root, std::string_view task_id,
                       std::string_view file_name, std::string_view bytes);

}  // namespace tamso::runinspect
