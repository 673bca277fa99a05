// Little-endian field access for the zip reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamso::platform::archive::zipfmt {

// Signatures in the form Get32 returns them. The low byte comes first in the file, so kLocalSig
// lies there as 50 4b 03 04.
inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kEnd64Sig = 0x06064b50;
inline constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
inline constexpr uint32_t kDescriptorSig = 0x08074b50;
// In a directory entry a 32-bit size or offset of this value means that the real one is in the
// zip64 extra field.
inline constexpr uint32_t kMax32 = 0xffffffffu;
inline constexpr uint16_t kMax16 = 0xffff;

// The caller makes sure that b holds at + 2 bytes; nothing is checked here. The casts keep bytes
// of 0x80 and above from being sign-extended into the result: 34 12 gives 0x1234.
inline uint16_t Get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
inline uint32_t Get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}
inline uint64_t Get64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(Get32(b, at)) | static_cast<uint64_t>(Get32(b, at + 4)) << 32;
}
// Appends at the end, low byte first, so fields must be put in file order.
inline void Put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v & 0xffff));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
inline void Put64(std::string& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v & 0xffffffffu));
  Put32(b, static_cast<uint32_t>(v >> 32));
}

}  // namespace tamso::platform::archive::zipfmt
