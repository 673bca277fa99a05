// Feeds the walk of a paged listing a service's answers: each line of the
// input is the answer to the next page asked for (a test listing page, or
// any bytes, which fail that page), and the pages after the last line are
// empty. Beyond not crashing: the walk ends within its bounds, keeps each
// item once, and a walk without a gap that had a total kept that many.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/listing_walk.h"
#include "api/tests.h"
#include "base/json/codec.h"
#include "round_trip.h"

namespace {

using tamso::api::CLISimpleTestListResponse;
using tamso::api::ListedPage;
using tamso::api::SimpleTest;

constexpr char kTarget[] = "listing_walk_pages";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    lines.push_back(bytes.substr(0, nl));
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  size_t asked = 0;
  const tamso::api::WalkBounds bounds{.max_pages = 64, .max_items = 2000};
  auto walked = tamso::api::WalkListing<SimpleTest>(
      "tests", 3,
      [&](int, int64_t) -> tamso::base::Result<ListedPage<SimpleTest>> {
        ++asked;
        if (asked > lines.size()) return ListedPage<SimpleTest>{};
        auto page = tamso::base::json::Decode<CLISimpleTestListResponse>(lines[asked - 1]);
        if (!page.ok()) return page.error();
        ListedPage<SimpleTest> out{std::move(page->tests), std::nullopt, std::nullopt};
        if (page->count > 0) out.total = page->count;
        return out;
      },
      [](const SimpleTest& t) -> std::string_view { return t.id; }, bounds);
  if (asked > static_cast<size_t>(bounds.max_pages)) {
    tamso::fuzzing::Broken(kTarget, "a walk asked past its bound on pages");
  }
  if (!walked.ok()) return 0;
  std::set<std::string> ids;
  for (const SimpleTest& t : walked->items) {
    if (!t.id.empty() && !ids.insert(t.id).second) {
      tamso::fuzzing::Broken(kTarget, "a walk kept an item twice");
    }
  }
  if (static_cast<int64_t>(walked->items.size()) > bounds.max_items) {
    tamso::fuzzing::Broken(kTarget, "a walk kept more items than its bound");
  }
  if (!walked->gap && walked->total &&
      static_cast<int64_t>(walked->items.size()) != *walked->total) {
    tamso::fuzzing::Broken(kTarget, "a whole walk disagrees with its total");
  }
  return 0;
}
