/*
 * Drives a checkedKey through a store, a moved clock and a lookup, to pin when a stored validation
 * answer is given back. An answer returns only for the same key and the same dev-mode flag, and
 * only before the lifetime has run out. One answer is held at a time, so storing another key drops
 * the earlier one. The fake clock is shared with the object under test, which makes the time
 * limits exact without sleeping.
 */
#include "mcp/checked_key.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tamso::mcp {
namespace {

TEST(CheckedKey, GivesBackOnlyARecentAnswerForTheSameKey) {
  struct Case {
    const char* name;
    std::string key;
    bool dev_mode;
    base::Duration later;
    bool given;
  };
  // The cases around the lifetime show that its end is exclusive: one millisecond before is still
  // given, the exact end is not. "key-10" would slip through if keys were compared by prefix.
  const Case cases[] = {
      {"the same key at once", "key-1", false, std::chrono::seconds(0), true},
      {"the same key just inside the lifetime", "key-1", false,
       checkedKey::kLifetime - std::chrono::milliseconds(1), true},
      {"the same key at the end of the lifetime", "key-1", false, checkedKey::kLifetime, false},
      {"another key", "key-2", false, std::chrono::seconds(0), false},
      {"a key that only begins like it", "key-10", false, std::chrono::seconds(0), false},
      {"an empty key", "", false, std::chrono::seconds(0), false},
      {"the same key on the dev service", "key-1", true, std::chrono::seconds(0), false},
  };
  for (const Case& c : cases) {
    base::FakeClock clock;
    checkedKey checked(clock);
    EXPECT_FALSE(checked.recent("key-1", false)) << c.name << ": nothing stored yet";
    checked.store("key-1", false,
                  api::ValidateAPIKeyResponse{.user_id = "u-1", .org_name = "Acme"});
    clock.Advance(c.later);
    auto got = checked.recent(c.key, c.dev_mode);
    EXPECT_EQ(got.has_value(), c.given) << c.name;
    // EXPECT doesn't stop the test, so the value is read only when there is one.
    if (got && c.given) {
      EXPECT_EQ(got->user_id, "u-1") << c.name;
      EXPECT_EQ(got->org_name, "Acme") << c.name;
    }
  }
}

TEST(CheckedKey, ALaterAnswerReplacesTheFirst) {
  base::FakeClock clock;
  checkedKey checked(clock);
  checked.store("key-1", false, api::ValidateAPIKeyResponse{.org_name = "First"});
  clock.Advance(std::chrono::seconds(3));
  checked.store("key-2", false, api::ValidateAPIKeyResponse{.org_name = "Second"});
  EXPECT_FALSE(checked.recent("key-1", false)) << "one key is kept, the last one checked";
  ASSERT_TRUE(checked.recent("key-2", false));
  EXPECT_EQ(checked.recent("key-2", false)->org_name, "Second");
  // The second answer was stored at 3 s, so this moves to the lifetime plus 2 s after the first.
  // Counted from the first store it would already have run out.
  clock.Advance(checkedKey::kLifetime - std::chrono::seconds(1));
  EXPECT_TRUE(checked.recent("key-2", false)) << "the lifetime counts from the later answer";
}

}  // namespace
}  // namespace tamso::mcp
