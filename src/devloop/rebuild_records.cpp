/*
 * Maps the two records to JSON, each member under its own name, and computes the sequence a caller
 * waits for.
 */
#include "devloop/rebuild_records.h"

#include "base/json/record.h"

namespace tamso::devloop {

// With 4 as the last recorded sequence the awaited one is 5; with 0 it is 1.
int64_t AwaitedRebuildSequence(int64_t prior) {
  return prior + 1;
}

TAMSO_JSON_RECORD_FIELDS(RebuildHandle) {
  field("project_dir", &Self::project_dir);
  field("context", &Self::context);
  field("baseline_sequence", &Self::baseline_sequence);
  field("expected_sequence", &Self::expected_sequence);
  field("process_id", &Self::process_id);
  // This field and the generation below may be absent from the JSON, so a reader has to accept a
  // ticket without them.
  field("process_started_at_nano", &Self::process_started_at_nano, kOmitEmpty);
  field("process_generation", &Self::process_generation, kOmitEmpty);
  field("requested_at", &Self::requested_at);
}

TAMSO_JSON_RECORD_FIELDS(RebuildProgressEvent) {
  field("sequence", &Self::sequence);
  field("status", &Self::status, kOmitEmpty);
  field("state", &Self::state, kOmitEmpty);
  field("phase", &Self::phase, kOmitEmpty);
  field("message", &Self::message, kOmitEmpty);
  field("kind", &Self::kind, kOmitEmpty);
  field("remote_job_id", &Self::remote_job_id, kOmitEmpty);
}

}  // namespace tamso::devloop
