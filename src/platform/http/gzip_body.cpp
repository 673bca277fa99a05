/*
 * Turns gzip chunks into decoded pieces, keeping zlib's state between calls so that a stream may
 * be split at any byte. Two flags, first input seen and end reached, let the caller tell a cut
 * stream from a complete one.
 */
#include "platform/http/gzip_body.h"

#include <fmt/format.h>
#include <zlib.h>

namespace tamso::platform::http {

struct GzipBody::State {
  z_stream z{};
  bool ok = false;
  bool started = false;
  bool ended = false;
  Bytef out[64 * 1024];
};

GzipBody::GzipBody() : state_(std::make_unique<State>()) {
  // 15 is the largest window, and the added 16 makes zlib expect a gzip header and trailer.
  state_->ok = inflateInit2(&state_->z, 15 + 16) == Z_OK;
}

GzipBody::~GzipBody() {
  if (state_->ok) inflateEnd(&state_->z);
}

base::Status GzipBody::Feed(std::string_view chunk,
                            const std::function<base::Status(std::string_view)>& out) {
  State& s = *state_;
  if (!s.ok) return base::Error("cannot decode the gzip answer");
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
  s.z.avail_in = static_cast<uInt>(chunk.size());
  while (s.z.avail_in > 0) {
    if (s.ended) {
      // Another member follows the one that ended.
      if (inflateReset(&s.z) != Z_OK) return base::Error("cannot decode the gzip answer");
      s.ended = false;
    }
    s.started = true;
    s.z.next_out = s.out;
    s.z.avail_out = sizeof s.out;
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      return base::Error(fmt::format("the answer's gzip stream is damaged ({})",
                                     s.z.msg ? s.z.msg : "invalid data"));
    }
    if (size_t made = sizeof s.out - s.z.avail_out; made > 0) {
      TAMSO_TRY(out(std::string_view(reinterpret_cast<const char*>(s.out), made)));
    }
    if (rc == Z_STREAM_END) s.ended = true;
    // With a full buffer the loop goes round again instead, since inflate may only have lacked
    // room for output.
    if (rc == Z_BUF_ERROR && s.z.avail_out != 0) break;  // it needs more input
  }
  return base::Ok();
}

// An empty body never sets started, so it does not count as cut.
bool GzipBody::cut() const {
  return state_->started && !state_->ended;
}

}  // namespace tamso::platform::http
