/*
 * Checks how captured device state is read and queried. JSON lines are parsed into DeviceStateLine
 * values, a MapIndexer turns their step ids into step numbers, and the queries walk the kept lines
 * to list paths or build the latest state of one path. Most query tests skip the parser and build
 * lines by hand. A limit of 0 as last argument means no step limit.
 */
#include "runinspect/device_state.h"

#include <gtest/gtest.h>

#include <set>

#include "base/json/codec.h"

namespace tamso::runinspect {
namespace {

using base::json::Value;

// Builds a line with a single changed plist at the given path. The default size is the same for
// all callers that leave it out, so in those tests a size change cannot be what sets rotated.
DeviceStateLine plistLine(std::string step, std::string path, Value values, int64_t size = 10) {
  DeviceStateLine line;
  line.step_id = std::move(step);
  DeviceStateChange change;
  change.kind = "plist";
  change.size = size;
  change.values = values.get<base::json::Object>();
  line.changed = std::map<std::string, DeviceStateChange>{{std::move(path), std::move(change)}};
  return line;
}

TEST(DeviceStateLineTest, FloorAndSnapshotMarkers) {
  DeviceStateLine line;
  line.step_id = "__live_floor__";
  EXPECT_TRUE(line.IsFloor());
  // The step id alone marked a floor above; from here an ordinary id is used, so the result
  // depends on action_type and then on type.
  line.step_id = "s1";
  line.action_type = "floor";
  EXPECT_TRUE(line.IsFloor());
  line.action_type = "snapshot";
  EXPECT_FALSE(line.IsFloor());
  EXPECT_TRUE(line.IsSnapshot());
  line.action_type.reset();
  line.type = "snapshot";
  EXPECT_TRUE(line.IsSnapshot());
}

TEST(DeviceStateLoopTest, UnknownStepIdsFallBackToPositionAndFloorLinesCount) {
  // Step s1 is known as 3. The floor line is skipped but still takes up a position, so the unknown
  // s9, third in the list, gets 3 as well.
  MapIndexer indexer({{"s1", 3}});
  std::vector<DeviceStateLine> lines(4);
  lines[0].step_id = "s1";
  lines[1].step_id = "__live_floor__";
  lines[2].step_id = "s9";
  lines[3].step_id = "s1";
  std::vector<int64_t> steps;
  ForEachKeptLine(lines, indexer, 0,
                  [&](const DeviceStateLine&, int64_t s) { steps.push_back(s); });
  EXPECT_EQ(steps, (std::vector<int64_t>{3, 3, 3}));
  // With an unknown id in place of the floor marker, the second line is kept and gets its
  // position, 2.
  lines[1].step_id = "s8";
  steps.clear();
  ForEachKeptLine(lines, indexer, 0,
                  [&](const DeviceStateLine&, int64_t s) { steps.push_back(s); });
  EXPECT_EQ(steps, (std::vector<int64_t>{3, 2, 3, 3}));
}

TEST(ListCapturedPathsTest, RotationFollowsKeyCounts) {
  MapIndexer indexer({{"a", 1}, {"b", 4}});
  Value five = {{"k1", 1}, {"k2", 1}, {"k3", 1}, {"k4", 1}, {"k5", 1}};
  // Six is five plus one key. Going from 5 to 6 keys counts as rotation, equal counts do not, and
  // going from 0 to 6 does not either: a first filling of an empty plist is no rotation.
  Value six = five;
  six["k6"] = 1;
  auto same = ListCapturedPaths({plistLine("a", "p", five), plistLine("b", "p", five)}, indexer, 0);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_FALSE(same[0].rotated);
  EXPECT_EQ(same[0].first_seen_step, 1);
  EXPECT_EQ(same[0].last_seen_step, 4);

  auto grown = ListCapturedPaths({plistLine("a", "p", five), plistLine("b", "p", six)}, indexer, 0);
  EXPECT_TRUE(grown[0].rotated);
  EXPECT_EQ(grown[0].key_count, 6);

  auto from_empty = ListCapturedPaths(
      {plistLine("a", "p", Value::object()), plistLine("b", "p", six)}, indexer, 0);
  EXPECT_FALSE(from_empty[0].rotated);
}

TEST(ListCapturedPathsTest, AtStepHidesLaterCapturesAndOrderIsFirstMet) {
  MapIndexer indexer({{"a", 1}, {"b", 3}});
  std::vector<DeviceStateLine> lines = {plistLine("a", "first", {{"x", 1}}),
                                        plistLine("b", "second", {{"x", 1}})};
  // The line of step b maps to 3, beyond the limit of 2, so its path is absent rather than listed
  // as empty.
  auto upto2 = ListCapturedPaths(lines, indexer, 2);
  ASSERT_EQ(upto2.size(), 1u);
  EXPECT_EQ(upto2[0].path, "first");
  auto all = ListCapturedPaths(lines, indexer, 0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].path, "second");
}

TEST(LatestStateForPathTest, SqliteTablesAreSummarisedAndUnknownPathsGiveNothing) {
  DeviceStateLine line;
  line.step_id = "s1";
  DeviceStateChange change;
  change.kind = "sqlite";
  change.size = 4096;
  SQLiteTableSnapshot table;
  table.schema = "CREATE TABLE t(a, b)";
  table.count = 7;
  table.cols = std::vector<std::string>{"a", "b"};
  // The table says it has 7 rows but holds a single sample row. The summary must report 7, taken
  // from count and not from the size of rows.
  table.rows = std::vector<Value>{Value::array({1, 2})};
  change.tables = std::map<std::string, SQLiteTableSnapshot>{{"t", table}};
  line.changed = std::map<std::string, DeviceStateChange>{{"db", change}};
  MapIndexer indexer({{"s1", 2}});
  EXPECT_FALSE(LatestStateForPath({line}, indexer, "nope", 0));
  auto snap = LatestStateForPath({line}, indexer, "db", 0);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->kind, "sqlite");
  EXPECT_EQ(snap->first_seen_step, 2);
  ASSERT_TRUE(snap->tables);
  EXPECT_EQ(snap->tables->at("t").row_count, 7);
  EXPECT_EQ(snap->tables->at("t").column_count, 2);
  auto json = base::json::Encode(*snap);
  ASSERT_TRUE(json.ok());
  // Row contents must not reach the encoded summary. The search cannot hit the key row_count by
  // accident, since that has no "rows" in it.
  EXPECT_EQ(json->find("rows"), std::string::npos);
}

TEST(LatestStateForPathTest, LaterLineOfEqualStepWinsAndSignatureDecidesRotation) {
  // The steps are 1, 2 and 2. The last two tie, and the later line wins, giving x = 3.
  MapIndexer indexer({{"a", 1}, {"b", 2}});
  auto snap =
      LatestStateForPath({plistLine("a", "p", {{"x", 1}}, 10), plistLine("b", "p", {{"x", 2}}, 10),
                          plistLine("b", "p", {{"x", 3}}, 10)},
                         indexer, "p", 0);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->values->at("x"), 3);
  EXPECT_FALSE(snap->rotated);  // same key count and size
  // The values are equal here and the size goes from 10 to 11, which is enough to set rotated.
  // Together with the case above this shows that the signature is made of key count and size, not
  // of the values.
  auto resized = LatestStateForPath(
      {plistLine("a", "p", {{"x", 1}}, 10), plistLine("b", "p", {{"x", 1}}, 11)}, indexer, "p", 0);
  EXPECT_TRUE(resized->rotated);
}

TEST(WalkPlistTest, VisitsLeavesWithDottedPaths) {
  // Objects inside an array are entered, with the index as a path part (c.0.d). An array directly
  // inside an array is not entered: it is passed whole as the leaf c.2.
  Value plist = {{"a", {{"b", 1}}}, {"c", Value::array({{{"d", true}}, "x", Value::array({1})})}};
  std::set<std::string> seen;
  walkPlist(plist.get<base::json::Object>(), "",
            [&](const std::string& path, const Value& v) { seen.insert(path + "=" + v.dump()); });
  EXPECT_EQ(seen, (std::set<std::string>{"a.b=1", "c.0.d=true", "c.1=\"x\"", "c.2=[1]"}));
}

TEST(ParseJSONLLinesTest, SkipsBlankAndInvalidLines) {
  // Between the two good lines stand an empty line, one of spaces, one that is not JSON and one
  // whose step_id is a number. They are dropped without setting error, and the \r after the first
  // line does no harm.
  std::string text = "{\"step_id\":\"a\"}\r\n\n   \nnot json\n{\"step_id\":5}\n{\"step_id\":\"b\"}";
  ParsedLines parsed = parseJSONLLines(text);
  EXPECT_FALSE(parsed.error);
  ASSERT_EQ(parsed.lines.size(), 2u);
  EXPECT_EQ(parsed.lines[0].step_id, "a");
  EXPECT_EQ(parsed.lines[1].step_id, "b");
}

TEST(ParseJSONLLinesTest, AnOverlongLineEndsTheScanWithAnError) {
  // The middle line is one byte over the limit. Unlike a malformed line it stops the scan: "a"
  // read before it is kept, "b" after it is not reached, and error is set beside the partial
  // result.
  std::string text =
      "{\"step_id\":\"a\"}\n" + std::string(kMaxLineBytes + 1, 'x') + "\n{\"step_id\":\"b\"}\n";
  ParsedLines parsed = parseJSONLLines(text);
  ASSERT_TRUE(parsed.error);
  EXPECT_EQ(parsed.error->text().rfind("scan jsonl: ", 0), 0u);
  ASSERT_EQ(parsed.lines.size(), 1u);
}

}  // namespace
}  // namespace tamso::runinspect
