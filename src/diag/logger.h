// The levelled diagnostic logger: timestamped records on standard error, at
// info level until --debug raises it to debug. Any package may log to it.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace tamso::diag {

void SetDebug(bool debug);
bool DebugEnabled();

// Writes one record at debug level (when debug logging is on).
void Debug(std::string_view message);

template <typename... Args>
void Debugf(fmt::format_string<Args...> format, Args&&... args) {
  if (DebugEnabled()) Debug(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tamso::diag
