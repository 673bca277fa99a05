// The cells of a live network request row and the iOS-only check.
#include <gtest/gtest.h>

#include "cmd/device/device_actions.h"
#include "device/worker_records.h"

namespace tamso::cmd {
namespace {

// Without a content type the optional stays unset, so the type has to come from the URL or the
// method.
device::LiveNetworkRequestItem Item(std::string url, std::string method = "GET",
                                    std::optional<std::string> content_type = std::nullopt) {
  device::LiveNetworkRequestItem item;
  item.url = std::move(url);
  item.method = std::move(method);
  item.content_type = std::move(content_type);
  return item;
}

// The order of the rules matters: data.json is "script" by its URL, but a JSON content type turns
// it into "api". Letter case and outer blanks are ignored, as " Text/XML " and logo.SVG show.
TEST(LiveRequestCells, TypeFollowsTheFirstRuleThatApplies) {
  struct Case {
    device::LiveNetworkRequestItem item;
    std::string type;
  } cases[] = {
      {Item("https://x/data.json"), "script"},  // ".json" contains ".js"
      {Item("https://x/data.json", "GET", "application/json"), "api"},
      {Item("https://x/a", "GET", " Text/XML "), "api"},
      {Item("https://x/a", "POST", "application/grpc"), "api"},
      {Item("https://x/logo.SVG"), "img"},
      {Item("https://x/a", "GET", "image/png"), "img"},
      {Item("https://x/app.css"), "css"},
      {Item("https://x/f.woff2"), "font"},
      {Item("https://x/a", "GET", "font/ttf"), "font"},
      {Item("https://x/a", "GET", "video/mp4"), "media"},
      {Item("https://x/a", "GET", "audio/ogg"), "media"},
      {Item("https://x/a", "GET", "text/html; charset=utf-8"), "doc"},
      {Item("wss://x/socket", "WSS"), "ws"},
      {Item("https://x/a"), "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyLiveRequestType(c.item), c.type) << c.item.url;
  }
  // The URL suggests "img" and the content type "api"; the auth mark comes before both.
  device::LiveNetworkRequestItem auth = Item("https://x/a.png", "GET", "application/json");
  auth.is_auth = true;
  EXPECT_EQ(classifyLiveRequestType(auth), "auth");
}

TEST(LiveRequestCells, SizesStatusAndStart) {
  EXPECT_EQ(formatLiveRequestBytes(-1), "0B");
  EXPECT_EQ(formatLiveRequestBytes(0), "0B");
  EXPECT_EQ(formatLiveRequestBytes(1023), "1023B");
  EXPECT_EQ(formatLiveRequestBytes(1024), "1.0KB");
  // The unit is chosen before rounding: 1048575 is still below 1 MB, and 1048575 / 1024 = 1023.999
  // is printed as 1024.0.
  EXPECT_EQ(formatLiveRequestBytes(1048575), "1024.0KB");
  EXPECT_EQ(formatLiveRequestBytes(1048576), "1.0MB");

  device::LiveNetworkRequestItem item = Item("u");
  EXPECT_EQ(liveRequestStatus(item), "--");
  // An error of blanks counts as no error.
  item.error = "  ";
  EXPECT_EQ(liveRequestStatus(item), "--");
  item.error = "timeout";
  EXPECT_EQ(liveRequestStatus(item), "ERR");
  // Cleared so that the status code is read on its own.
  item.error.reset();
  item.status_code = 404;
  EXPECT_EQ(liveRequestStatus(item), "404");

  item.start_time_s = 12.34;
  EXPECT_EQ(formatLiveRequestStart(item), "+12.3s");
  // The video time replaces the start time of 12.34 as soon as it is present, even when it is 0.
  item.video_relative_s = 0;
  EXPECT_EQ(formatLiveRequestStart(item), "+0.0s");
}

TEST(LiveRequestCells, OnlyIOSSessionsHaveRequests) {
  EXPECT_TRUE(validateLiveNetworkPlatform(" iOS ").ok());
  // A blank platform is refused as well, and the message then leaves out the "(got ...)" part.
  auto blank = validateLiveNetworkPlatform("  ");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(),
            "live network requests are currently supported only for iOS sessions");
  auto android = validateLiveNetworkPlatform("Android");
  ASSERT_FALSE(android.ok());
  EXPECT_EQ(android.error().text(),
            "live network requests are currently supported only for iOS sessions (got Android)");
}

}  // namespace
}  // namespace tamso::cmd
