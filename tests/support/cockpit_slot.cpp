/*
 * Recognises command lines that start a dev loop and, from the environment CTest sets, throws when
 * the test holds no cockpit port.
 */
#include "support/cockpit_slot.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace tamso::harness {

bool StartsDevLoop(const std::vector<std::string>& args) {
  // Leading flags are skipped and the first other word decides: `--x dev --y` and `dev start`
  // count, `dev stop` and an empty list do not.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with("-")) continue;
    if (args[i] != "dev") return false;
    if (i + 1 == args.size()) return true;
    const std::string& next = args[i + 1];
    return next.starts_with("-") || next == "start";
  }
  return false;
}

void RequireCockpitSlot(const std::vector<std::string>& args) {
  // Set by CTest only when it allocates resources.
  const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
  if (count == nullptr) return;
  const int groups = std::atoi(count);
  // With a count of 2, groups 0 and 1 are looked at; one of the right type is enough.
  for (int g = 0; g < groups; ++g) {
    const std::string name = "CTEST_RESOURCE_GROUP_" + std::to_string(g);
    const char* type = std::getenv(name.c_str());
    if (type != nullptr && std::string_view(type) == "cockpit_ports") return;
  }
  std::string what = "a dev loop";
  if (!args.empty()) {
    what = "`tamso";
    for (const std::string& a : args)
      what += " " + a;
    what += "`";
  }
  throw std::logic_error(what +
                         " takes a dev cockpit port, but this test holds no cockpit slot: add it "
                         "to the COCKPIT_TESTS pattern of its tamso_test(...)");
}

}  // namespace tamso::harness
