// The release lookup against a stand-in code host, and the reading of the
// host's back-off hints, rate limits and release documents.
#include "cmd/upgrade/release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.h"

namespace tamso::cmd {
namespace {

using harness::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kLatest[] = "/repos/TamsoHQ/tamso-cli/releases/latest";
constexpr char kList[] = "/repos/TamsoHQ/tamso-cli/releases";

class ReleaseLookup : public ::testing::Test {
 protected:
  // The address is given with a trailing slash, which the lookup must not double, as the served
  // paths begin with one. Tokens from the developer's shell or an earlier test are cleared so that
  // they cannot add an Authorization header.
  void SetUp() override {
    ::setenv("TAMSO_GITHUB_API_URL", (svc.url() + "/").c_str(), 1);
    ::unsetenv("GITHUB_TOKEN");
    ::unsetenv("GH_TOKEN");
  }
  void TearDown() override { ::unsetenv("TAMSO_GITHUB_API_URL"); }

  // The deadline of 30 seconds bounds a lookup that hangs while leaving ample room for the retries
  // and their waits.
  base::Result<GitHubRelease> Fetch(bool prerelease = false) {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(30));
    auto r = fetchLatestRelease(ctx, prerelease);
    cancel();
    return r;
  }

  harness::FakeService svc;
};

TEST_F(ReleaseLookup, DecodesTheLatestRelease) {
  svc.On("GET", kLatest,
         Reply::Json({{"tag_name", "v1.2.3"},
                      {"name", "One two three"},
                      {"prerelease", false},
                      {"draft", false},
                      {"published_at", "2026-01-02T15:04:05Z"},
                      {"html_url", "https://example.invalid/r/1"},
                      {"assets", nlohmann::json::array()}}));
  auto r = Fetch();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->TagName, "v1.2.3");
  EXPECT_EQ(r->Name, "One two three");
  // 1767366245 is 2026-01-02T15:04:05Z in Unix seconds.
  EXPECT_EQ(r->PublishedAt, base::Time::FromUnix(1767366245));
  EXPECT_EQ(r->HTMLURL, "https://example.invalid/r/1");
  auto req = svc.WaitForRequest("GET", kLatest);
  EXPECT_EQ(req->Header("Accept"), "application/vnd.github.v3+json");
  EXPECT_THAT(req->Header("User-Agent"), StartsWith("tamso-cli/"));
  EXPECT_FALSE(req->HasHeader("Authorization"));
}

// GITHUB_TOKEN comes before GH_TOKEN, and blanks around a token are trimmed. One made of blanks
// alone counts as unset, so the second lookup sends "second". The log keeps both requests, hence
// back() for the newest.
TEST_F(ReleaseLookup, TokenFromTheEnvironment) {
  svc.On("GET", kLatest, Reply::Json({{"tag_name", "v1.0.0"}}));
  ::setenv("GITHUB_TOKEN", " first ", 1);
  ::setenv("GH_TOKEN", "second", 1);
  ASSERT_TRUE(Fetch().ok());
  EXPECT_EQ(svc.Requests("GET", kLatest).back().Header("Authorization"), "Bearer first");
  ::setenv("GITHUB_TOKEN", " \t ", 1);
  ASSERT_TRUE(Fetch().ok());
  EXPECT_EQ(svc.Requests("GET", kLatest).back().Header("Authorization"), "Bearer second");
  EXPECT_EQ(gitHubAuthToken(), "second");
}

// The list is taken in its own order and drafts are skipped: v3.0.0 is a draft, so v2.0.0-rc.1 is
// chosen before v1.0.0 is considered. The latest-release path must not be asked at all.
TEST_F(ReleaseLookup, PreReleasesFromTheList) {
  svc.On("GET", kList,
         Reply::Json(nlohmann::json::array({{{"tag_name", "v3.0.0"}, {"draft", true}},
                                            {{"tag_name", "v2.0.0-rc.1"}, {"prerelease", true}},
                                            {{"tag_name", "v1.0.0"}}})));
  auto r = Fetch(true);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->TagName, "v2.0.0-rc.1");
  EXPECT_TRUE(r->Prerelease);
  EXPECT_EQ(svc.Count("GET", kLatest), 0u);
}

TEST_F(ReleaseLookup, RetriesServerErrorsWithBackOff) {
  svc.On("GET", kLatest, Reply::Json({{"tag_name", "v1.0.0"}}));
  // The scripted answers are used up first, and then the standing reply applies: 503, 500, then
  // success, which makes three requests.
  svc.Script("GET", kLatest, {Reply::Status(503), Reply::Status(500)});
  auto r = Fetch();
  ASSERT_TRUE(r.ok()) << r.error().text();
  auto reqs = svc.Requests("GET", kLatest);
  ASSERT_EQ(reqs.size(), 3u);
  auto gap = [&](int i) {
    return std::chrono::duration<double>(reqs[i + 1].at - reqs[i].at).count();
  };
  // The waits are nominally 0.5 s and 1 s. The lower bounds allow a little timing slack, and the
  // upper bound on the first gap shows that it is shorter than the second.
  EXPECT_GE(gap(0), 0.45);
  EXPECT_LT(gap(0), 0.95);
  EXPECT_GE(gap(1), 0.95);
}

// A 502 is retried until three attempts are spent, and the last answer's message goes into the
// error. A 404 is final after one request, and as its body is not JSON the error has the status
// alone.
TEST_F(ReleaseLookup, LastRetryableAnswerAndOtherStatusesAreErrors) {
  svc.On("GET", kLatest, Reply::Json({{"message", "Server Error"}}, 502));
  auto r = Fetch();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "GitHub API returned status 502: Server Error");
  EXPECT_EQ(svc.Count("GET", kLatest), 3u);

  svc.ClearLog();
  svc.On("GET", kLatest, Reply::Text("not json", 404));
  r = Fetch();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "GitHub API returned status 404");
  EXPECT_EQ(svc.Count("GET", kLatest), 1u);
}

// A connection dropped without an answer is retried like a server error, up to the same three
// attempts.
TEST_F(ReleaseLookup, TransportFailureAfterEveryAttempt) {
  svc.On("GET", kLatest, Reply::Drop());
  auto r = Fetch();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().text(), StartsWith("failed to fetch releases: Get \""));
  EXPECT_EQ(svc.Count("GET", kLatest), 3u);
}

// An answer larger than any release document is not read whole, nor asked
// for again.
TEST_F(ReleaseLookup, AnAnswerPastItsLimitIsRefusedAtOnce) {
  // The body field alone is as long as the limit, so the JSON around it takes the whole answer
  // past it.
  const nlohmann::json release = {
      {"tag_name", "v9.9.9"}, {"draft", false}, {"body", std::string(kMaxReleaseAnswerBytes, 'x')}};
  svc.On("GET", kLatest, Reply::Json(release));
  svc.On("GET", kList, Reply::Json(nlohmann::json::array({release})));
  for (bool prerelease : {false, true}) {
    SCOPED_TRACE(prerelease ? "the list" : "the latest release");
    svc.ClearLog();
    auto r = Fetch(prerelease);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(),
              "failed to fetch releases: response body exceeds the limit of 16 MiB");
    // One request in all, on whichever path: asking again would only bring the same oversized
    // answer.
    EXPECT_EQ(svc.Requests().size(), 1u);
  }
}

TEST_F(ReleaseLookup, TheCallersDeadlineEndsAWait) {
  // The service asks for 30 s, but the caller's context ends after 3 s. The wait has to stop with
  // the context's own error and without a second request.
  svc.On("GET", kLatest,
         Reply::Json({{"message", "slow down"}}, 429).WithHeader("Retry-After", "30"));
  // Long enough for the request to arrive on a loaded machine, far short of
  // the 30 s the service asks for.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(3));
  auto started = std::chrono::steady_clock::now();
  auto r = fetchLatestRelease(ctx, false);
  cancel();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), base::DeadlineExceeded())) << r.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(svc.Count("GET", kLatest), 1u);
}

// The flag decides which shape is expected, an object or a list, and the wrong one is a parse
// error. An empty list parses well but has nothing to offer, and a list of drafts alone ends the
// same way.
TEST(ReleaseDocuments, ParseErrors) {
  EXPECT_THAT(parseGitHubReleaseResponse("[]", false).error().text(),
              StartsWith("failed to parse release: "));
  EXPECT_THAT(parseGitHubReleaseResponse("{}", true).error().text(),
              StartsWith("failed to parse releases: "));
  EXPECT_EQ(parseGitHubReleaseResponse("[]", true).error().text(), "no releases found");
  EXPECT_EQ(parseGitHubReleaseResponse(R"([{"tag_name":"v1","draft":true}])", true).error().text(),
            "no releases found");
}

TEST(RetryAfter, SecondsAndTheThreeDateForms) {
  // Every date below is measured from this moment: 08:49:47 is 10 s later, and the same time on 16
  // November is ten days later, 10 * 86400 = 864000 s. A passed date, a negative number, a
  // fraction or unreadable text gives zero, which means no hint.
  const base::Time now = base::Time::FromUnix(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    std::string value;
    base::Duration want;
  };
  using std::chrono::seconds;
  for (const Case& c : std::vector<Case>{
           {"", seconds(0)},
           {"   ", seconds(0)},
           {"2", seconds(2)},
           {" 120 ", seconds(120)},
           {"+3", seconds(3)},
           {"0", seconds(0)},
           {"-5", seconds(0)},
           {"1.5", seconds(0)},
           {"Sun, 06 Nov 1994 08:49:47 GMT", seconds(10)},
           {"Sunday, 06-Nov-94 08:50:37 GMT", seconds(60)},
           {"Sun Nov  6 08:49:40 1994", seconds(3)},
           {"Sun Nov 16 08:49:37 1994", seconds(864000)},
           {"Sun, 06 Nov 1994 08:49:30 GMT", seconds(0)},  // passed
           {"Sun, 06 Nov 1994 08:49:47 UTC", seconds(0)},  // not the fixed form
           {"Sun, 31 Nov 1994 08:49:47 GMT", seconds(0)},  // no such day
           {"soon", seconds(0)},
       }) {
    EXPECT_EQ(parseGitHubRetryAfter(c.value, now), c.want) << c.value;
  }
}

TEST(RetryAfter, DelayPrefersAPositiveHintOverTheBackOff) {
  using std::chrono::milliseconds;
  // A null answer means there is no hint to read. The wait doubles from 500 ms with each attempt:
  // attempt 4 would be 500 * 16 = 8000 ms and is cut to 5000. Attempt 40 must land on the same cap
  // however large the doubled value would grow.
  EXPECT_EQ(gitHubRetryDelay(nullptr, 0), milliseconds(500));
  EXPECT_EQ(gitHubRetryDelay(nullptr, 1), milliseconds(1000));
  EXPECT_EQ(gitHubRetryDelay(nullptr, 4), milliseconds(5000));
  EXPECT_EQ(gitHubRetryDelay(nullptr, 40), milliseconds(5000));
  platform::http::Response answer;
  // A hint of 7 s is taken as it is, although it lies above the 5 s cap of the back-off. A hint of
  // 0 is no hint, so attempt 1 waits its usual second.
  answer.headers.Set("Retry-After", "7");
  EXPECT_EQ(gitHubRetryDelay(&answer, 0), std::chrono::seconds(7));
  answer.headers.Set("Retry-After", "0");
  EXPECT_EQ(gitHubRetryDelay(&answer, 1), milliseconds(1000));
}

// Status 429 is a rate limit whatever the text says. A 403 needs the wording as well, matched
// without regard to case, and a 404 does not count even with it.
TEST(RateLimits, Messages) {
  EXPECT_TRUE(isGitHubRateLimitError(429, ""));
  EXPECT_TRUE(isGitHubRateLimitError(403, "API RATE LIMIT EXCEEDED for x"));
  EXPECT_TRUE(isGitHubRateLimitError(403, "You have exceeded a Secondary Rate Limit"));
  EXPECT_FALSE(isGitHubRateLimitError(403, "Forbidden"));
  EXPECT_FALSE(isGitHubRateLimitError(404, "rate limit exceeded"));

  // The reset time comes as Unix seconds in text; what cannot be read gives an empty string, and
  // the message then leaves out its "resets at" part.
  EXPECT_EQ(parseGitHubRateLimitReset("1767366245"), "2026-01-02T15:04:05Z");
  EXPECT_EQ(parseGitHubRateLimitReset(""), "");
  EXPECT_EQ(parseGitHubRateLimitReset("soon"), "");

  EXPECT_EQ(formatGitHubRateLimitError("1767366245", " Slow down ").text(),
            "Slow down (resets at 2026-01-02T15:04:05Z). Set GITHUB_TOKEN or GH_TOKEN to increase "
            "the limit");
  // A blank message is replaced by the default sentence.
  EXPECT_EQ(formatGitHubRateLimitError("", "  ").text(),
            "GitHub API rate limit exceeded. Set GITHUB_TOKEN or GH_TOKEN to increase the limit");

  // A 429 without a message falls back to the plain status text, while one with a message gets the
  // token advice. Once the body is marked as failed, its message is ignored even though the text
  // is still there.
  platform::http::Response answer;
  answer.status = 429;
  answer.body = "{}";
  EXPECT_EQ(formatGitHubAPIError(answer).text(), "GitHub API returned status 429");
  answer.body = R"({"message":"wait"})";
  EXPECT_EQ(formatGitHubAPIError(answer).text(),
            "wait. Set GITHUB_TOKEN or GH_TOKEN to increase the limit");
  answer.body_error = base::Error("connection reset");
  EXPECT_EQ(formatGitHubAPIError(answer).text(), "GitHub API returned status 429");
}

// In the form with two-digit years, 70 means 1970 and 00 means 2000. 29 February is accepted in
// the leap year 2028 and refused in 2027; hour 24 and text after the date are refused too.
TEST(HTTPDates, AsctimeAndTwoDigitYears) {
  EXPECT_EQ(parseHTTPDate("Thu Jan  1 00:00:00 1970"), base::Time::FromUnix(0));
  EXPECT_EQ(parseHTTPDate("Friday, 02-Jan-70 00:00:00 GMT"), base::Time::FromUnix(86400));
  EXPECT_EQ(parseHTTPDate("Saturday, 01-Jan-00 00:00:00 GMT"), base::Time::FromUnix(946684800));
  EXPECT_EQ(parseHTTPDate("Tue, 29 Feb 2028 12:00:00 GMT"), base::Time::FromUnix(1835438400));
  EXPECT_FALSE(parseHTTPDate("Tue, 29 Feb 2027 12:00:00 GMT"));
  EXPECT_FALSE(parseHTTPDate("Tue, 01 Feb 2027 24:00:00 GMT"));
  EXPECT_FALSE(parseHTTPDate("Tue, 01 Feb 2027 12:00:00 GMT trailing"));
}

}  // namespace
}  // namespace tamso::cmd
