/*
 * Decodes device-state captures from JSON lines and answers two questions about them: which paths
 * were captured, and what one path last looked like. parseJSONLLines builds the records on top of
 * scanLines; ListCapturedPaths and LatestStateForPath then go through ForEachKeptLine, so both
 * apply the same floor skipping, step numbering and atStep cut-off. Neither assumes that steps
 * rise from line to line. walkPlist stands apart and flattens decoded values into dotted key
 * paths.
 */
#include "runinspect/device_state.h"

#include <fmt/format.h>

#include <unordered_map>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"

namespace tamso::runinspect {

TAMSO_JSON_RECORD_FIELDS(SQLiteTableSnapshot) {
  field("schema", &Self::schema, kOptional);
  field("count", &Self::count, kOptional);
  field("cols", &Self::cols, kOptional);
  field("rows", &Self::rows, kOptional);
  field("error", &Self::error, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(SentryEnvelopeItem) {
  field("type", &Self::type);
  field("event_id", &Self::event_id, kOmitEmpty);
  field("trace_id", &Self::trace_id, kOmitEmpty);
  field("span_id", &Self::span_id, kOmitEmpty);
  field("replay_id", &Self::replay_id, kOmitEmpty);
  field("transaction", &Self::transaction, kOmitEmpty);
  field("timestamp", &Self::timestamp, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeviceStateChange) {
  field("kind", &Self::kind);
  field("size", &Self::size);
  field("mtime_ns", &Self::mtime_ns);
  field("values", &Self::values, kOptional);
  field("xml", &Self::xml, kOptional);
  field("tables", &Self::tables, kOptional);
  field("companions", &Self::companions, kOptional);
  field("items", &Self::items, kOptional);
  field("skipped", &Self::skipped, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(DeviceStateLine) {
  field("step_id", &Self::step_id);
  field("step_started_at", &Self::step_started_at, kOptional);
  field("action_seq", &Self::action_seq, kOptional);
  field("action_type", &Self::action_type, kOptional);
  field("type", &Self::type, kOptional);
  field("snapshot_id", &Self::snapshot_id, kOptional);
  field("ts", &Self::ts, kOptional);
  field("video_relative_s", &Self::video_relative_s, kOptional);
  field("changed", &Self::changed, kOptional);
  field("removed", &Self::removed, kOptional);
  field("errors", &Self::errors, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(CapturedPath) {
  field("path", &Self::path);
  field("kind", &Self::kind);
  field("key_count", &Self::key_count, kOmitEmpty);
  field("table_count", &Self::table_count, kOmitEmpty);
  field("first_seen_step", &Self::first_seen_step);
  field("last_seen_step", &Self::last_seen_step);
  field("rotated", &Self::rotated);
}

TAMSO_JSON_RECORD_FIELDS(TableSummary) {
  field("schema", &Self::schema, kOmitEmpty);
  field("row_count", &Self::row_count);
  field("column_count", &Self::column_count);
}

TAMSO_JSON_RECORD_FIELDS(PathSnapshot) {
  field("kind", &Self::kind);
  field("size", &Self::size);
  field("first_seen_step", &Self::first_seen_step);
  field("last_seen_step", &Self::last_seen_step);
  field("rotated", &Self::rotated);
  field("values", &Self::values, kOptional);
  field("tables", &Self::tables, kOptional);
}

// Either marker is enough: the reserved step id or the action type "floor". An absent action type
// compares as an empty string and so does not match.
bool DeviceStateLine::IsFloor() const {
  return step_id == kLiveFloorStepID || action_type.value_or("") == "floor";
}

bool DeviceStateLine::IsSnapshot() const {
  return type.value_or("") == "snapshot" || action_type.value_or("") == "snapshot";
}

int64_t MapIndexer::IndexFor(std::string_view step_id, int64_t fallback) const {
  auto it = steps_.find(step_id);
  return it == steps_.end() ? fallback : it->second;
}

// The position counts floor lines too, although they are not visited. With lines floor, A, B and
// an indexer that knows none of them, A gets step 2 and B step 3; atStep 2 then visits A alone. A
// line past atStep is skipped without ending the loop, because the indexer may give a later line a
// lower step.
void ForEachKeptLine(const std::vector<DeviceStateLine>& lines, const StepIndexer& indexer,
                     int64_t atStep,
                     const std::function<void(const DeviceStateLine&, int64_t step)>& visit) {
  int64_t position = 0;
  for (const DeviceStateLine& line : lines) {
    ++position;
    if (line.IsFloor()) continue;
    int64_t step = indexer.IndexFor(line.step_id, position);
    if (atStep > 0 && step > atStep) continue;
    visit(line, step);
  }
}

namespace {

// Running totals for one path. The steps are kept as minimum and maximum, whereas the first and
// last counts follow the order in which lines are visited.
struct rollup {
  std::string kind;
  int64_t key_count = 0;
  int64_t table_count = 0;
  int64_t first_step = 0;
  int64_t last_step = 0;
  int64_t first_keys = 0;
  int64_t last_keys = 0;
  int64_t first_tables = 0;
  int64_t last_tables = 0;
};

int64_t topLevelKeys(const DeviceStateChange& change) {
  return change.values ? static_cast<int64_t>(change.values->size()) : 0;
}

int64_t tableCount(const DeviceStateChange& change) {
  return change.tables ? static_cast<int64_t>(change.tables->size()) : 0;
}

}  // namespace

std::vector<CapturedPath> ListCapturedPaths(const std::vector<DeviceStateLine>& lines,
                                            const StepIndexer& indexer, int64_t atStep) {
  std::unordered_map<std::string, rollup> acc;
  // Remembers paths in order of first appearance, since iterating the unordered_map would give no
  // dependable order.
  std::vector<std::string> order;
  ForEachKeptLine(lines, indexer, atStep, [&](const DeviceStateLine& line, int64_t step) {
    if (!line.changed) return;
    for (const auto& [path, change] : *line.changed) {
      auto [it, fresh] = acc.try_emplace(path);
      rollup& r = it->second;
      if (fresh) {
        r.kind = change.kind;
        r.first_step = step;
        r.last_step = step;
        order.push_back(path);
      }
      // The kind of the latest visited line wins, and it decides below which pair of counts is
      // compared.
      r.kind = change.kind;
      r.first_step = std::min(r.first_step, step);
      r.last_step = std::max(r.last_step, step);
      if (change.kind == "plist") {
        int64_t count = topLevelKeys(change);
        if (fresh) r.first_keys = count;
        r.last_keys = count;
        r.key_count = count;
      } else if (change.kind == "sqlite") {
        int64_t count = tableCount(change);
        if (fresh) r.first_tables = count;
        r.last_tables = count;
        r.table_count = count;
      }
    }
  });
  std::vector<CapturedPath> out;
  out.reserve(order.size());
  for (const std::string& path : order) {
    const rollup& r = acc.at(path);
    CapturedPath p{path, r.kind, r.key_count, r.table_count, r.first_step, r.last_step, false};
    // Only the first and last counts matter. Key counts 3 then 5 set rotated; 3, 5, 3 do not, and
    // neither do 0 then 5, because a first count of zero gives nothing to compare with.
    if (r.kind == "plist") {
      p.rotated = r.first_keys != 0 && r.first_keys != r.last_keys;
    } else if (r.kind == "sqlite") {
      p.rotated = r.first_tables != 0 && r.first_tables != r.last_tables;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// A cheap fingerprint for comparing two captures of a path: a plist with 12 top-level keys and
// size 340 gives "plist|12|340". The modification time and the values themselves take no part, so
// an edit that keeps both count and size leaves the signature unchanged.
std::string changeSignature(const DeviceStateChange& change) {
  if (change.kind == "plist") {
    return fmt::format("{}|{}|{}", change.kind, topLevelKeys(change), change.size);
  }
  if (change.kind == "sqlite") {
    return fmt::format("{}|{}|{}", change.kind, tableCount(change), change.size);
  }
  return fmt::format("{}|{}", change.kind, change.size);
}

// Finds the lowest and highest step in one pass. On equal steps the first line supplies the
// starting signature and the last line supplies the state. For lines at steps 3, 1, 3 the
// signature comes from the second line and the snapshot from the third. Returns nullopt when no
// kept line changed the path.
std::optional<PathSnapshot> LatestStateForPath(const std::vector<DeviceStateLine>& lines,
                                               const StepIndexer& indexer, std::string_view path,
                                               int64_t atStep) {
  // Points into the caller's lines, so the payload is copied only once, after the final choice is
  // made.
  const DeviceStateChange* latest = nullptr;
  int64_t first_step = 0;
  int64_t last_step = 0;
  std::string first_signature;
  const std::string key(path);
  ForEachKeptLine(lines, indexer, atStep, [&](const DeviceStateLine& line, int64_t step) {
    if (!line.changed) return;
    auto it = line.changed->find(key);
    if (it == line.changed->end()) return;
    // Zero stands for "no step seen yet" here.
    if (first_step == 0 || step < first_step) {
      first_step = step;
      first_signature = changeSignature(it->second);
    }
    if (step >= last_step) {
      latest = &it->second;
      last_step = step;
    }
  });
  if (latest == nullptr) return std::nullopt;
  PathSnapshot snap;
  snap.kind = latest->kind;
  snap.size = latest->size;
  snap.first_seen_step = first_step;
  snap.last_seen_step = last_step;
  snap.rotated = changeSignature(*latest) != first_signature;
  if (latest->kind == "plist") {
    snap.values = latest->values;
  } else if (latest->kind == "sqlite") {
    // Rows are reduced to counts, and a missing schema, count or column list becomes "" or 0. The
    // map is set for every sqlite state, even when it is empty, so an absent map means another
    // kind.
    std::map<std::string, TableSummary> tables;
    if (latest->tables) {
      for (const auto& [name, table] : *latest->tables) {
        tables[name] = TableSummary{table.schema.value_or(""), table.count.value_or(0),
                                    table.cols ? static_cast<int64_t>(table.cols->size()) : 0};
      }
    }
    snap.tables = std::move(tables);
  }
  return snap;
}

namespace {

// Declared ahead because walkObject and walkValue call each other.
void walkValue(const std::string& key_path, const base::json::Value& value,
               const PlistVisitor& visit);

void walkObject(const base::json::Value& object, const std::string& prefix,
                const PlistVisitor& visit) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::string key_path = prefix.empty() ? it.key() : prefix + "." + it.key();
    walkValue(key_path, it.value(), visit);
  }
}

// The object {"a": {"b": [1, {"c": 2}]}} gives a.b.0 = 1 and a.b.1.c = 2. An array directly inside
// an array is not opened but handed to the visitor whole, under its index. Empty objects and
// arrays produce no visit.
void walkValue(const std::string& key_path, const base::json::Value& value,
               const PlistVisitor& visit) {
  if (value.is_object()) {
    walkObject(value, key_path, visit);
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      std::string item_path = key_path + "." + std::to_string(i);
      const base::json::Value& item = value[i];
      if (item.is_object()) {
        walkObject(item, item_path, visit);
      } else {
        visit(item_path, item);
      }
    }
  } else {
    visit(key_path, value);
  }
}

}  // namespace

void walkPlist(const base::json::Object& values, const std::string& prefix,
               const PlistVisitor& visit) {
  for (const auto& [key, value] : values) {
    std::string key_path = prefix.empty() ? key : prefix + "." + key;
    walkValue(key_path, value, visit);
  }
}

// The visitor gets views into text, so it must copy whatever it keeps. "a\r\nb\n" gives "a" and
// "b": a final newline adds no empty line, and empty text gives no visit at all.
base::Status scanLines(std::string_view text, const std::function<void(std::string_view)>& visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line =
        text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    // The reader holds a line and its terminator in a buffer of the limit.
    if (line.size() + (end == std::string_view::npos ? 0 : 1) > kMaxLineBytes) {
      return base::Error("bufio.Scanner: token too long");
    }
    // Dropped only after the length check, so the carriage return counts towards the limit just as
    // the newline does.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    pos = next;
  }
  return base::Ok();
}

ParsedLines parseJSONLLines(std::string_view text) {
  ParsedLines out;
  base::Status scanned = scanLines(text, [&](std::string_view raw) {
    std::string_view line = base::text::TrimSpace(raw);
    if (line.empty()) return;
    // A fresh record for each line keeps fields of one line from leaking into the next.
    DeviceStateLine record;
    if (base::json::DecodeInto(line, record).ok()) out.lines.push_back(std::move(record));
  });
  if (!scanned.ok()) out.error = base::Error::Wrap("scan jsonl", scanned.error());
  return out;
}

}  // namespace tamso::runinspect
