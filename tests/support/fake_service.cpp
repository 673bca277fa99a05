#include "support/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "support/fake_storage.h"
#include "support/sockets.h"
#include "support/url_util.h"

namespace tamso::harness {

namespace {

// The leading slash yields an empty first segment: "/a/b" becomes "", "a", "b". A trailing slash
// yields an empty last one, so "/a/" and "/a" don't match each other.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.emplace_back(
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

bool IsParam(std::string_view seg) {
  return seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
}

// The length test asks for at least one character of name: "{k...}" has six characters and is a
// rest parameter, "{...}" has five and is not.
bool IsRest(std::string_view seg) {
  return IsParam(seg) && seg.size() > 5 && seg.substr(seg.size() - 4) == "...}";
}

// Expects a segment that IsParam accepts, as the first and last characters are cut unseen. Both
// "{key}" and "{key...}" give "key".
std::string ParamName(std::string_view seg) {
  std::string_view inner = seg.substr(1, seg.size() - 2);
  if (inner.size() >= 3 && inner.substr(inner.size() - 3) == "...") inner.remove_suffix(3);
  return std::string(inner);
}

// The wildcard counts only on the first argument, so the order of the two matters.
bool MethodMatches(std::string_view route_method, std::string_view method) {
  return route_method == "*" || route_method == method;
}

// Routes with more literal segments win; a pattern without a rest parameter wins a tie.
std::pair<int, int> Specificity(const std::vector<std::string>& segments) {
  int literals = 0;
  bool rest = false;
  for (const auto& s : segments) {
    if (IsRest(s)) {
      rest = true;
    } else if (!IsParam(s)) {
      ++literals;
    }
  }
  // The empty segment before the leading slash counts as a literal too, for every such pattern
  // alike. "/a/b" gives {3, 1}, "/a/{id}" gives {2, 1} and "/a/{key...}" gives {2, 0}, which is
  // also their order of preference.
  return {literals, rest ? 0 : 1};
}

// One thread per connection: nothing to start up front, and long-lived connections
// (event streams, idle keep-alive) never starve new ones.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  // Joins the finished workers first, so the list doesn't grow with every connection of a long
  // test. The join is short because done is set after the connection's work has returned.
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    // The thread starts before its Worker is in the list, so it holds its own share of the flag
    // instead of pointing into the list.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          *done = true;
                        }),
                        done});
  }

  // Waits for the connections still being served. The list is swapped out so that mu_ isn't held
  // during the joins, which can last as long as a client keeps its connection busy.
  void shutdown() override {
    std::list<Worker> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& w : workers)
      w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::list<Worker> workers_;
};

}  // namespace

struct FakeService::Wire : httplib::Server {};

// Refers to objects that live only for the server's callback. Content providers run after Serve
// has returned, so they must capture what they need and not the Exchange. The reader is null for
// requests taken without a body.
struct FakeService::Exchange {
  const httplib::Request& req;
  httplib::Response& res;
  const httplib::ContentReader* reader;
};

// ---- RecordedRequest ----

std::string RecordedRequest::Header(std::string_view name) const {
  // A missing header and an empty one both give an empty string; HasHeader tells them apart. Query
  // and HasQuery work the same way.
  auto it = headers.find(std::string(name));
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return headers.find(std::string(name)) != headers.end();
}

std::string RecordedRequest::Query(std::string_view name) const {
  auto it = query.find(std::string(name));
  return it == query.end() ? std::string() : it->second;
}

bool RecordedRequest::HasQuery(std::string_view name) const {
  return query.find(std::string(name)) != query.end();
}

// Only a missing or empty value gives the fallback. Text that isn't a number goes through atoi and
// gives 0.
int IntQuery(const RecordedRequest& r, std::string_view name, int fallback) {
  std::string v = r.Query(name);
  return v.empty() ? fallback : std::atoi(v.c_str());
}

// The key is checked before the lock is taken and before inner runs, so a refused request changes
// nothing. With a lock, inner runs wholly under it, which serialises handlers that share state
// across connection threads. The mutex must outlive the route.
Handler Authorized(std::string api_key, Handler inner, std::mutex* lock) {
  return [bearer = "Bearer " + api_key, inner = std::move(inner), lock](const RecordedRequest& r) {
    if (r.Header("Authorization") != bearer) {
      return Reply::Error(401, "Not authenticated", "Invalid or missing API key");
    }
    if (lock == nullptr) return inner(r);
    std::lock_guard guard(*lock);
    return inner(r);
  };
}

std::string RecordedRequest::Param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

// A body that isn't JSON gives a discarded value instead of an exception, so check is_discarded().
// A multipart request has an empty body here and is read through Form.
nlohmann::json RecordedRequest::Json() const {
  return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
}

// Returns the first part of that name. The pointer leads into this request and is valid only as
// long as it is.
const FormPart* RecordedRequest::Form(std::string_view name) const {
  for (const auto& part : form) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

// ---- Reply ----

Reply Reply::Json(const nlohmann::json& body, int status) {
  Reply r;
  r.status = status;
  // dump() throws on strings that aren't valid UTF-8; raw bytes have to go through Text.
  r.body = body.dump();
  r.content_type = "application/json";
  return r;
}

Reply Reply::Error(int status, std::string_view message, std::string_view detail) {
  nlohmann::json body = {{"error", std::string(message)}};
  if (!detail.empty()) body["detail"] = std::string(detail);
  return Json(body, status);
}

Reply Reply::Status(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::Text(std::string body, int status, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::Html(int status, std::string html) {
  return Text(std::move(html), status, "text/html; charset=utf-8");
}

Reply Reply::Xml(int status, std::string xml) {
  return Text(std::move(xml), status, "application/xml");
}

Reply Reply::Drop() {
  Reply r;
  r.status = 0;
  r.drop = true;
  return r;
}

// Answer still announces the full length, so the client notices the loss: a 100-byte body with
// sent_bytes 40 promises 100, delivers 40 and is cut. The limit is clamped to the body, so a
// larger one sends it whole.
Reply Reply::Truncated(std::string body, size_t sent_bytes, int status, std::string content_type) {
  Reply r = Text(std::move(body), status, std::move(content_type));
  r.truncate_at = std::min(sent_bytes, r.body.size());
  return r;
}

// Like Truncated, but after the partial body the connection is held open and silent before it is
// cut.
Reply Reply::Stalled(std::string body, size_t sent_bytes, int status, std::string content_type) {
  Reply r = Truncated(std::move(body), sent_bytes, status, std::move(content_type));
  r.stall = true;
  return r;
}

// Meant for a route's script. Pick takes it off and still lets a handler act, so the request has
// its effect while the client sees only a lost connection.
Reply Reply::DropAfterActing() {
  Reply r;
  r.drop_after_acting = true;
  return r;
}

// The count can't be clamped yet, as the body comes from the handler; Serve does that.
Reply Reply::CutAfterActing(size_t sent_bytes) {
  Reply r;
  r.cut_after_acting = sent_bytes;
  return r;
}

Reply Reply::Redirect(std::string location, int status) {
  Reply r = Status(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// WriteStream sets the status and headers itself, so those of this reply aren't sent.
Reply Reply::Stream(std::shared_ptr<EventStream> stream) {
  Reply r;
  r.stream = std::move(stream);
  return r;
}

Reply& Reply::WithHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Reply& Reply::WithDelay(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

// ---- Route ----

Route::Route(FakeService* svc, std::string method, std::string pattern, uint64_t order)
    : svc_(svc),
      method_(std::move(method)),
      pattern_(std::move(pattern)),
      order_(order),
      segments_(SplitPath(pattern_)) {}

// Scripted replies are used up one a request, ahead of the handler. When they run out, the handler
// answers again.
Route& Route::Then(Reply reply) {
  std::lock_guard lock(svc_->mu_);
  script_.push_back(std::move(reply));
  return *this;
}

Route& Route::Script(std::vector<Reply> replies) {
  std::lock_guard lock(svc_->mu_);
  for (auto& r : replies)
    script_.push_back(std::move(r));
  return *this;
}

// Leaves queued replies in place, so the new handler is heard only after them.
Route& Route::Answer(Handler handler) {
  std::lock_guard lock(svc_->mu_);
  handler_ = std::move(handler);
  return *this;
}

size_t Route::pending() const {
  std::lock_guard lock(svc_->mu_);
  return script_.size();
}

// ---- EventStream ----

std::string EventStream::Format(std::string_view event, const nlohmann::json& data) {
  std::string out;
  // Without a name the event line is left out, and a client treats the data as a plain message
  // event.
  if (!event.empty()) {
    out += "event: ";
    out += event;
    out += "\n";
  }
  out += "data: ";
  // Compact dump() output has no line breaks, so one data line is enough; the blank line after it
  // ends the event.
  out += data.dump();
  out += "\n\n";
  return out;
}

void EventStream::Push(std::string_view event, const nlohmann::json& data) {
  PushRaw(Format(event, data));
}

// Adds no framing, so broken or partial events can be sent. Items are taken off a shared queue:
// with two clients connected, an item reaches one of them. Use Greet for what every new connection
// should get.
void EventStream::PushRaw(std::string bytes) {
  std::lock_guard lock(mu_);
  queue_.push_back({Item::kData, std::move(bytes)});
  cv_.notify_all();
}

// Queued like data, so what was pushed earlier goes out first. It closes the one connection that
// takes it, with a proper end of the chunked body.
void EventStream::End() {
  std::lock_guard lock(mu_);
  queue_.push_back({Item::kEnd, {}});
  cv_.notify_all();
}

// Queued like End, but the connection is cut without the final chunk, which a client sees as an
// error.
void EventStream::Abort() {
  std::lock_guard lock(mu_);
  queue_.push_back({Item::kAbort, {}});
  cv_.notify_all();
}

// Reaches only connections opened afterwards, as WriteStream copies the greetings when a client
// connects.
void EventStream::Greet(std::string_view event, const nlohmann::json& data) {
  std::lock_guard lock(mu_);
  greeting_.push_back(Format(event, data));
}

size_t EventStream::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

size_t EventStream::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

// Counts connections ever made, not those still open. To wait for a reconnect, ask for one more
// than connections() gave before.
bool EventStream::WaitForConnections(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return connections_ >= n; });
}

// An empty queue means a connection has taken the last item, which may still be on its way out. On
// a stream with nothing queued this returns true at once.
bool EventStream::WaitForDrained(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return queue_.empty(); });
}

// ---- FakeService ----

FakeService::FakeService(int port) {
  server_ = std::make_unique<Wire>();
  // httplib takes ownership of the queue and deletes it when it stops listening.
  server_->new_task_queue = [] { return new ThreadPerConnection; };
  server_->set_keep_alive_timeout(2);
  // Answers go out as written: headers and body are separate writes, and
  // Nagle would hold the second until the client's delayed ack.
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);

  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    Exchange x{req, res, nullptr};
    Serve(x);
  };
  // Methods that may carry a body get a reader, because Serve reads the body itself and needs to
  // see multipart parts as they arrive.
  auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    Exchange x{req, res, &reader};
    Serve(x);
  };
  // The server's own routing is bypassed: every path lands in Serve, and Pick matches it. httplib
  // sends HEAD through the Get handlers as well.
  server_->Get(".*", plain);
  server_->Options(".*", plain);
  server_->Post(".*", with_body);
  server_->Put(".*", with_body);
  server_->Patch(".*", with_body);
  server_->Delete(".*", with_body);

  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  } else {
    port_ = -1;
  }
  // Covers a taken fixed port and a failed bind to a free one. It throws before the thread starts,
  // so there is nothing to join.
  if (port_ <= 0) throw std::runtime_error("stand-in service: cannot listen on 127.0.0.1");
  // url() needs the port, so the storage can only be made after binding.
  storage_ = std::make_unique<FakeStorage>(url());
  // Registered on its own because a rest parameter needs at least one segment, so the pattern
  // below doesn't match a bare "/storage".
  On("*", "/storage", [this](const RecordedRequest& r) { return storage_->Handle(r); });
  On("*", "/storage/{key...}", [this](const RecordedRequest& r) { return storage_->Handle(r); });

  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // Also set when listening fails at once, which keeps the wait below from spinning forever.
    serving_done_ = true;
  });
  // stop() only works once the accept loop runs.
  while (!server_->is_running() && !serving_done_)
    std::this_thread::yield();
}

// First wakes what may be sleeping in a worker (delays, stalls, streams), then stops the server
// and cuts its sockets until the accept thread has ended. Without the wake-up, a stalled reply
// could hold its worker, and with it the join, for minutes.
FakeService::~FakeService() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (auto& [pattern, stream] : streams_) {
      std::lock_guard stream_lock(stream->mu_);
      stream->stopping_ = true;
      stream->cv_.notify_all();
    }
  }
  stop_cv_.notify_all();
  server_->stop();
  // Idle keep-alive connections would hold the workers for seconds: cut them.
  while (!serving_done_) {
    // listen_after_bind returns only after the connection threads are joined, so the sweep repeats
    // until that has happened.
    for (int fd : ServerSideSockets(port_))
      ShutdownSocket(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  thread_.join();
}

std::string FakeService::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Registering the same method and pattern again swaps the handler and keeps the Route with its
// queued replies and its place in the order. Patterns are compared as text: "/a/{id}" and "/a/{x}"
// are two routes, and the later one wins. The returned reference survives further calls because
// routes are held by pointer.
Route& FakeService::On(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(mu_);
  for (auto& r : routes_) {
    if (r->method_ == method && r->pattern_ == pattern) {
      r->handler_ = std::move(handler);
      return *r;
    }
  }
  routes_.push_back(std::unique_ptr<Route>(
      new Route(this, std::move(method), std::move(pattern), next_order_++)));
  routes_.back()->handler_ = std::move(handler);
  return *routes_.back();
}

Route& FakeService::On(std::string method, std::string pattern, Reply reply) {
  return On(std::move(method), std::move(pattern),
            [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

// A route created here has no handler. Once its replies are used up, Pick passes it over and the
// next matching route answers.
Route& FakeService::Script(std::string method, std::string pattern, std::vector<Reply> replies) {
  Route* route = nullptr;
  {
    std::lock_guard lock(mu_);
    for (auto& r : routes_) {
      if (r->method_ == method && r->pattern_ == pattern) route = r.get();
    }
    if (route == nullptr) {
      routes_.push_back(std::unique_ptr<Route>(
          new Route(this, std::move(method), std::move(pattern), next_order_++)));
      route = routes_.back().get();
    }
  }
  // Route::Script locks mu_ itself, so the lock above must be released by now.
  return route->Script(std::move(replies));
}

void FakeService::Fallback(Handler handler) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(handler);
}

void FakeService::RewriteReplies(ReplyRewrite rewrite) {
  std::lock_guard lock(mu_);
  rewrite_ = std::move(rewrite);
}

// Asking again for the same pattern returns the same stream with its queue and counts. The handler
// shares ownership, so the stream lives as long as a connection uses it.
EventStream& FakeService::Events(std::string pattern) {
  std::shared_ptr<EventStream> stream;
  {
    std::lock_guard lock(mu_);
    auto& slot = streams_[pattern];
    if (!slot) slot = std::make_shared<EventStream>();
    stream = slot;
  }
  On("GET", pattern, [stream](const RecordedRequest&) { return Reply::Stream(stream); });
  return *stream;
}

FakeStorage& FakeService::storage() {
  return *storage_;
}

void FakeService::ServeBrowserSignIn(std::map<std::string, std::string> callback_query) {
  On("GET", "/cli/auth", [callback_query](const RecordedRequest& r) {
    const std::string port = r.Query("port");
    // The port is put into the redirect address, so only digits are let through.
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
      return Reply::Html(400, "<html><body>missing port</body></html>");
    }
    // With state "abc" and a callback_query of code "x", the query becomes "state=abc&code=x". The
    // state is echoed from the request, so the caller can match it.
    std::string location =
        "http://127.0.0.1:" + port + "/callback?state=" + PercentEncode(r.Query("state"));
    for (const auto& [key, value] : callback_query) {
      location += "&" + PercentEncode(key) + "=" + PercentEncode(value);
    }
    return Reply::Redirect(location);
  });
}

// Splits the path before decoding, so "%2F" stays inside its segment and becomes a slash only in
// the parameter's value. Literal segments are compared undecoded. On a mismatch params is left
// untouched, and it may be null when only the answer matters.
bool FakeService::MatchPath(std::string_view pattern, std::string_view raw_path,
                            std::map<std::string, std::string>* params) {
  const std::vector<std::string> want = SplitPath(pattern);
  const std::vector<std::string> got = SplitPath(raw_path);
  std::map<std::string, std::string> found;
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string& seg = want[i];
    if (IsRest(seg)) {
      // A rest parameter must be the last segment of the pattern and have something to take. For
      // "/storage/{key...}" the path "/storage/a/b" gives key "a/b", while "/storage/" is refused
      // further down as empty.
      if (i != want.size() - 1 || i >= got.size()) return false;
      std::string rest;
      for (size_t j = i; j < got.size(); ++j) {
        if (j > i) rest += "/";
        rest += got[j];
      }
      if (rest.empty()) return false;
      found[ParamName(seg)] = PercentDecode(rest, false);
      if (params) *params = std::move(found);
      return true;
    }
    if (i >= got.size()) return false;
    if (IsParam(seg)) {
      if (got[i].empty()) return false;
      found[ParamName(seg)] = PercentDecode(got[i], false);
    } else if (seg != got[i]) {
      return false;
    }
  }
  // The loop walks the pattern only, so a path with segments left over is turned away here.
  if (want.size() != got.size()) return false;
  if (params) *params = std::move(found);
  return true;
}

// Takes scripted replies off their queue, so it must run once for a request. Choosing and popping
// happen under one lock, so two requests at the same time can't get the same scripted reply. The
// handler is copied out and can be called after the lock is gone.
FakeService::Picked FakeService::Pick(const RecordedRequest& rec) {
  std::lock_guard lock(mu_);
  std::vector<Route*> candidates;
  for (auto& r : routes_) {
    if (MethodMatches(r->method_, rec.method) && MatchPath(r->pattern_, rec.raw_path)) {
      candidates.push_back(r.get());
    }
  }
  // The most specific pattern comes first; between equals the route registered last wins, which
  // lets a test lay its own route over a standing one.
  std::sort(candidates.begin(), candidates.end(), [](const Route* a, const Route* b) {
    auto sa = Specificity(a->segments_);
    auto sb = Specificity(b->segments_);
    if (sa != sb) return sa > sb;
    return a->order_ > b->order_;
  });
  Picked picked;
  for (Route* r : candidates) {
    // A fault over the answer: the route's handler (or a later route) acts.
    if (!picked.after_acting && !r->script_.empty() &&
        (r->script_.front().drop_after_acting || r->script_.front().cut_after_acting)) {
      picked.after_acting = std::move(r->script_.front());
      r->script_.pop_front();
      // Without a handler here, the fault is kept and the next matching route supplies the action
      // it is applied to.
      if (!r->handler_) continue;
      picked.pattern = r->pattern_;
      MatchPath(r->pattern_, rec.raw_path, &picked.params);
      picked.handler = r->handler_;
      return picked;
    }
    // A route with no replies left and no handler is skipped, so a less specific one can answer.
    if (!r->script_.empty() || r->handler_) {
      picked.pattern = r->pattern_;
      MatchPath(r->pattern_, rec.raw_path, &picked.params);
      if (!r->script_.empty()) {
        picked.reply = std::move(r->script_.front());
        r->script_.pop_front();
      } else {
        picked.handler = r->handler_;
      }
      return picked;
    }
  }
  // May be empty, in which case Serve answers 404.
  picked.handler = fallback_;
  return picked;
}

void FakeService::Serve(Exchange& x) {
  const httplib::Request& req = x.req;
  const httplib::ContentReader* reader = x.reader;
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  size_t q = req.target.find('?');
  // Taken from the target because httplib has already decoded req.path, and matching needs the
  // undecoded form.
  rec.raw_path = req.target.substr(0, q);
  if (q != std::string::npos) rec.raw_query = req.target.substr(q + 1);
  rec.query = ParseQuery(rec.raw_query);
  rec.headers = Headers(req.headers.begin(), req.headers.end());
  rec.at = std::chrono::steady_clock::now();
  if (reader != nullptr) {
    // The reader announces a part, then delivers its content in pieces, which go to the last part
    // announced. The body stays empty, and body_size counts only the contents of the parts, not
    // the boundaries.
    if (req.is_multipart_form_data()) {
      (*reader)(
          [&](const httplib::MultipartFormData& part) {
            rec.form.push_back({part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, size_t n) {
            if (!rec.form.empty()) rec.form.back().content.append(data, n);
            rec.body_size += n;
            return true;
          });
    } else {
      (*reader)([&](const char* data, size_t n) {
        rec.body.append(data, n);
        return true;
      });
      rec.body_size = rec.body.size();
    }
  }

  // The body has been read by now, so even a dropped request reaches the log complete.
  Picked picked = Pick(rec);
  rec.route = picked.pattern;
  rec.params = std::move(picked.params);
  Reply reply;
  if (picked.reply) {
    reply = std::move(*picked.reply);
  } else if (picked.handler) {
    // Called without mu_, so a handler may register routes or read the log.
    reply = picked.handler(rec);
  } else {
    reply =
        Reply::Error(404, "not found", "no stand-in route for " + rec.method + " " + rec.raw_path);
  }
  // The handler has acted already; only what the client gets to see is changed here. A cut beyond
  // the end is clamped, so a 30-byte reply with a cut at 100 goes out whole.
  if (picked.after_acting) {
    if (picked.after_acting->drop_after_acting) {
      reply = Reply::Drop();
    } else if (!reply.drop && !reply.stream) {
      reply.truncate_at = std::min(*picked.after_acting->cut_after_acting, reply.body.size());
    }
  }
  Answer(x, rec, std::move(reply));
}

// The order matters: the rewrite comes before the log, so the logged status is the rewritten one,
// and the log comes before the delay, so a test can wait for a request whose answer is still held
// back.
void FakeService::Answer(Exchange& x, RecordedRequest& rec, Reply reply) {
  const httplib::Request& req = x.req;
  httplib::Response& res = x.res;
  ReplyRewrite rewrite;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and called outside it, so a rewrite may use the service too.
    rewrite = rewrite_;
  }
  if (rewrite && !reply.drop && !reply.stream) rewrite(rec, reply);
  // Status 0 in the log marks a dropped connection.
  rec.status = reply.drop ? 0 : reply.stream ? 200 : reply.status;
  Log(rec);
  // When the service stops during the delay, the reply is dropped instead of sent late.
  if (reply.delay.count() > 0 && !SleepUnlessStopping(reply.delay)) {
    reply = Reply::Drop();
  }
  if (reply.drop) {
    // Finds this connection by the client's port and shuts it down. The 500 set afterwards goes to
    // a dead socket and doesn't reach the client.
    for (int fd : ServerSideSockets(port_, req.remote_port))
      ShutdownSocket(fd);
    res.status = 500;
    return;
  }
  if (reply.stream) {
    WriteStream(x, std::move(reply.stream));
    return;
  }
  res.status = reply.status;
  for (auto& [name, value] : reply.headers)
    res.set_header(name, value);
  if (reply.truncate_at) {
    auto body = std::make_shared<std::string>(std::move(reply.body));
    size_t sent = *reply.truncate_at;
    bool stall = reply.stall;
    // Declares the full body size, then stops short. The first call writes the bytes up to the
    // limit; the next one starts at the limit and returns false, which makes httplib close the
    // connection. If the limit is the whole body, there is no next call.
    res.set_content_provider(
        body->size(), reply.content_type,
        [this, body, sent, stall](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < sent) {
            sink.write(body->data() + offset, sent - offset);
            return true;
          }
          // Silence after the partial body, for ten minutes at most; the destructor ends it early.
          if (stall) SleepUnlessStopping(std::chrono::minutes(10));
          return false;
        });
    return;
  }
  // The reply's headers are res's now; httplib compares their names without case.
  const bool encoded = res.has_header("Content-Encoding");
  if (encoded && !reply.body.empty()) {
    // Sent as it is: the server would compress a body again for a client
    // that accepts gzip.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    res.set_content_provider(body->size(), reply.content_type,
                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, body->size() - offset);
                             });
    return;
  }
  // With neither body nor type, no content header is added.
  if (!reply.body.empty() || !reply.content_type.empty()) {
    res.set_content(reply.body, reply.content_type.empty() ? "application/octet-stream"
                                                           : reply.content_type.c_str());
  }
}

void FakeService::WriteStream(Exchange& x, std::shared_ptr<EventStream> stream) {
  const httplib::Request& req = x.req;
  httplib::Response& res = x.res;
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  // Looked up once, while the connection is sure to be open, to notice later that the client has
  // left.
  std::vector<int> fds = ServerSideSockets(port_, req.remote_port);
  const int fd = fds.empty() ? -1 : fds.front();
  // Shared because the provider outlives this function and clears the list after sending it.
  auto greeting = std::make_shared<std::vector<std::string>>();
  {
    std::lock_guard lock(stream->mu_);
    ++stream->connections_;
    ++stream->open_;
    *greeting = stream->greeting_;
    stream->cv_.notify_all();
  }
  res.set_chunked_content_provider(
      "text/event-stream",
      [stream, greeting, fd](size_t, httplib::DataSink& sink) {
        // Greetings go out first and once: after the clear, the next call turns to the queue.
        if (!greeting->empty()) {
          for (const auto& g : *greeting)
            sink.write(g.data(), g.size());
          greeting->clear();
          return true;
        }
        std::unique_lock lock(stream->mu_);
        // httplib calls again after a return of true, so the short wait keeps an idle stream
        // checking for a stop and for a client that has gone.
        stream->cv_.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return !stream->queue_.empty() || stream->stopping_; });
        if (stream->stopping_) {
          lock.unlock();
          sink.done();
          return true;
        }
        // Leave the queue to the next connection once this client has gone.
        if (PeerClosed(fd)) return false;
        if (stream->queue_.empty()) return true;
        EventStream::Item item = std::move(stream->queue_.front());
        stream->queue_.pop_front();
        // Wakes WaitForDrained.
        stream->cv_.notify_all();
        // Released before writing, or a slow client would block Push and the counters.
        lock.unlock();
        switch (item.kind) {
          case EventStream::Item::kData:
            return sink.write(item.bytes.data(), item.bytes.size());
          case EventStream::Item::kEnd:
            sink.done();
            return true;
          case EventStream::Item::kAbort:
            return false;
        }
        return false;
      },
      [stream](bool) {
        // Runs when the response ends, whichever way it ended, so open() falls after an abort as
        // well.
        std::lock_guard lock(stream->mu_);
        --stream->open_;
        stream->cv_.notify_all();
      });
}

// Returns false if the service stops before the time is up, and at once if it is stopping already.
bool FakeService::SleepUnlessStopping(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !stop_cv_.wait_for(lock, d, [&] { return stopping_; });
}

// Works on its own copy, so only the logged bodies are shortened; handlers have seen the whole,
// and body_size keeps the real length. The number is given under the same lock as the append, so
// the log is in seq order, and ClearLog doesn't restart it.
void FakeService::Log(RecordedRequest rec) {
  if (rec.body.size() > RecordedRequest::kMaxLoggedBody) {
    rec.body.resize(RecordedRequest::kMaxLoggedBody);
  }
  for (auto& part : rec.form) {
    if (part.content.size() > RecordedRequest::kMaxLoggedBody) {
      part.content.resize(RecordedRequest::kMaxLoggedBody);
    }
  }
  std::lock_guard lock(mu_);
  rec.seq = ++next_seq_;
  log_.push_back(std::move(rec));
  log_cv_.notify_all();
}

std::vector<RecordedRequest> FakeService::Requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

// Method and pattern follow the rules of On, so "*" takes any method and "{id}" any single
// segment.
std::vector<RecordedRequest> FakeService::Requests(std::string_view method,
                                                   std::string_view pattern) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_) {
    if (MethodMatches(method, r.method) && MatchPath(pattern, r.raw_path)) out.push_back(r);
  }
  return out;
}

size_t FakeService::Count(std::string_view method, std::string_view pattern) const {
  std::lock_guard lock(mu_);
  return std::count_if(log_.begin(), log_.end(), [&](const RecordedRequest& r) {
    return MethodMatches(method, r.method) && MatchPath(pattern, r.raw_path);
  });
}

// Searches the whole log, so a request logged before the call counts and the earliest match is
// returned. On a timeout the result is empty.
std::optional<RecordedRequest> FakeService::WaitForRequest(
    std::string_view method, std::string_view pattern, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  std::optional<RecordedRequest> found;
  log_cv_.wait_for(lock, timeout, [&] {
    for (const auto& r : log_) {
      if (MethodMatches(method, r.method) && MatchPath(pattern, r.raw_path)) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

// The count includes earlier requests. To wait for new ones, call ClearLog first or add to the
// present Count.
bool FakeService::WaitForCount(std::string_view method, std::string_view pattern, size_t count,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return log_cv_.wait_for(lock, timeout, [&] {
    size_t n = std::count_if(log_.begin(), log_.end(), [&](const RecordedRequest& r) {
      return MethodMatches(method, r.method) && MatchPath(pattern, r.raw_path);
    });
    return n >= count;
  });
}

// Forgets only the requests; routes, scripts and streams keep their state.
void FakeService::ClearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
}

// Gives a line such as "GET /a?x=1 200" for each logged request, with the target as the client
// sent it.
std::string FakeService::Describe() const {
  std::lock_guard lock(mu_);
  std::ostringstream out;
  for (const auto& r : log_)
    out << r.method << " " << r.target << " " << r.status << "\n";
  return out.str();
}

}  // namespace tamso::harness
