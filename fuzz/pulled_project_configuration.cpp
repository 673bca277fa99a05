// Feeds arbitrary bytes to the decoding of a pulled project configuration:
// the read answer, its configuration in the authored form and the canonical
// text that `config pull` writes. Beyond not crashing: canonical text that is
// written parses back strictly and is written the same way a second time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/projects.h"
#include "base/json/codec.h"
#include "cmd/project_config/project_configuration.h"
#include "config/authored_config.h"
#include "config/canonical_config.h"

namespace {
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "pulled_project_configuration: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto answer = tamso::base::json::Decode<tamso::api::ProjectConfigurationReadResponse>(bytes);
  if (!answer.ok() || !answer->resource) return 0;
  auto authored = tamso::cmd::authoredConfigFromAPI(answer->resource->configuration);
  if (!authored.ok()) return 0;
  auto canonical = tamso::config::MarshalCanonicalConfig(*authored);
  if (!canonical.ok()) return 0;
  auto parsed = tamso::config::ParseAuthoredConfig(*canonical);
  check(parsed.ok(), "written canonical text does not parse");
  auto again = tamso::config::MarshalCanonicalConfig(*parsed);
  check(again.ok() && *again == *canonical, "canonical text changes when written again");
  return 0;
}
