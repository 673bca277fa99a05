// Feeds arbitrary bytes, in pieces of the sizes the input's first bytes
// choose, to the decoder of gzip answers: it never fails in any other way
// than by its error, hands on no more than a gzip stream can hold, and a
// stream decoded whole once is decoded alike in any pieces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/gzip_body.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "http_gzip_body: %s\n", what);
  std::abort();
}

struct Decoded {
  bool failed = false;
  bool cut = false;
  std::string bytes;
};

Decoded Decode(std::string_view stream, size_t piece) {
  tamso::platform::http::GzipBody gzip;
  Decoded d;
  for (size_t at = 0; at < stream.size() && !d.failed; at += piece) {
    auto fed = gzip.Feed(stream.substr(at, piece), [&](std::string_view out) {
      d.bytes.append(out);
      // A bomb stops here, as the client's body limit would.
      if (d.bytes.size() > (16u << 20)) return tamso::base::Status(tamso::base::Error("limit"));
      return tamso::base::Ok();
    });
    d.failed = !fed.ok();
  }
  d.cut = gzip.cut();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Decoded whole = Decode(stream, stream.size() + 1);
  const Decoded pieces = Decode(stream, piece);
  if (whole.failed != pieces.failed) Broken("the pieces fail where the whole does not");
  if (!whole.failed && whole.bytes != pieces.bytes) Broken("the pieces decode otherwise");
  if (!whole.failed && whole.cut != pieces.cut) Broken("the pieces end otherwise");
  return 0;
}
