// A gzip body decoded as it arrives. Its end is the stream's own: a body
// whose connection closed, or whose announced length was reached, before the
// stream ended is a cut answer, which libcurl's own decoding lets pass.
//
//   GzipBody gzip;
//   TAMSO_TRY(gzip.Feed(chunk, [&](std::string_view piece) { return Deliver(piece); }));
//   ...
//   if (gzip.cut()) ... // some of the stream came, its end did not
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace tamso::platform::http {

class GzipBody {
 public:
  GzipBody();
  ~GzipBody();
  GzipBody(const GzipBody&) = delete;
  GzipBody& operator=(const GzipBody&) = delete;

  // Decodes chunk and hands each decoded piece to out, in order; fails for
  // data that is no gzip (a damaged stream, its checksum wrong), or with
  // out's failure. Members that follow one another are decoded one after
  // the other.
  base::Status Feed(std::string_view chunk,
                    const std::function<base::Status(std::string_view)>& out);
  // Some of the stream arrived and it has not reached its end.
  bool cut() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tamso::platform::http
