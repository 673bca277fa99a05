/*
 * Checks that RestoreRawModeOwner reaches the owner set last, once per call, and that being
 * registered does not keep an owner alive.
 */
#include "platform/term/raw_mode_owner.h"

#include <gtest/gtest.h>

namespace tamso::platform::term {
namespace {

class CountingOwner : public RawModeOwner {
 public:
  void RestoreTerminal() override { ++restores; }
  int restores = 0;
};

TEST(RawModeOwnerTest, TheLatestLiveOwnerIsRestored) {
  auto first = std::make_shared<CountingOwner>();
  auto second = std::make_shared<CountingOwner>();
  SetRawModeOwner(first);
  RestoreRawModeOwner();
  EXPECT_EQ(first->restores, 1);

  SetRawModeOwner(second);
  RestoreRawModeOwner();
  EXPECT_EQ(first->restores, 1) << "replaced";
  EXPECT_EQ(second->restores, 1);

  std::weak_ptr<CountingOwner> gone = second;
  // This drops the only shared pointer the test holds; the weak one expires only if the
  // registration holds none either.
  second.reset();
  ASSERT_TRUE(gone.expired());
  RestoreRawModeOwner();  // an owner that is gone is not reached
  SetRawModeOwner({});
  RestoreRawModeOwner();
  EXPECT_EQ(first->restores, 1);
}

}  // namespace
}  // namespace tamso::platform::term
