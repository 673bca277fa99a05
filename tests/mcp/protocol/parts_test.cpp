// The protocol layer's parts: the bounded line reader, the writer, the
// message parser and the schema check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/json/value.h"
#include "mcp/protocol/line_reader.h"
#include "mcp/protocol/message.h"
#include "mcp/protocol/message_writer.h"
#include "mcp/protocol/schema_check.h"

namespace tamso::mcp::protocol {
namespace {

namespace json = base::json;

// Owns both ends of a pipe and closes them when it goes out of scope, so a thread that writes
// through it must be joined before then.
struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    ::close(read_fd);
    // Does nothing when the test has closed this end already, so a descriptor number reused since
    // then is not closed by mistake.
    CloseWrite();
  }
  // Reads what is left until the writer closes, so a writer blocked on a
  // full pipe finishes and can be joined after a reader stopped early.
  void Drain() {
    char buf[65536];
    // Ends on 0, when the write end is closed, or on an error. While the write end stays open it
    // blocks, so the writer has to call CloseWrite.
    while (::read(read_fd, buf, sizeof buf) > 0) {
    }
  }
  void Write(const std::string& s) {
    // One write may take fewer bytes than asked, so the loop goes on where the last one stopped.
    // An error ends it quietly, and the test notices by what the reader lacks.
    for (size_t done = 0; done < s.size();) {
      ssize_t n = ::write(write_fd, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void CloseWrite() {
    if (write_fd >= 0) ::close(write_fd);
    // The -1 marks the end as closed and makes a second call harmless.
    write_fd = -1;
  }
  int read_fd, write_fd;
};

// Covers a line ending in CR LF, an empty line between two newlines and a last line without a
// newline. The x's and y's form one line of 200 bytes over a limit of 64, reported once although
// it arrives in two writes.
TEST(McpLineReader, SplitsLinesSkipsTooLongOnesAndEnds) {
  Pipe pipe;
  std::thread writer([&] {
    pipe.Write("one\r\ntwo\n");
    pipe.Write(std::string(100, 'x'));  // too long, spread over writes
    pipe.Write(std::string(100, 'y') + "\nthree\n\nlast");
    pipe.CloseWrite();
  });
  LineReader reader(pipe.read_fd, 64);
  std::vector<std::string> got;
  std::string line;
  for (;;) {
    // The -1 means there is no wake descriptor, so only input or its end finishes the wait.
    auto s = reader.Next(line, -1);
    if (s == LineReader::Status::kEnd) break;
    // Not ASSERT: the writer thread must be joined before the test returns.
    EXPECT_NE(s, LineReader::Status::kError);
    if (s == LineReader::Status::kError) break;
    // For a line that is too long only the status is noted; what the string then holds is not
    // checked.
    got.push_back(s == LineReader::Status::kTooLong ? "<too long>" : line);
  }
  // No Drain is needed after an early break: the writer sends about 220 bytes in all, which the
  // pipe holds without a reader.
  writer.join();
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "<too long>", "three", "", "last"}));
}

TEST(McpLineReader, LinesAcrossManyReadsAndManyLinesInOneComeWhole) {
  Pipe pipe;
  const std::string big(300 * 1024, 'b');  // several reads' worth
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += "line " + std::to_string(i) + "\n";
  std::thread writer([&] {
    pipe.Write(big.substr(0, 1000));
    // The long line's first 1000 bytes went ahead on their own, so it has to be put together from
    // several reads, while the short lines after it arrive many to a read.
    pipe.Write(big.substr(1000) + "\n" + many + "tail");
    pipe.CloseWrite();
  });
  // No limit is passed, so the default one has to let a line of 300 KiB through.
  LineReader reader(pipe.read_fd);
  std::vector<std::string> got;
  std::string line;
  for (;;) {
    auto s = reader.Next(line, -1);
    if (s == LineReader::Status::kEnd) break;
    // Not ASSERT: the writer thread must be joined before the test returns.
    EXPECT_EQ(s, LineReader::Status::kLine);
    if (s != LineReader::Status::kLine) break;
    got.push_back(line);
  }
  // After an early break the writer may be blocked on a full pipe, and the join below would then
  // wait forever.
  pipe.Drain();
  writer.join();
  // One long line, 2000 short ones and the tail make 2002, so "line i" sits at index i + 1.
  // ASSERT, as the checks below index into the list; the thread is already joined.
  ASSERT_EQ(got.size(), 2002u);
  EXPECT_EQ(got.front(), big);
  EXPECT_EQ(got[1], "line 0");
  EXPECT_EQ(got[2000], "line 1999");
  EXPECT_EQ(got.back(), "tail");
}

TEST(McpMessageWriter, ALargeAnswerGoesIntoThePipeWholeWithoutAReader) {
#ifdef F_SETPIPE_SZ
  {
    // Widening is best-effort: a system that refuses 1 MiB leaves it undone.
    Pipe probe;
    // Tried on a pipe of its own, so that the size found on the tested pipe is the writer's doing
    // and not this probe's.
    if (::fcntl(probe.write_fd, F_SETPIPE_SZ, 1 << 20) < 0)
      GTEST_SKIP() << "the system refuses a 1 MiB pipe";
  }
#else
  GTEST_SKIP() << "pipes are not widened on this system";
#endif
  Pipe pipe;
  // Constructing the writer is what must widen the pipe: the size is checked before anything is
  // written.
  MessageWriter writer(pipe.write_fd);
  // Larger than a pipe holds by default; were the pipe not widened, the
  // write would wait for a reader that never comes.
  ASSERT_GE(::fcntl(pipe.write_fd, F_GETPIPE_SZ), 1 << 20);
  // 600 KiB is more than the usual 64 KiB of a Linux pipe and less than the 1 MiB asked for.
  const std::string answer(600 * 1024, 'a');
  // The same thread reads only after this returns, so the whole line and its newline must fit in
  // the pipe.
  ASSERT_TRUE(writer.WriteLine(answer));
  // Without this the read loop below would never get its 0 and would hang.
  pipe.CloseWrite();
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = ::read(pipe.read_fd, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, answer + "\n");
}

TEST(McpLineReader, AWakeDescriptorStopsTheWait) {
  Pipe pipe;
  int wake = ::eventfd(0, EFD_CLOEXEC);
  uint64_t one = 1;
  // An eventfd with a count above zero is readable, so the wake is pending before Next is called.
  // The pipe stays open and empty, which leaves the wake as the one thing that can end the wait.
  ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  LineReader reader(pipe.read_fd);
  std::string line;
  EXPECT_EQ(reader.Next(line, wake), LineReader::Status::kWoken);
  ::close(wake);
}

TEST(McpMessage, ParsesRequestsNotificationsAndResponses) {
  ParsedLine r =
      ParseMessage(R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"x"}})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.message.kind, Message::Kind::kRequest);
  EXPECT_EQ(r.message.id, "a");
  EXPECT_EQ(r.message.method, "tools/call");
  EXPECT_EQ(r.message.params["name"], "x");
  // The key keeps the quotes of a string id, while the number 3 below gives a bare 3, so the ids
  // "3" and 3 do not collide.
  EXPECT_EQ(IdKey(r.message.id), "\"a\"");

  ParsedLine n = ParseMessage(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.message.kind, Message::Kind::kNotification);
  // Left out params read as null, not as an empty object.
  EXPECT_TRUE(n.message.params.is_null());

  ParsedLine resp = ParseMessage(R"({"jsonrpc":"2.0","id":3,"result":{}})");
  ASSERT_TRUE(resp.ok);
  EXPECT_EQ(resp.message.kind, Message::Kind::kResponse);
  EXPECT_EQ(IdKey(resp.message.id), "3");

  // The client's error about a line of ours it could not read: a response,
  // which nothing answers.
  ParsedLine unread =
      ParseMessage(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"x"}})");
  ASSERT_TRUE(unread.ok);
  EXPECT_EQ(unread.message.kind, Message::Kind::kResponse);
}

TEST(McpMessage, RefusesWhatIsNotAMessage) {
  struct Case {
    std::string line;
    int code;
    // The id the error answer carries; null where the line has no id that can be used.
    json::OrderedValue id;
  };
  // Text that is not JSON gives kParseError, JSON that is no valid message gives kInvalidRequest.
  // An id of 1.5 or [1] is not echoed. After an out-of-range number the id is recovered only from
  // a request that is otherwise whole: 7 comes back from the complete line, but null from the last
  // one, which lacks its closing brace, and null from the response with id 4.
  const Case cases[] = {
      {"", kParseError, nullptr},
      {"{", kParseError, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"method":"x"} trailing)", kParseError, nullptr},
      {"[]", kInvalidRequest, nullptr},
      {"42", kInvalidRequest, nullptr},
      {R"({"id":1,"method":"x"})", kInvalidRequest, 1},
      {R"({"jsonrpc":"2.0","id":1})", kInvalidRequest, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", kInvalidRequest, 1},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"x"})", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":[1],"method":"x"})", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":"q","method":"x","params":3})", kInvalidRequest, "q"},
      // A null id makes a request, not a notification: it is answered.
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":null,"method":"tools/call","params":{}})", kInvalidRequest,
       nullptr},
      {R"({"jsonrpc":"2.0","result":{}})", kInvalidRequest, nullptr},
      // A number beyond the reader's range: the request's id is still answered.
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"n":1e400}})", kParseError, 7},
      {R"({"jsonrpc":"2.0","method":"tools/call","id":"s","params":[-1e400]})", kParseError, "s"},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"x","params":{"n":1e400}})",
       kParseError, json::OrderedValue(18446744073709551615ull)},
      {R"({"jsonrpc":"2.0","id":1e400,"method":"x"})", kParseError, nullptr},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"x","params":{"n":1e400}})", kParseError, nullptr},
      {R"({"jsonrpc":"2.0","method":"notifications/x","params":{"n":1e400}})", kParseError,
       nullptr},
      {R"({"jsonrpc":"2.0","id":4,"result":{"n":1e400}})", kParseError, nullptr},
      {R"({"jsonrpc":"2.0","id":7,"method":"x","params":{"n":1e400})", kParseError, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedLine p = ParseMessage(c.line);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.failure.error.code, c.code);
    EXPECT_EQ(p.failure.id, c.id);
  }
}

TEST(McpSchemaCheck, TheKeywordsOfRecordSchemas) {
  const json::OrderedValue schema = json::ParseOrdered(R"({
    "type":"object",
    "properties":{
      "s":{"type":"string"},
      "n":{"type":["integer","null"]},
      "f":{"type":"number"},
      "e":{"enum":["a","b"]},
      "list":{"type":"array","items":{"type":"object","properties":{"k":{"type":"boolean"}},
                                      "required":["k"],"additionalProperties":false}},
      "map":{"type":"object","additionalProperties":{"type":"integer"}},
      "any":{},
      "either":{"anyOf":[{"type":"string"},{"type":"null"}]}
    },
    "required":["s"],
    "additionalProperties":false})")
                                        .value();
  struct Case {
    std::string value;
    std::string error;  // "" : valid
  };
  // An integer is judged by value, so 2.0 passes and 1.5 does not, and an empty string still
  // counts as present. Paths in the errors are JSON Pointers: list items count from 0, and the
  // slash in the key "a/b" is written ~1.
  const Case cases[] = {
      {R"({"s":""})", ""},
      {R"({"s":"x","n":null,"f":1,"e":"b","list":[{"k":true}],"map":{"a":1},"any":[{}],"either":null})",
       ""},
      {R"({"s":"x","n":2.0,"f":1.5})", ""},
      {R"({})", R"(root: required: missing properties: ["s"])"},
      {R"({"s":1})", R"(/s: type: 1 has type "integer", want "string")"},
      {R"({"s":"x","n":1.5})", R"(/n: type: 1.5 has type "number", want ["integer","null"])"},
      {R"({"s":"x","e":"c"})", R"(/e: enum: "c" does not equal any of ["a","b"])"},
      {R"({"s":"x","list":[{"k":true},{}]})", R"(/list/1: required: missing properties: ["k"])"},
      {R"({"s":"x","list":[{"k":true,"z":1}]})",
       R"(/list/0: additionalProperties: unexpected property "z")"},
      {R"({"s":"x","map":{"a/b":"1"}})",
       R"(/map/a~1b: type: "1" has type "string", want "integer")"},
      {R"({"s":"x","either":3})", R"(/either: anyOf: 3 matches none of the schemas)"},
      {R"({"s":"x","extra":true})", R"(root: additionalProperties: unexpected property "extra")"},
      {R"(null)", R"(root: type: null has type "null", want "object")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    base::Status s = CheckSchema(schema, json::ParseOrdered(c.value).value());
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().text();
    } else {
      // ASSERT, because a status that is ok has no error to read on the next line.
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().text(), c.error);
    }
  }
}

TEST(McpSchemaCheck, DefaultsFillAbsentPropertiesAtEveryLevel) {
  const json::OrderedValue schema = json::ParseOrdered(R"({"type":"object","properties":{
      "a":{"type":"integer","default":1},
      "b":{"type":"string","default":"x"},
      "inner":{"type":"object","properties":{"c":{"default":[true]}}},
      "items":{"type":"array","items":{"type":"object","properties":{"d":{"default":0}}}}}})")
                                        .value();
  json::OrderedValue v =
      json::ParseOrdered(R"({"b":"given","inner":{},"items":[{},{"d":5}]})").value();
  // Changes the value in place. The missing "a" becomes 1 and the given "b" stays; the empty inner
  // object gains "c", and of the two items only the first gets "d" as 0, the second keeping its 5.
  ApplyDefaults(schema, v);
  EXPECT_EQ(
      v, json::ParseOrdered(R"({"b":"given","inner":{"c":[true]},"items":[{"d":0},{"d":5}],"a":1})")
             .value());
}

}  // namespace
}  // namespace tamso::mcp::protocol
