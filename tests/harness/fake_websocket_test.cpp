#include "support/fake_websocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <vector>

#include "support/wait_for.h"

namespace tamso::harness {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// A plain synchronous client, as simple as a worker client can be.
class Client {
 public:
  // A failed connect throws, but a failed handshake is kept in ec_ so that a test can look at a
  // refusal. The decorator has to be set before the handshake, since it adds the header to that
  // request.
  explicit Client(int port, const std::string& target = "/", const std::string& auth = "")
      : ws_(ioc_) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    ws_.next_layer().connect(endpoint);
    ws_.set_option(websocket::stream_base::decorator([auth](websocket::request_type& req) {
      if (!auth.empty()) req.set(beast::http::field::authorization, auth);
    }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), target, ec_);
  }
  beast::error_code handshake_error() const { return ec_; }
  void Send(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  // The next data frame; control frames are answered by Beast while reading.
  std::optional<std::string> Read(beast::error_code* error = nullptr) {
    beast::flat_buffer buf;
    beast::error_code ec;
    ws_.read(buf, ec);
    if (error) *error = ec;
    // A close frame from the server also ends up here as an error. The error code tells it, as
    // websocket::error::closed, from a connection that was simply lost.
    if (ec) return std::nullopt;
    return beast::buffers_to_string(buf.data());
  }
  void Ping(const std::string& payload) { ws_.ping(websocket::ping_data(payload.c_str())); }
  websocket::stream<tcp::socket>& ws() { return ws_; }

 private:
  // Must be declared before ws_, which is built from it and has to be destroyed first. Nothing
  // runs this context, because the client makes only blocking calls.
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
  beast::error_code ec_;
};

// Every case holds for both readers.
class FakeWebSocketTest : public ::testing::TestWithParam<FakeWebSocket::Reader> {};

INSTANTIATE_TEST_SUITE_P(Readers, FakeWebSocketTest,
                         ::testing::Values(FakeWebSocket::Reader::kLibrary,
                                           FakeWebSocket::Reader::kChunks),
                         [](const auto& info) {
                           // The name becomes part of each test's name, where GoogleTest allows no
                           // spaces or punctuation such as dashes.
                           return info.param == FakeWebSocket::Reader::kLibrary ? "Library"
                                                                                : "Chunks";
                         });

TEST_P(FakeWebSocketTest, ExchangesJsonFramesBothWays) {
  FakeWebSocket server("fake-ws", GetParam());
  EXPECT_EQ(server.url("/ws/run-1"),
            "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws/run-1");
  Client client(server.port(), "/ws/run-1?x=1", "Bearer relay-token");
  ASSERT_FALSE(client.handshake_error()) << client.handshake_error().message();
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->target(), "/ws/run-1?x=1");
  EXPECT_EQ(peer->Header("authorization"), "Bearer relay-token");
  EXPECT_EQ(server.accepted(), 1u);

  // The newline after the object checks that ReceiveJson accepts white space behind the JSON.
  client.Send(R"({"event_type":"TASK_LIST","tasks":[]})"
              "\n");
  client.Send("not json");
  auto first = peer->ReceiveJson();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["event_type"], "TASK_LIST");
  auto second = peer->Receive();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->text);
  EXPECT_EQ(second->payload, "not json");
  // A payload that is not JSON gives a discarded value and does not throw, so a test can ask any
  // frame for its JSON.
  EXPECT_TRUE(second->Json().is_discarded());

  ASSERT_TRUE(peer->SendJson({{"type", "ping"}, {"id", "w-1"}}));
  ASSERT_TRUE(peer->SendBinary("\x01\x02"));
  EXPECT_EQ(json::parse(*client.Read()), json({{"type", "ping"}, {"id", "w-1"}}));
  EXPECT_EQ(*client.Read(), "\x01\x02");
  // got_text describes the message read last, so this has to come right after the binary frame has
  // been read.
  EXPECT_FALSE(client.ws().got_text());
}

TEST_P(FakeWebSocketTest, SkipsFramesUntilOneMatches) {
  FakeWebSocket server("fake-ws", GetParam());
  Client client(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  client.Send(R"({"type":"ping","id":"cli-1"})");
  client.Send(R"({"event_type":"STEP_EXECUTION","action":"EXECUTE"})");
  auto step = peer->ReceiveJsonWhere(
      [](const json& m) { return m.value("event_type", "") == "STEP_EXECUTION"; });
  ASSERT_TRUE(step);
  EXPECT_EQ((*step)["action"], "EXECUTE");
  // The ping that did not match was used up on the way to the step frame, so nothing is left to
  // receive.
  EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(50)));
}

// A frame hook sees every frame, those that waited for it first, in order;
// what it takes never reaches Receive, what it leaves does.
TEST_P(FakeWebSocketTest, FrameHooksTakeFramesInOrder) {
  for (bool view : {false, true}) {
    SCOPED_TRACE(view ? "view" : "frame");
    FakeWebSocket server("fake-ws", GetParam());
    Client client(server.port());
    ASSERT_FALSE(client.handshake_error());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    client.Send("early take");
    client.Send("early keep");
    ASSERT_TRUE(peer->SendText("sync"));
    ASSERT_EQ(client.Read(), "sync");
    // Guards seen, which the hook fills on the endpoint's thread while the test thread polls it.
    std::mutex mu;
    std::vector<std::string> seen;
    auto take = [&](std::string_view payload) {
      std::lock_guard lock(mu);
      seen.emplace_back(payload);
      // The result decides where the frame goes: true takes it, false leaves it for Receive.
      return payload.find("take") != std::string_view::npos;
    };
    if (view) {
      // The view form hands over the payload without a WsFrame. The test on text means that a
      // binary frame would be left for Receive.
      peer->OnFrameView([&](bool text, std::string_view payload) { return text && take(payload); });
    } else {
      peer->OnFrame([&](WsFrame& frame) { return take(frame.payload); });
    }
    client.Send("late take");
    client.Send(std::string(100000, 'k'));
    // The hook is installed on the endpoint's thread: Receive waits until it
    // has seen every frame, so that it cannot take one first.
    ASSERT_TRUE(WaitFor(
        [&] {
          std::lock_guard lock(mu);
          return seen.size() == 4;
        },
        "the hook to see four frames"));
    auto first = peer->Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, "early keep");
    auto second = peer->Receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->payload, std::string(100000, 'k'));
    std::lock_guard lock(mu);
    EXPECT_THAT(seen, ::testing::ElementsAre("early take", "early keep", "late take",
                                             std::string(100000, 'k')));
  }
}

// Replies a hook queues reach the client as whole text frames of every
// length, in order, behind a frame sent before them.
TEST_P(FakeWebSocketTest, HookRepliesArriveAsFramesInOrder) {
  FakeWebSocket server("fake-ws", GetParam());
  Client client(server.port());
  ASSERT_FALSE(client.handshake_error());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  // The lengths lie on both sides of the limits of the frame header: up to 125 fits in the second
  // byte, 126 to 65535 needs two more bytes, and 70000 needs the eight-byte form. The empty reply
  // must still arrive as a frame of its own.
  const std::vector<std::string> replies = {"",
                                            "re:a",
                                            std::string(125, 'x'),
                                            std::string(126, 'y'),
                                            std::string(65535, 'z'),
                                            std::string(70000, 'w')};
  peer->OnFrameView([&](bool, std::string_view payload) {
    // One frame can cause many replies: "all" queues the whole list within a single call of the
    // hook, and anything else is echoed behind "re:".
    if (payload == "all") {
      for (const std::string& r : replies)
        peer->QueueReply(r);
    } else {
      peer->QueueReply(std::string("re:") + std::string(payload));
    }
    // The hook takes every frame, which is why Receive finds nothing at the end of the test.
    return true;
  });
  ASSERT_TRUE(peer->SendText("before"));
  EXPECT_EQ(client.Read(), "before");
  client.Send("all");
  for (const std::string& want : replies) {
    auto got = client.Read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), want.size());
    // Compared through EXPECT_TRUE, so a mismatch does not print payloads of up to 70000 bytes.
    EXPECT_TRUE(*got == want);
  }
  // All forty are sent before the first reply is read, so replies can pile up and must still come
  // out in order.
  for (int i = 0; i < 40; ++i)
    client.Send("m" + std::to_string(i));
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(client.Read(), "re:m" + std::to_string(i));
  EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(20)));
}

// A view hook takes the frames it is given, those that waited for it
// among them, with their bytes as read; storage handed back holds later
// frames.
TEST_P(FakeWebSocketTest, ViewHooksTakeFramesAndTheirStorageComesBack) {
  FakeWebSocket server("fake-ws", GetParam());
  Client client(server.port());
  ASSERT_FALSE(client.handshake_error());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  client.Send("waited");
  ASSERT_TRUE(peer->SendText("sync"));
  ASSERT_EQ(client.Read(), "sync");
  std::mutex mu;
  std::vector<std::unique_ptr<WsFrameStorage>> taken;
  peer->OnFrameView([&](bool, std::string_view payload) {
    // TakeFrame is called inside the hook and hands over ownership of the frame being shown, so
    // its bytes must equal the view that the hook was given.
    auto frame = peer->TakeFrame();
    EXPECT_EQ(frame->bytes(), payload);
    std::lock_guard lock(mu);
    taken.push_back(std::move(frame));
    return true;
  });
  const std::string big(100000, 'b');
  client.Send(big);
  client.Send("small");
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return taken.size() == 3;
      },
      "the hook to take three frames"));
  // Holds addresses only to recognise the storages later. They are compared and never followed,
  // since ownership goes back to the peer.
  std::set<const WsFrameStorage*> returned;
  {
    // The lock is held for this block only. The hook needs the same mutex to store the next
    // frames, and so does the condition in the WaitFor below.
    std::lock_guard lock(mu);
    EXPECT_EQ(taken[0]->bytes(), "waited");
    EXPECT_TRUE(taken[1]->bytes() == big);
    EXPECT_EQ(taken[2]->bytes(), "small");
    for (auto& frame : taken) {
      returned.insert(frame.get());
      peer->ReturnFrame(std::move(frame));
    }
    // The moved-from pointers are null but still counted, so the list must be emptied before the
    // test waits for it to reach five.
    taken.clear();
  }
  for (int i = 0; i < 5; ++i)
    client.Send("again " + std::to_string(i));
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard lock(mu);
        return taken.size() == 5;
      },
      "the hook to take five more"));
  std::lock_guard lock(mu);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(taken[i]->bytes(), "again " + std::to_string(i));
  // The three storages handed back hold the next three frames.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(returned.count(taken[i].get()), 1u) << "frame " << i;
}

// Frames of every length, a fragmented message with a ping among its
// fragments and a message larger than the chunked reader's chunks, taken
// by a view hook whose storages are all kept: each holds its frame's bytes
// to the end, while later frames are read.
TEST_P(FakeWebSocketTest, TakenFramesKeepTheirBytesWhileLaterOnesAreRead) {
  FakeWebSocket server("fake-ws", GetParam());
  Client client(server.port());
  ASSERT_FALSE(client.handshake_error());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  std::mutex mu;
  std::vector<std::unique_ptr<WsFrameStorage>> taken;
  peer->OnFrameView([&](bool, std::string_view payload) {
    auto frame = peer->TakeFrame();
    EXPECT_EQ(frame->bytes(), payload);
    std::lock_guard lock(mu);
    taken.push_back(std::move(frame));
    return true;
  });
  // Sizes on both sides of 125 and 65535, the limits at which a WebSocket length changes its form,
  // with the empty payload among them. The loop below goes through the nine sizes in turn for 120
  // messages.
  const std::vector<size_t> sizes = {0, 1, 125, 126, 1000, 43000, 65535, 65536, 200000};
  std::vector<std::string> sent;
  for (size_t i = 0; i < 120; ++i) {
    std::string payload(sizes[i % sizes.size()], '\0');
    for (size_t j = 0; j < payload.size(); ++j)
      payload[j] = static_cast<char>('a' + (i * 7 + j) % 26);
    sent.push_back(std::move(payload));
  }
  sent.push_back(std::string(3 << 20, 'L'));
  for (const std::string& payload : sent)
    client.Send(payload);
  // One message in three fragments, a ping between the last two.
  client.ws().text(true);
  // The first argument says whether the fragment ends the message, so only the last call passes
  // true. The hook must see one payload of 9 + 70000 + 9 = 70018 bytes, while the ping goes to
  // pings().
  client.ws().write_some(false, asio::buffer(std::string("frag-one,")));
  client.ws().write_some(false, asio::buffer(std::string(70000, 'f')));
  client.Ping("between");
  client.ws().write_some(true, asio::buffer(std::string(",frag-end")));
  sent.push_back("frag-one," + std::string(70000, 'f') + ",frag-end");
  client.Send("last");
  sent.push_back("last");
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard lock(mu);
        // By now sent holds 123 entries: the 120 patterned messages, the large one, the fragmented
        // one and "last".
        return taken.size() == sent.size();
      },
      "the hook to take every frame"));
  std::lock_guard lock(mu);
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(taken[i]->bytes() == sent[i]) << "frame " << i << " of " << sent[i].size();
  EXPECT_THAT(peer->pings(), ::testing::ElementsAre("between"));
  for (auto& frame : taken)
    peer->ReturnFrame(std::move(frame));
}

// A client frame as bytes: FIN and opcode, then the payload masked with an
// all-zero key (so it stays as it is) unless unmasked.
std::string RawFrame(unsigned char first, std::string_view payload, bool masked = true) {
  std::string out(1, static_cast<char>(first));
  const unsigned char mask_bit = masked ? 0x80 : 0;
  // A length below 126 sits in the second byte beside the mask bit. Otherwise 126 there announces
  // two length bytes, high byte first: 300 is written as 0x01 0x2c. There is no eight-byte form,
  // so the payload must stay below 65536.
  if (payload.size() < 126) {
    out.push_back(static_cast<char>(mask_bit | payload.size()));
  } else {
    out.push_back(static_cast<char>(mask_bit | 126));
    out.push_back(static_cast<char>(payload.size() >> 8));
    out.push_back(static_cast<char>(payload.size() & 0xff));
  }
  if (masked) out.append(4, '\0');
  out.append(payload);
  return out;
}

// A client that breaks the protocol gets a close frame with the code that
// names its fault and loses the connection; what it sent before arrives.
TEST_P(FakeWebSocketTest, FailsAClientThatBreaksTheProtocol) {
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t code;
  };
  // The top bit of the first byte marks a final frame and the low four bits are the opcode: 0x81
  // is a whole text message, 0x01 the start of one, 0x80 a continuation, 0x88 a close and 0x89 a
  // ping. 0xc1 is 0x81 with a reserved bit added. The close code 0x03 0xed is 1005, which must not
  // appear in a frame. 1002 stands for a protocol error and 1007 for data that does not fit its
  // type.
  const std::vector<Case> cases = {
      {"an unmasked frame", RawFrame(0x81, "hi", false), 1002},
      {"a reserved bit", RawFrame(0xc1, "hi"), 1002},
      {"an unknown opcode", RawFrame(0x83, "hi"), 1002},
      {"a continuation of nothing", RawFrame(0x80, "hi"), 1002},
      {"a new message inside a fragmented one", RawFrame(0x01, "a") + RawFrame(0x81, "b"), 1002},
      {"a fragmented ping", RawFrame(0x09, "p"), 1002},
      {"a ping of 126 bytes", RawFrame(0x89, std::string(126, 'p')), 1002},
      {"a length in more bytes than it needs", std::string("\x81\xfe\x00\x05\0\0\0\0hello", 13),
       1002},
      {"a close of one byte", RawFrame(0x88, "x"), 1002},
      {"a close with a reserved code", RawFrame(0x88, std::string("\x03\xed", 2)), 1002},
      {"text that is not UTF-8", RawFrame(0x81, "ok \xc3\x28"), 1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWebSocket server("fake-ws", GetParam());
    Client client(server.port());
    ASSERT_FALSE(client.handshake_error());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    // The good frame and the broken one go out in a single write, so the server may read them
    // together and must still deliver the first. Writing to the next layer goes around Beast,
    // which would not build such frames.
    const std::string bytes = RawFrame(0x81, "before") + c.bytes;
    asio::write(client.ws().next_layer(), asio::buffer(bytes));
    beast::error_code ec;
    EXPECT_FALSE(client.Read(&ec));
    EXPECT_EQ(ec, websocket::error::closed) << ec.message();
    EXPECT_EQ(client.ws().reason().code, c.code);
    EXPECT_TRUE(peer->WaitClosed());
    // Once the connection is closed no more frames can come in, so a wait of zero is enough both
    // here and for the check that nothing follows.
    auto first = peer->Receive(std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, "before");
    EXPECT_FALSE(peer->Receive(std::chrono::milliseconds(0)));
    // No close frame is recorded, not even in the cases where the client sent a malformed one.
    EXPECT_FALSE(peer->close_frame());
  }
}

TEST_P(FakeWebSocketTest, ProtocolPingsAndPongs) {
  FakeWebSocket server("fake-ws", GetParam());
  Client client(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->Ping("are-you-there"));
  ASSERT_TRUE(peer->SendText("after ping"));
  // Reading lets the client answer the ping before it sees the text frame.
  EXPECT_EQ(*client.Read(), "after ping");
  ASSERT_TRUE(peer->WaitForPong());
  EXPECT_THAT(peer->pongs(), ::testing::ElementsAre("are-you-there"));

  client.Ping("client-ping");
  client.Send("x");
  ASSERT_TRUE(peer->Receive());
  // The ping was sent before "x", so after Receive has returned "x" the ping is already recorded
  // and needs no wait of its own.
  EXPECT_THAT(peer->pings(), ::testing::ElementsAre("client-ping"));
}

TEST_P(FakeWebSocketTest, DropEndsTheConnectionWithoutCloseFrame) {
  FakeWebSocket server("fake-ws", GetParam());
  Client client(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  peer->Drop();
  beast::error_code ec;
  EXPECT_FALSE(client.Read(&ec));
  EXPECT_TRUE(ec);
  EXPECT_NE(ec, websocket::error::closed);  // not a clean close
  EXPECT_TRUE(peer->WaitClosed());
  // Sending on a connection that has ended reports false and does not throw.
  EXPECT_FALSE(peer->SendText("gone"));
}

TEST_P(FakeWebSocketTest, CloseFramesBothWays) {
  FakeWebSocket server("fake-ws", GetParam());
  {
    Client client(server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    // Close runs on a second thread so that the test thread can be in Read, the only place where
    // this client answers a close.
    std::thread closer([&] { EXPECT_TRUE(peer->Close(4001, "worker done")); });
    beast::error_code ec;
    EXPECT_FALSE(client.Read(&ec));  // Beast answers the close while reading
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(client.ws().reason().code, 4001);
    EXPECT_EQ(std::string(client.ws().reason().reason.c_str()), "worker done");
    closer.join();
    EXPECT_TRUE(peer->WaitClosed());
  }
  {
    Client client(server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    // Here the client starts the closing. The call sends the close frame and waits for the
    // server's answer, and 1000 below is the code for a normal close.
    client.ws().close(websocket::close_reason(websocket::close_code::normal, "client closing"));
    ASSERT_TRUE(peer->WaitClosed());
    auto frame = peer->close_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->first, 1000);
    EXPECT_EQ(frame->second, "client closing");
  }
}

TEST_P(FakeWebSocketTest, RefusesTheNextHandshakeOnly) {
  FakeWebSocket server("fake-ws", GetParam());
  server.RefuseNextHandshake(403, "nope");
  Client refused(server.port());
  // The TCP connection itself succeeds, or the constructor would have thrown; only the upgrade is
  // refused. Such a connection is never offered by Accept and does not count as accepted.
  EXPECT_TRUE(refused.handshake_error());
  EXPECT_EQ(server.refused(), 1u);
  EXPECT_FALSE(server.Accept(std::chrono::milliseconds(50)));
  Client accepted(server.port());
  EXPECT_FALSE(accepted.handshake_error());
  EXPECT_TRUE(server.Accept());
  EXPECT_EQ(server.accepted(), 1u);
}

TEST_P(FakeWebSocketTest, StopsWithOpenConnections) {
  auto server = std::make_unique<FakeWebSocket>("fake-ws", GetParam());
  Client client(server->port());
  auto peer = server->Accept();
  ASSERT_TRUE(peer);
  // The peer is still held here and has to stay usable after its server is gone: it reports itself
  // closed, and sending on it fails quietly.
  server.reset();
  beast::error_code ec;
  EXPECT_FALSE(client.Read(&ec));
  EXPECT_TRUE(peer->closed());
  EXPECT_FALSE(peer->SendText("after stop"));
}

}  // namespace
}  // namespace tamso::harness
