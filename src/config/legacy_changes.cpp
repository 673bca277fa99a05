#include "config/legacy_changes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/json/record.h"
#include "base/text.h"
#include "util/filename.h"

namespace tamso::config {

TAMSO_JSON_RECORD_FIELDS(LegacyConfigOmission) {
  field("code", &Self::Code);
  field("path", &Self::Path);
  field("message", &Self::Message);
  field("disposition", &Self::Disposition);
}

TAMSO_JSON_RECORD_FIELDS(LegacyTestAlias) {
  field("alias", &Self::Alias);
  field("remote_id", &Self::RemoteID);
}

std::string joinLegacyPath(const LegacyPath& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += path[i];
  }
  return out;
}

namespace {

template <class Lookup>
void sortLookups(std::vector<Lookup>& lookups) {
  std::stable_sort(lookups.begin(), lookups.end(), [](const Lookup& a, const Lookup& b) {
    return joinLegacyPath(a.Path) < joinLegacyPath(b.Path);
  });
}

ConfigError lookupCause(const LegacyPath& path) {
  ConfigError e;
  e.Stage = kStageLegacyTranslation;
  e.Code = "legacy_server_lookup_required";
  e.Path = path;
  return e;
}

}  // namespace

base::Error legacyAppLookupsRequiredError(std::vector<LegacyAppLookup> lookups) {
  sortLookups(lookups);
  LegacyPath first = lookups.empty() ? LegacyPath{} : lookups.front().Path;
  return base::Error::Of(LegacyAppLookupsRequired{std::move(lookups)},
                         lookupCause(first).ToError());
}

base::Error legacyWorkflowLookupsRequiredError(std::vector<LegacyWorkflowLookup> lookups) {
  sortLookups(lookups);
  LegacyPath first = lookups.empty() ? LegacyPath{} : lookups.front().Path;
  return base::Error::Of(LegacyWorkflowLookupsRequired{std::move(lookups)},
                         lookupCause(first).ToError());
}

void addLegacyMigrationChange(LegacyChanges& changes, std::string_view code, const LegacyPath& path,
                              std::string_view message) {
  changes.push_back(LegacyConfigOmission{std::string(code), path, std::string(message), ""});
}

std::string legacyMigrationDisposition(std::string_view code) {
  static const std::set<std::string_view> resolved = {"canonical_project_root",
                                                      "legacy_project_id_invalid",
                                                      "legacy_app_reference_resolved",
                                                      "mixed_canonical_key_preserved",
                                                      "legacy_label_filter_normalized",
                                                      "mixed_canonical_section_preserved",
                                                      "legacy_workflow_reference_resolved"};
  if (resolved.count(code) != 0) return "resolved";
  if (code == "legacy_boolean_invalid" || code == "legacy_integer_invalid") return "defaulted";
  return "omitted";
}

LegacyChanges sortedLegacyMigrationChanges(const LegacyChanges& changes) {
  // The key of de-duplication keeps segments apart; the sort key does not.
  std::map<std::string, LegacyConfigOmission> last;
  for (const LegacyConfigOmission& change : changes) {
    std::string key;
    for (size_t i = 0; i < change.Path.size(); ++i) {
      if (i > 0) key += '\0';
      key += change.Path[i];
    }
    key += '\0';
    key += change.Code;
    LegacyConfigOmission c = change;
    if (c.Disposition.empty()) c.Disposition = legacyMigrationDisposition(c.Code);
    last.insert_or_assign(std::move(key), std::move(c));
  }
  std::vector<std::pair<std::string, LegacyConfigOmission>> ordered;
  ordered.reserve(last.size());
  for (auto& [key, c] : last) {
    std::string sort_key = joinLegacyPath(c.Path);
    sort_key += '\0';
    sort_key += c.Code;
    ordered.emplace_back(std::move(sort_key), std::move(c));
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  LegacyChanges out;
  out.reserve(ordered.size());
  for (auto& [key, c] : ordered)
    out.push_back(std::move(c));
  return out;
}

base::Status validatePortableLegacyTestAlias(std::string_view alias) {
  static constexpr std::string_view reserved_chars("/\\\0<>:\"|?*", 10);
  if (alias.empty() || alias.size() > 128 || base::text::TrimSpace(alias) != alias ||
      alias.find_first_of(reserved_chars) != std::string_view::npos) {
    return base::Error("alias is not portable");
  }
  if (util::SanitizeForFilename(alias) != alias) {
    return base::Error("alias does not map to its exact CLI filename");
  }
  for (char c : alias) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Error("alias contains a control character");
    }
  }
  if (alias == "." || alias == ".." || alias.back() == '.' || alias.back() == ' ') {
    return base::Error("alias is not a portable filename");
  }
  std::string stem = base::text::ToUpper(alias.substr(0, alias.find('.')));
  bool reserved = stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL";
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
      stem[3] <= '9') {
    reserved = true;
  }
  if (reserved) return base::Error("alias uses a reserved filename");
  return base::Ok();
}

}  // namespace tamso::config
