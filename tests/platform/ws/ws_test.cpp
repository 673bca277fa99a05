/*
 * Drives the client connection end to end, mostly against TestServer and once against a Python
 * server. A test's handler plays the server on a thread of its own and reports what it saw through
 * a channel, an event or an atomic, while the test holds the client side. Tests about pings and
 * close answers keep a client read pending, because that is when the connection notices such
 * frames. What a handler captures is declared before its server, whose destructor waits for the
 * handler.
 */
#include "platform/ws/ws.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/chan.h"
#include "hotreload/python_peer.h"
#include "platform/http/tinyproxy.h"
#include "platform/scoped_env.h"
#include "platform/ws/client_frame.h"
#include "platform/ws/test_server.h"
#include "support/free_port.h"

namespace tamso::platform::ws {
namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;
using testing::Certificate;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Peer;
using testing::ScopedEnvVars;
using testing::TestServer;

// Runs a server whose handler echoes every data frame until the client
// closes.
TestServer::Handler Echo() {
  // Each message goes back with its own text flag. Write's result is ignored; the loop ends at the
  // Read that finds the connection over.
  return [](Peer& p) {
    while (auto m = p.Read())
      p.Write(m->first, m->second);
  };
}

// A handler that queues every data frame it reads until the client closes.
TestServer::Handler Record(base::Chan<std::pair<bool, std::string>>& received) {
  // The channel is held by reference and TrySend's result is ignored, so a test declares the
  // channel before the server and gives it more room than the messages it sends.
  return [&received](Peer& p) {
    while (auto m = p.Read())
      received.TrySend(*m);
  };
}

// A sealed frame of `payload`, as a relay writes one.
std::string SealedFrame(ClientFrameBuilder& frames, MessageType type, std::string_view payload) {
  std::string frame;
  frames.SealCopy(frame, type, payload);
  return frame;
}

class WSTest : public ::testing::Test {
 protected:
  // In force for the whole test; the proxy tests lay a second set over it in a narrower scope.
  ScopedEnvVars env_{ScopedEnvVars::Proxies()};
  base::Context ctx_;
};

TEST_F(WSTest, TextAndBinaryMessagesRoundTrip) {
  TestServer srv(Echo());
  auto conn = Conn::Dial(ctx_, srv.URL("/echo"));
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // The explicit length 3 keeps the leading zero byte, at which a bare literal would end. The byte
  // 0xff is not valid UTF-8, so that message has to be binary. 200000 bytes are past 65535 and
  // need the 64-bit length form.
  const std::vector<Message> sent = {
      {MessageType::kText, R"({"type":"hello"})"},
      {MessageType::kBinary, std::string("\0\x01\xff", 3)},
      {MessageType::kText, ""},
      {MessageType::kText, std::string(200000, 'x')},
  };
  for (const auto& m : sent) {
    ASSERT_TRUE((*conn)->Write(ctx_, m.type, m.data).ok());
    auto got = (*conn)->Read(ctx_);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->type, m.type);
    EXPECT_EQ(got->data, m.data);
  }
  EXPECT_TRUE((*conn)->Close(kCloseNormal, "done").ok());
}

TEST_F(WSTest, HandshakeCarriesTheResourceAndCustomHeadersOnly) {
  base::Chan<beast::http::request<beast::http::string_body>> seen(1);
  TestServer srv([&](Peer& p) {
    seen.TrySend(p.request);
    // Keeps the handler in place, and the connection served, until the client goes.
    p.Read();
  });
  DialOptions opts;
  opts.headers.Set("Authorization", "Bearer relay-token");
  opts.headers.Set("X-Relay-ID", "r1");
  auto conn = Conn::Dial(ctx_, srv.URL("/connect/r1?token=abc&x=1#frag"), opts);
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  auto req = seen.Recv(ctx_);
  ASSERT_TRUE(req.ok() && req->has_value());
  const auto& r = **req;
  // The query goes to the server, but the fragment does not: it has no place in a request.
  EXPECT_EQ(r.target(), "/connect/r1?token=abc&x=1");
  EXPECT_EQ(r[beast::http::field::host], "127.0.0.1:" + std::to_string(srv.port()));
  EXPECT_EQ(r[beast::http::field::authorization], "Bearer relay-token");
  EXPECT_EQ(r["X-Relay-ID"], "r1");
  // The client adds no agent name and offers no subprotocol or extension of its own accord, so
  // messages travel uncompressed.
  EXPECT_EQ(r.count(beast::http::field::user_agent), 0u);
  EXPECT_EQ(r.count(beast::http::field::sec_websocket_protocol), 0u);
  EXPECT_EQ(r.count(beast::http::field::sec_websocket_extensions), 0u);
  // The address kept for messages and logs loses the query as well, and with it the token.
  EXPECT_EQ((*conn)->redacted_url(),
            "ws://127.0.0.1:" + std::to_string(srv.port()) + "/connect/r1");
}

TEST_F(WSTest, AnAddressWithoutPathAsksForTheRoot) {
  base::Chan<std::string> seen(1);
  TestServer srv([&](Peer& p) {
    seen.TrySend(std::string(p.request.target()));
    p.Read();
  });
  // A request target has to start with a slash, so "?q=1" is asked for as "/?q=1". Both dials
  // reach the same server, and each target is received before the next dial, so the two cannot be
  // mixed up.
  for (std::string suffix : {"", "?q=1"}) {
    auto conn = Conn::Dial(ctx_, "ws://127.0.0.1:" + std::to_string(srv.port()) + suffix);
    ASSERT_TRUE(conn.ok()) << conn.error().text();
    auto target = seen.Recv(ctx_);
    ASSERT_TRUE(target.ok() && target->has_value());
    EXPECT_EQ(**target, "/" + suffix);
  }
}

TEST_F(WSTest, PingsArePongedAndPongsReported) {
  base::Chan<std::string> server_saw_pong(4);
  TestServer srv([&](Peer& p) {
    p.Ping("from-server");
    // The client's read answers the ping; the client then pings us and the
    // server's read answers in turn.
    while (auto m = p.Read()) {
      if (m->second == "report") {
        // Read stores the pongs it passes on its way to a message, so one that left the client
        // ahead of "report" is in the list by now. The list is filled on this same thread and
        // needs no lock here.
        for (const auto& pong : p.pongs)
          server_saw_pong.TrySend(pong);
        p.Write(true, "reported");
      }
    }
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // Both callbacks are set before the first read starts, since that read may meet the server's
  // ping at once. The channels carry the payloads over to the test's thread.
  base::Chan<std::string> pings(4), pongs(4);
  (*conn)->OnPing([&](std::string_view p) { pings.TrySend(std::string(p)); });
  (*conn)->OnPong([&](std::string_view p) { pongs.TrySend(std::string(p)); });

  // A pending read lets the connection see and answer the server's ping.
  std::thread reader([&] {
    auto m = (*conn)->Read(ctx_);
    EXPECT_TRUE(m.ok());
    if (m.ok()) EXPECT_EQ(m->data, "reported");
  });
  auto ping = pings.Recv(ctx_);
  ASSERT_TRUE(ping.ok() && ping->has_value());
  EXPECT_EQ(**ping, "from-server");
  ASSERT_TRUE((*conn)->Ping(ctx_, "from-client").ok());
  auto pong = pongs.Recv(ctx_);
  ASSERT_TRUE(pong.ok() && pong->has_value());
  EXPECT_EQ(**pong, "from-client");
  ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kText, "report").ok());
  reader.join();
  auto echoed = server_saw_pong.Recv(ctx_);
  ASSERT_TRUE(echoed.ok() && echoed->has_value());
  EXPECT_EQ(**echoed, "from-server");

  // A control frame carries at most 125 bytes, so a ping of 126 has to be refused.
  EXPECT_FALSE((*conn)->Ping(ctx_, std::string(126, 'p')).ok());
}

TEST_F(WSTest, ClientCloseSendsCodeAndReason) {
  base::Chan<std::pair<uint16_t, std::string>> frames(1);
  TestServer srv([&](Peer& p) {
    // The Read that ends this loop is the one that fills close_frame.
    while (p.Read()) {
    }
    if (p.close_frame) frames.TrySend(*p.close_frame);
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  EXPECT_TRUE((*conn)->Close(kCloseNormal, "client closing").ok());
  auto frame = frames.Recv(ctx_);
  ASSERT_TRUE(frame.ok() && frame->has_value());
  EXPECT_EQ((*frame)->first, 1000);
  EXPECT_EQ((*frame)->second, "client closing");

  // Nothing goes out after the close.
  EXPECT_FALSE((*conn)->Write(ctx_, MessageType::kText, "late").ok());
  EXPECT_FALSE((*conn)->Read(ctx_).ok());
  // One byte more than a close frame can carry: 125 bytes for a control frame, less two for the
  // code.
  EXPECT_FALSE((*conn)->Close(kCloseNormal, std::string(124, 'r')).ok());
}

TEST_F(WSTest, ServerCloseAndDropEndReadsWithACloseError) {
  struct Case {
    std::string name;
    std::function<void(Peer&)> end;
    int code;
    std::string reason;
    std::string text;
  };
  // The text shows each part only when there is one: 4001 has no standard name, so its reason
  // follows directly, and 1000 has a name but no reason here. Code 1006 never travels in a frame;
  // the client reports it itself when the connection ends without a close frame.
  const std::vector<Case> cases = {
      {"close frame", [](Peer& p) { p.Close(4001, "session over"); }, 4001, "session over",
       "websocket: close 4001: session over"},
      {"normal close", [](Peer& p) { p.Close(1000, ""); }, 1000, "",
       "websocket: close 1000 (normal)"},
      {"dropped", [](Peer& p) { p.Drop(); }, kCloseAbnormal, "unexpected EOF",
       "websocket: close 1006 (abnormal closure): unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv([&](Peer& p) {
      p.Write(true, "last words");
      c.end(p);
    });
    auto conn = Conn::Dial(ctx_, srv.URL());
    ASSERT_TRUE(conn.ok()) << conn.error().text();
    auto first = (*conn)->Read(ctx_);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->data, "last words");
    // The end is lasting: a second read gives the same code, reason and text as the first.
    for (int i = 0; i < 2; ++i) {
      auto end = (*conn)->Read(ctx_);
      ASSERT_FALSE(end.ok());
      const auto* close = base::As<CloseError>(end.error());
      ASSERT_NE(close, nullptr) << end.error().text();
      EXPECT_EQ(close->code, c.code);
      EXPECT_EQ(close->reason, c.reason);
      EXPECT_EQ(end.error().text(), c.text);
    }
    Status written = (*conn)->Write(ctx_, MessageType::kText, "anyone?");
    EXPECT_FALSE(written.ok());
    // A sealed frame fails the same way: nothing follows the close.
    ClientFrameBuilder frames;
    Status sealed =
        (*conn)->StartWriteFrames({SealedFrame(frames, MessageType::kText, "anyone?")}).Wait(ctx_);
    ASSERT_FALSE(sealed.ok());
    if (!written.ok()) EXPECT_EQ(sealed.error().text(), written.error().text());
  }
}

TEST_F(WSTest, APeerThatClosesButKeepsTheConnectionEndsTheReadWithItsCode) {
  base::Event release;
  std::atomic<bool> held{false};
  TestServer srv([&](Peer& p) {
    p.Write(true, "last words");
    ASSERT_TRUE(p.CloseFrameOnly(4002, "bye"));
    held = true;
    // Neither reads the client's answer nor closes, until the test ends.
    release.Wait(base::Background(), 120s);
    held = false;
  });
  // Declared after the server and so destroyed before it: the event fires first, and the server's
  // destructor then finds a handler that can return. Without it, an assertion that leaves the test
  // early would wait out the handler's 120 seconds.
  struct releaseAtEnd {
    base::Event& e;
    ~releaseAtEnd() { e.Fire(); }
  } at_end{release};
  DialOptions opts;
  // How long the client lets the peer take to finish closing. The read should end after about this
  // long, far below the 60 seconds that bound it and the 120 the peer may hold on.
  opts.close_timeout = 300ms;
  auto conn = Conn::Dial(ctx_, srv.URL(), opts);
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  ASSERT_TRUE((*conn)->Read(ctx_).ok());
  // The read would otherwise last as long as the peer holds on.
  auto [bounded, cancel] = base::WithTimeout(ctx_, 60s);
  auto end = (*conn)->Read(bounded);
  cancel();
  ASSERT_FALSE(end.ok());
  const auto* close = base::As<CloseError>(end.error());
  ASSERT_NE(close, nullptr) << end.error().text();
  EXPECT_EQ(close->code, 4002);
  EXPECT_EQ(close->reason, "bye");
  EXPECT_TRUE(held) << "the read ended only because the peer let go";
}

TEST_F(WSTest, AReadCutShortByItsContextKeepsTheMessageForTheNextRead) {
  base::Event go;
  TestServer srv([&](Peer& p) {
    // Fired only after the first read has given up, so no message can reach the client within that
    // read's 50 ms.
    go.Wait(base::Background(), 5s);
    p.Write(true, "late message");
    p.Read();
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  auto [short_ctx, cancel] = base::WithTimeout(ctx_, 50ms);
  auto r = (*conn)->Read(short_ctx);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), base::DeadlineExceeded()));
  go.Fire();
  // Giving up a read neither ends the connection nor loses what arrives afterwards, unlike a write
  // cut short, which ends it.
  auto later = (*conn)->Read(ctx_);
  ASSERT_TRUE(later.ok()) << later.error().text();
  EXPECT_EQ(later->data, "late message");
}

TEST_F(WSTest, AbortEndsAPendingReadAtOnce) {
  TestServer srv([](Peer& p) { p.Read(); });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  std::thread aborter([&] {
    // Gives the read time to become pending, so that the abort has something to interrupt.
    std::this_thread::sleep_for(50ms);
    (*conn)->Abort();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = (*conn)->Read(ctx_);
  // Joined before the first assertion that can leave the test, since destroying a thread that is
  // still joinable ends the program.
  aborter.join();
  ASSERT_FALSE(r.ok());
  // The context has no deadline, so only the abort can end this read; five seconds leave room for
  // a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE((*conn)->Write(ctx_, MessageType::kText, "x").ok());
}

TEST_F(WSTest, WritesFromManyThreadsArriveWhole) {
  base::Chan<std::string> received(1000);
  TestServer srv([&](Peer& p) {
    while (auto m = p.Read())
      received.TrySend(m->second);
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // 200 messages in all, with 40 pings among them: each of the 8 threads pings at i = 0, 5, 10, 15
  // and 20.
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread 3 sends "3:7:" and 5000 times 'd' as its message number 7. Since the letter
        // follows from the thread, bytes of two writers mixed in one message would show.
        std::string msg =
            std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(5000, 'a' + t);
        if (!(*conn)->Write(ctx_, MessageType::kText, msg).ok()) ++failures;
        if (i % 5 == 0 && !(*conn)->Ping(ctx_, "p").ok()) ++failures;
      }
    });
  }
  for (auto& w : writers)
    w.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> seen;
  for (int i = 0; i < kThreads * kEach; ++i) {
    auto m = received.Recv(ctx_);
    ASSERT_TRUE(m.ok() && m->has_value());
    const std::string& s = **m;
    // For "3:7:ddd" this is index 3, the second colon; the filler starts after it and "3:7" stands
    // before it. stoi stops at the first colon and yields the thread.
    auto second = s.find(':', s.find(':') + 1);
    int t = std::stoi(s);
    EXPECT_EQ(s.substr(second + 1), std::string(5000, 'a' + t));
    seen.insert(s.substr(0, second));
  }
  // 200 messages were received, so 200 distinct labels mean that none was lost and none came
  // twice. The order between threads is left open.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(WSTest, WriteAllAndStartWriteAllSendEachMessageAsOneFrameInOrder) {
  base::Chan<std::pair<bool, std::string>> received(100);
  TestServer srv(Record(received));
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // Larger than one write of the connection, and empty.
  std::vector<std::string> messages = {"first", std::string(200000, 'b'), "", "last"};
  size_t sent = 0;
  ASSERT_TRUE((*conn)->WriteAll(ctx_, MessageType::kBinary, messages, &sent).ok());
  EXPECT_EQ(sent, messages.size());
  ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kText, "after").ok());
  for (const std::string& want : messages) {
    auto m = received.Recv(ctx_);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_FALSE((*m)->first);
    EXPECT_EQ((*m)->second, want);
  }
  auto after = received.Recv(ctx_);
  ASSERT_TRUE(after.ok() && after->has_value());
  EXPECT_TRUE((*after)->first);
  EXPECT_EQ((*after)->second, "after");
  // An empty batch succeeds, and sent is set to 0 over the 4 left from the batch before.
  EXPECT_TRUE((*conn)->WriteAll(ctx_, MessageType::kText, {}, &sent).ok());
  EXPECT_EQ(sent, 0u);

  // A started batch goes out before a write begun after it.
  auto pending = (*conn)->StartWriteAll(MessageType::kText, {std::string(300000, 'p'), "p2"});
  // Checked before the later write, so that the order below is that of a batch really under way.
  ASSERT_TRUE(pending);
  ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kText, "behind").ok());
  EXPECT_TRUE(pending.Wait(ctx_).ok());
  for (const std::string& want :
       {std::string(300000, 'p'), std::string("p2"), std::string("behind")}) {
    auto m = received.Recv(ctx_);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_EQ((*m)->second, want);
  }

  // On a closed connection nothing goes out and the failure is returned.
  (*conn)->Abort();
  // A count no batch of two could give, so the 0 below shows that WriteAll sets it on failure too.
  sent = 7;
  EXPECT_FALSE((*conn)->WriteAll(ctx_, MessageType::kText, {"a", "b"}, &sent).ok());
  EXPECT_EQ(sent, 0u);
  EXPECT_FALSE((*conn)->StartWriteAll(MessageType::kText, {"c"}).Wait(ctx_).ok());
}

TEST_F(WSTest, StartedBatchesQueueBehindOneAnotherAndAFailureEndsTheRest) {
  base::Chan<std::string> received(100);
  TestServer srv([&](Peer& p) {
    while (auto m = p.Read())
      received.TrySend(m->second);
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // None waits for the one before it; they still go out whole and in order.
  std::vector<Conn::PendingWrite> pending;
  std::vector<std::string> want;
  for (int b = 0; b < 5; ++b) {
    std::vector<std::string> batch = {std::string(150000, static_cast<char>('a' + b)),
                                      "end of " + std::to_string(b)};
    // Copied before the batch is moved into the connection.
    want.insert(want.end(), batch.begin(), batch.end());
    pending.push_back((*conn)->StartWriteAll(MessageType::kText, std::move(batch)));
  }
  // The write queues behind all five batches, so its success means that they have gone out before
  // it.
  ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kText, "after the batches").ok());
  want.push_back("after the batches");
  // Each batch put two entries into want, so batch 3 is compared with entries 6 and 7.
  for (size_t b = 0; b < pending.size(); ++b) {
    EXPECT_TRUE(pending[b].Wait(ctx_).ok());
    EXPECT_TRUE(pending[b].Done());
    // Once out, the messages come back whole, for their storage to be reused.
    EXPECT_THAT(pending[b].TakeMessages(), ::testing::ElementsAre(want[2 * b], want[2 * b + 1]));
  }
  for (const std::string& w : want) {
    auto m = received.Recv(ctx_);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_EQ(**m, w);
  }

  // Batches queued behind one that fails fail too.
  (*conn)->Abort();
  // Starting a batch on a dead connection still returns something to wait on; the failure comes
  // from Wait, and the batch then counts as done.
  auto first = (*conn)->StartWriteAll(MessageType::kText, {"x"});
  auto second = (*conn)->StartWriteAll(MessageType::kText, {"y"});
  EXPECT_FALSE(first.Wait(ctx_).ok());
  EXPECT_FALSE(second.Wait(ctx_).ok());
  EXPECT_TRUE(second.Done());
}

TEST_F(WSTest, SealedFramesArriveWholeAndInOrderAmongOtherWrites) {
  base::Chan<std::pair<bool, std::string>> received(100);
  TestServer srv(Record(received));
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  ClientFrameBuilder frames;
  struct Sent {
    bool text;
    std::string data;
  };
  std::vector<Sent> want;
  std::vector<std::string> batch;
  // Two sizes for each length form of the header. The even sizes go as text and only 5 goes as
  // binary; the filler is a lower-case letter throughout, which keeps the text valid UTF-8.
  for (size_t n : {0, 5, 126, 43692, 65536, 300000}) {
    const bool text = n % 2 == 0;
    std::string data(n, static_cast<char>('a' + n % 26));
    batch.push_back(SealedFrame(frames, text ? MessageType::kText : MessageType::kBinary, data));
    // The data is sealed above before it is moved away here.
    want.push_back({text, std::move(data)});
  }
  // A copy to compare with later: the batch itself is moved into the connection, which has to give
  // the frames back byte for byte.
  std::vector<std::string> sealed = batch;
  auto first = (*conn)->StartWriteFrames(std::move(batch));
  // Writes of the connection's own masking queue behind them, and they behind
  // a batch of those.
  auto masked = (*conn)->StartWriteAll(MessageType::kText, {"masked by the connection"});
  want.push_back({true, "masked by the connection"});
  auto second = (*conn)->StartWriteFrames({SealedFrame(frames, MessageType::kText, "second")});
  want.push_back({true, "second"});
  ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kBinary, "written").ok());
  want.push_back({false, "written"});
  EXPECT_TRUE(first.Wait(ctx_).ok());
  EXPECT_TRUE(masked.Wait(ctx_).ok());
  EXPECT_TRUE(second.Wait(ctx_).ok());
  // The frames come back as they were handed over, for their storage.
  EXPECT_EQ(first.TakeMessages(), sealed);
  // One list covers all four writes, so a frame that overtook another would fail the comparison
  // even if it arrived whole.
  for (const Sent& w : want) {
    auto m = received.Recv(ctx_);
    ASSERT_TRUE(m.ok() && m->has_value());
    EXPECT_EQ((*m)->first, w.text) << w.data.size();
    EXPECT_TRUE((*m)->second == w.data) << w.data.size() << " bytes arrived changed";
  }

  // On a closed connection they fail, as other writes do.
  (*conn)->Abort();
  EXPECT_FALSE(
      (*conn)->StartWriteFrames({SealedFrame(frames, MessageType::kText, "x")}).Wait(ctx_).ok());
}

// The connection answers the server's pings on its own while sealed frames go
// out: every pong and every data frame reaches the server whole, in order.
TEST_F(WSTest, PongsTheConnectionAnswersStayWholeAmongSealedFrames) {
  constexpr int kPings = 300;
  constexpr int kFrames = 64;
  // Above 65535, so these frames use the 64-bit length, and 17 bytes past a round size, so they do
  // not end on an eight-byte step.
  const std::string payload(65536 + 17, 's');
  // Written on the server's thread and read by the test after its reader has been joined.
  std::atomic<int> frames_read{0};
  std::atomic<bool> frames_whole{true};
  base::Chan<std::vector<std::string>> pongs_seen(1);
  TestServer srv([&](Peer& p) {
    // Pings first, while the client's frames fill the connection, so that
    // the answers meet sealed frames on their way out.
    for (int i = 0; i < kPings; ++i)
      p.Ping("ping " + std::to_string(i));
    while (frames_read < kFrames) {
      auto m = p.Read();
      // If the connection ends early, the handler leaves the loop and the count checked at the end
      // shows it.
      if (!m) break;
      if (m->second != payload) frames_whole = false;
      ++frames_read;
    }
    // The pongs that came among the frames, and those still to come.
    p.Write(true, "pongs?");
    // The client reads "pongs?" after all the pings, which were sent earlier on the same
    // connection, and only then writes "count". The pongs it owes are therefore ahead of "count",
    // and the list is complete when that arrives.
    while (auto m = p.Read()) {
      if (m->second != "count") continue;
      pongs_seen.TrySend(p.pongs);
      p.Write(true, "done");
    }
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // A pending read lets the connection see and answer the pings.
  std::thread reader([&] {
    for (;;) {
      auto m = (*conn)->Read(ctx_);
      if (!m.ok() || m->data == "done") return;
      // The result is dropped on purpose: if this write fails, the next read ends the loop.
      if (m->data == "pongs?") (void)(*conn)->Write(ctx_, MessageType::kText, "count");
    }
  });
  ClientFrameBuilder frames;
  std::vector<Conn::PendingWrite> pending;
  // Sixteen batches of four frames, started without waiting for one another.
  for (int b = 0; b < kFrames / 4; ++b) {
    std::vector<std::string> batch;
    for (int i = 0; i < 4; ++i)
      batch.push_back(SealedFrame(frames, MessageType::kBinary, payload));
    pending.push_back((*conn)->StartWriteFrames(std::move(batch)));
  }
  for (auto& write : pending)
    EXPECT_TRUE(write.Wait(ctx_).ok());
  // The reader stops at "done", which the server sends after handing over the pongs, so the
  // channel is filled by then. It also stops when the connection fails, and the checks below then
  // tell.
  reader.join();
  EXPECT_EQ(frames_read.load(), kFrames);
  EXPECT_TRUE(frames_whole.load());
  auto pongs = pongs_seen.Recv(ctx_);
  ASSERT_TRUE(pongs.ok() && pongs->has_value());
  // Asserted before the loop, which indexes up to kPings.
  ASSERT_EQ((*pongs)->size(), static_cast<size_t>(kPings));
  for (int i = 0; i < kPings; ++i)
    EXPECT_EQ((**pongs)[i], "ping " + std::to_string(i));
}

// A large sealed batch lets the connection's own answers out between its
// frames: the pong a ping asks for reaches the server before the batch's
// last frame, and a close answer ends the rest of the batch.
TEST_F(WSTest, APongGoesOutBetweenTheFramesOfALargeSealedBatch) {
  // Far more than the sockets' buffers hold, so that the ping meets the
  // batch on its way out.
  constexpr int kFrames = 32;
  // 2 MiB a frame, 64 MiB for the batch.
  const std::string payload(size_t{2} << 20, 'b');
  // The pair owns the context for the whole test and bounded only refers into it. The 60 seconds
  // turn a hang into a failure.
  auto timeout = base::WithTimeout(ctx_, 60s);
  const base::Context& bounded = timeout.first;
  base::Chan<int> pong_after(1);
  TestServer srv([&](Peer& p) {
    int read = 0;
    int seen = -1;  // the frames read before the pong
    while (read < kFrames) {
      auto m = p.Read();
      if (!m) break;
      // Taken before read is counted up: a pong met while frame 6 was being read gives 5, the
      // frames finished before it.
      if (seen < 0 && !p.pongs.empty()) seen = read;
      if (++read == 1) p.Ping("between");
    }
    // If no pong was met among the frames, the number read is reported; that is 32 after a full
    // batch and fails the comparison below.
    pong_after.TrySend(seen < 0 ? read : seen);
    p.Write(true, "done");
    // Goes on reading until the client leaves, so that its close is still answered.
    while (p.Read()) {
    }
  });
  auto conn = Conn::Dial(bounded, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // A pending read lets the connection see and answer the ping.
  std::thread reader([&] {
    for (;;) {
      auto m = (*conn)->Read(bounded);
      if (!m.ok() || m->data == "done") return;
    }
  });
  ClientFrameBuilder frames;
  std::vector<std::string> batch;
  for (int i = 0; i < kFrames; ++i)
    batch.push_back(SealedFrame(frames, MessageType::kBinary, payload));
  // Returns once the whole batch is out or has failed; the pong has to slip in while this call is
  // waiting.
  EXPECT_TRUE((*conn)->StartWriteFrames(std::move(batch)).Wait(bounded).ok());
  reader.join();
  auto seen = pong_after.Recv(bounded);
  ASSERT_TRUE(seen.ok() && seen->has_value());
  EXPECT_LT(**seen, kFrames) << "the pong waited for the whole batch";
}

TEST_F(WSTest, ACloseAnswerInsideALargeSealedBatchFailsTheRestOfIt) {
  constexpr int kFrames = 32;
  const std::string payload(size_t{2} << 20, 'c');
  auto timeout = base::WithTimeout(ctx_, 60s);
  const base::Context& bounded = timeout.first;
  TestServer srv([&](Peer& p) {
    // After one frame the server closes and then discards what still arrives until it sees the
    // client's close frame. With 64 MiB to send, the rest of the batch is still under way at that
    // point.
    if (p.Read()) p.Close(1000, "enough");
  });
  auto conn = Conn::Dial(bounded, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  std::thread reader([&] {
    // This read meets the close frame and lets the connection answer it. Nothing may follow that
    // answer, so the frames not yet sent have to fail.
    while ((*conn)->Read(bounded).ok()) {
    }
  });
  ClientFrameBuilder frames;
  std::vector<std::string> batch;
  for (int i = 0; i < kFrames; ++i)
    batch.push_back(SealedFrame(frames, MessageType::kBinary, payload));
  Status written = (*conn)->StartWriteFrames(std::move(batch)).Wait(bounded);
  reader.join();
  ASSERT_FALSE(written.ok());
  // The writer learns only that the connection is closed; the peer's code and reason are reported
  // by reads.
  EXPECT_EQ(written.error().text(), "use of closed network connection");
}

// An echo server of Debian's python3-websockets, which unmasks the client's
// frames with code of its own.
constexpr const char* kPythonEcho = R"PY(
import asyncio, websockets
async def echo(ws, path=None):
    async for message in ws:
        await ws.send(message)
async def main():
    async with websockets.serve(echo, "127.0.0.1", 0, max_size=None, compression=None) as srv:
        print(srv.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()
asyncio.run(main())
)PY";

// Every length around the masking's eight-byte steps and the frame header's
// length forms, in binary and text, reaches an outside peer intact.
TEST_F(WSTest, AnOutsidePeerUnmasksMessagesOfEveryLength) {
  hotreload::testing::PythonPeer python(kPythonEcho);
  // The script binds port 0 and prints the port it was given as its first line, flushed at once
  // because the server then goes on running.
  auto port = python.Line();
  ASSERT_TRUE(port) << "python3-websockets did not start";
  auto conn = Conn::Dial(ctx_, "ws://127.0.0.1:" + *port + "/");
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  std::vector<size_t> sizes;
  // Covers every remainder of a division by eight, several times over.
  for (size_t n = 0; n <= 70; ++n)
    sizes.push_back(n);
  for (size_t n : {125, 126, 127, 43691, 43692, 65535, 65536, 65537, 200003})
    sizes.push_back(static_cast<size_t>(n));
  // A fixed seed, so that a failing length fails again with the same bytes.
  std::mt19937 rng(5);
  for (size_t n : sizes) {
    for (MessageType type : {MessageType::kBinary, MessageType::kText}) {
      std::string message(n, '\0');
      // Text has to be valid UTF-8, so it is drawn from the 58 ASCII characters from 'A' to 'z'.
      // Binary messages take any byte.
      for (char& c : message)
        c = type == MessageType::kText ? static_cast<char>('A' + rng() % 58)
                                       : static_cast<char>(rng());
      ASSERT_TRUE((*conn)->Write(ctx_, type, message).ok()) << n;
      auto echoed = (*conn)->Read(ctx_);
      ASSERT_TRUE(echoed.ok()) << n << ": " << echoed.error().text();
      EXPECT_EQ(echoed->type, type) << n;
      EXPECT_TRUE(echoed->data == message) << n << " bytes came back changed";
    }
  }
  // The same through batches, whose frames go out back to back.
  std::vector<std::string> batch;
  // The sizes mix all three length forms, so a frame's end put in the wrong place would spoil the
  // frame after it.
  for (size_t n : {3, 43692, 5, 65537, 1})
    batch.push_back(std::string(n, static_cast<char>('a' + n % 26)));
  auto pending = (*conn)->StartWriteAll(MessageType::kText, batch);
  ASSERT_TRUE(pending.Wait(ctx_).ok());
  for (const std::string& want : batch) {
    auto echoed = (*conn)->Read(ctx_);
    ASSERT_TRUE(echoed.ok()) << echoed.error().text();
    EXPECT_TRUE(echoed->data == want) << want.size() << " bytes came back changed";
  }
  // And as frames sealed on the writer's side, every length form.
  ClientFrameBuilder frames;
  std::vector<std::string> sealed;
  // The filler is the low byte of the size: byte 70 for 70, byte 1 for 65537. Neighbouring
  // messages therefore differ in content as well as in length. Bytes above 127 occur, so the
  // frames are binary.
  for (size_t n : sizes)
    sealed.push_back(
        SealedFrame(frames, MessageType::kBinary, std::string(n, static_cast<char>(n))));
  ASSERT_TRUE((*conn)->StartWriteFrames(sealed).Wait(ctx_).ok());
  for (size_t n : sizes) {
    auto echoed = (*conn)->Read(ctx_);
    ASSERT_TRUE(echoed.ok()) << n << ": " << echoed.error().text();
    EXPECT_EQ(echoed->type, MessageType::kBinary) << n;
    EXPECT_TRUE(echoed->data == std::string(n, static_cast<char>(n)))
        << n << " bytes came back changed";
  }
}

TEST_F(WSTest, AMessageTheHookConsumesNeverReachesRead) {
  TestServer srv([](Peer& p) {
    // Messages to take stand alone, in a pair and last in the row, so a read has to pass over one
    // or several before it finds its own.
    for (const char* m : {"keep 1", "take 1", "take 2", "keep 2", "take 3"})
      p.Write(true, m);
    p.Write(false, "take binary");
    p.Write(true, "keep 3");
    p.Read();
  });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  // The hook may run on another thread than the test, so the list is guarded.
  std::mutex mu;
  std::vector<std::string> taken;
  (*conn)->OnMessage([&](const Message& m) {
    // A search limited to position 0 is a test for the prefix. Returning false leaves the message
    // to Read; returning true consumes it, whether text or binary.
    if (m.data.rfind("take", 0) != 0) return false;
    std::lock_guard lock(mu);
    taken.push_back(m.data);
    return true;
  });
  for (const char* want : {"keep 1", "keep 2", "keep 3"}) {
    auto got = (*conn)->Read(ctx_);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->data, want);
  }
  // "keep 3" was sent last, so every message meant for the hook has passed it by now.
  std::lock_guard lock(mu);
  EXPECT_THAT(taken, ::testing::ElementsAre("take 1", "take 2", "take 3", "take binary"));
}

TEST_F(WSTest, AWriteCutShortByItsContextAbortsTheConnection) {
  // The server never reads, so a large enough write cannot finish.
  base::Event stop;
  TestServer srv([&](Peer& p) { stop.Wait(base::Background(), 10s); });
  auto conn = Conn::Dial(ctx_, srv.URL());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  auto [short_ctx, cancel] = base::WithTimeout(ctx_, 200ms);
  // 64 MiB, far more than the sockets hold between them, so the write is still under way when its
  // 200 ms are over.
  auto w = (*conn)->Write(short_ctx, MessageType::kBinary, std::string(64 << 20, 'z'));
  // Lets the handler return before any assertion can leave the test; otherwise the server's
  // destructor would wait out the 10 seconds.
  stop.Fire();
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(base::Is(w.error(), base::DeadlineExceeded()));
  // Part of a frame may already be on the wire, and another frame cannot start inside it, so the
  // connection is of no further use.
  EXPECT_FALSE((*conn)->Write(ctx_, MessageType::kText, "after").ok());
}

TEST_F(WSTest, AMessageOverTheReadLimitFailsTheRead) {
  TestServer srv([](Peer& p) {
    p.Write(true, std::string(2000, 'x'));
    p.Read();
  });
  DialOptions opts;
  // The message has 2000 bytes, twice the limit; it is refused with an error and not delivered cut
  // off.
  opts.read_limit = 1000;
  auto conn = Conn::Dial(ctx_, srv.URL(), opts);
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  auto r = (*conn)->Read(ctx_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "websocket: read limit exceeded");
}

TEST_F(WSTest, DialFailuresNameTheAddressWithoutQuery) {
  TestServer refuse(Echo(), nullptr, TestServer::Mode::kRefuse403);
  auto refused = Conn::Dial(ctx_, refuse.URL("/ws?token=secret"));
  ASSERT_FALSE(refused.ok());
  const auto* hs = base::As<HandshakeError>(refused.error());
  ASSERT_NE(hs, nullptr) << refused.error().text();
  // The status stays available as a number, apart from the text.
  EXPECT_EQ(hs->status, 403);
  EXPECT_EQ(refused.error().text(), "websocket: bad handshake (HTTP 403 Forbidden)");

  // A port where nobody listens, so the connection attempt itself fails.
  int dead_port = harness::FreeLoopbackPort();
  auto nobody =
      Conn::Dial(ctx_, "ws://user:pw@127.0.0.1:" + std::to_string(dead_port) + "/ws?token=secret");
  ASSERT_FALSE(nobody.ok());
  // What follows "connect: " depends on the system, so only the part before it is compared. The
  // address has lost both the user information and the query.
  EXPECT_THAT(nobody.error().text(),
              HasSubstr("dial ws://127.0.0.1:" + std::to_string(dead_port) + "/ws: connect: "));
  EXPECT_THAT(nobody.error().text(), Not(HasSubstr("secret")));
  EXPECT_THAT(nobody.error().text(), Not(HasSubstr("pw")));

  // Two wrong schemes, no scheme at all, and no host.
  for (std::string bad : {"http://127.0.0.1/ws", "ftp://x/", "not a url", "ws:///path"}) {
    auto r = Conn::Dial(ctx_, bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
  // Only the scheme is named, so nothing else of the address can leak into the message.
  EXPECT_EQ(Conn::Dial(ctx_, "https://h/x?token=secret").error().text(),
            "unsupported WebSocket scheme \"https\"");
}

TEST_F(WSTest, TheHandshakeHasATimeLimitAndFollowsTheContext) {
  // Takes the connection and reads the request but never answers, so Dial gets past the connect
  // and stays in the handshake.
  TestServer silent(Echo(), nullptr, TestServer::Mode::kSilent);
  DialOptions opts;
  opts.handshake_timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto slow = Conn::Dial(ctx_, silent.URL("/ws?token=secret"), opts);
  ASSERT_FALSE(slow.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The address in the message is the one dialled, without its query.
  EXPECT_EQ(slow.error().text(), "dial " + silent.URL("/ws") + ": handshake timed out after 200ms");

  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The thread gets a copy of cancel of its own.
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto canceled = Conn::Dial(ctx, silent.URL());
  // Joined ahead of the assertions, one of which could otherwise leave the test with the thread
  // still joinable.
  canceller.join();
  ASSERT_FALSE(canceled.ok());
  EXPECT_TRUE(base::Is(canceled.error(), base::Canceled())) << canceled.error().text();

  // The context is already cancelled here, so Dial has to fail with the same error without waiting
  // for the server.
  auto ended = Conn::Dial(ctx, silent.URL());
  ASSERT_FALSE(ended.ok());
  EXPECT_TRUE(base::Is(ended.error(), base::Canceled()));
}

class TLSTest : public WSTest {
 protected:
  void SetUp() override {
    // A machine without a working openssl skips these tests; they do not fail there.
    if (!cert_.ok()) GTEST_SKIP() << "openssl could not make a certificate";
  }
  Certificate cert_;
};

TEST_F(TLSTest, SecureConnectionsVerifyTheCertificateAndTheHostName) {
  TestServer srv(Echo(), &cert_);
  DialOptions trusted;
  // A self-signed certificate is its own authority, so naming it here is enough for the chain to
  // verify.
  trusted.ca_file = cert_.cert;
  // The certificate lists the first as an IP address and the second as a DNS name, so both kinds
  // of match are tried.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto conn = Conn::Dial(ctx_, srv.URL("/secure", host), trusted);
    ASSERT_TRUE(conn.ok()) << host << ": " << conn.error().text();
    ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kText, "over tls").ok());
    auto m = (*conn)->Read(ctx_);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->data, "over tls");
    EXPECT_TRUE((*conn)->Close(kCloseNormal, "").ok());
  }

  // The system store does not know the test's authority.
  auto untrusted = Conn::Dial(ctx_, srv.URL("/secure?token=secret"));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_THAT(untrusted.error().text(), HasSubstr("tls handshake: certificate verify failed"));
  EXPECT_THAT(untrusted.error().text(), Not(HasSubstr("secret")));

  // A trusted certificate for other names does not do.
  Certificate other("DNS:other.test");
  ASSERT_TRUE(other.ok());
  TestServer elsewhere(Echo(), &other);
  DialOptions trust_other;
  // The chain verifies with this authority, so the failure below can only come from the name.
  trust_other.ca_file = other.cert;
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto wrong_name = Conn::Dial(ctx_, elsewhere.URL("/secure", host), trust_other);
    ASSERT_FALSE(wrong_name.ok()) << host;
    EXPECT_THAT(wrong_name.error().text(), HasSubstr("certificate verify failed")) << host;
  }
}

// The proxy resolves worker.test to 127.0.0.1 (see TinyProxy); our rule never
// proxies loopback addresses, so a test target needs a name.
class ProxyTest : public WSTest {
 protected:
  void SetUp() override {
    // Start returns the reason why the proxy is not running, or an empty string once it is.
    std::string why = proxy_.Start();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  testing::TinyProxy proxy_{{"worker.test"}};
};

TEST_F(ProxyTest, ConnectionsGoThroughTheProxyTunnel) {
  Certificate cert("DNS:worker.test");
  ASSERT_TRUE(cert.ok());
  TestServer plain(Echo());
  TestServer secure(Echo(), &cert);
  // The ws address is served by the http variable and the wss address by the https one; one is set
  // in lower case and one in upper case, so both spellings are tried.
  ScopedEnvVars env(
      ScopedEnvVars::Proxies({{"http_proxy", proxy_.URL()}, {"HTTPS_PROXY", proxy_.URL()}}));
  DialOptions opts;
  opts.ca_file = cert.cert;
  for (const TestServer* srv : {&plain, &secure}) {
    std::string url = srv->URL("/via?token=secret", "worker.test");
    // For the secure server, TLS runs inside the tunnel, so the certificate is checked against
    // worker.test and not against the proxy's address.
    auto conn = Conn::Dial(ctx_, url, opts);
    ASSERT_TRUE(conn.ok()) << url << ": " << conn.error().text();
    EXPECT_EQ((*conn)->proxy(), proxy_.URL());
    ASSERT_TRUE((*conn)->Write(ctx_, MessageType::kText, "tunnelled").ok());
    auto m = (*conn)->Read(ctx_);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->data, "tunnelled");
    EXPECT_TRUE((*conn)->Close(kCloseNormal, "").ok());
  }
  std::string log = proxy_.Log();
  EXPECT_THAT(log, HasSubstr("CONNECT worker.test:" + std::to_string(plain.port())));
  EXPECT_THAT(log, HasSubstr("CONNECT worker.test:" + std::to_string(secure.port())));
  // CONNECT names only host and port; the path and query travel inside the tunnel.
  EXPECT_THAT(log, Not(HasSubstr("secret")));

  // Loopback targets are dialled directly.
  auto direct = Conn::Dial(ctx_, plain.URL("/direct"));
  ASSERT_TRUE(direct.ok()) << direct.error().text();
  // The proxy variables are still set at this point, so the empty value means that the loopback
  // rule applied.
  EXPECT_EQ((*direct)->proxy(), "");
}

TEST_F(ProxyTest, ProxyFailuresAreDialFailures) {
  TestServer srv(Echo());
  {
    // Each block ends with its own variables going out of scope, so the next one starts from the
    // fixture's. This proxy address is a port where nobody listens.
    ScopedEnvVars env(ScopedEnvVars::Proxies(
        {{"HTTP_PROXY", "http://127.0.0.1:" + std::to_string(harness::FreeLoopbackPort())}}));
    auto r = Conn::Dial(ctx_, srv.URL("/x", "worker.test"));
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(), HasSubstr("connect to proxy: "));
  }
  {
    // The proxy cannot resolve this name and refuses the tunnel.
    ScopedEnvVars env(ScopedEnvVars::Proxies({{"HTTP_PROXY", proxy_.URL()}}));
    auto r = Conn::Dial(ctx_, "ws://nowhere.test:" + std::to_string(srv.port()) + "/x?token=s");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(), HasSubstr("proxy refused the tunnel: "));
    EXPECT_THAT(r.error().text(), Not(HasSubstr("token")));
  }
  {
    // Refused for its scheme, so nothing needs to listen on that port.
    ScopedEnvVars env(ScopedEnvVars::Proxies({{"HTTP_PROXY", "socks5://127.0.0.1:1080"}}));
    auto r = Conn::Dial(ctx_, srv.URL("/x", "worker.test"));
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().text(), HasSubstr("unsupported proxy scheme \"socks5\""));
  }
}

}  // namespace
}  // namespace tamso::platform::ws
