/*
 * Turns a flattened report into the summary record, and device-state lines into a list of Sentry
 * ids with the steps where they were seen. BuildSummary is a plain copy plus a few derived fields.
 * DetectTraces walks the kept lines, has envelopeItemToRecords split each envelope item into
 * records, merges records that share vendor, kind and value, and applies the vendor filter last.
 * The field lists at the top set the JSON names of these records.
 */
#include "runinspect/summary.h"

#include <unordered_map>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "runinspect/report.h"
#include "runinspect/summary_fields.h"

namespace tamso::runinspect {

// Description and reason are left out when empty, while the other fields are written even then, so
// readers can count on them.
TAMSO_JSON_RECORD_FIELDS(SummaryStep) {
  field("index", &Self::index);
  field("step_type", &Self::step_type);
  field("description", &Self::description, kOmitEmpty);
  field("status", &Self::status);
  field("status_reason", &Self::status_reason, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(Artifacts) {
  field("device_state_available", &Self::device_state_available);
  field("network_requests_available", &Self::network_requests_available);
  field("hardware_metrics_available", &Self::hardware_metrics_available);
  field("perfetto_trace_available", &Self::perfetto_trace_available);
}

TAMSO_JSON_RECORD_FIELDS(Summary) {
  declareSummaryFields(*this);
}

TAMSO_JSON_RECORD_FIELDS(TraceRecord) {
  field("vendor", &Self::vendor);
  field("kind", &Self::kind);
  field("value", &Self::value);
  field("label", &Self::label);
  field("transaction", &Self::transaction, kOmitEmpty);
  field("related", &Self::related, kOmitEmpty);
  field("first_seen_step", &Self::first_seen_step);
  field("last_seen_step", &Self::last_seen_step);
  field("first_timestamp", &Self::first_timestamp, kOmitEmpty);
  field("source", &Self::source);
}

Summary BuildSummary(const Report& report, const std::vector<IdentityField>& highlights) {
  Summary s;
  s.task_id = report.TaskID;
  s.test_id = report.TestID;
  s.test_name = report.TestName;
  s.platform = report.Platform;
  s.run_success = report.Success;
  s.duration_seconds = report.DurationSeconds;
  s.total_steps = report.TotalSteps;
  s.failed_steps = report.FailedSteps;
  for (const ReportStep& step : report.Steps) {
    s.steps.push_back(SummaryStep{step.ExecutionOrder, step.StepType, step.Description, step.Status,
                                  step.StatusReason});
    // Keeps the first failure in list order and ignores later ones. It stores the step's execution
    // order, not its position: with orders 1 passed, 4 failed and 5 failed, the result is 4.
    if (!s.failed_step_index && step.Status == "failed") s.failed_step_index = step.ExecutionOrder;
  }
  // Available means that the report has an address; nothing here checks that a download would
  // succeed.
  s.artifacts.device_state_available = !report.DeviceStateURL.empty();
  s.artifacts.network_requests_available = !report.NetworkRequestsURL.empty();
  s.artifacts.hardware_metrics_available = !report.HardwareMetricsURL.empty();
  s.artifacts.perfetto_trace_available = !report.PerfettoTraceURL.empty();
  s.identity_highlights = highlights;
  return s;
}

bool vendorAllowed(const std::vector<TraceVendor>& vendors, const TraceVendor& vendor) {
  // An empty list means no filter, not "nothing allowed".
  if (vendors.empty()) return true;
  for (const TraceVendor& v : vendors) {
    if (v == vendor) return true;
  }
  return false;
}

// One item can give two records, its own id and its trace id. Events and transactions both use the
// kind "trace", so DetectTraces can merge a trace seen in either. An item of another type, or one
// without ids, gives none.
std::vector<TraceRecord> envelopeItemToRecords(const FieldSource& source,
                                               const SentryEnvelopeItem& item) {
  std::vector<TraceRecord> out;
  auto add = [&](std::string_view kind, const std::string& value, std::string_view label) {
    TraceRecord r;
    r.vendor = std::string(kTraceVendorSentry);
    r.kind = std::string(kind);
    r.value = value;
    r.label = std::string(label);
    r.source = source;
    out.push_back(std::move(r));
  };
  if (item.type == "event") {
    if (!item.event_id.empty()) add("event", item.event_id, "Sentry event ID");
    if (!item.trace_id.empty()) add("trace", item.trace_id, "Sentry trace ID");
  } else if (item.type == "transaction") {
    if (!item.event_id.empty()) add("transaction", item.event_id, "Sentry transaction event ID");
    if (!item.trace_id.empty()) add("trace", item.trace_id, "Sentry trace ID");
  } else if (item.type == "replay_event") {
    if (!item.replay_id.empty()) add("replay", item.replay_id, "Sentry replay ID");
  }
  return out;
}

namespace {

struct acc {
  TraceRecord record;
  int64_t first_step = 0;
  int64_t last_step = 0;
};

}  // namespace

std::vector<TraceRecord> DetectTraces(const std::vector<DeviceStateLine>& lines,
                                      const StepIndexer& indexer, const TracesOptions& options) {
  std::unordered_map<std::string, acc> by_key;
  // The map has no stable order, so the keys are also listed as they first appear, which fixes the
  // order of the output.
  std::vector<std::string> order;
  ForEachKeptLine(lines, indexer, options.AtStep, [&](const DeviceStateLine& line, int64_t step) {
    if (!line.changed) return;
    for (const auto& [path, change] : *line.changed) {
      if (change.kind != "sentry_envelope" || !change.items) continue;
      FieldSource source{"sentry_envelope", path, "", "", std::nullopt};
      for (const SentryEnvelopeItem& item : *change.items) {
        std::map<std::string, std::string> related;
        if (!item.trace_id.empty()) related["trace_id"] = item.trace_id;
        if (!item.span_id.empty()) related["span_id"] = item.span_id;
        if (!item.event_id.empty()) related["event_id"] = item.event_id;
        if (!item.replay_id.empty()) related["replay_id"] = item.replay_id;
        for (TraceRecord& r : envelopeItemToRecords(source, item)) {
          r.transaction = item.transaction;
          r.related = related;
          r.first_timestamp = item.timestamp;
          if (r.value.empty()) continue;
          // The kind is part of the key, so one id seen both as an event and as a trace stays two
          // records.
          std::string key = r.vendor + "|" + r.kind + "|" + r.value;
          auto [it, fresh] = by_key.try_emplace(key);
          acc& a = it->second;
          if (fresh) {
            // The record is moved from here, so the branch must end with the continue; the merge
            // below reads r.
            a.record = std::move(r);
            a.first_step = a.last_step = step;
            order.push_back(key);
            continue;
          }
          // Lines need not come in step order. Seen at steps 4, 2 and 7, a record ends with first
          // 2 and last 7. The timestamp follows the earliest step unless the new one is empty.
          if (step < a.first_step) {
            a.first_step = step;
            if (!r.first_timestamp.empty()) a.record.first_timestamp = r.first_timestamp;
          }
          if (step > a.last_step) a.last_step = step;
          // Later sightings fill gaps but do not overwrite: the first non-empty transaction stays,
          // and try_emplace keeps a related id that is already set.
          if (a.record.transaction.empty()) a.record.transaction = r.transaction;
          for (const auto& [name, value] : r.related)
            a.record.related.try_emplace(name, value);
        }
      }
    }
  });
  std::vector<TraceRecord> out;
  for (const std::string& key : order) {
    acc& a = by_key.at(key);
    if (!vendorAllowed(options.Vendors, a.record.vendor)) continue;
    // The step range is tracked beside the record during the walk and copied in here, once it is
    // final.
    a.record.first_seen_step = a.first_step;
    a.record.last_seen_step = a.last_step;
    out.push_back(std::move(a.record));
  }
  return out;
}

}  // namespace tamso::runinspect
