// `device state` through the binary: the worker routes and bodies, raw JSON,
// and the text printers of list, snapshot, diff, userdefaults and sqlite.
#include <nlohmann/json.hpp>

#include "device_worker_fixture.h"

namespace tamso::harness {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

// Runs the built command line against a scripted worker and compares its output, exit status and
// the request it sent. A test starts a session, sets the worker's answer for one route, runs a
// subcommand through the State helper, and then reads the last recorded call. A later Set for a
// route replaces the earlier answer, so the order of Set and State inside a test matters. Answers
// are given as raw text where the exact bytes count, and as built JSON elsewhere.
class DeviceStateTest : public DeviceWorkerTest {
 protected:
  // The argument list is taken by value, so the two leading words are put in front of a copy and
  // the caller passes just what follows `device state`.
  RunResult State(std::vector<std::string> args) {
    args.insert(args.begin(), {"device", "state"});
    return run(args);
  }
};

TEST_F(DeviceStateTest, ListPrintsWhatTheContainerHolds) {
  Start(1);
  // Both sections are present but empty, and the printer still writes their headings with "(none)"
  // below each.
  worker_.Set(
      "device_state/list",
      Reply::Json({{"success", true}, {"userdefaults", json::array()}, {"sqlite", json::array()}}));
  RunResult empty = State({"list"});
  ASSERT_EQ(empty.exit_code, 0) << empty.Describe();
  EXPECT_EQ(empty.out, "USERDEFAULTS\n  (none)\n\nSQLITE\n  (none)\n");
  EXPECT_EQ(worker_.Calls().back().method, "GET");

  // Raw text keeps the details that matter here: a fractional size, keys that are not strings, and
  // success false beside usable data.
  std::string raw =
      R"({"success":false,"userdefaults":[{"path":"Library/Preferences/a.plist","size":1536.9,"keys":["k1",2,"k2"]},)"
      R"({"path":"b.plist","size":10,"keys":[1,2]}],)"
      R"("sqlite":[{"path":"Documents/app.db","size":4096,"tables":[{"name":"users","row_count":3}]}],)"
      R"("errors":["cannot read c.plist"]})";
  worker_.Set("device_state/list", Reply::Text(raw, 200, "application/json"));
  RunResult full = State({"list"});
  ASSERT_EQ(full.exit_code, 0) << full.Describe();
  // The size 1536.9 is cut to 1536, not rounded to 1537. The key 2 is skipped, and b.plist, whose
  // keys are both numbers, gets no "keys:" line at all. The reported error is printed as a last
  // section and the exit status stays 0 despite success being false.
  EXPECT_EQ(full.out,
            "USERDEFAULTS\n  Library/Preferences/a.plist  (1536 bytes)\n    keys: k1, k2\n"
            "  b.plist  (10 bytes)\n\nSQLITE\n  Documents/app.db  (4096 bytes)\n"
            "    users  (3 rows)\n\nERRORS\n  cannot read c.plist\n");
  RunResult asJSON = State({"list", "--json"});
  // JSON mode passes the worker's bytes through unchanged, without even a newline added at the
  // end.
  EXPECT_EQ(asJSON.out, raw);
}

TEST_F(DeviceStateTest, SnapshotAndDiff) {
  Start(1);
  worker_.Set("device_state/snapshot", Reply::Json({{"success", true}, {"snapshot_id", "4823"}}));
  RunResult snap = State({"snapshot"});
  ASSERT_EQ(snap.exit_code, 0) << snap.Describe();
  EXPECT_EQ(snap.out, "4823\n");
  // The snapshot request carries an empty JSON object, not an empty body.
  EXPECT_EQ(worker_.Calls().back().body(), json::object());
  // With no error text in the answer, the message ends right after the colon and space, and the
  // exit status is still 1.
  worker_.Set("device_state/snapshot", Reply::Json({{"success", false}}));
  RunResult failed = State({"snapshot"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: snapshot failed: \n"));

  // One answer covers the three kinds of preference change, a file with nothing in it, and row
  // deltas that are negative, zero and not a number.
  worker_.Set("device_state/diff",
              Reply::Json({{"success", true},
                           {"from_snapshot_id", "4823"},
                           {"to_cursor", "4900"},
                           {"userdefaults",
                            {{"a.plist",
                              {{"added", {{"token", "abc"}}},
                               {"removed", {"old"}},
                               {"changed", {{{"key", "n"}, {"from", 1}, {"to", 2}}}}}},
                             {"b.plist", {{"added", json::object()}, {"removed", json::array()}}}}},
                           {"sqlite",
                            {{"app.db",
                              {{"tables",
                                {{"users", {{"row_count_delta", -3}}},
                                 {"items", {{"row_count_delta", 0}}},
                                 {"logs", {{"row_count_delta", "x"}}}}},
                               {"schema_changes", {"added column email", "dropped table t"}}}}}}}));
  RunResult diff = State({"diff", "--since", "4823"});
  ASSERT_EQ(diff.exit_code, 0) << diff.Describe();
  // The id travels as a JSON string although it consists of digits.
  EXPECT_EQ(worker_.Calls().back().body_text, R"({"snapshot_id":"4823"})");
  // Values are printed as JSON, so the string is quoted and the numbers are bare. b.plist keeps
  // its heading with nothing below it. Tables come out in name order, so items precedes users. A
  // delta of 0 is shown as "+0", while the table whose delta is "x" is left out.
  EXPECT_EQ(diff.out,
            "DIFF 4823..4900\n\na.plist\n  + token = \"abc\"\n  - old\n  ~ n: 1 -> 2\n\nb.plist\n"
            "\napp.db\n  items: rows +0\n  users: rows -3\n"
            "  schema changes: added column email, dropped table t\n");

  // Neither section is in this answer, nor a success field, and that counts as a diff without
  // changes, not as a failure.
  worker_.Set("device_state/diff", Reply::Json({{"from_snapshot_id", "1"}, {"to_cursor", "2"}}));
  RunResult none = State({"diff", "--since", "1"});
  EXPECT_EQ(none.out, "DIFF 1..2\n  (no changes)\n");
  // A value of blanks is treated like a missing one.
  RunResult blank = State({"diff", "--since", "  "});
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_THAT(blank.err, HasSubstr("Error: --since <snapshot_id> is required"));
  worker_.Set("device_state/diff", Reply::Json({{"error", "unknown snapshot"}}));
  RunResult refused = State({"diff", "--since", "9"});
  EXPECT_THAT(refused.err, HasSubstr("Error: diff failed: unknown snapshot"));
}

TEST_F(DeviceStateTest, UserDefaultsAndSqliteQueries) {
  Start(1);
  // The answer is raw text because building it as JSON would turn 42.50 into 42.5 before the
  // command saw it.
  worker_.Set("device_state/userdefaults",
              Reply::Text(R"({"success":true,"value":{"userId":42.50,"name":"<a>"}})", 200,
                          "application/json"));
  RunResult whole = State({"userdefaults", "Library/Preferences/a.plist", "--key", ""});
  ASSERT_EQ(whole.exit_code, 0) << whole.Describe();
  // An empty --key is left out of the request, which then asks for the whole file.
  EXPECT_EQ(worker_.Calls().back().body_text, R"({"plist_path":"Library/Preferences/a.plist"})");
  // The keys are sorted, the number keeps its trailing zero, and the angle brackets are not
  // escaped.
  EXPECT_EQ(whole.out, "{\n  \"name\": \"<a>\",\n  \"userId\": 42.50\n}\n");
  RunResult one = State({"userdefaults", "a.plist", "--key", "userId"});
  EXPECT_EQ(worker_.Calls().back().body_text, R"({"key":"userId","plist_path":"a.plist"})");
  worker_.Set("device_state/userdefaults", Reply::Json({{"error", "no such plist"}}));
  RunResult missing = State({"userdefaults", "x.plist"});
  EXPECT_THAT(missing.err, HasSubstr("Error: userdefaults read failed: no such plist"));

  // Each row starts with a number, so nlohmann builds an array of arrays. Pairs that start with a
  // string would become an object instead.
  worker_.Set("device_state/sqlite/query", Reply::Json({{"success", true},
                                                        {"cols", {"id", "email"}},
                                                        {"rows", {{1, "a@b.c"}, {2, nullptr}}},
                                                        {"truncated", true}}));
  // The words after "--" are joined with single spaces into one statement, and with no --param the
  // request still has an empty params array.
  RunResult q = State({"sqlite", "Documents/app.db", "--", "SELECT", "email", "FROM", "users",
                       "WHERE", "id", "=", "?"});
  ASSERT_EQ(q.exit_code, 0) << q.Describe();
  EXPECT_EQ(worker_.Calls().back().body_text, R"({"db_path":"Documents/app.db","params":[],)"
                                              R"("sql":"SELECT email FROM users WHERE id = ?"})");
  // Cells are written as JSON, hence the quotes round the address and the bare null.
  EXPECT_EQ(q.out,
            "id | email\n--------\n1 | \"a@b.c\"\n2 | null\n"
            "(truncated \u2014 add LIMIT/OFFSET to paginate)\n");

  RunResult params = State({"sqlite", "app.db", "SELECT * FROM t WHERE a = ? AND b = ?", "--param",
                            "42", "--param", "x y"});
  ASSERT_EQ(params.exit_code, 0) << params.Describe();
  // Parameters keep the order of the flags and stay strings: 42 is sent as "42", and "x y" remains
  // one value.
  EXPECT_EQ(worker_.Calls().back().body_text, R"({"db_path":"app.db","params":["42","x y"],)"
                                              R"("sql":"SELECT * FROM t WHERE a = ? AND b = ?"})");

  // After "--" a flag is no longer a flag, so "--param 42" becomes part of the SQL and params
  // stays empty.
  RunResult afterDashes = State({"sqlite", "app.db", "--", "SELECT ?", "--param", "42"});
  ASSERT_EQ(afterDashes.exit_code, 0) << afterDashes.Describe();
  EXPECT_EQ(
      worker_.Calls().back().body(),
      json({{"db_path", "app.db"}, {"sql", "SELECT ? --param 42"}, {"params", json::array()}}));

  // A row without column names prints the short note in place of a table.
  worker_.Set("device_state/sqlite/query", Reply::Json({{"success", true}, {"rows", {{1}}}}));
  RunResult noCols = State({"sqlite", "app.db", "SELECT 1"});
  EXPECT_EQ(noCols.out, "(no columns)\n");
  worker_.Set("device_state/sqlite/query", Reply::Json({{"error", "only SELECT or WITH"}}));
  RunResult refused = State({"sqlite", "app.db", "DELETE FROM t"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Error: sqlite query failed: only SELECT or WITH"));
}

}  // namespace
}  // namespace tamso::harness
