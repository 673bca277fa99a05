// HTTP client over libcurl. One connection cache (plus DNS and TLS session
// caches) is shared by every client of the process. Each request has a whole-
// request time limit and ends early when its context ends. Only http and https
// are spoken; redirects are followed here (at most 10), dropping credentials
// when they lead to another origin. Proxies come from the environment by our
// own rule (ProxyForURL), never by libcurl's.
//
//   http::Client client({.timeout = 30s});
//   http::Request req{.method = "POST", .url = url, .body = http::Body::Bytes(json)};
//   req.headers.Set("Content-Type", "application/json");
//   auto resp = TAMSO_TRY(client.Do(ctx, std::move(req)));   // resp.status, resp.body
//
// Errors that happen before an answer arrives carry a TransportError payload;
// their texts never contain a query string or credentials.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::platform::http {

using base::Result;
using base::Status;

// Header fields in the order they were added; names compare without regard to
// letter case.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // Replaces every earlier value of name.
  void Set(std::string_view name, std::string value);
  void Add(std::string name, std::string value);
  void Del(std::string_view name);
  // The first value of name, or "".
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }

 private:
  std::vector<Field> fields_;
};

// A request body.
class Body {
 public:
  // Produces the next bytes into buf (at most cap), returning how many; 0 ends
  // the body. An error aborts the request with that error.
  using Reader = std::function<Result<size_t>(char* buf, size_t cap)>;

  Body() = default;
  static Body None() { return Body(); }
  static Body Bytes(std::string data);
  // `length` bytes of the open descriptor fd from `offset`, read with pread.
  // The caller keeps fd open until the request returns. A file that ends
  // early fails the request.
  static Body FileRange(int fd, int64_t offset, int64_t length);
  // Bytes from a reader; length -1 sends the body chunked. A reader cannot be
  // replayed, so a redirect that must resend the body is not followed.
  static Body Stream(Reader reader, int64_t length);

  bool present() const { return kind_ != Kind::kNone; }
  // Length in bytes, -1 when unknown.
  int64_t length() const;
  // Whether the body can be sent again (for a redirect that keeps it).
  bool rewindable() const { return kind_ != Kind::kStream; }

 private:
  friend class Transfer;
  enum class Kind { kNone, kBytes, kFile, kStream };
  Kind kind_ = Kind::kNone;
  std::shared_ptr<const std::string> bytes_;
  int fd_ = -1;
  int64_t offset_ = 0;
  int64_t length_ = 0;
  std::shared_ptr<Reader> reader_;
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string data;
  // A file part when not empty (the part's file name).
  std::string filename;
  // The part's Content-Type; none when empty.
  std::string content_type;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  Body body;
  // When not empty, the body is this multipart form (with a fresh random
  // boundary in the Content-Type) and `body` must be absent.
  std::vector<FormPart> form;
  // Called while the transfer runs (at least about once a second) with the
  // bytes received and sent so far; an error aborts the request with it.
  std::function<Status(int64_t received, int64_t sent)> on_progress;
  // When not zero, an answer of status 400 or above keeps at most this many
  // bytes of its body (Client::Do); the rest is read and dropped.
  size_t error_body_limit = 0;
  // When not zero, the most body bytes the answer may have (after decoding):
  // one that announces more (an unencoded Content-Length) or passes it while
  // arriving aborts the request with a BodyTooLargeError, before the bytes
  // past the limit reach the caller. For Client::Do, error_body_limit, when
  // set, applies instead to answers of status 400 or above.
  int64_t body_limit = 0;
  // Without an Accept-Encoding header of the caller's, ask for gzip and hand
  // the body on decoded (never for HEAD).
  bool accept_gzip = true;
};

struct Response {
  int status = 0;
  // The reason phrase of the status line as sent ("" over HTTP/2).
  std::string reason;
  Headers headers;
  // The whole body (Client::Do only).
  std::string body;
  // The address that answered, after redirects.
  std::string url;
  // Set when the answer's head arrived but its body did not arrive whole
  // (connection lost, time limit, cancellation).
  std::optional<base::Error> body_error;
};

enum class ErrorKind {
  // The request provably never reached the server: name resolution, the
  // connection (to the server or the proxy) or the TLS handshake failed, or
  // the address was refused before anything was sent.
  kNotSent,
  // The request was refused before sending: a malformed address, a scheme
  // other than http and https, a malformed method or header. It never
  // reached the server either, but sending it again cannot succeed.
  kInvalid,
  kTimeout,
  kCanceled,
  kTooManyRedirects,
  kOther,
};

// The payload of a failed exchange. The text reads like Go's url.Error:
// `Get "https://host/path": <reason>`, with the address redacted.
struct TransportError {
  ErrorKind kind = ErrorKind::kOther;
  int curl_code = 0;
  std::string method;
  std::string url;  // redacted
  std::string reason;
  // The system's error number of a failed connection (ECONNREFUSED, ...),
  // 0 when unknown.
  int os_errno = 0;

  std::string Text() const;
};

// The payload of an answer whose body is larger than Request::body_limit.
struct BodyTooLargeError {
  int64_t limit = 0;

  // "response body exceeds the limit of 1 MiB" (in KiB or bytes when the
  // limit is no whole number of MiB).
  std::string Text() const;
};

// Checks what can be checked before sending: an absolute http or https
// address with a host, a method token, header names and values. Failures are
// TransportErrors of kind kInvalid.
Status Validate(const Request& req);

// Whether err (anywhere in its chain) is a transport failure that provably
// never reached the server.
bool NeverSent(const base::Error& err);

// A context whose requests tell when they are written: once a request sent
// under it (each attempt, each redirect) has been handed whole to its
// connection (its head and its body), written runs on the sending thread. A
// request that never reaches a connection never calls it. The innermost
// notice of a context is the one told.
base::Context WithWrittenNotice(const base::Context& ctx, std::function<void()> written);

struct ClientOptions {
  // Limit of the whole exchange (connecting, sending, reading the whole
  // answer, redirects included); zero means none.
  base::Duration timeout{0};
  // Extra file of trusted certificate authorities (PEM) used instead of the
  // system store; empty means the system store, which SSL_CERT_FILE (a file)
  // and SSL_CERT_DIR (a directory hashed as `openssl rehash` does) replace
  // when set, as they do for the system's TLS library.
  std::string ca_file;
  // Follow redirects (at most 10); otherwise a 3xx answer is returned as is.
  bool follow_redirects = true;
  // Limit of connection set-up alone; zero means none.
  base::Duration connect_timeout{0};
};

// A stateless client over the process-wide connection cache. Copies are
// cheap and safe to use from many threads at once. Requests other than
// reads (POST, PUT, PATCH, DELETE, ...) always open a fresh connection:
// libcurl silently resends a request whose reused connection closed before
// any answer, which must not happen to a request that writes.
class Client {
 public:
  Client() = default;
  explicit Client(ClientOptions opts) : opts_(std::move(opts)) {}

  const ClientOptions& options() const { return opts_; }

  // Sends the request and reads the whole answer.
  Result<Response> Do(const base::Context& ctx, Request req) const;

  // Sends the request and hands the answer's head to on_response and then
  // each piece of its body to on_data, as it arrives. An error from either
  // aborts the transfer and is returned. Returns when the body has ended.
  struct StreamHandler {
    std::function<Status(const Response&)> on_response;
    std::function<Status(std::string_view)> on_data;
  };
  Status Stream(const base::Context& ctx, Request req, StreamHandler handler) const;

 private:
  ClientOptions opts_;
};

// Loads the HTTP library and the shared caches ahead of the first exchange,
// so that the load overlaps other work. A failure is left for the first
// exchange to report.
void Prepare();

// The proxy address for a request to url by the environment: HTTPS_PROXY for
// https (and wss), HTTP_PROXY for http (and ws), each also in lower case
// (the upper-case name wins); none for "localhost" and loopback addresses, or
// when NO_PROXY (either case) matches: "*", an address, a CIDR range, or a
// domain ("example.com" matches it and its subdomains, ".example.com" and
// "*.example.com" only subdomains), each optionally with a port. A proxy
// value without a scheme means http://.
std::optional<std::string> ProxyForURL(std::string_view url);

// "localhost", an IPv4 address of 127.0.0.0/8, ::1 or an IPv4-mapped IPv6
// address of 127.0.0.0/8 (any letter case, IPv6 without brackets).
bool IsLoopbackHost(std::string_view host);

// The standard reason phrase of a status code ("Not Found"), "" when none.
std::string StatusText(int status);

// url without userinfo, query and fragment: scheme://host[:port]/path. A text
// that is not an absolute address gives "(invalid address)".
std::string RedactURL(std::string_view url);

}  // namespace tamso::platform::http
