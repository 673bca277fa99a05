// Feeds arbitrary bytes, read as a module answer of the service (or as any
// JSON value), to the hub's module block tree. Beyond not crashing: every
// block gives at least one line, and no control character of the service's
// text reaches the screen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "api/library.h"
#include "base/json/codec.h"
#include "platform/term/width.h"
#include "tui/module_blocks.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "hub_module_blocks: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<base::json::Value> blocks;
  auto module = base::json::Decode<api::CLIModuleSingleResponse>(bytes);
  if (module.ok()) {
    blocks = module->result.blocks;
  } else {
    auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) return 0;
    if (value.is_array()) {
      for (auto& v : value)
        blocks.push_back(std::move(v));
    } else {
      blocks.push_back(std::move(value));
    }
  }
  for (int width : {60, 20, 1, 0, -5}) {
    std::vector<std::string> lines = tui::renderModuleBlockList(blocks, width);
    if (lines.empty() || lines.size() < blocks.size()) Broken("a block without a line");
    for (const std::string& line : lines) {
      for (unsigned char c : platform::term::StripAnsi(line)) {
        if (c < 0x20 || c == 0x7f) Broken("a control character reaches the screen");
      }
    }
  }
  return 0;
}
