/*
 * Builds complete masked client frames inside a caller's string. SealCopy sizes the string and
 * copies the payload in behind the header's room; Seal then fills that room and masks the payload
 * where it lies. Mask keys come from a block that the builder refills when it runs out, state
 * without a lock, so one builder serves one thread at a time.
 */
#include "platform/ws/client_frame.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/detail/mask.hpp>
#include <cassert>
#include <cstring>

#include "base/encoding.h"

namespace tamso::platform::ws {

size_t ClientFrameBuilder::HeaderSize(size_t payload_size) {
  // The length field beyond the second byte: a 200-byte payload needs 2 more bytes, so its header
  // is 2 + 2 + 4 = 8.
  const size_t length = payload_size < 126 ? 0 : payload_size <= 0xffff ? 2 : 8;
  return 2 + length + 4;
}

uint32_t ClientFrameBuilder::NextKey() {
  // next_key_ starts at the array's size, so the first call already draws a block.
  if (next_key_ == keys_.size()) {
    const std::string block = base::RandomBytes(sizeof keys_);
    std::memcpy(keys_.data(), block.data(), sizeof keys_);
    next_key_ = 0;
  }
  return keys_[next_key_++];
}

void ClientFrameBuilder::Seal(std::string& frame, MessageType type, size_t header_size) {
  assert(frame.size() >= header_size && header_size == HeaderSize(frame.size() - header_size));
  const size_t n = frame.size() - header_size;
  auto* h = reinterpret_cast<unsigned char*>(frame.data());
  // FIN and the opcode; every client frame is masked.
  h[0] = 0x80 | (type == MessageType::kText ? 0x1 : 0x2);
  if (n < 126) {
    h[1] = 0x80 | static_cast<unsigned char>(n);
  } else if (n <= 0xffff) {
    h[1] = 0x80 | 126;
    h[2] = static_cast<unsigned char>(n >> 8);
    h[3] = static_cast<unsigned char>(n);
  } else {
    h[1] = 0x80 | 127;
    // Most significant byte first: i = 0 shifts by 56, i = 7 by 0.
    for (int i = 0; i < 8; ++i)
      h[2 + i] = static_cast<unsigned char>(static_cast<uint64_t>(n) >> (56 - 8 * i));
  }
  // The mask key ends the header.
  const size_t at = header_size - 4;
  // The key's bytes on the wire are those the payload's bytes are XORed with,
  // in turn.
  boost::beast::websocket::detail::prepared_key prepared;
  boost::beast::websocket::detail::prepare_key(prepared, NextKey());
  std::memcpy(h + at, prepared.data(), prepared.size());
  boost::beast::websocket::detail::mask_inplace(boost::asio::mutable_buffer(h + header_size, n),
                                                prepared);
}

void ClientFrameBuilder::SealCopy(std::string& frame, MessageType type, std::string_view payload) {
  const size_t room = HeaderSize(payload.size());
  frame.resize(room + payload.size());
  std::memcpy(frame.data() + room, payload.data(), payload.size());
  Seal(frame, type, room);
}

}  // namespace tamso::platform::ws
