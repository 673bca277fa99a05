// One walker for every paged listing of the service: a bound on pages and
// on items, the service's total checked against what came, each item kept
// once by its id. A listing that disagrees with itself (an empty page before
// its total, fewer or more items than it, a total that moves while it is
// read, a page of items already served) gives what came with a gap that
// says so; a caller that needs the whole list takes it through Whole, which
// makes the gap an error naming the listing.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tamso::api {

// How far a walk goes before it gives up with an error.
struct WalkBounds {
  int max_pages = 1000;
  int64_t max_items = 100000;
};

// What one page of a listing answered: its items, the listing's total when
// the service gives one, and whether more pages follow when it says so.
template <class T>
struct ListedPage {
  std::vector<T> items;
  std::optional<int64_t> total;
  std::optional<bool> more;
};

// A walk's result: every item once, in the order served; the service's
// total when it gave one; and, when the listing disagreed with itself, why
// its items may not be all of them.
template <class T>
struct Walked {
  std::vector<T> items;
  std::optional<int64_t> total;
  std::optional<std::string> gap;
};

// The bookkeeping of one walk, the same for every listing.
class WalkTally {
 public:
  enum class Step { kMore, kDone };

  WalkTally(std::string_view listing, int page_size, WalkBounds bounds);

  // The page asked next, from 0, and the items served before it (the
  // offset of an offset-paged listing).
  int page() const { return pages_; }
  int64_t offset() const { return served_; }

  // Fails once the bound on pages is reached.
  base::Status BeforePage() const;
  // Whether an item of this id is new to the walk (an empty id always is).
  bool Keep(std::string_view id);
  // After a page of `served` items of which `fresh` were new: whether to go
  // on. A gap ends the walk; too many items fail it.
  base::Result<Step> AfterPage(size_t served, size_t fresh, std::optional<int64_t> total,
                               std::optional<bool> more);
  // The gap of the finished walk, also when it kept fewer items than its total.
  std::optional<std::string> Finish();
  std::optional<int64_t> total() const { return total_; }

 private:
  Step endWith(std::string gap);

  std::string listing_;
  int page_size_;
  WalkBounds bounds_;
  int pages_ = 0;
  int64_t served_ = 0;
  int64_t kept_ = 0;
  std::optional<int64_t> total_;
  std::optional<std::string> gap_;
  std::set<std::string, std::less<>> seen_;
};

// Walks a listing: fetch(page, offset) answers one page (page counts from
// 0); id_of(item) is the item's id. A failed page fails the walk with that
// page's error and no items.
template <class T, class Fetch, class IdOf>
base::Result<Walked<T>> WalkListing(std::string_view listing, int page_size, Fetch&& fetch,
                                    IdOf&& id_of, WalkBounds bounds = {}) {
  WalkTally tally(listing, page_size, bounds);
  Walked<T> out;
  while (true) {
    TAMSO_TRY(tally.BeforePage());
    ListedPage<T> page = TAMSO_TRY(fetch(tally.page(), tally.offset()));
    const size_t served = page.items.size();
    size_t fresh = 0;
    for (T& item : page.items) {
      if (!tally.Keep(id_of(item))) continue;
      out.items.push_back(std::move(item));
      ++fresh;
    }
    if (TAMSO_TRY(tally.AfterPage(served, fresh, page.total, page.more)) == WalkTally::Step::kDone)
      break;
  }
  out.gap = tally.Finish();
  out.total = tally.total();
  return out;
}

// A listing the service answers whole in one page, without a total: its
// items once each by id.
template <class T, class IdOf>
std::vector<T> OnceEach(std::vector<T> items, IdOf&& id_of) {
  std::set<std::string, std::less<>> seen;
  std::vector<T> out;
  out.reserve(items.size());
  for (T& item : items) {
    std::string id(id_of(item));
    if (!id.empty() && !seen.insert(std::move(id)).second) continue;
    out.push_back(std::move(item));
  }
  return out;
}

// The items of a walk that is whole; its gap, as an error, otherwise.
template <class T>
base::Result<std::vector<T>> Whole(base::Result<Walked<T>> walked) {
  if (!walked.ok()) return walked.error();
  if (walked->gap) return base::Error(*walked->gap);
  return std::move(walked->items);
}

}  // namespace tamso::api
