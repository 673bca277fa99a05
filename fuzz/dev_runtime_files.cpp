// Feeds arbitrary bytes to the decoders of the files and tickets that dev
// loops and their commands share: context.json, status.json (with its build
// state and its older rebuild shape) and the rebuild ticket. Beyond not
// crashing: a document that decodes is written, decodes again and is written
// the same way a second time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/codec.h"
#include "cmd/dev_context.h"
#include "cmd/dev_status_file.h"
#include "devloop/build_status.h"
#include "devloop/rebuild_records.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "dev_runtime_files: %s\n", what);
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
  RoundTrip<tamso::cmd::DevContext>(bytes, "a written context record changes");
  RoundTrip<tamso::cmd::devStatus>(bytes, "a written status record changes");
  RoundTrip<tamso::devloop::BuildStatus>(bytes, "a written build state changes");
  RoundTrip<tamso::devloop::RebuildHandle>(bytes, "a written rebuild ticket changes");
  return 0;
}
