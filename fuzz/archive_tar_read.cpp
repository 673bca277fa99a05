// Reads hostile tars, gzip-compressed or not: headers, pax and long-name
// records, contents and the member validation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "build/archive_safety.h"
#include "platform/archive/gzip_reader.h"
#include "platform/archive/tar_reader.h"

namespace {

class BytesReader : public tamso::platform::archive::Reader {
 public:
  BytesReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  tamso::base::Result<size_t> Read(char* buf, size_t n) override {
    n = std::min(n, size_ - pos_);
    std::copy_n(data_ + pos_, n, buf);
    pos_ += n;
    return n;
  }
  // Lends as the staged copy does, in pieces that end anywhere.
  tamso::base::Result<std::optional<std::string_view>> Lend(size_t n) override {
    n = std::min({n, size_ - pos_, size_t{1} + pos_ % 4093});
    std::string_view got(reinterpret_cast<const char*>(data_) + pos_, n);
    pos_ += n;
    return std::optional<std::string_view>(got);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archive = tamso::platform::archive;
  BytesReader raw(data, size);
  archive::Reader* source = &raw;
  std::unique_ptr<archive::GzipReader> gz;
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    auto opened = archive::GzipReader::Open(raw);
    if (!opened.ok()) return 0;
    gz = std::move(*opened);
    source = gz.get();
  }
  {
    archive::TarReader tar(*source);
    (void)tamso::build::validateTarArchive(tar);
  }
  if (!gz) {
    // Contents taken as the extraction takes them: lent, never past the entry.
    BytesReader again(data, size);
    archive::TarReader tar(again);
    for (;;) {
      auto next = tar.Next();
      if (!next.ok() || !next->has_value()) break;
      int64_t taken = 0;
      for (;;) {
        auto lent = tar.Lend(1 << 16);
        if (!lent.ok() || !lent->has_value() || (*lent)->empty()) break;
        taken += static_cast<int64_t>((*lent)->size());
      }
      if (taken > (*next)->size) __builtin_trap();
    }
  }
  return 0;
}
