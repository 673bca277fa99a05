#include <gtest/gtest.h>

#include <chrono>

#include "api/client.h"
#include "base/text.h"
#include "cmd/account/auth.h"
#include "cmd/commands.h"
#include "cmd/feedback.h"
#include "cmd/services.h"

namespace tamso::cmd {
namespace {

using namespace std::chrono_literals;

TEST(FormatDurationTest, RoundsToMinutesAndNamesTheUnits) {
  struct Case {
    base::Duration d;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {0s, "less than a minute"},
           {59s, "less than a minute"},
           {60s, "1 minute"},
           {89s, "1 minute"},
           {90s, "2 minutes"},
           {59min + 40s, "60 minutes"},
           {1h, "1 hour"},
           {61min, "1 hour 1 minute"},
           {90min, "1 hour 30 minutes"},
           {2h, "2 hours"},
           {2h + 2min, "2 hours 2 minutes"},
           {119min + 50s, "2 hours"},
       }) {
    EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
  }
}

TEST(MaskTokenTest, ShowsOnlyTheEndsOfLongTokens) {
  EXPECT_EQ(maskToken("a"), "****");
  EXPECT_EQ(maskToken("exactly12chr"), "****");
  EXPECT_EQ(maskToken("thirteen-char"), "thirteen...char");
}

TEST(FeedbackTypeTest, ExactLowerCaseNamesAfterTrimming) {
  for (const char* ok : {"bug", " bug\t", "feature", "other"}) {
    auto got = resolveFeedbackType(ok);
    ASSERT_TRUE(got.ok()) << ok;
    EXPECT_EQ(*got, std::string(base::text::TrimSpace(ok)));
  }
  for (const char* bad : {"Bug", "", "bugs", "feature request"}) {
    auto got = resolveFeedbackType(bad);
    ASSERT_FALSE(got.ok()) << bad;
  }
  EXPECT_EQ(resolveFeedbackType(" Bug ").error().text(),
            "invalid --type \" Bug \": use bug, feature, or other");
}

TEST(FeedbackClientTest, TakenFromTheServicesOfTheCommand) {
  Services s = defaultServices();
  std::string asked_by;
  s.feedbackSetupClient = [&](const cli::Command& cmd) -> base::Result<api::Client> {
    asked_by = cmd.Name();
    return base::Error("no feedback client");
  };
  auto feedback = newFeedbackCmd();
  base::Status st =
      feedback
          ->Execute({"--type", "bug", "--body", "it broke"},
                    withServices(base::Background(), std::make_shared<const Services>(s)))
          .status;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "no feedback client");
  EXPECT_EQ(asked_by, "feedback");
}

}  // namespace
}  // namespace tamso::cmd
