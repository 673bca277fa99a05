// Feeds arbitrary bytes as eas.json: the reader of its profiles, and the
// in-place setting of the program's profile, whose result must be JSON that
// holds the profile, with the text before the edit unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/value.h"
#include "build/eas.h"
#include "build/json_text_edit.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "eas_json_edit: %s\n", what);
  std::abort();
}

constexpr std::string_view kProfile =
    R"({"developmentClient":true,"distribution":"internal","extends":"dev","ios":{"simulator":true}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto config = build::parseEASConfig(text);
  if (config.ok()) {
    for (const std::string& name : config->FindSimulatorProfiles()) {
      if (!config->IsSimulatorProfile(name)) Broken("listed profile is no simulator profile");
    }
  }

  if (!base::json::Validate(text).ok()) return 0;
  bool has_build = build::hasTopLevelMember(text, "build");
  auto edited = build::setNestedMember(text, "build", "tamso-build", kProfile);
  if (!has_build && edited.ok()) Broken("edited a document without the member");
  if (!edited.ok()) return 0;
  if (!base::json::Validate(*edited).ok()) Broken("edit made invalid JSON");
  if (edited->find(kProfile) == std::string::npos) Broken("profile missing after the edit");
  size_t same = 0;
  while (same < text.size() && same < edited->size() && text[same] == (*edited)[same])
    ++same;
  size_t tail = 0;
  while (tail < text.size() - same && tail < edited->size() - same &&
         text[text.size() - 1 - tail] == (*edited)[edited->size() - 1 - tail]) {
    ++tail;
  }
  if (edited->size() - same - tail > kProfile.size() + 16) Broken("edit changed other text");
  auto again = build::setNestedMember(*edited, "build", "tamso-build", kProfile);
  if (!again.ok()) Broken("edited document cannot be edited again");
  return 0;
}
