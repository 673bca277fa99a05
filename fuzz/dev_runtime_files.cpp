// Feeds arbitrary bytes to the decoders of the files and tickets that dev
// loops and their commands share: context.json, status.json (with its build
// state and its older rebuild shape) and the rebuild ticket. Beyond not
// crashing: a document that decodes is written, decodes again and is written
// the same way a second time.
#include <cstdint>
#include <string_view>

#include "devloop/build_status.h"
#include "devloop/dev_context.h"
#include "devloop/rebuild_records.h"
#include "devloop/status_file.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tamso::fuzzing::RoundTrip<tamso::devloop::DevContext>(bytes, "dev_runtime_files",
                                                        "a written context record changes");
  tamso::fuzzing::RoundTrip<tamso::devloop::devStatus>(bytes, "dev_runtime_files",
                                                       "a written status record changes");
  tamso::fuzzing::RoundTrip<tamso::devloop::BuildStatus>(bytes, "dev_runtime_files",
                                                         "a written build state changes");
  tamso::fuzzing::RoundTrip<tamso::devloop::RebuildHandle>(bytes, "dev_runtime_files",
                                                           "a written rebuild ticket changes");
  return 0;
}
