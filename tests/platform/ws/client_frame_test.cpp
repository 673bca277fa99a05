/*
 * Checks the client's frame builder against a small decoder written here, with no websocket
 * library between them. Sealed asks a builder for one frame, Parse splits it into header fields,
 * key and unmasked payload, and the tests compare these with what went in. A builder is kept
 * across the frames of a test, because its keys have to differ from one frame to the next.
 */
#include "platform/ws/client_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace tamso::platform::ws {
namespace {

// A client frame taken apart as a server reads it (RFC 6455, 5.2).
struct ParsedFrame {
  bool fin = false;
  int opcode = -1;
  bool masked = false;
  uint64_t length = 0;
  std::string key;
  std::string payload;  // unmasked
  size_t header = 0;
};

// A frame too short for its header throws, from at() or substr(). The payload is whatever follows
// the key, so its size is not tied to f.length here; the caller compares both with the size it
// asked for.
ParsedFrame Parse(const std::string& frame) {
  ParsedFrame f;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(frame.at(i)); };
  f.fin = (byte(0) & 0x80) != 0;
  f.opcode = byte(0) & 0x0f;
  EXPECT_EQ(byte(0) & 0x70, 0) << "reserved bits set";
  f.masked = (byte(1) & 0x80) != 0;
  size_t at = 2;
  const unsigned len7 = byte(1) & 0x7f;
  if (len7 < 126) {
    f.length = len7;
  } else if (len7 == 126) {
    // Most significant byte first: 0x01 0x00 gives 256.
    f.length = (uint64_t{byte(2)} << 8) | byte(3);
    EXPECT_GE(f.length, 126u) << "16-bit length for a short payload";
    at = 4;
  } else {
    for (size_t i = 0; i < 8; ++i)
      f.length = (f.length << 8) | byte(2 + i);
    EXPECT_GT(f.length, 0xffffu) << "64-bit length for a payload that fits 16 bits";
    at = 10;
  }
  f.key = frame.substr(at, 4);
  f.header = at + 4;
  f.payload = frame.substr(f.header);
  // XOR undoes itself, and the key repeats every four bytes, so payload byte 5 is restored with
  // key byte 1.
  for (size_t i = 0; i < f.payload.size(); ++i)
    f.payload[i] = static_cast<char>(f.payload[i] ^ f.key[i % 4]);
  return f;
}

std::string Sealed(ClientFrameBuilder& frames, MessageType type, const std::string& payload) {
  std::string frame;
  frames.SealCopy(frame, type, payload);
  return frame;
}

TEST(ClientFrameBuilderTest, FramesCarryTheirPayloadMaskedUnderEveryLengthForm) {
  struct Case {
    size_t size;
    size_t header;
  };
  // Two fixed bytes and the four-byte key make 6; the 16-bit length adds two bytes and the 64-bit
  // length eight. The form changes between 125 and 126 and between 65535 and 65536.
  const Case cases[] = {
      {0, 6},   {1, 6},     {31, 6},    {32, 6},     {33, 6},     {125, 6},     {126, 8},
      {127, 8}, {43692, 8}, {65535, 8}, {65536, 14}, {65537, 14}, {200003, 14},
  };
  ClientFrameBuilder frames;
  // The fixed seed gives the same payloads on every run.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (MessageType type : {MessageType::kText, MessageType::kBinary}) {
      std::string payload(c.size, '\0');
      for (char& ch : payload)
        ch = static_cast<char>(rng());
      EXPECT_EQ(ClientFrameBuilder::HeaderSize(c.size), c.header) << c.size;
      const std::string frame = Sealed(frames, type, payload);
      ASSERT_EQ(frame.size(), c.header + c.size) << c.size;
      ParsedFrame f = Parse(frame);
      EXPECT_TRUE(f.fin) << c.size;
      EXPECT_EQ(f.opcode, type == MessageType::kText ? 1 : 2) << c.size;
      EXPECT_TRUE(f.masked) << c.size;
      EXPECT_EQ(f.length, c.size);
      EXPECT_EQ(f.header, c.header) << c.size;
      EXPECT_TRUE(f.payload == payload) << c.size << " bytes unmask to something else";
    }
  }
}

TEST(ClientFrameBuilderTest, EveryFrameHasAFreshKey) {
  // More frames than one block of keys, from two builders.
  ClientFrameBuilder one, two;
  // A set drops repeats, so its size is the number of distinct keys.
  std::set<std::string> keys;
  const std::string payload(64, 'k');
  for (int i = 0; i < 600; ++i) {
    keys.insert(Parse(Sealed(one, MessageType::kText, payload)).key);
    keys.insert(Parse(Sealed(two, MessageType::kText, payload)).key);
  }
  // Random 32-bit keys: a repeat among 1200 is a one-in-several-thousand event,
  // a handful of them is a broken generator.
  EXPECT_GE(keys.size(), 1195u);
  // The payload is masked: no frame shows it in the clear.
  EXPECT_EQ(Sealed(one, MessageType::kText, payload).find(payload), std::string::npos);
}

}  // namespace
}  // namespace tamso::platform::ws
