// The libcurl side of the HTTP client: one easy handle per exchange (per
// redirect hop), driven through a multi handle so that the end of the
// caller's context wakes the transfer at once.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "base/gotext.h"
#include "platform/http/curl_library.h"
#include "platform/http/gzip_body.h"
#include "platform/http/http.h"
#include "platform/http/url_parts.h"

namespace tamso::platform::http {

using base::Context;
using base::Error;

namespace {

// Hops count from 0, so hops 0 to 9 may each follow a redirect; a redirect answering hop 10, the
// eleventh request, ends the exchange with kTooManyRedirects.
constexpr int kMaxRedirects = 10;
// What one read from the connection may hand on, rather than libcurl's
// 16 KiB: fewer callbacks and writes for a large body, and a relayed answer
// in pieces as large as the relay takes.
constexpr long kReceiveBufferBytes = 128 * 1024;
// What one read of a file's bytes may hand on to the connection, rather than
// libcurl's 64 KiB: fewer reads of the file and writes to the connection.
constexpr long kFileSendBufferBytes = 1024 * 1024;

// Process-wide libcurl state: global initialisation and the caches that
// every exchange shares (connections, DNS answers, TLS sessions).
class Shared {
 public:
  static Shared& Get() {
    // Never deleted, so transfers still running while the process exits don't find the share
    // handle or its mutexes destroyed. The libcurl library must have loaded before the first call:
    // Prepare checks LoadCurl, and Setup gets here after Validate has done so.
    static Shared* shared = new Shared();  // lives for the process
    return *shared;
  }
  CURLSH* share() const { return share_; }

 private:
  Shared() {
    share_ = detail::Curl().curl_share_init();
    detail::Curl().curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Shared::Lock);
    detail::Curl().curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Shared::Unlock);
    detail::Curl().curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    detail::Curl().curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    detail::Curl().curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    detail::Curl().curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // libcurl calls Lock and Unlock in pairs around its use of one kind of shared data. Each kind
  // has its own mutex, so a DNS lookup in the cache doesn't wait for work on the TLS sessions.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks_[Index(data)].unlock();
  }
  static size_t Index(curl_lock_data data) {
    // A kind beyond the array falls back to mutex 0 rather than indexing out of bounds. Lock and
    // Unlock map through the same function, so they agree on the mutex.
    return static_cast<size_t>(data) < CURL_LOCK_DATA_LAST ? static_cast<size_t>(data) : 0;
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace

void Prepare() {
  // A library that fails to load is passed over silently here; Validate calls LoadCurl again and
  // returns the error to the request that needs it.
  if (detail::LoadCurl().ok()) (void)Shared::Get();
}

namespace {

// Wakes a multi handle's poll from another thread, for as long as the
// handle exists.
struct Waker {
  // Guards multi. Wake keeps it locked during curl_multi_wakeup, so Clear can't return while a
  // wakeup is still using the handle, and the handle may be destroyed once Clear is back.
  std::mutex mu;
  CURLM* multi = nullptr;
  void Wake() {
    std::lock_guard lock(mu);
    if (multi) detail::Curl().curl_multi_wakeup(multi);
  }
  void Clear() {
    std::lock_guard lock(mu);
    multi = nullptr;
  }
};

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // Rejects controls, space, non-ASCII bytes and the separators of HTTP. The range test comes
    // first because strchr would also match a NUL byte, against the end of its own string.
    if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

bool IsFieldValue(std::string_view s) {
  // A CR or LF would end the header line early and let the rest of the value pass for another
  // header; a NUL would cut the line where it is handed on as a C string.
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string OpName(std::string_view method) {
  std::string op(method);
  // Starts at the second character and leaves the first as it is: "DELETE" becomes "Delete". An
  // empty method skips the loop.
  for (size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

std::string_view TrimOWS(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  // Header lines arrive with their line end, so the tail loses CR and LF as well as blanks: " gzip
  // \r\n" becomes "gzip".
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // An empty search text is found at every position, so with an empty replacement the loop would
  // never move on. Callers rely on this when an address has no query or user info.
  if (what.empty()) return;
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

bool IsRedirectStatus(int status) {
  // Other 3xx answers, such as 304, go to the caller as final.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

enum class Decision { kFinal, kFollow, kTooMany };

}  // namespace

std::string TransportError::Text() const {
  return fmt::format("{} \"{}\": {}", OpName(method), url, reason);
}

std::string BodyTooLargeError::Text() const {
  constexpr int64_t kKiB = 1024;
  constexpr int64_t kMiB = 1024 * kKiB;
  // Picks the largest unit that divides the limit evenly: 10485760 gives "10 MiB", 1572864 isn't
  // whole in MiB and gives "1536 KiB", and 1500 gives "1500 bytes". A limit of 0 or less would
  // also be told in bytes.
  if (limit > 0 && limit % kMiB == 0) {
    return fmt::format("response body exceeds the limit of {} MiB", limit / kMiB);
  }
  if (limit > 0 && limit % kKiB == 0) {
    return fmt::format("response body exceeds the limit of {} KiB", limit / kKiB);
  }
  return fmt::format("response body exceeds the limit of {} bytes", limit);
}

namespace {

// Its address is the context key, so the value doesn't matter. WithWrittenNotice and Setup must
// both use this one object, and the type stored has to be WrittenNotice for ValueAs to ask for the
// same one.
const char writtenNoticeKey = 0;

using WrittenNotice = std::function<void()>;

}  // namespace

base::Context WithWrittenNotice(const base::Context& ctx, std::function<void()> written) {
  return base::WithValue(ctx, &writtenNoticeKey, WrittenNotice(std::move(written)));
}

bool NeverSent(const Error& err) {
  const TransportError* te = base::As<TransportError>(err);
  // Timeouts are left out, since the request may have reached the service before time ran out.
  // Errors that aren't a TransportError also give false, so false means "perhaps sent", not
  // "sent".
  return te && (te->kind == ErrorKind::kNotSent || te->kind == ErrorKind::kInvalid);
}

// Runs at the start of every hop, before a handle is made. Its own refusals have kind kInvalid,
// which NeverSent counts as not sent; a failure to load libcurl is returned unchanged instead.
Status Validate(const Request& req) {
  auto invalid = [&](std::string reason) {
    return Error::Of(
        TransportError{ErrorKind::kInvalid, 0, req.method, RedactURL(req.url), std::move(reason)});
  };
  // Addresses are parsed with libcurl: without it nothing can be sent.
  if (auto curl = detail::LoadCurl(); !curl.ok()) return std::move(curl).error();
  auto parts = detail::ParseURL(req.url);
  if (!parts) return invalid("invalid address");
  if (parts->scheme != "http" && parts->scheme != "https") {
    return invalid(fmt::format("unsupported protocol scheme \"{}\"", parts->scheme));
  }
  if (parts->host.empty()) return invalid("no host in request address");
  if (!IsToken(req.method)) return invalid("invalid method");
  // Setup builds either a mime form or a read callback for the payload, and a form would win
  // without a word, leaving the body unsent.
  if (!req.form.empty() && req.body.present()) {
    return invalid("a request cannot have both a form and a body");
  }
  for (const auto& [name, value] : req.headers.fields()) {
    if (!IsToken(name)) return invalid(fmt::format("invalid header field name \"{}\"", name));
    if (!IsFieldValue(value))
      return invalid(fmt::format("invalid header field value for \"{}\"", name));
  }
  return base::Ok();
}

Body Body::Bytes(std::string data) {
  Body b;
  b.kind_ = Kind::kBytes;
  // The length has to be read before data is moved from on the next line. Copies of the Body share
  // the one string.
  b.length_ = static_cast<int64_t>(data.size());
  b.bytes_ = std::make_shared<const std::string>(std::move(data));
  return b;
}

Body Body::FileRange(int fd, int64_t offset, int64_t length) {
  Body b;
  b.kind_ = Kind::kFile;
  // Just the descriptor number is kept, so the caller's file must stay open until the exchange has
  // ended. Reading goes through pread at offset_ plus the position, which leaves the descriptor's
  // own file offset alone.
  b.fd_ = fd;
  b.offset_ = offset;
  b.length_ = length;
  return b;
}

Body Body::Stream(Reader reader, int64_t length) {
  Body b;
  b.kind_ = Kind::kStream;
  b.length_ = length;
  // Copies of the Body share one reader and so one reading position. A negative length stands for
  // an unknown one; OnRead then has no declared length to check against.
  b.reader_ = std::make_shared<Reader>(std::move(reader));
  return b;
}

int64_t Body::length() const {
  switch (kind_) {
    case Kind::kNone:
      return 0;
    case Kind::kStream:
      return length_;
    default:
      return length_;
  }
}

// One exchange with libcurl: a request and the answer it gets, without
// following redirects.
class Transfer {
 public:
  // What one hop hands back to Exchange. The decision is settled when the head ends, and until
  // then stays kFinal. location is filled in for kFollow alone, and remains empty when libcurl has
  // no target to give.
  struct Outcome {
    Response response;
    bool head_complete = false;
    Decision decision = Decision::kFinal;
    std::string location;  // absolute redirect target
  };

  Transfer(const ClientOptions& opts, const Request& req, int hop,
           const Client::StreamHandler* stream)
      : opts_(opts), req_(req), hop_(hop), stream_(stream) {}

  ~Transfer() {
    // The form and the header list are used by the easy handle without being copied, so they are
    // kept until here, after the transfer. Run has by then taken the handle out of its multi
    // handle. Pointers still null belong to a Setup that stopped early.
    if (mime_) detail::Curl().curl_mime_free(mime_);
    if (headers_) detail::Curl().curl_slist_free_all(headers_);
    if (easy_) detail::Curl().curl_easy_cleanup(easy_);
  }

  Result<Outcome> Run(const Context& ctx, std::optional<base::SteadyTime> deadline);

 private:
  // Errors carry the address through RedactURL, never as the request has it.
  Error Fail(ErrorKind kind, std::string reason, int code = 0, int os_errno = 0) const {
    return Error::Of(
        TransportError{kind, code, req_.method, RedactURL(req_.url), std::move(reason), os_errno});
  }
  Error FailWithCause(ErrorKind kind, const Error& cause) const {
    // The cause goes into the text and is attached as well, so that code looking at the error can
    // still find what led to it.
    return Error::Of(TransportError{kind, 0, req_.method, RedactURL(req_.url), cause.text()},
                     cause);
  }
  Status Setup(std::optional<base::Duration> time_left);
  Decision Decide() const;
  // The body limit that holds for the final answer; 0 for none.
  int64_t BodyLimit() const;

  // libcurl takes plain C function pointers, so the callbacks are static and get the Transfer
  // through their user pointer. The object must therefore stay at one address until its easy
  // handle is gone.
  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnWrite(char* data, size_t size, size_t n, void* self);
  static size_t OnRead(char* data, size_t size, size_t n, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);
  static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow);
  static int OnDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* self);
  // Tells the context's notice, once, that the request is written.
  void Written();
  // Hands one piece of the final answer's (decoded) body on: to the stream
  // handler or the response, within the body limit.
  Status Deliver(std::string_view piece);

  // The options, the request and the handler are borrowed and must outlive the Transfer. Exchange
  // changes the request for the next hop only after Run has returned.
  const ClientOptions& opts_;
  const Request& req_;
  const int hop_;
  const Client::StreamHandler* stream_;
  const Context* ctx_ = nullptr;

  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_mime* mime_ = nullptr;
  // libcurl writes its error text here for as long as the easy handle exists. An empty buffer
  // makes Run fall back to a general text.
  char errbuf_[CURL_ERROR_SIZE] = {};
  std::string proxy_;
  // Kept so that Run can strike the proxy's credentials from error texts.
  std::string proxy_userinfo_;

  // Counts from the start of the body, not of the file: OnRead moves it on and OnSeek sets it
  // back.
  int64_t body_pos_ = 0;
  int64_t body_received_ = 0;  // body bytes of the final answer so far
  Outcome out_;
  // Also holds the BodyTooLargeError of a passed body limit. Run returns it ahead of any other
  // failure, even when the head of the answer is complete.
  std::optional<Error> handler_error_;  // from the stream handler or on_progress
  std::optional<Error> body_error_;     // from reading the request body
  // Set when the request asked for gzip itself; the body is decoded here.
  bool decode_gzip_ = false;
  std::unique_ptr<GzipBody> gzip_;     // the final answer's, when it is gzip
  std::optional<Error> decode_error_;  // of its gzip stream

  // The writing of the request, watched when the context asks to be told.
  const WrittenNotice* written_notice_ = nullptr;
  bool head_out_ = false;
  int64_t body_out_ = 0;
  bool written_ = false;
};

Status Transfer::Setup(std::optional<base::Duration> time_left) {
  // Must come before any other libcurl call, since it is also what makes sure that the library is
  // loaded.
  TAMSO_TRY(Validate(req_));
  easy_ = detail::Curl().curl_easy_init();
  if (!easy_) return Fail(ErrorKind::kInvalid, "cannot create a transfer");
  CURL* e = easy_;
  // The easy handle lives for one hop, so without the share its connection, DNS answers and TLS
  // sessions would be lost with it.
  detail::Curl().curl_easy_setopt(e, CURLOPT_SHARE, Shared::Get().share());
  // Keeps libcurl from using signals for its timeouts, which act on the whole process and don't
  // suit one with several threads.
  detail::Curl().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  detail::Curl().curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  detail::Curl().curl_easy_setopt(e, CURLOPT_URL, req_.url.c_str());
  // The path goes out as written: dot segments are not folded away.
  detail::Curl().curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  detail::Curl().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Exchange follows redirects itself, as it has to choose the method, drop credentials and count
  // hops. CURLINFO_REDIRECT_URL, which Run reads afterwards, gives the target that libcurl would
  // have gone to.
  detail::Curl().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  detail::Curl().curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // Otherwise a proxy's answer to CONNECT would pass through OnHeader, where its "200" and blank
  // line would be taken for the head of the final answer.
  detail::Curl().curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  detail::Curl().curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // libcurl sends a request again, unasked, when a reused connection closes
  // before any answer. Only reads, and PUTs of a file's bytes (uploads to
  // storage, the same when repeated, their body read again from the file),
  // may be sent twice that way: any other request that writes (a PUT that
  // replaces a configuration included) gets a connection of its own.
  const std::string& method = req_.method;
  const bool file_upload = method == "PUT" && req_.body.kind_ == Body::Kind::kFile;
  if (method != "GET" && method != "HEAD" && method != "OPTIONS" && method != "TRACE" &&
      !file_upload) {
    // A new connection can't be one that the server has quietly closed while it was idle, so the
    // repeat never arises for these requests.
    detail::Curl().curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  }
  if (time_left) {
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*time_left).count());
    // libcurl takes 0 as no time limit at all. A remainder of 0.4 ms truncates to 0, so it is
    // raised to 1 to keep the limit in force.
    detail::Curl().curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, ms));
  }
  // Zero or less leaves libcurl's own connect timeout in place.
  if (opts_.connect_timeout > base::Duration::zero()) {
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(opts_.connect_timeout).count());
    detail::Curl().curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, ms));
  }
  if (!opts_.ca_file.empty()) {
    detail::Curl().curl_easy_setopt(e, CURLOPT_CAINFO, opts_.ca_file.c_str());
    // The connection to an HTTPS proxy is verified by options of its own, so both get the same
    // file.
    detail::Curl().curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, opts_.ca_file.c_str());
  } else {
    // The system's trusted certificates where the TLS library's own variables
    // put them (libcurl keeps the paths it was built with otherwise).
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
      detail::Curl().curl_easy_setopt(e, CURLOPT_CAINFO, file);
      detail::Curl().curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
      detail::Curl().curl_easy_setopt(e, CURLOPT_CAPATH, dir);
      detail::Curl().curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, dir);
    }
  }

  // Our proxy rule decides; an empty proxy turns libcurl's own lookup off.
  proxy_ = ProxyForURL(req_.url).value_or("");
  if (!proxy_.empty()) {
    if (auto pp = detail::ParseURL(proxy_)) proxy_userinfo_ = pp->userinfo;
  }
  detail::Curl().curl_easy_setopt(e, CURLOPT_PROXY, proxy_.c_str());
  // An empty list stops libcurl from consulting the no_proxy variable, which could otherwise
  // bypass the proxy that ProxyForURL chose.
  detail::Curl().curl_easy_setopt(e, CURLOPT_NOPROXY, "");

  // Headers: the caller's, and none of libcurl's defaults.
  auto append = [&](const std::string& line) {
    // libcurl copies the line and returns the head of the list, so the temporary strings passed in
    // may go at once.
    headers_ = detail::Curl().curl_slist_append(headers_, line.c_str());
  };
  // A caller that names its own Accept-Encoding gets the body as it was sent, still encoded. HEAD
  // has no body to decode.
  if (req_.accept_gzip && !req_.headers.Has("Accept-Encoding") && req_.method != "HEAD") {
    // Decoded here rather than by libcurl, which takes a gzip stream cut
    // short for a whole body.
    append("Accept-Encoding: gzip");
    decode_gzip_ = true;
  }
  for (const auto& [name, value] : req_.headers.fields()) {
    // libcurl reads "Name:" as an order to leave that header out, and "Name;" as a header with an
    // empty value. An empty value from the caller therefore takes the semicolon form.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (!req_.headers.Has("Accept")) append("Accept:");
  // For larger bodies libcurl may add "Expect: 100-continue" and hold the body back while it waits
  // for an interim answer. The bare name with a colon takes that header away.
  if (!req_.headers.Has("Expect")) append("Expect:");
  // With decoding off, OnWrite sees the bytes as they were sent, which GzipBody needs for its
  // input.
  detail::Curl().curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);

  // Method and body.
  const std::string& m = req_.method;
  // POST, PUT and PATCH go the sending way even with nothing to send. Their length is then 0, so
  // the server is told of an empty body rather than left without a length.
  bool sends_body =
      req_.body.present() || !req_.form.empty() || m == "POST" || m == "PUT" || m == "PATCH";
  if (m == "HEAD" && !sends_body) {
    // Tells libcurl not to expect a body. With the method merely renamed to HEAD, it would wait
    // for the bytes that Content-Length announces.
    detail::Curl().curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (!sends_body) {
    detail::Curl().curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // CUSTOMREQUEST replaces only the method word; libcurl goes on handling the transfer as the
    // GET set above.
    if (m != "GET") detail::Curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (!req_.form.empty()) {
    mime_ = detail::Curl().curl_mime_init(e);
    for (const FormPart& p : req_.form) {
      curl_mimepart* part = detail::Curl().curl_mime_addpart(mime_);
      detail::Curl().curl_mime_name(part, p.name.c_str());
      // The size is passed along, so a part may contain NUL bytes. libcurl copies the data.
      detail::Curl().curl_mime_data(part, p.data.data(), p.data.size());
      if (!p.filename.empty()) detail::Curl().curl_mime_filename(part, p.filename.c_str());
      if (!p.content_type.empty()) detail::Curl().curl_mime_type(part, p.content_type.c_str());
    }
    detail::Curl().curl_easy_setopt(e, CURLOPT_MIMEPOST, mime_);
    if (m != "POST") detail::Curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else {
    // A POST without this header would get libcurl's default, application/x-www-form-urlencoded,
    // which the caller never asked for.
    if (!req_.headers.Has("Content-Type")) append("Content-Type:");
    // POST is the mode for every method with a plain body, PUT and PATCH included, and the right
    // word is put in below.
    detail::Curl().curl_easy_setopt(e, CURLOPT_POST, 1L);
    detail::Curl().curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(req_.body.length()));
    detail::Curl().curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::OnRead);
    detail::Curl().curl_easy_setopt(e, CURLOPT_READDATA, this);
    if (req_.body.kind_ == Body::Kind::kFile)
      detail::Curl().curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kFileSendBufferBytes);
    // A repeat on a new connection, as described above, needs the body from its start again.
    // libcurl asks for that through this callback.
    detail::Curl().curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::OnSeek);
    detail::Curl().curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
    if (m != "POST") detail::Curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  // Set after the last append: the first append is what creates the list, and Content-Type may
  // have been added just above.
  detail::Curl().curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);

  detail::Curl().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  detail::Curl().curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  detail::Curl().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  detail::Curl().curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  // Progress calls are off by default. They are needed even without on_progress, because
  // OnProgress also watches for the end of the context.
  detail::Curl().curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  detail::Curl().curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  detail::Curl().curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  // libcurl reports what it has written to the connection through its debug
  // hook, which the verbose mode feeds (and nothing else: no text is printed).
  written_notice_ = ctx_->ValueAs<WrittenNotice>(&writtenNoticeKey);
  // A notice that holds no function is treated as none, so Written can call it after testing the
  // pointer alone. Requests without a notice are spared the cost of verbose mode.
  if (written_notice_ && *written_notice_) {
    detail::Curl().curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    detail::Curl().curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    detail::Curl().curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  } else {
    written_notice_ = nullptr;
  }
  return base::Ok();
}

void Transfer::Written() {
  if (written_ || !written_notice_) return;
  // Set before the call, so the status line that follows a fully written body doesn't tell the
  // notice a second time. The flag belongs to one Transfer: after a followed redirect, the next
  // hop tells the notice again.
  written_ = true;
  (*written_notice_)();
}

int Transfer::OnDebug(CURL*, curl_infotype type, char*, size_t size, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  if (type == CURLINFO_HEADER_OUT) {
    self->head_out_ = true;
  } else if (type == CURLINFO_DATA_OUT) {
    self->body_out_ += static_cast<int64_t>(size);
  } else {
    return 0;
  }
  // A body of unknown length (chunked, a form) is written once its answer
  // begins.
  const int64_t length = self->req_.form.empty() ? self->req_.body.length() : -1;
  // A body of 300 bytes written as 200 and 100 is told at the second piece, when body_out_ reaches
  // 300. With length 0 the outgoing head is enough. A length of -1 never passes, which leaves the
  // telling to OnHeader.
  if (self->head_out_ && length >= 0 && self->body_out_ >= length) self->Written();
  return 0;
}

// Called by OnHeader at the end of a head, when status and headers are all in. A redirect without
// a Location header is final, as there is nowhere to go.
Decision Transfer::Decide() const {
  const Response& r = out_.response;
  if (!opts_.follow_redirects || !IsRedirectStatus(r.status) || !r.headers.Has("Location")) {
    return Decision::kFinal;
  }
  bool keeps_body = r.status == 307 || r.status == 308;
  // These two statuses ask for the same body again. One that can't be read twice makes the
  // redirect itself the final answer, which the caller then sees with its status and Location.
  if (keeps_body && req_.body.present() && !req_.body.rewindable()) return Decision::kFinal;
  if (hop_ >= kMaxRedirects) return Decision::kTooMany;
  return Decision::kFollow;
}

int64_t Transfer::BodyLimit() const {
  // Such an error body is cut by Deliver to error_body_limit instead of failing the exchange, so
  // the general limit must not apply. With body_limit 1000 and error_body_limit 100, a 404 of 5000
  // bytes yields its first 100. Streams keep body_limit whatever the status.
  if (!stream_ && req_.error_body_limit != 0 && out_.response.status >= 400) return 0;
  return req_.body_limit;
}

// libcurl hands over one header line per call, line end included. Returning anything but the full
// length stops the transfer, which is how a refusal gets back to Run.
size_t Transfer::OnHeader(char* data, size_t size, size_t n, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  size_t len = size * n;
  std::string_view line(data, len);
  Response& r = self->out_.response;
  if (line.starts_with("HTTP/")) {
    // An answer comes to a request that was written.
    self->Written();
    // A new status line: an interim answer or the next one replaces the last.
    r = Response();
    // Both this and the response start afresh, so headers of an interim answer don't mix with
    // those of the final one.
    self->out_.head_complete = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      size_t i = 0;
      int status = 0;
      // Takes at most three digits: "HTTP/1.1 404 Not Found" gives 404 and "Not Found", while
      // "HTTP/2 200" gives 200 and an empty reason. With no digits the status stays 0.
      while (i < rest.size() && i < 3 && std::isdigit(static_cast<unsigned char>(rest[i]))) {
        status = status * 10 + (rest[i] - '0');
        ++i;
      }
      r.status = status;
      r.reason = std::string(TrimOWS(rest.substr(i)));
    }
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    if (r.status < 200) return len;  // end of an interim answer
    self->out_.head_complete = true;
    // Has to be settled before the first body byte, as OnWrite goes by it. For a redirect the
    // return below skips the stream handler, which so hears of the final answer alone.
    self->out_.decision = self->Decide();
    if (self->out_.decision != Decision::kFinal) return len;
    if (self->decode_gzip_) {
      std::string coding = r.headers.Get("Content-Encoding");
      std::transform(coding.begin(), coding.end(), coding.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // The decoder is made only when this Transfer asked for gzip itself and the answer says that
      // it used it. An answer in plain form goes to Deliver directly.
      if (coding == "gzip" || coding == "x-gzip") self->gzip_ = std::make_unique<GzipBody>();
    }
    // Comes before the length check, so the handler has seen the head even when the body is then
    // refused.
    if (self->stream_ && self->stream_->on_response) {
      Status st = self->stream_->on_response(r);
      if (!st.ok()) {
        self->handler_error_ = std::move(st).error();
        // The short count makes libcurl end the transfer with a write error; Run finds
        // handler_error_ first and returns that instead.
        return 0;
      }
    }
    // A length announced for the bytes as they arrive; an encoded body's
    // decoded size is only known as it comes.
    const int64_t limit = self->BodyLimit();
    if (limit > 0 && !r.headers.Has("Content-Encoding")) {
      std::string announced = r.headers.Get("Content-Length");
      int64_t length = 0;
      auto [end, ec] =
          std::from_chars(announced.data(), announced.data() + announced.size(), length);
      // Spares reading a body that is bound to fail: with a limit of 1000, an announced 1001 is
      // refused here and 1000 goes on. A missing value or one that isn't wholly a number is passed
      // over, and Deliver counts the bytes anyway.
      if (ec == std::errc() && end == announced.data() + announced.size() && length > limit) {
        self->handler_error_ = Error::Of(BodyTooLargeError{limit});
        return 0;
      }
    }
    return len;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !r.headers.empty()) {
    // An obsolete folded continuation of the previous field.
    auto fields = r.headers.fields();
    Headers rebuilt;
    for (size_t i = 0; i + 1 < fields.size(); ++i)
      rebuilt.Add(fields[i].first, fields[i].second);
    // "X-Note: one" followed by "  two" becomes the value "one two". The fields before it are
    // added again in their order, so repeated names stay as they were.
    rebuilt.Add(fields.back().first, fields.back().second + " " + std::string(TrimOWS(line)));
    r.headers = std::move(rebuilt);
    return len;
  }
  auto colon = line.find(':');
  // Splits at the first colon, so a value such as "10:20:30" stays whole. A line with no colon is
  // dropped and doesn't fail the exchange.
  if (colon != std::string_view::npos) {
    r.headers.Add(std::string(TrimOWS(line.substr(0, colon))),
                  std::string(TrimOWS(line.substr(colon + 1))));
  }
  return len;
}

size_t Transfer::OnWrite(char* data, size_t size, size_t n, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  size_t len = size * n;
  // Claims the bytes as taken, so the transfer runs to its normal end and the connection can serve
  // the next hop.
  if (self->out_.decision != Decision::kFinal) return len;  // body of a redirect
  const std::string_view chunk(data, len);
  if (self->gzip_) {
    Status fed =
        self->gzip_->Feed(chunk, [self](std::string_view piece) { return self->Deliver(piece); });
    if (!fed.ok()) {
      // Feed also fails when Deliver refuses a piece. handler_error_ is then already set and tells
      // the real reason, so the stream isn't blamed.
      if (!self->handler_error_) self->decode_error_ = std::move(fed).error();
      return 0;
    }
    return len;
  }
  return self->Deliver(chunk).ok() ? len : 0;
}

Status Transfer::Deliver(std::string_view piece) {
  const size_t len = piece.size();
  if (const int64_t limit = BodyLimit(); limit > 0) {
    // Counted before anything is handed on, so the piece that passes the limit is not delivered
    // even in part. With a limit of 10 and two pieces of 6, the first goes through and the second
    // brings the count to 12 and fails.
    body_received_ += static_cast<int64_t>(len);
    if (body_received_ > limit) {
      handler_error_ = Error::Of(BodyTooLargeError{limit});
      return *handler_error_;
    }
  }
  if (stream_) {
    // A handler without on_data has the body read and dropped, though still counted against the
    // limit.
    if (stream_->on_data) {
      Status st = stream_->on_data(piece);
      if (!st.ok()) {
        handler_error_ = std::move(st).error();
        return *handler_error_;
      }
    }
    return base::Ok();
  }
  std::string& body = out_.response.body;
  const size_t limit = req_.error_body_limit;
  if (limit != 0 && out_.response.status >= 400) {
    // With a limit of 100 and 90 bytes held, a piece of 30 adds its first 10. Later pieces are
    // read and dropped without an error, so a long error page still counts as a complete answer.
    if (body.size() < limit) body.append(piece.substr(0, std::min(len, limit - body.size())));
    return base::Ok();
  }
  body.append(piece);
  return base::Ok();
}

// Gives libcurl the next part of the body, at most cap bytes. Returning 0 means the end of the
// body, so a failure must return the abort code instead, with its reason left in body_error_ for
// Run.
size_t Transfer::OnRead(char* data, size_t size, size_t n, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  const Body& body = self->req_.body;
  size_t cap = size * n;
  switch (body.kind_) {
    case Body::Kind::kNone:
      return 0;
    case Body::Kind::kBytes: {
      size_t left = body.bytes_->size() - static_cast<size_t>(self->body_pos_);
      // At the end left is 0, which copies nothing and returns 0.
      size_t k = std::min(cap, left);
      std::memcpy(data, body.bytes_->data() + self->body_pos_, k);
      self->body_pos_ += static_cast<int64_t>(k);
      return k;
    }
    case Body::Kind::kFile: {
      int64_t left = body.length_ - self->body_pos_;
      // Stops at the declared range even when the file goes on beyond it.
      if (left <= 0) return 0;
      size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(cap)));
      ssize_t got;
      do {
        got = pread(body.fd_, data, want, body.offset_ + self->body_pos_);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        self->body_error_ = Error(fmt::format("read request body: {}", std::strerror(errno)));
        return CURL_READFUNC_ABORT;
      }
      // The file is shorter than the declared length, which the server has already been told.
      // Returning 0 here would pass for a normal end and leave the server waiting for the rest.
      if (got == 0) {
        self->body_error_ = Error(fmt::format("request body file ended after {} of {} bytes",
                                              self->body_pos_, body.length_));
        return CURL_READFUNC_ABORT;
      }
      self->body_pos_ += got;
      return static_cast<size_t>(got);
    }
    case Body::Kind::kStream: {
      Result<size_t> got = (*body.reader_)(data, cap);
      if (!got.ok()) {
        self->body_error_ = got.error();
        return CURL_READFUNC_ABORT;
      }
      // Limits the count to the buffer's size, should the reader claim more than it was given room
      // for.
      size_t k = std::min(*got, cap);
      self->body_pos_ += static_cast<int64_t>(k);
      // The piece that goes past the declared length is refused whole, as the server would take
      // the extra bytes for the start of something else. An unknown length, below 0, is not
      // checked.
      if (body.length_ >= 0 && self->body_pos_ > body.length_) {
        self->body_error_ = Error("request body is longer than its declared length");
        return CURL_READFUNC_ABORT;
      }
      return k;
    }
  }
  return 0;
}

int Transfer::OnSeek(void* self_ptr, curl_off_t offset, int origin) {
  auto* self = static_cast<Transfer*>(self_ptr);
  // Only absolute positions within the body are taken, its very end included. Moving body_pos_ is
  // all it needs, since the bytes and file branches of OnRead work from that position.
  if (origin != SEEK_SET || !self->req_.body.rewindable() || offset < 0 ||
      offset > self->req_.body.length()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  self->body_pos_ = offset;
  return CURL_SEEKFUNC_OK;
}

int Transfer::OnProgress(void* self_ptr, curl_off_t, curl_off_t dlnow, curl_off_t,
                         curl_off_t ulnow) {
  auto* self = static_cast<Transfer*>(self_ptr);
  // A result other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK. Run sees that code
  // together with the finished context and reports a cancellation.
  if (self->ctx_->Done()) return 1;
  if (self->req_.on_progress) {
    Status st = self->req_.on_progress(dlnow, ulnow);
    if (!st.ok()) {
      self->handler_error_ = std::move(st).error();
      return 1;
    }
  }
  return 0;
}

// Runs one hop: checks the context and time limit, sets up the handle, drives it to its end and
// then sorts out which failure counts. The result is moved out of the object, so a Transfer is
// good for one Run.
Result<Transfer::Outcome> Transfer::Run(const Context& ctx,
                                        std::optional<base::SteadyTime> deadline) {
  // Setup and OnProgress use the context through this pointer, so it must be set before either
  // runs.
  ctx_ = &ctx;
  if (auto err = ctx.Err()) return FailWithCause(ErrorKind::kCanceled, *err);
  // The time the caller's deadline leaves this transfer, named when it ends
  // the transfer before an answer.
  std::optional<base::Duration> caller_budget;
  if (std::optional<base::SteadyTime> ends = ctx.Deadline()) {
    // Measured at the start of this hop, so after a redirect the message names the time that this
    // hop had.
    caller_budget = *ends - std::chrono::steady_clock::now();
  }
  const auto ended = [&](const Error& cause) {
    if (!caller_budget || !base::Is(cause, base::DeadlineExceeded())) {
      return FailWithCause(ErrorKind::kCanceled, cause);
    }
    // Half a second is added before cutting to whole seconds, which rounds to the nearest: 29.8 s
    // becomes 30.3 s and shows as 30 s, while 29.3 s becomes 29.8 s and shows as 29 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        *caller_budget + std::chrono::milliseconds(500));
    return Error::Of(TransportError{ErrorKind::kCanceled, 0, req_.method, RedactURL(req_.url),
                                    fmt::format("no answer within {} ({})",
                                                base::FormatDuration(seconds), cause.text())},
                     cause);
  };
  std::optional<base::Duration> time_left;
  if (deadline) {
    time_left = *deadline - std::chrono::steady_clock::now();
    if (*time_left <= base::Duration::zero()) {
      // The earlier hops can use up the whole limit. The next is then not started, and the error
      // looks like a timeout from libcurl itself.
      return Fail(ErrorKind::kTimeout, "time limit exceeded", CURLE_OPERATION_TIMEDOUT);
    }
  }
  if (Status st = Setup(time_left); !st.ok()) return std::move(st).error();

  CURLM* multi = detail::Curl().curl_multi_init();
  detail::Curl().curl_multi_add_handle(multi, easy_);
  // Shared with the callback below, which may still be running or about to run on another thread
  // when this function ends. Its copy keeps the Waker alive until then.
  auto waker = std::make_shared<Waker>();
  waker->multi = multi;
  auto unregister = ctx.AfterFunc([waker] { waker->Wake(); });

  CURLcode code = CURLE_OK;
  bool finished = false;
  for (;;) {
    int running = 0;
    CURLMcode mc = detail::Curl().curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      // Leaves the reason in errbuf_, where the branch for an unfinished transfer picks it up
      // below.
      std::snprintf(errbuf_, sizeof errbuf_, "%s", detail::Curl().curl_multi_strerror(mc));
      break;
    }
    if (running == 0) {
      int left = 0;
      // A running count of 0 says only that the transfer is over. Whether it worked is in the
      // message, without which finished stays false.
      while (CURLMsg* msg = detail::Curl().curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
          code = msg->data.result;
          finished = true;
        }
      }
      break;
    }
    // Looked at before each wait. If the context ends between this check and the poll, the wakeup
    // is remembered by the multi handle and the poll returns at once.
    if (ctx.Done()) break;
    // Returns on network activity, on a wakeup or after a second at most, so the loop also looks
    // at the context now and then without one.
    detail::Curl().curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  unregister();
  // Has to come before curl_multi_cleanup: a callback that has already started would otherwise
  // wake a destroyed handle. After this its Wake does nothing.
  waker->Clear();
  detail::Curl().curl_multi_remove_handle(multi, easy_);
  detail::Curl().curl_multi_cleanup(multi);

  // Returned as an error even when part of the answer has arrived, unlike the failures below,
  // which may end up in body_error.
  if (handler_error_) return *handler_error_;

  std::optional<Error> failure;
  // The order decides which reason is told. libcurl's code is often just a consequence, such as a
  // write error after a failed decode, so the causes recorded by the callbacks are tried before
  // its own text.
  if (!finished && ctx.Done()) {
    failure = ended(*ctx.Err());
  } else if (!finished) {
    failure = Fail(ErrorKind::kOther, errbuf_[0] ? errbuf_ : "transfer did not finish");
  } else if (code == CURLE_ABORTED_BY_CALLBACK && ctx.Done()) {
    failure = ended(*ctx.Err());
  } else if (body_error_) {
    failure = FailWithCause(ErrorKind::kOther, *body_error_);
  } else if (decode_error_) {
    failure = FailWithCause(ErrorKind::kOther, *decode_error_);
  } else if (code == CURLE_OK && gzip_ && gzip_->cut()) {
    // libcurl counts the transfer as complete here, so only the decoder can tell that the gzip
    // data broke off.
    failure = Fail(ErrorKind::kOther, "the answer's gzip stream ended before its end");
  } else if (code != CURLE_OK) {
    std::string reason = errbuf_[0] ? errbuf_ : detail::Curl().curl_easy_strerror(code);
    // libcurl's texts name hosts, not addresses; make sure nothing secret
    // that was part of the request can show.
    if (auto parts = detail::ParseURL(req_.url)) {
      ReplaceAll(reason, parts->query, "");
      ReplaceAll(reason, parts->userinfo, "");
    }
    ReplaceAll(reason, proxy_userinfo_, "");
    ErrorKind kind = ErrorKind::kOther;
    switch (code) {
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_SSL_CRL_BADFILE:
        // Only the first hop can prove that the service never saw the
        // request; a failed redirect comes after an answer.
        kind = hop_ == 0 ? ErrorKind::kNotSent : ErrorKind::kOther;
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT:
        kind = hop_ == 0 ? ErrorKind::kInvalid : ErrorKind::kOther;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        // libcurl uses this one code for the connect timeout and the overall limit, so NeverSent
        // gives false for both.
        kind = ErrorKind::kTimeout;
        break;
      default:
        break;
    }
    long os_errno = 0;
    // The system's error number is read for failed connects alone; other failures carry 0.
    if (code == CURLE_COULDNT_CONNECT) {
      detail::Curl().curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
    }
    failure = Fail(kind, std::move(reason), code, static_cast<int>(os_errno));
  }

  if (failure) {
    // Before the head is complete there is no answer to give, so the failure is the result. After
    // it, the caller gets status, headers and the body so far, with the failure in body_error. A
    // connection lost halfway through a 200 is thus a Response, not an error.
    if (!out_.head_complete) return *failure;
    out_.response.body_error = *failure;
  }
  if (out_.decision == Decision::kFollow) {
    char* location = nullptr;
    // libcurl has already resolved a relative Location against the request's address. The string
    // belongs to the easy handle, so it is copied before the destructor frees that.
    if (detail::Curl().curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location) {
      out_.location = location;
    }
  }
  out_.response.url = RedactURL(req_.url);
  return std::move(out_);
}

namespace {

// Takes the request by value because following a redirect rewrites its address, method, body and
// headers.
Result<Response> Exchange(const Context& ctx, const ClientOptions& opts, Request req,
                          const Client::StreamHandler* stream) {
  std::optional<base::SteadyTime> deadline;
  // Fixed once, outside the loop, so all hops share it: with a timeout of 30 s and 20 s spent on
  // the first hop, the second has 10 s. Zero or less means no limit here.
  if (opts.timeout > base::Duration::zero())
    deadline = std::chrono::steady_clock::now() + opts.timeout;
  for (int hop = 0;; ++hop) {
    Transfer transfer(opts, req, hop, stream);
    auto out = TAMSO_TRY(transfer.Run(ctx, deadline));
    if (out.decision == Decision::kTooMany) {
      return Error::Of(TransportError{ErrorKind::kTooManyRedirects, 0, req.method,
                                      RedactURL(req.url),
                                      fmt::format("stopped after {} redirects", kMaxRedirects)});
    }
    // A redirect whose target libcurl couldn't give is returned like a final answer.
    if (out.decision == Decision::kFinal || out.location.empty()) return std::move(out.response);

    auto from = detail::ParseURL(req.url);
    auto to = detail::ParseURL(out.location);
    if (!to || (to->host.empty() && (to->scheme == "http" || to->scheme == "https"))) {
      return Error::Of(TransportError{ErrorKind::kOther, 0, req.method, RedactURL(req.url),
                                      "failed to parse Location header"});
    }
    // Checked here so that the error tells of the redirect. Its kind is kOther, because a request
    // has been sent by now and NeverSent must not say otherwise.
    if (to->scheme != "http" && to->scheme != "https") {
      return Error::Of(TransportError{
          ErrorKind::kOther, 0, req.method, RedactURL(req.url),
          fmt::format("redirect to unsupported protocol scheme \"{}\"", to->scheme)});
    }
    int status = out.response.status;
    if ((status == 301 || status == 302 || status == 303) && req.method != "GET" &&
        req.method != "HEAD") {
      // A POST answered by 302 goes on as a GET without its payload. HEAD keeps its method, and
      // after 307 or 308 any method goes on with the same body or form.
      req.method = "GET";
      req.body = Body::None();
      req.form.clear();
    }
    // Credentials meant for one origin must not reach another. They are deleted from the request
    // itself, so they stay gone on later hops, even if one leads back to the first origin.
    if (!from || from->Origin() != to->Origin()) {
      for (const char* name : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) {
        req.headers.Del(name);
      }
    }
    // Changed last, so that the errors above name the address that sent the redirect.
    req.url = out.location;
  }
}

}  // namespace

Result<Response> Client::Do(const Context& ctx, Request req) const {
  // Without a handler, Deliver collects the body in the response. The caller must look at
  // body_error too, as a body that broke off still comes as a success here.
  return Exchange(ctx, opts_, std::move(req), nullptr);
}

Status Client::Stream(const Context& ctx, Request req, StreamHandler handler) const {
  auto resp = TAMSO_TRY(Exchange(ctx, opts_, std::move(req), &handler));
  // The handler may have been given part of the body by now, so a body cut short has to fail the
  // call. The status isn't judged: a 404 read to its end returns Ok, and the handler learns of it
  // through on_response.
  if (resp.body_error) return *resp.body_error;
  return base::Ok();
}

}  // namespace tamso::platform::http
