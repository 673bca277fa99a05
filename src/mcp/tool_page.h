// One page of a list a tool answers: the limit asked for (0 or less: the
// tool's default; above its page size: the page size) and the offset (below
// 0: 0), with the offset of the page that follows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tamso::mcp {

struct ToolPage {
  size_t limit = 0;
  size_t offset = 0;

  static ToolPage Of(int64_t limit, int64_t offset, int64_t default_limit, int64_t page_size) {
    if (limit <= 0) limit = default_limit;
    limit = std::min(limit, page_size);
    return {static_cast<size_t>(limit), static_cast<size_t>(std::max<int64_t>(offset, 0))};
  }

  // Over a list of n items held whole.
  size_t first(size_t n) const { return std::min(offset, n); }
  size_t end(size_t n) const { return std::min(n, first(n) + limit); }
  // The next page's offset, or 0 when none follows.
  int64_t next(size_t n) const { return end(n) < n ? static_cast<int64_t>(end(n)) : 0; }

  // Over a listing the service pages: `got` items came at this offset of
  // `total`.
  int64_t nextOf(size_t got, int64_t total) const {
    const int64_t after = static_cast<int64_t>(offset + got);
    return got > 0 && after < total ? after : 0;
  }
};

}  // namespace tamso::mcp
