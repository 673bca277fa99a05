// Whole paths through the stand-in relay's public front door: curl and a
// websocket client on the device's side, the program in the middle, a local
// HTTP server or a python websockets echo server as the dev server; and a
// python relay that speaks the envelope protocol on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "hotreload/python_peer.h"
#include "hotreload/relay_fixture.h"
#include "platform/ws/ws.h"
#include "support/curl.h"
#include "support/free_port.h"
#include "support/temp_dirs.h"

namespace tamso::hotreload {
namespace {

using ::testing::HasSubstr;
using testing::PythonPeer;
namespace ws = platform::ws;

// The whole chain for one test: service, relay, client and a started backend that forwards to the
// given port. The service is declared first because the relay and the client are built from it.
// The backend is declared last, so it is destroyed first, while the service and relay it talks to
// still exist.
struct Through {
  explicit Through(int port, harness::FakeRelay::Options opts = {})
      : relay(svc, opts), client(svc.url(), "key") {
    auto services = testing::ServicesOf(client);
    backend = NewRelayTunnelBackend(&services, "metro", testing::FastSettings());
    auto url = backend->Start(base::Background(), port);
    EXPECT_TRUE(url.ok()) << (url.ok() ? "" : url.error().text());
    // The public URL exists before the program's socket does, so without this wait a test's first
    // request could reach a relay with nobody behind it.
    EXPECT_TRUE(relay.WaitForConnection());
  }
  harness::FakeService svc;
  harness::FakeRelay relay;
  api::Client client;
  std::unique_ptr<RelayTunnelBackend> backend;
};

TEST(RelayFrontDoorTest, CurlReachesTheLocalServerWithStreamedBodiesAndCredits) {
  testing::LocalDevServer dev;
  // A window of four is far smaller than the large answer below. With pieces of at most 32768
  // bytes, 3000000 bytes need at least 92 of them, so the download completes only if credits keep
  // flowing.
  Through t(dev.port(), harness::FakeRelay::Options{.response_window = 4});
  auto hello = harness::Curl({t.relay.front_url() + "/hello"});
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(hello.body, "hello from metro");

  auto big = harness::Curl({t.relay.front_url() + "/big?n=3000000"});
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body.size(), 3000000u);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text. The size
  // check above gives the readable hint.
  EXPECT_TRUE(big.body == testing::Pattern(3000000));

  auto chunked = harness::Curl({t.relay.front_url() + "/stream?n=50000"});
  EXPECT_EQ(chunked.body, testing::Pattern(50000));

  // 1 << 20 is 1048576 bytes, the count the echo route must report. curl reads the upload from its
  // standard input through "@-".
  std::string upload = testing::Pattern(1 << 20);
  auto echoed =
      harness::Curl({"--data-binary", "@-", "-H", "Content-Type: application/octet-stream",
                     t.relay.front_url() + "/echo"},
                    upload);
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(echoed.Header("X-Body-Bytes"), "1048576");
  EXPECT_TRUE(echoed.body == upload);
}

// An answer without a length (the program drops it) goes to the device
// chunked: whole chunks, each with its size, the last one empty, on a
// connection that serves the next request.
TEST(RelayFrontDoorTest, AnswersWithoutALengthAreWellFormedChunks) {
  testing::LocalDevServer dev;
  Through t(dev.port(), harness::FakeRelay::Options{.response_window = 4});
  // With --raw curl hands over the chunk sizes and line ends undecoded, so the framing itself can
  // be checked here.
  auto raw = harness::Curl({"--raw", t.relay.front_url() + "/big?n=300000"});
  EXPECT_EQ(raw.Header("Transfer-Encoding"), "chunked");
  std::string decoded, rest = raw.body;
  bool last = false;
  // Each round takes one chunk off the front of rest: a hexadecimal size line, the data and a
  // closing CRLF. For "5\r\nhello\r\n" line_end is 1, the size is 5, and 1 + 2 + 5 + 2 = 10
  // characters are erased. The ASSERTs leave the test on bad framing, before substr or stoul could
  // throw.
  while (!last) {
    const size_t line_end = rest.find("\r\n");
    ASSERT_NE(line_end, std::string::npos) << "a chunk without its size line";
    const std::string size_line = rest.substr(0, line_end);
    ASSERT_FALSE(size_line.empty());
    // Only lower-case hex digits pass, so a chunk extension or a stray blank in the size line
    // fails here.
    ASSERT_EQ(size_line.find_first_not_of("0123456789abcdef"), std::string::npos) << size_line;
    const size_t size = std::stoul(size_line, nullptr, 16);
    // Covers the data and the CRLF after it. For the last chunk, "0\r\n\r\n", that is 1 + 2 + 0 +
    // 2 = 5 characters.
    ASSERT_GE(rest.size(), line_end + 2 + size + 2);
    decoded += rest.substr(line_end + 2, size);
    EXPECT_EQ(rest.substr(line_end + 2 + size, 2), "\r\n");
    rest.erase(0, line_end + 2 + size + 2);
    last = size == 0;
  }
  // Bytes left over after the empty chunk would be taken for the start of the next answer on a
  // reused connection.
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(decoded == testing::Pattern(300000));

  // The first answer to the harness's file, the second to nowhere, on one
  // connection.
  auto twice = harness::Curl({"-v", "-o", "/dev/null", t.relay.front_url() + "/big?n=100000",
                              t.relay.front_url() + "/stream?n=5000"});
  EXPECT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_TRUE(twice.body == testing::Pattern(100000));
  // curl reports the reuse in its verbose output, hence -v above. A wrongly framed first answer
  // would force a second connection or make curl fail.
  EXPECT_THAT(twice.err, HasSubstr("Re-using existing connection"));
}

// With a window of two, each piece of the answer after the second waits for
// its credit. Before each check, a ping's pong shows that the relay has
// read everything the program wrote before it, so a piece sent without its
// credit is counted by then.
TEST(RelayFrontDoorTest, WithheldCreditsStallTheAnswer) {
  testing::LocalDevServer dev;
  // Without automatic credits the relay gives out just what GrantCredits sends below, which puts
  // the pace of the answer in the test's hands.
  Through t(dev.port(), harness::FakeRelay::Options{.response_window = 2, .auto_credit = false});
  std::atomic<bool> done{false};
  // Joined on every way out, a failed assertion among them.
  std::jthread fetch([&] {
    // The time limit also bounds the join: if the test returns early and no more credits come,
    // curl gives up after 20 seconds. The thread is declared after the relay, so it is joined
    // while the relay still exists.
    auto r = harness::Curl({"--max-time", "20", t.relay.front_url() + "/big?n=200000"});
    EXPECT_EQ(r.body, testing::Pattern(200000));
    done = true;
  });
  // Waits until the window is used up, so the loop starts from a stalled answer. The stream of
  // this first request has the id "s1".
  ASSERT_TRUE(t.relay.WaitForBodyPieces("s1", 2));
  size_t granted = 0;  // credits beyond the window
  size_t pongs = t.relay.pongs();
  // 200000 bytes take at least seven pieces of up to 32768, so at least five have to wait for a
  // credit. The loop ends when curl has the whole body, or has given up and failed its own
  // comparison.
  while (!done) {
    ASSERT_TRUE(t.relay.Send({{"kind", "ping"}}));
    ASSERT_TRUE(t.relay.WaitForPongs(++pongs));
    const size_t pieces = t.relay.BodyPieces("s1");
    // At most rather than exactly, because the program may not yet have sent the piece that the
    // latest credit allows.
    ASSERT_LE(pieces, 2 + granted) << "a piece went out without its credit";
    // One credit per piece received, as a relay grants them.
    if (pieces == 2 + granted) {
      // Granted just when the previous credits are spent, so credits never pile up and the bound
      // above stays tight. With granted at 3, the next credit waits for the fifth piece.
      t.relay.GrantCredits("s1", 1);
      ++granted;
    }
  }
}

TEST(RelayFrontDoorTest, StreamErrorBecomesBadGateway) {
  // Nothing listens on this port, so the program's local request fails and it sends a stream error
  // in place of a response start. The relay can then still choose the status.
  Through t(harness::FreeLoopbackPort());
  auto r = harness::Curl({t.relay.front_url() + "/index.bundle?platform=ios"});
  EXPECT_EQ(r.status, 502);
  EXPECT_THAT(r.body, HasSubstr("local dev server request failed: "));
}

TEST(RelayFrontDoorTest, PingsAndMalformedFramesOnTheBridgedSocket) {
  testing::LocalDevServer dev;
  Through t(dev.port());
  // JSON cut off in the middle. The two pongs and the request that follow show that such a frame
  // costs neither the socket nor later streams.
  t.relay.SendRaw("{\"kind\":");
  t.relay.Send({{"kind", "ping"}});
  t.relay.Send({{"kind", "ping"}});
  EXPECT_TRUE(t.relay.WaitForPongs(2));
  EXPECT_EQ(harness::Curl({t.relay.front_url() + "/hello"}).body, "hello from metro");
}

// The stand-in reads a body piece of the compact form the program writes
// without a document, and every other form of it (members spaced out or in
// another order, escapes in the base64) through the JSON parser: the client
// gets the same bytes either way.
TEST(RelayFrontDoorTest, BodyPiecesOfEveryJsonFormReachTheClient) {
  // There is no backend in this test: it dials the relay's socket itself and plays the program,
  // which lets it choose the exact text of each frame.
  harness::FakeService svc;
  harness::FakeRelay relay(svc, harness::FakeRelay::Options{.response_window = 8});
  auto dialed = ws::Conn::Dial(base::Background(), relay.socket().url("/relay/r1"));
  ASSERT_TRUE(dialed.ok()) << dialed.error().text();
  std::unique_ptr<ws::Conn> conn = std::move(dialed).value();
  ASSERT_TRUE(relay.WaitForConnection());

  // Written by the client thread and read after its join. It is declared before the thread so that
  // it outlives it on an early return.
  std::string got;
  // Joined on every way out, a failed assertion among them.
  std::jthread client([&] { got = harness::Curl({relay.front_url() + "/forms"}).body; });
  std::string id;
  // Reads the request the relay forwards for curl. The start envelope brings the stream id that
  // the answer must carry, and the end envelope shows that the request is complete.
  for (;;) {
    auto msg = conn->Read(base::Background());
    ASSERT_TRUE(msg.ok()) << msg.error().text();
    auto env = nlohmann::json::parse(msg->data);
    if (env["kind"] == "http.request.start") id = env["stream_id"];
    if (env["kind"] == "http.request.end") break;
  }
  ASSERT_FALSE(id.empty());
  // The id is pasted into the frames as a ready-quoted JSON string, which works as long as it
  // holds nothing that JSON must escape.
  const std::string q = "\"" + id + "\"";
  const std::vector<std::string> frames = {
      R"({"kind":"http.response.start","stream_id":)" + q +
          R"(,"status":200,"headers":{"Content-Type":["text/plain"]}})",
      // "compact,"
      R"({"kind":"http.response.body","stream_id":)" + q + R"(,"body_chunk_b64":"Y29tcGFjdCw="})",
      // FF FE FD: "//79", its slashes escaped
      R"({"kind":"http.response.body","stream_id":)" + q + R"(,"body_chunk_b64":"\/\/79"})",
      // "spaced,"
      R"( { "body_chunk_b64" : "c3BhY2VkLA==" , "stream_id" : )" + q +
          R"( , "kind" : "http.response.body" } )",
      // "ABC" as "QUJD", its first letter escaped
      R"({"kind":"http.response.body","stream_id":)" + q + R"(,"body_chunk_b64":"\u0051UJD"})",
      R"({"kind":"http.response.end","stream_id":)" + q + "}",
  };
  // Order matters: the body pieces are joined as they come, and the expected text below is their
  // concatenation in this order.
  for (const std::string& frame : frames)
    ASSERT_TRUE(conn->Write(base::Background(), ws::MessageType::kText, frame).ok()) << frame;
  // The answer is complete once curl returns, and joining first keeps the read of got from racing
  // with the thread's write.
  client.join();
  EXPECT_EQ(got, "compact,\xFF\xFE\xFDspaced,ABC");
  // Four body frames were sent. The count shows that pieces read by the parser are counted like
  // those in compact form.
  EXPECT_EQ(relay.BodyPieces(id), 4u);
  (void)conn->Close(ws::kCloseNormal, "");
}

// The script talks to the test through its standard output: first the port it was given, then
// "open" with the path and "closed" with the code for each connection. It flushes each line, since
// output to a pipe is otherwise held back and the test would wait for it. The message "bye" makes
// the server start the close with 1001; other messages are echoed in their own type.
constexpr const char* kEchoServer = R"PY(
import asyncio, sys, websockets

async def handler(ws, path):
    print("open " + path, flush=True)
    try:
        async for msg in ws:
            if msg == "bye":
                await ws.close(1001, "going away")
                break
            await ws.send(msg)
    except websockets.ConnectionClosed:
        pass
    print("closed %s" % ws.close_code, flush=True)

async def main():
    async with websockets.serve(handler, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

asyncio.run(main())
)PY";

// A python echo server with the whole relay chain in front of it. The chain is built in the
// constructor's body, not in the initializer list, because its port is known only after the script
// has printed it.
struct EchoThrough {
  EchoThrough() : echo(kEchoServer) {
    auto port = echo.Line();
    EXPECT_TRUE(port);
    // If no port came, the failure is already recorded and 0 is passed on, so that an empty
    // optional is not dereferenced.
    through = std::make_unique<Through>(port ? std::stoi(*port) : 0);
  }
  // Connects as a device to the relay's public side. A failed dial is recorded here and gives
  // null, which callers must check before use.
  std::unique_ptr<ws::Conn> Dial(const std::string& path) {
    auto conn = ws::Conn::Dial(base::Background(), through->relay.front_ws_url(path));
    EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.error().text());
    return conn.ok() ? std::move(conn).value() : nullptr;
  }
  PythonPeer echo;
  std::unique_ptr<Through> through;
};

TEST(RelayFrontDoorTest, WebSocketEchoThroughTheRelay) {
  if (!PythonPeer::Available())
    GTEST_SKIP() << "python3-websockets is not installed (scripts/setup --tests)";
  EchoThrough e;
  auto device = e.Dial("/message?role=device");
  ASSERT_TRUE(device);
  // The path reaches the dev server with its query string intact.
  EXPECT_EQ(e.echo.Line(), "open /message?role=device");
  ASSERT_TRUE(device->Write(base::Background(), ws::MessageType::kText, "{\"hello\":1}").ok());
  auto text = device->Read(base::Background());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->data, "{\"hello\":1}");
  // The length is given because the first byte is zero; without it the string would be empty.
  std::string bytes("\x00\xfe\x01", 3);
  ASSERT_TRUE(device->Write(base::Background(), ws::MessageType::kBinary, bytes).ok());
  auto bin = device->Read(base::Background());
  ASSERT_TRUE(bin.ok());
  EXPECT_EQ(bin->type, ws::MessageType::kBinary);
  EXPECT_EQ(bin->data, bytes);

  // The dev server closes with 1001: the device sees 1001.
  ASSERT_TRUE(device->Write(base::Background(), ws::MessageType::kText, "bye").ok());
  // The close frame surfaces as a failed read, whose error carries the code.
  auto end = device->Read(base::Background());
  ASSERT_FALSE(end.ok());
  const auto* close = end.error().payload<ws::CloseError>();
  ASSERT_TRUE(close) << end.error().text();
  EXPECT_EQ(close->code, 1001);
  EXPECT_EQ(e.echo.Line(), "closed 1001");
}

TEST(RelayFrontDoorTest, DeviceCloseCodesReachTheDevServer) {
  if (!PythonPeer::Available())
    GTEST_SKIP() << "python3-websockets is not installed (scripts/setup --tests)";
  EchoThrough e;
  // One server serves all three rounds, each with a new connection. Code 0 stands for a close
  // frame without a code, which the python side reports as 1005, so the missing code must travel
  // the whole way without turning into 1000.
  for (auto [code, seen] : {std::pair{1000, "closed 1000"}, std::pair{1001, "closed 1001"},
                            std::pair{0, "closed 1005"}}) {
    auto device = e.Dial("/hot");
    ASSERT_TRUE(device);
    EXPECT_EQ(e.echo.Line(), "open /hot");
    (void)device->Close(code, "", std::chrono::seconds(2));
    EXPECT_EQ(e.echo.Line(), seen) << "device close code " << code;
  }
}

TEST(RelayFrontDoorTest, RefusedLocalWebSocketIsBadGateway) {
  // The relay has to hold back the device's handshake until the local connection is decided. Had
  // it accepted the upgrade first, the device would see a close and not an HTTP status.
  Through t(harness::FreeLoopbackPort());
  auto conn = ws::Conn::Dial(base::Background(), t.relay.front_ws_url("/hot"));
  ASSERT_FALSE(conn.ok());
  const auto* hs = base::As<ws::HandshakeError>(conn.error());
  ASSERT_TRUE(hs) << conn.error().text();
  EXPECT_EQ(hs->status, 502);
}

constexpr const char* kPythonRelay = R"PY(
import asyncio, base64, json, sys, websockets

async def expect(ws, pred):
    while True:
        env = json.loads(await asyncio.wait_for(ws.recv(), 10))
        if pred(env):
            return env

async def relay(ws, path):
    try:
        assert ws.request_headers["User-Agent"] == "tamso-cli-relay", ws.request_headers
        assert ws.request_headers["Authorization"] == "Bearer py-token"
        await ws.send(json.dumps({"kind": "ping"}))
        assert await expect(ws, lambda e: True) == {"kind": "pong"}
        await ws.send("not json at all")
        await ws.send(json.dumps({"kind": "http.request.start", "stream_id": "p1", "method": "POST",
                                  "path": "/echo", "response_window": 1,
                                  "headers": {"Content-Type": ["text/plain"]}}))
        for part in (b"first ", b"second"):
            await ws.send(json.dumps({"kind": "http.request.body", "stream_id": "p1",
                                      "body_chunk_b64": base64.b64encode(part).decode()}))
        await ws.send(json.dumps({"kind": "http.request.end", "stream_id": "p1"}))
        start = await expect(ws, lambda e: e.get("stream_id") == "p1")
        assert start["kind"] == "http.response.start" and start["status"] == 200, start
        assert "Transfer-Encoding" not in start["headers"], start
        body = b""
        while True:
            env = await expect(ws, lambda e: e.get("stream_id") == "p1")
            if env["kind"] == "http.response.end":
                break
            assert env["kind"] == "http.response.body", env
            body += base64.b64decode(env["body_chunk_b64"])
            await ws.send(json.dumps({"kind": "http.response.credit", "stream_id": "p1"}))
        assert body == b"first second", body
        await ws.send(json.dumps({"kind": "ping"}))
        assert await expect(ws, lambda e: e.get("kind") == "pong") == {"kind": "pong"}
        print("OK", flush=True)
    except Exception as exc:
        print("FAIL %r" % (exc,), flush=True)
    done.set_result(True)

async def main():
    global done
    done = asyncio.get_running_loop().create_future()
    async with websockets.serve(relay, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await done

asyncio.run(main())
)PY";

TEST(RelayIndependentPeerTest, PythonRelaySpeaksTheEnvelopeProtocol) {
  if (!PythonPeer::Available())
    GTEST_SKIP() << "python3-websockets is not installed (scripts/setup --tests)";
  testing::LocalDevServer dev;
  PythonPeer relay(kPythonRelay);
  auto port = relay.Line();
  ASSERT_TRUE(port);
  harness::FakeService svc;
  // The service's answer sends the backend to the python relay. The token is padded with blanks
  // here, while the script expects "Bearer py-token", so the program has to trim it.
  svc.On("POST", "/api/v1/hotreload/relays",
         harness::Reply::Json({{"relay_id", "py"},
                               {"public_url", "https://relay.example/py"},
                               {"connect_url", "ws://127.0.0.1:" + *port + "/connect"},
                               {"connect_token", " py-token "}}));
  // Answers the request that removes the relay when the backend is stopped.
  svc.On("DELETE", "/api/v1/hotreload/relays/{id}", harness::Reply::Status(204));
  api::Client client(svc.url(), "key");
  auto services = testing::ServicesOf(client);
  auto backend = NewRelayTunnelBackend(&services, "metro", testing::FastSettings());
  auto url = backend->Start(base::Background(), dev.port());
  ASSERT_TRUE(url.ok()) << url.error().text();
  EXPECT_EQ(*url, "https://relay.example/py");
  // On failure this line holds the script's FAIL text, so the message shows which of its
  // assertions broke.
  EXPECT_EQ(relay.Line(), "OK");
  EXPECT_EQ(relay.Wait(), 0);
  // By now the python relay has exited, and stopping must succeed even so.
  EXPECT_TRUE(backend->Stop().ok());
}

}  // namespace
}  // namespace tamso::hotreload
