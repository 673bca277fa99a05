// A client of Server::Serve over two pipes, in the test's process: Serve
// runs on a thread of its own; the test writes lines and reads the answers
// with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/json/value.h"
#include "mcp/protocol/server.h"
#include "support/wait_for.h"

namespace tamso::mcp::protocol::testing {

class PipeClient {
 public:
  // Whether the client starts with the handshake (initialize at 2025-06-18,
  // then notifications/initialized, the answer read), as every client does
  // before its requests.
  enum Handshake { kHandshake, kNoHandshake };

  explicit PipeClient(Server& server, base::Context ctx = base::Background(),
                      Handshake handshake = kHandshake) {
    int to_server[2], from_server[2];
    if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) std::abort();
    server_in_ = to_server[0];
    write_fd_ = to_server[1];
    read_fd_ = from_server[0];
    server_out_ = from_server[1];
    served_ = std::async(std::launch::async, [&server, ctx, this] {
      return server.Serve(ctx, server_in_, server_out_);
    });
    if (handshake == kHandshake) {
      Send(R"({"jsonrpc":"2.0","id":"handshake","method":"initialize",)"
           R"("params":{"protocolVersion":"2025-06-18","capabilities":{}}})");
      (void)ReadLine();
      Notify("notifications/initialized");
    }
  }
  ~PipeClient() {
    CloseInput();
    if (served_.valid()) served_.wait();
    ::close(server_in_);
    ::close(server_out_);
    ::close(read_fd_);
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(write_fd_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Request(int id, const std::string& method, const std::string& params = "") {
    Send("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\"" +
         (params.empty() ? "" : ",\"params\":" + params) + "}");
  }
  void Notify(const std::string& method, const std::string& params = "") {
    Send("{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\"" +
         (params.empty() ? "" : ",\"params\":" + params) + "}");
  }

  // The next line of output, or none by the deadline (or at its end).
  std::optional<std::string> ReadLine(
      std::chrono::milliseconds deadline = harness::WaitDeadline()) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{read_fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The next message, parsed (null when there was none or it is not JSON).
  base::json::Value ReadMessage() {
    auto line = ReadLine();
    if (!line) return nullptr;
    auto parsed = base::json::Parse(*line);
    return parsed.ok() ? *parsed : base::json::Value(nullptr);
  }
  // Whether a line arrives within a short wait (for "nothing is sent").
  bool Quiet(std::chrono::milliseconds wait = std::chrono::milliseconds(200)) {
    auto line = ReadLine(wait);
    if (line) unread_ = *line;
    return !line;
  }
  std::string unread() const { return unread_; }
  // The bytes the server has written that the client has not read yet.
  size_t Waiting() const {
    int n = 0;
    if (::ioctl(read_fd_, FIONREAD, &n) != 0) return 0;
    return buf_.size() + static_cast<size_t>(n);
  }

  void CloseInput() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
  }
  // Serve's status once it returns, or none by the deadline.
  std::optional<base::Status> WaitServed(
      std::chrono::milliseconds deadline = harness::WaitDeadline()) {
    if (served_.wait_for(deadline) != std::future_status::ready) return std::nullopt;
    return served_.get();
  }

 private:
  int server_in_ = -1, write_fd_ = -1, read_fd_ = -1, server_out_ = -1;
  std::future<base::Status> served_;
  std::string buf_;
  std::string unread_;
};

}  // namespace tamso::mcp::protocol::testing
