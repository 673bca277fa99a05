// Feeds arbitrary bytes to the configuration loaders. Beyond not crashing:
// every failure is a ConfigError, and a strictly loaded tree that is written
// out again reads back as the same tree and document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/config_error.h"
#include "config/document_classification.h"
#include "config/yaml_document.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/node.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "config_yaml_load: %s\n", what);
  std::abort();
}

void ExpectConfigError(const base::Error& err) {
  if (config::AsConfigError(err) == nullptr) Broken("a failure that is not a ConfigError");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto lenient = config::loadLegacyMigrationYAMLDocument(text);
  if (!lenient.ok()) ExpectConfigError(lenient.error());

  auto strict = config::loadYAMLDocument(text);
  if (!strict.ok()) {
    ExpectConfigError(strict.error());
    return 0;
  }
  auto layout = config::ClassifyConfigDocument(strict->document);
  if (!layout.ok()) ExpectConfigError(layout.error());

  auto written = platform::yaml::Emit(strict->root);
  if (!written.ok()) Broken("a strictly loaded tree could not be written");
  if (written->size() <= config::MaxConfigBytes) {
    auto again = config::loadYAMLDocument(*written);
    if (!again.ok()) Broken("written text does not load");
    if (!platform::yaml::DeepEqual(again->root, strict->root)) Broken("tree changed");
    if (again->document != strict->document) Broken("document changed");
  }

  // What the lenient loader writes of a document without sharing.
  auto rewritten = platform::yaml::Emit(config::NodeFromGenericDocument(strict->document));
  if (!rewritten.ok()) Broken("a generic document could not be written");
  if (rewritten->size() <= config::MaxConfigBytes) {
    if (!lenient.ok()) Broken("lenient loading failed where strict loading passed");
    if (lenient->document != strict->document) Broken("lenient document differs");
  }
  return 0;
}
