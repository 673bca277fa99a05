// The test that a per-test settings command works on and the service families
// it reaches it with (`test config`, `var`, `launch-var`, `storekit`, `rename`).
#pragma once

#include <memory>
#include <string>

#include "api/families.h"

namespace tamso::cmd {

struct testClient {
  std::string id;
  std::shared_ptr<const api::Families> families;
};
// Whether the command changes the test: a name that several organisation
// tests carry is then refused with their ids instead of taking the first.
enum class testAccess { read, change };

}  // namespace tamso::cmd
