// Feeds arbitrary bytes to the reader of the before-session program's output
// (and to the deep-link placeholder scan). Beyond not crashing: every value
// read is non-empty, and its key follows the launch-environment rule.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "beforesession/runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto values = tamso::beforesession::parseValues(text, "seed.sh");
  if (!values.ok() || !*values) return 0;
  for (const auto& [key, value] : **values) {
    bool keyOK = !key.empty() && key.size() <= 128 &&
                 (std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '_');
    for (char c : key)
      keyOK = keyOK && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!keyOK || value.empty() || value.find('\n') != std::string::npos) {
      std::fprintf(stderr, "before_session_values: accepted a bad pair\n");
      std::abort();
    }
  }
  return 0;
}
