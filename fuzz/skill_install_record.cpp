// Feeds arbitrary bytes to the reader of a skill package's installation
// record. Beyond not crashing: an accepted record names a catalogue skill and
// lists SKILL.md, and none of its file paths can leave the package (absolute,
// "..", empty or "." elements, backslashes) or name the record itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "skillinstall/skillinstall.h"

namespace {

bool confinedPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path == ".tamso-install.json") return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = tamso::skillinstall::parseInstalledSkillState(text);
  if (!record.ok()) return 0;
  bool ok = record->SchemaVersion == 1 && tamso::skillcatalog::Get(record->Name).has_value() &&
            record->Files.count("SKILL.md") == 1;
  for (const auto& [path, hash] : record->Files)
    ok = ok && confinedPath(path) && hash.size() == 64;
  if (!ok) {
    std::fprintf(stderr, "skill_install_record: accepted a bad record\n");
    std::abort();
  }
  return 0;
}
