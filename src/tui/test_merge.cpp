/*
 * Builds the list in three passes: the service's tests are indexed by id, each sync status becomes
 * an item filled from the record it links to, and service tests that no status claimed are
 * appended. The index maps an id to a slot in a vector of pointers into the caller's remote list,
 * so the records themselves are not copied. The final sort sets the order, whichever pass made an
 * item.
 */
#include "tui/test_merge.h"

#include <algorithm>
#include <set>

#include "api/tests.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "sync/sync.h"
#include "tui/hub.h"

namespace tamso::tui {

std::vector<TestItem> mergeTestItems(const std::vector<api::SimpleTest>& remote,
                                     const std::map<std::string, config::LocalTest>& local,
                                     const std::vector<sync::TestSyncStatus>& statuses) {
  // The service's tests by id, each in the place of its first record and
  // holding its last one.
  std::vector<const api::SimpleTest*> order;
  std::map<std::string, size_t, std::less<>> index;
  for (const api::SimpleTest& test : remote) {
    // emplace leaves an existing entry alone: for ids a, b, a the third record is not added and
    // replaces slot 0, so the order stays a, b.
    auto [it, added] = index.emplace(test.id, order.size());
    if (added) {
      order.push_back(&test);
    } else {
      order[it->second] = &test;
    }
  }

  std::vector<TestItem> items;
  std::set<std::string, std::less<>> matched;
  for (const sync::TestSyncStatus& status : statuses) {
    TestItem item;
    item.ID = status.RemoteID;
    item.Name = status.Name;
    item.SyncStatus = sync::String(status.Status);
    auto file = local.find(status.Name);
    item.Source = file != local.end() ? "local" : "remote";
    if (file != local.end()) item.Platform = file->second.Test.Metadata.Platform;
    auto linked = status.RemoteID.empty() ? index.end() : index.find(status.RemoteID);
    if (linked != index.end()) {
      const api::SimpleTest& test = *order[linked->second];
      // The local file's platform wins; the service's fills in when there is no file or it names
      // none.
      if (item.Platform.empty()) item.Platform = test.platform;
      item.Tags = test.tags;
      item.AppID = test.app_id;
      item.AppName = test.app_name;
      matched.insert(status.RemoteID);
    } else if (!status.RemoteID.empty() && file != local.end() &&
               !file->second.Meta.RemoteID.empty()) {
      // Needs both an unresolved link and a file that itself records a remote id; otherwise the
      // sync word set above stands.
      item.SyncStatus = "stale";
      item.RemoteMissing = true;
    }
    items.push_back(std::move(item));
  }
  for (const api::SimpleTest* test : order) {
    if (matched.contains(test->id)) continue;
    TestItem item;
    item.ID = test->id;
    item.Name = test->name;
    item.Platform = test->platform;
    item.Tags = test->tags;
    item.AppID = test->app_id;
    item.AppName = test->app_name;
    item.SyncStatus = "remote-only";
    item.Source = "remote";
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const TestItem& a, const TestItem& b) {
    std::string la = base::text::ToLower(a.Name), lb = base::text::ToLower(b.Name);
    if (la != lb) return la < lb;
    return a.ID < b.ID;
  });
  return items;
}

}  // namespace tamso::tui
