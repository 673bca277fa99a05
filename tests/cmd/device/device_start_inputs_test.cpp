// The start inputs of `device start`: platform, artifact flags and URLs.
#include <gtest/gtest.h>

#include "cmd/device/device_cmd.h"

namespace tamso::cmd {
namespace {

TEST(DeviceStartInputTest, Normalisation) {
  // A blank platform means ios; other values are trimmed and lowercased before they are compared.
  EXPECT_EQ(*normalizeDeviceStartPlatform(""), "ios");
  EXPECT_EQ(*normalizeDeviceStartPlatform(" Android "), "android");
  EXPECT_EQ(normalizeDeviceStartPlatform("WINDOWS").error().text(),
            "platform must be 'ios' or 'android'");
  // Flags of blanks count as not given, so " " does not clash with " a ".
  auto one = normalizeDeviceStartArtifactFlags(" a ", " ", "");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->AppID, "a");
  EXPECT_EQ(normalizeDeviceStartArtifactFlags("", "b", "c").error().text(),
            "provide only one of --app-id, --build-version-id, or --app-url");
  EXPECT_EQ(*normalizeRequiredDeviceURLFlag(" https://x ", "--url", ""), "https://x");
  // The third argument is a hint, added in brackets only when it is not empty, as the later "--url
  // is required" shows.
  EXPECT_EQ(normalizeRequiredDeviceURLFlag(" ", "--url", "or as the argument").error().text(),
            "--url is required (or as the argument)");
  EXPECT_EQ(normalizeRequiredDeviceURLFlag("", "--url", "").error().text(), "--url is required");
  EXPECT_EQ(normalizeOptionalDeviceFlagValue("  x "), "x");
}

}  // namespace
}  // namespace tamso::cmd
