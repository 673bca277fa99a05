// The relay's cost: a 256 MiB answer fetched by curl from a local server
// directly and through the stand-in relay's front door and the program's relay
// runtime (envelopes, base64, credits with a window of 16), in the same run;
// and a small request both ways, whose medians give the added latency. The
// stand-in relay only counts the envelopes it receives, so that the figure is
// the program's relay and not a growing log; peak_rss_MiB is this process's
// (program and stand-in) peak so far. After each fetch benchmark a line gives
// the CPU each thread of this process used, as a share of the wall time
// (named threads: the program's relay-http, relay-read and ws-io, the
// stand-in relay's stand-in-*, and local-server), with the sums of the
// program's threads and the stand-in's. The bound under the relayed fetch
// comes beside it: the same bytes through bare loopback hops (bare_hops.h),
// three as the relay's and one as the direct fetch's; and the floor of the
// transport: the same envelopes through the same websocket client and
// stand-in endpoint with the same window, without HTTP on either side.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "bare_hops.h"
#include "base/chan.h"
#include "base/thread_name.h"
#include "bench_size.h"
#include "hotreload/relay_backend.h"
#include "hotreload/relay_envelope.h"
#include "hotreload/relay_runtime.h"
#include "platform/ws/client_frame.h"
#include "platform/ws/ws.h"
#include "support/fake_relay.h"
#include "support/fake_service.h"
#include "support/fake_websocket.h"
#include "thread_cpu.h"

namespace {

using namespace tamso;

const size_t kBigBody = tamso::bench::BenchSize<size_t>(256u << 20, 1u << 20);

// Whose threads: the program's relay runtime and websocket, or the stand-in's.
const std::vector<bench::ThreadGroup> kSides = {
    {"program's threads", {"relay-", "ws-io"}},
    {"stand-in's", {"stand-in-", "local-server"}},
};

class LocalServer {
 public:
  LocalServer() : block_(1 << 20, 'x') {
    srv_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      base::NameThisThread("local-server");
      res.set_content_provider(kBigBody, "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 size_t n = std::min(length, block_.size());
                                 return sink.write(block_.data(), n);
                               });
    });
    srv_.Get("/small", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"ok\":true}", "application/json");
    });
    // As Node's servers (Metro, Expo) do.
    srv_.set_tcp_nodelay(true);
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    srv_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  std::string block_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

struct World {
  World()
      : relay(svc, harness::FakeRelay::Options{.response_window = 16, .keep_envelopes = false}),
        client(svc.url(), "key") {
    hotreload::RelayServices services{
        .hotReload = client, .trace = client, .baseURL = client.BaseURL()};
    backend = hotreload::NewRelayTunnelBackend(&services, "metro");
    auto url = backend->Start(base::Background(), local.port());
    if (!url.ok()) std::fprintf(stderr, "relay start failed: %s\n", url.error().text().c_str());
    relay.WaitForConnection();
  }
  ~World() { (void)backend->Stop(); }
  LocalServer local;
  harness::FakeService svc;
  harness::FakeRelay relay;
  api::Client client;
  std::unique_ptr<hotreload::RelayTunnelBackend> backend;
};

World& world() {
  static World* w = new World();
  return *w;
}

// Bytes curl received, or -1.
long long Fetch(const std::string& url) {
  std::string cmd = "curl -sS --noproxy '*' -o /dev/null -w '%{size_download}' '" + url + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return n ? std::atoll(buf) : -1;
}

void Fetch256MiB(benchmark::State& state, bool through_relay) {
  if (tamso::bench::SkipWithout(state, "curl")) return;
  World& w = world();
  std::string url = (through_relay ? w.relay.front_url() : w.local.url()) + "/big";
  bench::ThreadCpuSampler cpu;
  for (auto _ : state) {
    long long got = Fetch(url);
    if (got != static_cast<long long>(kBigBody)) state.SkipWithError("short body");
  }
  std::printf("%s threads, CPU of the wall time: %s\n", through_relay ? "relay" : "direct",
              cpu.Stop(1, kSides).c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  if (through_relay) state.counters["envelopes"] = static_cast<double>(w.relay.received_count());
}

// The same bytes through bare loopback hops, in the same run as the fetches.
void BareHops(benchmark::State& state, int hops) {
  for (auto _ : state) {
    auto seconds = bench::CopyThroughHops(hops, kBigBody);
    if (!seconds) {
      state.SkipWithError("the bare copy failed");
      break;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
}

void SmallRequest(benchmark::State& state, bool through_relay) {
  if (tamso::bench::SkipWithout(state, "curl")) return;
  World& w = world();
  std::string url = (through_relay ? w.relay.front_url() : w.local.url()) + "/small";
  for (auto _ : state) {
    if (Fetch(url) != 11) state.SkipWithError("bad answer");
  }
}

// The body's envelopes (pieces of kRelayResponsePieceBytes) written by the
// program's websocket client to the stand-in's endpoint, which answers each
// with a credit as the stand-in relay does; at most 16 go without one. The
// envelopes are encoded once, so that the figure is the transport's alone:
// sealed, each is copied into a frame and masked there by the writing thread
// as the relay does (Conn::StartWriteFrames), else the connection's thread
// masks it as it writes (Conn::StartWriteAll).
void WebSocketWindow16(benchmark::State& state, bool sealed) {
  constexpr size_t kWindow = 16;
  const size_t pieces = kBigBody / hotreload::kRelayResponsePieceBytes;
  const std::string envelope = hotreload::encodeRelayBodyEnvelope(
      "http.response.body", "s1", std::string(hotreload::kRelayResponsePieceBytes, 'x'));
  const std::string credit = R"({"kind":"http.response.credit","stream_id":"s1"})";
  platform::ws::ClientFrameBuilder frames;
  // What the hooks use outlives the connection and the endpoint.
  std::mutex mu;
  std::condition_variable cv;
  size_t received = 0;
  base::Chan<char> credits(kWindow);
  harness::FakeWebSocket endpoint("stand-in-sock");
  auto dialed = platform::ws::Conn::Dial(base::Background(), endpoint.url("/relay"));
  auto peer = endpoint.Accept();
  if (!dialed.ok() || !peer) return state.SkipWithError("no websocket");
  platform::ws::Conn& conn = **dialed;
  peer->OnFrameView([&, raw = peer.get()](bool, std::string_view) {
    raw->QueueReply(credit);
    std::lock_guard lock(mu);
    ++received;
    cv.notify_all();
    return true;
  });
  conn.OnMessage([&](const platform::ws::Message&) {
    credits.TrySend(0);
    return true;
  });
  // Hooks run while a read is pending; every message is consumed.
  struct Reader {
    std::pair<base::Context, base::CancelFunc> ctx = base::WithCancel(base::Background());
    std::thread thread;
    ~Reader() {
      ctx.second();
      thread.join();
    }
  } reader;
  reader.thread = std::thread([&conn, ctx = reader.ctx.first] {
    base::NameThisThread("relay-read");
    (void)conn.Read(ctx);
  });
  bench::ThreadCpuSampler cpu;
  for (auto _ : state) {
    for (size_t i = 0; i < kWindow; ++i)
      credits.TrySend(0);
    // Written envelopes come back for later pieces, as the relay's do.
    std::deque<platform::ws::Conn::PendingWrite> in_flight;
    std::vector<std::vector<std::string>> spare;
    auto finish_oldest = [&] {
      (void)in_flight.front().Wait(base::Background());
      spare.push_back(in_flight.front().TakeMessages());
      in_flight.pop_front();
    };
    for (size_t i = 0; i < pieces; ++i) {
      (void)credits.Recv(base::Background());
      while (!in_flight.empty() && (in_flight.front().Done() || in_flight.size() >= kWindow))
        finish_oldest();
      std::vector<std::string> batch;
      if (!spare.empty()) {
        batch = std::move(spare.back());
        spare.pop_back();
      }
      if (batch.empty()) batch.emplace_back();
      if (!sealed) {
        batch.front() = envelope;
        in_flight.push_back(conn.StartWriteAll(platform::ws::MessageType::kText, std::move(batch)));
        continue;
      }
      frames.SealCopy(batch.front(), platform::ws::MessageType::kText, envelope);
      in_flight.push_back(conn.StartWriteFrames(std::move(batch)));
    }
    while (!in_flight.empty())
      finish_oldest();
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return received >= pieces; });
    if (received < pieces) state.SkipWithError("pieces lost");
    received = 0;
    while (credits.TryRecv()) {
    }
  }
  std::printf("websocket threads, CPU of the wall time: %s\n", cpu.Stop().c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBody));
}

BENCHMARK_CAPTURE(Fetch256MiB, direct, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(Fetch256MiB, relay, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BareHops, three_hops, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(BareHops, one_hop, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK_CAPTURE(WebSocketWindow16, sealed, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(WebSocketWindow16, beast_masked, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(SmallRequest, direct, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK_CAPTURE(SmallRequest, relay, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace
