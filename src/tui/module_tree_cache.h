// The rendered block tree of the module on show, kept per width, so that a
// key on a module screen costs one frame and not a new rendering of the tree.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/forward.h"

namespace tamso::tui {

class moduleTreeCache {
 public:
  using Blocks = std::shared_ptr<const std::vector<base::json::Value>>;
  using Lines = std::shared_ptr<const std::vector<std::string>>;

  // renderModuleBlockList of the blocks at width, rendered once per block
  // list and width; another block list replaces what was kept.
  Lines lines(const Blocks& blocks, int width);

 private:
  std::mutex mu_;
  Blocks blocks_;
  std::map<int, Lines> by_width_;
};

}  // namespace tamso::tui
