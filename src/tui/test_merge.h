// The hub's test list: the organisation's tests merged with the project's
// local test files and their sync states.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tamso::api {
struct SimpleTest;
}  // namespace tamso::api
namespace tamso::config {
struct LocalTest;
}  // namespace tamso::config
namespace tamso::sync {
struct TestSyncStatus;
}  // namespace tamso::sync

namespace tamso::tui {

struct TestItem;

// One item per sync status (a local test), enriched from the service's test
// it is linked to; a link to a test the organisation no longer lists is
// "stale". Then one "remote-only" item per service test that no local test
// is linked to, and the whole list sorted by lower-cased name, then by id.
std::vector<TestItem> mergeTestItems(const std::vector<api::SimpleTest>& remote,
                                     const std::map<std::string, config::LocalTest>& local,
                                     const std::vector<sync::TestSyncStatus>& statuses);

}  // namespace tamso::tui
