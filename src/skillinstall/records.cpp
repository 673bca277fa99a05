// The JSON records and the validation of an installation record's text.
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "skillinstall/paths.h"
#include "skillinstall/skillinstall.h"

namespace tamso::skillinstall {

TAMSO_JSON_RECORD_FIELDS(skillInstallEntry) {
  field("name", &Self::Name);
  field("path", &Self::Path);
  field("status", &Self::Status);
  field("reason", &Self::Reason, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(skillInstallResult) {
  field("skills", &Self::Skills);
}

TAMSO_JSON_RECORD_FIELDS(installedSkillState) {
  field("schema_version", &Self::SchemaVersion);
  field("name", &Self::Name);
  field("cli_version", &Self::CLIVersion);
  field("files", &Self::Files);
}

std::string skillFileHash(std::string_view content, unsigned mode) {
  std::string input = (mode & 0200) != 0 ? "200" : "0";
  input.push_back('\0');
  input.append(content);
  return base::Sha256Hex(input);
}

bool validPackagePath(std::string_view path) {
  if (path.empty() || !base::text::ValidUTF8(path)) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path == kInstallRecordName) return false;
  size_t start = 0;
  while (true) {
    size_t end = path.find('/', start);
    std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

namespace {

bool isHex(std::string_view s) {
  for (char c : s) {
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

}  // namespace

base::Result<installedSkillState> parseInstalledSkillState(std::string_view text) {
  auto decoded = base::json::Decode<installedSkillState>(text);
  if (!decoded.ok()) return base::Error::Wrap("invalid installation record", decoded.error());
  installedSkillState state = std::move(*decoded);
  std::optional<skillcatalog::Skill> skill = skillcatalog::Get(state.Name);
  auto skill_md = state.Files.find("SKILL.md");
  if (state.SchemaVersion != 1 || !skill || skill->Name != state.Name || state.Files.empty() ||
      skill_md == state.Files.end() || skill_md->second.empty()) {
    return base::Error("unsupported or invalid installation record");
  }
  for (const auto& [path, hash] : state.Files) {
    if (!validPackagePath(path) || hash.size() != 64) {
      return base::Error("invalid installation record file entry");
    }
    if (!isHex(hash)) return base::Error("invalid installation record file hash");
  }
  return state;
}

}  // namespace tamso::skillinstall
