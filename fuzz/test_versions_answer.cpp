// Feeds arbitrary bytes to the decoders of the answers that `test versions`
// and `test duplicate` read. Beyond not crashing: an answer that decodes is
// written, decodes again and is written the same way a second time (the
// versions document is this re-encoding).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api/tests.h"
#include "base/json/codec.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "test_versions_answer: %s\n", what);
  std::abort();
}

template <class T>
void RoundTrip(std::string_view bytes, const char* what) {
  auto decoded = tamso::base::json::Decode<T>(bytes);
  if (!decoded.ok()) return;
  auto text = tamso::base::json::Encode(*decoded, tamso::base::json::kIndented);
  if (!text.ok()) return;
  auto again = tamso::base::json::Decode<T>(*text);
  if (!again.ok()) Broken(what);
  auto second = tamso::base::json::Encode(*again, tamso::base::json::kIndented);
  if (!second.ok() || *second != *text) Broken(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RoundTrip<tamso::api::TestVersionListResponse>(bytes, "a written version list changes");
  RoundTrip<tamso::api::DuplicateTestResponse>(bytes, "a written duplicate answer changes");
  return 0;
}
