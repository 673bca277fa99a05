/*
 * Checks the wait for a GitHub App installation, the sentences shown when its status cannot be
 * read, and the project status worked out from the service's copy of the configuration. The wait
 * runs on its own thread against a fake clock, so minutes of polling pass without real waiting.
 * Small helpers build the service's answers, and the request count shows when the wait went on and
 * when it stopped.
 */
#include "githubapp/githubapp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/errors.h"
#include "api/integrations.h"
#include "api/projects.h"
#include "base/clock.h"

namespace tamso::githubapp {
namespace {

using ::testing::HasSubstr;

// Being connected takes both an installation and access. With has_access false the installation is
// there but the wait goes on.
api::GithubRepositoriesResponse connected(bool has_access = true) {
  api::GithubRepositoriesResponse r;
  r.installation = api::GithubOrgInstallation{};
  r.has_access = has_access;
  return r;
}

base::Error status(int code) {
  return base::Error::Of(api::APIError{.StatusCode = code});
}

// Runs the wait on a thread while the test moves the fake clock one poll
// interval at a time; the answers are taken in order, the last repeating.
struct waitRun {
  // Must hold at least one answer: with none, size() - 1 wraps around and the index runs past the
  // end.
  std::vector<base::Result<api::GithubRepositoriesResponse>> answers;
  // Atomic because the waiter thread counts while the test thread reads it to pace the clock.
  std::atomic<int> requests{0};

  base::Result<api::GithubRepositoriesResponse> Run() {
    base::FakeClock clock;
    std::atomic<bool> done{false};
    // Written by the waiter and read only after join, so it needs no lock of its own.
    std::optional<base::Result<api::GithubRepositoriesResponse>> result;
    std::thread waiter([&] {
      result = waitForGithubInstallation(
          base::Background(),
          [&](const base::Context&) {
            // With two answers and five requests already made, min(5, 1) picks index 1, so the
            // last answer repeats.
            const size_t i = std::min(static_cast<size_t>(requests.load()), answers.size() - 1);
            auto answer = answers[i];
            clock.Advance(std::chrono::milliseconds(1));  // the request's own time
            ++requests;
            return answer;
          },
          clock);
      done = true;
    });
    // One interval at a time: wait for the waiter to sleep, move the clock,
    // then wait for the request that the tick lets through.
    auto until = [&](auto condition) {
      // Gives up after about 100 seconds of real time, or as soon as the wait has ended, so a
      // condition that can no longer come true does not block the loop.
      for (int i = 0; i < 100000 && !done && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int step = 0; step < 200 && !done; ++step) {
      // The clock may move only once the waiter sleeps. Moved earlier, the interval would pass
      // before the sleep began, and the waiter would need another one.
      until([&] { return clock.Sleepers() > 0; });
      if (done) break;
      // Read before the clock moves, because the request can be made at once. Read afterwards, it
      // might already include that request, and the loop would wait for one more.
      const int before = requests;
      clock.Advance(githubConnectPollInterval);
      until([&] { return requests > before; });
    }
    waiter.join();
    return *result;
  }
};

TEST(GithubInstallationWaitTest, PollsUntilConnected) {
  // The first six answers all keep the wait going: no installation, a server error, two retryable
  // refusals, a broken connection and an installation without access. The seventh ends it, hence
  // seven requests.
  waitRun w{{api::GithubRepositoriesResponse{}, status(503), status(429), status(408),
             base::Error("connection reset"), connected(false), connected()}};
  auto got = w.Run();
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(w.requests, 7);
}

TEST(GithubInstallationWaitTest, GivesUpAfterTheLimit) {
  waitRun w{{api::GithubRepositoriesResponse{}}};
  auto got = w.Run();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "timed out waiting for the GitHub App install; finish it in the browser, then run "
            "'tamso github status'");
  // One request every 3 s; the one due at the deadline is still sent.
  EXPECT_EQ(w.requests, 60);
}

TEST(GithubInstallationWaitTest, ARefusalEndsTheWait) {
  // The 503 is passed over and the 404 is final, so the wait ends at the second request without
  // using up its time.
  waitRun w{{status(503), status(404)}};
  auto got = w.Run();
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().text(),
              HasSubstr("Tamso rejected the GitHub installation status request"));
  EXPECT_THAT(got.error().text(), HasSubstr("retry 'tamso github connect'"));
  EXPECT_EQ(w.requests, 2);
}

TEST(GithubInstallationWaitTest, TheContextEndsTheWait) {
  base::FakeClock clock;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the wait starts. No request may be sent, and since nothing moves this clock,
  // the wait also has to return without sleeping on it.
  cancel();
  int requests = 0;
  auto got = waitForGithubInstallation(
      ctx,
      [&](const base::Context&) -> base::Result<api::GithubRepositoriesResponse> {
        ++requests;
        return connected();
      },
      clock);
  EXPECT_FALSE(got.ok());
  EXPECT_EQ(requests, 0);
}

TEST(GithubStatusErrorTest, SentencesByStatus) {
  struct Case {
    base::Error err;
    std::string want;
  } cases[] = {
      {status(401),
       "Tamso authentication is no longer valid; run 'tamso auth login', then retry "
       "'R'"},
      // A key from TAMSO_API_KEY: the variable's value, not a sign-in.
      {base::Error::Of(api::parseAPIErrorBody(401, "{}", api::KeyOrigin::kEnvironment)),
       "TAMSO_API_KEY holds a key the service rejects; set it to a valid API key, or unset it to "
       "use a stored sign-in, then retry 'R'"},
      {status(403),
       "the active Tamso account cannot access GitHub integration status; run "
       "'tamso auth status' to verify the account and organization, then retry 'R'"},
      {status(422),
       "Tamso rejected the GitHub installation status request; run 'tamso auth "
       "status' to verify the active account and organization, then retry 'R'; run "
       "'tamso doctor' if it still fails"},
      {base::Error("dial tcp: refused"),
       "could not fetch GitHub status: dial tcp: refused; "
       "retry 'R', then run 'tamso doctor' if it still fails"},
  };
  for (const Case& c : cases) {
    // The second argument is the command to retry and is quoted inside each sentence; "R" stands
    // in for it here.
    base::Error got = actionableGithubStatusError(c.err, "R");
    EXPECT_EQ(got.text(), c.want);
    // The rewritten error no longer carries the API error. A caller that needs the status code,
    // for instance to decide whether to go on polling, has to read it from the original first.
    EXPECT_EQ(api::AsAPIError(got), nullptr);
  }
  // Of the 4xx codes, 408 and 429 are worth another try, as is a 500, while 400 ends the polling.
  EXPECT_FALSE(terminalGithubInstallationPollingError(status(429)));
  EXPECT_FALSE(terminalGithubInstallationPollingError(status(408)));
  EXPECT_FALSE(terminalGithubInstallationPollingError(status(500)));
  EXPECT_TRUE(terminalGithubInstallationPollingError(status(400)));
}

TEST(GithubProjectStatusTest, FromTheServiceCopy) {
  EXPECT_EQ(githubProjectStatusFromRead(nullptr).status, "not_published");
  api::ProjectConfigurationReadResponse read;
  read.state = "absent";
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "not_published");
  read.state = "present";
  // "present" without a resource contradicts itself and is reported as invalid, not as
  // unpublished.
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "invalid");
  read.resource = api::ProjectConfigurationResource{};
  read.resource->authority = "manual";
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "not_configured");
  EXPECT_EQ(githubProjectStatusFromRead(&read).authority, "manual");
  read.resource->configuration.pr_review = api::AuthoredPRReview{};
  // A review section whose enabled field has not been set counts as enabled; only an explicit
  // false turns it off.
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "enabled");
  read.resource->configuration.pr_review->enabled = false;
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "disabled");
  read.resource->configuration.pr_review->enabled = true;
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "enabled");
  // The state is judged before the resource, so an unknown state is invalid even though the
  // resource still says enabled.
  read.state = "gone";
  EXPECT_EQ(githubProjectStatusFromRead(&read).status, "invalid");
}

}  // namespace
}  // namespace tamso::githubapp
