// A tar writer: ustar headers, with a pax extended header in front of an
// entry whose name, link target or size does not fit them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/archive/io.h"

namespace tamso::platform::archive {

struct TarEntry {
  std::string name;
  char typeflag = '0';  // '0' file, '2' symbolic link, '5' directory
  std::string linkname;
  int64_t mode = 0644;  // permission, set-id and sticky bits
  int64_t uid = 0;
  int64_t gid = 0;
  int64_t size = 0;   // content bytes; 0 for links and directories
  int64_t mtime = 0;  // seconds since the epoch
};

class TarWriter : public Writer {
 public:
  explicit TarWriter(Writer& sink) : sink_(sink) {}

  // Starts an entry; the previous one must have received all of its content.
  Status WriteHeader(const TarEntry& entry);
  // Content of the current entry, at most its size in total.
  Status Write(std::string_view data) override;
  // Pads the last entry and writes the two zero blocks of the end.
  Status Close();

 private:
  Status FinishEntry();

  Writer& sink_;
  int64_t remaining_ = 0;
  int64_t padding_ = 0;
  bool closed_ = false;
};

}  // namespace tamso::platform::archive
