// The account family: who the key belongs to.
#pragma once

#include <functional>
#include <optional>

#include "api/records.h"
#include "support/unfaked_services.h"
#include "tui/fakes/call_log.h"

namespace tamso::tui::testing_support {

class FakeAccount : public tamso::testing::UnfakedAccount, public virtual CallLog {
 public:
  api::ValidateAPIKeyResponse key;
  std::optional<base::Error> fail_key;
  // Runs inside each ValidateAPIKey, before it answers.
  std::function<void()> on_validate;

  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    Record("ValidateAPIKey");
    if (on_validate) on_validate();
    if (fail_key) return *fail_key;
    return key;
  }
};

}  // namespace tamso::tui::testing_support
