/*
 * Turns relay envelopes into JSON text and back, with a faster path for body pieces. One member
 * table serves both the general decoder and encoder. The body encoder renders the fixed part of
 * its envelope once, then splices base64 into it; its size and encode must agree to the byte,
 * because encode writes through a raw pointer into a string that size has measured.
 */
#include "hotreload/relay_envelope.h"

#include <cstring>

#include "base/encoding.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/writer.h"

namespace tamso::hotreload {

TAMSO_JSON_RECORD(relayEnvelope) {
  field("kind", &Self::Kind);
  field("stream_id", &Self::StreamID, kOmitEmpty);
  field("method", &Self::Method, kOmitEmpty);
  field("path", &Self::Path, kOmitEmpty);
  field("query", &Self::Query, kOmitEmpty);
  field("headers", &Self::Headers, kOmitEmpty);
  field("traceparent", &Self::Traceparent, kOmitEmpty);
  field("request_class", &Self::RequestClass, kOmitEmpty);
  field("response_window", &Self::ResponseWindow, kOmitEmpty);
  field("status", &Self::Status, kOmitEmpty);
  field("message", &Self::Message, kOmitEmpty);
  field("body_chunk_b64", &Self::BodyChunkB64, kOmitEmpty);
  field("text", &Self::Text, kOmitEmpty);
  field("binary", &Self::Binary, kOmitEmpty);
  field("close_code", &Self::CloseCode, kOmitEmpty);
}

base::Result<relayEnvelope> decodeRelayEnvelope(std::string_view frame) {
  return base::json::Decode<relayEnvelope>(frame);
}

base::Result<std::string> encodeRelayEnvelope(const relayEnvelope& env) {
  return base::json::Encode(env);
}

relayBodyEncoder::relayBodyEncoder(std::string_view kind, std::string_view stream_id) {
  base::json::Writer w;
  w.BeginObject();
  w.Key("kind");
  w.String(kind);
  if (!stream_id.empty()) {
    w.Key("stream_id");
    w.String(stream_id);
  }
  w.EndObject();
  // Strings and keys cannot fail.
  bare_ = *std::move(w).Finish(base::json::kCompact);
  // Base64 needs no escape: its text goes in as it is, before the closing brace.
  prefix_ = bare_.substr(0, bare_.size() - 1) + ",\"body_chunk_b64\":\"";
}

// For kind "a" without a stream id the bare text is {"kind":"a"}, 12 bytes, and the prefix is 30.
// Three body bytes become 4 of base64, and the closing quote and brace add 2, so the result is 36.
size_t relayBodyEncoder::size(size_t bytes) const {
  if (bytes == 0) return bare_.size();
  return prefix_.size() + base::Base64Length(bytes) + 2;
}

void relayBodyEncoder::encode(std::string& out, std::string_view bytes, size_t room) const {
  out.resize(room + size(bytes.size()));
  char* o = out.data() + room;
  if (bytes.empty()) {
    std::memcpy(o, bare_.data(), bare_.size());
    return;
  }
  std::memcpy(o, prefix_.data(), prefix_.size());
  // WriteBase64 returns the position after its text, where exactly the two bytes counted by size
  // remain.
  o = base::WriteBase64(o + prefix_.size(), bytes);
  o[0] = '"';
  o[1] = '}';
}

std::string encodeRelayBodyEnvelope(std::string_view kind, std::string_view stream_id,
                                    std::string_view bytes) {
  std::string out;
  relayBodyEncoder(kind, stream_id).encode(out, bytes);
  return out;
}

}  // namespace tamso::hotreload
