#include "support/cockpit_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// Sets the CTest allocation variables for one scope and puts back what the
// test was given.
class AllocationEnv {
 public:
  explicit AllocationEnv(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [name, value] : vars) {
      const char* was = ::getenv(name.c_str());
      saved_[name] = was ? std::optional<std::string>(was) : std::nullopt;
      set(name, value);
    }
  }
  ~AllocationEnv() {
    for (const auto& [name, value] : saved_)
      set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(CockpitSlot, ALoopWithoutASlotFailsOnlyWhenCTestAllocates) {
  {
    AllocationEnv none({{"CTEST_RESOURCE_GROUP_COUNT", std::nullopt}});
    EXPECT_NO_THROW(RequireCockpitSlot({"dev"}));
  }
  {
    AllocationEnv held({{"CTEST_RESOURCE_GROUP_COUNT", "1"},
                        {"CTEST_RESOURCE_GROUP_0", "cockpit_ports"},
                        {"CTEST_RESOURCE_GROUP_0_COCKPIT_PORTS", "id:loopback,slots:1"}});
    EXPECT_NO_THROW(RequireCockpitSlot({"dev"}));
  }
  AllocationEnv without({{"CTEST_RESOURCE_GROUP_COUNT", "0"}});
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
