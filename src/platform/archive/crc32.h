// The CRC-32 of gzip and zip members.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamso::platform::archive {

// The CRC-32 of data continuing from crc (0 to start), as zlib's crc32.
uint32_t Crc32(uint32_t crc, std::string_view data);

}  // namespace tamso::platform::archive
