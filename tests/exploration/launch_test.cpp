// The checks on the flags of a launch and the request built from them.
#include "exploration/launch.h"

#include <gtest/gtest.h>

#include "api/explorations.h"
#include "base/gotext.h"
#include "base/json/codec.h"

namespace tamso::exploration {
namespace {

using namespace std::chrono_literals;

TEST(ExploreLaunch, PlatformAndStrategy) {
  // Outer spaces and case are ignored, and an empty platform is accepted and stays empty, which
  // means no choice was made.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {" IOS ", "ios"}, {"Android", "android"}}) {
    auto got = normalizeExplorePlatform(in);
    ASSERT_TRUE(got.ok()) << in;
    EXPECT_EQ(*got, want);
  }
  auto bad = normalizeExplorePlatform(" Web ");
  ASSERT_FALSE(bad.ok());
  // The message quotes the cleaned value: " Web " is reported as "web".
  EXPECT_EQ(bad.error().text(), "invalid --platform \"web\": expected ios or android");

  // Strategies are trimmed and lower-cased too, and dashes become underscores, so both spellings
  // of surface_sweep give one value.
  for (auto [in, want] :
       std::vector<std::pair<std::string, std::string>>{{"balanced", "balanced"},
                                                        {"Surface-Sweep", "surface_sweep"},
                                                        {"surface_sweep", "surface_sweep"},
                                                        {" JOURNEY-FOCUS ", "journey_focus"},
                                                        {"hard-edges", "hard_edges"}}) {
    auto got = normalizeExploreStrategy(in);
    ASSERT_TRUE(got.ok()) << in;
    EXPECT_EQ(*got, want);
  }
  // Unlike a platform, a strategy may not be empty. The message quotes the input as typed, so "
  // deep " keeps its spaces, and the space in "hard edges" is not taken for a dash.
  for (std::string in : {"", " deep ", "hard edges"}) {
    auto got = normalizeExploreStrategy(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().text(),
              "invalid --strategy " + base::Quote(in) +
                  ": expected balanced, surface-sweep, journey-focus, or hard-edges");
  }
}

TEST(ExploreLaunch, DurationBounds) {
  struct Case {
    // Nanoseconds can hold every case exactly, including one minute plus 1ns, which a coarser unit
    // would lose.
    std::chrono::nanoseconds value;
    std::string error;  // "" for accepted
  };
  const Case cases[] = {
      {60s, ""},
      {2h, ""},
      {59s, "--max-duration must be between 1m0s and 2h0m0s"},
      {2h + 1s, "--max-duration must be between 1m0s and 2h0m0s"},
      {90500ms, "--max-duration must use whole seconds"},
      {1min + 1ns, "--max-duration must use whole seconds"},
  };
  // Both bounds are inclusive: 60s and 2h pass, 59s and 2h + 1s do not. A value inside the range
  // must also be whole seconds, so 90500ms, which is 90.5 seconds, gets the other message.
  for (const Case& c : cases) {
    SCOPED_TRACE(base::FormatDuration(c.value));
    base::Status st = validateExploreDuration("--max-duration", c.value, 1min, 2h);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), c.error);
    }
  }
}

TEST(ExploreLaunch, FlagChecksInOrder) {
  std::string two_byte_2000, two_byte_2001;
  for (int i = 0; i < 2000; ++i)
    two_byte_2000 += "\u00e9";
  two_byte_2001 = two_byte_2000 + "\u00e9";
  struct Case {
    // Changes default options, which pass by themselves as the first case shows, so an error comes
    // from what the case sets.
    std::function<void(exploreRunOptions&)> set;
    std::string error;
  };
  const Case cases[] = {
      {[](exploreRunOptions&) {}, ""},
      {[](exploreRunOptions& o) { o.explorers = 1; }, ""},
      {[](exploreRunOptions& o) { o.explorers = 100; }, ""},
      {[](exploreRunOptions& o) { o.explorers = 0; }, "--explorers must be between 1 and 100"},
      {[](exploreRunOptions& o) { o.explorers = 101; }, "--explorers must be between 1 and 100"},
      {[](exploreRunOptions& o) { o.idle_timeout = 3h; },
       "--idle-timeout must be between 1m0s and 2h0m0s"},
      {[](exploreRunOptions& o) { o.timeout = 1ms; }, ""},
      {[](exploreRunOptions& o) { o.timeout = 0s; }, "--timeout must be greater than zero"},
      {[](exploreRunOptions& o) { o.instructions = std::string(4000, 'x'); }, ""},
      {[](exploreRunOptions& o) { o.instructions = std::string(4001, 'x'); },
       "--instructions cannot exceed 4000 characters"},
      {[&](exploreRunOptions& o) { o.auth_instructions = two_byte_2000; }, ""},
      {[&](exploreRunOptions& o) { o.auth_instructions = two_byte_2001; },
       "--auth-instructions cannot exceed 4000 characters"},
      // The first failing check wins.
      {[](exploreRunOptions& o) {
         // Two values are wrong here, and the strategy is reported because it is checked before
         // the explorers.
         o.strategy = "deep";
         o.explorers = 0;
       },
       "invalid --strategy \"deep\": expected balanced, surface-sweep, journey-focus, or "
       "hard-edges"},
      {[](exploreRunOptions& o) {
         // Both durations are out of range, and the maximum is checked before the idle timeout.
         o.max_duration = 0s;
         o.idle_timeout = 0s;
       },
       "--max-duration must be between 1m0s and 2h0m0s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    exploreRunOptions opts;
    c.set(opts);
    auto got = checkExploreRunFlags(opts);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << got.error().text();
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST(ExploreLaunch, AppPlatformIDsAndRequest) {
  // An empty platform stands for a launch without --platform, which accepts an app of either kind.
  // The second set of flags demands ios.
  checkedExploreFlags any{.platform = "", .strategy = "balanced"};
  checkedExploreFlags ios{.platform = "ios", .strategy = "hard_edges"};
  // The app's own platform is trimmed and lower-cased, so " Android " gives "android". An app
  // without one is accepted here and gives an empty string.
  EXPECT_EQ(*checkExploreAppPlatform(any, "a1", " Android "), "android");
  EXPECT_EQ(*checkExploreAppPlatform(any, "a1", ""), "");
  EXPECT_EQ(checkExploreAppPlatform(any, "a1", "web").error().text(),
            "app a1 has unsupported platform \"web\"");
  EXPECT_EQ(checkExploreAppPlatform(ios, "a1", "android").error().text(),
            "--platform ios does not match app platform android");

  // The ID is parsed as a UUID and printed in lower case, whatever case was typed.
  auto ids = parseExploreLaunchVarIDs({"0C2D4E6F-8A0B-4C1D-9E2F-3A4B5C6D7E01"});
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ((*ids)[0].String(), "0c2d4e6f-8a0b-4c1d-9e2f-3a4b5c6d7e01");
  EXPECT_EQ(parseExploreLaunchVarIDs({"abc"}).error().text(),
            "invalid launch variable ID \"abc\": invalid UUID length: 3");

  // Blank input is not an error: the result is ok but holds no build ID.
  EXPECT_FALSE(parseExploreBuildID("  ")->has_value());
  // Outer spaces and the braces around a UUID are accepted and do not appear in the parsed form.
  EXPECT_EQ(parseExploreBuildID(" {B1B2C3D4-0000-4000-8000-00000000000A} ")->value().String(),
            "b1b2c3d4-0000-4000-8000-00000000000a");
  EXPECT_EQ(parseExploreBuildID(" v1.2 ").error().text(), "invalid --build-id \"v1.2\"");

  // The blank auth_instructions must vanish from the request, while the padded instructions are
  // trimmed and kept.
  exploreRunOptions opts;
  opts.instructions = "  Look around ";
  opts.auth_instructions = " ";
  opts.os_version = "17.0";
  opts.max_duration = 90min;
  api::ExplorationLaunchRequest req = exploreLaunchRequest(
      opts, ios, "ios", std::map<std::string, std::string>{{"A", " 1 "}}, *ids, std::nullopt);
  auto body = base::json::Encode(req);
  ASSERT_TRUE(body.ok());
  // Traces the fields: 90 minutes become 5400 seconds, "  Look around " becomes "Look around", and
  // the variable value " 1 " keeps its spaces, as they may matter to the app. The unset build ID
  // leaves no key.
  EXPECT_EQ(*body, R"({"env_vars":{"A":" 1 "},"idle_timeout_seconds":900,"lane_count":3,)"
                   R"("launch_env_var_ids":["0c2d4e6f-8a0b-4c1d-9e2f-3a4b5c6d7e01"],)"
                   R"("max_duration_seconds":5400,"os_version":"17.0","platform":"ios",)"
                   R"("seed_instructions":"Look around","swarm_strategy":"hard_edges"})");
  // The platform is sent even when the app has none.
  auto empty = base::json::Encode(
      exploreLaunchRequest(exploreRunOptions{}, any, "", std::nullopt, {}, std::nullopt));
  // Shows the defaults: 900 seconds idle, 1800 seconds at most and 3 lanes. The absent variables
  // and the empty ID list are left out.
  EXPECT_EQ(*empty, R"({"idle_timeout_seconds":900,"lane_count":3,"max_duration_seconds":1800,)"
                    R"("platform":"","swarm_strategy":"balanced"})");
}

}  // namespace
}  // namespace tamso::exploration
