// The app that an app-graph command's --app text names, shared by the `tovra`
// commands and the report annotations.
#pragma once

#include <string_view>

#include "api/apps.h"
#include "base/error.h"

namespace tamso::api {
class AppsService;
}
namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The app that an --app text names (an id, or a name searched for).
// Errors: "--app is required", "app not found", "ambiguous app", or the
// service's.
base::Result<api::App> resolveTovraApp(const cli::Command& cmd, const api::AppsService& apps,
                                       std::string_view text);

}  // namespace tamso::cmd
