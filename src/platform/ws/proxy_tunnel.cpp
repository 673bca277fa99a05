// The proxy tunnel that basic_stream.h declares.
#include <memory>

#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

void ProxyTunnel::Start(beast::tcp_stream& stream, const std::string& authority,
                        const std::string& authorization, std::function<void(Outcome)> done) {
  done_ = std::move(done);
  auto req = std::make_shared<bhttp::request<bhttp::empty_body>>();
  req->method(bhttp::verb::connect);
  req->target(authority);
  req->version(11);
  req->set(bhttp::field::host, authority);
  if (!authorization.empty()) req->set(bhttp::field::proxy_authorization, authorization);
  // The handler holds req, which keeps the request alive while the write runs. The tunnel and the
  // stream are only borrowed and must last until done_ is called.
  bhttp::async_write(stream, *req, [this, &stream, req](error_code ec, size_t) {
    if (ec) return done_(Outcome{"proxy request", ec});
    // A parser reads a single message, so each Start needs a new one.
    parser_.emplace();
    // A successful answer to CONNECT has no body, whatever its fields say.
    parser_->skip(true);
    bhttp::async_read(stream, buffer_, *parser_, [this](error_code ec, size_t) { OnAnswer(ec); });
  });
}

void ProxyTunnel::OnAnswer(error_code ec) {
  if (ec) return done_(Outcome{"proxy answer", ec});
  const auto& res = parser_->get();
  int status = res.result_int();
  if (status < 200 || status > 299) {
    std::string reason(res.reason());
    return done_(Outcome{"proxy refused the tunnel: " + std::to_string(status) +
                             (reason.empty() ? "" : " " + reason),
                         {}});
  }
  // Bytes read past the answer stay in this private buffer, where the stream's next reader would
  // miss them, so the dial fails rather than lose them.
  if (buffer_.size() != 0) return done_(Outcome{"proxy sent data before the tunnel was used", {}});
  done_(Outcome{});
}

}  // namespace tamso::platform::ws::internal
