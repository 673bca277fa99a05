// How the command line lays out what a followed run reports: the run's
// heading with its id and retries, the report link, an interrupt of the
// wait, through the output kit.
#pragma once

namespace tamso::progress {
struct RunStarted;
struct ReportLinked;
struct RunInterrupted;
}  // namespace tamso::progress

namespace tamso::cmd {

void printRunStarted(const progress::RunStarted& run);
void printReportLinked(const progress::ReportLinked& report);
void printRunInterrupted(const progress::RunInterrupted& interrupt);

}  // namespace tamso::cmd
