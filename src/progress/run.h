// What a followed run reports beside what every engine reports: the run it
// started, where its report is, an interrupt of its wait. Data only: each
// front end's printer decides how it looks.
#pragma once

#include <cstdint>
#include <string_view>

#include "progress/sink.h"

namespace tamso::progress {

// The run a command starts, reported after its start.
struct RunStarted {
  std::string_view title;  // "Test", "Workflow"
  std::string_view id;     // of the test or workflow
  int64_t retries = 1;
};

// The run's report, known once the service named its task.
struct ReportLinked {
  std::string_view url;
};

// An end came while a run (or another interruptible wait) went on.
struct RunInterrupted {
  std::string_view noun;  // "test", "workflow", a step's noun
  bool forced = false;    // a second end: the process exits at once
};

}  // namespace tamso::progress
