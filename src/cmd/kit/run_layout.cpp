#include "cmd/kit/run_layout.h"

#include <fmt/format.h>

#include "progress/run.h"
#include "ui/output.h"

namespace tamso::cmd {

void printRunStarted(const progress::RunStarted& run) {
  ui::PrintInfo(fmt::format("Running {}", run.title));
  ui::Println();
  ui::PrintInfo(fmt::format("{} ID: {}", run.title, run.id));
  if (run.retries > 1) ui::PrintInfo(fmt::format("Retries: {}", run.retries));
}

void printReportLinked(const progress::ReportLinked& report) {
  ui::PrintLink("Report", report.url);
  ui::Println();
}

void printRunInterrupted(const progress::RunInterrupted& interrupt) {
  ui::Println();
  ui::PrintWarning(interrupt.forced
                       ? fmt::format("Force exiting {}...", interrupt.noun)
                       : fmt::format("Cancelling {}... (^C again to force-exit)", interrupt.noun));
}

}  // namespace tamso::cmd
