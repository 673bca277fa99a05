// The hub's test list: its rows, the state of its cursor and filters, and
// the filtering over them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/tests.h"
#include "base/error.h"
#include "platform/term/text_input.h"

namespace tamso::tui {

struct TestItem {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::vector<api::TestTag> Tags;
  std::string AppID;
  std::string AppName;
  std::string SyncStatus;
  std::string Source;
  bool RemoteMissing = false;
};

// The cursor, filters and warning of the test list over the hub's tests.
struct testListState {
  int64_t cursor = 0;
  bool filterMode = false;
  platform::term::TextInput filterInput;
  // The tests that pass the filters; none while no filter is set.
  std::optional<std::vector<TestItem>> filteredTests;
  std::string warning;
  std::set<std::string> filterTagIDs;
  std::string filterAppID;
  bool filterTagPickerOn = false;
  bool filterAppPickerOn = false;
  // The failure of the last load of the list (also the hub's error); none
  // after one that succeeded.
  std::optional<base::Error> loadErr;
};

// The rows shown: the filtered tests while a filter is set, else all.
const std::vector<TestItem>& visibleTests(const testListState& list,
                                          const std::vector<TestItem>& tests);
// Whether a text, tag or app filter is set.
bool filterActive(const testListState& list);
// Whether the lower-case query is in the test's name, platform, app or a
// tag's name; an empty query matches every test.
bool matchesTextFilter(std::string_view query, const TestItem& test);
// Filters the tests into the list and keeps its cursor on a row.
void applyFilter(testListState& list, const std::vector<TestItem>& tests);

}  // namespace tamso::tui
