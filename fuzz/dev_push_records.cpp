// Feeds arbitrary bytes to the decoders that a dev loop's build-and-push
// pass reads: the saved app manifest (manifest.json) and the worker's
// install result. Beyond not crashing: a manifest that decodes is written,
// decodes again and is written the same way; an install result round-trips
// the same way.
#include <cstdint>
#include <string_view>

#include "build/manifest.h"
#include "devpush/devpush.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto manifest = tamso::build::decodeManifest(bytes); manifest.ok()) {
    auto text = tamso::build::encodeManifest(*manifest);
    if (text.ok()) {
      auto again = tamso::build::decodeManifest(*text);
      if (!again.ok())
        tamso::fuzzing::Broken("dev_push_records", "a written manifest does not decode");
      auto second = tamso::build::encodeManifest(*again);
      if (!second.ok() || *second != *text) {
        tamso::fuzzing::Broken("dev_push_records", "a written manifest changes");
      }
    }
  }
  tamso::fuzzing::RoundTrip<tamso::devpush::InstallResult>(bytes, "dev_push_records",
                                                           "a written install result changes");
  return 0;
}
