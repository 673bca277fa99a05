// Client frames built on the caller's thread: the header, a fresh mask key
// and the payload masked in place, so that the connection's thread only sends
// them (Conn::StartWriteFrames) and makes no copy of its own to mask.
//
//   ws::ClientFrameBuilder frames;
//   std::string frame;
//   frames.SealCopy(frame, ws::MessageType::kText, payload);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ws/ws.h"

namespace tamso::platform::ws {

class ClientFrameBuilder {
 public:
  ClientFrameBuilder() = default;

  // The bytes the header of a client frame takes before a payload of
  // `payload_size` bytes (its length and its mask key included).
  static size_t HeaderSize(size_t payload_size);

  // `frame` holds HeaderSize(n) bytes of room, then the n bytes of the
  // payload: writes a final frame's header there with a fresh random mask key
  // and masks the payload with it.
  void Seal(std::string& frame, MessageType type, size_t header_size);
  // Makes `frame` the sealed frame of a copy of `payload`, over its earlier
  // contents (a string already of the frame's length costs no allocation).
  void SealCopy(std::string& frame, MessageType type, std::string_view payload);

 private:
  uint32_t NextKey();

  // Keys drawn from the system's generator a block at a time.
  std::array<uint32_t, 256> keys_;
  size_t next_key_ = 256;
};

}  // namespace tamso::platform::ws
