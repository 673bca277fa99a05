/*
 * Walks a tar stream strictly forwards, one 512-byte block at a time. Next skips what is left of
 * the current entry, checks and decodes a header, and loops while it meets extended headers, whose
 * values it applies to the entry after them. It then sets remaining_ and padding_, which Read,
 * Lend and CopyTo share: each takes content from the source and lowers remaining_, so the three
 * can be mixed within an entry. A header is valid to return only once both counters describe its
 * content, since the following Next depends on them to find the next header.
 */
#include "platform/archive/tar_reader.h"

#include <cstring>
#include <map>

namespace tamso::platform::archive {

namespace {

constexpr size_t kBlock = 512;
// Skipped contents are read in pieces of this size.
constexpr int64_t kSkipBuffer = 128 * 1024;
// Largest extended header that ReadBlob accepts; the limit is tested before memory is set aside
// for it.
constexpr int64_t kMaxSpecialFileSize = 1 << 20;

base::Error ErrHeader() {
  return base::Error("archive/tar: invalid tar header");
}
base::Error ErrUnexpectedEOF() {
  return base::Error("unexpected EOF");
}

// A field that fills its whole width has no NUL, so the length is bounded by n as well.
std::string CString(const char* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != '\0')
    ++len;
  return std::string(p, len);
}

// An octal field (blanks and NULs around it ignored) or a base-256 one.
std::optional<int64_t> ParseNumeric(const char* p, size_t n) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  // The top bit of the first byte marks the base-256 form and the next bit is its sign.
  if (n > 0 && (b[0] & 0x80)) {
    // Base-256, two's complement.
    bool neg = b[0] & 0x40;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = i == 0 ? (b[0] & 0x7f) : b[i];
      // Negative values are gathered inverted and turned back at the end as -v - 1. A field of all
      // 0xff bytes gives v = 0 and so the result -1.
      if (neg) c ^= 0xff;
      if (i == 0 && neg) c &= 0x7f;
      // Tested before the shift, so a 12-byte field may have leading zero bytes but no value that
      // would lose high bits.
      if (v >> 56) return std::nullopt;
      v = (v << 8) | c;
    }
    if (v >> 63) return std::nullopt;
    return neg ? -static_cast<int64_t>(v) - 1 : static_cast<int64_t>(v);
  }
  size_t i = 0, end = n;
  while (i < end && (p[i] == ' ' || p[i] == '\0'))
    ++i;
  while (end > i && (p[end - 1] == ' ' || p[end - 1] == '\0'))
    --end;
  // A blank field counts as 0 rather than as an error.
  if (i == end) return 0;
  uint64_t v = 0;
  for (; i < end; ++i) {
    if (p[i] < '0' || p[i] > '7') return std::nullopt;
    // Refusing v of 2^60 or more before multiplying by 8 keeps the result within an int64_t.
    if (v >> 60) return std::nullopt;
    v = v * 8 + static_cast<uint64_t>(p[i] - '0');
  }
  if (v >> 63) return std::nullopt;
  return static_cast<int64_t>(v);
}

bool ChecksumOK(const char* blk) {
  auto stored = ParseNumeric(blk + 148, 8);
  if (!stored) return false;
  int64_t unsigned_sum = 0, signed_sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    // The checksum was computed with its own 8 bytes taken as blanks, so they are replaced here
    // too. Both ways of summing are accepted; they differ only for bytes of 0x80 and above, where
    // 0xe9 adds 233 unsigned and -23 signed.
    char c = (i >= 148 && i < 156) ? ' ' : blk[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == unsigned_sum || *stored == signed_sum;
}

// "%d key=value\n" records.
Result<std::map<std::string, std::string>> ParsePAX(std::string_view s) {
  std::map<std::string, std::string> out;
  while (!s.empty()) {
    size_t sp = s.find(' ');
    if (sp == std::string_view::npos || sp == 0 || sp > 20) return ErrHeader();
    uint64_t len = 0;
    for (size_t i = 0; i < sp; ++i) {
      if (s[i] < '0' || s[i] > '9') return ErrHeader();
      len = len * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    // The length counts its own digits, the blank and the newline. In "12 path=abc\n", sp is 2 and
    // the record is the 9 bytes after the blank; a length that leaves no record or passes the end
    // is refused.
    if (len <= sp + 1 || len > s.size()) return ErrHeader();
    std::string_view rec = s.substr(sp + 1, len - sp - 1);
    s.remove_prefix(len);
    if (rec.empty() || rec.back() != '\n') return ErrHeader();
    rec.remove_suffix(1);
    // The first '=' ends the key, so a value may contain more of them. It may also be empty, and a
    // repeated key keeps its last value.
    size_t eq = rec.find('=');
    if (eq == std::string_view::npos || eq == 0) return ErrHeader();
    out[std::string(rec.substr(0, eq))] = std::string(rec.substr(eq + 1));
  }
  return out;
}

// Types that carry no content blocks, whatever their size field says; Next sets their remaining_
// to 0 so that the following block is read as a header.
bool HeaderOnly(char t) {
  return t == '1' || t == '2' || t == '3' || t == '4' || t == '5' || t == '6';
}

}  // namespace

FileMode TarHeader::Mode() const {
  FileMode m = static_cast<FileMode>(mode) & 0777;
  if (mode & 04000) m |= kModeSetuid;
  if (mode & 02000) m |= kModeSetgid;
  if (mode & 01000) m |= kModeSticky;
  // The bits above 07777 must match a type exactly. The type flag's bits are then added to them
  // and do not replace them.
  switch (mode & ~int64_t{07777}) {
    case 040000:
      m |= kModeDir;
      break;
    case 010000:
      m |= kModeNamedPipe;
      break;
    case 0120000:
      m |= kModeSymlink;
      break;
    case 060000:
      m |= kModeDevice;
      break;
    case 020000:
      m |= kModeDevice | kModeCharDevice;
      break;
    case 0140000:
      m |= kModeSocket;
      break;
    default:
      break;
  }
  switch (typeflag) {
    case '2':
      m |= kModeSymlink;
      break;
    case '3':
      m |= kModeDevice | kModeCharDevice;
      break;
    case '4':
      m |= kModeDevice;
      break;
    case '5':
      m |= kModeDir;
      break;
    case '6':
      m |= kModeNamedPipe;
      break;
    default:
      break;
  }
  return m;
}

// Fills buf completely or fails. The end of the source is accepted only before the first byte and
// only if clean_eof is given; the caller sets the flag to false beforehand, as it is written only
// in that case.
Status TarReader::ReadFull(char* buf, size_t n, bool* clean_eof) {
  size_t have = 0;
  while (have < n) {
    size_t got = TAMSO_TRY(source_.Read(buf + have, n - have));
    if (got == 0) {
      if (have == 0 && clean_eof) {
        *clean_eof = true;
        return {};
      }
      return ErrUnexpectedEOF();
    }
    have += got;
  }
  return {};
}

Status TarReader::Skip(int64_t n) {
  // Padding goes through a block on the stack, contents through a buffer
  // made the first time.
  char block[kBlock];
  while (n > 0) {
    char* buf = block;
    int64_t room = static_cast<int64_t>(sizeof block);
    // At most 511 bytes of padding follow an entry, so the large buffer is made only when real
    // content is skipped.
    if (n > room) {
      if (skip_buf_.empty()) skip_buf_.resize(kSkipBuffer);
      buf = skip_buf_.data();
      room = kSkipBuffer;
    }
    size_t want = static_cast<size_t>(std::min(n, room));
    size_t got = TAMSO_TRY(source_.Read(buf, want));
    if (got == 0) return ErrUnexpectedEOF();
    n -= static_cast<int64_t>(got);
  }
  return {};
}

Result<std::string> TarReader::ReadBlob(int64_t size) {
  if (size > kMaxSpecialFileSize) return base::Error("archive/tar: header field too long");
  std::string out(static_cast<size_t>(size), '\0');
  TAMSO_TRY(ReadFull(out.data(), out.size(), nullptr));
  // The content is consumed but padding_ is kept, so the Skip at the top of Next's loop still
  // steps over the padding.
  remaining_ = 0;
  return out;
}

Result<size_t> TarReader::Read(char* buf, size_t n) {
  if (remaining_ <= 0 || n == 0) return size_t{0};
  size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(n)));
  size_t got = TAMSO_TRY(source_.Read(buf, want));
  // Content is still owed here, so the end of the source means a truncated archive and not the end
  // of the entry.
  if (got == 0) return ErrUnexpectedEOF();
  remaining_ -= static_cast<int64_t>(got);
  return got;
}

Result<std::optional<std::string_view>> TarReader::Lend(size_t n) {
  // An empty view marks the end of the content, whereas no value at all means that the source
  // cannot lend and Read has to be used.
  if (remaining_ <= 0 || n == 0) return std::optional<std::string_view>(std::string_view());
  size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(n)));
  auto lent = TAMSO_TRY(source_.Lend(want));
  if (!lent) return lent;
  if (lent->empty()) return ErrUnexpectedEOF();
  remaining_ -= static_cast<int64_t>(lent->size());
  return lent;
}

Result<std::optional<size_t>> TarReader::CopyTo(int out, size_t n) {
  if (remaining_ <= 0 || n == 0) return std::optional<size_t>();
  size_t want = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(n)));
  auto copied = TAMSO_TRY(source_.CopyTo(out, want));
  // With nothing copied remaining_ stays as it is, and a Read that follows can tell a finished
  // entry from a truncated one.
  if (copied) remaining_ -= static_cast<int64_t>(*copied);
  return copied;
}

Result<std::optional<TarHeader>> TarReader::Next() {
  if (at_end_) return std::optional<TarHeader>();
  std::map<std::string, std::string> pax;
  std::string long_name, long_link;
  bool have_long_name = false, have_long_link = false;
  char blk[kBlock];
  for (;;) {
    // On the first round this passes the rest of the previous entry, on later rounds the padding
    // of an extended header.
    TAMSO_TRY(Skip(remaining_ + padding_));
    remaining_ = padding_ = 0;

    bool eof = false;
    TAMSO_TRY(ReadFull(blk, kBlock, &eof));
    if (eof) {
      at_end_ = true;
      // An archive may stop without zero blocks, but not between an extended header and the entry
      // it belongs to.
      if (!pax.empty() || have_long_name || have_long_link) return ErrUnexpectedEOF();
      return std::optional<TarHeader>();
    }
    static const char zero[kBlock] = {};
    if (std::memcmp(blk, zero, kBlock) == 0) {
      bool eof2 = false;
      TAMSO_TRY(ReadFull(blk, kBlock, &eof2));
      at_end_ = true;
      // One zero block at the very end of the source is enough; if another block follows, it must
      // be zero too.
      if (eof2 || std::memcmp(blk, zero, kBlock) == 0) return std::optional<TarHeader>();
      return ErrHeader();
    }
    if (!ChecksumOK(blk)) return ErrHeader();

    TarHeader h;
    h.typeflag = blk[156];
    if (h.typeflag == '\0') h.typeflag = '0';
    h.name = CString(blk, 100);
    h.linkname = CString(blk + 157, 100);
    auto mode = ParseNumeric(blk + 100, 8);
    auto size = ParseNumeric(blk + 124, 12);
    auto mtime = ParseNumeric(blk + 136, 12);
    if (!mode || !size || !mtime || *size < 0) return ErrHeader();
    h.mode = *mode;
    h.size = *size;
    h.mtime = *mtime;
    // The comparison includes the NUL. GNU headers have a blank there and use the prefix area for
    // other data, which must not end up in the name.
    if (std::memcmp(blk + 257, "ustar\0", 6) == 0) {
      std::string prefix = CString(blk + 345, 155);
      if (!prefix.empty()) h.name = prefix + "/" + h.name;
    }

    remaining_ = HeaderOnly(h.typeflag) ? 0 : h.size;
    // The outer remainder turns a full block into none: 1000 bytes need 24 of padding, 1024 need
    // 0.
    padding_ = (kBlock - static_cast<int64_t>(remaining_ % kBlock)) % kBlock;

    if (h.typeflag == 'x' || h.typeflag == 'g') {
      std::string blob = TAMSO_TRY(ReadBlob(h.size));
      auto recs = TAMSO_TRY(ParsePAX(blob));
      // The records of a global header are checked for their form but not applied to later
      // entries.
      if (h.typeflag == 'g') return std::optional<TarHeader>(std::move(h));
      for (auto& [k, v] : recs)
        pax[k] = v;
      continue;
    }
    if (h.typeflag == 'L' || h.typeflag == 'K') {
      std::string blob = TAMSO_TRY(ReadBlob(h.size));
      // The stored name may end in a NUL, which does not belong to it.
      std::string value = CString(blob.data(), blob.size());
      if (h.typeflag == 'L') {
        long_name = value;
        have_long_name = true;
      } else {
        long_link = value;
        have_long_link = true;
      }
      continue;
    }

    if (auto it = pax.find("path"); it != pax.end()) h.name = it->second;
    if (auto it = pax.find("linkpath"); it != pax.end()) h.linkname = it->second;
    if (auto it = pax.find("size"); it != pax.end()) {
      int64_t dec = 0;
      // Up to 18 digits always fit an int64_t, so the sum below cannot overflow; a sign fails the
      // digit test.
      bool ok = !it->second.empty() && it->second.size() <= 18;
      for (char c : it->second) {
        if (c < '0' || c > '9')
          ok = false;
        else
          dec = dec * 10 + (c - '0');
      }
      if (!ok) return ErrHeader();
      h.size = dec;
      // The counters were set from the header's own size field, which may hold a placeholder;
      // without this Next would look for the following header in the wrong place.
      remaining_ = HeaderOnly(h.typeflag) ? 0 : h.size;
      padding_ = (kBlock - static_cast<int64_t>(remaining_ % kBlock)) % kBlock;
    }
    // Applied after the pax values, so a GNU long name wins if an entry has both.
    if (have_long_name) h.name = long_name;
    if (have_long_link) h.linkname = long_link;
    if (HeaderOnly(h.typeflag)) h.size = 0;
    return std::optional<TarHeader>(std::move(h));
  }
}

}  // namespace tamso::platform::archive
