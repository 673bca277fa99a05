// The sync report: summary counts, grouping, item lines and the JSON keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "cmd/test/sync_cmd.h"
#include "support/captured_stderr.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The report's text without styling.
std::string report(const syncOutput& out, bool quiet = false) {
  // The capture starts before quiet mode is switched, and the mode is put back to off before the
  // text is read, so a quiet report does not silence the tests that follow.
  harness::CapturedStderr err;
  ui::SetQuietMode(quiet);
  printSyncOutput(out);
  ui::SetQuietMode(false);
  // Removes the color and style sequences, such as an escape followed by [32m, so the expected
  // texts hold just the visible characters and the spacing.
  return std::regex_replace(err.text(), std::regex("\x1b\\[[0-9;]*m"), "");
}

sync::syncItem item(std::string name, std::string status, std::string action, std::string id = "") {
  return {.Name = std::move(name),
          .ID = std::move(id),
          .Status = std::move(status),
          .Action = std::move(action)};
}

TEST(SyncSummary, CountsListsStatusesActionsAndErrors) {
  syncOutput out{.Mode = "non_interactive"};
  // Statuses are trimmed before counting, so " synced " joins "synced"; together with the workflow
  // that makes 3. The item with a blank status is left out of the status, action and error counts,
  // yet still counts among the 5 tests. The empty action of the last item adds no action key.
  out.Tests = {item("a", "synced", "none"), item("b", " synced ", "none"),
               item("c", "modified", "failed"), item("d", "  ", "push"),
               item("e", "remote-only", "")};
  out.Tests[2].Error = "boom";
  out.Tests[3].Error = "not counted: no status";
  out.Workflows = {item("w", "synced", "none")};
  auto s = computeSyncSummary(out);
  // The two counts at zero are part of the result even when nothing of their kind was synced. The
  // errors key differs: it is missing when no error was counted, as the JSON test below shows.
  EXPECT_EQ(s, (std::map<std::string, int64_t>{{"action_failed", 1},
                                               {"action_none", 3},
                                               {"app_links", 0},
                                               {"errors", 1},
                                               {"hotreload_checks", 0},
                                               {"status_modified", 1},
                                               {"status_remote-only", 1},
                                               {"status_synced", 3},
                                               {"tests", 5},
                                               {"workflows", 1}}));
}

TEST(SyncReport, GroupsInOrderOfTheirFirstItem) {
  syncOutput out{.Mode = "interactive"};
  // The items are mixed on purpose: b opens the Synced group, x comes between, and a still joins
  // b. Groups thus follow their first item, and items keep their order inside a group.
  out.Tests = {item("b", "synced", "none", "e0000000-0000-4000-8000-000000000001"),
               item("x", "conflict", "skip"),
               item("a", "synced", "none", "short"),
               item("p", "stale", "would-prune-all"),
               item("q", "stale", "prune-all"),
               item("r", "", ""),
               item("s", "duplicate", "keep"),
               item("t", "name-match", "skip")};
  // The report prints the summary it is given, so it has to be computed after the items are in
  // place.
  out.Summary = computeSyncSummary(out);
  std::string text = report(out);
  // The name column is 45 wide: a name of one letter needs 44 spaces. The ID follows after two
  // more spaces, cut to its first 8 characters, and a shorter one such as "short" stays whole.
  // Without an ID the line ends at the padding.
  const std::string pad(44, ' ');
  EXPECT_EQ(text,
            "\n"
            "Sync mode: interactive\n"
            "\n"
            "Tests (8)\n"
            "  ✓ Synced (2)\n"
            "    b" +
                pad +
                "  e0000000\n"
                "    a" +
                pad +
                "  short\n"
                "  ⚠ Conflicts (1)\n"
                "    x" +
                pad +
                "\n"
                "  ✗ Pruned (1)\n"
                "    p" +
                pad +
                "\n"
                "  ✗ Pruned (1)\n"
                "    q" +
                pad +
                "\n"
                "  · unknown/none (1)\n"
                "    r" +
                pad +
                "\n"
                "  · duplicate/keep (1)\n"
                "    s" +
                pad +
                "\n"
                "  · name-match/skip (1)\n"
                "    t" +
                pad +
                "\n"
                "\n"
                "Summary\n"
                "  Tests:           8\n"
                "  Pruned:          1\n");
}

TEST(SyncReport, LongNamesAndLargeGroups) {
  syncOutput out{.Mode = "non_interactive", .DryRun = true};
  out.Tests.push_back(item(std::string(50, 'n'), "synced", "none"));
  out.Tests.push_back(item(std::string(45, 'm'), "synced", "none"));
  // Nine more synced items bring that group to 11, one above the ten that are listed in full. The
  // outdated group below gets exactly ten.
  for (int i = 0; i < 9; ++i)
    out.Tests.push_back(item("s" + std::to_string(i), "synced", "none"));
  for (int i = 0; i < 10; ++i) {
    out.Tests.push_back(item("p" + std::to_string(i), "outdated", "would-pull"));
  }
  out.Tests.push_back(item("broken", "modified", "failed", "e0000000-0000-4000-8000-000000000009"));
  out.Tests.back().Error = "update broke";
  out.Summary = computeSyncSummary(out);
  std::string text = report(out);
  EXPECT_THAT(text, HasSubstr("⚠ Dry-run enabled: no changes were written\n"));
  EXPECT_THAT(text, HasSubstr("  ✓ Synced (11)\n"));
  // 50 bytes: the first 42 and "..."; 45 bytes: whole.
  EXPECT_THAT(text, HasSubstr("    " + std::string(42, 'n') + "...\n"));
  EXPECT_THAT(text, HasSubstr("    " + std::string(45, 'm') + "\n"));
  // A group of 11 shows its first five items, here the two long names and s0 to s2, and sums up
  // the other 6. The padding is 43 because "s2" already takes two of the 45 columns.
  EXPECT_THAT(text, HasSubstr("    s2" + std::string(43, ' ') + "\n    ... and 6 more\n"));
  EXPECT_THAT(text, Not(HasSubstr("s3")));
  // Ten items are all listed.
  EXPECT_THAT(text, HasSubstr("  ↓ Would pull from remote (10)\n"));
  // The last of the ten is present, so the shortening starts above ten and not at ten.
  EXPECT_THAT(text, HasSubstr("    p9"));
  // An item with an error goes through the error printer.
  EXPECT_THAT(text,
              HasSubstr("✗     broken" + std::string(39, ' ') + "  e0000000  update broke\n"));
  // The two summary lines follow each other directly, and the values line up in one column.
  EXPECT_THAT(text, HasSubstr("  Would pull:      10\n  Errors:          1\n"));
}

TEST(SyncReport, QuietModeKeepsSectionsGroupsAndItems) {
  syncOutput out{.Mode = "non_interactive"};
  out.Tests = {item("a", "local-only", "keep-local")};
  out.Summary = computeSyncSummary(out);
  std::string text = report(out, /*quiet=*/true);
  // The exact comparison shows what quiet mode drops: the mode line, the blank lines and the whole
  // summary, although a summary was computed.
  EXPECT_EQ(text, "Tests (1)\n  ● Local only (1)\n    a" + std::string(44, ' ') + "\n");
}

TEST(SyncReport, JSONKeysInRecordOrder) {
  syncOutput out{.Mode = "interactive", .DryRun = true};
  out.Tests = {item("a", "conflict", "would-skip", "id-1")};
  out.Tests[0].Prompted = true;
  out.Summary = computeSyncSummary(out);
  auto doc = syncOutputJSON(out);
  ASSERT_TRUE(doc.ok());
  // Compares the document byte by byte, including the two-space indent and the final line feed.
  // The empty workflow list and the unset error have no key, while the summary still reports 0
  // workflows. Summary keys come in alphabetical order.
  EXPECT_EQ(*doc,
            "{\n"
            "  \"mode\": \"interactive\",\n"
            "  \"dry_run\": true,\n"
            "  \"tests\": [\n"
            "    {\n"
            "      \"name\": \"a\",\n"
            "      \"id\": \"id-1\",\n"
            "      \"status\": \"conflict\",\n"
            "      \"action\": \"would-skip\",\n"
            "      \"prompted\": true\n"
            "    }\n"
            "  ],\n"
            "  \"summary\": {\n"
            "    \"action_would-skip\": 1,\n"
            "    \"app_links\": 0,\n"
            "    \"hotreload_checks\": 0,\n"
            "    \"status_conflict\": 1,\n"
            "    \"tests\": 1,\n"
            "    \"workflows\": 0\n"
            "  }\n"
            "}\n");
}

}  // namespace
}  // namespace tamso::cmd
