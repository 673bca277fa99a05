// Feeds arbitrary bytes as a relay frame to the envelope decoder. Beyond not
// crashing: a decoded envelope encodes and decodes back to the same envelope,
// the body envelope's own encoder agrees with the record's, and the request
// header rule is idempotent and keeps no hop-by-hop name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/encoding.h"
#include "base/text.h"
#include "hotreload/relay_envelope.h"
#include "hotreload/relay_headers.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "relay_envelope_decode: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  auto env = hotreload::decodeRelayEnvelope(frame);
  if (!env.ok()) return 0;
  auto text = hotreload::encodeRelayEnvelope(*env);
  if (!text.ok()) Broken("a decoded envelope does not encode");
  auto again = hotreload::decodeRelayEnvelope(*text);
  if (!again.ok()) Broken("an encoded envelope does not decode");
  auto text2 = hotreload::encodeRelayEnvelope(*again);
  if (!text2.ok() || *text2 != *text) Broken("the round trip changed the envelope");

  // A body piece's own encoder writes what the record's encoder writes.
  if (auto bytes = base::Base64Decode(env->BodyChunkB64)) {
    hotreload::relayEnvelope piece;
    piece.Kind = env->Kind;
    piece.StreamID = env->StreamID;
    piece.BodyChunkB64 = base::Base64Encode(*bytes);
    auto want = hotreload::encodeRelayEnvelope(piece);
    if (!want.ok() ||
        hotreload::encodeRelayBodyEnvelope(piece.Kind, piece.StreamID, *bytes) != *want)
      Broken("the body envelope differs from the record's text");
  }

  hotreload::RelayHeaders once = hotreload::relayHeadersToHTTP(env->Headers);
  if (hotreload::relayHeadersToHTTP(once) != once)
    Broken("the request header rule is not idempotent");
  for (const auto& [name, values] : once) {
    std::string lower = base::text::ToLower(name);
    if (hotreload::relayHopByHopHeaders().count(lower) || lower == "content-length")
      Broken("a dropped header reached the dev server");
  }
  hotreload::RelayHeaders out = hotreload::relayHeadersFromHTTP(env->Headers);
  for (const auto& [name, values] : out) {
    if (hotreload::relayHopByHopHeaders().count(base::text::ToLower(name)))
      Broken("a hop-by-hop header reached the relay");
  }
  return 0;
}
