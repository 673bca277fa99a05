// `device state`: the running app's preference files and SQLite databases on
// the session's worker, listed, snapshotted, diffed and queried.
#include <fmt/format.h>

#include <cmath>
#include <iostream>

#include "base/json/decoder.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/kit/cmd.h"
#include "device/session_manager.h"
#include "device/worker_request.h"

namespace tamso::cmd {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

// The request bodies sent to the worker, their keys in alphabetical order.
struct stateDiffRequest {
  std::string snapshot_id;
};
TAMSO_JSON_RECORD(stateDiffRequest) {
  field("snapshot_id", &Self::snapshot_id);
}

struct stateUserDefaultsRequest {
  std::string key;  // one key, or the whole file while empty
  std::string plist_path;
};
TAMSO_JSON_RECORD(stateUserDefaultsRequest) {
  field("key", &Self::key, kOmitEmpty);
  field("plist_path", &Self::plist_path);
}

struct stateSqliteRequest {
  std::string db_path;
  std::vector<std::string> params;
  std::string sql;
};
TAMSO_JSON_RECORD(stateSqliteRequest) {
  field("db_path", &Self::db_path);
  field("params", &Self::params);
  field("sql", &Self::sql);
}

// A record field of another type than expected fails the decoding.
Result<std::string> recordString(const Value& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::string();
  if (!it->is_string()) {
    return base::json::WrongKind("device state answer", key, *it, "string");
  }
  return it->get<std::string>();
}

Result<bool> recordBool(const Value& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return false;
  if (!it->is_boolean()) {
    return base::json::WrongKind("device state answer", key, *it, "bool");
  }
  return it->get<bool>();
}

Result<Value> decodeAnswer(std::string_view answer) {
  Value doc = TAMSO_TRY(base::json::Parse(answer));
  if (doc.is_null()) return Value::object();
  if (!doc.is_object()) {
    return base::json::WrongKind("device state answer", "", doc, "struct {}");
  }
  return doc;
}

// Inside the nested objects a field of another type reads as absent.
std::string looseString(const Value& v, const char* key) {
  if (!v.is_object()) return "";
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : "";
}
std::optional<double> looseNumber(const Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}
const Value* looseArray(const Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_array() ? &*it : nullptr;
}

int64_t truncated(std::optional<double> v) {
  return v ? static_cast<int64_t>(std::trunc(*v)) : 0;
}

std::string stateCompactJSON(const Value& v) {
  return base::json::Write(v).value_or("null");
}

// Go's %v of a decoded value: strings bare, the rest as JSON.
std::string defaultText(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "<nil>";
  return stateCompactJSON(v);
}

struct stateRun {
  std::unique_ptr<deviceSessionMgr> mgr;
  device::DeviceSession session;
};

Result<std::string> stateRequest(cli::Command& cmd, std::string_view path,
                                 const device::WorkerBody& body) {
  stateRun run;
  run.mgr = TAMSO_TRY(getDeviceSessionMgr(cmd));
  run.session = TAMSO_TRY(resolveSessionTarget(cmd, **run.mgr));
  return (*run.mgr)->WorkerRequestOnSession(cmd.Context(), &run.session, path, body);
}

// With --json the answer is printed as received; true when done.
bool printRaw(const cli::Command& cmd, const deviceStateOptions& opts, const std::string& answer) {
  if (!opts.json) return false;
  cmd.DocumentOut() << answer << std::flush;
  return true;
}

}  // namespace

void printDeviceStateList(const cli::Command& cmd, const Value& doc) {
  std::ostream& out = cmd.Out();
  out << "USERDEFAULTS\n";
  const Value* defaults = looseArray(doc, "userdefaults");
  if (!defaults || defaults->empty()) {
    out << "  (none)\n";
  } else {
    for (const Value& p : *defaults) {
      out << fmt::format("  {}  ({} bytes)\n", looseString(p, "path"),
                         truncated(looseNumber(p, "size")));
      std::vector<std::string> keys;
      if (const Value* k = looseArray(p, "keys")) {
        for (const Value& key : *k) {
          if (key.is_string()) keys.push_back(key.get<std::string>());
        }
      }
      if (!keys.empty()) out << fmt::format("    keys: {}\n", fmt::join(keys, ", "));
    }
  }
  out << "\nSQLITE\n";
  const Value* dbs = looseArray(doc, "sqlite");
  if (!dbs || dbs->empty()) {
    out << "  (none)\n";
  } else {
    for (const Value& db : *dbs) {
      out << fmt::format("  {}  ({} bytes)\n", looseString(db, "path"),
                         truncated(looseNumber(db, "size")));
      if (const Value* tables = looseArray(db, "tables")) {
        for (const Value& t : *tables) {
          out << fmt::format("    {}  ({} rows)\n", looseString(t, "name"),
                             truncated(looseNumber(t, "row_count")));
        }
      }
    }
  }
  if (const Value* errors = looseArray(doc, "errors"); errors && !errors->empty()) {
    out << "\nERRORS\n";
    for (const Value& e : *errors)
      out << fmt::format("  {}\n", defaultText(e));
  }
  out << std::flush;
}

void printDeviceStateDiff(const cli::Command& cmd, const Value& doc) {
  std::ostream& out = cmd.Out();
  out << fmt::format("DIFF {}..{}\n", looseString(doc, "from_snapshot_id"),
                     looseString(doc, "to_cursor"));
  auto objectOrEmpty = [&](const char* key) -> Value {
    auto it = doc.find(key);
    return it != doc.end() && it->is_object() ? *it : Value::object();
  };
  Value defaults = objectOrEmpty("userdefaults");
  Value dbs = objectOrEmpty("sqlite");
  if (defaults.empty() && dbs.empty()) {
    out << "  (no changes)\n" << std::flush;
    return;
  }
  // Objects are walked in key order.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    out << "\n" << it.key() << "\n";
    const Value& entry = it.value();
    if (!entry.is_object()) continue;
    if (auto added = entry.find("added"); added != entry.end() && added->is_object()) {
      for (auto a = added->begin(); a != added->end(); ++a) {
        out << fmt::format("  + {} = {}\n", a.key(), stateCompactJSON(a.value()));
      }
    }
    if (const Value* removed = looseArray(entry, "removed")) {
      for (const Value& r : *removed)
        out << fmt::format("  - {}\n", defaultText(r));
    }
    if (const Value* changed = looseArray(entry, "changed")) {
      for (const Value& c : *changed) {
        Value from = c.is_object() && c.contains("from") ? c["from"] : Value();
        Value to = c.is_object() && c.contains("to") ? c["to"] : Value();
        out << fmt::format("  ~ {}: {} -> {}\n", looseString(c, "key"), stateCompactJSON(from),
                           stateCompactJSON(to));
      }
    }
  }
  for (auto it = dbs.begin(); it != dbs.end(); ++it) {
    out << "\n" << it.key() << "\n";
    const Value& entry = it.value();
    if (!entry.is_object()) continue;
    if (auto tables = entry.find("tables"); tables != entry.end() && tables->is_object()) {
      for (auto t = tables->begin(); t != tables->end(); ++t) {
        std::optional<double> delta = looseNumber(t.value(), "row_count_delta");
        if (!delta) continue;
        int64_t n = truncated(delta);
        out << fmt::format("  {}: rows {}{}\n", t.key(), n >= 0 ? "+" : "", n);
      }
    }
    if (const Value* changes = looseArray(entry, "schema_changes"); changes && !changes->empty()) {
      std::vector<std::string> texts;
      for (const Value& c : *changes) {
        if (c.is_string()) texts.push_back(c.get<std::string>());
      }
      out << fmt::format("  schema changes: {}\n", fmt::join(texts, ", "));
    }
  }
  out << std::flush;
}

void printDeviceStateSqlite(const cli::Command& cmd, const Value& doc) {
  std::ostream& out = cmd.Out();
  const Value* cols = looseArray(doc, "cols");
  if (!cols || cols->empty()) {
    out << "(no columns)\n" << std::flush;
    return;
  }
  std::vector<std::string> names;
  for (const Value& c : *cols)
    names.push_back(c.is_string() ? c.get<std::string>() : stateCompactJSON(c));
  out << fmt::format("{}\n", fmt::join(names, " | "));
  out << std::string(3 * names.size() + 2, '-') << "\n";
  if (const Value* rows = looseArray(doc, "rows")) {
    for (const Value& row : *rows) {
      std::vector<std::string> cells;
      if (row.is_array()) {
        for (const Value& cell : row)
          cells.push_back(stateCompactJSON(cell));
      }
      out << fmt::format("{}\n", fmt::join(cells, " | "));
    }
  }
  if (auto t = doc.find("truncated"); t != doc.end() && t->is_boolean() && t->get<bool>()) {
    out << "(truncated \u2014 add LIMIT/OFFSET to paginate)\n";
  }
  out << std::flush;
}

base::Status runDeviceStateList(cli::Command& cmd, const std::vector<std::string>&,
                                const deviceStateOptions& opts) {
  std::string answer =
      TAMSO_TRY(stateRequest(cmd, "/device_state/list", device::WorkerBody::None()));
  if (printRaw(cmd, opts, answer)) return base::Ok();
  Value doc = TAMSO_TRY(decodeAnswer(answer));
  TAMSO_TRY(recordBool(doc, "success"));
  TAMSO_TRY(recordString(doc, "platform"));
  TAMSO_TRY(recordString(doc, "error"));
  printDeviceStateList(cmd, doc);
  return base::Ok();
}

base::Status runDeviceStateSnapshot(cli::Command& cmd, const std::vector<std::string>&,
                                    const deviceStateOptions& opts) {
  std::string answer =
      TAMSO_TRY(stateRequest(cmd, "/device_state/snapshot", device::WorkerBody::JSON("{}")));
  if (printRaw(cmd, opts, answer)) return base::Ok();
  Value doc = TAMSO_TRY(decodeAnswer(answer));
  bool success = TAMSO_TRY(recordBool(doc, "success"));
  std::string id = TAMSO_TRY(recordString(doc, "snapshot_id"));
  std::string error = TAMSO_TRY(recordString(doc, "error"));
  if (!success) return Error(fmt::format("snapshot failed: {}", error));
  cmd.Out() << id << "\n" << std::flush;
  return base::Ok();
}

base::Status runDeviceStateDiff(cli::Command& cmd, const std::vector<std::string>&,
                                const deviceStateOptions& opts) {
  const std::string& since = opts.since;
  if (base::text::TrimSpace(since).empty()) return Error("--since <snapshot_id> is required");
  std::string body = TAMSO_TRY(base::json::Encode(stateDiffRequest{.snapshot_id = since}));
  std::string answer =
      TAMSO_TRY(stateRequest(cmd, "/device_state/diff", device::WorkerBody::JSON(body)));
  if (printRaw(cmd, opts, answer)) return base::Ok();
  Value doc = TAMSO_TRY(decodeAnswer(answer));
  TAMSO_TRY(recordString(doc, "from_snapshot_id"));
  TAMSO_TRY(recordString(doc, "to_cursor"));
  std::string error = TAMSO_TRY(recordString(doc, "error"));
  if (!error.empty()) return Error(fmt::format("diff failed: {}", error));
  printDeviceStateDiff(cmd, doc);
  return base::Ok();
}

base::Status runDeviceStateUserDefaults(cli::Command& cmd, const std::vector<std::string>& args,
                                        const deviceStateOptions& opts) {
  std::string body = TAMSO_TRY(
      base::json::Encode(stateUserDefaultsRequest{.key = opts.key, .plist_path = args.at(0)}));
  std::string answer =
      TAMSO_TRY(stateRequest(cmd, "/device_state/userdefaults", device::WorkerBody::JSON(body)));
  if (printRaw(cmd, opts, answer)) return base::Ok();
  Value doc = TAMSO_TRY(decodeAnswer(answer));
  std::string error = TAMSO_TRY(recordString(doc, "error"));
  if (!error.empty()) return Error(fmt::format("userdefaults read failed: {}", error));
  // The value is re-indented with its numbers as written.
  Value exact = TAMSO_TRY(base::json::Parse(answer, {.exact_numbers = true}));
  Value value = exact.is_object() && exact.contains("value") ? exact["value"] : Value();
  cmd.DocumentOut()
      << base::json::Write(value, {.indent = true, .escape_html = false}).value_or("null") << "\n"
      << std::flush;
  return base::Ok();
}

base::Status runDeviceStateSqlite(cli::Command& cmd, const std::vector<std::string>& args,
                                  const deviceStateOptions& opts) {
  std::string sql;
  for (size_t i = 1; i < args.size(); ++i)
    sql += (i > 1 ? " " : "") + args[i];
  std::string body = TAMSO_TRY(base::json::Encode(
      stateSqliteRequest{.db_path = args.at(0), .params = opts.params, .sql = sql}));
  std::string answer =
      TAMSO_TRY(stateRequest(cmd, "/device_state/sqlite/query", device::WorkerBody::JSON(body)));
  if (printRaw(cmd, opts, answer)) return base::Ok();
  Value doc = TAMSO_TRY(decodeAnswer(answer));
  std::string error = TAMSO_TRY(recordString(doc, "error"));
  if (!error.empty()) return Error(fmt::format("sqlite query failed: {}", error));
  printDeviceStateSqlite(cmd, doc);
  return base::Ok();
}

}  // namespace tamso::cmd
