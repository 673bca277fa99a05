#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "base/chan.h"
#include "base/context.h"
#include "platform/http/http.h"
#include "platform/http/loopback.h"
#include "support/temp_dirs.h"

namespace tamso::platform::http {
namespace {

using namespace std::chrono_literals;
using tamso::testing::LoopbackServer;
using tamso::testing::RawServer;
using ::testing::HasSubstr;
using ::testing::Not;

// The proxy variables are cleared for every test so that the machine's own
// settings cannot send loopback traffic elsewhere.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
  }
  base::Context ctx_;
  Client client_{ClientOptions{.timeout = 10s}};
};

// The header names of a raw request head, in order.
std::vector<std::string> RawHeaderNames(const std::string& head) {
  std::vector<std::string> names;
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos) {
    size_t next = head.find("\r\n", pos + 2);
    if (next == std::string::npos || next == pos + 2) break;
    std::string line = head.substr(pos + 2, next - pos - 2);
    names.push_back(line.substr(0, line.find(':')));
    pos = next;
  }
  return names;
}

TEST_F(HttpClientTest, GetSendsOnlyTheCallersHeadersAndReadsTheAnswer) {
  std::string head;
  std::mutex mu;
  RawServer srv([&](int fd) {
    std::string got = RawServer::ReadHead(fd);
    {
      std::lock_guard lock(mu);
      head = got;
    }
    RawServer::Send(fd,
                    "HTTP/1.1 203 Non-Authoritative Information\r\nX-Answer: 42\r\n"
                    "Content-Type: text/plain\r\nContent-Length: 8\r\n\r\nhi there");
  });
  Request req{.url = srv.URL("/hello?x=1")};
  req.headers.Set("X-One", "1");
  req.headers.Set("x-one", "2");  // replaces
  req.headers.Set("X-Empty", "");
  auto resp = client_.Do(ctx_, std::move(req));
  ASSERT_TRUE(resp.ok()) << resp.error().text();
  EXPECT_EQ(resp->status, 203);
  EXPECT_EQ(resp->reason, "Non-Authoritative Information");
  EXPECT_EQ(resp->body, "hi there");
  EXPECT_EQ(resp->headers.Get("x-answer"), "42");
  EXPECT_EQ(resp->headers.Get("content-type"), "text/plain");
  EXPECT_FALSE(resp->body_error.has_value());
  EXPECT_EQ(resp->url, srv.URL("/hello"));

  std::lock_guard lock(mu);
  EXPECT_THAT(head, ::testing::StartsWith("GET /hello?x=1 HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nx-one: 2\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nX-Empty:\r\n"));
  EXPECT_THAT(RawHeaderNames(head),
              ::testing::ElementsAre("Host", "Accept-Encoding", "x-one", "X-Empty"));
}

TEST_F(HttpClientTest, DotSegmentsReachTheServerAsWritten) {
  std::vector<std::string> heads;
  std::mutex mu;
  RawServer srv([&](int fd) {
    std::string got = RawServer::ReadHead(fd);
    {
      std::lock_guard lock(mu);
      heads.push_back(got);
    }
    RawServer::Send(fd, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  });
  for (const char* path : {"/api/v1/x/../tap", "/api/v1/status/./cancel/"}) {
    auto resp = client_.Do(ctx_, Request{.url = srv.URL(path)});
    ASSERT_TRUE(resp.ok()) << resp.error().text();
  }
  std::lock_guard lock(mu);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_THAT(heads[0], ::testing::StartsWith("GET /api/v1/x/../tap HTTP/1.1\r\n"));
  EXPECT_THAT(heads[1], ::testing::StartsWith("GET /api/v1/status/./cancel/ HTTP/1.1\r\n"));
}

TEST_F(HttpClientTest, BodiesAreSentWithExactLengths) {
  LoopbackServer srv;
  std::vector<httplib::Request> seen;
  std::mutex mu;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen.push_back(req);
    res.set_content("ok", "text/plain");
  };
  srv.server().Post("/p", record);
  srv.server().Put("/p", record);
  srv.server().Patch("/p", record);
  srv.server().Delete("/p", record);

  // Bytes with a content type.
  Request post{.method = "POST", .url = srv.URL("/p"), .body = Body::Bytes(R"({"a":1})")};
  post.headers.Set("Content-Type", "application/json");
  ASSERT_TRUE(client_.Do(ctx_, post).ok());

  // A slice of a file.
  harness::TempDir tmp("http-body-");
  const std::string path = tmp.Write("body", "0123456789abcdefghij");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Request put{.method = "PUT", .url = srv.URL("/p"), .body = Body::FileRange(fd, 5, 10)};
  ASSERT_TRUE(client_.Do(ctx_, put).ok());

  // A reader of unknown length is sent chunked.
  int calls = 0;
  Request patch{.method = "PATCH",
                .url = srv.URL("/p"),
                .body = Body::Stream(
                    [&](char* buf, size_t cap) -> base::Result<size_t> {
                      if (calls++ >= 3) return size_t{0};
                      buf[0] = 'x';
                      return size_t{1};
                    },
                    -1)};
  ASSERT_TRUE(client_.Do(ctx_, patch).ok());

  // POST without a body still says so; DELETE without one does not.
  ASSERT_TRUE(client_.Do(ctx_, Request{.method = "POST", .url = srv.URL("/p")}).ok());
  ASSERT_TRUE(client_.Do(ctx_, Request{.method = "DELETE", .url = srv.URL("/p")}).ok());

  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].get_header_value("Content-Length"), "7");
  EXPECT_FALSE(seen[0].has_header("Expect"));

  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].body, "56789abcde");
  EXPECT_EQ(seen[1].get_header_value("Content-Length"), "10");
  EXPECT_FALSE(seen[1].has_header("Content-Type"));

  EXPECT_EQ(seen[2].method, "PATCH");
  EXPECT_EQ(seen[2].body, "xxx");
  EXPECT_EQ(seen[2].get_header_value("Transfer-Encoding"), "chunked");

  EXPECT_EQ(seen[3].get_header_value("Content-Length"), "0");
  EXPECT_FALSE(seen[3].has_header("Content-Type"));
  EXPECT_EQ(seen[4].method, "DELETE");
  EXPECT_FALSE(seen[4].has_header("Content-Length"));

  // A file that ends before the declared length fails the request.
  Request short_put{.method = "PUT", .url = srv.URL("/p"), .body = Body::FileRange(fd, 15, 10)};
  auto failed = client_.Do(ctx_, short_put);
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().text(), HasSubstr("ended after 5 of 10 bytes"));
  EXPECT_FALSE(NeverSent(failed.error()));
  close(fd);
}

TEST_F(HttpClientTest, MultipartFormKeepsPartOrderAndFileDetails) {
  LoopbackServer srv;
  httplib::Request seen;
  srv.server().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req;
    res.status = 204;
  });
  std::string raw;
  RawServer capture([&](int fd) {
    raw = RawServer::ReadRequest(fd);
    RawServer::Send(fd, "HTTP/1.1 204 No Content\r\n\r\n");
  });
  Request req{.method = "POST", .url = srv.URL("/form")};
  req.form = {{.name = "key", .data = "uploads/a b.zip"},
              {.name = "policy", .data = "p0"},
              {.name = "file",
               .data = std::string("PK\0\1", 4),
               .filename = "a b.zip",
               .content_type = "application/octet-stream"}};
  auto resp = client_.Do(ctx_, std::move(req));
  ASSERT_TRUE(resp.ok()) << resp.error().text();
  EXPECT_EQ(resp->status, 204);
  EXPECT_THAT(seen.get_header_value("Content-Type"), HasSubstr("multipart/form-data; boundary="));
  ASSERT_TRUE(seen.has_file("file"));
  EXPECT_EQ(seen.get_file_value("key").content, "uploads/a b.zip");
  EXPECT_EQ(seen.get_file_value("file").filename, "a b.zip");
  EXPECT_EQ(seen.get_file_value("file").content_type, "application/octet-stream");
  EXPECT_EQ(seen.get_file_value("file").content, std::string("PK\0\1", 4));
  // Parts go in the order given, so the file part can be last.
  Request again{.method = "POST", .url = capture.URL("/form")};
  again.form = {{.name = "key", .data = "k"}, {.name = "file", .data = "x", .filename = "f.bin"}};
  ASSERT_TRUE(client_.Do(ctx_, std::move(again)).ok());
  ASSERT_NE(raw.find("name=\"key\""), std::string::npos);
  EXPECT_LT(raw.find("name=\"key\""), raw.find("name=\"file\"; filename=\"f.bin\""));
}

TEST_F(HttpClientTest, StreamDeliversTheHeadBeforeTheBodyAndCanStopEarly) {
  // Outlives the server, whose thread may still be in the provider when the
  // test ends.
  std::atomic<bool> release{false};
  LoopbackServer srv;
  srv.server().Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_chunked_content_provider("text/event-stream", [&](size_t off, httplib::DataSink& sink) {
      sink.write("data: 1\n\n", 9);
      while (!release)
        std::this_thread::sleep_for(5ms);
      sink.write("data: 2\n\n", 9);
      sink.done();
      return true;
    });
  });
  std::vector<std::string> events;
  int status = 0;
  Status st =
      client_.Stream(ctx_, Request{.url = srv.URL("/events")},
                     {.on_response =
                          [&](const Response& r) {
                            status = r.status;
                            return base::Ok();
                          },
                      .on_data =
                          [&](std::string_view chunk) {
                            events.emplace_back(chunk);
                            release = true;  // the second event only comes after the first was seen
                            return base::Ok();
                          }});
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(status, 200);
  std::string all;
  for (auto& e : events)
    all += e;
  EXPECT_EQ(all, "data: 1\n\ndata: 2\n\n");

  // A handler error ends the transfer and is returned as it is.
  release = false;
  Status stopped = client_.Stream(
      ctx_, Request{.url = srv.URL("/events")},
      {.on_data = [&](std::string_view) -> Status { return base::Error("enough"); }});
  release = true;
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text(), "enough");
}

TEST_F(HttpClientTest, TimeLimitCoversTheWholeExchange) {
  LoopbackServer srv;
  srv.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  Client quick(ClientOptions{.timeout = 200ms});
  auto start = std::chrono::steady_clock::now();
  auto resp = quick.Do(ctx_, Request{.url = srv.URL("/slow?sig=SECRET")});
  ASSERT_FALSE(resp.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  const auto* te = base::As<TransportError>(resp.error());
  ASSERT_NE(te, nullptr);
  EXPECT_EQ(te->kind, ErrorKind::kTimeout);
  EXPECT_THAT(resp.error().text(), HasSubstr("Get \"" + srv.URL("/slow") + "\": "));
  EXPECT_THAT(resp.error().text(), Not(HasSubstr("SECRET")));
  EXPECT_FALSE(NeverSent(resp.error()));
}

TEST_F(HttpClientTest, CancelledContextEndsTheTransferAtOnce) {
  LoopbackServer srv;
  srv.server().Get("/hang", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(2s);
  });
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(100ms);
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto resp = client_.Do(ctx, Request{.url = srv.URL("/hang")});
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(resp.ok());
  EXPECT_LT(took, 700ms);
  EXPECT_TRUE(base::Is(resp.error(), base::Canceled()));
  EXPECT_EQ(base::As<TransportError>(resp.error())->kind, ErrorKind::kCanceled);
  EXPECT_EQ(resp.error().text(), "Get \"" + srv.URL("/hang") + "\": context canceled");

  // An ended context sends nothing.
  auto again = client_.Do(ctx, Request{.url = srv.URL("/hang")});
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(base::Is(again.error(), base::Canceled()));
}

TEST_F(HttpClientTest, FailuresAreClassifiedAndRedacted) {
  // A port nobody listens on: bind one, then close it.
  int port;
  {
    RawServer probe([](int) {});
    port = probe.port();
  }
  std::string refused = "http://user:hunter2@127.0.0.1:" + std::to_string(port) +
                        "/upload/key?X-Amz-Signature=SECRETSIG&X-Amz-Credential=AKIA";
  auto resp = client_.Do(ctx_, Request{.method = "POST", .url = refused});
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(NeverSent(resp.error()));
  EXPECT_EQ(base::As<TransportError>(resp.error())->kind, ErrorKind::kNotSent);
  EXPECT_THAT(resp.error().text(),
              HasSubstr("Post \"http://127.0.0.1:" + std::to_string(port) + "/upload/key\": "));
  for (const char* secret : {"hunter2", "SECRETSIG", "AKIA", "user:"}) {
    EXPECT_THAT(resp.error().text(), Not(HasSubstr(secret)));
  }

  struct Case {
    std::string method;
    std::string url;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "ftp://127.0.0.1/x", "unsupported protocol scheme \"ftp\""},
           {"GET", "file:///etc/passwd", "unsupported protocol scheme \"file\""},
           {"GET", "not a url", "invalid address"},
           {"GE T", "http://127.0.0.1:1/", "invalid method"},
       }) {
    auto r = client_.Do(ctx_, Request{.method = c.method, .url = c.url});
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(base::As<TransportError>(r.error())->kind, ErrorKind::kInvalid) << c.url;
    EXPECT_THAT(r.error().text(), HasSubstr(c.text));
  }
  Request bad_header{.url = "http://127.0.0.1:1/"};
  bad_header.headers.Set("X-Evil", "a\r\nInjected: yes");
  auto r = client_.Do(ctx_, bad_header);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(base::As<TransportError>(r.error())->kind, ErrorKind::kInvalid);
}

TEST_F(HttpClientTest, LostConnectionsAreNotMistakenForUnsentRequests) {
  // Closes after reading the request: the request reached the server.
  RawServer hangup([](int fd) { RawServer::ReadHead(fd); });
  auto resp = client_.Do(
      ctx_, Request{.method = "POST", .url = hangup.URL("/x"), .body = Body::Bytes("{}")});
  ASSERT_FALSE(resp.ok());
  EXPECT_FALSE(NeverSent(resp.error()));

  // A POST or PUT never rides a reused connection, so a connection that the
  // server closes without answering is not silently used to send it again; a
  // GET may be resent on a fresh connection.
  std::mutex mu;
  std::vector<std::string> paths;
  RawServer keep_then_drop([&](int fd) {
    for (bool first = true;; first = false) {
      std::string head = RawServer::ReadHead(fd);
      if (head.empty()) return;
      std::string path = head.substr(head.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      {
        std::lock_guard lock(mu);
        paths.push_back(path);
      }
      if (!first || path != "/warm") return;  // closes without an answer
      RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
  });
  ASSERT_TRUE(client_.Do(ctx_, Request{.url = keep_then_drop.URL("/warm")}).ok());
  auto post = client_.Do(
      ctx_,
      Request{.method = "POST", .url = keep_then_drop.URL("/act"), .body = Body::Bytes("{}")});
  ASSERT_FALSE(post.ok());
  auto put = client_.Do(
      ctx_, Request{.method = "PUT", .url = keep_then_drop.URL("/put"), .body = Body::Bytes("{}")});
  ASSERT_FALSE(put.ok());
  auto get = client_.Do(ctx_, Request{.url = keep_then_drop.URL("/read")});
  EXPECT_FALSE(get.ok());
  {
    std::lock_guard lock(mu);
    // The GET went out on the kept connection, then on a fresh one.
    EXPECT_EQ(paths, (std::vector<std::string>{"/warm", "/act", "/put", "/read", "/read"}));
  }

  // The head arrives, the body is cut short: an answer with a body error.
  RawServer truncated([](int fd) {
    RawServer::ReadHead(fd);
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
  });
  auto cut = client_.Do(ctx_, Request{.url = truncated.URL("/y")});
  ASSERT_TRUE(cut.ok()) << cut.error().text();
  EXPECT_EQ(cut->status, 200);
  ASSERT_TRUE(cut->body_error.has_value());
  EXPECT_FALSE(NeverSent(*cut->body_error));
  Status streamed = client_.Stream(ctx_, Request{.url = truncated.URL("/y")}, {});
  EXPECT_FALSE(streamed.ok());

  // A status line without a reason phrase, and a folded header.
  RawServer terse([](int fd) {
    RawServer::ReadHead(fd);
    RawServer::Send(fd, "HTTP/1.1 599\r\nX-Long: a\r\n  b\r\nContent-Length: 0\r\n\r\n");
  });
  auto t = client_.Do(ctx_, Request{.url = terse.URL("/z")});
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->status, 599);
  EXPECT_EQ(t->reason, "");
  EXPECT_EQ(t->headers.Get("X-Long"), "a b");
}

// A request under a written notice tells it once, when its head and body
// are written and before its answer: the server holds the answer until it
// has been told. A request that never reaches a connection tells nothing.
TEST_F(HttpClientTest, WrittenNoticeComesOnceTheWholeRequestIsWrittenBeforeItsAnswer) {
  struct Case {
    std::string name;
    std::string method;
    std::string body;  // empty: none
  };
  const std::vector<Case> cases = {
      {"a read without a body", "GET", ""},
      {"a small write", "POST", "{\"task\":1}"},
      {"a body written in many pieces", "PUT", std::string(4 << 20, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> told{0};
    base::Event told_event;
    std::atomic<bool> held_until_told{false};
    std::atomic<size_t> read_bytes{0};
    RawServer server([&](int fd) {
      read_bytes = RawServer::ReadRequest(fd).size();
      held_until_told = told_event.Wait(base::Background(), 60s);
      RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    Request req{.method = c.method, .url = server.URL("/act")};
    if (!c.body.empty()) req.body = Body::Bytes(c.body);
    base::Context noticed = WithWrittenNotice(ctx_, [&] {
      ++told;
      told_event.Fire();
    });
    auto resp = Client(ClientOptions{.timeout = 60s}).Do(noticed, req);
    ASSERT_TRUE(resp.ok()) << resp.error().text();
    EXPECT_EQ(resp->body, "ok");
    EXPECT_TRUE(held_until_told);
    EXPECT_GE(read_bytes.load(), c.body.size());
    EXPECT_EQ(told.load(), 1);
  }

  // Nothing listens: the request never reaches a connection.
  int closed_port = 0;
  {
    RawServer gone([](int) {});
    closed_port = gone.port();
  }
  std::atomic<int> told{0};
  auto refused =
      client_.Do(WithWrittenNotice(ctx_, [&] { ++told; }),
                 Request{.method = "POST",
                         .url = "http://127.0.0.1:" + std::to_string(closed_port) + "/act",
                         .body = Body::Bytes("{}")});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(NeverSent(refused.error()));
  EXPECT_EQ(told.load(), 0);
}

TEST_F(HttpClientTest, RedirectsFollowGoRulesAndDropCredentialsAcrossOrigins) {
  LoopbackServer srv;
  std::vector<httplib::Request> seen;
  std::mutex mu;
  auto log = [&](const httplib::Request& req) {
    std::lock_guard lock(mu);
    seen.push_back(req);
  };
  srv.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    log(req);
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("landed", "text/plain");
    } else {
      res.status = 302;
      res.set_header("Location", "/hop/" + std::to_string(n - 1));
    }
  });
  auto target = [&](const httplib::Request& req, httplib::Response& res) {
    log(req);
    res.set_content(req.method + ":" + req.body, "text/plain");
  };
  srv.server().Get("/target", target);
  srv.server().Post("/target", target);
  for (int code : {302, 303, 307, 308}) {
    srv.server().Post("/moved/" + std::to_string(code),
                      [&, code](const httplib::Request& req, httplib::Response& res) {
                        log(req);
                        res.status = code;
                        res.set_header("Location", "/target");
                      });
  }
  srv.server().Get("/away", [&](const httplib::Request& req, httplib::Response& res) {
    log(req);
    res.status = 301;
    res.set_header("Location", srv.URL("/target", "localhost"));
  });
  srv.server().Get("/nowhere", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "ftp://127.0.0.1/x");
  });

  // Ten redirects are followed; the eleventh is refused.
  auto ten = client_.Do(ctx_, Request{.url = srv.URL("/hop/10")});
  ASSERT_TRUE(ten.ok()) << ten.error().text();
  EXPECT_EQ(ten->body, "landed");
  EXPECT_EQ(ten->url, srv.URL("/hop/0"));
  auto eleven = client_.Do(ctx_, Request{.url = srv.URL("/hop/11")});
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(eleven.error().text(), HasSubstr("stopped after 10 redirects"));
  EXPECT_EQ(base::As<TransportError>(eleven.error())->kind, ErrorKind::kTooManyRedirects);

  // 302 and 303 turn a POST into a GET without a body; 307 and 308 keep both.
  for (auto [code, want] : std::vector<std::pair<int, std::string>>{
           {302, "GET:"}, {303, "GET:"}, {307, "POST:payload"}, {308, "POST:payload"}}) {
    auto r = client_.Do(ctx_, Request{.method = "POST",
                                      .url = srv.URL("/moved/" + std::to_string(code)),
                                      .body = Body::Bytes("payload")});
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->body, want) << code;
  }
  // A body that cannot be replayed stops at the redirect.
  auto once = client_.Do(
      ctx_, Request{.method = "POST",
                    .url = srv.URL("/moved/307"),
                    .body = Body::Stream(
                        [](char*, size_t) -> base::Result<size_t> { return size_t{0}; }, 0)});
  ASSERT_TRUE(once.ok());
  EXPECT_EQ(once->status, 307);

  // Same origin keeps Authorization; another host does not get it.
  seen.clear();
  Request same{.url = srv.URL("/hop/1")};
  same.headers.Set("Authorization", "Bearer k");
  ASSERT_TRUE(client_.Do(ctx_, same).ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].get_header_value("Authorization"), "Bearer k");

  seen.clear();
  Request away{.url = srv.URL("/away")};
  away.headers.Set("Authorization", "Bearer k");
  away.headers.Set("Cookie", "s=1");
  away.headers.Set("X-Other", "kept");
  auto moved = client_.Do(ctx_, away);
  ASSERT_TRUE(moved.ok()) << moved.error().text();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer k");
  EXPECT_EQ(seen[1].get_header_value("Host"), "localhost:" + std::to_string(srv.port()));
  EXPECT_FALSE(seen[1].has_header("Authorization"));
  EXPECT_FALSE(seen[1].has_header("Cookie"));
  EXPECT_EQ(seen[1].get_header_value("X-Other"), "kept");

  // Only http and https are followed.
  auto ftp = client_.Do(ctx_, Request{.url = srv.URL("/nowhere")});
  ASSERT_FALSE(ftp.ok());
  EXPECT_THAT(ftp.error().text(), HasSubstr("unsupported protocol scheme \"ftp\""));
  EXPECT_FALSE(NeverSent(ftp.error()));

  // Without following, the redirect itself is the answer.
  Client manual(ClientOptions{.timeout = 10s, .follow_redirects = false});
  auto raw = manual.Do(ctx_, Request{.url = srv.URL("/hop/3")});
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->status, 302);
  EXPECT_EQ(raw->headers.Get("Location"), "/hop/2");
}

TEST_F(HttpClientTest, ConnectionsAreSharedAcrossClientsAndThreads) {
  LoopbackServer srv;
  std::mutex mu;
  std::set<int> client_ports;
  std::atomic<int> hits{0};
  srv.server().Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      client_ports.insert(req.remote_port);
    }
    ++hits;
    res.set_content("n", "text/plain");
  });
  // Sequential requests from separate clients reuse one connection.
  for (int i = 0; i < 5; ++i) {
    Client fresh(ClientOptions{.timeout = 5s});
    ASSERT_TRUE(fresh.Do(ctx_, Request{.url = srv.URL("/n")}).ok());
  }
  EXPECT_EQ(client_ports.size(), 1u);

  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto r = client_.Do(ctx_, Request{.url = srv.URL("/n")});
        if (!r.ok() || r->body != "n") ++failures;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(hits, 5 + 160);
}

TEST_F(HttpClientTest, FileUploadsRideKeptConnectionsOtherWritesDoNot) {
  harness::TempDir dir;
  const std::string file = dir.Write("part.bin", std::string(300000, 'p'));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // Kept connections: one for all the file PUTs, one each for the others.
    LoopbackServer srv;
    std::mutex mu;
    std::map<std::string, std::set<int>> ports;  // by path
    srv.server().Put(R"(/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      ports[req.matches[1]].insert(req.remote_port);
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    for (int i = 0; i < 4; ++i) {
      auto part = client_.Do(ctx_, Request{.method = "PUT",
                                           .url = srv.URL("/part"),
                                           .body = Body::FileRange(fd, 1000, 200000)});
      ASSERT_TRUE(part.ok()) << part.error().text();
      EXPECT_EQ(part->body, "200000");
      auto put = client_.Do(
          ctx_, Request{.method = "PUT", .url = srv.URL("/put"), .body = Body::Bytes("abc")});
      ASSERT_TRUE(put.ok()) << put.error().text();
      EXPECT_EQ(put->body, "3");
    }
    std::lock_guard lock(mu);
    EXPECT_EQ(ports["part"].size(), 1u);
    EXPECT_EQ(ports["put"].size(), 4u);
  }
  // A kept connection that closes before answering: the file PUT is sent
  // again, whole, on a fresh connection.
  std::mutex mu;
  std::vector<std::string> seen;  // path and body length
  RawServer keep_then_drop([&](int conn) {
    for (bool first = true;; first = false) {
      std::string head = RawServer::ReadHead(conn);
      if (head.empty()) return;
      std::string path = head.substr(head.find(' ') + 1);
      path = path.substr(0, path.find(' '));
      std::string body;
      if (size_t cl = head.find("Content-Length: "); cl != std::string::npos) {
        size_t want = std::stoul(head.substr(cl + 16));
        body.resize(want);
        size_t got = 0;
        while (got < want) {
          ssize_t n = ::read(conn, body.data() + got, want - got);
          if (n <= 0) break;
          got += static_cast<size_t>(n);
        }
        body.resize(got);
      }
      {
        std::lock_guard lock(mu);
        seen.push_back(path + " " + std::to_string(body.size()));
      }
      if (first && path == "/warm") {
        RawServer::Send(conn, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        continue;
      }
      if (!first) return;  // the kept connection closes without an answer
      RawServer::Send(conn, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
  });
  ASSERT_TRUE(client_.Do(ctx_, Request{.url = keep_then_drop.URL("/warm")}).ok());
  auto part = client_.Do(ctx_, Request{.method = "PUT",
                                       .url = keep_then_drop.URL("/part"),
                                       .body = Body::FileRange(fd, 1000, 200000)});
  ::close(fd);
  ASSERT_TRUE(part.ok()) << part.error().text();
  EXPECT_EQ(part->status, 200);
  std::lock_guard lock(mu);
  EXPECT_EQ(seen, (std::vector<std::string>{"/warm 0", "/part 200000", "/part 200000"}));
}

TEST_F(HttpClientTest, ProgressHookSeesTransferAndCanAbort) {
  LoopbackServer srv;
  srv.server().Put("/up", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  int64_t last_sent = 0;
  Request req{
      .method = "PUT", .url = srv.URL("/up"), .body = Body::Bytes(std::string(1 << 20, 'z'))};
  req.on_progress = [&](int64_t, int64_t sent) {
    last_sent = sent;
    return base::Ok();
  };
  auto r = client_.Do(ctx_, req);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->body, std::to_string(1 << 20));
  EXPECT_EQ(last_sent, 1 << 20);

  req.on_progress = [](int64_t, int64_t) -> Status { return base::Error("stalled"); };
  auto stopped = client_.Do(ctx_, req);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text(), "stalled");
}

// `bytes` in gzip's format.
std::string Gzip(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A body limit holds for what the answer announces and for what arrives,
// decoded, on both ways of reading; an error answer that Client::Do reads
// under error_body_limit keeps its first bytes instead.
TEST_F(HttpClientTest, BodyLimitStopsAnAnswerBeforeItPassesTheLimit) {
  constexpr int64_t kLimit = 64 * 1024;
  struct Case {
    std::string name;
    std::function<void(int fd)> answer;
    int64_t error_body_limit;
    bool fails;         // through Client::Do
    bool stream_fails;  // through Client::Stream
    int status;
    size_t body;
  };
  auto plain = [](int status, size_t size) {
    return [status, size](int fd) {
      RawServer::ReadHead(fd);
      RawServer::Send(fd, "HTTP/1.1 " + std::to_string(status) +
                              " X\r\nConnection: close\r\nContent-Length: " + std::to_string(size) +
                              "\r\n\r\n" + std::string(size, 'b'));
    };
  };
  const std::string bomb = Gzip(std::string(4 << 20, '0'));
  const std::vector<Case> cases = {
      {"exactly the limit", plain(200, kLimit), 0, false, false, 200, kLimit},
      {"announced above the limit", plain(200, kLimit + 1), 0, true, true, 0, 0},
      {"chunked past the limit",
       [](int fd) {
         RawServer::ReadHead(fd);
         RawServer::Send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
         const std::string chunk = "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
         // Until the client has gone (a write fails), at most 64 MiB.
         for (int i = 0; i < 4096; ++i) {
           if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
         }
       },
       0, true, true, 0, 0},
      {"gzip that decodes past the limit",
       [bomb](int fd) {
         RawServer::ReadHead(fd);
         RawServer::Send(fd,
                         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Encoding: gzip\r\n"
                         "Content-Length: " +
                             std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
       },
       0, true, true, 0, 0},
      {"error answer cut by error_body_limit", plain(404, 1 << 20), 100, false, true, 404, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(c.answer);
    Request req{.url = srv.URL("/big")};
    req.body_limit = kLimit;
    req.error_body_limit = static_cast<size_t>(c.error_body_limit);

    auto whole = client_.Do(ctx_, req);
    if (c.fails) {
      ASSERT_FALSE(whole.ok());
      const auto* too_large = base::As<BodyTooLargeError>(whole.error());
      ASSERT_NE(too_large, nullptr) << whole.error().text();
      EXPECT_EQ(too_large->limit, kLimit);
      EXPECT_EQ(whole.error().text(), "response body exceeds the limit of 64 KiB");
    } else {
      ASSERT_TRUE(whole.ok()) << whole.error().text();
      EXPECT_EQ(whole->status, c.status);
      EXPECT_EQ(whole->body.size(), c.body);
    }

    int64_t streamed = 0;
    Status st = client_.Stream(ctx_, req, {.on_data = [&](std::string_view chunk) {
                                 streamed += static_cast<int64_t>(chunk.size());
                                 return base::Ok();
                               }});
    EXPECT_EQ(st.ok(), !c.stream_fails) << (st.ok() ? "" : st.error().text());
    EXPECT_LE(streamed, kLimit);
    if (!c.stream_fails) EXPECT_EQ(streamed, static_cast<int64_t>(c.body));
  }
  EXPECT_EQ(BodyTooLargeError{1 << 20}.Text(), "response body exceeds the limit of 1 MiB");
  EXPECT_EQ(BodyTooLargeError{1000}.Text(), "response body exceeds the limit of 1000 bytes");
}

// A gzip answer is whole only when its stream reached its end: one whose
// announced length matches what was sent, or whose connection closed, but
// whose stream stops half way is a cut answer on both ways of reading, and
// so is a damaged stream; a whole one, in one member or two, is decoded.
TEST_F(HttpClientTest, AGzipStreamThatDoesNotReachItsEndIsACutAnswer) {
  const std::string text(256 * 1024, 'x');
  std::string whole = Gzip(text);
  const std::string half = whole.substr(0, whole.size() / 2);
  // Its checksum, which the trailer holds, no longer matches what it holds.
  std::string damaged = whole;
  damaged[damaged.size() - 8] ^= 0x55;
  auto answer = [](std::string body, bool length) {
    return [body, length](int fd) {
      std::string head = RawServer::ReadHead(fd);
      EXPECT_NE(head.find("Accept-Encoding: gzip"), std::string::npos) << head;
      RawServer::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Encoding: gzip\r\n" +
                              (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n"
                                      : std::string()) +
                              "\r\n" + body);
    };
  };
  struct Case {
    std::string name;
    std::string body;
    bool length;
    std::string error;  // empty: decoded whole
  };
  const std::vector<Case> cases = {
      {"whole", whole, true, ""},
      {"two members", Gzip("ab") + Gzip("cd"), true, ""},
      {"half, its length announced", half, true, "the answer's gzip stream ended before its end"},
      {"half, then closed", half, false, "the answer's gzip stream ended before its end"},
      {"damaged", damaged, true, "the answer's gzip stream is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(answer(c.body, c.length));
    auto got = client_.Do(ctx_, Request{.url = srv.URL("/data.txt")});
    ASSERT_TRUE(got.ok()) << got.error().text();
    if (c.error.empty()) {
      EXPECT_FALSE(got->body_error) << got->body_error->text();
      EXPECT_EQ(got->body, c.name == "whole" ? text : "abcd");
    } else {
      ASSERT_TRUE(got->body_error);
      EXPECT_THAT(got->body_error->text(), ::testing::HasSubstr(c.error));
      EXPECT_FALSE(NeverSent(*got->body_error));
    }
    RawServer again(answer(c.body, c.length));
    Status streamed = client_.Stream(ctx_, Request{.url = again.URL("/data.txt")}, {});
    EXPECT_EQ(streamed.ok(), c.error.empty());
    if (!streamed.ok()) EXPECT_THAT(streamed.error().text(), ::testing::HasSubstr(c.error));
  }
}

TEST(HttpHelpersTest, StatusTextAndRedaction) {
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(502), "Bad Gateway");
  EXPECT_EQ(StatusText(429), "Too Many Requests");
  EXPECT_EQ(StatusText(299), "");
  EXPECT_EQ(RedactURL("https://u:p@Bucket.Example.com/a/b%20c?X-Amz-Signature=s#frag"),
            "https://bucket.example.com/a/b%20c");
  EXPECT_EQ(RedactURL("http://127.0.0.1:8080"), "http://127.0.0.1:8080/");
  EXPECT_EQ(RedactURL("https://h:443/x"), "https://h/x");
  EXPECT_EQ(RedactURL("http://[::1]:9/x?q"), "http://[::1]:9/x");
  EXPECT_EQ(RedactURL("nonsense"), "(invalid address)");
  // Other schemes as given: no port that was not written, no host invented.
  EXPECT_EQ(RedactURL("file:///etc/hostname"), "file:///etc/hostname");
  EXPECT_EQ(RedactURL("ftp://files.example.com/a?sig=s"), "ftp://files.example.com/a");
  EXPECT_EQ(RedactURL("ftp://files.example.com:2121/a"), "ftp://files.example.com:2121/a");
}

}  // namespace
}  // namespace tamso::platform::http
