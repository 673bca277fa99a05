/*
 * Builds the lookup from step id to execution order, leaving out steps without an id.
 */
#include "runinspect/report.h"

namespace tamso::runinspect {

MapIndexer IndexerFromReport(const Report& report) {
  MapIndexer indexer;
  for (const ReportStep& step : report.Steps) {
    if (!step.StepID.empty()) indexer.Set(step.StepID, step.ExecutionOrder);
  }
  return indexer;
}

}  // namespace tamso::runinspect
