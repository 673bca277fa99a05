/*
 * Reads a zip archive from a file or from memory, starting at its end. Open and FromBytes both run
 * ReadEnd, which finds the directory's place, size and entry count; ReadDirectory decodes the
 * entries from there, and OpenEntry turns one into a stream of its content. All archive bytes come
 * through ReadAt, which takes an explicit offset, so several entry streams can be read in turn
 * without disturbing each other. An entry stream refers back to its ZipReader, which must outlive
 * it and, for a file, stay open while it is read.
 */
#include "platform/archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "platform/archive/crc32.h"
#include "platform/archive/zip_format.h"
#include "platform/fs/fs.h"

namespace tamso::platform::archive {

namespace {

base::Error ErrFormat() {
  return base::Error("zip: not a valid zip file");
}

constexpr uint16_t kCreatorFAT = 0, kCreatorUnix = 3, kCreatorNTFS = 11, kCreatorVFAT = 14,
                   kCreatorMacOSX = 19;

// Stored or deflated bytes of one entry, checked at their end.
class EntryReader : public Reader {
 public:
  EntryReader(const ZipReader& zip, const ZipEntry& e, uint64_t data_off)
      : zip_(zip), e_(e), off_(data_off), left_(e.compressed_size) {
    if (e.method == kZipDeflateMethod) {
      // Negative window bits select raw deflate, as zip entries have no zlib header or trailer.
      inflateInit2(&zs_, -MAX_WBITS);
      inflating_ = true;
    }
  }
  ~EntryReader() override {
    if (inflating_) inflateEnd(&zs_);
  }

  // Size and checksum are finally checked in the call that finds no more bytes, so a caller must
  // read until 0 or an error to learn whether the content was complete.
  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0 || done_) return size_t{0};
    // The previous call returned the last inflated bytes; the final checks were left for this one.
    if (stream_end_) return Finish();
    size_t got = 0;
    if (!inflating_) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(left_, n));
      if (want > 0) {
        std::string chunk = TAMSO_TRY(zip_.ReadAt(off_, want));
        if (chunk.empty()) return base::Error("unexpected EOF");
        std::copy(chunk.begin(), chunk.end(), buf);
        off_ += chunk.size();
        left_ -= chunk.size();
        got = chunk.size();
      }
      if (got == 0) return Finish();
    } else {
      for (;;) {
        // Refilled only once inflate has used up everything, because next_in points into in_ and
        // new data would overwrite unread input.
        if (zs_.avail_in == 0 && left_ > 0) {
          size_t want = static_cast<size_t>(std::min<uint64_t>(left_, sizeof in_));
          std::string chunk = TAMSO_TRY(zip_.ReadAt(off_, want));
          if (chunk.empty()) return base::Error("unexpected EOF");
          std::copy(chunk.begin(), chunk.end(), in_);
          off_ += chunk.size();
          left_ -= chunk.size();
          zs_.next_in = reinterpret_cast<unsigned char*>(in_);
          zs_.avail_in = static_cast<uInt>(chunk.size());
        }
        zs_.next_out = reinterpret_cast<unsigned char*>(buf);
        // avail_out is a uInt, narrower than size_t on 64-bit systems, so very large buffers are
        // filled in part.
        size_t cap = std::min<size_t>(n, 1u << 30);
        zs_.avail_out = static_cast<uInt>(cap);
        int rc = inflate(&zs_, Z_NO_FLUSH);
        got = cap - zs_.avail_out;
        if (rc == Z_STREAM_END) {
          stream_end_ = true;
          if (got == 0) return Finish();
          break;
        }
        // Z_BUF_ERROR only says that no progress was possible with the present input; the loop
        // then fetches more or finds below that none is left.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return base::Error("flate: corrupt input");
        // Without output the loop goes on, since returning 0 would tell the caller that the entry
        // has ended.
        if (got > 0) break;
        if (zs_.avail_in == 0 && left_ == 0) return base::Error("unexpected EOF");
      }
    }
    read_ += got;
    // Stops as soon as the content exceeds the size in the directory, instead of inflating on to
    // the end.
    if (read_ > e_.uncompressed_size) return ErrFormat();
    crc_ = Crc32(crc_, std::string_view(buf, got));
    return got;
  }

 private:
  static constexpr uint16_t kZipDeflateMethod = 8;

  Result<size_t> Finish() {
    done_ = true;
    if (read_ != e_.uncompressed_size) return base::Error("unexpected EOF");
    // A directory checksum of 0 is compared only if flag 0x8 is set; otherwise it is taken as not
    // recorded.
    if ((e_.crc32 != 0 || (e_.flags & 0x8)) && crc_ != e_.crc32) {
      return base::Error("zip: checksum error");
    }
    return size_t{0};
  }

  const ZipReader& zip_;
  // A copy, so the caller's entry may go away while the stream is in use; zip_ is only a
  // reference.
  ZipEntry e_;
  uint64_t off_;
  uint64_t left_;
  uint64_t read_ = 0;
  uint32_t crc_ = 0;
  z_stream zs_{};
  bool inflating_ = false;
  bool stream_end_ = false;
  bool done_ = false;
  char in_[32768];
};

}  // namespace

FileMode ZipEntry::Mode() const {
  FileMode mode = 0;
  // The high byte names the system that made the entry and so decides how external_attrs is read.
  switch (creator_version >> 8) {
    case kCreatorUnix:
    case kCreatorMacOSX:
      // Unix creators keep st_mode in the upper half: 0x81a40000 gives 0100644, a regular file
      // with mode 0644.
      mode = FromUnixMode(external_attrs >> 16);
      break;
    case kCreatorNTFS:
    case kCreatorVFAT:
    case kCreatorFAT:
      // DOS attributes have no permissions, so these are made up: bit 0x10 marks a directory and
      // bit 0x01, read-only, takes the write bits away, turning 0666 into 0444.
      if (external_attrs & 0x10) {
        mode = kModeDir | 0777;
      } else {
        mode = 0666;
      }
      if (external_attrs & 0x01) mode &= ~FileMode{0222};
      break;
    default:
      break;
  }
  // A trailing slash marks a directory for every creator, including those whose attributes are not
  // understood.
  if (!name.empty() && name.back() == '/') mode |= kModeDir;
  return mode;
}

ZipReader::~ZipReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<ZipReader>> ZipReader::Open(const std::string& path) {
  std::unique_ptr<ZipReader> z(new ZipReader());
  auto fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fs::PathError("stat", path, errno);
  // From here on z owns the descriptor, and its destructor closes it if ReadEnd fails.
  z->fd_ = fd.release();
  z->path_ = path;
  z->size_ = static_cast<uint64_t>(st.st_size);
  TAMSO_TRY(z->ReadEnd());
  return z;
}

Result<std::unique_ptr<ZipReader>> ZipReader::FromBytes(std::string data) {
  std::unique_ptr<ZipReader> z(new ZipReader());
  z->in_memory_ = true;
  z->mem_ = std::move(data);
  // Taken from mem_, as data has been moved from.
  z->size_ = z->mem_.size();
  TAMSO_TRY(z->ReadEnd());
  return z;
}

Status ZipReader::Close() {
  if (fd_ >= 0) {
    int fd = fd_;
    // Cleared before closing, so that the destructor does not close the same number again after a
    // failure, when it might already belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) return fs::PathError("close", path_, errno);
  }
  return {};
}

// Returns fewer than n bytes at the end of the archive and none beyond it, without an error;
// callers compare the size they got with the size they need.
Result<std::string> ZipReader::ReadAt(uint64_t off, size_t n) const {
  if (off >= size_) return std::string();
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - off));
  if (in_memory_) return mem_.substr(static_cast<size_t>(off), n);
  if (fd_ < 0) return base::Error("zip: reader closed");
  std::string out(n, '\0');
  size_t have = 0;
  while (have < n) {
    ssize_t got = ::pread(fd_, out.data() + have, n - have, static_cast<off_t>(off + have));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fs::PathError("read", path_, errno);
    }
    // The file has become shorter since it was opened; what was read so far is returned.
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  out.resize(have);
  return out;
}

Status ZipReader::ReadEnd() {
  constexpr size_t kEndLen = 22;
  if (size_ < kEndLen) return ErrFormat();
  // The end record is 22 bytes plus a comment of up to 65535, so it must begin within this tail;
  // the extra 1024 leave room for some bytes after it.
  size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size_, 65535 + kEndLen + 1024));
  uint64_t tail_off = size_ - tail_len;
  std::string tail = TAMSO_TRY(ReadAt(tail_off, tail_len));
  if (tail.size() != tail_len) return ErrFormat();
  size_t at = std::string::npos;
  // Searches backwards from the last place where a whole record fits, so the last match wins.
  // Signature bytes that turn up by chance are passed over if their comment length would run past
  // the end.
  for (size_t i = tail.size() - kEndLen + 1; i-- > 0;) {
    if (zipfmt::Get32(tail, i) == zipfmt::kEndSig) {
      size_t comment = zipfmt::Get16(tail, i + 20);
      if (i + kEndLen + comment <= tail.size()) {
        at = i;
        break;
      }
    }
  }
  if (at == std::string::npos) return ErrFormat();
  count_ = zipfmt::Get16(tail, at + 10);
  dir_size_ = zipfmt::Get32(tail, at + 12);
  dir_offset_ = zipfmt::Get32(tail, at + 16);
  uint64_t end_off = tail_off + at;
  // A zip64 locator, if there is one, lies in the 20 bytes just before the end record and points
  // to a record with 64-bit fields, which replace the narrower values.
  if (end_off >= 20) {
    std::string loc = TAMSO_TRY(ReadAt(end_off - 20, 20));
    if (loc.size() == 20 && zipfmt::Get32(loc, 0) == zipfmt::kEnd64LocatorSig) {
      uint64_t rec_off = zipfmt::Get64(loc, 8);
      std::string rec = TAMSO_TRY(ReadAt(rec_off, 56));
      if (rec.size() != 56 || zipfmt::Get32(rec, 0) != zipfmt::kEnd64Sig) return ErrFormat();
      count_ = zipfmt::Get64(rec, 32);
      dir_size_ = zipfmt::Get64(rec, 40);
      dir_offset_ = zipfmt::Get64(rec, 48);
    }
  }
  // Written as a subtraction because the sum of offset and size could wrap around.
  if (dir_offset_ > size_ || dir_size_ > size_ - dir_offset_) return ErrFormat();
  return {};
}

Result<std::vector<ZipEntry>> ZipReader::ReadDirectory() {
  constexpr size_t kHeaderLen = 46;
  // An entry takes at least 46 bytes, so a directory of 460 can hold 10 at most. Testing this
  // first keeps a false count from reserving a huge vector.
  if (count_ > dir_size_ / kHeaderLen) return ErrFormat();
  std::vector<ZipEntry> out;
  out.reserve(static_cast<size_t>(count_));
  uint64_t off = dir_offset_;
  const uint64_t end = dir_offset_ + dir_size_;
  for (uint64_t i = 0; i < count_; ++i) {
    // off never passes end, thanks to this test and the one on var_len, so the subtraction cannot
    // wrap.
    if (end - off < kHeaderLen) return ErrFormat();
    std::string h = TAMSO_TRY(ReadAt(off, kHeaderLen));
    if (h.size() != kHeaderLen || zipfmt::Get32(h, 0) != zipfmt::kCentralSig) return ErrFormat();
    ZipEntry e;
    e.creator_version = zipfmt::Get16(h, 4);
    e.reader_version = zipfmt::Get16(h, 6);
    e.flags = zipfmt::Get16(h, 8);
    e.method = zipfmt::Get16(h, 10);
    e.mod_time = zipfmt::Get16(h, 12);
    e.mod_date = zipfmt::Get16(h, 14);
    e.crc32 = zipfmt::Get32(h, 16);
    e.compressed_size = zipfmt::Get32(h, 20);
    e.uncompressed_size = zipfmt::Get32(h, 24);
    size_t name_len = zipfmt::Get16(h, 28), extra_len = zipfmt::Get16(h, 30),
           comment_len = zipfmt::Get16(h, 32);
    e.external_attrs = zipfmt::Get32(h, 38);
    e.header_offset = zipfmt::Get32(h, 42);
    uint64_t var_len = name_len + extra_len + comment_len;
    if (end - off - kHeaderLen < var_len) return ErrFormat();
    // The comment is not read, but it is part of var_len and so stepped over below.
    std::string var = TAMSO_TRY(ReadAt(off + kHeaderLen, name_len + extra_len));
    if (var.size() != name_len + extra_len) return ErrFormat();
    e.name = var.substr(0, name_len);
    std::string_view extra = std::string_view(var).substr(name_len);
    bool need_u = e.uncompressed_size == zipfmt::kMax32,
         need_c = e.compressed_size == zipfmt::kMax32, need_o = e.header_offset == zipfmt::kMax32;
    while (extra.size() >= 4) {
      uint16_t tag = zipfmt::Get16(extra, 0), len = zipfmt::Get16(extra, 2);
      // A field that runs past the extra data ends the scan without failing the entry.
      if (extra.size() - 4 < len) break;
      std::string_view field = extra.substr(4, len);
      extra.remove_prefix(4 + len);
      if (tag != 0x0001) continue;
      size_t p = 0;
      // The zip64 field holds 8-byte values only for those header fields that are all ones, in the
      // order size, compressed size, offset. If just the offset is needed, it is the first value,
      // at p = 0.
      auto take = [&](bool need, uint64_t& v) -> bool {
        if (!need) return true;
        if (field.size() - p < 8) return false;
        v = zipfmt::Get64(field, p);
        p += 8;
        return true;
      };
      if (!take(need_u, e.uncompressed_size) || !take(need_c, e.compressed_size) ||
          !take(need_o, e.header_offset)) {
        return ErrFormat();
      }
      // A second zip64 field in the same entry then changes nothing.
      need_u = need_c = need_o = false;
    }
    off += kHeaderLen + var_len;
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::unique_ptr<Reader>> ZipReader::OpenEntry(const ZipEntry& e) {
  std::string h = TAMSO_TRY(ReadAt(e.header_offset, 30));
  if (h.size() != 30 || zipfmt::Get32(h, 0) != zipfmt::kLocalSig) return ErrFormat();
  // The name and extra lengths come from the local header, because they may differ from those in
  // the directory. The sum cannot wrap, as the 30 bytes just read prove that header_offset lies
  // within the archive.
  uint64_t data_off = e.header_offset + 30 + zipfmt::Get16(h, 26) + zipfmt::Get16(h, 28);
  // The compressed size is the directory's; a local header may leave it 0 when a descriptor
  // follows the data.
  if (data_off > size_ || e.compressed_size > size_ - data_off) return ErrFormat();
  if (e.flags & 0x1) return base::Error("zip: unsupported encryption");
  if (e.method != 0 && e.method != 8) return base::Error("zip: unsupported compression algorithm");
  return std::unique_ptr<Reader>(new EntryReader(*this, e, data_off));
}

}  // namespace tamso::platform::archive
