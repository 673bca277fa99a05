// File modes as the archive formats give them: permission bits, set-id and
// sticky bits and one type, laid out like Go's fs.FileMode.
#pragma once

#include <cstdint>

namespace tamso::platform::archive {

using FileMode = uint32_t;

inline constexpr FileMode kModeDir = 1u << 31;
inline constexpr FileMode kModeSymlink = 1u << 27;
inline constexpr FileMode kModeDevice = 1u << 26;
inline constexpr FileMode kModeNamedPipe = 1u << 25;
inline constexpr FileMode kModeSocket = 1u << 24;
inline constexpr FileMode kModeSetuid = 1u << 23;
inline constexpr FileMode kModeSetgid = 1u << 22;
inline constexpr FileMode kModeCharDevice = 1u << 21;
inline constexpr FileMode kModeSticky = 1u << 20;
inline constexpr FileMode kModeIrregular = 1u << 19;

// Every type flag together.
inline constexpr FileMode kModeType = kModeDir | kModeSymlink | kModeNamedPipe | kModeSocket |
                                      kModeDevice | kModeCharDevice | kModeIrregular;
inline constexpr FileMode kModePerm = 0777;

// A Unix st_mode (type in the S_IF bits) as a FileMode, and back.
FileMode FromUnixMode(uint32_t unix_mode);
uint32_t ToUnixMode(FileMode mode);

}  // namespace tamso::platform::archive
