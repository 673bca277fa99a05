#include "support/fake_relay.h"

#include <httplib.h>
#include <strings.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/thread_name.h"

namespace tamso::harness {

using nlohmann::json;

namespace {

constexpr char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string B64Encode(std::string_view in) {
  std::string out((in.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3, o += 4) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    o[0] = kB64Alphabet[v >> 18];
    o[1] = kB64Alphabet[(v >> 12) & 63];
    o[2] = kB64Alphabet[(v >> 6) & 63];
    o[3] = kB64Alphabet[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < in.size()) v |= uint32_t(p[i + 1]) << 8;
    o[0] = kB64Alphabet[v >> 18];
    o[1] = kB64Alphabet[(v >> 12) & 63];
    o[2] = i + 1 < in.size() ? kB64Alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

// Value of each byte in the alphabet, -1 for any other byte.
struct B64Table {
  int8_t v[256];
  constexpr B64Table() : v() {
    for (int c = 0; c < 256; ++c)
      v[c] = -1;
    for (int i = 0; i < 64; ++i)
      v[static_cast<unsigned char>(kB64Alphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr B64Table kB64Values;

// The 12 bits of each pair of letters, read as a little-endian 16-bit
// number; 0xffff when either byte is not a letter of the alphabet.
const uint16_t* B64Pairs() {
  static const std::vector<uint16_t> pairs = [] {
    std::vector<uint16_t> t(65536);
    for (int lo = 0; lo < 256; ++lo) {
      for (int hi = 0; hi < 256; ++hi) {
        int a = kB64Values.v[lo], b = kB64Values.v[hi];
        t[size_t(hi) << 8 | size_t(lo)] = (a | b) < 0 ? 0xffff : uint16_t(a << 6 | b);
      }
    }
    return t;
  }();
  return pairs.data();
}

#if defined(__x86_64__)
// Whole blocks of 32 letters as 24 bytes, 32 lanes at a time (the nibbles
// of each byte look up whether it is a letter and what to add for its
// value; two multiply-adds pack the 6-bit values). Stops at the first block
// with any other byte, and while fewer than 48 letters remain, so that each
// 32-byte store stays within out's room; returns the letters taken.
__attribute__((target("avx2"))) size_t B64DecodeWide(const unsigned char* in, size_t n, char* out) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b,
                       0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2f);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t done = 0;
  for (; n - done >= 48; done += 32, out += 24) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), slash);
    __m256i lo_nibbles = _mm256_and_si256(v, slash);
    __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    __m256i roll =
        _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(v, slash), hi_nibbles));
    v = _mm256_add_epi8(v, roll);
    v = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    v = _mm256_madd_epi16(v, _mm256_set1_epi32(0x00011000));
    v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  }
  return done;
}

bool HasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// Bytes outside the alphabet (padding, line breaks) are skipped; whole
// quanta of four letters are decoded at once, two letters a lookup.
// Decodes at out[at...], growing out as needed; returns where the bytes end
// (out's size may be larger). When given, *letters_only tells whether every
// byte was a letter of the alphabet or "=".
size_t B64DecodeInto(std::string& out, size_t at, std::string_view in,
                     bool* letters_only = nullptr) {
  if (out.size() < at + in.size() / 4 * 3 + 3) out.resize(at + in.size() / 4 * 3 + 3);
  const uint16_t* pairs = B64Pairs();
  char* o = out.data() + at;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
#if defined(__x86_64__)
  if (HasAvx2()) {
    size_t taken = B64DecodeWide(p, in.size(), o);
    p += taken;
    o += taken / 4 * 3;
  }
#endif
  uint32_t acc = 0;
  int bits = 0;
  while (p < end) {
    if (bits == 0 && end - p >= 4) {
      uint32_t hi = pairs[p[1] << 8 | p[0]], lo = pairs[p[3] << 8 | p[2]];
      if (((hi | lo) & 0x8000) == 0) {
        uint32_t v = hi << 12 | lo;
        o[0] = char(v >> 16);
        o[1] = char((v >> 8) & 0xff);
        o[2] = char(v & 0xff);
        o += 3;
        p += 4;
        continue;
      }
    }
    const unsigned char c = *p++;
    int v = kB64Values.v[c];
    if (v < 0) {
      if (letters_only != nullptr && c != '=') *letters_only = false;
      continue;
    }
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = char((acc >> bits) & 0xff);
    }
  }
  return static_cast<size_t>(o - out.data());
}

std::string B64Decode(std::string_view in) {
  std::string out;
  out.resize(B64DecodeInto(out, 0, in));
  return out;
}

// The members of a flat envelope whose values are plain strings (printable
// ASCII without escapes), integers or booleans, as a JSON parser reads them;
// nullopt for anything else, which takes the full parse. Body pieces, the
// bulk of a relayed answer, are read this way without a document; the text
// of body_chunk_b64 is not looked at here but by its decoder, which tells
// whether it held base64 letters alone (else the full parse reads it).
struct LightEnvelope {
  std::string_view kind, stream_id, body_b64;
};

std::optional<LightEnvelope> LightParse(std::string_view s) {
  size_t i = 0;
  auto ws = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
      ++i;
  };
  // checked: whether the text is looked at here; the body's is checked by
  // its decoder (see Route).
  auto plain_string = [&](bool checked = true) -> std::optional<std::string_view> {
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    const char* from = s.data() + i + 1;
    const void* q = std::memchr(from, '"', s.size() - i - 1);
    if (!q) return std::nullopt;
    std::string_view text(from, static_cast<size_t>(static_cast<const char*>(q) - from));
    bool odd = false;
    if (checked) {
      for (unsigned char c : text)
        odd |= (c < 0x20) | (c >= 0x7f) | (c == '\\');
    }
    if (odd) return std::nullopt;
    i += text.size() + 2;
    return text;
  };
  LightEnvelope env;
  ws();
  if (i >= s.size() || s[i++] != '{') return std::nullopt;
  ws();
  if (i < s.size() && s[i] == '}') {
    ++i;
  } else {
    for (;;) {
      auto key = plain_string();
      if (!key) return std::nullopt;
      ws();
      if (i >= s.size() || s[i++] != ':') return std::nullopt;
      ws();
      if (i < s.size() && s[i] == '"') {
        auto value = plain_string(*key != "body_chunk_b64");
        if (!value) return std::nullopt;
        if (*key == "kind") env.kind = *value;
        if (*key == "stream_id") env.stream_id = *value;
        if (*key == "body_chunk_b64") env.body_b64 = *value;
      } else if (*key == "kind" || *key == "stream_id" || *key == "body_chunk_b64") {
        return std::nullopt;  // not a string: the full parse decides
      } else if (s.substr(i).starts_with("true")) {
        i += 4;
      } else if (s.substr(i).starts_with("false")) {
        i += 5;
      } else {
        size_t from = i;
        if (i < s.size() && s[i] == '-') ++i;
        if (i >= s.size() || s[i] < '0' || s[i] > '9' ||
            (s[i] == '0' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9'))
          return std::nullopt;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
          ++i;
        if (i == from) return std::nullopt;
      }
      ws();
      if (i >= s.size()) return std::nullopt;
      if (s[i] == '}') {
        ++i;
        break;
      }
      if (s[i++] != ',') return std::nullopt;
      ws();
    }
  }
  ws();
  if (i != s.size()) return std::nullopt;
  return env;
}

// The library's header map or ours.
template <class HeaderMap>
json HeaderObject(const HeaderMap& headers) {
  json out = json::object();
  for (const auto& [name, value] : headers) {
    // httplib's own bookkeeping entries are not request headers.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    out[name].push_back(value);
  }
  return out;
}

}  // namespace

struct FakeRelay::State {
  Options opts;
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  bool stopping = false;

  // Service side.
  size_t created = 0;
  std::vector<std::string> revoked;
  size_t heartbeats = 0;
  std::set<std::string> expired;
  bool active = true;
  bool refuse = false;

  // Relay connections.
  std::shared_ptr<WsPeer> current;
  std::deque<std::shared_ptr<WsPeer>> fresh;
  std::vector<json> received;
  size_t received_count = 0;
  size_t pongs = 0;

  // An envelope of a relayed HTTP stream: its document, or (no document)
  // for a body piece read lightly the frame itself, in the storage the
  // socket read it into, with where its base64 lies; the front door decodes
  // it straight into what it writes and hands the storage back.
  struct Event {
    std::string kind;
    json doc;
    std::unique_ptr<WsFrameStorage> frame;  // light body pieces only
    std::weak_ptr<WsPeer> from;             // which takes the frame's storage back
    size_t b64_at = 0, b64_size = 0;

    bool light() const { return doc.is_null(); }
    // Writes a body piece's bytes at out[at...] (growing out as needed);
    // returns where they end. Base64 with other bytes than its letters
    // (escapes) takes the full parse of the frame.
    size_t AppendBody(std::string& out, size_t at) {
      if (light()) {
        bool letters_only = true;
        size_t end = B64DecodeInto(out, at, frame->bytes().substr(b64_at, b64_size), &letters_only);
        if (letters_only) return end;
        doc = json::parse(frame->bytes(), nullptr, /*allow_exceptions=*/false);
      }
      auto chunk = doc.find("body_chunk_b64");
      if (chunk == doc.end() || !chunk->is_string()) return at;
      return B64DecodeInto(out, at, chunk->get_ref<const std::string&>());
    }
  };
  struct HttpStream {
    std::deque<Event> events;
    size_t pieces = 0;
    // While the front door waits: how many waiting envelopes wake it (a
    // piece that is not a body one always does); 0 while it does not.
    size_t door_wants = 0;
    std::string credit;  // the stream's credit envelope
  };
  struct WsStream {
    bool opened = false;
    std::optional<std::string> error;
    std::shared_ptr<WsPeer> device;
    bool closed_by_program = false;
  };
  std::map<std::string, HttpStream> http;
  std::map<std::string, WsStream> ws;
  std::vector<std::string> order;
  uint64_t next_stream = 0;
  std::deque<std::string> opened_ws;

  httplib::Server front;
  std::atomic<int> front_port{0};
  std::string socket_base;  // "ws://127.0.0.1:PORT" of the relay socket
  std::string public_url;   // guarded by mu; "" for the front door
  std::thread front_thread;
  std::vector<std::thread> threads;

  std::shared_ptr<WsPeer> Current() {
    std::lock_guard lock(mu);
    return current;
  }
  bool Send(const json& j) {
    auto peer = Current();
    return peer && peer->SendJson(j);
  }
  std::string NewStream() {
    std::lock_guard lock(mu);
    std::string id = "s" + std::to_string(++next_stream);
    order.push_back(id);
    return id;
  }

  // Wakes a front door waiting for its stream's envelopes (see HttpStream).
  std::condition_variable door_cv;

  // On the relay socket's thread, each frame in order, where it lies in the
  // socket's buffer: records it and routes the envelopes of relayed HTTP
  // streams (a body piece earns its credit at once, on the connection it
  // came from, and its frame's storage goes to the front door). False for
  // an envelope that a device websocket must get, which Dispatch forwards,
  // since forwarding waits.
  bool Route(std::string_view payload, const std::shared_ptr<WsPeer>& from) {
    Event ev;
    std::string id;
    json env;
    auto parse = [&] { return json::parse(payload, nullptr, /*allow_exceptions=*/false); };
    auto light = LightParse(payload);
    if (light && light->kind == "http.response.body" && from) {
      // The frame's storage itself goes to the front door; the view stays
      // valid in it.
      ev.frame = from->TakeFrame();
      ev.from = from;
      ev.b64_at = static_cast<size_t>(light->body_b64.data() - payload.data());
      ev.b64_size = light->body_b64.size();
      if (opts.keep_envelopes) env = parse();
      ev.kind = light->kind;
      id = light->stream_id;
    } else {
      env = parse();
      ev.kind = env.is_object() ? env.value("kind", "") : "";
      id = env.is_object() ? env.value("stream_id", "") : "";
      if (opts.keep_envelopes) {
        ev.doc = env;
      } else {
        ev.doc = std::move(env);
      }
    }
    const std::string kind = ev.kind;
    std::string credit_text;
    bool forward = false;
    {
      std::lock_guard lock(mu);
      ++received_count;
      if (opts.keep_envelopes) received.push_back(std::move(env));
      if (kind == "pong") ++pongs;
      if (auto it = http.find(id); it != http.end()) {
        HttpStream& stream = it->second;
        const bool body = kind == "http.response.body";
        if (body) {
          ++stream.pieces;
          if (opts.auto_credit && opts.response_window > 0) {
            if (stream.credit.empty())
              stream.credit = json{{"kind", "http.response.credit"}, {"stream_id", id}}.dump();
            credit_text = stream.credit;
          }
        }
        stream.events.push_back(std::move(ev));
        if (stream.door_wants && (!body || stream.events.size() >= stream.door_wants))
          door_cv.notify_all();
      } else if (auto it = ws.find(id); it != ws.end()) {
        if (kind == "ws.opened") it->second.opened = true;
        if (kind == "stream.error") it->second.error = ev.doc.value("message", "");
        if (kind == "ws.close") it->second.closed_by_program = true;
        forward = it->second.device &&
                  (kind == "ws.message" || kind == "ws.close" || kind == "stream.error");
      }
      cv.notify_all();
    }
    // Queued, not awaited: the credits of the frames that have arrived go
    // out together once they are read.
    if (!credit_text.empty() && from) from->QueueReply(credit_text);
    return !forward;
  }

  // Takes the frames Route leaves: envelopes for device websockets.
  void Dispatch(std::shared_ptr<WsPeer> peer) {
    NameThisThread("stand-in-route");
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stopping) return;
      }
      auto frame = peer->Receive(std::chrono::milliseconds(100));
      if (!frame) {
        if (peer->closed()) return;
        continue;
      }
      json env = frame->Json();
      if (!env.is_object()) continue;
      const std::string kind = env.value("kind", "");
      const std::string id = env.value("stream_id", "");
      std::shared_ptr<WsPeer> device;
      {
        std::lock_guard lock(mu);
        if (auto it = ws.find(id); it != ws.end()) device = it->second.device;
      }
      if (!device) continue;
      if (kind == "ws.message") {
        if (env.value("binary", false)) {
          device->SendBinary(B64Decode(env.value("body_chunk_b64", "")));
        } else {
          device->SendText(env.value("text", ""));
        }
      } else if (kind == "ws.close") {
        int code = env.value("close_code", 1000);
        device->Close(code == 1005 ? 0 : static_cast<uint16_t>(code));
      } else if (kind == "stream.error") {
        device->Drop();
      }
    }
  }

  void BridgeDevice(std::string id, std::shared_ptr<WsPeer> device) {
    NameThisThread("stand-in-bridge");
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stopping) return;
      }
      auto frame = device->Receive(std::chrono::milliseconds(100));
      if (frame) {
        json env = {{"kind", "ws.message"}, {"stream_id", id}};
        if (frame->text) {
          env["text"] = frame->payload;
        } else {
          env["binary"] = true;
          env["body_chunk_b64"] = B64Encode(frame->payload);
        }
        Send(env);
        continue;
      }
      if (!device->closed()) continue;
      bool by_program;
      {
        std::lock_guard lock(mu);
        by_program = ws[id].closed_by_program;
      }
      if (!by_program) {
        auto cf = device->close_frame();
        int code = cf ? (cf->first == 0 ? 1005 : cf->first) : 1000;
        Send({{"kind", "ws.close"}, {"stream_id", id}, {"close_code", code}});
      }
      return;
    }
  }

  void ServeHTTP(const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader* reader) {
    // The server's pool threads serve nothing else.
    NameThisThread("stand-in-door");
    std::string id = NewStream();
    {
      std::lock_guard lock(mu);
      http[id];
    }
    json start = {{"kind", "http.request.start"},
                  {"stream_id", id},
                  {"method", req.method},
                  {"path", req.path}};
    if (auto q = req.target.find('?'); q != std::string::npos && q + 1 < req.target.size()) {
      start["query"] = req.target.substr(q + 1);
    }
    start["headers"] = HeaderObject(req.headers);
    if (opts.response_window) start["response_window"] = opts.response_window;
    if (!opts.request_class.empty()) start["request_class"] = opts.request_class;
    if (req.has_header("traceparent")) start["traceparent"] = req.get_header_value("traceparent");
    Send(start);
    auto send_body = [&](const char* data, size_t n) {
      return Send({{"kind", "http.request.body"},
                   {"stream_id", id},
                   {"body_chunk_b64", B64Encode(std::string_view(data, n))}});
    };
    if (reader) {
      (*reader)([&](const char* data, size_t n) { return send_body(data, n); });
    } else if (!req.body.empty()) {
      send_body(req.body.data(), req.body.size());
    }
    Send({{"kind", "http.request.end"}, {"stream_id", id}});

    Event first;
    {
      std::unique_lock lock(mu);
      if (!cv.wait_for(lock, WaitDeadline(),
                       [&] { return stopping || !http[id].events.empty(); }) ||
          stopping) {
        res.status = 504;
        return;
      }
      first = std::move(http[id].events.front());
      http[id].events.pop_front();
    }
    if (first.kind != "http.response.start") {
      res.status = 502;
      res.set_content(first.doc.value("message", ""), "text/plain");
      return;
    }
    res.status = first.doc.value("status", 200);
    std::optional<size_t> length;
    std::string content_type;
    const json answer_headers = first.doc.value("headers", json::object());
    for (auto& [name, values] : answer_headers.items()) {
      for (auto& v : values) {
        std::string value = v.get<std::string>();
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
          length = std::stoull(value);
          continue;
        }
        if (strcasecmp(name.c_str(), "Content-Type") == 0) content_type = value;
        res.headers.emplace(name, value);
      }
    }
    // The envelopes of the stream that have arrived, once one has: up to
    // three. While only body pieces have come the door waits a moment for
    // three, so that it is woken once for them rather than for each.
    auto next_events = [this, id]() -> std::vector<Event> {
      constexpr size_t kMost = 3;
      std::vector<Event> ready;
      std::unique_lock lock(mu);
      HttpStream& stream = http[id];
      auto& events = stream.events;
      stream.door_wants = 1;
      if (!door_cv.wait_for(lock, WaitDeadline(), [&] { return stopping || !events.empty(); }) ||
          stopping) {
        stream.door_wants = 0;
        ready.push_back(Event{.kind = "stream.error"});
        return ready;
      }
      auto only_bodies = [&] {
        for (const Event& e : events)
          if (e.kind != "http.response.body") return false;
        return true;
      };
      if (events.size() < kMost && only_bodies()) {
        stream.door_wants = kMost;
        door_cv.wait_for(lock, std::chrono::milliseconds(1),
                         [&] { return stopping || events.size() >= kMost || !only_bodies(); });
      }
      stream.door_wants = 0;
      while (!events.empty() && ready.size() < kMost) {
        ready.push_back(std::move(events.front()));
        events.pop_front();
      }
      return ready;
    };
    if (req.method == "HEAD") return;
    // Without a length the answer is chunked, framed here: the library's own
    // chunked writer copies every write twice into strings of its own.
    const bool chunked = !length;
    if (chunked) res.set_header("Transfer-Encoding", "chunked");
    // The body pieces that have arrived go to the client in one write, from
    // one buffer that every write reuses: they are decoded straight into it,
    // behind room for the chunk's size line, and the chunk's end (and the
    // last chunk, at the end) follow them there. Their storage goes back to
    // the socket's thread for the pieces to come.
    auto pump = [next_events, chunked,
                 buffer = std::make_shared<std::string>()](httplib::DataSink& sink) -> bool {
      // A size line: up to 16 hex digits and CRLF.
      constexpr size_t kSizeLine = 18;
      const size_t from = chunked ? kSizeLine : 0;
      size_t used = from;
      auto write = [&](bool last) {
        size_t start = from;
        if (chunked) {
          const size_t body = used - from;
          if (buffer->size() < used + 7) buffer->resize(used + 7);
          char* out = buffer->data();
          if (body > 0) {
            char line[kSizeLine + 1];
            const int n = std::snprintf(line, sizeof line, "%zx\r\n", body);
            start = from - static_cast<size_t>(n);
            std::memcpy(out + start, line, static_cast<size_t>(n));
            std::memcpy(out + used, "\r\n", 2);
            used += 2;
          }
          if (last) {
            std::memcpy(out + used, "0\r\n\r\n", 5);
            used += 5;
          }
        }
        const bool ok = used == start || sink.write(buffer->data() + start, used - start);
        used = from;
        return ok;
      };
      std::vector<Event> events = next_events();
      for (Event& e : events) {
        if (e.kind == "http.response.body") {
          used = e.AppendBody(*buffer, used);
          if (auto peer = e.from.lock()) peer->ReturnFrame(std::move(e.frame));
          continue;
        }
        if (e.kind != "http.response.end") {
          (void)write(false);
          return false;
        }
        if (!write(true)) return false;
        sink.done();
        return true;
      }
      return write(false);
    };
    if (length) {
      res.set_content_provider(
          *length, content_type,
          [pump](size_t, size_t, httplib::DataSink& sink) { return pump(sink); });
    } else {
      res.set_content_provider(content_type,
                               [pump](size_t, httplib::DataSink& sink) { return pump(sink); });
    }
  }

  std::optional<std::pair<int, std::string>> GateDevice(const std::string& target,
                                                        const Headers& headers) {
    std::string id = NewStream();
    std::string raw_path = target.substr(0, target.find('?'));
    json start = {{"kind", "ws.start"},
                  {"stream_id", id},
                  {"path", httplib::detail::decode_url(raw_path, false)},
                  {"headers", HeaderObject(headers)}};
    if (auto q = target.find('?'); q != std::string::npos && q + 1 < target.size())
      start["query"] = target.substr(q + 1);
    {
      std::lock_guard lock(mu);
      ws[id];
    }
    Send(start);
    std::unique_lock lock(mu);
    cv.wait_for(lock, WaitDeadline(), [&] { return stopping || ws[id].opened || ws[id].error; });
    if (ws[id].opened) {
      opened_ws.push_back(id);
      return std::nullopt;
    }
    return std::make_pair(502, ws[id].error.value_or("relay timeout"));
  }
};

FakeRelay::FakeRelay(FakeService& svc, Options opts)
    : state_(std::make_shared<State>()),
      socket_("stand-in-sock", FakeWebSocket::Reader::kChunks),
      front_ws_("stand-in-dev-ws") {
  state_->opts = std::move(opts);
  auto st = state_;
  st->socket_base = "ws://127.0.0.1:" + std::to_string(socket_.port());
  svc.On("POST", "/api/v1/hotreload/relays", [st](const RecordedRequest&) {
    size_t n;
    std::string public_url;
    {
      std::lock_guard lock(st->mu);
      n = ++st->created;
      public_url = st->public_url;
    }
    if (public_url.empty())
      public_url = "http://127.0.0.1:" + std::to_string(st->front_port.load());
    std::string id = "relay-" + std::to_string(n);
    std::string token =
        st->opts.token_prefix.empty() ? "" : st->opts.token_prefix + std::to_string(n);
    return Reply::Json({{"relay_id", id},
                        {"public_url", public_url},
                        {"connect_url", st->socket_base + "/relay/" + id},
                        {"connect_token", token},
                        {"transport", "relay"},
                        {"expires_at", "2030-01-01T00:00:00Z"}},
                       201);
  });
  svc.On("POST", "/api/v1/hotreload/relays/{id}/heartbeat", [st](const RecordedRequest& r) {
    std::lock_guard lock(st->mu);
    ++st->heartbeats;
    st->cv.notify_all();
    if (st->expired.count(r.Param("id"))) return Reply::Error(404, "relay not found");
    return Reply::Json({{"relay_id", r.Param("id")},
                        {"expires_at", "2030-01-01T00:00:00Z"},
                        {"active", st->active}});
  });
  svc.On("DELETE", "/api/v1/hotreload/relays/{id}", [st](const RecordedRequest& r) {
    std::lock_guard lock(st->mu);
    st->revoked.push_back(r.Param("id"));
    st->cv.notify_all();
    return Reply::Status(204);
  });

  socket_.GateHandshakes([st](const std::string&, const Headers&) {
    std::lock_guard lock(st->mu);
    if (st->refuse) return std::optional<std::pair<int, std::string>>({503, "relay unavailable"});
    return std::optional<std::pair<int, std::string>>();
  });
  front_ws_.GateHandshakes([st](const std::string& target, const Headers& headers) {
    return st->GateDevice(target, headers);
  });

  // The server lives in the state: its handlers hold no reference to it.
  State* raw = st.get();
  auto with_reader = [raw](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    raw->ServeHTTP(req, res, &reader);
  };
  auto plain = [raw](const httplib::Request& req, httplib::Response& res) {
    raw->ServeHTTP(req, res, nullptr);
  };
  st->front.set_tcp_nodelay(true);
  st->front.Get(".*", plain);
  st->front.Options(".*", plain);
  st->front.Post(".*", with_reader);
  st->front.Put(".*", with_reader);
  st->front.Patch(".*", with_reader);
  st->front.Delete(".*", with_reader);
  st->front_port = st->front.bind_to_any_port("127.0.0.1");
  if (st->front_port <= 0) throw std::runtime_error("stand-in relay: cannot listen on 127.0.0.1");
  st->front_thread = std::thread([st] { st->front.listen_after_bind(); });
  // A stop before the server runs would be lost and the join would hang.
  while (!st->front.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  acceptor_ = std::thread([this, st] {
    for (;;) {
      {
        std::lock_guard lock(st->mu);
        if (st->stopping) return;
      }
      if (st->opts.bridge) {
        if (auto peer = socket_.Accept(std::chrono::milliseconds(50))) {
          {
            std::lock_guard lock(st->mu);
            st->current = peer;
            st->fresh.push_back(peer);
            st->cv.notify_all();
            peer->OnFrameView([raw = st.get(), weak = std::weak_ptr<WsPeer>(peer)](
                                  bool, std::string_view payload) {
              auto from = weak.lock();
              return raw->Route(payload, from);
            });
            st->threads.emplace_back([st, peer] { st->Dispatch(peer); });
          }
        }
      }
      if (auto device = front_ws_.Accept(std::chrono::milliseconds(50))) {
        std::lock_guard lock(st->mu);
        if (st->opened_ws.empty()) continue;
        std::string id = st->opened_ws.front();
        st->opened_ws.pop_front();
        st->ws[id].device = device;
        st->threads.emplace_back([st, id, device] { st->BridgeDevice(id, device); });
      }
    }
  });
}

FakeRelay::~FakeRelay() {
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    state_->cv.notify_all();
    state_->door_cv.notify_all();
  }
  acceptor_.join();
  state_->front.stop();
  state_->front_thread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mu);
    threads.swap(state_->threads);
  }
  for (auto& t : threads)
    t.join();
  // The gates hold the state and the state holds peers that hold the sockets.
  socket_.GateHandshakes(nullptr);
  front_ws_.GateHandshakes(nullptr);
  std::lock_guard lock(state_->mu);
  state_->current.reset();
  state_->fresh.clear();
  state_->ws.clear();
}

size_t FakeRelay::created() const {
  std::lock_guard lock(state_->mu);
  return state_->created;
}
std::vector<std::string> FakeRelay::revoked() const {
  std::lock_guard lock(state_->mu);
  return state_->revoked;
}
bool FakeRelay::WaitForRevoke(const std::string& relay_id,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] {
    for (const auto& r : state_->revoked)
      if (r == relay_id) return true;
    return false;
  });
}
size_t FakeRelay::heartbeats() const {
  std::lock_guard lock(state_->mu);
  return state_->heartbeats;
}
void FakeRelay::ExpireLease(const std::string& relay_id) {
  std::lock_guard lock(state_->mu);
  state_->expired.insert(relay_id);
}
void FakeRelay::SetActive(bool active) {
  std::lock_guard lock(state_->mu);
  state_->active = active;
}
void FakeRelay::RefuseConnections(bool refuse) {
  std::lock_guard lock(state_->mu);
  state_->refuse = refuse;
}
std::shared_ptr<WsPeer> FakeRelay::WaitForConnection(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  if (!state_->cv.wait_for(lock, timeout, [&] { return !state_->fresh.empty(); })) return nullptr;
  auto peer = state_->fresh.front();
  state_->fresh.pop_front();
  return peer;
}
void FakeRelay::DropConnection() {
  if (auto peer = state_->Current()) peer->Drop();
}
bool FakeRelay::Send(const nlohmann::json& envelope) {
  return state_->Send(envelope);
}
bool FakeRelay::SendRaw(std::string text) {
  auto peer = state_->Current();
  return peer && peer->SendText(std::move(text));
}
std::vector<nlohmann::json> FakeRelay::received() const {
  std::lock_guard lock(state_->mu);
  return state_->received;
}
size_t FakeRelay::received_count() const {
  std::lock_guard lock(state_->mu);
  return state_->received_count;
}
size_t FakeRelay::pongs() const {
  std::lock_guard lock(state_->mu);
  return state_->pongs;
}
bool FakeRelay::WaitForPongs(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->pongs >= n; });
}
void FakeRelay::GrantCredits(const std::string& stream_id, int n) {
  for (int i = 0; i < n; ++i)
    state_->Send({{"kind", "http.response.credit"}, {"stream_id", stream_id}});
}
size_t FakeRelay::BodyPieces(const std::string& stream_id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->http.find(stream_id);
  return it == state_->http.end() ? 0 : it->second.pieces;
}
bool FakeRelay::WaitForBodyPieces(const std::string& stream_id, size_t n,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] {
    auto it = state_->http.find(stream_id);
    return it != state_->http.end() && it->second.pieces >= n;
  });
}
std::vector<std::string> FakeRelay::streams() const {
  std::lock_guard lock(state_->mu);
  return state_->order;
}
void FakeRelay::SetPublicURL(std::string url) {
  std::lock_guard lock(state_->mu);
  state_->public_url = std::move(url);
}

std::string FakeRelay::front_url() const {
  return "http://127.0.0.1:" + std::to_string(state_->front_port);
}
std::string FakeRelay::front_ws_url(std::string_view path) const {
  return front_ws_.url(path);
}

}  // namespace tamso::harness
