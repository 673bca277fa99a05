// A zip reader driven by the central directory: the entry count is known
// from the end records before any entry is read, entries come in directory
// order with their Unix or MS-DOS attributes, and zip64 records are read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/file_mode.h"
#include "platform/archive/io.h"

namespace tamso::platform::archive {

struct ZipEntry {
  std::string name;  // as stored
  uint16_t creator_version = 0;
  uint16_t reader_version = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t mod_time = 0;
  uint16_t mod_date = 0;
  uint32_t crc32 = 0;
  uint32_t external_attrs = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t header_offset = 0;

  // The mode the entry's maker recorded: Unix attributes for Unix and macOS
  // makers, MS-DOS attributes for MS-DOS, NTFS and VFAT makers; a name
  // ending in "/" is a directory.
  FileMode Mode() const;
};

class ZipReader {
 public:
  // Opens a zip file and reads its end records (nothing else yet).
  static Result<std::unique_ptr<ZipReader>> Open(const std::string& path);
  // The same over bytes in memory.
  static Result<std::unique_ptr<ZipReader>> FromBytes(std::string data);
  ~ZipReader();

  // The number of entries the end records declare.
  uint64_t EntryCount() const { return count_; }

  // Every central-directory entry, in order.
  Result<std::vector<ZipEntry>> ReadDirectory();

  // The decompressed content of an entry (stored or deflate), checked
  // against its size and CRC-32 when the end is read.
  Result<std::unique_ptr<Reader>> OpenEntry(const ZipEntry& entry);

  Status Close();

  // Reads n bytes at off; fewer only at the end of the file.
  Result<std::string> ReadAt(uint64_t off, size_t n) const;

 private:
  ZipReader() = default;
  Status ReadEnd();

  int fd_ = -1;
  std::string path_;
  std::string mem_;
  bool in_memory_ = false;
  uint64_t size_ = 0;
  uint64_t count_ = 0;
  uint64_t dir_offset_ = 0;
  uint64_t dir_size_ = 0;
};

}  // namespace tamso::platform::archive
