// Feeds arbitrary bytes, as an Expo manifest served through the tunnel, to the
// address rules of the manifest and its bundle, and as one address to the
// host rules. Beyond not crashing: a manifest either passes with a variant or
// fails with a stage and a detail, and a passing one names only the relay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "hotreload/diagnostics.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "expo_manifest_contract: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso::hotreload;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)manifestURLHostPort(bytes);
  (void)isLocalManifestHost(bytes);
  (void)bundleRequestPath(bytes);
  (void)validateExpoBundleURLCandidate(bytes, "relay.example.test", 8081, "ios");
  auto doc = nlohmann::json::parse(bytes, nullptr, false);
  if (doc.is_discarded()) return 0;
  for (int port : {0, 8081}) {
    auto r = validateExpoManifestContract(doc, "https://relay.example.test", port);
    if (r.Passed && r.Variant != "legacy" && r.Variant != "current") Broken("variant");
    if (!r.Passed && (r.Stage.empty() || r.Detail.empty())) Broken("failure without stage");
    if (r.Passed) {
      for (const auto& f : collectExpoManifestURLFields(doc)) {
        if (!validateExpoManifestURLCandidate(f.Value, "relay.example.test", port).empty()) {
          Broken("passed with a bad address");
        }
      }
    }
  }
  if (auto field = selectExpoBundleURLField(doc)) {
    (void)validateExpoBundleURLCandidate(field->Value, "relay.example.test", 8081, "android");
  }
  return 0;
}
