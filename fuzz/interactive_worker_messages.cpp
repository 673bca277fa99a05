// Feeds arbitrary bytes to what the interactive session reads from the
// worker's socket: the general message (as the socket client decodes it) and
// its meaning, and a step message with the screens' reading of it. The same
// bytes, as text, go through the YAML rendering of a step description, which
// must read back as the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "api/worker_ws_client.h"
#include "base/json/codec.h"
#include "base/json/value.h"
#include "base/text.h"
#include "interactive/worker_events.h"
#include "interactive/yaml_builder.h"
#include "platform/yaml/reader.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "interactive_worker_messages: %s\n", what);
  std::abort();
}

void CheckDescription(std::string_view text) {
  if (!tamso::base::text::ValidUTF8(text)) return;
  std::string doc = "d: " + tamso::interactive::escapeYAMLString(text) + "\n";
  tamso::platform::yaml::Reader reader(doc);
  auto root = reader.Next();
  if (!root.ok() || !*root) Broken("description is no YAML");
  const auto& node = **root;
  if (node.children.size() != 2) Broken("description is not one value");
  if (node.children[1].value != text) Broken("description reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tamso::api::WorkerMessage msg;
  if (tamso::base::json::Validate(bytes).ok()) (void)tamso::base::json::DecodeInto(bytes, msg);
  msg.Raw = std::string(bytes);
  auto ev = tamso::interactive::readWorkerEvent(msg);
  if (ev.kind == tamso::interactive::WorkerEvent::Kind::None && !ev.text.empty()) {
    Broken("an ignored message has text");
  }
  (void)tamso::base::json::Decode<tamso::api::StepStreamMessage>(bytes);
  CheckDescription(bytes);
  return 0;
}
