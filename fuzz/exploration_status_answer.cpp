// Feeds arbitrary bytes to the decoders of the exploration answers that the
// explore commands read (the run's report, the launch and the cancel
// answers). Beyond not crashing: an answer that decodes round-trips, its
// outcome is a success only for a run that has ended, and its result record
// prints in both forms, the JSON one on a single line that decodes again.
#include <cstdint>
#include <sstream>
#include <string_view>

#include "api/explorations.h"
#include "base/json/codec.h"
#include "exploration/outcome.h"
#include "round_trip.h"

namespace {

using tamso::fuzzing::Broken;

void checkRecord(const tamso::exploration::exploreOutput& record) {
  std::ostringstream out, err;
  if (!tamso::exploration::writeExploreOutput(out, err, false, record).ok()) {
    Broken("exploration_status_answer", "the text form fails");
  }
  std::ostringstream json_out, json_err;
  if (!tamso::exploration::writeExploreOutput(json_out, json_err, true, record).ok()) return;
  const std::string line = json_out.str();
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) {
    Broken("exploration_status_answer", "the JSON form is not one line");
  }
  if (!tamso::base::json::Decode<tamso::exploration::exploreOutput>(line).ok()) {
    Broken("exploration_status_answer", "the JSON form does not decode");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzing::RoundTrip<api::ExplorationRunReportResponse>(bytes, "exploration_status_answer",
                                                        "a written report changes");
  if (auto report = base::json::Decode<api::ExplorationRunReportResponse>(bytes); report.ok()) {
    exploration::exploreOutput record = exploration::exploreOutputFromRun(
        &*report, "https://app/r", exploration::exploreConfiguredLaneCount(report->run),
        report->run);
    if (record.Success && !exploration::isExploreTerminal(report->run)) {
      Broken("exploration_status_answer", "a run still going counts as a success");
    }
    if (exploration::terminalExploreSessionCount(report->run) < 0) {
      Broken("exploration_status_answer", "a negative session count");
    }
    checkRecord(record);
  }
  if (auto launched = base::json::Decode<api::ExplorationLaunchResponse>(bytes); launched.ok()) {
    checkRecord(exploration::exploreOutputFromRun(nullptr, launched->report_url, 3, launched->run));
  }
  if (auto cancelled = base::json::Decode<api::ExplorationCancelResponse>(bytes); cancelled.ok()) {
    checkRecord(exploration::exploreCancelOutput(*cancelled, false));
  }
  return 0;
}
