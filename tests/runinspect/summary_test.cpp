/*
 * Checks two reductions of run data built in memory: a report to its summary, and device-state
 * lines to trace records. For traces, envelope items are wrapped in lines by a helper, an indexer
 * turns step ids into numbers, and items that share a trace id end up in one record.
 */
#include "runinspect/summary.h"

#include <gtest/gtest.h>

#include "base/json/codec.h"
#include "runinspect/report.h"

namespace tamso::runinspect {
namespace {

TEST(BuildSummaryTest, FirstFailedStepAndArtifacts) {
  Report r;
  r.TaskID = "t";
  r.Steps = {{"a", 1, "x", "", "passed", ""},
             {"b", 2, "x", "", "failed", ""},
             {"c", 3, "x", "", "failed", ""}};
  Summary s = BuildSummary(r, {});
  EXPECT_EQ(s.failed_step_index, 2);
  // The status is matched with its case: "Failed" does not count, so no step index is given.
  r.Steps[1].Status = "Failed";
  r.Steps[2].Status = "Failed";
  EXPECT_FALSE(BuildSummary(r, {}).failed_step_index);
  auto json = base::json::Encode(BuildSummary(Report{}, {}));
  ASSERT_TRUE(json.ok());
  // The unset fields are left out, while the four availability flags are written even when false.
  EXPECT_EQ(*json,
            R"({"artifacts":{"device_state_available":false,"network_requests_available":false,)"
            R"("hardware_metrics_available":false,"perfetto_trace_available":false}})");
}

// Wraps the items in one change under the key "env", which comes back as the record's source path.
DeviceStateLine envelopeAt(std::string step, std::vector<SentryEnvelopeItem> items) {
  DeviceStateLine line;
  line.step_id = std::move(step);
  DeviceStateChange change;
  change.kind = "sentry_envelope";
  change.items = std::move(items);
  line.changed = std::map<std::string, DeviceStateChange>{{"env", change}};
  return line;
}

TEST(DetectTracesTest, EventItemGivesEventAndTraceRecords) {
  SentryEnvelopeItem item{"event", "e1", "t1", "", "", "", "ts"};
  MapIndexer indexer;
  auto records = DetectTraces({envelopeAt("a", {item})}, indexer, {});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, "event");
  EXPECT_EQ(records[1].kind, "trace");
  for (const TraceRecord& r : records) {
    EXPECT_EQ(r.related,
              (std::map<std::string, std::string>{{"event_id", "e1"}, {"trace_id", "t1"}}));
    EXPECT_EQ(r.source.kind, "sentry_envelope");
    EXPECT_EQ(r.source.path, "env");
  }
}

TEST(DetectTracesTest, SightingsAccumulateAndOtherItemsAreIgnored) {
  // Step b (6) is passed before step a (2), so first and last sightings must follow the indexes
  // and not the order of the input.
  MapIndexer indexer({{"a", 2}, {"b", 6}});
  SentryEnvelopeItem early{"transaction", "", "t1", "sp1", "", "", "first"};
  SentryEnvelopeItem late{"transaction", "", "t1", "sp2", "", "checkout", "later"};
  // Carries ids of its own, yet its type yields no record.
  SentryEnvelopeItem session{"session", "e9", "t9", "", "", "", ""};
  auto records =
      DetectTraces({envelopeAt("b", {late}), envelopeAt("a", {early, session})}, indexer, {});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "trace");
  EXPECT_EQ(records[0].first_seen_step, 2);
  EXPECT_EQ(records[0].last_seen_step, 6);
  EXPECT_EQ(records[0].first_timestamp, "first");
  EXPECT_EQ(records[0].transaction, "checkout");
  EXPECT_EQ(records[0].related.at("span_id"), "sp2");
  // A vendor list that names only another vendor filters out the same item.
  EXPECT_TRUE(DetectTraces({envelopeAt("a", {early})}, indexer, {.Vendors = {"datadog"}}).empty());
}

}  // namespace
}  // namespace tamso::runinspect
