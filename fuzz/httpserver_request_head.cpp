// Feeds arbitrary bytes to what the loopback server reads from a client: the
// search for the end of the request head and its parse. A head that parses is
// written again from its parts and must parse to the same request; an answer
// that carries the request's texts as headers keeps its own framing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/httpserver/message.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "httpserver_request_head: %s\n", what);
  std::abort();
}

// Uses the target as received rather than path and raw_query, so the second parse has to split it
// again. Fields keep their order and any repeats, which the comparison of headers in Check relies
// on.
std::string Rebuilt(const tamso::platform::httpserver::Request& req) {
  std::string head = req.method + " " + req.target + " " + req.version + "\r\n";
  for (const auto& field : req.headers)
    head += field.first + ": " + field.second + "\r\n";
  return head + "\r\n";
}

void Check(std::string_view head) {
  using namespace tamso::platform::httpserver;
  auto req = ParseRequestHead(head);
  // Refusing a head is a valid outcome; the checks below bind only heads that parse.
  if (!req.ok()) return;
  if (req->method.empty() || req->target.empty() || req->target.front() != '/') {
    Broken("a parsed request lacks its request line");
  }
  if (req->headers.size() > kMaxHeaderFields) Broken("too many header fields");
  const std::string again_text = Rebuilt(*req);
  // FindHeadEnd gives the offset just past the blank line, so a field value that smuggled in a
  // line break pair would end the head early and show here.
  if (FindHeadEnd(again_text) != again_text.size()) Broken("a rebuilt head ends elsewhere");
  auto again = ParseRequestHead(again_text);
  if (!again.ok()) Broken("a rebuilt head does not parse");
  if (again->method != req->method || again->target != req->target || again->path != req->path ||
      again->raw_query != req->raw_query || again->version != req->version ||
      again->headers != req->headers || again->params != req->params) {
    Broken("a rebuilt head parses differently");
  }
  for (const auto& field : req->headers) {
    if (req->Header(field.first).empty() && !field.second.empty() && !req->HasHeader(field.first)) {
      Broken("a header is not found by its name");
    }
  }

  Response res;
  // Gives 0 to 699, so codes without a standard meaning are serialized too: a head of 1404 bytes
  // gives 4.
  res.status = static_cast<int>(head.size() % 700);
  for (const auto& field : req->headers)
    res.SetHeader(field.first, field.second);
  // Request fields and parameters may themselves be named Connection or Content-Length; the last
  // check demands the serializer's own values regardless, for HEAD as well.
  res.SetHeader("Location", req->path);
  for (const auto& param : req->params)
    res.SetHeader(param.first, param.second);
  res.SetContent(req->target, req->Param("type"));
  const std::string out = SerializeResponse(res, req->method == "HEAD");
  const size_t end = FindHeadEnd(out);
  if (end == std::string::npos) Broken("an answer has no end of head");
  // Swaps the status line for a request line so the request parser can read the answer's headers.
  // With "HTTP/1.1 200 OK\r\n" the line feed is at 16, so the copy starts at 17 and runs end - 17
  // bytes, blank line included.
  auto answer = ParseRequestHead("GET / HTTP/1.1\r\n" +
                                 out.substr(out.find('\n') + 1, end - out.find('\n') - 1));
  if (!answer.ok()) Broken("an answer's headers do not read back");
  if (answer->Header("Connection") != "close" ||
      answer->Header("Content-Length") != std::to_string(req->target.size())) {
    Broken("an answer lost its framing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t end = tamso::platform::httpserver::FindHeadEnd(bytes);
  if (end != std::string_view::npos) {
    // substr would silently clamp an end that is too large, hiding the error.
    if (end > bytes.size()) Broken("the head ends past the input");
    Check(bytes.substr(0, end));
  }
  // The whole input goes in as well, so the parser also meets text with no blank line or with
  // bytes after it.
  Check(bytes);
  return 0;
}
