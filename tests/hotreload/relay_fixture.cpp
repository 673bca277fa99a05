#include "hotreload/relay_fixture.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace tamso::hotreload::testing {

// Kept out of the header, so that including the fixture does not pull in httplib.
struct LocalDevServer::Impl {
  httplib::Server srv;
  std::thread thread;
};

LocalDevServer::LocalDevServer() : impl_(std::make_unique<Impl>()) {
  httplib::Server& srv = impl_->srv;
  srv.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello from metro", "text/plain");
  });
  srv.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
    // Values are gathered in an array under the name exactly as received, so two lines of one
    // header give two entries, while two spellings give two keys.
    nlohmann::json seen = nlohmann::json::object();
    for (const auto& [k, v] : req.headers)
      seen[k].push_back(v);
    seen["@target"] = req.target;
    res.set_content(seen.dump(), "application/json");
  });
  srv.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Body-Bytes", std::to_string(req.body.size()));
    res.set_content(req.body, "application/octet-stream");
  });
  srv.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
    // A missing or non-numeric n makes stoull throw, so callers must always pass one.
    size_t n = std::stoull(req.get_param_value("n"));
    res.set_content(Pattern(n), "application/octet-stream");
  });
  srv.Get("/stream", [](const httplib::Request& req, httplib::Response& res) {
    size_t n = std::stoull(req.get_param_value("n"));
    res.set_chunked_content_provider("text/plain", [n](size_t offset, httplib::DataSink& sink) {
      // The provider is called again with the offset reached so far. For n=2500 the pieces are
      // 1000, 1000 and 500 bytes, and the call at offset 2500 ends the body.
      if (offset >= n) {
        sink.done();
        return true;
      }
      std::string piece = Pattern(n).substr(offset, 1000);
      return sink.write(piece.data(), piece.size());
    });
  });
  srv.Get("/gzip", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
      res.set_content("plain body", "text/plain");
      return;
    }
    res.set_header("Content-Encoding", "gzip");
    res.set_content(Gzip("decoded body"), "application/octet-stream");
  });
  srv.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("bundling failed", "text/plain");
  });
  srv.Get("/to-hello",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 302); });
  srv.Get("/to-hello-307",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 307); });
  srv.Get("/to-elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://192.0.2.1/outside", 302);
  });
  srv.Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
    // The port is read when a request comes, since it is not yet bound when this route is
    // registered.
    res.set_redirect("http://localhost:" + std::to_string(port_) + "/hello", 301);
  });
  srv.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  srv.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Length", "100000");
    res.set_content_provider(100000, "text/plain",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // closes the connection mid-body
                               std::string piece(1000, 'x');
                               return sink.write(piece.data(), piece.size());
                             });
  });
  srv.Get("/upgrade-headers", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Keep-Alive", "timeout=5");
    res.set_header("Upgrade", "h2c");
    res.set_header("X-Dev", "1");
    res.set_content("ok", "text/plain");
  });
  srv.set_keep_alive_timeout(1);
  // Binding before the thread starts makes the port known here, and connections can queue from
  // then on.
  port_ = srv.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([&srv] { srv.listen_after_bind(); });
  // A stop before the server runs would be lost and the join would hang.
  while (!srv.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalDevServer::~LocalDevServer() {
  // The stop makes the listening call return. Without it the join would wait forever, and the
  // thread must end before the server it uses is destroyed.
  impl_->srv.stop();
  impl_->thread.join();
}

httplib::Server& LocalDevServer::server() {
  return impl_->srv;
}

}  // namespace tamso::hotreload::testing
