/*
 * Checks that a command line which starts a dev loop needs a cockpit port slot whenever CTest is
 * allocating resources. The first test settles which argument lists count as a loop. The second
 * sets the CTest variables through scoped overrides and tries the guard on its own, then as
 * RunTamso reaches it.
 */
#include "support/cockpit_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scoped_env.h"
#include "support/run_tamso.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;

TEST(CockpitSlot, WhichArgumentsStartADevLoop) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"dev"}, true},
      {{"dev", "--no-open", "--port", "20001"}, true},
      {{"dev", "start", "--json"}, true},
      {{"--debug", "dev", "--detach"}, true},
      {{"dev", "status"}, false},
      {{"dev", "stop"}, false},
      {{"dev", "rebuild", "--wait"}, false},
      {{"device", "start"}, false},
      {{"test", "run", "dev"}, false},
      {{}, false},
  };
  for (const auto& [args, loop] : cases) {
    std::string shown;
    for (const std::string& a : args)
      shown += a + " ";
    EXPECT_EQ(StartsDevLoop(args), loop) << shown;
  }
}

TEST(CockpitSlot, ALoopWithoutASlotFailsOnlyWhenCTestAllocates) {
  {
    tamso::testing::ScopedEnvVars none({{"CTEST_RESOURCE_GROUP_COUNT", std::nullopt}});
    EXPECT_NO_THROW(RequireCockpitSlot({"dev"}));
  }
  {
    tamso::testing::ScopedEnvVars held(
        {{"CTEST_RESOURCE_GROUP_COUNT", "1"},
         {"CTEST_RESOURCE_GROUP_0", "cockpit_ports"},
         {"CTEST_RESOURCE_GROUP_0_COCKPIT_PORTS", "id:loopback,slots:1"}});
    EXPECT_NO_THROW(RequireCockpitSlot({"dev"}));
  }
  // A count of "0" still means that CTest allocates, only that this test holds nothing, which is
  // why it fails where the unset variable passes. The override lasts to the end of the test, so
  // the RunTamso check at the bottom runs under it too.
  tamso::testing::ScopedEnvVars without({{"CTEST_RESOURCE_GROUP_COUNT", "0"}});
  try {
    RequireCockpitSlot({"dev", "--no-open"});
    ADD_FAILURE() << "a loop without a slot was let through";
  } catch (const std::logic_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("`tamso dev --no-open` takes a dev cockpit port"));
    EXPECT_THAT(e.what(), HasSubstr("COCKPIT_TESTS"));
  }
  // The harness refuses to start such a loop before any process runs.
  EXPECT_THROW(RunTamso({.args = {"dev", "--no-open"}}), std::logic_error);
}

}  // namespace
}  // namespace tamso::harness
