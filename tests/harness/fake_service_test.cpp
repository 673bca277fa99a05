#include "support/fake_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/curl.h"
#include "support/fake_run_artifacts.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(MatchPath, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
    std::map<std::string, std::string> params;
  };
  // A trailing slash counts in both directions, {id} takes exactly one segment that is not empty,
  // and {key...} takes the rest of the path, slashes included, but not an empty rest. Segments are
  // split before percent-decoding: a%2Fb is one segment and gives id = "a/b", while a/b is two and
  // does not match.
  const Case cases[] = {
      {"/api/v1/tests", "/api/v1/tests", true, {}},
      {"/api/v1/tests", "/api/v1/tests/", false, {}},
      {"/api/v1/apps/", "/api/v1/apps/", true, {}},
      {"/api/v1/apps/", "/api/v1/apps", false, {}},
      {"/api/v1/tests/{id}", "/api/v1/tests/abc", true, {{"id", "abc"}}},
      {"/api/v1/tests/{id}", "/api/v1/tests/a%2Fb", true, {{"id", "a/b"}}},
      {"/api/v1/tests/{id}", "/api/v1/tests/", false, {}},
      {"/api/v1/tests/{id}", "/api/v1/tests/a/b", false, {}},
      {"/apps/{app}/builds/{build}", "/apps/x/builds/y", true, {{"app", "x"}, {"build", "y"}}},
      {"/storage/{key...}", "/storage/a/b%20c.apk", true, {{"key", "a/b c.apk"}}},
      {"/storage/{key...}", "/storage/", false, {}},
      {"/storage/{key...}", "/storage", false, {}},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> params;
    EXPECT_EQ(FakeService::MatchPath(c.pattern, c.path, &params), c.match)
        << c.pattern << " vs " << c.path;
    // Parameters are compared only after a match; what a failed match leaves in the map is not
    // part of the contract tested here.
    if (c.match) {
      EXPECT_EQ(params, c.params) << c.pattern << " vs " << c.path;
    }
  }
}

TEST(FakeService, RoutesSeeParamsQueryHeadersAndBody) {
  FakeService svc;
  svc.On("POST", "/api/v1/apps/{id}/builds", [](const RecordedRequest& r) {
    return Reply::Json({{"app", r.Param("id")},
                        {"source", r.Query("source")},
                        {"name", r.Json()["name"]},
                        {"agent", r.Header("user-agent")}},
                       201);
  });
  // Path and query decode by different rules: %20 in the path and + in the query both become a
  // space. The handler sees the decoded values, while the log further down keeps both the decoded
  // path and the raw forms.
  CurlResult r = Curl({"-X", "POST", "-H", "User-Agent: tamso-cli/dev", "-H",
                       "Content-Type: application/json", "--data", R"({"name":"a b"})",
                       svc.url() + "/api/v1/apps/app%201/builds?source=cli+upload&x=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.Header("content-type"), "application/json");
  EXPECT_EQ(json::parse(r.body), json({{"app", "app 1"},
                                       {"source", "cli upload"},
                                       {"name", "a b"},
                                       {"agent", "tamso-cli/dev"}}));

  // The log is searched by route pattern, not by the concrete path that curl asked for. Sequence
  // numbers start at 1.
  auto logged = svc.WaitForRequest("POST", "/api/v1/apps/{id}/builds");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->seq, 1u);
  EXPECT_EQ(logged->path, "/api/v1/apps/app 1/builds");
  EXPECT_EQ(logged->raw_path, "/api/v1/apps/app%201/builds");
  EXPECT_EQ(logged->raw_query, "source=cli+upload&x=1");
  EXPECT_EQ(logged->Query("x"), "1");
  EXPECT_FALSE(logged->HasQuery("y"));
  EXPECT_EQ(logged->Header("Content-Type"), "application/json");
  EXPECT_EQ(logged->body, R"({"name":"a b"})");
  EXPECT_EQ(logged->route, "/api/v1/apps/{id}/builds");
  EXPECT_EQ(logged->status, 201);
  EXPECT_EQ(svc.Count("POST", "/api/v1/apps/{id}/builds"), 1u);
  EXPECT_EQ(svc.Count("GET", "/api/v1/apps/{id}/builds"), 0u);
  // "*" counts requests of every method, so it finds the POST that the GET count just above leaves
  // out.
  EXPECT_EQ(svc.Count("*", "/api/v1/apps/{id}/builds"), 1u);
}

TEST(FakeService, UnknownRouteAnswersServiceErrorShape) {
  FakeService svc;
  CurlResult r = Curl({svc.url() + "/api/v1/nowhere?q=1"});
  EXPECT_EQ(r.status, 404);
  json body = json::parse(r.body);
  EXPECT_EQ(body["error"], "not found");
  EXPECT_EQ(body["detail"], "no stand-in route for GET /api/v1/nowhere");
  // A request that no route takes is logged as well. Its empty route tells it apart from a 404
  // that a handler chose to send.
  auto logged = svc.Requests();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].route, "");
  EXPECT_EQ(logged[0].status, 404);

  // The fallback takes the place of the built-in 404 for paths that no route serves.
  svc.Fallback([](const RecordedRequest&) { return Reply::Text("teapot", 418); });
  EXPECT_EQ(Curl({svc.url() + "/x"}).status, 418);
}

TEST(FakeService, MostSpecificRouteWinsThenLatest) {
  FakeService svc;
  svc.On("GET", "/api/v1/tests/{id}", Reply::Text("by id"));
  svc.On("GET", "/api/v1/tests/search", Reply::Text("search"));
  // This route is added last and matches both GET paths below, yet the narrower patterns win:
  // specificity is compared first and the order of adding only settles ties. It answers the DELETE
  // because the other two routes take only GET.
  svc.On("*", "/api/v1/{rest...}", Reply::Text("any"));
  EXPECT_EQ(Curl({svc.url() + "/api/v1/tests/search"}).body, "search");
  EXPECT_EQ(Curl({svc.url() + "/api/v1/tests/42"}).body, "by id");
  EXPECT_EQ(Curl({"-X", "DELETE", svc.url() + "/api/v1/other"}).body, "any");
  // Same method and pattern: the handler is replaced.
  svc.On("GET", "/api/v1/tests/{id}", Reply::Text("replaced"));
  EXPECT_EQ(Curl({svc.url() + "/api/v1/tests/42"}).body, "replaced");
  // Same specificity: the one added last wins.
  svc.On("GET", "/api/v1/tests/{other}", Reply::Text("latest"));
  // {other} matches the same paths as {id}, but the pattern text differs, so this is a second
  // route beside the first and not a replacement of it.
  EXPECT_EQ(Curl({svc.url() + "/api/v1/tests/42"}).body, "latest");
}

TEST(FakeService, ScriptedRepliesComeFirstThenTheHandler) {
  FakeService svc;
  Route& route =
      svc.On("GET", "/api/v1/entity/users/get_user_uuid", Reply::Json({{"user_id", "u1"}}));
  // Scripted replies are used up one per request, in order, before the handler is asked. Four
  // requests take pending() from 4 to 0 and the fifth gets the handler's JSON. The reference that
  // On returned is used again after those requests to read the count.
  route.Script({Reply::Status(503), Reply::Error(429, "slow down"),
                Reply::Html(502, "<html><body><pre>gateway</pre></body></html>"),
                Reply::Text("not json at all", 200)});
  EXPECT_EQ(route.pending(), 4u);
  const std::string url = svc.url() + "/api/v1/entity/users/get_user_uuid";
  CurlResult a = Curl({url});
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body, "");
  CurlResult b = Curl({url});
  EXPECT_EQ(b.status, 429);
  EXPECT_EQ(json::parse(b.body), json({{"error", "slow down"}}));
  CurlResult c = Curl({url});
  EXPECT_EQ(c.status, 502);
  EXPECT_THAT(c.Header("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(c.body, HasSubstr("<pre>gateway</pre>"));
  CurlResult d = Curl({url});
  EXPECT_EQ(d.status, 200);
  EXPECT_EQ(d.body, "not json at all");
  EXPECT_EQ(Curl({url}).body, R"({"user_id":"u1"})");
  EXPECT_EQ(route.pending(), 0u);

  // Scripted and handled replies are logged alike, so the log gives the exact sequence of statuses
  // the client met.
  std::vector<int> statuses;
  for (const auto& r : svc.Requests())
    statuses.push_back(r.status);
  EXPECT_THAT(statuses, ElementsAre(503, 429, 502, 200, 200));
}

TEST(FakeService, ScriptWithoutHandlerFallsThroughWhenUsedUp) {
  FakeService svc;
  svc.On("PUT", "/storage/{key...}", Reply::Text("stored"));
  // The literal path is more specific than {key...}, so the script answers the first PUT. It has
  // no handler behind it, and once its single reply is gone the route no longer takes part in
  // matching and the second PUT reaches the wildcard route.
  svc.Script("PUT", "/storage/builds/app.apk", {Reply::Status(500)});
  const std::string url = svc.url() + "/storage/builds/app.apk";
  EXPECT_EQ(Curl({"-X", "PUT", "--data", "x", url}).status, 500);
  CurlResult second = Curl({"-X", "PUT", "--data", "x", url});
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "stored");
  // A script on a path nothing else serves ends in the default 404.
  svc.Script("GET", "/once", {Reply::Text("once")});
  EXPECT_EQ(Curl({svc.url() + "/once"}).body, "once");
  EXPECT_EQ(Curl({svc.url() + "/once"}).status, 404);
}

TEST(FakeService, TransportFaults) {
  FakeService svc;
  svc.On("GET", "/drop", Reply::Drop());
  // The reply starts as a normal 200 but stops after 100 of its 1000 bytes. That is why curl
  // reports a good status and a partial body together with a failing exit code.
  svc.On("GET", "/cut", Reply::Truncated(std::string(1000, 'x'), 100));
  svc.On("GET", "/slow", Reply::Text("late").WithDelay(std::chrono::milliseconds(300)));

  CurlResult dropped = Curl({svc.url() + "/drop"});
  EXPECT_EQ(dropped.exit_code, 52) << dropped.err;  // empty reply from server
  EXPECT_EQ(dropped.status, 0);

  CurlResult cut = Curl({svc.url() + "/cut"});
  EXPECT_EQ(cut.exit_code, 18) << cut.err;  // transfer closed with bytes remaining
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.body, std::string(100, 'x'));

  auto start = std::chrono::steady_clock::now();
  CurlResult slow = Curl({svc.url() + "/slow"});
  // Only a lower bound is checked, since a loaded machine can make the request slower but never
  // faster than the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(slow.body, "late");
  // A client that gives up before the delay ends sees a time-out.
  CurlResult impatient = Curl({"--max-time", "0.1", svc.url() + "/slow"});
  // Exit code 28 is curl's time-out: the limit of 0.1 s runs out well before the 300 ms delay
  // does.
  EXPECT_EQ(impatient.exit_code, 28);

  // A dropped request is still logged, and status 0 marks that no reply was sent for it.
  auto logged = svc.WaitForRequest("GET", "/drop");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->status, 0);
}

// A body already encoded (its reply names the Content-Encoding) goes out as
// it is; the server compresses only the bodies it was given plain.
TEST(FakeService, EncodedBodiesAreSentOnce) {
  // The run of 4000 spaces keeps the text valid JSON while making it long and easy to compress.
  const std::string text = R"({"nodes":[)" + std::string(4000, ' ') + "]}";
  FakeService svc;
  svc.On("GET", "/plain", Reply::Text(text, 200, "application/json"));
  svc.On("GET", "/encoded",
         Reply::Text(Gzip(text), 200, "application/json").WithHeader("Content-Encoding", "gzip"));
  struct Case {
    const char* path;
    bool compressed;  // curl asks for gzip, as the program does, and decodes the answer
    // The Content-Encoding expected in the reply, empty where the body should arrive plain.
    const char* encoding;
  };
  const Case cases[] = {
      {"/plain", false, ""},
      {"/plain", true, "gzip"},
      {"/encoded", true, "gzip"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {svc.url() + c.path};
    // --compressed makes curl decode the answer. The explicit header narrows the offer to gzip, so
    // the expected encoding does not depend on which other codecs this curl was built with.
    if (c.compressed) args.insert(args.begin(), {"--compressed", "-H", "Accept-Encoding: gzip"});
    CurlResult r = Curl(args);
    EXPECT_EQ(r.exit_code, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.Header("Content-Encoding"), c.encoding) << c.path;
    // Curl decodes once for the one encoding named in the header. Had the server compressed the
    // /encoded body a second time, gzip bytes would be left here instead of the text.
    EXPECT_EQ(r.body, text) << c.path << (c.compressed ? " (compressed)" : "");
  }
  // Without decoding, the encoded body arrives byte for byte.
  CurlResult raw = Curl({"-H", "Accept-Encoding: gzip", svc.url() + "/encoded"});
  // The expected bytes come from a second call, so this relies on Gzip giving the same output for
  // the same input.
  EXPECT_EQ(raw.body, Gzip(text));
}

TEST(FakeService, WaitsForRequestsMadeLater) {
  FakeService svc;
  svc.On("POST", "/api/v1/telemetry", Reply::Status(204));
  // Nothing has been sent yet, so the wait runs out after 20 ms and returns an empty result.
  EXPECT_FALSE(svc.WaitForRequest("POST", "/api/v1/telemetry", std::chrono::milliseconds(20)));
  std::thread client([&] {
    // The pause lets WaitForCount begin before the first request comes in, so that it has to
    // notice requests made during the wait and go on until the third.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 3; ++i)
      Curl({"-X", "POST", "--data", "{}", svc.url() + "/api/v1/telemetry"});
  });
  EXPECT_TRUE(svc.WaitForCount("POST", "/api/v1/telemetry", 3));
  // The thread uses svc by reference and must end before svc does. Joining here also means that no
  // request can come in after ClearLog and spoil the check for an empty log.
  client.join();
  EXPECT_THAT(svc.Describe(), HasSubstr("POST /api/v1/telemetry 204"));
  svc.ClearLog();
  EXPECT_TRUE(svc.Requests().empty());
}

TEST(FakeService, LogKeepsAtMostAMebibyteOfABody) {
  FakeService svc;
  svc.On("PUT", "/big",
         [](const RecordedRequest& r) { return Reply::Text(std::to_string(r.body.size())); });
  // Ten bytes past a mebibyte, 1048586 in all. The handler gets the whole body and body_size keeps
  // the true length; only the logged copy of the body is cut.
  const std::string big((1 << 20) + 10, 'b');
  CurlResult r = Curl({"-X", "PUT", "--data-binary", "@-", svc.url() + "/big"}, big);
  EXPECT_EQ(r.body, std::to_string(big.size()));  // the handler saw everything
  auto logged = svc.WaitForRequest("PUT", "/big");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->body_size, big.size());
  EXPECT_EQ(logged->body.size(), RecordedRequest::kMaxLoggedBody);
}

TEST(FakeService, FormBodiesArriveAsPartsInOrder) {
  FakeService svc;
  svc.On("POST", "/form", Reply::Status(204));
  // Each -F becomes one part of a multipart form, and file=@- takes its content from curl's
  // standard input, here "ZIPDATA".
  CurlResult r = Curl({"-F", "key=builds/a.zip", "-F", "policy=p", "-F",
                       "file=@-;filename=a.zip;type=application/octet-stream", svc.url() + "/form"},
                      "ZIPDATA");
  EXPECT_EQ(r.status, 204) << r.err;
  auto logged = svc.WaitForRequest("POST", "/form");
  ASSERT_TRUE(logged);
  ASSERT_EQ(logged->form.size(), 3u);
  EXPECT_EQ(logged->form[0].name, "key");
  EXPECT_EQ(logged->form[0].content, "builds/a.zip");
  EXPECT_EQ(logged->form[1].name, "policy");
  EXPECT_EQ(logged->form[2].name, "file");
  EXPECT_EQ(logged->form[2].filename, "a.zip");
  EXPECT_EQ(logged->form[2].content_type, "application/octet-stream");
  // Form looks a part up by name and gives a null pointer when there is none, while the form list
  // keeps the order in which the parts were sent.
  EXPECT_EQ(logged->Form("file")->content, "ZIPDATA");
  EXPECT_EQ(logged->Form("nothing"), nullptr);
}

TEST(FakeService, BrowserSignInRedirectsToTheLoopbackCallback) {
  FakeService web;
  web.ServeBrowserSignIn({{"token", "tok en"}, {"email", "a@b.c"}});
  CurlResult r = Curl({web.url() + "/cli/auth?port=4567&state=s%201"});
  EXPECT_EQ(r.status, 302);
  // The port in the query picks the callback address. The given fields follow the state by name,
  // email before token although token was passed first, and each value is percent-encoded: "tok
  // en" becomes tok%20en and @ becomes %40. Curl does not follow redirects unless told to, so
  // nothing has to listen on port 4567.
  EXPECT_EQ(r.Header("Location"),
            "http://127.0.0.1:4567/callback?state=s%201&email=a%40b.c&token=tok%20en");
  // Without a port there is no callback address to redirect to, and the request is answered with
  // 400.
  EXPECT_EQ(Curl({web.url() + "/cli/auth?state=s"}).status, 400);
}

TEST(FakeService, StopsPromptlyWithOpenConnections) {
  auto svc = std::make_unique<FakeService>();
  svc->On("GET", "/hang", Reply::Text("x").WithDelay(std::chrono::seconds(30)));
  EventStream& stream = svc->Events("/events");
  // Both threads hold their own copy of the address, because svc is reset while they are still
  // running.
  std::thread hanging([url = svc->url()] { Curl({url + "/hang"}); });
  std::thread listening([url = svc->url()] { Curl({"-N", url + "/events"}); });
  // Both waits are needed before the clock starts. Without them the service could be torn down
  // before either client had connected, and the test would time the stop of an idle server.
  ASSERT_TRUE(svc->WaitForRequest("GET", "/hang"));
  ASSERT_TRUE(stream.WaitForConnections(1));
  auto start = std::chrono::steady_clock::now();
  svc.reset();
  // The limit is far below the 30 s delay, so stopping has to interrupt the waiting reply and the
  // open stream instead of sitting them out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The joins return only when both curl runs have ended, which shows that the clients were let go
  // as well.
  hanging.join();
  listening.join();
}

TEST(FakeService, StartsQuickly) {
  auto start = std::chrono::steady_clock::now();
  // Each round destroys its service at the closing brace, so the two seconds cover five starts and
  // five stops.
  for (int i = 0; i < 5; ++i) {
    FakeService svc;
    EXPECT_GT(svc.port(), 0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ---- server-sent events ----

struct StreamClient {
  // Starts curl at once, with -N so that its output is not buffered. The thread captures this, so
  // the object has to stay where it is until Finish has returned.
  explicit StreamClient(std::string url, std::vector<std::string> extra = {})
      : thread([this, url = std::move(url), extra = std::move(extra)] {
          std::vector<std::string> args = {"-N", "-H", "Accept: text/event-stream"};
          args.insert(args.end(), extra.begin(), extra.end());
          args.push_back(url);
          result = Curl(args);
        }) {}
  // Must be called exactly once: a std::thread destroyed without a join ends the program, and a
  // second join throws. The join also makes it correct to read result without a lock.
  CurlResult Finish() {
    thread.join();
    return result;
  }
  // Declared before thread on purpose: members are built in order, so result exists by the time
  // the new thread can assign to it.
  CurlResult result;
  std::thread thread;
};

TEST(EventStream, DeliversPushedEventsInOrderAndEndsCleanly) {
  FakeService svc;
  EventStream& events = svc.Events();
  events.Greet("connection_ready", {{"ok", true}});
  events.Push("initial_state", {{"running_tests", json::array()}});  // before the client
  StreamClient client(svc.url() + "/api/v1/monitor/stream/unified");
  ASSERT_TRUE(events.WaitForConnections(1));
  events.Push("test_updated", {{"test", {{"id", "t1"}, {"status", "running"}}}});
  events.PushRaw(": comment\n\n");
  // An empty name leaves out the "event:" line, so only the data line is sent.
  events.Push("", {{"bare", 1}});
  // End takes its place behind the events already queued. They all go out first, and then the
  // stream is finished properly, which is what lets curl exit with 0.
  events.End();
  CurlResult r = client.Finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.body,
            "event: connection_ready\ndata: {\"ok\":true}\n\n"
            "event: initial_state\ndata: {\"running_tests\":[]}\n\n"
            "event: test_updated\ndata: {\"test\":{\"id\":\"t1\",\"status\":\"running\"}}\n\n"
            ": comment\n\n"
            "data: {\"bare\":1}\n\n");
  EXPECT_TRUE(events.WaitForDrained());
  EXPECT_EQ(events.connections(), 1u);
  // The client may read the last event before the server's side of the
  // stream has returned.
  EXPECT_TRUE(harness::WaitFor([&] { return events.open() == 0u; }, "the stream to close"));
  auto req = svc.WaitForRequest("GET", "/api/v1/monitor/stream/unified");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Accept"), "text/event-stream");
}

TEST(EventStream, AbortCutsTheStreamAndLaterEventsWaitForTheNextClient) {
  FakeService svc;
  EventStream& events = svc.Events("/events");
  events.Push("a", {{"n", 1}});
  // Abort and End stand in the queue like events. The first connection uses up "a" and the abort;
  // the second starts at "b" and reaches the clean end.
  events.Abort();
  events.Push("b", {{"n", 2}});
  events.End();
  CurlResult first = StreamClient(svc.url() + "/events").Finish();
  EXPECT_EQ(first.exit_code, 18) << first.err;  // no final chunk
  EXPECT_EQ(first.body, "event: a\ndata: {\"n\":1}\n\n");
  CurlResult second = StreamClient(svc.url() + "/events").Finish();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.body, "event: b\ndata: {\"n\":2}\n\n");
  EXPECT_EQ(events.connections(), 2u);
}

TEST(EventStream, ClientThatLeftDoesNotSwallowEvents) {
  FakeService svc;
  EventStream& events = svc.Events("/events");
  // This client finds nothing queued and leaves when its 0.3 s are over. The push below may come
  // before the server has noticed that, and the event must still be there for the next client.
  CurlResult gone = StreamClient(svc.url() + "/events", {"--max-time", "0.3"}).Finish();
  EXPECT_EQ(gone.exit_code, 28);
  events.Push("kept", {{"n", 1}});
  events.End();
  CurlResult next = StreamClient(svc.url() + "/events").Finish();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.body, "event: kept\ndata: {\"n\":1}\n\n");
}

TEST(EventStream, ScriptedRefusalAnswersBeforeTheStream) {
  FakeService svc;
  EventStream& events = svc.Events();
  // A scripted reply is used before the stream on the same path. The refused request never reaches
  // the stream, so its connection count stays 0.
  svc.Script("GET", "/api/v1/monitor/stream/unified", {Reply::Error(401, "Not authenticated")});
  CurlResult refused = Curl({svc.url() + "/api/v1/monitor/stream/unified"});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(events.connections(), 0u);
  // End with nothing queued before it still gives the next client a normal 200 and a clean finish.
  events.End();
  CurlResult next = StreamClient(svc.url() + "/api/v1/monitor/stream/unified").Finish();
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.exit_code, 0);
}

}  // namespace
}  // namespace tamso::harness
