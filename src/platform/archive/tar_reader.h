// A tar reader that reports every entry as it is written: pax extended ('x')
// and GNU long-name ('L', 'K') headers are folded into the entry that follows
// them; a pax global header ('g') and every other type come back as entries
// of their own, untouched. Contents are skipped unless read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/archive/file_mode.h"
#include "platform/archive/io.h"

namespace tamso::platform::archive {

struct TarHeader {
  char typeflag = '0';
  std::string name;
  std::string linkname;
  int64_t mode = 0;  // the header's mode field as written
  int64_t size = 0;  // content bytes (0 for header-only types)
  int64_t mtime = 0;

  // The mode field's permission, set-id, sticky and type bits, with the type
  // of the type flag added.
  FileMode Mode() const;
};

class TarReader : public Reader {
 public:
  explicit TarReader(Reader& source) : source_(source) {}

  // The next entry, or nothing at the end of the archive. The rest of the
  // current entry's content is skipped first. Errors name the fault
  // ("archive/tar: invalid tar header", "unexpected EOF").
  Result<std::optional<TarHeader>> Next();

  // Content of the current entry.
  Result<size_t> Read(char* buf, size_t n) override;
  Result<std::optional<std::string_view>> Lend(size_t n) override;
  Result<std::optional<size_t>> CopyTo(int out, size_t n) override;

 private:
  Status ReadFull(char* buf, size_t n, bool* clean_eof);
  Status Skip(int64_t n);
  Result<std::string> ReadBlob(int64_t size);

  Reader& source_;
  int64_t remaining_ = 0;  // content bytes of the current entry not yet read
  int64_t padding_ = 0;    // padding after the content
  bool at_end_ = false;
  std::string skip_buf_;
};

}  // namespace tamso::platform::archive
