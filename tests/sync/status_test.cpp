// The status check: the decision table, refusals of the link, failures of
// the check and the bound on lookups in flight.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "api/errors.h"
#include "sync_fixture.h"

namespace tamso::sync::testing {
namespace {

using ::testing::HasSubstr;

// The last check casts 42, which is none of the named statuses, so a value out of range must still
// give a word instead of an empty string or a crash.
TEST(SyncStatusWords, EachStatusHasItsWord) {
  EXPECT_EQ(String(StatusSynced), "synced");
  EXPECT_EQ(String(StatusModified), "modified");
  EXPECT_EQ(String(StatusOutdated), "outdated");
  EXPECT_EQ(String(StatusConflict), "conflict");
  EXPECT_EQ(String(StatusLocalOnly), "local-only");
  EXPECT_EQ(String(StatusRemoteOnly), "remote-only");
  EXPECT_EQ(String(StatusOrphaned), "orphaned");
  EXPECT_EQ(String(StatusUnknown), "unknown");
  EXPECT_EQ(String(static_cast<SyncStatus>(42)), "unknown");
}

// The clock is passed in as now, so the table does not depend on when the test runs. A unit is
// dropped down, not rounded: 11:58:30 is 90 seconds back and gives 1m, 11:00:01 is 59 minutes 59
// seconds back and gives 59m, and 49 hours give 2d. 13:00 at +02:00 is 11:00 UTC, hence 1h. Text
// that does not parse comes back unchanged.
TEST(FormatTimeAgo, UnitsAreWholeAndTruncated) {
  auto now = *base::ParseRFC3339("2026-01-10T12:00:00Z");
  struct Case {
    const char* at;
    const char* want;
  } cases[] = {
      {"2026-01-10T11:59:30Z", "just now"},
      {"2026-01-10T12:05:00Z", "just now"},  // future
      {"2026-01-10T11:58:30Z", "1m ago"},
      {"2026-01-10T11:00:01Z", "59m ago"},
      {"2026-01-09T12:01:00Z", "23h ago"},
      {"2026-01-08T11:00:00Z", "2d ago"},
      {"2026-01-10T13:00:00+02:00", "1h ago"},
      {"yesterday", "yesterday"},
      // The zero time is no time at all.
      {"0001-01-01T00:00:00Z", "never"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatTimeAgoAt(c.at, now), c.want) << c.at;
}

// The first error carries both texts, which shows that the detail wins over the message. Each text
// is trimmed before use, and a null error or one with neither text gives the caller's fallback.
TEST(BestLinkIssueMessage, DetailThenMessageThenFallback) {
  EXPECT_EQ(bestLinkIssueMessage(nullptr, "fallback"), "fallback");
  base::Error detail =
      base::Error::Of(api::APIError{.StatusCode = 404, .Message = "m", .Detail = "  gone  "});
  EXPECT_EQ(bestLinkIssueMessage(&detail, "fallback"), "gone");
  base::Error message = base::Error::Of(api::APIError{.StatusCode = 404, .Message = " m "});
  EXPECT_EQ(bestLinkIssueMessage(&message, "fallback"), "m");
  base::Error empty = base::Error::Of(api::APIError{.StatusCode = 404});
  EXPECT_EQ(bestLinkIssueMessage(&empty, "fallback"), "fallback");
}

// The fixture is built anew for each test, so the lookup counts below start at zero and no local
// test carries over.
class StatusTest : public SyncFixture {};

TEST_F(StatusTest, NoLocalTestsGiveNoRowsAndNoRequest) {
  EXPECT_TRUE(resolver_.GetAllStatuses(ctx_).empty());
  EXPECT_EQ(lib_.Lookups(), 0);
}

TEST_F(StatusTest, DecisionTableOfLinkedTests) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"platform", "iOS"}, {"version", 3}});

  // The service holds version 3, so the last argument of linked decides whether the service has
  // moved on: 2 is behind, 3 is level.
  linked("synced", id, 3);
  linked("outdated", id, 2);
  // linked saves the test before it returns the resolver's entry, so a block added afterwards
  // leaves the stored checksum describing the old content. That mismatch is what counts as a local
  // edit.
  linked("modified", id, 3).Test.Blocks.push_back({.Type = "instructions"});
  linked("conflict", id, 2).Test.Blocks.push_back({.Type = "instructions"});
  linked("ahead", id, 5);  // a local version above the service's never counts as moved on
  config::LocalTest& hand = linked("hand-written", id, 3);
  // Without a checksum there is nothing to compare the content with, so even a test stripped of
  // its blocks is not taken for modified.
  hand.Meta.Checksum.clear();
  hand.Test.Blocks.clear();
  resolver_.localTests["unlinked"] = config::LocalTest{};

  std::map<std::string, TestSyncStatus> rows;
  // Rows are gathered by name so that the checks do not depend on the order in which they come
  // back.
  for (auto& row : resolver_.GetAllStatuses(ctx_))
    rows[row.Name] = row;
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows["synced"].Status, StatusSynced);
  EXPECT_EQ(rows["outdated"].Status, StatusOutdated);
  EXPECT_EQ(rows["modified"].Status, StatusModified);
  EXPECT_EQ(rows["conflict"].Status, StatusConflict);
  EXPECT_EQ(rows["ahead"].Status, StatusSynced);
  EXPECT_EQ(rows["hand-written"].Status, StatusSynced);
  EXPECT_EQ(rows["synced"].RemoteVersion, 3);
  EXPECT_EQ(rows["outdated"].LocalVersion, 2);
  EXPECT_EQ(rows["synced"].LastSync, "never");
  EXPECT_EQ(rows["synced"].RemoteID, id);

  const TestSyncStatus& u = rows["unlinked"];
  EXPECT_EQ(u.Status, StatusLocalOnly);
  EXPECT_EQ(u.RemoteID, "");
  EXPECT_EQ(u.LocalVersion, 0);
  EXPECT_EQ(u.RemoteVersion, 0);
  EXPECT_EQ(u.LastSync, "");
  // Seven rows cost six lookups: the unlinked test is settled without a request, while the six
  // that share one id are each looked up.
  EXPECT_EQ(lib_.Lookups(), 6);
}

TEST_F(StatusTest, PullStubIsOutdated) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"version", 3}});
  // The stub records a link but no version, and it goes through the file so that the resolver sees
  // what loading yields. It has to read as behind the service's version 3, not as a local edit.
  config::LocalTest stub;
  stub.Meta.RemoteID = id;
  save("stub", stub);
  resolver_.localTests["stub"] = *config::LoadLocalTest(path("stub"));
  auto rows = resolver_.GetAllStatuses(ctx_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Status, StatusOutdated);
}

TEST_F(StatusTest, MissingOrMalformedIdsAreOrphaned) {
  linked("gone", "e1000000-0000-4000-8000-000000000001", 1);
  linked("empty-detail", "e1000000-0000-4000-8000-000000000002", 1);
  linked("bad", "not-a-uuid", 1);
  lib_.FailLookup("e1000000-0000-4000-8000-000000000001", 404, "  deleted by admin ");
  lib_.FailLookup("not-a-uuid", 400, "");
  // This reply is set on the service itself and carries no detail, so the row has to fall back to
  // its fixed text.
  svc_.On("GET", "/api/v1/tests/get_test_by_id/e1000000-0000-4000-8000-000000000002",
          harness::Reply::Status(404));

  std::map<std::string, TestSyncStatus> rows;
  for (auto& row : resolver_.GetAllStatuses(ctx_))
    rows[row.Name] = row;
  EXPECT_EQ(rows["gone"].Status, StatusOrphaned);
  EXPECT_EQ(rows["gone"].LinkIssue, "missing");
  EXPECT_EQ(rows["gone"].LinkIssueMessage, "deleted by admin");
  EXPECT_EQ(rows["empty-detail"].LinkIssue, "missing");
  EXPECT_EQ(rows["empty-detail"].LinkIssueMessage, "remote test not found");
  EXPECT_EQ(rows["bad"].Status, StatusOrphaned);
  EXPECT_EQ(rows["bad"].LinkIssue, "invalid-id");
}

// An expired key, a missing right or a service that cannot be reached says
// nothing about the link nor about the test: the row's status is unknown and
// carries the error, so that no later step detaches or pushes the test.
TEST_F(StatusTest, FailedChecksAreUnknownNotOrphansNorLocalOnly) {
  struct Case {
    const char* alias;
    int status;  // 0: the connection is dropped
    bool unreachable;
  } cases[] = {{"unauthorized", 401, false},
               {"forbidden", 403, false},
               {"broken", 500, false},
               {"dropped", 0, true}};
  int n = 0;
  std::map<std::string, bool> unreachable;
  for (const Case& c : cases) {
    // The counter supplies the twelfth digit of the last group, so the ids stay well formed for up
    // to nine cases.
    std::string id = "e2000000-0000-4000-8000-00000000000" + std::to_string(++n);
    linked(c.alias, id, 1);
    if (c.status == 0) {
      svc_.On("GET", "/api/v1/tests/get_test_by_id/" + id, harness::Reply::Drop());
    } else {
      lib_.FailLookup(id, c.status, "refused");
    }
    unreachable[c.alias] = c.unreachable;
  }
  for (const TestSyncStatus& row : resolver_.GetAllStatuses(ctx_)) {
    EXPECT_EQ(row.Status, StatusUnknown) << row.Name;
    EXPECT_EQ(row.LinkIssue, "") << row.Name;
    EXPECT_FALSE(row.ErrorMessage.empty()) << row.Name;
    // A dropped connection brings no answer from the service, so its text can be looked for in the
    // other three rows alone.
    if (!unreachable[row.Name]) EXPECT_THAT(row.ErrorMessage, HasSubstr("refused")) << row.Name;
    EXPECT_EQ(row.Unreachable, unreachable[row.Name]) << row.Name;
    // The local test does hold an id; the row leaves it out because the check could not confirm
    // it.
    EXPECT_EQ(row.RemoteID, "") << row.Name;
  }
}

TEST_F(StatusTest, AtMostTenLookupsInFlight) {
  const std::string id = lib_.AddTest({{"name", "t"}, {"version", 1}});
  for (int i = 0; i < 20; ++i)
    linked("t" + std::to_string(i), id, 1);
  lib_.HoldLookupsAtLimit(10);
  auto rows = resolver_.GetAllStatuses(ctx_);
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_EQ(lib_.Lookups(), 20);
  // The upper bound alone would also pass if lookups ran one after another, so the next check asks
  // for at least two at once. It does not ask for ten, which would tie the test to how threads are
  // scheduled.
  EXPECT_LE(lib_.MaxLookupsInFlight(), 10);
  EXPECT_GE(lib_.MaxLookupsInFlight(), 2);
}

}  // namespace
}  // namespace tamso::sync::testing
