/*
 * Writes a tar archive front to back, without seeking, so an entry's size must be known when
 * WriteHeader is called. WriteHeader completes the previous entry, encodes the header and sets
 * remaining_ and padding_; Write then counts remaining_ down, and FinishEntry, run by the next
 * WriteHeader or by Close, refuses an entry that is short of content and pads a complete one.
 * Values too large for their ustar fields go into pax records ahead of the header.
 */
#include "platform/archive/tar_writer.h"

#include <fmt/format.h>

#include <cstring>

namespace tamso::platform::archive {

namespace {

constexpr size_t kTarWriterBlock = 512;

// An octal field of width w (w-1 digits and a NUL); false when it does not fit.
bool PutOctal(char* field, size_t w, int64_t v) {
  if (v < 0) return false;
  std::string digits = fmt::format("{:o}", v);
  if (digits.size() > w - 1) return false;
  std::memset(field, '0', w - 1);
  std::memcpy(field + (w - 1 - digits.size()), digits.data(), digits.size());
  field[w - 1] = '\0';
  return true;
}

// Text may fill the field completely, without a NUL; the bytes after shorter text are left as they
// are, and Block has zeroed them.
bool PutText(char* field, size_t w, std::string_view v) {
  if (v.size() > w) return false;
  if (!v.empty()) std::memcpy(field, v.data(), v.size());
  return true;
}

// One pax record: "<len> key=value\n" where len counts the whole record.
std::string PaxRecord(std::string_view key, std::string_view value) {
  size_t body = key.size() + value.size() + 3;  // " ", "=", "\n"
  size_t len = body + 1;
  // The length includes its own digits, so it is raised until it agrees with itself. A body of 98
  // goes from 99 to 100, which has a third digit, and settles at 101.
  while (std::to_string(len).size() + body != len)
    len = std::to_string(len).size() + body;
  return fmt::format("{} {}={}\n", len, key, value);
}

// Splits a name into ustar prefix and name fields, if it can be.
bool SplitUstarName(std::string_view name, std::string_view* prefix, std::string_view* rest) {
  if (name.size() <= 100) {
    *prefix = {};
    *rest = name;
    return true;
  }
  // Takes the last slash that leaves a prefix of at most 155 bytes, which makes the rest as short
  // as it can be; if that rest is over 100 bytes, an earlier slash would only lengthen it. A slash
  // at index 0 is passed over, as the prefix would be empty.
  for (size_t i = std::min<size_t>(name.size() - 1, 155); i > 0; --i) {
    if (name[i] != '/') continue;
    if (name.size() - i - 1 > 100 || name.size() - i - 1 == 0) return false;
    *prefix = name.substr(0, i);
    *rest = name.substr(i + 1);
    return true;
  }
  return false;
}

std::string Block(const TarEntry& e, std::string_view name_field, std::string_view prefix,
                  std::string_view link, int64_t size, bool* fits) {
  std::string b(kTarWriterBlock, '\0');
  bool ok = PutText(&b[0], 100, name_field);
  // Failures are collected rather than returned at once, so the remaining fields are still filled
  // in.
  ok &= PutOctal(&b[100], 8, e.mode & 07777);
  ok &= PutOctal(&b[108], 8, e.uid);
  ok &= PutOctal(&b[116], 8, e.gid);
  ok &= PutOctal(&b[124], 12, size);
  ok &= PutOctal(&b[136], 12, e.mtime);
  b[156] = e.typeflag;
  ok &= PutText(&b[157], 100, link);
  // The literal is in two pieces because "\000" in one would be read as a single octal escape and
  // lose the two version digits.
  std::memcpy(&b[257],
              "ustar\0"
              "00",
              8);
  ok &= PutText(&b[345], 155, prefix);
  // The sum is taken over the finished block with its own field blank, so no other field may
  // change after this. It is at most 512 * 255, or 0377000, and so fits the six digits written
  // below.
  std::memset(&b[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : b)
    sum += c;
  PutOctal(&b[148], 7, sum);
  b[155] = ' ';
  *fits = ok;
  return b;
}

}  // namespace

Status TarWriter::FinishEntry() {
  if (remaining_ > 0) {
    return base::Error(fmt::format("archive/tar: missed writing {} bytes", remaining_));
  }
  // The sink got exactly the announced content, so the zeros bring it back to a block boundary for
  // the next header.
  if (padding_ > 0) TAMSO_TRY(sink_.Write(std::string(static_cast<size_t>(padding_), '\0')));
  padding_ = 0;
  return {};
}

Status TarWriter::WriteHeader(const TarEntry& e) {
  if (closed_) return base::Error("archive/tar: write after close");
  TAMSO_TRY(FinishEntry());
  // Name fields end at the first NUL when read, so a name containing one would come back cut
  // short.
  if (e.name.empty() || e.name.find('\0') != std::string::npos ||
      e.linkname.find('\0') != std::string::npos) {
    return base::Error("archive/tar: header field contains a NUL or is empty");
  }
  if (e.size < 0) return base::Error("archive/tar: negative size");
  // Only regular files announce content here; for other types Write accepts no bytes.
  const int64_t size = (e.typeflag == '0') ? e.size : 0;

  std::string_view prefix, rest;
  bool name_fits = SplitUstarName(e.name, &prefix, &rest);
  bool fits = false;
  // A first attempt, used as it is when everything fits. An overlong name is cut to 100 bytes, so
  // name_fits reports it and not fits.
  std::string header =
      Block(e, name_fits ? rest : std::string_view(e.name).substr(0, 100),
            name_fits ? prefix : std::string_view(),
            std::string_view(e.linkname).substr(0, std::min<size_t>(100, e.linkname.size())), size,
            &fits);
  if (!fits || !name_fits || e.linkname.size() > 100) {
    std::string records;
    if (!name_fits) records += PaxRecord("path", e.name);
    if (e.linkname.size() > 100) records += PaxRecord("linkpath", e.linkname);
    // The limit is 8589934591; a file one byte larger gets a "size" record and a 0 in the header.
    if (size > 077777777777) records += PaxRecord("size", std::to_string(size));
    if (e.mtime < 0 || e.mtime > 077777777777)
      records += PaxRecord("mtime", std::to_string(e.mtime));
    if (e.uid < 0 || e.uid > 07777777) records += PaxRecord("uid", std::to_string(e.uid));
    if (e.gid < 0 || e.gid > 07777777) records += PaxRecord("gid", std::to_string(e.gid));
    // A name that could not be split leaves rest empty, which gives "PaxHeaders/entry".
    TarEntry pax{.name = "PaxHeaders/" + std::string(rest.empty() ? "entry" : rest.substr(0, 80)),
                 .typeflag = 'x',
                 .mode = 0644};
    bool pax_fits = false;
    std::string pax_header =
        Block(pax, pax.name, {}, {}, static_cast<int64_t>(records.size()), &pax_fits);
    TAMSO_TRY(sink_.Write(pax_header));
    TAMSO_TRY(sink_.Write(records));
    size_t pad = (kTarWriterBlock - records.size() % kTarWriterBlock) % kTarWriterBlock;
    if (pad) TAMSO_TRY(sink_.Write(std::string(pad, '\0')));
    // Fields that did not fit are written as zero; readers take the pax values.
    TarEntry clamped = e;
    if (size > 077777777777) clamped.size = 0;
    if (e.mtime < 0 || e.mtime > 077777777777) clamped.mtime = 0;
    if (e.uid < 0 || e.uid > 07777777) clamped.uid = 0;
    if (e.gid < 0 || e.gid > 07777777) clamped.gid = 0;
    header =
        Block(clamped, std::string_view(e.name).substr(0, std::min<size_t>(100, e.name.size())), {},
              std::string_view(e.linkname).substr(0, std::min<size_t>(100, e.linkname.size())),
              clamped.size, &fits);
  }
  TAMSO_TRY(sink_.Write(header));
  remaining_ = size;
  padding_ = (kTarWriterBlock - size % kTarWriterBlock) % kTarWriterBlock;
  return {};
}

Status TarWriter::Write(std::string_view data) {
  // A write that is too long is refused as a whole, before any of it reaches the sink. After Close
  // remaining_ is 0, so this also stops late content.
  if (static_cast<int64_t>(data.size()) > remaining_)
    return base::Error("archive/tar: write too long");
  TAMSO_TRY(sink_.Write(data));
  remaining_ -= static_cast<int64_t>(data.size());
  return {};
}

Status TarWriter::Close() {
  if (closed_) return {};
  TAMSO_TRY(FinishEntry());
  // Set only after the last entry proved complete, so a Close that failed for missing content can
  // be repeated once the content has been written.
  closed_ = true;
  return sink_.Write(std::string(2 * kTarWriterBlock, '\0'));
}

}  // namespace tamso::platform::archive
