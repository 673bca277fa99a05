// A streaming zip writer: local headers with data descriptors, Unix modes
// in the external attributes, deflate or store, zip64 records when sizes,
// offsets or the entry count need them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/archive/file_mode.h"
#include "platform/archive/io.h"

namespace tamso::platform::archive {

inline constexpr uint16_t kZipStore = 0;
inline constexpr uint16_t kZipDeflate = 8;

struct ZipFileHeader {
  std::string name;  // a trailing "/" makes a directory entry (stored, no content)
  uint16_t method = kZipDeflate;
  FileMode mode = 0644;
  // Modification time in Unix seconds; absent writes no time.
  std::optional<int64_t> mtime;
};

class ZipWriter : public Writer {
 public:
  explicit ZipWriter(Writer& out);
  ~ZipWriter() override;

  // Finishes the current entry and starts a new one.
  Status CreateEntry(const ZipFileHeader& header);
  // Content of the current entry.
  Status Write(std::string_view data) override;
  // Finishes the last entry and writes the central directory.
  Status Close();

 private:
  struct Entry;
  struct Deflater;
  Status FinishEntry();
  Status Emit(std::string_view data);

  Writer& out_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
  std::unique_ptr<Entry> current_;
  std::unique_ptr<Deflater> deflater_;
  bool closed_ = false;
};

}  // namespace tamso::platform::archive
