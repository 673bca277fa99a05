// The ticket of a triggered rebuild and the progress events of a wait, as the
// internal rebuild protocol of `dev rebuild` writes them.
#pragma once

#include <cstdint>
#include <string>

#include "base/json/declare.h"

namespace tamso::devloop {

// The sequence of the rebuild that a caller of `dev rebuild` waits for: the
// first one the loop starts after prior, the last one it had recorded when the
// caller asked. The ticket of the trigger mode and every wait take it here.
int64_t AwaitedRebuildSequence(int64_t prior);

struct RebuildHandle {
  std::string project_dir;
  std::string context;
  int64_t baseline_sequence = 0;
  int64_t expected_sequence = 0;
  int64_t process_id = 0;
  int64_t process_started_at_nano = 0;
  std::string process_generation;
  std::string requested_at;  // RFC 3339 local time
  bool operator==(const RebuildHandle&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(RebuildHandle);

struct RebuildProgressEvent {
  int64_t sequence = 0;
  std::string status;
  std::string state;
  std::string phase;
  std::string message;
  std::string kind;
  std::string remote_job_id;
  bool operator==(const RebuildProgressEvent&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(RebuildProgressEvent);

}  // namespace tamso::devloop
