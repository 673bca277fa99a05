/*
 * Compresses written data into one gzip stream and passes it on to a sink. Write feeds the input
 * in chunks to Pump, which runs deflate and forwards each filled buffer. Close must be called to
 * flush the rest and write the trailer; the destructor only frees memory.
 */
#include "platform/archive/gzip_writer.h"

#include <zlib.h>

#include <vector>

namespace tamso::platform::archive {

struct GzipWriter::State {
  // zlib's internal state points back to this struct, so it must not move after initialisation.
  z_stream z{};
  bool ready = false;
  bool closed = false;
  std::vector<char> out = std::vector<char>(256 * 1024);
};

GzipWriter::GzipWriter(Writer& sink, int level) : sink_(sink), st_(std::make_unique<State>()) {
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  st_->ready = deflateInit2(&st_->z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipWriter::~GzipWriter() {
  if (st_->ready) deflateEnd(&st_->z);
}

Status GzipWriter::Pump(bool finish) {
  z_stream& z = st_->z;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(st_->out.data());
    z.avail_out = static_cast<uInt>(st_->out.size());
    int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) return base::Error("gzip: compression failed");
    size_t produced = st_->out.size() - z.avail_out;
    if (produced > 0) TAMSO_TRY(sink_.Write(std::string_view(st_->out.data(), produced)));
    // A full buffer may mean more output is waiting, so without finish the loop ends only when
    // input is used up and buffer space is left.
    if (finish ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
  }
}

Status GzipWriter::Write(std::string_view data) {
  if (!st_->ready) return base::Error("gzip: compressor could not be initialised");
  if (st_->closed) return base::Error("gzip: write after close");
  while (!data.empty()) {
    // avail_in is 32 bits wide.
    size_t chunk = std::min<size_t>(data.size(), 1u << 30);
    st_->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    st_->z.avail_in = static_cast<uInt>(chunk);
    TAMSO_TRY(Pump(false));
    data.remove_prefix(chunk);
  }
  return {};
}

Status GzipWriter::Close() {
  if (!st_->ready) return base::Error("gzip: compressor could not be initialised");
  if (st_->closed) return {};
  st_->closed = true;
  st_->z.next_in = nullptr;
  st_->z.avail_in = 0;
  return Pump(true);
}

}  // namespace tamso::platform::archive
