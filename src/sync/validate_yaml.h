// The service's full-test check of one YAML test file, which push, create and
// the sync planner run before they send anything.
#pragma once

#include <string>

#include "base/error.h"

namespace tamso::base {
class Context;
}
namespace tamso::api {
class TestsService;
struct ValidateYAMLResponse;
}  // namespace tamso::api

namespace tamso::sync {

// The service's answer for the file's content; a file that cannot be read
// or a failed request is the error ("failed to read YAML file <path>: ...",
// "failed to validate YAML file <path>: ...").
base::Result<api::ValidateYAMLResponse> validateYAMLFileWithBackend(const base::Context& ctx,
                                                                    const api::TestsService& tests,
                                                                    const std::string& path);

}  // namespace tamso::sync
