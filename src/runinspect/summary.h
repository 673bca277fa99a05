// The run summary and the monitoring-SDK trace identifiers of a run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/declare.h"
#include "runinspect/identity.h"

namespace tamso::runinspect {

// The forward declaration is enough because BuildSummary takes the report by reference; code that
// reads its members needs the full type.
struct Report;

struct SummaryStep {
  int64_t index = 0;
  std::string step_type;
  std::string description;
  std::string status;
  std::string status_reason;
};
TAMSO_JSON_RECORD_DECLARE(SummaryStep);

struct Artifacts {
  bool device_state_available = false;
  bool network_requests_available = false;
  bool hardware_metrics_available = false;
  bool perfetto_trace_available = false;
};
TAMSO_JSON_RECORD_DECLARE(Artifacts);

struct Summary {
  std::string task_id;
  std::string test_id;
  std::string test_name;
  std::string platform;
  // Has three states, unset, false and true, so a run with no outcome stays distinct from a failed
  // one.
  std::optional<bool> run_success;
  std::optional<double> duration_seconds;
  int64_t total_steps = 0;
  int64_t failed_steps = 0;
  // Optional so that an index of 0 and no index at all stay distinct, which a plain integer
  // defaulting to 0 could not show.
  std::optional<int64_t> failed_step_index;
  std::vector<SummaryStep> steps;
  // Held by value, so declareSummaryFields takes its else branch and declares the key without
  // kOptional, even when all four flags are false.
  Artifacts artifacts;
  std::vector<IdentityField> identity_highlights;
};
TAMSO_JSON_RECORD_DECLARE(Summary);

Summary BuildSummary(const Report& report, const std::vector<IdentityField>& highlights);

// "sentry".
using TraceVendor = std::string;
// "event", "trace", "transaction", "replay".
using TraceKind = std::string;

// Comparing this view with a TraceVendor works directly, but initialising a TraceVendor from it
// needs an explicit std::string conversion.
inline constexpr std::string_view kTraceVendorSentry = "sentry";

struct TraceRecord {
  TraceVendor vendor;
  TraceKind kind;
  std::string value;
  std::string label;
  std::string transaction;
  // Holds one value per key and iterates in key order, whatever the order of insertion.
  std::map<std::string, std::string> related;
  int64_t first_seen_step = 0;
  int64_t last_seen_step = 0;
  std::string first_timestamp;
  FieldSource source;
};
TAMSO_JSON_RECORD_DECLARE(TraceRecord);

struct TracesOptions {
  int64_t AtStep = 0;
  std::vector<TraceVendor> Vendors;
};

std::vector<TraceRecord> DetectTraces(const std::vector<DeviceStateLine>& lines,
                                      const StepIndexer& indexer, const TracesOptions& options);
// An empty list allows every vendor.
bool vendorAllowed(const std::vector<TraceVendor>& vendors, const TraceVendor& vendor);
std::vector<TraceRecord> envelopeItemToRecords(const FieldSource& source,
                                               const SentryEnvelopeItem& item);

}  // namespace tamso::runinspect
