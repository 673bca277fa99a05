// The service's answer about one API key, kept for a few seconds so that a
// run of auth_status calls does not ask the service each time. Only an
// answer for the very key (and service) asked about is given back.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "api/records.h"
#include "base/clock.h"
#include "base/context.h"

namespace tamso::mcp {

class checkedKey {
 public:
  static constexpr base::Duration kLifetime = std::chrono::seconds(5);

  explicit checkedKey(const base::Clock& clock = base::RealClock()) : clock_(clock) {}

  // The identity the service gave for key (in dev mode or not) less than
  // kLifetime ago; none otherwise.
  std::optional<api::ValidateAPIKeyResponse> recent(const std::string& key, bool dev_mode) const;
  // Keeps the service's answer for key; a later answer replaces it.
  void store(const std::string& key, bool dev_mode, api::ValidateAPIKeyResponse identity);

 private:
  const base::Clock& clock_;
  mutable std::mutex mu;
  std::string key_;
  bool devMode_ = false;
  std::optional<api::ValidateAPIKeyResponse> identity_;
  base::SteadyTime checkedAt_;
};

}  // namespace tamso::mcp
