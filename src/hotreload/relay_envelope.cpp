#include "hotreload/relay_envelope.h"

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

std::string encodeRelayBodyEnvelope(std::string_view kind, std::string_view stream_id,
                                    std::string_view bytes) {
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
  std::string out = *std::move(w).Finish(base::json::kCompact);
  if (bytes.empty()) return out;
  // Base64 needs no escape: its text goes in as it is, before the closing brace.
  out.pop_back();
  constexpr std::string_view kMember = ",\"body_chunk_b64\":\"";
  out.reserve(out.size() + kMember.size() + (bytes.size() + 2) / 3 * 4 + 2);
  out += kMember;
  base::AppendBase64(out, bytes);
  out += "\"}";
  return out;
}

}  // namespace tamso::hotreload
