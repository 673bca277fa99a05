// The envelope protocol, driven envelope by envelope from the relay's side of
// the socket against a real local dev server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "hotreload/python_peer.h"
#include "hotreload/relay_fixture.h"
#include "support/free_port.h"
#include "support/wait_for.h"

namespace tamso::hotreload {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::LocalDevServer;

class RelayRuntimeTest : public ::testing::Test {
 protected:
  RelayRuntimeTest()
      : relay_(svc_, harness::FakeRelay::Options{.bridge = false}), client_(svc_.url(), "key") {}

  // Starts a backend for the port and returns the relay's side of its socket.
  std::shared_ptr<harness::WsPeer> Connect(int port) {
    auto services = testing::ServicesOf(client_);
    backend_ = NewRelayTunnelBackend(&services, "metro", testing::FastSettings());
    // Set before the start, so that lines logged while connecting are kept too. The lock is there
    // because the callback may run while the test's own thread reads the log.
    backend_->SetLogCallback([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    });
    auto url = backend_->Start(base::Background(), port);
    EXPECT_TRUE(url.ok()) << (url.ok() ? "" : url.error().text());
    // The result can be null when no connection comes, so tests check it before use.
    return relay_.socket().Accept();
  }

  // Envelopes of one stream until (and with) the one whose kind ends it.
  std::vector<json> Collect(harness::WsPeer& peer, const std::string& id,
                            std::set<std::string> last = {"http.response.end", "stream.error",
                                                          "ws.close"}) {
    std::vector<json> out;
    // Envelopes of other streams and those without an id, such as pongs, are read and dropped, so
    // streams that overlap cannot be collected one after the other. When nothing more arrives the
    // loop ends with what it has; the caller must check for an empty result, or for the last kind.
    while (auto env = peer.ReceiveJson()) {
      if (env->value("stream_id", "") != id) continue;
      out.push_back(*env);
      if (last.count(env->value("kind", ""))) break;
    }
    return out;
  }

  static std::string Body(const std::vector<json>& envs) {
    std::string body;
    for (const auto& e : envs) {
      // Each piece is decoded by itself, as it carries its own padding; joining the base64 text
      // first would break at the first "=". The decoded result is used unchecked, so a piece with
      // bad base64 is an error of the test run here, not a reported mismatch.
      if (e.value("kind", "") == "http.response.body")
        body += *base::Base64Decode(e.value("body_chunk_b64", ""));
    }
    return body;
  }

  // Sends a request's start envelope and, at once, the end of its body.
  static void SendRequest(harness::WsPeer& peer, const json& start) {
    peer.SendJson(start);
    peer.SendJson({{"kind", "http.request.end"}, {"stream_id", start["stream_id"]}});
  }
  // Waits for `expected` body pieces, then counts what else comes while no
  // credit is given.
  static int CountPieces(harness::WsPeer& peer, int expected) {
    int pieces = 0;
    auto is_piece = [](const json& e) { return e["kind"] == "http.response.body"; };
    // The first loop allows each piece the normal wait, so a slow machine does not give a low
    // count.
    while (pieces < expected && peer.ReceiveJsonWhere(is_piece))
      ++pieces;
    // The second loop looks for pieces that should not come and ends after 700 ms without one. A
    // result above the expected count means that the window was overrun, one below it that the
    // answer stalled. With an expected count of 0 only this loop runs.
    while (peer.ReceiveJsonWhere(is_piece, std::chrono::milliseconds(700)))
      ++pieces;
    return pieces;
  }

  std::vector<std::string> Log() {
    // Returns a copy made under the lock, so the caller can walk through it while more lines come
    // in.
    std::lock_guard lock(log_mu_);
    return log_;
  }

  // Takes the next reported failure from the backend's channel. It returns nothing when the wait
  // runs out or the channel yields no value, so one call cannot tell these apart.
  std::optional<RuntimeFailure> NextFailure(
      std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    auto [ctx, cancel] = base::WithTimeout(base::Background(), wait);
    auto got = backend_->Failures().Recv(ctx);
    // Releases the timer as soon as the receive is over.
    cancel();
    if (!got.ok() || !got->has_value()) return std::nullopt;
    return **got;
  }

  harness::FakeService svc_;
  harness::FakeRelay relay_;
  api::Client client_;
  std::unique_ptr<RelayTunnelBackend> backend_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(RelayRuntimeTest, PingIsAnsweredWithABarePongAndBadFramesAreSkipped) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  peer->SendText("this is not json");
  peer->SendJson({{"kind", "ws.message"}, {"stream_id", 5}});  // wrong member type
  // A pong and an unknown kind are well-formed envelopes, so they must be passed over without a
  // decode error in the log.
  peer->SendJson({{"kind", "pong"}});
  peer->SendJson({{"kind", "no.such.kind"}, {"stream_id", "x"}});
  peer->SendJson({{"kind", "ping"}});
  // The first envelope to come back is the pong, so none of the four frames before the ping was
  // answered. Frames are taken in order, which means that their log lines are written by now.
  auto pong = peer->ReceiveJson();
  ASSERT_TRUE(pong);
  // Compares the whole object: an empty stream id or any other additional member would fail.
  EXPECT_EQ(*pong, json({{"kind", "pong"}}));
  auto log = Log();
  int decode_lines = 0;
  for (const auto& l : log)
    decode_lines += l.rfind("[relay] failed to decode upstream message: ", 0) == 0;
  // One line for the text that is not JSON and one for the numeric stream id.
  EXPECT_EQ(decode_lines, 2);
  EXPECT_FALSE(
      peer->ReceiveJson(std::chrono::milliseconds(200)));  // nothing for pong or unknown kinds
}

TEST_F(RelayRuntimeTest, GetRelaysStatusHeadersAndBody) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // No method is given, which counts as GET, and no window, so the pieces need no credits.
  SendRequest(*peer, {{"kind", "http.request.start"}, {"stream_id", "a"}, {"path", "/hello"}});
  auto envs = Collect(*peer, "a");
  ASSERT_GE(envs.size(), 2u);
  EXPECT_EQ(envs.front()["kind"], "http.response.start");
  EXPECT_EQ(envs.front()["status"], 200);
  EXPECT_EQ(envs.front()["headers"]["Content-Type"], json::array({"text/plain"}));
  // The end envelope carries nothing but its kind and stream.
  EXPECT_EQ(envs.back(), json({{"kind", "http.response.end"}, {"stream_id", "a"}}));
  EXPECT_EQ(Body(envs), "hello from metro");
}

TEST_F(RelayRuntimeTest, RequestBodyStreamsInChunksAndAnEmptyBodyEndsAtOnce) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  std::string body = testing::Pattern(300000);
  // The Content-Length sent here is deliberately wrong. The echo route must still count 300000
  // bytes, so the program may not pass the relay's value on to the dev server.
  peer->SendJson(
      {{"kind", "http.request.start"},
       {"stream_id", "up"},
       {"method", "POST"},
       {"path", "/echo"},
       {"headers", {{"Content-Length", {"999"}}, {"content-type", {"application/octet-stream"}}}}});
  // 300000 bytes in steps of 70000 make five envelopes, four full ones and one of 20000. They are
  // larger than an answer piece may be, so the echo cannot simply mirror the cuts of the upload.
  for (size_t off = 0; off < body.size(); off += 70000) {
    peer->SendJson({{"kind", "http.request.body"},
                    {"stream_id", "up"},
                    {"body_chunk_b64", base::Base64Encode(body.substr(off, 70000))}});
  }
  peer->SendJson({{"kind", "http.request.end"}, {"stream_id", "up"}});
  auto envs = Collect(*peer, "up");
  ASSERT_FALSE(envs.empty());
  EXPECT_EQ(envs.front()["status"], 200);
  EXPECT_EQ(envs.front()["headers"]["X-Body-Bytes"], json::array({"300000"}));
  EXPECT_EQ(Body(envs), body);
  for (const auto& e : envs) {
    if (e["kind"] == "http.response.body") {
      // The limit applies to the decoded bytes; the base64 text is about a third longer.
      EXPECT_LE(base::Base64Decode(e["body_chunk_b64"].get<std::string>())->size(), 32768u);
    }
  }

  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "empty"},
                      {"method", "POST"},
                      {"path", "/echo"}});
  auto empty = Collect(*peer, "empty");
  // Just the start and the end: an empty answer must not produce a body envelope with nothing in
  // it.
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0]["kind"], "http.response.start");
  EXPECT_EQ(empty[1]["kind"], "http.response.end");
}

TEST_F(RelayRuntimeTest, ALargeAnswerTravelsInPiecesOfUpTo32KiB) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // 4 << 20 is 4194304 bytes, which is 128 full pieces of 32768.
  const size_t n = 4 << 20;
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "big"},
                      {"path", "/big"},
                      {"query", "n=" + std::to_string(n)}});
  auto envs = Collect(*peer, "big");
  ASSERT_FALSE(envs.empty());
  EXPECT_EQ(envs.back()["kind"], "http.response.end");
  // Checks content and order together, since the pattern also shifts every 4096 bytes and a lost
  // or swapped piece would show.
  EXPECT_TRUE(Body(envs) == testing::Pattern(n));
  size_t largest = 0;
  for (const auto& e : envs) {
    if (e["kind"] != "http.response.body") continue;
    size_t size = base::Base64Decode(e["body_chunk_b64"].get<std::string>())->size();
    EXPECT_LE(size, 32768u);
    largest = std::max(largest, size);
  }
  // The answer arrives faster than it is relayed: pieces fill the 32 KiB the
  // protocol allows, not just what one read of the connection brings.
  EXPECT_EQ(largest, 32768u);
}

TEST_F(RelayRuntimeTest, WindowHoldsPiecesUntilCreditsArrive) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // 5 pieces of the chunked answer at most; a window of 3.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "w"},
                      {"path", "/big"},
                      {"query", "n=163840"},
                      {"response_window", 3}});
  // The answer has to stop at three pieces with no credit given, although more of it is waiting.
  EXPECT_EQ(CountPieces(*peer, 3), 3);
  // Each credit lets exactly one more piece out (credits beyond the window
  // would be dropped, so they are given one at a time).
  std::optional<json> env;
  int more = 0;
  // Each round gives one credit and reads one envelope. If all pieces are full, 163840 bytes are
  // five of them: three left with the window, two rounds bring the others, and the third round
  // reads the end. Smaller pieces only add rounds, so the test asks for more than zero and not for
  // an exact number.
  for (;;) {
    peer->SendJson({{"kind", "http.response.credit"}, {"stream_id", "w"}});
    env = peer->ReceiveJson();
    ASSERT_TRUE(env);
    if ((*env)["kind"] != "http.response.body") break;
    ++more;
  }
  EXPECT_EQ((*env)["kind"], "http.response.end");
  EXPECT_GT(more, 0);
}

// A credit counts in whatever form its JSON takes: the compact one the
// relay writes, its members in another order or spaced out, its id escaped.
// A credit for another stream, an envelope of another kind and a frame that
// is not one envelope let nothing out.
TEST_F(RelayRuntimeTest, CreditsCountInAnyFormOfTheirJson) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // With a window of one, each further piece needs a credit of its own, so a frame wrongly taken
  // for a credit shows up at once as a piece.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "w"},
                      {"path", "/big"},
                      {"query", "n=131072"},
                      {"response_window", 1}});
  // The window's one piece, then nothing more for frames that are no
  // credit of this stream (sent once the window is used up, so that one
  // taken for a credit would let a piece out).
  EXPECT_EQ(CountPieces(*peer, 1), 1);
  // These are near misses of a real credit: an id that merely begins with "w", a kind with one
  // letter more, and two complete credits in one frame. A reader that compares only a prefix, or
  // stops after the first object, would accept one of them.
  peer->SendText(R"({"kind":"http.response.credit","stream_id":"w2"})");
  peer->SendText(R"({"kind":"http.response.credits","stream_id":"w"})");
  peer->SendText(R"({"kind":"http.response.credit","stream_id":"w"} )"
                 R"({"kind":"http.response.credit","stream_id":"w"})");
  // With nothing expected, the call just listens for 700 ms.
  EXPECT_EQ(CountPieces(*peer, 0), 0);
  const std::string credits[] = {
      R"({"kind":"http.response.credit","stream_id":"w"})",
      R"({"stream_id":"w","kind":"http.response.credit"})",
      R"( { "kind" : "http.response.credit" , "stream_id" : "\u0077" } )",
  };
  // Each credit lets one more piece out, until the answer ends.
  size_t given = 0;
  std::optional<json> env;
  do {
    // The forms take turns: rounds one to three use each of them once, and the fourth begins again
    // with the first.
    peer->SendText(credits[given++ % 3]);
    env = peer->ReceiveJson();
    ASSERT_TRUE(env) << credits[(given - 1) % 3];
  } while ((*env)["kind"] == "http.response.body");
  EXPECT_EQ((*env)["kind"], "http.response.end");
  // 131072 bytes are four full pieces. The window let one out, three credits bring the rest, and
  // the fourth round reads the end. So four rounds is the minimum, and each form was used for a
  // piece at least once.
  EXPECT_GE(given, 4u);
}

TEST_F(RelayRuntimeTest, LargeWindowCountsAsSixtyFourPieces) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // The answer is 8388608 bytes, at least 256 pieces, so it cannot run out before the window does.
  // What stops it after 64 is the upper limit on the window, not the requested 100.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "w"},
                      {"path", "/big"},
                      {"query", "n=8388608"},
                      {"response_window", 100}});
  EXPECT_EQ(CountPieces(*peer, 64), 64);
  // The stream is still waiting for credits; this ends it, so that it is not left to the teardown.
  peer->SendJson({{"kind", "stream.error"}, {"stream_id", "w"}, {"message", "device went away"}});
}

TEST_F(RelayRuntimeTest, HeaderRules) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // The names are spelled in mixed case on purpose, since header rules must hold whatever the
  // case. The route answers with the headers it received, which makes the program's request
  // visible in the body.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "h"},
                      {"path", "/headers"},
                      {"query", "a=b%20c&platform=ios"},
                      {"headers",
                       {{"Host", {"relay.example"}},
                        {"connection", {"close"}},
                        {"Transfer-Encoding", {"chunked"}},
                        {"SEC-WEBSOCKET-PROTOCOL", {"x"}},
                        {"x-one", {"1"}},
                        {"X-One", {"2"}},
                        {"accept", {"*/*"}}}}});
  auto envs = Collect(*peer, "h");
  json seen = json::parse(Body(envs));
  // The relay's Host is replaced by the address of the dev server.
  EXPECT_EQ(seen["Host"], json::array({"127.0.0.1:" + std::to_string(dev.port())}));
  // The program may send a Connection header of its own; what must not arrive is the "close" that
  // came from the relay.
  EXPECT_FALSE(seen.contains("Connection") && seen["Connection"] == json::array({"close"}));
  EXPECT_FALSE(seen.contains("Sec-Websocket-Protocol"));
  EXPECT_FALSE(seen.contains("Transfer-Encoding"));
  // "x-one" and "X-One" end up under one spelling with both values kept. The route's JSON keys are
  // case-sensitive, so a second spelling would appear as another key.
  EXPECT_EQ(seen["X-One"].size(), 2u);
  // The query is passed on as it came, with %20 neither decoded nor escaped a second time.
  EXPECT_EQ(seen["@target"], "/headers?a=b%20c&platform=ios");

  SendRequest(*peer,
              {{"kind", "http.request.start"}, {"stream_id", "sp"}, {"path", "/headers/a b"}});
  auto spaced = Collect(*peer, "sp");
  EXPECT_EQ(spaced.front()["status"], 404);  // reached the server as /headers/a%20b

  peer->SendJson(
      {{"kind", "http.request.start"}, {"stream_id", "hop"}, {"path", "/upgrade-headers"}});
  peer->SendJson({{"kind", "http.request.end"}, {"stream_id", "hop"}});
  auto hop = Collect(*peer, "hop");
  const json& h = hop.front()["headers"];
  // Headers that concern a single connection are removed from answers as well, while X-Dev, which
  // is meant for the client, passes.
  EXPECT_FALSE(h.contains("Keep-Alive"));
  EXPECT_FALSE(h.contains("Upgrade"));
  EXPECT_FALSE(h.contains("Connection"));
  EXPECT_EQ(h["X-Dev"], json::array({"1"}));
}

// One combination of request properties and whether the answer's Content-Length must survive. An
// empty request_class leaves that member out of the envelope altogether, and range adds a Range
// header.
struct LengthCase {
  std::string name;
  std::string method;
  std::string request_class;
  bool range;
  bool keeps_length;
};

// The case's name in GoogleTest's messages, in place of its raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class ContentLengthTest : public RelayRuntimeTest,
                          public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ContentLengthTest, KeepsOrDropsTheLength) {
  const LengthCase& c = GetParam();
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  json start = {{"kind", "http.request.start"},
                {"stream_id", "c"},
                {"method", c.method},
                {"path", "/big"},
                {"query", "n=1000"}};
  // A missing class is tested as such, not as an empty string.
  if (!c.request_class.empty()) start["request_class"] = c.request_class;
  if (c.range) start["headers"] = {{"Range", {"bytes=0-"}}};
  peer->SendJson(start);
  peer->SendJson({{"kind", "http.request.end"}, {"stream_id", "c"}});
  auto envs = Collect(*peer, "c");
  ASSERT_FALSE(envs.empty());
  EXPECT_EQ(envs.front()["headers"].contains("Content-Length"), c.keeps_length);
  // The value is compared only for a full answer to a GET. A range request may be answered with a
  // partial status, and for HEAD it is enough that the header is present.
  if (c.keeps_length && c.method != "HEAD" && envs.front()["status"] == 200) {
    EXPECT_EQ(envs.front()["headers"]["Content-Length"], json::array({"1000"}));
  }
}

// A length is kept for assets, HEAD and range requests, and dropped for bundles and requests
// without a class. The padded case shows that blanks around the class do not count.
INSTANTIATE_TEST_SUITE_P(Cases, ContentLengthTest,
                         ::testing::Values(LengthCase{"asset", "GET", "asset", false, true},
                                           LengthCase{"asset_padded", "GET", " asset ", false,
                                                      true},
                                           LengthCase{"bundle", "GET", "bundle", false, false},
                                           LengthCase{"no_class", "GET", "", false, false},
                                           LengthCase{"head", "HEAD", "", false, true},
                                           LengthCase{"range", "GET", "", true, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RelayRuntimeTest, GzipAnswersAreRelayedDecoded) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // An asset request normally keeps its length, so this shows that decoding takes precedence: the
  // length counted the compressed bytes and would be wrong for the decoded body. The request names
  // no encoding, so it is the program that asks the dev server for gzip.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "g"},
                      {"path", "/gzip"},
                      {"request_class", "asset"}});
  auto envs = Collect(*peer, "g");
  EXPECT_EQ(Body(envs), "decoded body");
  EXPECT_FALSE(envs.front()["headers"].contains("Content-Encoding"));
  EXPECT_FALSE(envs.front()["headers"].contains("Content-Length"));

  // A request that names its own encoding gets the answer as sent.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "g2"},
                      {"path", "/gzip"},
                      {"headers", {{"Accept-Encoding", {"gzip"}}}}});
  auto raw = Collect(*peer, "g2");
  EXPECT_EQ(raw.front()["headers"]["Content-Encoding"], json::array({"gzip"}));
  // Compresses the same text again with the same settings, so equal bytes mean that the body was
  // passed through undecoded.
  EXPECT_EQ(Body(raw), testing::Gzip("decoded body"));

  // With a Range header no gzip is asked for.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "g3"},
                      {"path", "/gzip"},
                      {"headers", {{"Range", {"bytes=0-"}}}}});
  // The route sends plain text when gzip is not offered, so this body shows what the program asked
  // for.
  EXPECT_EQ(Body(Collect(*peer, "g3")), "plain body");
}

TEST_F(RelayRuntimeTest, RedirectsAreFollowedOnlyOnTheSameLoopbackOrigin) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  auto fetch = [&](const std::string& id, const std::string& path) {
    // Each call needs an id of its own, because Collect picks the envelopes out by id.
    SendRequest(*peer, {{"kind", "http.request.start"}, {"stream_id", id}, {"path", path}});
    return Collect(*peer, id);
  };
  auto followed = fetch("r1", "/to-hello");
  // The device sees only the final answer; the 302 in between is not relayed.
  EXPECT_EQ(followed.front()["status"], 200);
  EXPECT_EQ(Body(followed), "hello from metro");

  auto kept = fetch("r2", "/to-hello-307");
  // A 307 is handed to the device even though its target is on the same server, unlike the 302
  // above.
  EXPECT_EQ(kept.front()["status"], 307);

  auto outside = fetch("r3", "/to-elsewhere");
  EXPECT_EQ(outside.front()["status"], 302);
  // The Location is passed on unchanged, which leaves the decision to the device.
  EXPECT_EQ(outside.front()["headers"]["Location"], json::array({"http://192.0.2.1/outside"}));

  auto other_name = fetch("r4", "/to-localhost");
  EXPECT_EQ(other_name.front()["status"], 301);

  auto loop = fetch("r5", "/loop");
  EXPECT_EQ(loop.front()["status"], 302);  // the eleventh answer is passed on
}

TEST_F(RelayRuntimeTest, ServerErrorsAreRelayedAndReported) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  SendRequest(*peer, {{"kind", "http.request.start"}, {"stream_id", "f"}, {"path", "/fail"}});
  auto envs = Collect(*peer, "f");
  // To the relay a 500 is an ordinary answer with status and body. The report to the program's
  // user travels separately, through the failure channel.
  EXPECT_EQ(envs.front()["status"], 500);
  EXPECT_EQ(Body(envs), "bundling failed");
  auto failure = NextFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Kind, "metro_500");
  // Not fatal: the dev server did answer, so the tunnel itself still works.
  EXPECT_FALSE(failure->Fatal);
  EXPECT_EQ(failure->Detail, "Metro returned HTTP 500 for /fail");
  EXPECT_EQ(failure->Port, dev.port());
  EXPECT_EQ(failure->Provider, "metro");
  EXPECT_EQ(failure->RelayID, "relay-1");
}

TEST_F(RelayRuntimeTest, RefusedConnectionsAreStreamErrorsAndFatalFailures) {
  int port = harness::FreeLoopbackPort();
  auto peer = Connect(port);
  ASSERT_TRUE(peer);
  // The second round shows that a fatal failure does not end the runtime: the next request is
  // handled as before and reported again.
  for (std::string id : {"d1", "d2"}) {
    SendRequest(*peer, {{"kind", "http.request.start"}, {"stream_id", id}, {"path", "/hello"}});
    auto envs = Collect(*peer, id);
    // The error stands alone, with neither a response start before it nor an end after it.
    ASSERT_EQ(envs.size(), 1u);
    EXPECT_EQ(envs[0]["kind"], "stream.error");
    EXPECT_THAT(envs[0]["message"].get<std::string>(),
                HasSubstr("local dev server request failed: "));
    auto failure = NextFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Kind, "local_dev_server_down");
    EXPECT_TRUE(failure->Fatal);
    EXPECT_EQ(failure->Message(),
              "Local metro stopped responding on 127.0.0.1:" + std::to_string(port));
  }
  // A websocket that cannot be opened takes the same path: one stream error with its own wording,
  // no ws.opened, and the same kind of failure.
  peer->SendJson({{"kind", "ws.start"}, {"stream_id", "w"}, {"path", "/hot"}});
  auto ws = Collect(*peer, "w");
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_THAT(ws[0]["message"].get<std::string>(),
              HasSubstr("failed to connect to local websocket: "));
  auto failure = NextFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Kind, "local_dev_server_down");
}

TEST_F(RelayRuntimeTest, BrokenBodiesAndBadRequests) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // The blank makes the method invalid, so the request fails before anything is sent to the dev
  // server. The error must come although the end of the request body is never sent.
  peer->SendJson(
      {{"kind", "http.request.start"}, {"stream_id", "m"}, {"method", "GE T"}, {"path", "/hello"}});
  auto bad = Collect(*peer, "m");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0]["message"], "failed to create local request: net/http: invalid method \"GE T\"");

  // The route promises 100000 bytes and closes after the first 1000. The status has been relayed
  // by then, so the break can be told only by a stream error in place of the end envelope.
  SendRequest(*peer, {{"kind", "http.request.start"}, {"stream_id", "cut"}, {"path", "/cut"}});
  auto cut = Collect(*peer, "cut");
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back()["kind"], "stream.error");
  EXPECT_THAT(cut.back()["message"].get<std::string>(),
              HasSubstr("failed reading local response body: "));

  peer->SendJson({{"kind", "http.request.start"},
                  {"stream_id", "b64"},
                  {"method", "POST"},
                  {"path", "/echo"}});
  // The request body is still open when a piece arrives that is not base64. The stream must end
  // with an error and not wait for more of the body.
  peer->SendJson({{"kind", "http.request.body"}, {"stream_id", "b64"}, {"body_chunk_b64", "!!!"}});
  auto b64 = Collect(*peer, "b64");
  ASSERT_FALSE(b64.empty());
  EXPECT_EQ(b64.back()["kind"], "stream.error");

  // Envelopes for streams that do not exist change nothing.
  peer->SendJson(
      {{"kind", "http.request.body"}, {"stream_id", "nope"}, {"body_chunk_b64", "aGk="}});
  peer->SendJson({{"kind", "http.response.credit"}, {"stream_id", "nope"}});
  peer->SendJson({{"kind", "ws.close"}, {"stream_id", "nope"}, {"close_code", 1000}});
  peer->SendJson({{"kind", "ping"}});
  // The pong is the next envelope, which shows that the three before the ping brought no reply,
  // not even an error.
  auto pong = peer->ReceiveJson();
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["kind"], "pong");
}

TEST_F(RelayRuntimeTest, StreamErrorAbortsAStreamingAnswer) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  // 4000000 bytes need at least 123 pieces. With a window of one and no credits, the stream is
  // waiting for a credit when the abort arrives, so the abort has to wake that wait.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "s"},
                      {"path", "/big"},
                      {"query", "n=4000000"},
                      {"response_window", 1}});
  auto first =
      peer->ReceiveJsonWhere([](const json& e) { return e["kind"] == "http.response.body"; });
  ASSERT_TRUE(first);
  peer->SendJson({{"kind", "stream.error"}, {"stream_id", "s"}, {"message", "device left"}});
  // Nothing more of that stream; the runtime stays usable.
  peer->SendJson({{"kind", "ping"}});
  // An aborted HTTP stream is given up in silence: no end envelope and no error of its own comes
  // before the pong.
  auto next = peer->ReceiveJson();
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["kind"], "pong");
  // Listens a little longer for a piece that was already under way when the stream was aborted.
  EXPECT_FALSE(
      peer->ReceiveJsonWhere([](const json& e) { return e["kind"] == "http.response.body"; },
                             std::chrono::milliseconds(300)));
}

TEST_F(RelayRuntimeTest, LocalRequestSpanOnlyWithATraceParent) {
  LocalDevServer dev;
  auto peer = Connect(dev.port());
  ASSERT_TRUE(peer);
  SendRequest(*peer, {{"kind", "http.request.start"}, {"stream_id", "plain"}, {"path", "/hello"}});
  // Waits for the request to finish, so that it is over before the traced one begins.
  Collect(*peer, "plain");
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "traced"},
                      {"path", "/hello"},
                      {"query", "platform=android"},
                      {"request_class", "bundle"},
                      {"traceparent", "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01"}});
  Collect(*peer, "traced");
  auto span = svc_.WaitForRequest("POST", "/api/v1/telemetry/cli-spans");
  ASSERT_TRUE(span);
  // OTLP protobuf: the parent's trace id travels as its 16 bytes.
  EXPECT_NE(span->body.find(*base::HexDecode("0af7651916cd43dd8448eb211c80319c")),
            std::string::npos);
  // The platform named in the request's query is recorded in the span.
  EXPECT_NE(span->body.find("android"), std::string::npos);
  // A later traced request's span arrives after any that the plain one had.
  SendRequest(*peer, {{"kind", "http.request.start"},
                      {"stream_id", "later"},
                      {"path", "/hello"},
                      {"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"}});
  Collect(*peer, "later");
  // Returns when two uploads have come. The exact count below would then show a third one, from
  // the plain request.
  ASSERT_TRUE(svc_.WaitForCount("POST", "/api/v1/telemetry/cli-spans", 2));
  std::vector<harness::RecordedRequest> spans =
      svc_.Requests("POST", "/api/v1/telemetry/cli-spans");
  EXPECT_EQ(spans.size(), 2u) << "the plain request has no span";
  const std::string later = *base::HexDecode("4bf92f3577b34da6a3ce929d0e0e4736");
  // The later trace id must be in exactly one upload, so the two uploads are not the same span
  // sent twice.
  EXPECT_EQ(std::count_if(spans.begin(), spans.end(),
                          [&](const auto& r) { return r.body.find(later) != std::string::npos; }),
            1);
}

// A local websocket endpoint on the dev-server port: the stand-in endpoint.
TEST_F(RelayRuntimeTest, WebSocketStreamsBridgeMessagesAndCloseCodes) {
  harness::FakeWebSocket local;
  auto peer = Connect(local.port());
  ASSERT_TRUE(peer);
  peer->SendJson(
      {{"kind", "ws.start"},
       {"stream_id", "w1"},
       {"path", "/hot reload"},
       {"query", "x=1"},
       {"headers", {{"Sec-WebSocket-Protocol", {"chat"}}, {"Origin", {"http://device"}}}}});
  auto dev = local.Accept();
  ASSERT_TRUE(dev);
  // The blank in the path is escaped for the request line, and the query is appended as it came.
  EXPECT_EQ(dev->target(), "/hot%20reload?x=1");
  EXPECT_EQ(dev->Header("Origin"), "http://device");
  // The Origin is handed on, but the device's websocket handshake headers are not, since the
  // program makes a handshake of its own with the dev server.
  EXPECT_EQ(dev->Header("Sec-WebSocket-Protocol"), "");
  auto opened = peer->ReceiveJson();
  ASSERT_TRUE(opened);
  // Sent after the local connection stands, so the relay may forward messages from here on.
  EXPECT_EQ(*opened, json({{"kind", "ws.opened"}, {"stream_id", "w1"}}));

  peer->SendJson({{"kind", "ws.message"}, {"stream_id", "w1"}, {"text", "{\"type\":\"hi\"}"}});
  auto text = dev->Receive();
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->text);
  EXPECT_EQ(text->payload, "{\"type\":\"hi\"}");
  // Binary messages travel as base64 beside a flag; the flag decides the frame type that the dev
  // server sees.
  peer->SendJson({{"kind", "ws.message"},
                  {"stream_id", "w1"},
                  {"binary", true},
                  {"body_chunk_b64", base::Base64Encode(std::string("\x00\x01\xff", 3))}});
  auto bin = dev->Receive();
  ASSERT_TRUE(bin);
  EXPECT_FALSE(bin->text);
  EXPECT_EQ(bin->payload, std::string("\x00\x01\xff", 3));
  // "%%" is not base64. The error concerns this message alone: the exchange below runs on the same
  // stream, which therefore stays open.
  peer->SendJson(
      {{"kind", "ws.message"}, {"stream_id", "w1"}, {"binary", true}, {"body_chunk_b64", "%%"}});
  auto err = peer->ReceiveJson();
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)["kind"], "stream.error");
  EXPECT_THAT((*err)["message"].get<std::string>(),
              HasSubstr("failed to decode websocket payload: "));

  dev->SendText("from dev");
  dev->SendBinary(std::string("\x10\x00", 2));
  auto m1 = peer->ReceiveJson();
  ASSERT_TRUE(m1);
  // A text message carries no binary member at all, not one set to false.
  EXPECT_EQ(*m1, json({{"kind", "ws.message"}, {"stream_id", "w1"}, {"text", "from dev"}}));
  auto m2 = peer->ReceiveJson();
  ASSERT_TRUE(m2);
  // The bytes 10 00 split into the six-bit groups 000100, 000000 and 0000 filled up with zeros,
  // which gives "EAA" and one "=".
  EXPECT_EQ(*m2, json({{"kind", "ws.message"},
                       {"stream_id", "w1"},
                       {"body_chunk_b64", "EAA="},
                       {"binary", true}}));

  // A close by the dev server reaches the relay with its own code, while the reason text is left
  // out.
  dev->Close(1001, "going away");
  auto closed = peer->ReceiveJson();
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, json({{"kind", "ws.close"}, {"stream_id", "w1"}, {"close_code", 1001}}));
}

struct CloseCase {
  std::string name;
  // The code that the relay puts into its ws.close envelope.
  int code;
  std::optional<uint16_t> sent;  // what the dev server sees; 0 for an empty close frame
};

// The case's name in GoogleTest's messages, in place of its raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class WebSocketCloseTest : public RelayRuntimeTest,
                           public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WebSocketCloseTest, RelayCloseReachesTheDevServer) {
  harness::FakeWebSocket local;
  auto peer = Connect(local.port());
  ASSERT_TRUE(peer);
  peer->SendJson({{"kind", "ws.start"}, {"stream_id", "c"}, {"path", "/hot"}});
  auto dev = local.Accept();
  ASSERT_TRUE(dev);
  ASSERT_TRUE(peer->ReceiveJson());  // ws.opened
  // The stream is opened fully before this, so the close cannot overtake the handshake.
  peer->SendJson({{"kind", "ws.close"}, {"stream_id", "c"}, {"close_code", GetParam().code}});
  ASSERT_TRUE(dev->WaitClosed());
  auto frame = dev->close_frame();
  ASSERT_TRUE(frame);
  // The test reads the optional without a check, so each case must set it.
  EXPECT_EQ(frame->first, *GetParam().sent);
  // The program confirms with a ws.close of its own, even though the relay asked for the close.
  auto closed = peer->ReceiveJson();
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["kind"], "ws.close");
}

INSTANTIATE_TEST_SUITE_P(Codes, WebSocketCloseTest,
                         ::testing::Values(CloseCase{"normal", 1000, 1000},
                                           CloseCase{"going_away", 1001, 1001},
                                           CloseCase{"no_status", 1005, 0}),
                         [](const auto& info) { return info.param.name; });

// A dev server that sends its close frame and then keeps the connection
// open, reading and dropping whatever comes, until the client lets go.
constexpr const char* kCloseAndHoldServer = R"PY(
import base64, hashlib, socket, struct, sys
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(1)
print(srv.getsockname()[1])
conn, _ = srv.accept()
data = b""
while b"\r\n\r\n" not in data:
    chunk = conn.recv(4096)
    if not chunk:
        sys.exit(1)
    data += chunk
key = [l.split(b":", 1)[1].strip() for l in data.split(b"\r\n")
       if l.lower().startswith(b"sec-websocket-key:")][0]
accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
             b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
conn.sendall(bytes([0x88, 2]) + struct.pack("!H", int(sys.argv[1])))
print("close sent")
while conn.recv(4096):
    pass
print("client ended")
sys.stdin.read()
)PY";

TEST_F(RelayRuntimeTest, ALocalCloseFrameIsRelayedWithItsCodeWhileTheConnectionStaysOpen) {
  // The argument is the code the script puts into its close frame. 4003 lies in the range left to
  // applications, so it cannot be mistaken for a default.
  testing::PythonPeer dev(kCloseAndHoldServer, {"4003"});
  auto port = dev.Line();
  ASSERT_TRUE(port);
  auto peer = Connect(std::stoi(*port));
  ASSERT_TRUE(peer);
  peer->SendJson({{"kind", "ws.start"}, {"stream_id", "h"}, {"path", "/hot"}});
  EXPECT_EQ(dev.Line(), "close sent");
  // The script does not close its connection after the frame, so this returns in time only if the
  // program relays the close on the frame alone, without waiting for the connection to end.
  auto envs = Collect(*peer, "h");
  ASSERT_FALSE(envs.empty());
  EXPECT_EQ(envs.front(), json({{"kind", "ws.opened"}, {"stream_id", "h"}}));
  // The code arrives unchanged, not replaced by 1000 as for a connection that drops without a
  // frame.
  EXPECT_EQ(envs.back(), json({{"kind", "ws.close"}, {"stream_id", "h"}, {"close_code", 4003}}));
  // The relay let the local connection go; the dev server never did.
  EXPECT_EQ(dev.Line(harness::WaitDeadline()), "client ended");
}

TEST_F(RelayRuntimeTest, DroppedLocalWebSocketClosesWith1000AndStreamErrorClosesIt) {
  harness::FakeWebSocket local;
  auto peer = Connect(local.port());
  ASSERT_TRUE(peer);
  peer->SendJson({{"kind", "ws.start"}, {"stream_id", "a"}, {"path", "/hot"}});
  auto dev_a = local.Accept();
  ASSERT_TRUE(dev_a);
  ASSERT_TRUE(peer->ReceiveJson());
  // Ends the connection without a close frame. There is no code to pass on, so the relay is told
  // 1000.
  dev_a->Drop();
  auto closed = peer->ReceiveJson();
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, json({{"kind", "ws.close"}, {"stream_id", "a"}, {"close_code", 1000}}));

  // A new stream on the same relay socket: the drop of the first one had no effect beyond it.
  peer->SendJson({{"kind", "ws.start"}, {"stream_id", "b"}, {"path", "/hot"}});
  auto dev_b = local.Accept();
  ASSERT_TRUE(dev_b);
  ASSERT_TRUE(peer->ReceiveJson());
  peer->SendJson({{"kind", "stream.error"}, {"stream_id", "b"}, {"message", "device left"}});
  EXPECT_TRUE(dev_b->WaitClosed());
  auto after = peer->ReceiveJson();
  ASSERT_TRUE(after);
  // Unlike an aborted HTTP stream, an aborted websocket stream is still answered with a ws.close.
  EXPECT_EQ(*after, json({{"kind", "ws.close"}, {"stream_id", "b"}, {"close_code", 1000}}));
}

TEST_F(RelayRuntimeTest, StopClosesLocalConnectionsWithoutADisconnect) {
  harness::FakeWebSocket local;
  auto peer = Connect(local.port());
  ASSERT_TRUE(peer);
  peer->SendJson({{"kind", "ws.start"}, {"stream_id", "a"}, {"path", "/hot"}});
  auto dev = local.Accept();
  ASSERT_TRUE(dev);
  // Takes the ws.opened envelope, so that the local connection is known to stand when the stop
  // comes.
  ASSERT_TRUE(peer->ReceiveJson());
  // The stop has to end both sides, the connection to the dev server and the relay socket, and
  // then have the service remove the relay.
  EXPECT_TRUE(backend_->Stop().ok());
  EXPECT_TRUE(dev->WaitClosed());
  EXPECT_TRUE(peer->WaitClosed());
  EXPECT_TRUE(relay_.WaitForRevoke("relay-1"));
  // A socket closed by the stop must not be logged as a lost connection. The log is read after
  // both ends have closed.
  for (const auto& l : Log())
    EXPECT_EQ(l.find("connection lost"), std::string::npos) << l;
}

}  // namespace
}  // namespace tamso::hotreload
