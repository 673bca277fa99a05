#include "hotreload/relay_envelope.h"

#include "base/json/codec.h"
#include "base/json/record.h"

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

}  // namespace tamso::hotreload
