// The command records of `test storekit` and `app storekit`: the StoreKit
// configuration reference of a test or an app.
#pragma once

#include <memory>

#include "cli/command.h"

namespace tamso::cmd {

std::unique_ptr<cli::Command> newTestStoreKitCmd();
std::unique_ptr<cli::Command> newAppStoreKitCmd();

}  // namespace tamso::cmd
