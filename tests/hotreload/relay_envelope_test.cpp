#include "hotreload/relay_envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"

namespace tamso::hotreload {
namespace {

// Every byte value, so that each base64 letter and each padding occurs.
std::string AllBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
  return out;
}

TEST(RelayEnvelopeTest, BodyEnvelopeIsTheRecordsOwnText) {
  struct Case {
    std::string kind, stream_id, bytes;
  };
  const Case cases[] = {
      {"http.response.body", "s1", "a"},
      {"http.response.body", "s1", "ab"},
      {"http.response.body", "s1", "abc"},
      {"http.response.body", "stream-7", AllBytes(32768)},
      {"http.response.body", "stream-7", AllBytes(32767)},
      {"http.response.body", "s1", ""},
      {"http.response.body", "", "body without a stream"},
      // Ids are escaped as the record's writer escapes them.
      {"ws.message", "<a&b>\"\\\n\u2028\xff", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream_id + " " + std::to_string(c.bytes.size()));
    relayEnvelope env;
    env.Kind = c.kind;
    env.StreamID = c.stream_id;
    env.BodyChunkB64 = base::Base64Encode(c.bytes);
    auto want = encodeRelayEnvelope(env);
    ASSERT_TRUE(want.ok());
    EXPECT_EQ(encodeRelayBodyEnvelope(c.kind, c.stream_id, c.bytes), *want);
    // Written over a string that held a longer, a shorter or an equally
    // long envelope, the text is the same.
    const relayBodyEncoder encoder(c.kind, c.stream_id);
    for (size_t earlier : {size_t{0}, c.bytes.size() + 100, c.bytes.size() / 2, c.bytes.size()}) {
      std::string reused;
      encoder.encode(reused, AllBytes(earlier));
      encoder.encode(reused, c.bytes);
      EXPECT_EQ(reused, *want) << "over an envelope of " << earlier << " bytes";
    }
    // After room left for a frame's header, whose bytes it leaves alone, the
    // same text, of the length size() gives.
    EXPECT_EQ(encoder.size(c.bytes.size()), want->size());
    for (size_t room : {size_t{6}, size_t{8}, size_t{14}}) {
      std::string framed(room, '#');
      encoder.encode(framed, c.bytes, room);
      EXPECT_EQ(framed.substr(0, room), std::string(room, '#'));
      EXPECT_EQ(framed.substr(room), *want) << "after " << room << " bytes of room";
    }
  }
}

}  // namespace
}  // namespace tamso::hotreload
