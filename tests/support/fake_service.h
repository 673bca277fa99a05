// A stand-in of the cloud service for tests: an HTTP server on 127.0.0.1 with
// scripted routes, a request log, faults, server-sent events and presigned storage.
//
//   harness::FakeService svc;                       // listening once constructed
//   svc.On("GET", "/api/v1/tests/get_test_by_id/{id}", [](const harness::RecordedRequest& r) {
//     return harness::Reply::Json({{"id", r.Param("id")}, {"name", "Login"}});
//   });
//   svc.Script("GET", "/api/v1/entity/users/get_user_uuid",
//              {harness::Reply::Status(503), harness::Reply::Drop()});  // then the route
//   ... run the program with TAMSO_BACKEND_URL=svc.url() ...
//   auto req = svc.WaitForRequest("GET", "/api/v1/tests/get_test_by_id/{id}");
//   EXPECT_EQ(req->Header("Authorization"), "Bearer key");
//
// Path patterns are matched segment by segment against the raw (still escaped)
// path: "{name}" takes one segment (decoded into Param("name")), a final "{name...}"
// takes the rest, "*" as a method matches every method. Among the routes that match
// a request the one with more literal segments wins, then the one added last.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json/forward.h"
#include "support/wait_for.h"

namespace tamso::harness {

// Orders header names without regard to ASCII case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const unsigned char x = Lower(a[i]), y = Lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
  static unsigned char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a')
                                : static_cast<unsigned char>(c);
  }
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;  // case-insensitive

// One part of a multipart/form-data body, in the order sent.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// A request as the service saw it; also what route handlers receive.
struct RecordedRequest {
  uint64_t seq = 0;  // 1-based arrival order
  std::string method;
  std::string path;       // decoded path, without the query
  std::string raw_path;   // path as sent, still escaped
  std::string raw_query;  // query as sent, without "?"
  std::string target;     // raw_path plus "?" and raw_query when there is one
  std::multimap<std::string, std::string> query;  // decoded ("+" is a blank)
  Headers headers;
  std::string body;                           // at most kMaxLoggedBody bytes of the body
  size_t body_size = 0;                       // the body's full size
  std::vector<FormPart> form;                 // multipart/form-data bodies; `body` is empty then
  std::map<std::string, std::string> params;  // path parameters of the matched pattern
  std::string route;  // pattern of the route that answered; empty for the default 404
  int status = 0;     // status answered (0 for a dropped connection)
  std::chrono::steady_clock::time_point at;

  static constexpr size_t kMaxLoggedBody = 1 << 20;

  std::string Header(std::string_view name) const;  // first value, "" when absent
  bool HasHeader(std::string_view name) const;
  std::string Query(std::string_view name) const;  // first value, "" when absent
  bool HasQuery(std::string_view name) const;
  std::string Param(std::string_view name) const;
  // The body as JSON; a discarded value when it is not JSON.
  nlohmann::json Json() const;
  const FormPart* Form(std::string_view name) const;
};

// The query parameter `name` of `r` as a number; `fallback` when it is absent.
int IntQuery(const RecordedRequest& r, std::string_view name, int fallback);

class EventStream;

// What a route answers. Build with the factories and adjust with the With* calls.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool drop = false;                   // close the connection without any answer
  std::optional<size_t>
      truncate_at;     // send the headers, then only this many body bytes, then close
  bool stall = false;  // with truncate_at: hold the connection open instead of closing it
  std::shared_ptr<EventStream> stream;  // answer with server-sent events
  // A scripted fault over the route's own answer: the route runs (its
  // handler, or the next matching route's), then its answer is dropped or cut.
  bool drop_after_acting = false;
  std::optional<size_t> cut_after_acting;

  static Reply Json(const nlohmann::json& body, int status = 200);
  // The service's error shape: {"error": message} plus "detail" when given.
  static Reply Error(int status, std::string_view message, std::string_view detail = {});
  static Reply Status(int status);  // empty body
  static Reply Text(std::string body, int status = 200,
                    std::string content_type = "text/plain; charset=utf-8");
  static Reply Html(int status, std::string html);
  static Reply Xml(int status, std::string xml);
  static Reply Drop();
  static Reply Truncated(std::string body, size_t sent_bytes, int status = 200,
                         std::string content_type = "application/octet-stream");
  // The headers and sent_bytes of the body, then nothing more until the
  // service stops: an answer that stalls half way.
  static Reply Stalled(std::string body, size_t sent_bytes, int status = 200,
                       std::string content_type = "application/octet-stream");
  static Reply Redirect(std::string location, int status = 302);
  // Scripted on a route: the route acts as usual, then the connection closes
  // before any answer (a reset after the service acted).
  static Reply DropAfterActing();
  // Scripted on a route: the route acts as usual, then only the head and the
  // first sent_bytes of its body go out (a cut answer).
  static Reply CutAfterActing(size_t sent_bytes);
  static Reply Stream(std::shared_ptr<EventStream> stream);

  Reply& WithHeader(std::string name, std::string value);
  Reply& WithDelay(std::chrono::milliseconds d);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// `inner` behind the service's bearer check: a request whose Authorization is not
// "Bearer <api_key>" is answered 401 {"error": "Not authenticated", "detail":
// "Invalid or missing API key"}. With `lock`, `inner` answers while holding it.
//
//   svc.On("GET", "/api/v1/apps/", Authorized(org.api_key, [](const RecordedRequest& r) {...}));
Handler Authorized(std::string api_key, Handler inner, std::mutex* lock = nullptr);

class FakeService;

// A route: a handler and/or a queue of scripted replies that are used first, one per
// request. A route whose queue is empty and that has no handler lets the request fall
// through to the next matching route (a fault layered over another route).
class Route {
 public:
  Route& Then(Reply reply);                   // queue one scripted reply
  Route& Script(std::vector<Reply> replies);  // queue several
  Route& Answer(Handler handler);             // replace the handler
  size_t pending() const;                     // scripted replies not used yet

  const std::string& method() const { return method_; }
  const std::string& pattern() const { return pattern_; }

 private:
  friend class FakeService;
  Route(FakeService* svc, std::string method, std::string pattern, uint64_t order);

  FakeService* svc_;
  std::string method_;
  std::string pattern_;
  uint64_t order_;
  std::vector<std::string> segments_;
  Handler handler_;
  std::deque<Reply> script_;
};

// Server-sent events for one route. Events pushed wait in one queue; the open
// connection (the oldest, when several are open) writes them in order, and events
// pushed while no connection is open wait for the next one. End() and Abort() are
// queued too: they close the connection that reaches them.
class EventStream {
 public:
  // "event: NAME\ndata: JSON\n\n" (no event line when the name is empty).
  void Push(std::string_view event, const nlohmann::json& data);
  void PushRaw(std::string bytes);  // written exactly as given
  void End();                       // finish the response cleanly
  void Abort();                     // close the connection without finishing the response
  // Sent at the start of every connection, before the queue.
  void Greet(std::string_view event, const nlohmann::json& data);

  size_t connections() const;  // connections opened so far
  size_t open() const;         // connections open now
  bool WaitForConnections(size_t n, std::chrono::milliseconds timeout = WaitDeadline()) const;
  // Waits until every queued item has been written (or taken by End/Abort).
  bool WaitForDrained(std::chrono::milliseconds timeout = WaitDeadline()) const;

 private:
  friend class FakeService;
  struct Item {
    enum Kind { kData, kEnd, kAbort } kind;
    std::string bytes;
  };
  static std::string Format(std::string_view event, const nlohmann::json& data);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<Item> queue_;
  std::vector<std::string> greeting_;
  size_t connections_ = 0;
  size_t open_ = 0;
  bool stopping_ = false;
};

class FakeStorage;

class FakeService {
 public:
  // Binds 127.0.0.1 on the given port (0: a free one) and serves at once.
  explicit FakeService(int port = 0);
  // Stops serving, closes every open connection and joins all threads.
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT", no trailing slash

  // Adds a route (or replaces the handler of the route with the same method and pattern).
  Route& On(std::string method, std::string pattern, Handler handler);
  Route& On(std::string method, std::string pattern, Reply reply);  // same reply every time
  // Queues scripted replies on the route with that method and pattern, adding a route
  // without handler when there is none.
  Route& Script(std::string method, std::string pattern, std::vector<Reply> replies);
  // Answers requests that no route takes; the default is a 404 in the error shape.
  void Fallback(Handler handler);
  // Changes every reply before it is sent (not event streams): a scenario over
  // all routes, such as hostile text in every name (hostile_text.h).
  using ReplyRewrite = std::function<void(const RecordedRequest&, Reply&)>;
  void RewriteReplies(ReplyRewrite rewrite);

  // A server-sent event route (GET); the same stream for repeated calls with one path.
  EventStream& Events(std::string pattern = "/api/v1/monitor/stream/unified");

  // Presigned object storage served under "/storage".
  FakeStorage& storage();

  // The browser sign-in page of the web app at GET "/cli/auth": it redirects to the
  // loopback callback "http://127.0.0.1:<port>/callback" with the request's state and
  // the given query keys (token, email, org_id, user_id, api_key_id, auth_method, error).
  void ServeBrowserSignIn(std::map<std::string, std::string> callback_query);

  // The request log.
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(std::string_view method, std::string_view pattern) const;
  size_t Count(std::string_view method, std::string_view pattern) const;
  // The first logged request that matches, waiting for it when there is none yet.
  std::optional<RecordedRequest> WaitForRequest(
      std::string_view method, std::string_view pattern,
      std::chrono::milliseconds timeout = WaitDeadline()) const;
  // Waits until at least `count` logged requests match.
  bool WaitForCount(std::string_view method, std::string_view pattern, size_t count,
                    std::chrono::milliseconds timeout = WaitDeadline()) const;
  void ClearLog();
  // Every logged request as "METHOD target STATUS" lines, for failure messages.
  std::string Describe() const;

  // True when the pattern (same syntax as routes) matches the raw path; fills params.
  static bool MatchPath(std::string_view pattern, std::string_view raw_path,
                        std::map<std::string, std::string>* params = nullptr);

 private:
  friend class Route;
  struct Picked {
    std::optional<Reply> reply;
    std::optional<Reply> after_acting;  // the fault applied to the handler's answer
    Handler handler;
    std::string pattern;
    std::map<std::string, std::string> params;
  };

  struct Wire;      // the HTTP server
  struct Exchange;  // one request of the server and its response
  void Serve(Exchange& x);
  Picked Pick(const RecordedRequest& rec);
  void Answer(Exchange& x, RecordedRequest& rec, Reply reply);
  void WriteStream(Exchange& x, std::shared_ptr<EventStream> stream);
  bool SleepUnlessStopping(std::chrono::milliseconds d);
  void Log(RecordedRequest rec);

  std::unique_ptr<Wire> server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> serving_done_{false};

  mutable std::mutex mu_;
  mutable std::condition_variable log_cv_;
  std::vector<std::unique_ptr<Route>> routes_;
  uint64_t next_order_ = 0;
  Handler fallback_;
  ReplyRewrite rewrite_;
  std::vector<RecordedRequest> log_;
  uint64_t next_seq_ = 0;
  std::map<std::string, std::shared_ptr<EventStream>> streams_;
  std::unique_ptr<FakeStorage> storage_;
  bool stopping_ = false;
  std::condition_variable stop_cv_;
};

}  // namespace tamso::harness
