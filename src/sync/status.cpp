// The status check: one lookup per linked local test, at most ten at once.
#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/errors.h"
#include "api/families.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/text.h"
#include "base/time.h"
#include "platform/http/http.h"
#include "sync/sync.h"

namespace tamso::sync {

// A value outside the listed ones leaves the switch and reads as "unknown", so the function
// returns a usable word for whatever it is given.
std::string String(SyncStatus s) {
  switch (s) {
    case StatusSynced:
      return "synced";
    case StatusModified:
      return "modified";
    case StatusOutdated:
      return "outdated";
    case StatusConflict:
      return "conflict";
    case StatusLocalOnly:
      return "local-only";
    case StatusRemoteOnly:
      return "remote-only";
    case StatusOrphaned:
      return "orphaned";
    case StatusUnknown:
      break;
  }
  return "unknown";
}

ResolverServices resolverServicesOf(const api::Families& families) {
  return {.account = families.account,
          .apps = families.apps,
          .library = families.library,
          .tags = families.tags,
          .testVariables = families.testVariables,
          .tests = families.tests,
          .variables = families.variables};
}

Resolver NewResolver(const ResolverServices& services,
                     std::optional<std::map<std::string, config::LocalTest>> local_tests) {
  Resolver r{.services = services};
  // Without a map the resolver starts with no local tests, and getTestStatus then reports any
  // alias as local-only.
  if (local_tests) r.localTests = std::move(*local_tests);
  return r;
}

// Prefers the service's detail, then its message. Text of nothing but white space counts as
// missing, and a null error or one that is not an answer of the service gives the fallback.
std::string bestLinkIssueMessage(const base::Error* err, std::string_view fallback) {
  if (!err) return std::string(fallback);
  if (const api::APIError* e = api::AsAPIError(*err)) {
    std::string_view detail = base::text::TrimSpace(e->Detail);
    if (!detail.empty()) return std::string(detail);
    std::string_view message = base::text::TrimSpace(e->Message);
    if (!message.empty()) return std::string(message);
  }
  return std::string(fallback);
}

// Text that is not a valid time is returned unchanged. Units are cut off, not rounded: 119 seconds
// give "1m ago" and 47 hours give "1d ago". A time in the future has a negative elapsed value and
// so reads "just now".
std::string formatTimeAgoAt(std::string_view timestamp, const base::Time& now) {
  auto t = base::ParseRFC3339(timestamp);
  if (!t.ok()) return std::string(timestamp);
  // The zero time stands for no time at all.
  if (t->IsZero()) return "never";
  const auto elapsed = now.Sub(*t);
  const int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();
  const int64_t hours = std::chrono::duration_cast<std::chrono::hours>(elapsed).count();
  if (elapsed < std::chrono::minutes(1)) return "just now";
  if (elapsed < std::chrono::hours(1)) return fmt::format("{}m ago", minutes);
  if (elapsed < std::chrono::hours(24)) return fmt::format("{}h ago", hours);
  return fmt::format("{}d ago", hours / 24);
}

std::string formatTimeAgo(std::string_view timestamp) {
  return formatTimeAgoAt(timestamp, base::Time::Now());
}

namespace {

struct linkIssueRule {
  int status;
  std::string_view issue;
  std::string_view fallback;
};

// Only these answers mean that the linked id itself is unusable; an
// expired key or a missing right is an error of the check, so that nothing
// acts on such a test as if its link were broken.
constexpr linkIssueRule kLinkIssues[] = {
    {400, LinkIssueInvalidID, "invalid remote test ID"},
    {404, LinkIssueMissing, "remote test not found"},
};

}  // namespace

// Sorts one test by two questions: has the file changed, and has the service moved on. An unlinked
// or unknown alias is local-only without a lookup. An error is returned only when the check itself
// failed; a broken link is a valid answer with the status orphaned.
base::Result<TestSyncStatus> Resolver::getTestStatus(const base::Context& ctx,
                                                     const std::string& alias) const {
  TestSyncStatus row;
  row.Name = alias;
  auto it = localTests.find(alias);
  if (it == localTests.end() || it->second.Meta.RemoteID.empty()) {
    row.Status = StatusLocalOnly;
    return row;
  }
  const config::LocalTest& local = it->second;
  row.RemoteID = local.Meta.RemoteID;
  row.LocalVersion = local.Meta.LocalVersion;
  row.LastSync = local.Meta.LastSyncedAt.empty() ? "never" : formatTimeAgo(local.Meta.LastSyncedAt);

  auto remote = services.tests.GetTest(ctx, local.Meta.RemoteID);
  if (!remote.ok()) {
    const api::APIError* e = api::AsAPIError(remote.error());
    // The service gave no answer of its own, so the link cannot be judged and the error goes up as
    // it is.
    if (!e) return remote.error();
    for (const linkIssueRule& rule : kLinkIssues) {
      if (e->StatusCode != rule.status) continue;
      row.Status = StatusOrphaned;
      row.LinkIssue = std::string(rule.issue);
      row.LinkIssueMessage = bestLinkIssueMessage(&remote.error(), rule.fallback);
      return row;
    }
    return remote.error();
  }
  row.RemoteVersion = remote->version;
  const bool local_changes = local.HasLocalChanges();
  // Only a higher version on the service counts. With the file at 4 and the service at 5, an
  // unedited file is outdated and an edited one is in conflict; with both at 4, an edited file is
  // modified.
  const bool remote_moved = local.Meta.RemoteVersion < remote->version;
  if (local_changes && remote_moved) {
    row.Status = StatusConflict;
  } else if (local_changes) {
    row.Status = StatusModified;
  } else if (remote_moved) {
    row.Status = StatusOutdated;
  } else {
    row.Status = StatusSynced;
  }
  return row;
}

// The workers read localTests without a lock, so it must not be changed until this returns.
std::vector<TestSyncStatus> Resolver::GetAllStatuses(const base::Context& ctx) const {
  std::vector<std::string> aliases;
  aliases.reserve(localTests.size());
  for (const auto& [alias, test] : localTests)
    aliases.push_back(alias);
  if (aliases.empty()) return {};

  // A pool of at most ten workers takes the aliases one by one; each check
  // delivers exactly one row, in the order the checks finish.
  std::mutex mu;
  std::vector<TestSyncStatus> rows;
  rows.reserve(aliases.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic increment hands each index to one worker. Every worker stops at its first index
    // past the end, so with three aliases and three workers the counter finishes at 6.
    for (size_t i = next++; i < aliases.size(); i = next++) {
      auto checked = getTestStatus(ctx, aliases[i]);
      TestSyncStatus row;
      if (checked.ok()) {
        row = std::move(*checked);
      } else {
        // A check that failed says nothing of the test: its status is
        // unknown, never local-only.
        row.Name = aliases[i];
        row.Status = StatusUnknown;
        row.ErrorMessage = checked.error().text();
        // Set only when the request failed in transport and no service answer is attached, which
        // separates an unreachable service from one that refused.
        row.Unreachable = base::As<platform::http::TransportError>(checked.error()) != nullptr &&
                          api::AsAPIError(checked.error()) == nullptr;
      }
      // Taken after the lookup, so the slow part runs in parallel and only the append waits.
      std::lock_guard<std::mutex> lock(mu);
      rows.push_back(std::move(row));
    }
  };
  // No more threads than there is work for: three tests start three.
  const size_t workers = std::min<size_t>(kMaxStatusLookups, aliases.size());
  std::vector<std::thread> pool;
  pool.reserve(workers);
  for (size_t w = 0; w < workers; ++w)
    pool.emplace_back(work);
  // The workers hold references to locals of this function, so all of them must end before it
  // returns.
  for (std::thread& t : pool)
    t.join();
  return rows;
}

}  // namespace tamso::sync
