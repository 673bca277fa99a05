// Private to platform/ws: a proxy's tunnel (HTTP CONNECT) over a connected
// stream. It does not depend on the websocket transport, so it compiles once
// (proxy_tunnel.cpp) for both.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <optional>
#include <string>

namespace tamso::platform::ws::internal {

class ProxyTunnel {
 public:
  // What failed: empty when the tunnel is up; with an error of the
  // connection, or on its own when the proxy refused.
  struct Outcome {
    std::string failure;
    boost::system::error_code ec;
  };

  void Start(boost::beast::tcp_stream& stream, const std::string& authority,
             const std::string& authorization, std::function<void(Outcome)> done);

 private:
  void OnAnswer(boost::system::error_code ec);

  std::function<void(Outcome)> done_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::response_parser<boost::beast::http::empty_body>> parser_;
};

}  // namespace tamso::platform::ws::internal
