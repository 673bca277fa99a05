// The server on real sockets of 127.0.0.1, driven by a raw client so that
// every byte on the wire is the test's own.
#include "platform/httpserver/server.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_port.h"

namespace tamso::platform::httpserver {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// One client connection.
class Client {
 public:
  // Connects with a blocking call and only records a failure, since Refuses depends on connections
  // that fail.
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }

  // send may take only part of the data, so the loop goes on with the rest. It returns false at
  // the first error, for instance when the server has closed the connection.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection that the peer has closed would raise SIGPIPE
      // and end the test process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Everything up to the server's close, or what came within the limit.
  struct Read {
    std::string bytes;
    bool closed = false;  // the server closed (orderly or by reset)
    // Set when recv failed rather than returned 0; closed is then true as well.
    bool reset = false;
  };
  // The deadline is fixed at the start, so a server that trickles bytes cannot extend the wait.
  // When time runs out, closed stays false and the bytes received so far are returned.
  Read ReadAll(std::chrono::milliseconds limit = 5s) {
    Read out;
    const auto deadline = Clock::now() + limit;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return out;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
      // stop.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[8192];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.bytes.append(buf, static_cast<size_t>(n));
        continue;
      }
      // Reached when recv returns 0 for an orderly close or a negative value for an error. Bytes
      // read earlier are kept in both cases.
      out.closed = true;
      out.reset = n < 0;
      return out;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string Body(const std::string& answer) {
  // The first empty line ends the head, so a later one inside the body does no harm. An answer
  // without one gives an empty body.
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

// Reads until the server closes, which marks the end of the answer, so Content-Length is not
// needed here. A failed expectation is recorded but does not stop the function, and the caller
// still gets the bytes that came.
std::string Exchange(int port, std::string_view request) {
  Client c(port);
  EXPECT_TRUE(c.connected());
  EXPECT_TRUE(c.Send(request));
  Client::Read r = c.ReadAll();
  EXPECT_TRUE(r.closed) << "the connection stays open after the answer";
  return r.bytes;
}

// Answers every request with what it saw of it.
void Echo(const Request& req, Response& res) {
  std::string text = req.method + " " + req.path + "\n";
  for (const auto& [key, value] : req.params)
    text += "param " + key + "=" + value + "\n";
  // Param returns "" for a missing name, so this line appears in every echo; with x=1&x=2 it shows
  // 1, the first value. Tests compare the whole body and rely on this fixed layout.
  text += "first x=" + req.Param("x") + "\n";
  text += "host=" + req.Header("HOST") + "\n";
  res.status = req.path == "/missing" ? 404 : 200;
  res.SetHeader("X-Seen", req.method);
  res.SetContent(text, "text/plain; charset=utf-8");
}

// Port 0 lets the system choose a free port, which Port() then reports. The result is null when
// listening fails, so callers assert it before use. A failed Start is recorded as a test failure,
// but the server is still returned.
std::unique_ptr<Server> Serving(Handler handler, Options options = {}) {
  auto server = Server::Listen("127.0.0.1", 0, std::move(options));
  EXPECT_TRUE(server.ok()) << server.error().text();
  if (!server.ok()) return nullptr;
  EXPECT_GT((*server)->Port(), 0);
  auto started = (*server)->Start(std::move(handler));
  EXPECT_TRUE(started.ok()) << started.error().text();
  return std::move(*server);
}

bool PortIsFree(int port) {
  testing::LoopbackPort p(/*listen=*/false, port);
  return p.ok();
}

// Waits until connections to the port are refused.
bool Refuses(int port, std::chrono::milliseconds limit = 2s) {
  // Polls, because the listener may close on another thread a little after the call that asked for
  // it. Each probe is a real connection that the temporary Client closes at once.
  for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    if (!Client(port).connected()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A gate that handlers wait at until the test opens it.
struct Gate {
  // The flag is set under the mutex, so an Open that comes before Wait is not lost. The gate never
  // closes again, and notify_all releases all waiting handlers.
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return open; });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
};

// A server whose handler for `path` holds each request at the gate; Held()
// waits until a request has reached it. Other paths are echoed at once.
struct HeldServer {
  // An empty path holds every request. The handler captures this, so the object must stay where it
  // was built.
  explicit HeldServer(std::string held_path = "") : path(std::move(held_path)) {
    server = Serving([this](const Request& req, Response& res) {
      if (path.empty() || req.path == path) {
        // A promise can be set only once and a second set_value throws, so a test may send no more
        // than one request that is held.
        entered.set_value();
        gate.Wait();
      }
      Echo(req, res);
    });
  }
  // get_future may also be called only once per promise, so a test calls Held a single time.
  void Held() { entered.get_future().wait(); }
  std::string path;
  Gate gate;
  std::promise<void> entered;
  // Declared last so that it is destroyed first, while the gate and the promise that its handler
  // uses still exist.
  std::unique_ptr<Server> server;
};

TEST(HttpServerTest, RoutesByPathWithDecodedQueryAndHeaders) {
  auto server = Serving(Echo);
  ASSERT_TRUE(server);
  const int port = server->Port();
  std::string answer = Exchange(port,
                                "GET /cb%2Fx/y?x=1&x=2&name=a+b%21&bad=%zz HTTP/1.1\r\n"
                                "host: 127.0.0.1:1\r\n\r\n");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nX-Seen: GET\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nConnection: close\r\n"));
  // The escaped slash in /cb%2Fx/y is decoded before the handler sees the path. The parameter
  // bad=%zz is missing because its escape is invalid, and both values of x are kept in order.
  const std::string body =
      "GET /cb/x/y\nparam x=1\nparam x=2\nparam name=a b!\nfirst x=1\nhost=127.0.0.1:1\n";
  EXPECT_THAT(answer, HasSubstr("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
  EXPECT_EQ(Body(answer), body);

  EXPECT_THAT(Exchange(port, "GET /missing HTTP/1.1\r\n\r\n"),
              StartsWith("HTTP/1.1 404 Not Found"));
  // Any method reaches the handler.
  std::string purge = Exchange(port, "PURGE /x HTTP/1.0\r\n\r\n");
  EXPECT_THAT(purge, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(Body(purge), StartsWith("PURGE /x\n"));
}

// With host names, a request must be addressed to one of them and the
// server's port; with origins, one that names an Origin must come from one
// of them or from the server itself. Any other is answered 403 without the
// handler.
TEST(HttpServerTest, HostNamesAndOriginsKeepOtherRequestsFromTheHandler) {
  // Atomic because handlers run on the server's threads. The three servers share the counter, so
  // comparing it before and after a request works only because the requests are sent one at a
  // time.
  std::atomic<int> handled{0};
  auto counting = [&](const Request& req, Response& res) {
    ++handled;
    Echo(req, res);
  };
  auto hosts_only = Serving(counting, Options{.host_names = {"127.0.0.1", "localhost"}});
  auto with_origins = Serving(
      counting, Options{.host_names = {"127.0.0.1"}, .origins = {"https://app.example.test"}});
  auto open = Serving(counting);
  ASSERT_TRUE(hosts_only && with_origins && open);
  struct Case {
    Server* server;
    std::string headers;  // "{port}": the server's port
    bool reaches;
  };
  const Case cases[] = {
      {hosts_only.get(), "Host: 127.0.0.1:{port}\r\n", true},
      {hosts_only.get(), "Host: localhost:{port}\r\n", true},
      {hosts_only.get(), "Host: evil.test:{port}\r\n", false},
      {hosts_only.get(), "Host: 127.0.0.1\r\n", false},
      {hosts_only.get(), "Host: 127.0.0.1:1\r\n", false},
      {hosts_only.get(), "", false},
      {hosts_only.get(), "Host: 127.0.0.1:{port}\r\nOrigin: https://evil.test\r\n", true},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\n", true},
      {with_origins.get(), "Host: localhost:{port}\r\n", false},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\nOrigin: https://app.example.test\r\n", true},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\nOrigin: HTTPS://App.Example.Test\r\n", true},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\nOrigin: http://127.0.0.1:{port}\r\n", true},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\nOrigin: https://evil.test\r\n", false},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\nOrigin: null\r\n", false},
      {with_origins.get(), "Host: 127.0.0.1:{port}\r\nOrigin: https://app.example.test:8443\r\n",
       false},
      {with_origins.get(), "Host: evil.test:{port}\r\nOrigin: https://app.example.test\r\n", false},
      {open.get(), "Host: evil.test\r\nOrigin: https://evil.test\r\n", true},
  };
  for (const Case& c : cases) {
    const std::string port = std::to_string(c.server->Port());
    std::string headers = c.headers;
    // Repeats until no placeholder is left, since a row can name the port in both Host and Origin;
    // 6 is the length of "{port}".
    for (size_t at; (at = headers.find("{port}")) != std::string::npos;)
      headers.replace(at, 6, port);
    SCOPED_TRACE(headers);
    int before = handled.load();
    std::string answer = Exchange(c.server->Port(), "GET /x HTTP/1.1\r\n" + headers + "\r\n");
    if (c.reaches) {
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
      EXPECT_EQ(handled.load(), before + 1);
    } else {
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 403 Forbidden\r\n"));
      EXPECT_THAT(answer, HasSubstr("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
      EXPECT_THAT(answer, HasSubstr("\r\nX-Content-Type-Options: nosniff\r\n"));
      EXPECT_EQ(Body(answer), "forbidden\n");
      EXPECT_EQ(handled.load(), before);
    }
  }
}

TEST(HttpServerTest, HeadIsAnsweredLikeGetWithoutTheBody) {
  auto server = Serving(Echo);
  ASSERT_TRUE(server);
  std::string get = Exchange(server->Port(), "GET /page HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string head = Exchange(server->Port(), "HEAD /page HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_THAT(head, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(Body(head), "");
  // The answer must end exactly at the empty line, which is stricter than an empty Body, as that
  // would also result from a missing one.
  EXPECT_EQ(head.size(), head.find("\r\n\r\n") + 4);
  // The length describes the body that the handler made for HEAD. Echo writes the method into it,
  // so it is 27 bytes, one more than for GET.
  const std::string body = "HEAD /page\nfirst x=\nhost=h\n";
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_EQ(Body(get), "GET /page\nfirst x=\nhost=h\n");
}

TEST(HttpServerTest, MalformedHeadsAreAnswered400WithoutTheHandler) {
  std::atomic<int> calls{0};
  auto server = Serving([&calls](const Request& req, Response& res) {
    ++calls;
    Echo(req, res);
  });
  ASSERT_TRUE(server);
  for (std::string request : {
           "GARBAGE\r\n\r\n",
           "GET /x HTTP/2.0\r\n\r\n",
           "GET http://elsewhere.example/ HTTP/1.1\r\n\r\n",
           "GET /a b HTTP/1.1\r\n\r\n",
           "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
       }) {
    SCOPED_TRACE(request);
    std::string answer = Exchange(server->Port(), request);
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_THAT(answer, HasSubstr("\r\nContent-Length: 0\r\n"));
  }
  // This head has no ending empty line, so the server must give up on size alone and not wait for
  // the rest. That case is told apart by 431 instead of 400.
  std::string big = "GET / HTTP/1.1\r\nX-Big: " + std::string(kMaxHeadBytes, 'a');
  EXPECT_THAT(Exchange(server->Port(), big),
              StartsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
  EXPECT_EQ(calls.load(), 0);
}

TEST(HttpServerTest, HeadersMustArriveInTime) {
  // The short timeout keeps the test quick; the connections below wait for it to run out.
  auto server = Serving(Echo, Options{.header_timeout = 300ms});
  ASSERT_TRUE(server);
  Client silent(server->Port());
  Client partial(server->Port());
  ASSERT_TRUE(partial.Send("GET /slow HTTP/1.1\r\nHost: h\r\n"));
  const auto started = Clock::now();
  Client::Read r = partial.ReadAll(3s);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.bytes, "") << "a late head gets no answer";
  // The lower bound is below the 300ms timeout because the server may have begun timing the
  // connection before started was taken.
  EXPECT_GE(Clock::now() - started, 250ms);
  EXPECT_LT(Clock::now() - started, 2s);
  // The silent connection was opened first, so its own time is over by now or nearly so.
  EXPECT_TRUE(silent.ReadAll(1s).closed);
  // Slow connections do not keep others waiting.
  EXPECT_THAT(Exchange(server->Port(), "GET / HTTP/1.1\r\n\r\n"), StartsWith("HTTP/1.1 200"));
}

TEST(HttpServerTest, ABodyIsNotWaitedFor) {
  auto server = Serving(Echo);
  ASSERT_TRUE(server);
  struct Row {
    std::string name, request;
  };
  // In all three rows the client sends no more and keeps its side open, so a server that waited
  // for the end of the body would not answer before the limit.
  for (const Row& row : {
           Row{"announced, partly sent",
               "POST /rebuild HTTP/1.1\r\nContent-Length: 100000\r\n\r\n{\"a\":"},
           Row{"chunked, never ended",
               "POST /rebuild HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
           Row{"no length at all", "POST /rebuild HTTP/1.0\r\n\r\nstream of bytes"},
       }) {
    SCOPED_TRACE(row.name);
    Client c(server->Port());
    ASSERT_TRUE(c.Send(row.request));
    const auto started = Clock::now();
    Client::Read r = c.ReadAll(5s);
    EXPECT_THAT(r.bytes, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(Body(r.bytes), StartsWith("POST /rebuild\n"));
    EXPECT_TRUE(r.closed);
    EXPECT_LT(Clock::now() - started, 3s);
  }
  // A whole body that the server never reads does not cost the client its answer.
  Client c(server->Port());
  std::string body(512 * 1024, 'x');
  ASSERT_TRUE(c.Send("PUT /upload HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n"));
  // Sends from a second thread because send can block once the socket buffers are full, and the
  // answer has to be read meanwhile. The result of Send is ignored, since the server may close
  // before the whole body is out.
  std::thread sender([&c, &body] { c.Send(body); });
  Client::Read r = c.ReadAll(5s);
  // Has to come before the end of the scope: the thread uses c and body by reference, and
  // destroying a joinable std::thread terminates the process.
  sender.join();
  EXPECT_THAT(r.bytes, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(Body(r.bytes), "PUT /upload\nfirst x=\nhost=\n");
}

TEST(HttpServerTest, HandlersRunSideBySideAndAFailingOneAnswers500) {
  Gate both;
  std::atomic<int> waiting{0};
  auto server = Serving([&](const Request& req, Response& res) {
    if (req.path == "/throw") throw std::runtime_error("handler failed");
    // The second /pair request opens the gate for both. If handlers ran one at a time, the first
    // would wait for a partner that never gets its turn, and neither would be answered.
    if (req.path == "/pair" && ++waiting == 2) both.Open();
    if (req.path == "/pair") both.Wait();
    Echo(req, res);
  });
  ASSERT_TRUE(server);
  // std::launch::async is needed: with the default policy the call could be deferred until get(),
  // and the two requests would run one after the other.
  auto first = std::async(std::launch::async,
                          [&] { return Exchange(server->Port(), "GET /pair HTTP/1.1\r\n\r\n"); });
  auto second = std::async(std::launch::async,
                           [&] { return Exchange(server->Port(), "GET /pair HTTP/1.1\r\n\r\n"); });
  EXPECT_THAT(first.get(), StartsWith("HTTP/1.1 200 OK"));
  EXPECT_THAT(second.get(), StartsWith("HTTP/1.1 200 OK"));
  std::string failed = Exchange(server->Port(), "GET /throw HTTP/1.1\r\n\r\n");
  EXPECT_THAT(failed, StartsWith("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_EQ(Body(failed), "");
}

TEST(HttpServerTest, StopLetsTheRequestInFlightFinish) {
  HeldServer held;
  auto& server = held.server;
  auto& gate = held.gate;
  ASSERT_TRUE(server);
  const int port = server->Port();
  Client idle(port);  // connected, no request yet
  Client busy(port);
  ASSERT_TRUE(busy.Send("GET /in-flight HTTP/1.1\r\n\r\n"));
  // Waits until the handler has the request. Without this Stop could come first and close busy as
  // a connection without a request.
  held.Held();

  // Stop blocks until the handler is done, so it runs on another thread while this one checks the
  // state and opens the gate.
  auto stopped = std::async(std::launch::async, [&] { server->Stop(5s); });
  EXPECT_TRUE(idle.ReadAll(2s).closed) << "a connection without a request is closed at once";
  EXPECT_TRUE(Refuses(port)) << "no more connections are taken";
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout) << "Stop waits for the handler";

  // Only now can the handler finish. The answer must still arrive complete, and then Stop returns
  // within its budget of 5s.
  gate.Open();
  Client::Read r = busy.ReadAll(5s);
  EXPECT_THAT(r.bytes, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(Body(r.bytes), "GET /in-flight\nfirst x=\nhost=\n");
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
  server->Stop();  // again: nothing left to do
}

TEST(HttpServerTest, StopAfterTheBudgetClosesWhatIsLeft) {
  HeldServer held;
  auto& server = held.server;
  auto& gate = held.gate;
  ASSERT_TRUE(server);
  Client busy(server->Port());
  ASSERT_TRUE(busy.Send("GET /late HTTP/1.1\r\n\r\n"));
  held.Held();
  auto stopped = std::async(std::launch::async, [&] { server->Stop(100ms); });
  // The gate is still shut here, so the close comes from the 100ms budget and not from the handler
  // finishing.
  Client::Read r = busy.ReadAll(3s);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.bytes, "") << "the answer came after the budget";
  gate.Open();  // the handler itself is always waited for
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
}

TEST(HttpServerTest, AShutdownWithABudgetDoesNotWaitButEndsLateRequests) {
  // Only /late is held; the probes that Refuses makes send no request at all.
  HeldServer held("/late");
  auto& server = held.server;
  auto& gate = held.gate;
  ASSERT_TRUE(server);
  Client busy(server->Port());
  ASSERT_TRUE(busy.Send("GET /late HTTP/1.1\r\n\r\n"));
  held.Held();
  const auto started = Clock::now();
  server->Shutdown(200ms);
  // The bound is below the budget of 200ms, so a Shutdown that waited the budget out would fail
  // here.
  EXPECT_LT(Clock::now() - started, 100ms) << "a shutdown returns at once";
  server->Shutdown(0ms);  // the first call counts
  EXPECT_TRUE(Refuses(server->Port()));
  Client::Read r = busy.ReadAll(3s);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.bytes, "");
  // If the second call with 0ms had replaced the first budget, busy would have been closed well
  // before this bound.
  EXPECT_GE(Clock::now() - started, 150ms);
  // The gate must open before Stop, which waits for the running handler.
  gate.Open();
  server->Stop();
}

TEST(HttpServerTest, AStopFromAHandlerOnlyShutsDown) {
  // The handler needs the server before Serving has returned it, so it captures this pointer by
  // reference. The pointer must be set before the first request is sent.
  Server* self = nullptr;
  auto server = Serving([&self](const Request& req, Response& res) {
    // Waiting for running handlers here would mean that the handler waits for itself. The call
    // therefore only starts the shutdown, and the answer to this request is still delivered.
    self->Stop();
    Echo(req, res);
  });
  ASSERT_TRUE(server);
  self = server.get();
  const int port = server->Port();
  EXPECT_THAT(Exchange(port, "POST /stop HTTP/1.1\r\n\r\n"), StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(Refuses(port));
  // Called from outside a handler, so it can wait for what is left.
  server->Stop();
}

TEST(HttpServerTest, ListenFailures) {
  testing::LoopbackPort taken(/*listen=*/true);
  ASSERT_TRUE(taken.ok());
  // The port is already listened on by taken, so the bind fails and the error carries the system's
  // own text.
  auto busy = Server::Listen("127.0.0.1", std::stoi(taken.port()));
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().text(),
            "listen tcp 127.0.0.1:" + taken.port() + ": bind: Address already in use");

  struct Bad {
    std::string host;
    int port;
    std::string error;
  };
  // Host names are refused, even localhost, because Listen takes only IP addresses. Ports outside
  // the valid range are named in the error as given, and an IPv6 address appears in brackets.
  for (const Bad& bad : {
           Bad{"localhost", 0, "listen tcp localhost:0: not an IP address"},
           Bad{"127.0.0.1", 70000, "listen tcp 127.0.0.1:70000: invalid port"},
           Bad{"::1", -1, "listen tcp [::1]:-1: invalid port"},
       }) {
    auto failed = Server::Listen(bad.host, bad.port);
    ASSERT_FALSE(failed.ok()) << bad.host;
    EXPECT_EQ(failed.error().text(), bad.error);
  }

  // The port is held from Listen on, and given back by Stop without Start.
  auto server = Server::Listen("127.0.0.1", 0);
  ASSERT_TRUE(server.ok()) << server.error().text();
  const int port = (*server)->Port();
  // Checked before Start, to show that Listen alone reserves the port.
  EXPECT_FALSE(PortIsFree(port));
  (*server)->Stop();
  EXPECT_TRUE(PortIsFree(port));
  // A stopped server cannot be started afterwards; Start reports an error.
  EXPECT_FALSE((*server)->Start(Echo).ok());
}

TEST(HttpServerTest, StartsOnce) {
  auto server = Serving(Echo);
  ASSERT_TRUE(server);
  // Serving has already started the server, so this second call must fail with an error.
  auto again = server->Start(Echo);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "server already started");
}

}  // namespace
}  // namespace tamso::platform::httpserver
