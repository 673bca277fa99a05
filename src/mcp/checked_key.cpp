#include "mcp/checked_key.h"

#include <utility>

namespace tamso::mcp {

std::optional<api::ValidateAPIKeyResponse> checkedKey::recent(const std::string& key,
                                                              bool dev_mode) const {
  std::lock_guard lock(mu);
  if (!identity_ || key_ != key || devMode_ != dev_mode) return std::nullopt;
  if (clock_.Steady() - checkedAt_ >= kLifetime) return std::nullopt;
  return identity_;
}

void checkedKey::store(const std::string& key, bool dev_mode,
                       api::ValidateAPIKeyResponse identity) {
  std::lock_guard lock(mu);
  key_ = key;
  devMode_ = dev_mode;
  identity_ = std::move(identity);
  checkedAt_ = clock_.Steady();
}

}  // namespace tamso::mcp
