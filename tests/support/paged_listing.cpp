/*
 * Answers a paged route from the request's query alone, so no state is kept between requests. The
 * query gives an offset and a size. The paging kind then bends the first index, the items held or
 * the total, and the page is cut from the result.
 */
#include "support/paged_listing.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/fake_service.h"

namespace tamso::harness {

const char* PagingName(Paging p) {
  switch (p) {
    case Paging::kHonest:
      return "honest";
    case Paging::kTotalAbove:
      return "total above the items";
    case Paging::kTotalBelow:
      return "total below the items";
    case Paging::kEmptyPageEarly:
      return "empty page before the end";
    case Paging::kRepeated:
      return "item repeated across pages";
    case Paging::kLost:
      return "item lost between pages";
    case Paging::kEndless:
      return "endless";
  }
  return "?";
}

void ServePaged(FakeService& svc, PagedShape shape, int64_t n, Paging paging) {
  svc.On(shape.method, shape.path, [shape, n, paging](const RecordedRequest& r) {
    int64_t size = 0, offset = 0, page = 0;
    if (shape.page_numbers) {
      size = IntQuery(r, "page_size", shape.default_page_size);
      // Pages count from 1 in the query: page 3 of size 20 starts at offset 40.
      page = std::max(1, IntQuery(r, "page", 1)) - 1;
      offset = page * size;
    } else {
      size = IntQuery(r, "limit", shape.default_page_size);
      offset = std::max(0, IntQuery(r, "offset", 0));
      page = size > 0 ? offset / size : 0;
    }
    if (size <= 0) size = shape.default_page_size;
    int64_t first = offset;  // index of the first item served
    int64_t held = n;        // items the service holds now
    int64_t total = n;
    switch (paging) {
      case Paging::kHonest:
        break;
      case Paging::kTotalAbove:
        total = n + 7;
        break;
      case Paging::kTotalBelow:
        total = std::max<int64_t>(0, n - 1);
        break;
      case Paging::kEmptyPageEarly:
        if (offset > 0) held = 0;
        break;
      case Paging::kRepeated:
        // With size 10, offset 10 serves items 9 to 18, so item 9 comes twice.
        if (offset > 0) first = offset - 1;
        break;
      case Paging::kLost:
        if (offset > 0 && n > 0) {
          // With size 10, offset 10 serves items 11 to 20, so item 10 is on no page.
          first = offset + 1;
          total = n - 1;
        }
        break;
      case Paging::kEndless:
        // One item more than this page can serve keeps end below held, so more is true at each
        // offset.
        held = offset + size + 1;
        total = 0;
        break;
    }
    nlohmann::json items = nlohmann::json::array();
    const int64_t end = std::min(held, first + size);
    for (int64_t i = first; i < end; ++i)
      items.push_back(shape.item(i));
    nlohmann::json body = nlohmann::json::object();
    body[shape.items_key] = items;
    if (!shape.total_key.empty()) body[shape.total_key] = total;
    if (!shape.more_key.empty()) {
      bool more = end < held;
      // held is 0 on an emptied page, so the test above would end the listing there.
      if (paging == Paging::kEmptyPageEarly) more = offset + size < n;
      body[shape.more_key] = more;
    }
    return Reply::Json(body);
  });
}

}  // namespace tamso::harness
