// Feeds arbitrary bytes as eas.json: the reader of its profiles, and the
// in-place setting of the program's profile, whose result must be JSON that
// holds the profile, with the rest of the document's tokens unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// The JSON text without the white space between its tokens.
std::string Tokens(std::string_view text) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') quoted = true;
    out += c;
  }
  return out;
}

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
  // The profile may be laid out over lines; without the white space between
  // tokens it is the given text, and nothing else changed.
  const std::string before = Tokens(text);
  const std::string after = Tokens(*edited);
  if (after.find(kProfile) == std::string::npos) Broken("profile missing after the edit");
  size_t same = 0;
  while (same < before.size() && same < after.size() && before[same] == after[same])
    ++same;
  size_t tail = 0;
  while (tail < before.size() - same && tail < after.size() - same &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  if (after.size() - same - tail > kProfile.size() + 16) Broken("edit changed other text");
  auto again = build::setNestedMember(*edited, "build", "tamso-build", kProfile);
  if (!again.ok()) Broken("edited document cannot be edited again");
  return 0;
}
