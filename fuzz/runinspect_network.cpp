// Feeds arbitrary bytes to the network and performance capture readers.
// Beyond not crashing: a capture that was read is written out and read back
// to the same number of requests, and filters and roll-ups hold their counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/codec.h"
#include "runinspect/network.h"
#include "runinspect/perf.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "runinspect_network: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto capture = runinspect::ParseNetwork(bytes);
  if (capture.ok()) {
    runinspect::NetworkFilter filter;
    filter.HostGlobs = {"*.example.com", "api"};
    filter.Statuses = runinspect::ParseStatuses({"4xx", "200"});
    auto kept = filter.Apply(capture->requests);
    if (kept.size() > capture->requests.size()) Broken("a filter added requests");
    int64_t counted = 0;
    for (const auto& host : runinspect::RollupByHost(capture->requests))
      counted += host.Count;
    if (counted != static_cast<int64_t>(capture->requests.size())) Broken("roll-up lost requests");
    auto text = base::json::Encode(*capture);
    if (text.ok()) {
      auto again = runinspect::ParseNetworkCapture(*text);
      if (!again.ok() || again->requests.size() != capture->requests.size()) {
        Broken("a written capture does not read back");
      }
    }
  }
  auto perf = runinspect::ParsePerf(bytes);
  if (perf.ok()) {
    runinspect::PerfStats stats = runinspect::ComputeMetricStats(*perf);
    if (stats.cpu_present && !(stats.cpu.Min <= stats.cpu.P50 && stats.cpu.P50 <= stats.cpu.Max)) {
      Broken("percentiles out of order");
    }
  }
  (void)runinspect::ParseStatuses({std::string(bytes)});
  return 0;
}
