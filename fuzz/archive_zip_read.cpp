// Reads hostile zips: end records, central directory, every entry's content
// (bounded) and the member validation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "build/archive_safety.h"
#include "platform/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archive = tamso::platform::archive;
  auto zip = archive::ZipReader::FromBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!zip.ok()) return 0;
  std::vector<archive::ZipEntry> entries;
  (void)tamso::build::validateZipArchive(**zip, &entries);
  for (const auto& e : entries) {
    auto content = (*zip)->OpenEntry(e);
    if (!content.ok()) continue;
    (void)archive::ReadUpTo(**content, 1 << 20);
  }
  return 0;
}
