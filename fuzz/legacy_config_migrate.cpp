// Feeds arbitrary bytes to the older-layout migration. Beyond not crashing:
// a migration either fails or gives canonical bytes that the strict parser
// takes, and its records come out finished (a disposition each, ordered,
// no path and code twice).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "config/authored_config.h"
#include "config/legacy_migration.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "legacy_config_migrate: %s\n", what);
  std::abort();
}

void Check(const base::Result<config::LegacyConfigMigrationResult>& got) {
  if (!got.ok()) return;
  auto parsed = config::ParseAuthoredConfig(got->CanonicalBytes);
  if (!parsed.ok()) Broken("migrated bytes do not parse strictly");
  if (!(*parsed == got->Authored)) Broken("the result's configuration differs from its bytes");
  std::string previous;
  std::set<std::string> seen;
  for (const auto& r : got->Omissions) {
    if (r.Disposition.empty()) Broken("a record without a disposition");
    std::string key = config::joinLegacyPath(r.Path) + '\0' + r.Code;
    if (key < previous) Broken("records out of order");
    previous = key;
    std::string unique;
    for (const auto& s : r.Path)
      unique += s + '\0';
    if (!seen.insert(unique + '\1' + r.Code).second) Broken("a path and code twice");
  }
  for (const auto& a : got->TestAliases) {
    if (!config::validatePortableLegacyTestAlias(a.Alias).ok()) Broken("a non-portable alias");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config::LegacyConfigMigrationInput input;
  input.Data.assign(reinterpret_cast<const char*>(data), size);
  input.GeneratedProjectID = "11111111-2222-4333-8444-555555555555";
  Check(config::MigrateLegacyConfigBytes(input));
  // With tables every name is settled: no lookups-required error remains.
  input.LegacyAppIDsByPlatformAndName = std::map<std::string, std::map<std::string, std::string>>{
      {"ios", {{"shop", "5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b"}}}};
  input.LegacyWorkflowIDsByName =
      std::map<std::string, std::string>{{"smoke", "c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f"}};
  auto settled = config::MigrateLegacyConfigBytes(input);
  if (!settled.ok() &&
      (base::As<config::LegacyAppLookupsRequired>(settled.error()) != nullptr ||
       base::As<config::LegacyWorkflowLookupsRequired>(settled.error()) != nullptr)) {
    Broken("lookups required although tables were given");
  }
  Check(settled);
  return 0;
}
