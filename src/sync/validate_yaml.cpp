/*
 * Reads one YAML test file from disk and sends its text to the service for checking, handing back
 * the service's answer unchanged; a failed read ends the call before any request is sent.
 */
#include "sync/validate_yaml.h"

#include <fmt/format.h>

#include "api/tests.h"
#include "api/tests_service.h"
#include "config/yaml_document.h"
#include "platform/fs/fs.h"

namespace tamso::sync {

namespace {

// A test file as the loader reads it: a regular file of bounded size.
base::Result<std::string> readYAMLFile(const std::string& path) {
  // A file over config::MaxConfigBytes, or a path that is not a regular file, comes back as an
  // error.
  return platform::fs::ReadRegularFile(path, config::MaxConfigBytes);
}

}  // namespace

base::Result<api::ValidateYAMLResponse> validateYAMLFileWithBackend(const base::Context& ctx,
                                                                    const api::TestsService& tests,
                                                                    const std::string& path) {
  auto content = readYAMLFile(path);
  if (!content.ok()) {
    return base::Error::Wrap(fmt::format("failed to read YAML file {}", path), content.error());
  }
  api::ValidateYAMLRequest req;
  req.yaml_content = std::move(*content);
  req.validation_type = "full_test";
  auto answer = tests.ValidateYAML(ctx, req);
  if (!answer.ok()) {
    // This covers a failed request only; an answer that lists problems in the test is still a
    // success here, so callers must look inside it.
    return base::Error::Wrap(fmt::format("failed to validate YAML file {}", path), answer.error());
  }
  return std::move(*answer);
}

}  // namespace tamso::sync
