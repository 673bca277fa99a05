// The run-inspection tools: a finished run's summary, identity, captured
// on-device state and trace identifiers, read through runinspect with the
// server's service client. Failures sit in the output records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/declare.h"
#include "runinspect/device_state.h"
#include "runinspect/summary.h"

namespace tamso::mcp {

class Server;

struct GetRunSummaryInput {
  std::string task_id;
};
TAMSO_JSON_RECORD_DECLARE(GetRunSummaryInput);

// success and error, then the summary's keys at the same level; none of
// them while no summary was built.
struct GetRunSummaryOutput {
  bool success = false;
  std::string error;
  std::string task_id;
  std::string test_id;
  std::string test_name;
  std::string platform;
  std::optional<bool> run_success;
  std::optional<double> duration_seconds;
  int64_t total_steps = 0;
  int64_t failed_steps = 0;
  std::optional<int64_t> failed_step_index;
  std::vector<runinspect::SummaryStep> steps;
  std::optional<runinspect::Artifacts> artifacts;
  std::vector<runinspect::IdentityField> identity_highlights;
};
TAMSO_JSON_RECORD_DECLARE(GetRunSummaryOutput);

struct GetRunIdentityInput {
  std::string task_id;
  int64_t at_step = 0;
};
TAMSO_JSON_RECORD_DECLARE(GetRunIdentityInput);

struct GetRunIdentityOutput {
  bool success = false;
  std::string error;
  std::string task_id;
  std::optional<std::vector<runinspect::IdentityField>> identity;  // null on failure
};
TAMSO_JSON_RECORD_DECLARE(GetRunIdentityOutput);

struct GetRunStateInput {
  std::string task_id;
  std::string path;
  int64_t at_step = 0;
};
TAMSO_JSON_RECORD_DECLARE(GetRunStateInput);

struct GetRunStateOutput {
  bool success = false;
  std::string error;
  std::string task_id;
  std::string path;
  std::vector<runinspect::CapturedPath> paths;
  std::optional<runinspect::PathSnapshot> snapshot;
};
TAMSO_JSON_RECORD_DECLARE(GetRunStateOutput);

struct GetRunTracesInput {
  std::string task_id;
  int64_t at_step = 0;
  std::vector<std::string> vendors;
};
TAMSO_JSON_RECORD_DECLARE(GetRunTracesInput);

struct GetRunTracesOutput {
  bool success = false;
  std::string error;
  std::string task_id;
  std::optional<std::vector<runinspect::TraceRecord>> traces;  // null on failure
};
TAMSO_JSON_RECORD_DECLARE(GetRunTracesOutput);

GetRunSummaryOutput handleGetRunSummary(Server& server, const base::Context& ctx,
                                        const GetRunSummaryInput& in);
GetRunIdentityOutput handleGetRunIdentity(Server& server, const base::Context& ctx,
                                          const GetRunIdentityInput& in);
GetRunStateOutput handleGetRunState(Server& server, const base::Context& ctx,
                                    const GetRunStateInput& in);
GetRunTracesOutput handleGetRunTraces(Server& server, const base::Context& ctx,
                                      const GetRunTracesInput& in);

}  // namespace tamso::mcp
