/*
 * Writes a zip archive front to back to a Writer, without seeking back. CreateEntry emits a local
 * header whose CRC and sizes are zero, Write emits the content while summing it up, and
 * FinishEntry follows file content with a data descriptor holding the real values. The output
 * passes through Emit, whose running offset_ gives the header positions that Close puts into the
 * central directory. One entry is open at a time: the next CreateEntry or Close finishes it, and
 * the directory and end records come from Close alone.
 */
#include "platform/archive/zip_writer.h"

#include <zlib.h>

#include <ctime>

#include "platform/archive/crc32.h"
#include "platform/archive/zip_format.h"

namespace tamso::platform::archive {

namespace {

constexpr uint16_t kVersion20 = 20, kVersion45 = 45;
constexpr uint16_t kWriterCreatorUnix = 3;
constexpr uint16_t kFlagDescriptor = 0x8, kFlagUTF8 = 0x800;

// Whether the name needs the UTF-8 flag: valid UTF-8 with a byte above ASCII.
bool NeedsUTF8Flag(std::string_view s) {
  bool high = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    high = true;
    // The lead byte gives the sequence length, so 0xC3 means 2. A stray continuation byte such as
    // 0x80 gives 0 and fails, and the check on i + n keeps the inner loop inside the string.
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (n == 0 || c > 0xf4 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += n;
  }
  return high;
}

// Packs local time into the two MS-DOS fields, with years counted from 1980 and seconds halved.
// For 2024-03-05 10:20:30 the date is 5 + (3 << 5) + (44 << 9) = 22629 and the time is 15 + (20 <<
// 5) + (10 << 11) = 21135.
void MsDosTime(int64_t t, uint16_t& date, uint16_t& time_of_day) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  date = static_cast<uint16_t>(tm.tm_mday + ((tm.tm_mon + 1) << 5) +
                               ((tm.tm_year + 1900 - 1980) << 9));
  time_of_day = static_cast<uint16_t>(tm.tm_sec / 2 + (tm.tm_min << 5) + (tm.tm_hour << 11));
}

}  // namespace

// What Close needs for the central directory once the content itself has been streamed out.
struct ZipWriter::Entry {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t creator_version = 0;
  uint16_t reader_version = kVersion20;
  uint16_t mod_time = 0, mod_date = 0;
  uint32_t external_attrs = 0;
  std::string extra;
  uint64_t offset = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0, uncompressed = 0;
  bool dir = false;
};

// Owns one zlib stream for one entry. zlib's state points back at its z_stream, so this object has
// to stay at one address; ZipWriter holds it through a pointer.
struct ZipWriter::Deflater {
  z_stream zs{};
  Deflater() {
    // Negative window bits select raw deflate data, which zip requires, with no zlib header or
    // trailer.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  }
  ~Deflater() { deflateEnd(&zs); }
};

ZipWriter::ZipWriter(Writer& out) : out_(out) {}
ZipWriter::~ZipWriter() = default;

Status ZipWriter::Emit(std::string_view data) {
  TAMSO_TRY(out_.Write(data));
  // Advanced after a successful write, so recorded offsets match what the output accepted.
  offset_ += data.size();
  return {};
}

Status ZipWriter::CreateEntry(const ZipFileHeader& h) {
  if (closed_) return base::Error("zip: write to closed writer");
  TAMSO_TRY(FinishEntry());
  auto e = std::make_unique<Entry>();
  e->name = h.name;
  e->dir = !h.name.empty() && h.name.back() == '/';
  e->method = e->dir ? kZipStore : h.method;
  if (NeedsUTF8Flag(h.name)) e->flags |= kFlagUTF8;
  if (!e->dir) e->flags |= kFlagDescriptor;
  // The high byte names the maker's system and the low byte the format version: 3 << 8 | 20 = 788.
  // Readers use the high byte to decide how to interpret external_attrs.
  e->creator_version = static_cast<uint16_t>(kWriterCreatorUnix << 8 | kVersion20);
  // The Unix mode takes the upper 16 bits. The low byte holds MS-DOS attributes, 0x10 for a
  // directory and 0x01 for read-only, set when the owner has no write bit.
  e->external_attrs = ToUnixMode(h.mode) << 16;
  if (h.mode & kModeDir) e->external_attrs |= 0x10;
  if ((h.mode & 0200) == 0) e->external_attrs |= 0x01;
  if (h.mtime) {
    MsDosTime(*h.mtime, e->mod_date, e->mod_time);
    // Extended timestamp: modification time only.
    zipfmt::Put16(e->extra, 0x5455);
    // Payload length: one flags byte plus the four-byte time.
    zipfmt::Put16(e->extra, 5);
    e->extra.push_back(1);
    zipfmt::Put32(e->extra, static_cast<uint32_t>(*h.mtime));
  }
  // Taken before the header is emitted, so it points at the header's signature.
  e->offset = offset_;
  std::string local;
  zipfmt::Put32(local, zipfmt::kLocalSig);
  zipfmt::Put16(local, e->reader_version);
  zipfmt::Put16(local, e->flags);
  zipfmt::Put16(local, e->method);
  zipfmt::Put16(local, e->mod_time);
  zipfmt::Put16(local, e->mod_date);
  // CRC, compressed size and uncompressed size are unknown until the content has passed, and the
  // descriptor supplies them. For a directory, zero is the final value.
  zipfmt::Put32(local, 0);
  zipfmt::Put32(local, 0);
  zipfmt::Put32(local, 0);
  zipfmt::Put16(local, static_cast<uint16_t>(e->name.size()));
  zipfmt::Put16(local, static_cast<uint16_t>(e->extra.size()));
  local += e->name;
  local += e->extra;
  // The length fields above were narrowed to 16 bits, so a longer name must be refused before
  // anything is emitted.
  if (e->name.size() > zipfmt::kMax16 || e->extra.size() > zipfmt::kMax16)
    return base::Error("zip: FileHeader.Name too long");
  TAMSO_TRY(Emit(local));
  if (e->method == kZipDeflate && !e->dir) deflater_ = std::make_unique<Deflater>();
  // Set last: if the header fails to go out, no entry is open and Write refuses content.
  current_ = std::move(e);
  return {};
}

Status ZipWriter::Write(std::string_view data) {
  if (!current_) return base::Error("zip: write outside an entry");
  if (current_->dir) {
    if (data.empty()) return {};
    return base::Error("zip: write to directory");
  }
  // CRC and uncompressed size cover the caller's bytes, before compression.
  current_->crc = Crc32(current_->crc, data);
  current_->uncompressed += data.size();
  if (!deflater_) {
    current_->compressed += data.size();
    return Emit(data);
  }
  auto& zs = deflater_->zs;
  zs.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[65536];
  // zlib may hold output back, so a round can yield no bytes; FinishEntry drains the rest.
  while (zs.avail_in > 0) {
    zs.next_out = reinterpret_cast<unsigned char*>(buf);
    zs.avail_out = sizeof buf;
    deflate(&zs, Z_NO_FLUSH);
    size_t n = sizeof buf - zs.avail_out;
    current_->compressed += n;
    if (n) TAMSO_TRY(Emit(std::string_view(buf, n)));
  }
  return {};
}

Status ZipWriter::FinishEntry() {
  if (!current_) return {};
  std::unique_ptr<Entry> e = std::move(current_);
  if (deflater_) {
    auto& zs = deflater_->zs;
    char buf[65536];
    int rc;
    do {
      zs.next_in = nullptr;
      zs.avail_in = 0;
      zs.next_out = reinterpret_cast<unsigned char*>(buf);
      zs.avail_out = sizeof buf;
      // Z_OK means the buffer filled up with more still to come; Z_STREAM_END ends the loop.
      rc = deflate(&zs, Z_FINISH);
      size_t n = sizeof buf - zs.avail_out;
      e->compressed += n;
      if (n) TAMSO_TRY(Emit(std::string_view(buf, n)));
    } while (rc == Z_OK);
    deflater_.reset();
  }
  // A size equal to kMax32 also counts as too large, because Close writes that value as the marker
  // for a zip64 field.
  bool zip64 = e->compressed >= zipfmt::kMax32 || e->uncompressed >= zipfmt::kMax32;
  if (zip64) e->reader_version = kVersion45;
  if (e->flags & kFlagDescriptor) {
    std::string d;
    zipfmt::Put32(d, zipfmt::kDescriptorSig);
    zipfmt::Put32(d, e->crc);
    if (zip64) {
      zipfmt::Put64(d, e->compressed);
      zipfmt::Put64(d, e->uncompressed);
    } else {
      zipfmt::Put32(d, static_cast<uint32_t>(e->compressed));
      zipfmt::Put32(d, static_cast<uint32_t>(e->uncompressed));
    }
    TAMSO_TRY(Emit(d));
  }
  entries_.push_back(std::move(*e));
  return {};
}

Status ZipWriter::Close() {
  if (closed_) return base::Error("zip: writer closed twice");
  TAMSO_TRY(FinishEntry());
  // Set before the directory is written, so a Close that fails from here on cannot be repeated.
  closed_ = true;
  const uint64_t dir_start = offset_;
  std::string buf;
  for (auto& e : entries_) {
    bool zip64 = e.compressed >= zipfmt::kMax32 || e.uncompressed >= zipfmt::kMax32 ||
                 e.offset >= zipfmt::kMax32;
    // A copy, so the zip64 field goes into the central record alone.
    std::string extra = e.extra;
    uint32_t csize = static_cast<uint32_t>(e.compressed),
             usize = static_cast<uint32_t>(e.uncompressed), off = static_cast<uint32_t>(e.offset);
    if (zip64) {
      e.reader_version = kVersion45;
      zipfmt::Put16(extra, 0x0001);
      // Three 64-bit values of 8 bytes each, in the order the format fixes: uncompressed size,
      // compressed size, offset.
      zipfmt::Put16(extra, 24);
      zipfmt::Put64(extra, e.uncompressed);
      zipfmt::Put64(extra, e.compressed);
      zipfmt::Put64(extra, e.offset);
      csize = usize = off = zipfmt::kMax32;
    }
    zipfmt::Put32(buf, zipfmt::kCentralSig);
    zipfmt::Put16(buf, e.creator_version);
    zipfmt::Put16(buf, e.reader_version);
    zipfmt::Put16(buf, e.flags);
    zipfmt::Put16(buf, e.method);
    zipfmt::Put16(buf, e.mod_time);
    zipfmt::Put16(buf, e.mod_date);
    zipfmt::Put32(buf, e.crc);
    zipfmt::Put32(buf, csize);
    zipfmt::Put32(buf, usize);
    zipfmt::Put16(buf, static_cast<uint16_t>(e.name.size()));
    zipfmt::Put16(buf, static_cast<uint16_t>(extra.size()));
    zipfmt::Put16(buf, 0);  // comment
    zipfmt::Put16(buf, 0);  // disk
    zipfmt::Put16(buf, 0);  // internal attributes
    zipfmt::Put32(buf, e.external_attrs);
    zipfmt::Put32(buf, off);
    buf += e.name;
    buf += extra;
    // Flushing in pieces keeps a directory of many entries from piling up in memory.
    if (buf.size() >= 64 * 1024) {
      TAMSO_TRY(Emit(buf));
      buf.clear();
    }
  }
  TAMSO_TRY(Emit(buf));
  buf.clear();
  const uint64_t dir_end = offset_;
  const uint64_t records = entries_.size();
  const uint64_t size = dir_end - dir_start;
  uint64_t dir_off = dir_start;
  std::string end;
  if (records >= zipfmt::kMax16 || size >= zipfmt::kMax32 || dir_off >= zipfmt::kMax32) {
    zipfmt::Put32(end, zipfmt::kEnd64Sig);
    // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    zipfmt::Put64(end, 44);
    zipfmt::Put16(end, 45);
    zipfmt::Put16(end, 45);
    zipfmt::Put32(end, 0);
    zipfmt::Put32(end, 0);
    zipfmt::Put64(end, records);
    zipfmt::Put64(end, records);
    zipfmt::Put64(end, size);
    zipfmt::Put64(end, dir_off);
    zipfmt::Put32(end, zipfmt::kEnd64LocatorSig);
    zipfmt::Put32(end, 0);
    // The locator points at the zip64 end record, which starts where the directory ended.
    zipfmt::Put64(end, dir_end);
    zipfmt::Put32(end, 1);
  }
  zipfmt::Put32(end, zipfmt::kEndSig);
  zipfmt::Put16(end, 0);
  zipfmt::Put16(end, 0);
  // Values too large for the classic record are capped, which sends readers to the zip64 record
  // for the real ones.
  zipfmt::Put16(end, static_cast<uint16_t>(std::min<uint64_t>(records, zipfmt::kMax16)));
  zipfmt::Put16(end, static_cast<uint16_t>(std::min<uint64_t>(records, zipfmt::kMax16)));
  zipfmt::Put32(end, static_cast<uint32_t>(std::min<uint64_t>(size, zipfmt::kMax32)));
  zipfmt::Put32(end, static_cast<uint32_t>(std::min<uint64_t>(dir_off, zipfmt::kMax32)));
  zipfmt::Put16(end, 0);
  return Emit(end);
}

}  // namespace tamso::platform::archive
