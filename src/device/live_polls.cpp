// The live log, performance and network polls of a session's worker.
#include <fmt/format.h>

#include "base/url.h"
#include "device/session_manager.h"
#include "device/worker_codec.h"

namespace tamso::device {

using base::Error;
using base::Result;

namespace {

template <class T>
Result<T> decodedPoll(Result<T> decoded, std::string_view name) {
  if (!decoded.ok()) {
    return Error::Wrap(fmt::format("failed to parse {} response", name), decoded.error());
  }
  return decoded;
}

}  // namespace

Result<DeviceLogsPollResponse> DeviceSessionManager::PollDeviceLogsOnSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view cursor, int limit) {
  std::string path =
      fmt::format("/device_logs?cursor={}&limit={}", base::url::QueryEscape(cursor), limit);
  std::string body = TAMSO_TRY(WorkerRequestOnSession(ctx, session, path));
  return decodedPoll(decodeWorkerRecord<DeviceLogsPollResponse>(body), "device_logs");
}

Result<DeviceLogsPollResponse> DeviceSessionManager::PollDeviceLogsForSession(
    const base::Context& ctx, int64_t index, std::string_view cursor, int limit) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return PollDeviceLogsOnSession(ctx, &session, cursor, limit);
}

Result<PerfPollResponse> DeviceSessionManager::PollPerformanceMetricsOnSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view cursor, int limit) {
  std::string path =
      fmt::format("/performance_metrics?cursor={}&limit={}", base::url::QueryEscape(cursor), limit);
  std::string body = TAMSO_TRY(WorkerRequestOnSession(ctx, session, path));
  return decodedPoll(decodeWorkerRecord<PerfPollResponse>(body), "performance_metrics");
}

Result<PerfPollResponse> DeviceSessionManager::PollPerformanceMetricsForSession(
    const base::Context& ctx, int64_t index, std::string_view cursor, int limit) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return PollPerformanceMetricsOnSession(ctx, &session, cursor, limit);
}

Result<NetworkPollResponse> DeviceSessionManager::PollNetworkRequestsOnSession(
    const base::Context& ctx, const DeviceSession* session, std::string_view cursor, int limit,
    int64_t maxBytes) {
  std::string path = fmt::format("/network_requests?cursor={}&limit={}&max_bytes={}",
                                 base::url::QueryEscape(cursor), limit, maxBytes);
  std::string body = TAMSO_TRY(WorkerRequestOnSession(ctx, session, path));
  return decodedPoll(decodeWorkerRecord<NetworkPollResponse>(body), "network_requests");
}

Result<NetworkPollResponse> DeviceSessionManager::PollNetworkRequestsForSession(
    const base::Context& ctx, int64_t index, std::string_view cursor, int limit, int64_t maxBytes) {
  DeviceSession session = TAMSO_TRY(ResolveSession(index));
  return PollNetworkRequestsOnSession(ctx, &session, cursor, limit, maxBytes);
}

}  // namespace tamso::device
