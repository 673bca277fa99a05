#include "tui/module_tree_cache.h"

#include "base/json/value.h"
#include "tui/library.h"
#include "tui/module_blocks.h"

namespace tamso::tui {

namespace {

// A few widths cover a session (the screen's width and the scroll bound);
// more means the window keeps changing size.
constexpr size_t kMaxWidths = 4;

}  // namespace

std::shared_ptr<moduleTreeCache> newModuleTreeCache() {
  return std::make_shared<moduleTreeCache>();
}

moduleTreeCache::Lines moduleTreeCache::lines(const Blocks& blocks, int width) {
  std::lock_guard lock(mu_);
  if (blocks_ != blocks) {
    blocks_ = blocks;
    by_width_.clear();
  }
  if (auto it = by_width_.find(width); it != by_width_.end()) return it->second;
  static const std::vector<base::json::Value> none;
  auto rendered = std::make_shared<const std::vector<std::string>>(
      renderModuleBlockList(blocks ? *blocks : none, width));
  if (by_width_.size() >= kMaxWidths) by_width_.clear();
  by_width_.emplace(width, rendered);
  return rendered;
}

}  // namespace tamso::tui
