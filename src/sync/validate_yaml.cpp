#include "sync/validate_yaml.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "api/tests.h"
#include "api/tests_service.h"

namespace tamso::sync {

namespace {

base::Result<std::string> readYAMLFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Error("open " + path + ": no such file or directory");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::Error("read " + path + ": input/output error");
  return text.str();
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
    return base::Error::Wrap(fmt::format("failed to validate YAML file {}", path), answer.error());
  }
  return std::move(*answer);
}

}  // namespace tamso::sync
