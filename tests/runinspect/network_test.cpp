/*
 * Checks reading, filtering and grouping of captured network requests. ParseNetwork accepts either
 * one JSON document with a requests member or JSON lines, and isAggregated makes that kind of
 * distinction from the first object. Filters combine host patterns, status matchers, a text
 * pattern, failure and a time window; the rollup groups requests by the host taken from the URL.
 */
#include "runinspect/network.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "base/json/codec.h"

namespace tamso::runinspect {
namespace {

// Without an error argument the request has no error at all, which differs from an empty error
// text: the filter table passes "" on purpose.
NetworkRequest req(std::string url, int64_t status, double start = 0,
                   std::optional<std::string> error = std::nullopt) {
  NetworkRequest r;
  r.url = std::move(url);
  r.method = "GET";
  r.status_code = status;
  r.start_time_s = start;
  r.error = std::move(error);
  return r;
}

TEST(IsAggregatedTest, LooksAtTheMembersOfTheFirstObjectOnly) {
  // The nested object and the "}" inside a string must not end the search early, since requests
  // comes after them.
  EXPECT_TRUE(isAggregated(R"({"summary":{"a":[1,{"b":"}"}]},"requests":[]})", "requests"));
  EXPECT_TRUE(isAggregated(R"({"requests":[{"url":"x"}]})"
                           "\n{\"url\":1}",
                           "requests"));
  // The name has to match whole: requests2 does not count. An array, empty input and a cut-off
  // object also give false.
  EXPECT_FALSE(isAggregated(R"({"url":"x","requests2":1})"
                            "\n",
                            "requests"));
  EXPECT_FALSE(isAggregated("[1,2]", "requests"));
  EXPECT_FALSE(isAggregated("", "requests"));
  EXPECT_FALSE(isAggregated("{\"a\":", "requests"));
}

TEST(ParseNetworkTest, BothFormsAndEmptyInput) {
  // The stored total of 9 disagrees with the single request, which shows that the summary of a
  // document is not recomputed.
  auto aggregate = ParseNetwork(
      R"({"summary":{"total_requests":9},"requests":[{"url":"u","status_code":200}]})");
  ASSERT_TRUE(aggregate.ok()) << aggregate.error().text();
  EXPECT_EQ(aggregate->requests.size(), 1u);
  EXPECT_EQ(aggregate->summary.total_requests, 9);  // kept as stored

  // For lines the summary is computed: 10 + 5 = 15 ms and 5 + 1 = 6 bytes. Both requests count as
  // failed, the first through its error despite status 200, the second through status 500. The
  // garbage line is skipped and a null field is accepted.
  auto live = ParseNetwork(
      "{\"url\":\"https://a/x\",\"status_code\":200,\"duration_ms\":10,\"response_body_size\":5,"
      "\"error\":\"reset\",\"video_relative_s\":null}\n"
      "garbage\n"
      "{\"url\":\"https://a/y\",\"status_code\":500,\"duration_ms\":5,\"response_body_size\":1}\n");
  ASSERT_TRUE(live.ok());
  ASSERT_EQ(live->requests.size(), 2u);
  EXPECT_EQ(live->summary.total_requests, 2);
  EXPECT_EQ(live->summary.failed_requests, 2);
  EXPECT_EQ(live->summary.total_duration_ms, 15);
  EXPECT_EQ(live->summary.total_response_bytes, 6);

  // Empty or blank input is a capture without requests, not an error.
  EXPECT_TRUE(ParseNetwork("").ok());
  EXPECT_TRUE(ParseNetwork("   \n").value().requests.empty());
  // A JSON-lines capture whose first line has "requests" is read as a document.
  auto misread = ParseNetwork("{\"requests\":[]}\n{\"url\":\"x\"}\n");
  ASSERT_FALSE(misread.ok());
  EXPECT_EQ(misread.error().text().rfind("parse network capture: ", 0), 0u);
}

TEST(ParseNetworkTest, TruncationValuesAreKeptAsWritten) {
  // The number has to come back as 1.50, not 1.5, so it cannot pass through a floating-point value
  // on the way. The space after the colon is not kept.
  auto c = ParseNetworkCapture(
      R"({"requests":[{"url":"u","request_body_truncated":{"at": 1.50},"error":""}]})");
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->requests[0].Failed());
  auto out = base::json::Encode(c->requests[0]);
  ASSERT_TRUE(out.ok());
  EXPECT_NE(out->find(R"("request_body_truncated":{"at":1.50})"), std::string::npos) << *out;
  // An empty error is still written out, because present but empty differs from absent.
  EXPECT_NE(out->find(R"("error":"")"), std::string::npos);
}

TEST(ParseStatusesTest, BucketsExactCodesAndJunk) {
  // Several codes may share one string. 4XX becomes a bucket in either case of the letter, 404a is
  // read by its leading digits, and 0, abc and 6xx are dropped, which leaves 3 of 6 entries.
  auto m = ParseStatuses({"4XX, 503", "0,abc,6xx", "404a"});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].Bucket, 4);
  EXPECT_EQ(m[1].Exact, 503);
  EXPECT_EQ(m[2].Exact, 404);
  EXPECT_TRUE(m[0].Matches(418));
  EXPECT_FALSE(m[0].Matches(500));
}

TEST(HostTest, ExtractAndMatch) {
  // The host is lower-cased and loses its port, but a bracketed IPv6 address keeps it. Without a
  // scheme there is no host.
  EXPECT_EQ(extractHost("HTTPS://API.Example.COM:8443/v1?x"), "api.example.com");
  EXPECT_EQ(extractHost("no-scheme/x"), "");
  EXPECT_EQ(extractHost("http://[::1]:80/"), "[::1]:80");
  // A pattern without a wildcard matches as a substring, so it also hits notsegmentio.com. With a
  // star it must cover the whole host, so *.example.com does not match example.com itself.
  EXPECT_TRUE(matchHost("cdn.segment.io", "segment"));
  EXPECT_TRUE(matchHost("notsegmentio.com", "segment"));
  EXPECT_TRUE(matchHost("api.example.com", "*.example.com"));
  EXPECT_FALSE(matchHost("example.com", "*.example.com"));
  // Patterns are trimmed and compared without regard to case. A blank or malformed pattern matches
  // nothing.
  EXPECT_TRUE(matchHost("api.example.com", " API.* "));
  EXPECT_FALSE(matchHost("api.example.com", "  "));
  EXPECT_FALSE(matchHost("api.example.com", "[a-"));
}

// One filter setting and the requests it should keep, named by the last part of their URL.
struct FilterCase {
  std::string name;
  NetworkFilter filter;
  std::vector<std::string> kept;  // urls
};

TEST(NetworkFilterTest, Table) {
  // Start times run from 1 to 5 so that the window cases can cut between them. Failures come in
  // three forms: a 404, status 0 with an empty error, and status 200 with an error text.
  std::vector<NetworkRequest> requests = {
      req("https://api.example.com/ok", 200, 1),
      req("https://api.example.com/missing", 404, 2),
      req("https://cdn.segment.io/track", 0, 3, ""),
      req("https://api.example.com/moved", 302, 4),
      req("https://pay.example.org/charge", 200, 5, "reset"),
  };
  // The word is put in the body alone, so the pattern finds "ok" through its body preview and
  // "charge" through its URL.
  requests[0].response_body_preview = "{\"anonymousId\":\"x\"}";
  auto grep = std::make_shared<const re2::RE2>("anonymousId|charge");
  // Entries within one field are alternatives, as the two host globs show, while different fields
  // must all hold. The window includes both ends: 2 to 4 keeps the requests at 2, 3 and 4. In the
  // combined case "moved" passes host and time but is not a failure, leaving "missing".
  const std::vector<FilterCase> cases = {
      {"none", {}, {"ok", "missing", "track", "moved", "charge"}},
      {"failed", {.FailedOnly = true}, {"missing", "track", "charge"}},
      {"host substring", {.HostGlobs = {"example"}}, {"ok", "missing", "moved", "charge"}},
      {"host glob", {.HostGlobs = {"*.example.com", "cdn.*"}}, {"ok", "missing", "track", "moved"}},
      {"status bucket", {.Statuses = ParseStatuses({"4xx,3xx"})}, {"missing", "moved"}},
      {"status exact", {.Statuses = ParseStatuses({"200"})}, {"ok", "charge"}},
      {"grep over body", {.Grep = grep}, {"ok", "charge"}},
      {"window", {.SinceSeconds = 2, .UntilSeconds = 4}, {"missing", "track", "moved"}},
      {"combined",
       {.HostGlobs = {"example.com"}, .FailedOnly = true, .SinceSeconds = 1.5},
       {"missing"}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> kept;
    for (const NetworkRequest& r : c.filter.Apply(requests)) {
      kept.push_back(r.url.substr(r.url.rfind('/') + 1));
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(RollupByHostTest, OrderedByCountThenName) {
  std::vector<NetworkRequest> rs;
  // The hosts b.io and a.io tie at 3 requests and b.io is added first, so a.io coming out ahead
  // proves the order by name.
  for (int i = 0; i < 3; ++i)
    rs.push_back(req("https://b.io/x", 200));
  for (int i = 0; i < 3; ++i)
    rs.push_back(req("https://a.io/x", 500));
  for (int i = 0; i < 4; ++i)
    rs.push_back(req("https://c.io/x", 200));
  // This URL has no scheme and so no host; it is grouped under "(unknown)" instead of being lost.
  rs.push_back(req("relative", 200));
  rs[0].response_body_size = 100;
  // Durations are stored in milliseconds but summed in seconds: 1500 becomes 1.5.
  rs[0].duration_ms = 1500;
  auto hosts = RollupByHost(rs);
  ASSERT_EQ(hosts.size(), 4u);
  EXPECT_EQ(hosts[0].Host, "c.io");
  EXPECT_EQ(hosts[1].Host, "a.io");
  EXPECT_EQ(hosts[1].FailedCount, 3);
  EXPECT_EQ(hosts[2].Host, "b.io");
  EXPECT_EQ(hosts[2].BytesIn, 100);
  EXPECT_DOUBLE_EQ(hosts[2].TotalDurationS, 1.5);
  EXPECT_EQ(hosts[3].Host, "(unknown)");
}

}  // namespace
}  // namespace tamso::runinspect
