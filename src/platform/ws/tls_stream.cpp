// The secure transport's writes and construction; its dial, upgrade and reads
// compile in tls_dial.cpp, tls_upgrade.cpp and tls_read.cpp.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_WRITES(, SecureWS)

namespace {

Result<std::shared_ptr<net::ssl::context>> MakeTLSContext(const DialOptions& opts) {
  auto ctx = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
  error_code ec;
  if (opts.ca_file.empty()) {
    ctx->set_default_verify_paths(ec);
  } else {
    ctx->load_verify_file(opts.ca_file, ec);
  }
  if (ec) return base::Error("cannot load the trusted certificates: " + ec.message());
  ctx->set_verify_mode(net::ssl::verify_peer);
  return ctx;
}

}  // namespace

Result<std::unique_ptr<Stream>> NewTLSStream(net::io_context& io, const DialOptions& opts) {
  auto tls = MakeTLSContext(opts);
  if (!tls.ok()) return tls.error();
  std::unique_ptr<Stream> stream =
      std::make_unique<BasicStream<SecureWS>>(io, std::move(tls).value());
  return stream;
}

}  // namespace tamso::platform::ws::internal
