// The service side of scripts/perf-figures: the stand-in service with a
// recorded run whose trace is of a given size, an android app whose
// multipart uploads go to the streaming storage, and a local server behind
// the stand-in relay and the program's relay runtime.
//
//   perf_stand_in --trace-bytes N --upload-bytes N --part-bytes N --relay-bytes N
//     prints one JSON line (addresses, ids, key), then answers lines on stdin:
//       put <bytes>   a fresh single-PUT address for curl, on one line
//       stats         the storage's counts as one JSON line
//     and exits at the end of its input.
//   perf_stand_in extract <tgz> <dir>
//     validates and extracts the tar.gz into dir/app through the road of
//     `build upload` (build::extractTarGz, staged copy included) and exits 0
//     on success.
//   perf_stand_in download <url> <file>
//     the artifact download of `run trace`, without the command around it.
//   perf_stand_in upload <app> <version> <file> <workdir>
//     the metadata and the upload of `build upload --file`, without the
//     command around them (TAMSO_BACKEND_URL, TAMSO_API_KEY).
// The last two stand in for the program where it is not built.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "api/client.h"
#include "api/upload_build.h"
#include "base/thread_name.h"
#include "build/archive_budget.h"
#include "build/archive_repacking.h"
#include "build/metadata.h"
#include "hotreload/relay_backend.h"
#include "runinspect/report.h"
#include "streaming_storage.h"
#include "support/fake_builds.h"
#include "support/fake_relay.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_service.h"
#include "support/sample_org.h"

namespace {

using namespace tamso;
using harness::RecordedRequest;
using harness::Reply;

std::string RandomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// A local dev server: GET /big answers `bytes` bytes, as Node's servers do
// (no delay on small writes).
class LocalServer {
 public:
  explicit LocalServer(size_t bytes) : bytes_(bytes), block_(1 << 20, 'x') {
    srv_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      base::NameThisThread("local-server");
      res.set_content_provider(bytes_, "application/octet-stream",
                               [this](size_t, size_t length, httplib::DataSink& sink) {
                                 return sink.write(block_.data(), std::min(length, block_.size()));
                               });
    });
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
  size_t bytes_;
  std::string block_;
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

int64_t Arg(int argc, char** argv, const char* name, int64_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoll(argv[i + 1]);
  }
  return fallback;
}

// The program's own extraction road (that of `build upload`), into dir/app.
int Extract(const std::string& tgz, const std::string& dir) {
  build::archiveWorkspaceBudget budget{build::archiveWorkspaceLimitBytes, 0};
  auto extracted = build::extractTarGz(tgz, dir, budget);
  if (!extracted.ok()) {
    std::fprintf(stderr, "%s\n", extracted.error().text().c_str());
    return 1;
  }
  return 0;
}

int Download(const std::string& url, const std::string& file) {
  auto got = runinspect::DownloadArtifactToFile(base::Background(), url, nullptr, file);
  if (!got.ok()) {
    std::fprintf(stderr, "%s\n", got.error().text().c_str());
    return 1;
  }
  return 0;
}

int Upload(const std::string& app, const std::string& version, const std::string& file,
           const std::string& workdir) {
  const char* key = std::getenv("TAMSO_API_KEY");
  api::Client client = api::NewClientWithDevMode(api::Credential{key ? key : ""}, false);
  auto file_sha256 = api::PrepareUpload(file);
  base::json::Object metadata = build::CollectMetadataWithContext(base::Background(), workdir, "",
                                                                  "android", base::Duration(0));
  auto uploaded = client.UploadBuild(base::Background(), api::UploadBuildRequest{
                                                             .AppID = app,
                                                             .Version = version,
                                                             .FilePath = file,
                                                             .Metadata = metadata,
                                                             .FileSHA256 = file_sha256,
                                                         });
  if (!uploaded.ok()) {
    std::fprintf(stderr, "%s\n", uploaded.error().text().c_str());
    return 1;
  }
  return 0;
}

int Serve(int argc, char** argv) {
  const int64_t trace_bytes = Arg(argc, argv, "--trace-bytes", 32ll << 20);
  const int64_t upload_bytes = Arg(argc, argv, "--upload-bytes", 64ll << 20);
  const int64_t part_bytes = Arg(argc, argv, "--part-bytes", 16ll << 20);
  const int64_t relay_bytes = Arg(argc, argv, "--relay-bytes", 32ll << 20);

  harness::FakeService svc;
  harness::SampleOrganisation org = harness::ServeSampleOrganisation(svc);
  harness::RunArtifactService artifacts(svc);
  harness::RecordedRun run = harness::SampleRecordedRun();
  run.trace = RandomBytes(static_cast<size_t>(trace_bytes), 1);
  artifacts.Add(run);

  harness::FakeBuilds builds(svc);
  const std::string app = builds.AddApp("Bench", "android");
  bench::StreamingStorage storage;
  svc.On("POST", "/api/v1/apps/{app}/builds/multipart-upload/start", [&](const RecordedRequest&) {
    auto up = storage.StartMultipart(upload_bytes, part_bytes);
    nlohmann::json parts = nlohmann::json::array();
    for (size_t i = 0; i < up.part_urls.size(); ++i) {
      parts.push_back({{"part_number", i + 1}, {"upload_url", up.part_urls[i]}});
    }
    return Reply::Json({{"upload_id", "staged"},
                        {"s3_upload_id", up.upload_id},
                        {"part_size", part_bytes},
                        {"parts", parts},
                        {"complete_url", up.complete_url},
                        {"abort_url", up.abort_url}});
  });
  // An artifact at or under the multipart threshold goes up in one PUT; it
  // goes to the streaming storage too, so that both paths measure the sender.
  std::atomic<int> sessions{0};
  svc.On("POST", "/api/v1/apps/{app}/builds/upload-session", [&](const RecordedRequest&) {
    const std::string key = "session-" + std::to_string(++sessions);
    return Reply::Json({{"upload_id", key},
                        {"upload_url", storage.PutURL(key, upload_bytes)},
                        {"content_type", "application/octet-stream"}});
  });
  svc.On("POST", "/api/v1/apps/{app}/builds",
         Reply::Json({{"id", "v1"}, {"version", "1.0"}, {"package_name", "com.bench"}}));

  LocalServer local(static_cast<size_t>(relay_bytes));
  harness::FakeRelay relay(
      svc, harness::FakeRelay::Options{.response_window = 16, .keep_envelopes = false});
  api::Client client(svc.url(), "key");
  hotreload::RelayServices services{
      .hotReload = client, .trace = client, .baseURL = client.BaseURL()};
  auto backend = hotreload::NewRelayTunnelBackend(&services, "metro");
  if (auto started = backend->Start(base::Background(), local.port()); !started.ok()) {
    std::fprintf(stderr, "relay start failed: %s\n", started.error().text().c_str());
    return 1;
  }
  relay.WaitForConnection();

  nlohmann::json hello = {{"url", svc.url()},
                          {"api_key", org.api_key},
                          {"task_id", run.task_id},
                          {"trace_url", run.context()["perfetto_trace_url"]},
                          {"app_id", app},
                          {"direct_url", local.url() + "/big"},
                          {"relay_url", relay.front_url() + "/big"}};
  std::cout << hello.dump() << std::endl;
  int puts = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.rfind("put ", 0) == 0) {
      std::cout << storage.PutURL("curl-" + std::to_string(++puts), std::atoll(line.c_str() + 4))
                << std::endl;
    } else if (line == "stats") {
      bench::StorageStats s = storage.Stats();
      std::cout << nlohmann::json({{"bytes", s.bytes},
                                   {"parts", s.parts},
                                   {"objects", s.objects},
                                   {"completed", s.completed},
                                   {"refused", s.refused},
                                   {"connections", s.connections}})
                       .dump()
                << std::endl;
    }
    svc.ClearLog();
  }
  (void)backend->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "download") == 0) return Download(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "upload") == 0)
    return Upload(argv[2], argv[3], argv[4], argv[5]);
  return Serve(argc, argv);
}
