// The device-state artifact: one JSON line per capture, the step number of
// each line, the captured paths of a run and the latest state of one path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/value.h"

namespace tamso::runinspect {

struct SQLiteTableSnapshot {
  std::optional<std::string> schema;
  std::optional<int64_t> count;
  std::optional<std::vector<std::string>> cols;
  std::optional<std::vector<base::json::Value>> rows;
  std::optional<std::string> error;
};
TAMSO_JSON_RECORD_DECLARE(SQLiteTableSnapshot);

struct SentryEnvelopeItem {
  std::string type;
  std::string event_id;
  std::string trace_id;
  std::string span_id;
  std::string replay_id;
  std::string transaction;
  std::string timestamp;
};
TAMSO_JSON_RECORD_DECLARE(SentryEnvelopeItem);

struct DeviceStateChange {
  std::string kind;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  std::optional<base::json::Object> values;
  std::optional<std::string> xml;
  std::optional<std::map<std::string, SQLiteTableSnapshot>> tables;
  std::optional<std::vector<base::json::Object>> companions;
  std::optional<std::vector<SentryEnvelopeItem>> items;
  std::optional<std::string> skipped;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateChange);

inline constexpr std::string_view kLiveFloorStepID = "__live_floor__";

struct DeviceStateLine {
  std::string step_id;
  std::optional<double> step_started_at;
  std::optional<int64_t> action_seq;
  std::optional<std::string> action_type;
  std::optional<std::string> type;
  std::optional<std::string> snapshot_id;
  std::optional<double> ts;
  std::optional<double> video_relative_s;
  std::optional<std::map<std::string, DeviceStateChange>> changed;
  std::optional<std::vector<std::string>> removed;
  std::optional<std::vector<std::string>> errors;

  // The floor line of a live capture; every analysis skips it.
  bool IsFloor() const;
  bool IsSnapshot() const;
};
TAMSO_JSON_RECORD_DECLARE(DeviceStateLine);

// Step id to step number.
class StepIndexer {
 public:
  virtual ~StepIndexer() = default;
  virtual int64_t IndexFor(std::string_view step_id, int64_t fallback) const = 0;
};

class MapIndexer : public StepIndexer {
 public:
  MapIndexer() = default;
  explicit MapIndexer(std::map<std::string, int64_t, std::less<>> steps)
      : steps_(std::move(steps)) {}
  int64_t IndexFor(std::string_view step_id, int64_t fallback) const override;
  void Set(std::string step_id, int64_t index) { steps_[std::move(step_id)] = index; }
  size_t size() const { return steps_.size(); }

 private:
  std::map<std::string, int64_t, std::less<>> steps_;
};

struct CapturedPath {
  std::string path;
  std::string kind;
  int64_t key_count = 0;
  int64_t table_count = 0;
  int64_t first_seen_step = 0;
  int64_t last_seen_step = 0;
  bool rotated = false;
};
TAMSO_JSON_RECORD_DECLARE(CapturedPath);

struct TableSummary {
  std::string schema;
  int64_t row_count = 0;
  int64_t column_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(TableSummary);

struct PathSnapshot {
  std::string kind;
  int64_t size = 0;
  int64_t first_seen_step = 0;
  int64_t last_seen_step = 0;
  bool rotated = false;
  std::optional<base::json::Object> values;
  std::optional<std::map<std::string, TableSummary>> tables;
};
TAMSO_JSON_RECORD_DECLARE(PathSnapshot);

// Visits every kept line of the common loop: floor lines skipped, the step
// number from the indexer with the 1-based line position as fallback, lines
// past atStep (when above 0) skipped.
void ForEachKeptLine(const std::vector<DeviceStateLine>& lines, const StepIndexer& indexer,
                     int64_t atStep,
                     const std::function<void(const DeviceStateLine&, int64_t step)>& visit);

std::vector<CapturedPath> ListCapturedPaths(const std::vector<DeviceStateLine>& lines,
                                            const StepIndexer& indexer, int64_t atStep);
std::optional<PathSnapshot> LatestStateForPath(const std::vector<DeviceStateLine>& lines,
                                               const StepIndexer& indexer, std::string_view path,
                                               int64_t atStep);

std::string changeSignature(const DeviceStateChange& change);

// Walks a decoded property list; the visitor gets each leaf's dotted key path
// (list items by index) and its value.
using PlistVisitor = std::function<void(const std::string& key_path, const base::json::Value&)>;
void walkPlist(const base::json::Object& values, const std::string& prefix,
               const PlistVisitor& visit);

// Splits text into lines ("\n", a "\r" before it dropped, the last line
// without terminator) of at most kMaxLineBytes; calls visit with each. A
// longer line ends the split with an error ("token too long").
inline constexpr size_t kMaxLineBytes = 16 * 1024 * 1024;
base::Status scanLines(std::string_view text, const std::function<void(std::string_view)>& visit);

// The device-state text as records: blank lines and lines that do not decode
// are skipped; a read error ends the scan ("scan jsonl: %w") with the lines
// so far.
struct ParsedLines {
  std::vector<DeviceStateLine> lines;
  std::optional<base::Error> error;
};
ParsedLines parseJSONLLines(std::string_view text);

}  // namespace tamso::runinspect
