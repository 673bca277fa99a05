// The relay's envelopes: one JSON object per websocket text frame, both ways.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::hotreload {

// Header table of an envelope: name to values.
using RelayHeaders = std::map<std::string, std::vector<std::string>>;

// Every member but Kind is left out of the JSON when empty, zero or false.
struct relayEnvelope {
  std::string Kind;
  std::string StreamID;
  std::string Method;
  std::string Path;   // unescaped
  std::string Query;  // raw, without "?"
  RelayHeaders Headers;
  std::string Traceparent;
  std::string RequestClass;
  int64_t ResponseWindow = 0;
  int64_t Status = 0;
  std::string Message;
  std::string BodyChunkB64;
  std::string Text;
  bool Binary = false;
  int64_t CloseCode = 0;
};

// Decodes one frame. Unknown members are ignored; a member of the wrong JSON
// type fails the whole frame.
base::Result<relayEnvelope> decodeRelayEnvelope(std::string_view frame);
// Compact JSON of one envelope.
base::Result<std::string> encodeRelayEnvelope(const relayEnvelope& env);
// The text encodeRelayEnvelope gives for an envelope of only kind, stream id
// and `bytes` in body_chunk_b64, written in one buffer: a body piece is
// encoded without a base64 copy or a scan of it for escapes.
std::string encodeRelayBodyEnvelope(std::string_view kind, std::string_view stream_id,
                                    std::string_view bytes);

// The same envelopes for one kind and stream, written over a string that
// may hold an earlier one: a string already of the envelope's length is
// overwritten in place, so the pieces of a long body, all of one size,
// cost no allocation and no clearing once their strings come back.
class relayBodyEncoder {
 public:
  relayBodyEncoder(std::string_view kind, std::string_view stream_id);
  // `room` bytes are left at the start of `out` (a frame's header).
  void encode(std::string& out, std::string_view bytes, size_t room = 0) const;
  // The length of the envelope of `bytes`.
  size_t size(size_t bytes) const;

 private:
  std::string bare_;    // the envelope without body_chunk_b64
  std::string prefix_;  // the text before the base64
};

// Envelope kinds.
namespace envelope_kind {
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kPong = "pong";
inline constexpr std::string_view kHTTPRequestStart = "http.request.start";
inline constexpr std::string_view kHTTPRequestBody = "http.request.body";
inline constexpr std::string_view kHTTPRequestEnd = "http.request.end";
inline constexpr std::string_view kHTTPResponseCredit = "http.response.credit";
inline constexpr std::string_view kHTTPResponseStart = "http.response.start";
inline constexpr std::string_view kHTTPResponseBody = "http.response.body";
inline constexpr std::string_view kHTTPResponseEnd = "http.response.end";
inline constexpr std::string_view kWSStart = "ws.start";
inline constexpr std::string_view kWSOpened = "ws.opened";
inline constexpr std::string_view kWSMessage = "ws.message";
inline constexpr std::string_view kWSClose = "ws.close";
inline constexpr std::string_view kStreamError = "stream.error";
}  // namespace envelope_kind

}  // namespace tamso::hotreload
