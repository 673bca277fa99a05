/*
 * Decides after each page whether a walk goes on, ends, or fails. WalkListing calls BeforePage,
 * fetches, passes each id through Keep, then gives AfterPage the counts, and calls Finish once at
 * the end. Passing a bound is an error and loses the items; a contradiction in the listing is only
 * recorded as a gap. Served items, repeats included, drive the offset, while kept items are
 * measured against the total.
 */
#include "api/listing_walk.h"

#include <fmt/format.h>

namespace tamso::api {

WalkTally::WalkTally(std::string_view listing, int page_size, WalkBounds bounds)
    : listing_(listing), page_size_(page_size), bounds_(bounds) {}

base::Status WalkTally::BeforePage() const {
  if (pages_ >= bounds_.max_pages) {
    return base::Error(fmt::format("the {} listing exceeded {} pages; it was not read whole",
                                   listing_, bounds_.max_pages));
  }
  return base::Ok();
}

// Empty ids are not recorded, so they never count as repeats.
bool WalkTally::Keep(std::string_view id) {
  if (id.empty()) return true;
  return seen_.emplace(id).second;
}

// The first gap stays, as it names the original cause.
WalkTally::Step WalkTally::endWith(std::string gap) {
  if (!gap_) gap_ = std::move(gap);
  return Step::kDone;
}

base::Result<WalkTally::Step> WalkTally::AfterPage(size_t served, size_t fresh,
                                                   std::optional<int64_t> total,
                                                   std::optional<bool> more) {
  ++pages_;
  const int64_t offset_before = served_;
  served_ += static_cast<int64_t>(served);
  kept_ += static_cast<int64_t>(fresh);
  if (kept_ > bounds_.max_items) {
    return base::Error(fmt::format("the {} listing holds more than {} items; it was not read whole",
                                   listing_, bounds_.max_items));
  }
  if (total) {
    if (*total < 0) {
      return endWith(fmt::format("the {} listing returned an invalid negative total", listing_));
    }
    if (total_ && *total_ != *total) {
      return endWith(
          fmt::format("the {} listing changed while it was read (its total went from "
                      "{} to {})",
                      listing_, *total_, *total));
    }
    total_ = total;
  }
  if (served == 0) {
    if (more.value_or(false) || (total_ && kept_ < *total_)) {
      return endWith(total_ ? fmt::format("the {} listing ended after {} of its {} items", listing_,
                                          kept_, *total_)
                            : fmt::format("the {} listing ended with an empty page before its last",
                                          listing_));
    }
    return Step::kDone;
  }
  if (total_ && served_ > *total_) {
    return endWith(
        fmt::format("the {} listing returned more items than its total of {}", listing_, *total_));
  }
  // Without this stop, a service that ignores the offset would be asked for the same page until
  // the page bound.
  if (fresh == 0) {
    return endWith(fmt::format("the {} listing served only items it had served before (at {})",
                               listing_, offset_before));
  }
  // When the service says whether more follows, its word outranks the page's length: a short page
  // does not end the walk.
  if (more) {
    if (!*more) return Step::kDone;
    if (total_ && served_ >= *total_) {
      return endWith(fmt::format("the {} listing said more items followed its total of {}",
                                 listing_, *total_));
    }
    return Step::kMore;
  }
  // A full page that reaches the total is followed by one more request:
  // only an empty page shows that the total was not short of the items.
  if (total_) {
    // With pages of 100 and a total of 150, the second page holds 50 and ends the walk; with a
    // total of 200 it is full, so a third is asked.
    return served_ < *total_ || static_cast<int64_t>(served) >= page_size_ ? Step::kMore
                                                                           : Step::kDone;
  }
  return static_cast<int64_t>(served) >= page_size_ ? Step::kMore : Step::kDone;
}

// Catches repeats that the page checks let through: 10 served of 10 with one repeat keeps 9.
std::optional<std::string> WalkTally::Finish() {
  if (!gap_ && total_ && kept_ < *total_) {
    gap_ = fmt::format("the {} listing returned {} distinct items of its total of {}", listing_,
                       kept_, *total_);
  }
  return gap_;
}

}  // namespace tamso::api
