/*
 * Exercises two text helpers, the parsing of the feedback type, and the feedback and auth commands
 * run end to end. The command tests start from defaultServices(), replace one service function
 * with a lambda that records its arguments and hands out a fake account family, and pass the
 * bundle to Execute inside a context. Afterwards they compare what the command asked for, what the
 * fake received and what status came back. The lambdas capture test locals by reference, so those
 * locals have to outlive the Execute call.
 */
#include "api/account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/account_service.h"
#include "base/context.h"
#include "base/text.h"
#include "cmd/account/auth.h"
#include "cmd/feedback/feedback.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "platform/scoped_env.h"
#include "support/fake_families.h"
#include "support/temp_dirs.h"
#include "support/unfaked_services.h"

namespace tamso::cmd {
namespace {

using namespace std::chrono_literals;

// The unit is chosen before rounding. 59min 40s is under an hour, rounds to 60 and stays "60
// minutes", while 119min 50s rounds to 120 and reads "2 hours" with the zero minutes dropped.
// Halves round up, so 89s is 1 minute and 90s is 2, but anything under 60s keeps the fixed text,
// even 59s.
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

// Twelve characters are still hidden whole. From thirteen on, the first eight and last four show:
// "thirteen-char" loses just its hyphen.
TEST(MaskTokenTest, ShowsOnlyTheEndsOfLongTokens) {
  EXPECT_EQ(maskToken("a"), "****");
  EXPECT_EQ(maskToken("exactly12chr"), "****");
  EXPECT_EQ(maskToken("thirteen-char"), "thirteen...char");
}

TEST(FeedbackTypeTest, ExactLowerCaseNamesAfterTrimming) {
  for (const char* ok : {"bug", " bug\t", "feature", "other"}) {
    auto got = resolveFeedbackType(ok);
    ASSERT_TRUE(got.ok()) << ok;
    // The result is the trimmed name, so " bug\t" comes back as "bug".
    EXPECT_EQ(*got, std::string(base::text::TrimSpace(ok)));
  }
  for (const char* bad : {"Bug", "", "bugs", "feature request"}) {
    auto got = resolveFeedbackType(bad);
    ASSERT_FALSE(got.ok()) << bad;
  }
  // The message quotes the flag as typed, with its spaces. Trimming does not fold case, so " Bug "
  // is still refused.
  EXPECT_EQ(resolveFeedbackType(" Bug ").error().text(),
            "invalid --type \" Bug \": use bug, feature, or other");
}

// The account family that the command's services hand out for it carries
// the request; a failure to get it is the command's.
class recordingAccount final : public testing::UnfakedAccount {
 public:
  base::Result<api::SupportRequestResponse> CreateSupportRequest(
      const base::Context&, const api::SupportRequest& req) const override {
    requests.push_back(req);
    return api::SupportRequestResponse{.sent = true};
  }
  // Mutable because the command holds the account through a pointer to const and the overridden
  // method is const.
  mutable std::vector<api::SupportRequest> requests;
};

TEST(FeedbackClientTest, TakenFromTheServicesOfTheCommand) {
  auto account = std::make_shared<recordingAccount>();
  struct Case {
    bool fail;
    std::string want_error;
  };
  for (const Case& c : {Case{true, "no feedback client"}, Case{false, ""}}) {
    // Both rounds share one fake, so requests left from an earlier round would spoil the counts
    // below.
    account->requests.clear();
    Services s = defaultServices();
    std::string asked_by;
    s.feedbackSetupClient =
        [&](const cli::Command& cmd) -> base::Result<std::shared_ptr<const api::AccountService>> {
      // Records which command reached the setup function; it has to be the feedback command
      // itself.
      asked_by = cmd.Name();
      if (c.fail) return base::Error("no feedback client");
      return std::shared_ptr<const api::AccountService>(account);
    };
    auto feedback = newFeedbackCmd();
    std::ostringstream err;
    feedback->SetErr(&err);
    base::Status st =
        feedback
            ->Execute({"--type", "bug", "--body", "it broke"},
                      withServices(base::Background(), std::make_shared<const Services>(s)))
            .status;
    EXPECT_EQ(asked_by, "feedback");
    if (c.fail) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), c.want_error);
      // The setup failure ends the command before any request is made, and its text arrives
      // without a prefix.
      EXPECT_TRUE(account->requests.empty());
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.error().text();
    ASSERT_EQ(account->requests.size(), 1u);
    EXPECT_EQ(account->requests[0].message, "it broke");
    EXPECT_EQ(account->requests[0].type.value, "bug");
    // The confirmation goes to the error stream, which is why the test redirects SetErr.
    EXPECT_EQ(err.str(), "Feedback submitted.\n");
  }
}

// The key check of a sign-in goes through the account family of the key
// being signed in with; a failed check saves nothing.
class validatingAccount final : public testing::UnfakedAccount {
 public:
  // Counts the call before failing, so the test can tell a failed check from one that never ran.
  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    ++checks;
    return base::Error("service down");
  }
  mutable int checks = 0;
};

TEST(AuthLoginFamiliesTest, TheKeyIsCheckedThroughTheAccountFamilyOfThatKey) {
  harness::TempDir home;
  // HOME points into a fresh directory, so the credentials file looked for at the end could come
  // from this run alone. TAMSO_API_KEY is given no value, which leaves --api-key as the key under
  // test.
  testing::ScopedEnvVars env({{"HOME", home.path()}, {"TAMSO_API_KEY", std::nullopt}});
  // The count is read from this very object after the run, so it is declared ahead of the families
  // that refer to it and outlives them.
  validatingAccount account;
  auto families = std::make_shared<tamso::testing::FakeFamilies>();
  families->Fake(account);
  std::vector<std::pair<std::string, bool>> asked;
  Services s = defaultServices();
  s.serviceFamiliesFor = [&](const api::Credential& key,
                             bool dev) -> std::shared_ptr<const api::Families> {
    asked.emplace_back(key.key, dev);
    return tamso::testing::FakeFamilies::Share(families);
  };
  auto auth = newAuthCmd();
  std::ostringstream out;
  std::ostringstream err;
  auth->SetOut(&out);
  auth->SetErr(&err);
  base::Status st =
      auth->Execute({"login", "--api-key=key-1"},
                    withServices(base::Background(), std::make_shared<const Services>(s)))
          .status;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "service down");
  // One request for families, made with the key from the flag and with dev false.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"key-1", false}}));
  EXPECT_EQ(account.checks, 1);
  // The check comes before the save: after "service down" no credentials file may exist.
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(home.path()) / ".tamso" / "credentials.json"));
}

}  // namespace
}  // namespace tamso::cmd
