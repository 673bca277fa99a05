// A paged listing on the stand-in service that pages well or badly: the
// shapes of the service's paged answers (offsets or page numbers, the key of
// the items, of the total and of "more follow"), and the ways a listing can
// disagree with itself while a client pages through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/json/forward.h"

namespace tamso::harness {

class FakeService;

enum class Paging {
  kHonest,
  kTotalAbove,      // the total says more items than there are
  kTotalBelow,      // the total says fewer items than there are
  kEmptyPageEarly,  // every page after the first is empty
  kRepeated,        // each page after the first starts with the last item of the one before
  kLost,            // after the first page one item is deleted: the rest shift, the total drops
  kEndless,         // every page is full of new items, with no total and more to follow
};

const char* PagingName(Paging p);

struct PagedShape {
  std::string method = "GET";
  std::string path;           // the route's pattern
  std::string items_key;      // "tests"
  std::string total_key;      // "count"; empty: no total
  std::string more_key;       // "has_next"; empty: none
  bool page_numbers = false;  // page and page_size (from 1) instead of limit and offset
  int default_page_size = 100;
  // The item at an index; its id must be unique per index.
  std::function<nlohmann::json(int64_t index)> item;
};

// Serves `n` items of the shape on svc, paging as `paging` says.
void ServePaged(FakeService& svc, PagedShape shape, int64_t n, Paging paging);

}  // namespace tamso::harness
