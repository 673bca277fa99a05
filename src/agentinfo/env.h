// Environment reads shared by the detections of this package.
#pragma once

#include <string>

namespace tamso::agentinfo::internal {

// The variable's value; "" when it is unset.
std::string Env(const char* name);
// The same without surrounding white space.
std::string TrimmedEnv(const char* name);

}  // namespace tamso::agentinfo::internal
