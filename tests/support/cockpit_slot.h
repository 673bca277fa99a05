// The dev cockpit listens on the first free port of a fixed range of 21
// (3232 to 3252), shared by every loop on the machine. CTest hands those ports
// out as the slots of the "cockpit_ports" resource (tests/ctest-resources.json):
// a test whose loops take a cockpit names itself in the COCKPIT_TESTS pattern
// of its tamso_test(...), so that no more loops run at once than the range
// holds. When CTest allocates resources, a test that starts a loop without a
// slot fails at once, naming the pattern to extend.
#pragma once

#include <string>
#include <vector>

namespace tamso::harness {

// Whether the program's arguments start a dev loop: `dev` or `dev start`,
// not one of the other dev subcommands.
bool StartsDevLoop(const std::vector<std::string>& args);

// Throws std::logic_error when CTest allocates resources and this test holds
// no cockpit slot; the message names the loop's arguments (none for a loop
// run in the test's own process).
void RequireCockpitSlot(const std::vector<std::string>& args = {});

}  // namespace tamso::harness
