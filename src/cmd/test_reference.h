// The test reference rule of the test-scoped library commands (tags,
// variables): a known UUID, a local alias, or an exact name.
#pragma once

#include <string>
#include <string_view>

#include "api/client.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::cmd {

struct testReference {
  std::string id;
  std::string name;
};

// A canonical UUID the service knows gives itself and the service's name (a
// failed lookup falls through); else, in a project, a local test alias with
// a recorded remote id; else the first of the first 100 organisation tests
// named exactly so; else "test \"<ref>\" not found. Run: tamso test list".
base::Result<testReference> resolveTestNameOrID(const base::Context& ctx,
                                                const api::Client& client, std::string_view ref);

}  // namespace tamso::cmd
