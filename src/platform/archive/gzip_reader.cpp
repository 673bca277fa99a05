#include "platform/archive/gzip_reader.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/archive/crc32.h"

namespace tamso::platform::archive {

namespace {
constexpr size_t kInBuf = 64 * 1024;
base::Error GzipError(const std::string& what) {
  return base::Error("gzip: " + what);
}

// tail, the last eight bytes of a stream, followed by n more bytes at p.
void AppendTail(unsigned char (&tail)[8], const unsigned char* p, size_t n) {
  if (n >= 8) {
    std::memcpy(tail, p + n - 8, 8);
    return;
  }
  std::memmove(tail, tail + n, 8 - n);
  std::memcpy(tail + 8 - n, p, n);
}

uint32_t Little32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

struct GzipReader::State {
  z_stream zs{};
  bool inited = false;
  bool done = false;
  bool source_end = false;
  std::vector<unsigned char> in = std::vector<unsigned char>(kInBuf);
  // zlib checks each member's header; once the header is read, the member's
  // CRC and size are checked here, with the faster CRC.
  gz_header head{};
  bool own_check = false;
  uint32_t crc = 0;
  uint32_t size = 0;  // modulo 2^32, as the trailer has it
  // The last eight bytes consumed before in[0]: the trailer may straddle reads.
  unsigned char tail[8] = {};

  // Before in is refilled or moved: remembers what was consumed of it.
  void KeepTail() { AppendTail(tail, in.data(), static_cast<size_t>(zs.next_in - in.data())); }
  // At a member's end: its trailer, the last eight bytes consumed.
  bool TrailerMatches() const {
    unsigned char trailer[8];
    std::memcpy(trailer, tail, 8);
    AppendTail(trailer, in.data(), static_cast<size_t>(zs.next_in - in.data()));
    return Little32(trailer) == crc && Little32(trailer + 4) == size;
  }
};

GzipReader::GzipReader(Reader& source) : source_(source), st_(std::make_unique<State>()) {
  st_->zs.next_in = st_->in.data();
}

GzipReader::~GzipReader() {
  if (st_->inited) inflateEnd(&st_->zs);
}

Status GzipReader::Fill() {
  if (st_->zs.avail_in > 0 || st_->source_end) return {};
  st_->KeepTail();
  size_t got = TAMSO_TRY(source_.Read(reinterpret_cast<char*>(st_->in.data()), st_->in.size()));
  if (got == 0) st_->source_end = true;
  st_->zs.next_in = st_->in.data();
  st_->zs.avail_in = static_cast<uInt>(got);
  return {};
}

// Checks that a member begins here (two magic bytes and deflate) without
// consuming its bytes. At the first member a short source is an error;
// later, a clean end is the end of the stream.
Result<bool> GzipReader::StartMember(bool first) {
  auto& zs = st_->zs;
  while (zs.avail_in < 3 && !st_->source_end) {
    st_->KeepTail();
    std::memmove(st_->in.data(), zs.next_in, zs.avail_in);
    size_t have = zs.avail_in;
    size_t got = TAMSO_TRY(
        source_.Read(reinterpret_cast<char*>(st_->in.data()) + have, st_->in.size() - have));
    if (got == 0) st_->source_end = true;
    zs.next_in = st_->in.data();
    zs.avail_in = static_cast<uInt>(have + got);
  }
  if (zs.avail_in == 0) {
    if (first) return base::Error("EOF");
    return false;
  }
  if (zs.avail_in < 3) return base::Error("unexpected EOF");
  const unsigned char* h = zs.next_in;
  if (h[0] != 0x1f || h[1] != 0x8b || h[2] != 8) return GzipError("invalid header");
  if (!st_->inited) {
    unsigned char* next = zs.next_in;
    uInt avail = zs.avail_in;
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return GzipError("cannot initialise");
    zs.next_in = next;
    zs.avail_in = avail;
    st_->inited = true;
  } else {
    inflateReset(&zs);
  }
  st_->head = gz_header{};
  if (inflateGetHeader(&zs, &st_->head) != Z_OK || inflateValidate(&zs, 1) != Z_OK)
    return GzipError("cannot initialise");
  st_->own_check = false;
  st_->crc = 0;
  st_->size = 0;
  return true;
}

Result<std::unique_ptr<GzipReader>> GzipReader::Open(Reader& source) {
  std::unique_ptr<GzipReader> r(new GzipReader(source));
  TAMSO_TRY(r->StartMember(true));
  return r;
}

Result<size_t> GzipReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  while (!st_->done) {
    TAMSO_TRY(Fill());
    st_->zs.next_out = reinterpret_cast<unsigned char*>(buf);
    st_->zs.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    int rc = inflate(&st_->zs, Z_NO_FLUSH);
    size_t produced = std::min<size_t>(n, 1u << 30) - st_->zs.avail_out;
    if (produced > 0) {
      st_->crc = Crc32(st_->crc, std::string_view(buf, produced));
      st_->size += static_cast<uint32_t>(produced);
    }
    if (rc == Z_STREAM_END) {
      if (st_->own_check && !st_->TrailerMatches()) return GzipError("invalid checksum");
      bool more = TAMSO_TRY(StartMember(false));
      if (!more) st_->done = true;
      if (produced > 0) return produced;
      continue;
    }
    if (rc == Z_DATA_ERROR) {
      const char* msg = st_->zs.msg;
      if (msg && std::strstr(msg, "check")) return GzipError("invalid checksum");
      return base::Error(std::string("flate: corrupt input") +
                         (msg ? std::string(" (") + msg + ")" : ""));
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return GzipError("decompression failed");
    if (!st_->own_check && st_->head.done == 1) {
      if (inflateValidate(&st_->zs, 0) != Z_OK) return GzipError("decompression failed");
      st_->own_check = true;
    }
    if (produced > 0) return produced;
    // No output and no input left: the member is cut short.
    if (st_->zs.avail_in == 0 && st_->source_end) return base::Error("unexpected EOF");
  }
  return size_t{0};
}

}  // namespace tamso::platform::archive
