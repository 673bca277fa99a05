/*
 * Checks the text side of the HTTP server without sockets: finding the end of a request head,
 * parsing it, and serializing a response. FindHeadEnd and ParseRequestHead complement each other,
 * since the first finds where the head stops and the second refuses input that has no end or has
 * bytes after it. The response tests compare exact output, because framing and the refusal of
 * injected header lines depend on single bytes.
 */
#include "platform/httpserver/message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::platform::httpserver {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

TEST(HttpHeadEndTest, EndsAtTheFirstEmptyLineAfterTheRequestLine) {
  struct Row {
    std::string data;
    size_t end;
  };
  const size_t none = std::string::npos;
  // The end is the offset just past the empty line. The request line takes 14 bytes and its CRLF
  // 2, so an empty line directly after it ends at 18; with "Host: a" and its CRLF, 9 bytes more,
  // the end is 27. With bare line feeds the same head ends at 15 + 8 + 1 = 24.
  for (const Row& row : {
           Row{"", none},
           Row{"GET / HTTP/1.1\r\n", none},
           Row{"GET / HTTP/1.1\r\nHost: a\r\n", none},
           Row{"GET / HTTP/1.1\r\nHost: a\r\n\r", none},
           Row{"GET / HTTP/1.1\r\n\r\n", 18},
           Row{"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27},
           Row{"GET / HTTP/1.1\nHost: a\n\nbody", 24},
           Row{"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 22},  // empty lines before it belong to it
           Row{"\r\n\r\n", none},
       }) {
    SCOPED_TRACE(row.data);
    EXPECT_EQ(FindHeadEnd(row.data), row.end);
  }
}

TEST(HttpRequestHeadTest, ReadsTheRequestLineTargetAndHeaders) {
  auto req = ParseRequestHead(
      "\r\nPOST /a%20b/c+d?state=x%2By&token=t+1&token=second&flag&bad=%zz&semi;x=1&=v&e= "
      "HTTP/1.1\r\n"
      "Host: 127.0.0.1:3232\r\n"
      "X-Tamso-Cockpit-Token:   abc \t\r\n"
      "x-empty:\r\n"
      "Accept: one\r\n"
      "accept: two\r\n"
      "\r\n");
  ASSERT_TRUE(req.ok()) << req.error().text();
  EXPECT_EQ(req->method, "POST");
  // The target stays as sent, without decoding.
  EXPECT_EQ(req->target,
            "/a%20b/c+d?state=x%2By&token=t+1&token=second&flag&bad=%zz&semi;x=1&=v&e=");
  EXPECT_EQ(req->path, "/a b/c+d");  // "+" is a plus in a path
  EXPECT_EQ(req->raw_query, "state=x%2By&token=t+1&token=second&flag&bad=%zz&semi;x=1&=v&e=");
  EXPECT_EQ(req->version, "HTTP/1.1");
  // Parameters keep their order and their duplicates. In a query "+" becomes a space while %2B
  // becomes a plus. The pieces bad=%zz and semi;x=1 are dropped without failing the request, and
  // =v is kept under an empty name.
  EXPECT_THAT(req->params,
              ElementsAre(Pair("state", "x+y"), Pair("token", "t 1"), Pair("token", "second"),
                          Pair("flag", ""), Pair("", "v"), Pair("e", "")));
  EXPECT_EQ(req->Param("token"), "t 1");  // the first value
  EXPECT_TRUE(req->HasParam("flag"));
  EXPECT_FALSE(req->HasParam("bad"));
  EXPECT_EQ(req->Param("missing"), "");

  EXPECT_EQ(req->Header("host"), "127.0.0.1:3232");
  EXPECT_EQ(req->Header("x-tamso-cockpit-token"), "abc");
  // A header with no value still counts as present; Header alone cannot tell it from a missing
  // one.
  EXPECT_TRUE(req->HasHeader("X-EMPTY"));
  EXPECT_EQ(req->Header("X-Empty"), "");
  EXPECT_EQ(req->Header("ACCEPT"), "one");
  EXPECT_FALSE(req->HasHeader("Content-Length"));
  // Accept and accept stay two entries, and Header returns the first of them.
  EXPECT_EQ(req->headers.size(), 5u);
}

TEST(HttpRequestHeadTest, AcceptsBareLineFeedsAndHTTP10) {
  auto req = ParseRequestHead("GET /callback HTTP/1.0\nHost: x\n\n");
  ASSERT_TRUE(req.ok()) << req.error().text();
  EXPECT_EQ(req->version, "HTTP/1.0");
  EXPECT_EQ(req->path, "/callback");
  EXPECT_EQ(req->raw_query, "");
  EXPECT_TRUE(req->params.empty());
  EXPECT_EQ(req->Header("Host"), "x");
}

TEST(HttpRequestHeadTest, RefusesMalformedHeads) {
  // A bad escape in the path (/%zz) refuses the whole request, unlike one in the query. Bytes
  // after the empty line are refused too, so a caller must cut the data at the head's end first.
  // The row with a NUL gives its length, 16 + 9 + 4 = 29, or the string would stop at that byte.
  const std::vector<std::string> heads = {
      "",
      "\r\n\r\n",
      "GET / HTTP/1.1",  // no end
      "GET / HTTP/1.1\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\n",
      "GARBAGE\r\n\r\n",
      "GET /\r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1 \r\n\r\n",
      "GET /a b HTTP/1.1\r\n\r\n",
      "GET / HTTP/2.0\r\n\r\n",
      "GET / http/1.1\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",
      "GET http://example.com/ HTTP/1.1\r\n\r\n",
      "GET * HTTP/1.1\r\n\r\n",
      "GET /a#frag HTTP/1.1\r\n\r\n",
      "GET /%zz HTTP/1.1\r\n\r\n",
      "GET /\x80 HTTP/1.1\r\n\r\n",
      "GET /\rx HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost a\r\n\r\n",
      "GET / HTTP/1.1\r\nHost : a\r\n\r\n",
      "GET / HTTP/1.1\r\n: a\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n",
      std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29),
      "GET / HTTP/1.1\r\nHost: a\r\n\r\nextra",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    auto req = ParseRequestHead(head);
    // Must be an ASSERT, because the next line reads the error, which exists only when parsing
    // failed.
    ASSERT_FALSE(req.ok());
    EXPECT_THAT(req.error().text(), HasSubstr("malformed HTTP request: "));
  }
}

TEST(HttpRequestHeadTest, LimitsFieldCountAndHeadSize) {
  std::string head = "GET / HTTP/1.1\r\n";
  // Fills the head with exactly the permitted number of fields and leaves out the closing empty
  // line, so that the same text can be tested at the limit and one field above it.
  for (size_t i = 0; i < kMaxHeaderFields; ++i)
    head += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_TRUE(ParseRequestHead(head + "\r\n").ok());
  EXPECT_FALSE(ParseRequestHead(head + "X-One-More: v\r\n\r\n").ok());

  // The value alone has kMaxHeadBytes bytes, so the request line and field name push the head over
  // the limit.
  std::string big = "GET / HTTP/1.1\r\nX-Big: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n";
  EXPECT_FALSE(ParseRequestHead(big).ok());
}

TEST(HttpResponseTest, FramesTheAnswerAndClosesTheConnection) {
  Response res;
  res.status = 404;
  res.SetHeader("X-Content-Type-Options", "nosniff");
  res.SetContent("404 page not found\n", "text/plain; charset=utf-8");
  res.SetHeader("content-type", "text/html");  // replaces, whatever the case
  res.SetHeader("Content-Length", "1");        // framing stays the server's
  res.SetHeader("Connection", "keep-alive");
  // The replaced content type keeps its place but takes the new spelling. The Content-Length of 1
  // and the keep-alive set above do not appear: 19 is the size of the body, 18 characters and a
  // line feed.
  EXPECT_EQ(SerializeResponse(res, false),
            "HTTP/1.1 404 Not Found\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "content-type: text/html\r\n"
            "Content-Length: 19\r\n"
            "Connection: close\r\n"
            "\r\n"
            "404 page not found\n");
  // With true the body is left out, yet Content-Length still gives its size, as an answer to HEAD
  // needs.
  EXPECT_EQ(SerializeResponse(res, true),
            "HTTP/1.1 404 Not Found\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "content-type: text/html\r\n"
            "Content-Length: 19\r\n"
            "Connection: close\r\n"
            "\r\n");
}

// A header with a control character in its value, or a name that is not a token, is dropped whole
// instead of being cleaned. The entry put straight into headers shows that serializing checks
// again and does not rely on SetHeader.
TEST(HttpResponseTest, TextCannotAddHeaderLines) {
  Response res;
  res.status = 302;
  res.SetHeader("Location", "https://viewer.example/\r\nSet-Cookie: a=b");
  res.SetHeader("Bad\nName", "v");
  res.SetHeader("Bad Name", "v");
  res.SetHeader("X-Bell", "a\ab");
  res.SetHeader("X-Nul", std::string_view("a\0b", 3));
  res.headers.emplace_back("X-Direct", "a\r\nInjected: yes");  // set without SetHeader
  const std::string out = SerializeResponse(res, false);
  EXPECT_EQ(out, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(out, Not(HasSubstr("Set-Cookie")));
}

TEST(HttpResponseTest, StatusLines) {
  struct Row {
    int status;
    std::string line;
  };
  // A status without a known phrase, such as 599, keeps the space after the number. Values that do
  // not have three digits, 0 and 1000 here, turn into 500.
  for (const Row& row : {
           Row{200, "HTTP/1.1 200 OK\r\n"},
           Row{400, "HTTP/1.1 400 Bad Request\r\n"},
           Row{405, "HTTP/1.1 405 Method Not Allowed\r\n"},
           Row{409, "HTTP/1.1 409 Conflict\r\n"},
           Row{431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
           Row{599, "HTTP/1.1 599 \r\n"},
           Row{0, "HTTP/1.1 500 Internal Server Error\r\n"},
           Row{1000, "HTTP/1.1 500 Internal Server Error\r\n"},
       }) {
    Response res;
    res.status = row.status;
    EXPECT_EQ(SerializeResponse(res, false).substr(0, row.line.size()), row.line) << row.status;
  }
}

}  // namespace
}  // namespace tamso::platform::httpserver
