// One step executed in an interactive session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/worker_ws_client.h"

namespace tamso::interactive {

struct StepRecord {
  std::string ID;         // "step-<index>-<send time in Unix ns>"
  std::string BlockType;  // "manual", "validation" or "instructions"
  std::string StepType;   // the command type the step ran as
  std::string Instruction;
  int Index = 0;  // position in the recording when executed
  std::optional<bool> Success;
  std::string Error;
  int64_t Duration = 0;  // milliseconds, as the worker reports it
  std::vector<api::ActionTaken> ActionsTaken;
  std::chrono::system_clock::time_point ExecutedAt;
};

// The block type a command type is recorded under.
std::string blockTypeFor(std::string_view cmd_type);

}  // namespace tamso::interactive
