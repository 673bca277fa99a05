// Feeds arbitrary bytes to the decoders of the answers that `test versions`
// and `test duplicate` read. Beyond not crashing: an answer that decodes is
// written, decodes again and is written the same way a second time (the
// versions document is this re-encoding).
#include <cstdint>
#include <string_view>

#include "api/tests.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tamso::fuzzing::RoundTrip<tamso::api::TestVersionListResponse>(bytes, "test_versions_answer",
                                                                 "a written version list changes");
  tamso::fuzzing::RoundTrip<tamso::api::DuplicateTestResponse>(
      bytes, "test_versions_answer", "a written duplicate answer changes");
  return 0;
}
