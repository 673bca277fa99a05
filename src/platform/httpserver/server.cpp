/*
 * Serves one request per TCP connection, with one I/O thread for sockets and timers and a thread
 * pool for handlers. The I/O thread accepts, reads the head and posts the request to the pool; the
 * finished bytes are posted back to it for writing, so connection state needs no lock. What other
 * threads must see (started, stopping, shut, in_flight) is guarded by mu, and cv signals its
 * changes. Listen binds the port, Start launches the threads, Shutdown begins the end and Stop
 * waits for it.
 */
#include "platform/httpserver/server.h"

#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/text.h"

namespace tamso::platform::httpserver {

namespace net = boost::asio;
using error_code = boost::system::error_code;
using tcp = net::ip::tcp;

namespace {

// After its answer a connection reads what the client still sends (an unread
// body) for this long, so that closing it does not reset the answer away.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr size_t kMaxLingerBytes = 1 << 20;
// Pause before accepting again after a passing failure (out of descriptors).
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

// The server whose thread this is, so that a stop from a handler does not wait
// for itself.
thread_local const void* current_server = nullptr;

// Marks the thread for the length of a scope and then restores the earlier mark. Since the mark
// names one server, a handler of one server that stops another still waits for that other one.
struct ThreadMark {
  explicit ThreadMark(const void* server) : previous(current_server) { current_server = server; }
  ~ThreadMark() { current_server = previous; }
  const void* previous;
};

// Failures that concern a single connection or a shortage that may pass; Accept tries again after
// these and gives up on others. ENFILE and EPROTO are compared as raw system codes.
bool PassingAcceptFailure(const error_code& ec) {
  return ec == net::error::connection_aborted || ec == net::error::connection_reset ||
         ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == net::error::no_memory || ec == net::error::interrupted ||
         ec == net::error::try_again || ec.value() == ENFILE || ec.value() == EPROTO;
}

class Connection;

}  // namespace

// State shared by Server and its connections. The io_context is declared before the acceptor,
// timers and connections because they refer to it: members are built in this order and destroyed
// in reverse.
struct Server::impl {
  impl(Options o) : options(std::move(o)), acceptor(io), retry(io), grace(io) {}

  void Accept();
  void CloseIdle(std::optional<std::chrono::milliseconds> budget);
  void CloseAll();
  void Answered();  // one request in flight fewer
  // The request's Host and Origin are as options.host_names and
  // options.origins allow.
  bool Allowed(const Request& req) const {
    const std::string port_suffix = ":" + std::to_string(port);
    if (!options.host_names.empty()) {
      const std::string host = req.Header("Host");
      if (std::none_of(options.host_names.begin(), options.host_names.end(),
                       [&](const std::string& name) { return host == name + port_suffix; })) {
        return false;
      }
    }
    // An empty origins list turns this check off, even when host_names is set.
    if (options.origins.empty() || !req.HasHeader("Origin")) return true;
    const std::string origin = req.Header("Origin");
    auto same = [&](std::string_view allowed) { return base::text::EqualFold(origin, allowed); };
    if (std::any_of(options.origins.begin(), options.origins.end(), same)) return true;
    return std::any_of(
        options.host_names.begin(), options.host_names.end(),
        [&](const std::string& name) { return same("http://" + name + port_suffix); });
  }

  Options options;
  Handler handler;
  ServeErrorHandler on_serve_error;
  net::io_context io;
  tcp::acceptor acceptor;
  net::steady_timer retry;
  net::steady_timer grace;  // the budget of a shutdown
  std::string address;      // "127.0.0.1:port", for error texts
  int port = 0;
  // Touched on the I/O thread only.
  std::set<std::shared_ptr<Connection>> connections;

  std::optional<net::thread_pool> workers;
  // Keeps the I/O thread running until Stop, whatever else ends.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> keep;
  std::thread io_thread;

  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool stopping = false;
  bool shut = false;  // the I/O thread has stopped accepting
  int in_flight = 0;  // connections whose request head has arrived

  std::mutex stop_mu;  // one Stop at a time
  bool joined = false;
};

namespace {

// One client, from accept to close, moving forward through Phase; Answer skips kHandling. Its
// methods run on the I/O thread. Pending callbacks hold a shared_ptr, so the object outlives its
// removal from the server's set, and they test the phase first because a completion may already be
// queued when Close runs.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Phase { kHead, kHandling, kWriting, kLingering, kClosed };

  Connection(Server::impl& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), timer_(server.io) {}

  Phase phase() const { return phase_; }

  void Start() {
    Arm(server_.options.header_timeout);
    ReadHead();
  }

  void Close() {
    if (phase_ == Phase::kClosed) return;
    // Begin raised in_flight on leaving kHead, so just those connections give it back. Setting
    // kClosed first makes later calls return early, which keeps it to one decrement. Answered
    // locks mu, so no caller of Close may hold it.
    const bool counted = phase_ != Phase::kHead;
    phase_ = Phase::kClosed;
    error_code ignored;
    timer_.cancel(ignored);
    socket_.close(ignored);
    auto self = shared_from_this();
    server_.connections.erase(self);
    if (counted) server_.Answered();
  }

 private:
  void Arm(std::chrono::milliseconds limit) {
    error_code ignored;
    timer_.cancel(ignored);
    timer_.expires_after(limit);
    // Cancelling does not recall an expiry that is already queued. Comparing the phase at arming
    // with the present one drops such a late expiry once the connection has moved on, so set the
    // new phase before calling Arm.
    timer_.async_wait([self = shared_from_this(), armed = phase_](const error_code& ec) {
      if (!ec && self->phase_ == armed) self->Close();
    });
  }

  // Does not re-arm the timer, so header_timeout covers the whole head however slowly its bytes
  // trickle in.
  void ReadHead() {
    socket_.async_read_some(
        net::buffer(chunk_),
        [self = shared_from_this()](const error_code& ec, size_t n) { self->OnHeadBytes(ec, n); });
  }

  void OnHeadBytes(const error_code& ec, size_t n) {
    if (phase_ != Phase::kHead) return;
    if (ec) return Close();
    head_.append(chunk_.data(), n);
    const size_t end = FindHeadEnd(head_);
    if (end == std::string::npos) {
      // Sixteen full reads of 4096 bytes reach the limit of 65536. A head that completes in the
      // read that passes the limit gets 400 instead, from the parser's own size check.
      if (head_.size() >= kMaxHeadBytes) return Answer(431);
      return ReadHead();
    }
    auto req = ParseRequestHead(std::string_view(head_).substr(0, end));
    if (!req.ok()) return Answer(400);
    Dispatch(std::move(*req));
  }

  // An answer of the server's own to a request it cannot hand on.
  void Answer(int status) {
    Begin(Phase::kWriting);
    Response res;
    res.status = status;
    Write(SerializeResponse(res, false));
  }

  // Leaves kHead: stops the header timer and counts the request as in flight, the count Stop waits
  // on. It must run once per connection, since Close takes back one.
  void Begin(Phase next) {
    phase_ = next;
    error_code ignored;
    timer_.cancel(ignored);
    std::lock_guard<std::mutex> lock(server_.mu);
    ++server_.in_flight;
  }

  void Dispatch(Request req) {
    Begin(Phase::kHandling);
    head_.clear();
    // Keeps io.run() from returning while the handler runs, even if the connection has been closed
    // and Stop has dropped the server's own guard. It is released after the answer is posted, so
    // joining the I/O thread also waits for the handler.
    auto work = net::make_work_guard(server_.io);
    auto self = shared_from_this();
    Server::impl* server = &server_;
    net::post(*server_.workers, [self, server, work, req = std::move(req)]() mutable {
      Response res;
      {
        ThreadMark mark(server);
        try {
          if (server->Allowed(req)) {
            server->handler(req, res);
          } else {
            res.status = 403;
            res.SetHeader("X-Content-Type-Options", "nosniff");
            res.SetContent("forbidden\n", "text/plain; charset=utf-8");
          }
        } catch (...) {
          // Drops whatever the handler had filled in before it threw, so the client gets a plain
          // 500 with no partial headers or body.
          res = Response();
          res.status = 500;
        }
      }
      std::string bytes = SerializeResponse(res, req.method == "HEAD");
      // Goes back to the I/O thread, because the socket, timer and phase belong to it.
      net::post(server->io,
                [self, bytes = std::move(bytes)]() mutable { self->Write(std::move(bytes)); });
      work.reset();
    });
  }

  void Write(std::string bytes) {
    // A shutdown budget or Stop may have closed the connection while the handler ran; the answer
    // is then discarded.
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kWriting;
    // async_write does not copy its buffer, so the bytes must live in the object until OnWritten.
    out_ = std::move(bytes);
    Arm(server_.options.write_timeout);
    net::async_write(
        socket_, net::buffer(out_),
        [self = shared_from_this()](const error_code& ec, size_t) { self->OnWritten(ec); });
  }

  void OnWritten(const error_code& ec) {
    if (phase_ != Phase::kWriting) return;
    if (ec) return Close();
    error_code ignored;
    // Ends the sending side, so the client sees the end of the answer while the server can still
    // read.
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    phase_ = Phase::kLingering;
    Arm(std::chrono::duration_cast<std::chrono::milliseconds>(kLinger));
    Linger();
  }

  void Linger() {
    socket_.async_read_some(net::buffer(chunk_),
                            [self = shared_from_this()](const error_code& ec, size_t n) {
                              if (self->phase_ != Phase::kLingering) return;
                              // The bytes are counted and thrown away. The client's end of stream
                              // arrives as an error and closes the connection; otherwise the
                              // one-second timer or the limit of 1048576 bytes does.
                              self->lingered_ += n;
                              if (ec || self->lingered_ > kMaxLingerBytes) return self->Close();
                              self->Linger();
                            });
  }

  Server::impl& server_;
  tcp::socket socket_;
  net::steady_timer timer_;
  Phase phase_ = Phase::kHead;
  std::array<char, 4096> chunk_{};
  std::string head_;
  std::string out_;
  size_t lingered_ = 0;
};

}  // namespace

void Server::impl::Accept() {
  acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
    // A success already queued when the acceptor was closed still arrives here, so is_open is
    // tested besides the abort code.
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (stopping) return;
    }
    if (ec) {
      if (PassingAcceptFailure(ec)) {
        // Waits, because a shortage of descriptors would make an immediate retry fail again and
        // spin. Returning here leaves the timer to restart the accept loop.
        retry.expires_after(kAcceptRetry);
        retry.async_wait([this](const error_code& waited) {
          if (!waited) Accept();
        });
        return;
      }
      error_code ignored;
      acceptor.close(ignored);
      if (on_serve_error) {
        on_serve_error(base::Error("accept tcp " + address + ": " + ec.message()));
      }
      return;
    }
    auto conn = std::make_shared<Connection>(*this, std::move(socket));
    connections.insert(conn);
    conn->Start();
    Accept();
  });
}

void Server::impl::CloseIdle(std::optional<std::chrono::milliseconds> budget) {
  error_code ignored;
  acceptor.close(ignored);
  retry.cancel(ignored);
  if (budget) {
    grace.expires_after(*budget);
    grace.async_wait([this](const error_code& ec) {
      if (!ec) CloseAll();
    });
  }
  // Works on a copy because Close erases from the set being walked.
  auto all = connections;
  for (const auto& conn : all) {
    if (conn->phase() == Connection::Phase::kHead) conn->Close();
  }
  std::lock_guard<std::mutex> lock(mu);
  // Set after the acceptor and the connections still in kHead are closed. From then on no new
  // request can raise in_flight, so a count of zero is final.
  shut = true;
  cv.notify_all();
}

void Server::impl::CloseAll() {
  error_code ignored;
  // A grace timer still pending would keep the I/O thread running until it expired.
  grace.cancel(ignored);
  auto all = connections;
  for (const auto& conn : all)
    conn->Close();
}

void Server::impl::Answered() {
  std::lock_guard<std::mutex> lock(mu);
  --in_flight;
  cv.notify_all();
}

Server::Server(std::unique_ptr<impl> impl) : impl_(std::move(impl)) {}

// Stops with the default budget, so destruction can block for five seconds and longer if a handler
// is still running.
Server::~Server() {
  Stop();
}

base::Result<std::unique_ptr<Server>> Server::Listen(std::string_view host, int port,
                                                     Options options) {
  // Brackets keep the port apart in IPv6 texts: "::1" with port 8080 shows as "[::1]:8080".
  const std::string shown =
      host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
  const std::string where = shown + ":" + std::to_string(port);
  if (port < 0 || port > 65535) return base::Error("listen tcp " + where + ": invalid port");
  error_code ec;
  net::ip::address address = net::ip::make_address(std::string(host), ec);
  if (ec) return base::Error("listen tcp " + where + ": not an IP address");
  auto state = std::make_unique<impl>(std::move(options));
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = state->acceptor;
  auto fail = [&where](std::string_view step, const error_code& failed) {
    return base::Error("listen tcp " + where + ": " + std::string(step) + ": " + failed.message());
  };
  if (acceptor.open(endpoint.protocol(), ec); ec) return fail("socket", ec);
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec)
    return fail("setsockopt", ec);
  if (acceptor.bind(endpoint, ec); ec) return fail("bind", ec);
  if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) return fail("listen", ec);
  // With port 0 the system has chosen the port at bind, so it is read back here. Port() and the
  // Host check use this value.
  state->port = acceptor.local_endpoint(ec).port();
  if (ec) return fail("getsockname", ec);
  state->address = shown + ":" + std::to_string(state->port);
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

int Server::Port() const {
  return impl_->port;
}

base::Status Server::Start(Handler handler, ServeErrorHandler on_serve_error) {
  impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.started) return base::Error("server already started");
  if (s.stopping) return base::Error("server stopped");
  s.started = true;
  s.handler = std::move(handler);
  s.on_serve_error = std::move(on_serve_error);
  // At least one worker, so workers = 0 or a negative value still gives a pool that can run
  // handlers.
  s.workers.emplace(static_cast<size_t>(std::max(1, s.options.workers)));
  s.keep.emplace(s.io.get_executor());
  // Runs on the caller's thread, before the I/O thread exists, so nothing else touches the
  // acceptor yet. The completion handler locks mu but cannot run inside this call, which holds it.
  s.Accept();
  s.io_thread = std::thread([&s] {
    ThreadMark mark(&s);
    while (true) {
      try {
        s.io.run();
        return;
      } catch (const std::exception&) {
        // A step that throws (out of memory) is lost; serving goes on.
      }
    }
  });
  return base::Ok();
}

void Server::Shutdown(std::optional<std::chrono::milliseconds> budget) {
  impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.stopping) return;
  s.stopping = true;
  // No I/O thread exists to take a posted step, so the acceptor is closed directly. Setting
  // stopping also makes a later Start fail.
  if (!s.started) {
    error_code ignored;
    s.acceptor.close(ignored);
    s.shut = true;
    return;
  }
  net::post(s.io, [&s, budget] { s.CloseIdle(budget); });
}

void Server::Stop(std::chrono::milliseconds budget) {
  impl& s = *impl_;
  Shutdown();
  // Returns before taking stop_mu, so a handler cannot block on another thread's Stop that is
  // waiting for that same handler.
  if (current_server == &s) return;
  std::lock_guard<std::mutex> stop_lock(s.stop_mu);
  if (s.joined) return;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    // Without Start there is no pool or thread to join, and workers is empty.
    if (!s.started) {
      s.joined = true;
      return;
    }
    // Both conditions are needed: in_flight can be zero while a request head is still arriving,
    // until CloseIdle sets shut. When the budget runs out the wait ends anyway and CloseAll closes
    // what is left.
    s.cv.wait_for(lock, budget, [&s] { return s.shut && s.in_flight == 0; });
  }
  net::post(s.io, [&s] { s.CloseAll(); });
  // The I/O thread can now leave run() once its remaining work ends. It is joined before the pool,
  // whose running handlers still post their answers to it.
  s.keep.reset();
  if (s.io_thread.joinable()) s.io_thread.join();
  s.workers->join();
  s.joined = true;
}

}  // namespace tamso::platform::httpserver
