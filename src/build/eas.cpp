/*
 * Decodes eas.json into a small typed config to answer questions about its profiles, but edits the
 * raw text when it has to write. LoadEASConfig reads and parses the file, and the resulting
 * EASConfig serves the profile finders and ValidateEASSimulatorProfile. Commands are scanned by
 * one helper, so extraction and replacement agree on what a profile flag is. AddTamsoBuildProfile
 * bypasses the typed config, because that holds only a few settings and writing it back would lose
 * the rest. Nothing is cached: a config loaded before that call does not show the new profile.
 */
#include "build/eas.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "build/json_text_edit.h"
#include "platform/fs/fs.h"

namespace tamso::build {

TAMSO_JSON_RECORD(EASPlatformConfig) {
  field("simulator", &Self::Simulator, kOmitEmpty);
}
TAMSO_JSON_RECORD(EASBuildProfile) {
  field("developmentClient", &Self::DevelopmentClient, kOmitEmpty);
  field("distribution", &Self::Distribution, kOmitEmpty);
  field("ios", &Self::IOS, kOptional);
}
TAMSO_JSON_RECORD(EASConfig) {
  field("build", &Self::Build);
}

namespace fs = platform::fs;

namespace {

bool BuildsForSimulator(const EASBuildProfile& profile) {
  return profile.IOS && profile.IOS->Simulator;
}

// A fixed ASCII set, independent of the locale; a vertical tab counts as part of a name.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// One match of "--profile", white space and a run of other characters.
struct ProfileFlag {
  size_t begin = 0;       // of "--profile"
  size_t name_begin = 0;  // of the captured name
  size_t end = 0;
};

// Searches from the given offset and returns offsets into the whole string. In "eas build
// --profile dev --local" the flag begins at 10, the name at 20, and the end is 23.
std::optional<ProfileFlag> FindProfileFlag(std::string_view s, size_t from) {
  constexpr std::string_view kFlag = "--profile";
  for (size_t at = s.find(kFlag, from); at != std::string_view::npos; at = s.find(kFlag, at + 1)) {
    size_t i = at + kFlag.size();
    size_t space = i;
    while (i < s.size() && IsSpace(s[i]))
      ++i;
    // Without white space this is another spelling, such as "--profile=dev" or "--profiles x"; the
    // search goes on one character later.
    if (i == space) continue;
    size_t name = i;
    while (i < s.size() && !IsSpace(s[i]))
      ++i;
    if (i == name) continue;
    return ProfileFlag{at, name, i};
  }
  return std::nullopt;
}

// The error keeps errno from the failed open, which is how LoadEASConfig can tell a missing file
// from an unreadable one.
base::Result<std::string> ReadEASJSON(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fs::PathError("open", path, errno);
  fs::Fd file(fd);
  return fs::ReadAll(file.get(), SIZE_MAX, path);
}

// The compact profile: a development client for the simulator, extending
// the given profile.
base::Result<std::string> TamsoBuildProfileJSON(std::string_view extends) {
  // The writer quotes and escapes the name, so a quotation mark in it cannot break the JSON.
  base::json::Writer w;
  w.BeginObject();
  w.Key("developmentClient");
  w.Bool(true);
  w.Key("distribution");
  w.String("internal");
  w.Key("extends");
  w.String(extends);
  w.Key("ios");
  w.BeginObject();
  w.Key("simulator");
  w.Bool(true);
  w.EndObject();
  w.EndObject();
  return std::move(w).Finish(base::json::kCompact);
}

}  // namespace

// An unknown name and a device-only profile both give false; callers that must tell them apart
// look in Build first.
bool EASConfig::IsSimulatorProfile(std::string_view name) const {
  auto it = Build.find(std::string(name));
  return it != Build.end() && BuildsForSimulator(it->second);
}

std::vector<std::string> EASConfig::FindSimulatorProfiles() const {
  std::vector<std::string> names;
  for (const auto& [name, profile] : Build) {
    if (BuildsForSimulator(profile)) names.push_back(name);
  }
  return names;
}

std::string EASConfig::FindDevSimulatorProfile() const {
  // These two names win by name alone, even when the profile is not marked as a development
  // client. They still have to build for the simulator.
  for (const char* name : {"development", "development-simulator"}) {
    if (IsSimulatorProfile(name)) return name;
  }
  for (const auto& [name, profile] : Build) {
    if (profile.DevelopmentClient && BuildsForSimulator(profile)) return name;
  }
  auto all = FindSimulatorProfiles();
  return all.empty() ? "" : all.front();
}

std::string EASConfig::FindCISimulatorProfile() const {
  if (IsSimulatorProfile("preview")) return "preview";
  for (const auto& [name, profile] : Build) {
    if (!profile.DevelopmentClient && BuildsForSimulator(profile)) return name;
  }
  // Reached only when every simulator profile is a development client, or there is none.
  auto all = FindSimulatorProfiles();
  return all.empty() ? "" : all.front();
}

base::Result<std::optional<EASConfig>> LoadEASConfig(const std::string& dir) {
  auto text = ReadEASJSON(dir + "/eas.json");
  if (!text.ok()) {
    if (fs::IsNotExist(text.error())) return std::optional<EASConfig>();
    return base::Error::Wrap("failed to read eas.json", text.error());
  }
  // A parse error is returned as it is, since parseEASConfig has already labelled it.
  return std::optional<EASConfig>(TAMSO_TRY(parseEASConfig(*text)));
}

base::Result<EASConfig> parseEASConfig(std::string_view text) {
  auto config = base::json::Decode<EASConfig>(text);
  if (!config.ok()) return base::Error::Wrap("failed to parse eas.json", config.error());
  return std::move(*config);
}

std::string ExtractProfileFromCommand(std::string_view command) {
  auto flag = FindProfileFlag(command, 0);
  if (!flag) return "";
  return std::string(command.substr(flag->name_begin, flag->end - flag->name_begin));
}

std::string ReplaceProfileInCommand(std::string_view command, std::string_view profile) {
  std::string out;
  // End of the part of the command already handled. The search runs over the input and not the
  // output, so a new name that itself contains the flag is not replaced again. With "z", "a
  // --profile  x b" becomes "a --profile z b".
  size_t copied = 0;
  for (auto flag = FindProfileFlag(command, 0); flag; flag = FindProfileFlag(command, flag->end)) {
    out.append(command.substr(copied, flag->begin - copied));
    out += "--profile ";
    out.append(profile);
    copied = flag->end;
  }
  out.append(command.substr(copied));
  return out;
}

// Only a profile that is present and does not build for the simulator is invalid. A missing
// config, a command without a profile and an unknown profile all pass, the first and last with a
// flag that says so.
SimulatorValidationResult ValidateEASSimulatorProfile(const std::optional<EASConfig>& config,
                                                      std::string_view command) {
  SimulatorValidationResult result;
  if (!config) {
    result.Valid = true;
    result.NoEASConfig = true;
    return result;
  }
  std::string name = ExtractProfileFromCommand(command);
  if (name.empty()) {
    result.Valid = true;
    return result;
  }
  result.ProfileName = name;
  if (config->Build.count(name) == 0) {
    result.Valid = true;
    result.ProfileNotFound = true;
    return result;
  }
  if (config->IsSimulatorProfile(name)) {
    result.Valid = true;
    return result;
  }
  // Valid is still false here. The list is empty when the config has no simulator profile at all.
  result.Alternatives = config->FindSimulatorProfiles();
  return result;
}

base::Status AddTamsoBuildProfile(const std::string& dir, std::string_view extends) {
  std::string path = dir + "/eas.json";
  auto text = ReadEASJSON(path);
  if (!text.ok()) return base::Error::Wrap("failed to read eas.json", text.error());
  // Checked before the text helpers run, so that they work on well-formed JSON. Everything up to
  // ReplaceFile happens in memory, and an earlier error leaves the file untouched.
  if (!base::json::Validate(*text).ok()) return base::Error("eas.json is not valid JSON");
  if (!hasTopLevelMember(*text, "build")) return base::Error("eas.json has no build section");

  auto profile = TamsoBuildProfileJSON(extends);
  if (!profile.ok()) return base::Error::Wrap("failed to marshal profile", profile.error());
  auto updated = setNestedMember(*text, "build", kTamsoBuildProfile, *profile);
  if (!updated.ok()) return base::Error::Wrap("failed to update eas.json", updated.error());

  // The file a link points at is the one replaced, as a plain write would.
  std::string target = path;
  if (char resolved[PATH_MAX]; ::realpath(path.c_str(), resolved) != nullptr) target = resolved;
  mode_t perm = 0644;
  // The mask drops the file-type bits: a mode of 0100600 gives 0600. The default of 0644 stays
  // only when stat fails.
  if (struct stat st; ::stat(target.c_str(), &st) == 0) perm = st.st_mode & 07777;
  return fs::ReplaceFile(target, *updated, fs::WriteOptions{.perm = perm});
}

bool IsIOSPlatformKey(std::string_view key) {
  return base::text::ToLower(base::text::TrimSpace(key)).find("ios") != std::string::npos;
}

}  // namespace tamso::build
