#include "build/local_secrets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

namespace tamso::build {

base::Status validateLocalSecretEnvironment(const std::vector<std::string>& names) {
  std::vector<std::string> missing;
  for (const std::string& n : names) {
    if (std::getenv(n.c_str()) == nullptr) missing.push_back(n);
  }
  if (missing.empty()) return base::Ok();
  return base::Error(fmt::format(
      "local build secrets are not set in the process environment: {}; export them or source a "
      "gitignored .env.local before retrying the local build",
      fmt::join(missing, ", ")));
}

}  // namespace tamso::build
