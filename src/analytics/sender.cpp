/*
 * Telemetry leaves through a second process, so the command itself does no network work for it.
 * SpawnTelemetry encodes the events, starts the executable with marker variables in its
 * environment and writes the batch to its standard input. In that process RunTelemetryHelper reads
 * the batch back, resolves the active key and the address, and makes one post. Both ends apply the
 * same size limit, and failures end the work quietly.
 */
#include "analytics/sender.h"

#include <istream>

#include "auth/active_key.h"
#include "backendheaders/backendheaders.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "config/base_urls.h"
#include "platform/http/http.h"
#include "platform/proc/proc.h"

namespace tamso::analytics {

namespace proc = platform::proc;
namespace http = platform::http;

void SpawnTelemetry(const std::vector<TelemetryEvent>& events, std::string_view backend_url) {
  if (events.empty()) return;
  base::Result<std::string> exe = proc::ExecutablePath();
  if (!exe.ok()) return;
  SpawnTelemetry(events, backend_url, *exe);
}

void SpawnTelemetry(const std::vector<TelemetryEvent>& events, std::string_view backend_url,
                    const std::string& executable) {
  if (events.empty()) return;
  base::Result<std::string> batch =
      base::json::Encode(TelemetryPayload{events}, base::json::kCompact);
  // The limit is inclusive: a batch of exactly 65536 bytes is still sent.
  if (!batch.ok() || batch->empty() || batch->size() > kMaxTelemetryPayloadBytes) return;
  if (base::text::TrimSpace(executable).empty()) return;

  proc::Command cmd = proc::MakeCommand({executable});
  cmd.SetEnv("TAMSO_TELEMETRY_HELPER", "1");
  // A blank address sets no variable here, which leaves the choice to helperBackendURL.
  if (std::string_view url = base::text::TrimSpace(backend_url); !url.empty()) {
    cmd.SetEnv("TAMSO_TELEMETRY_BACKEND_URL", std::string(url));
  }
  cmd.stdin_from = proc::Input::Pipe();
  cmd.stdout_to = proc::Output::Null();
  cmd.stderr_to = proc::Output::Null();
  base::Result<proc::Process> child = proc::Process::Start(cmd);
  if (!child.ok()) return;
  (void)child->WriteStdin(*batch);
  // Closing the pipe marks the end of the batch; the helper asks for more bytes than a valid batch
  // holds, so it would otherwise keep waiting.
  child->CloseStdin();
  child->Release();
}

std::string helperBackendURL() {
  std::string url;
  if (const char* env = std::getenv("TAMSO_TELEMETRY_BACKEND_URL")) {
    url = base::text::Trimmed(env);
  }
  if (url.empty()) url = config::GetBackendURL(false);
  url = base::text::Trimmed(url);
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  if (url.empty()) url = std::string(config::kProductionBackendURL);
  return url;
}

base::Status postTelemetryPayload(const base::Context& ctx, std::string_view base_url,
                                  std::string_view token, std::string body) {
  http::Request req{.method = "POST",
                    .url = std::string(base_url) + std::string(kTelemetryPath),
                    .body = http::Body::Bytes(std::move(body))};
  req.headers.Set("Authorization", "Bearer " + base::text::Trimmed(token));
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("User-Agent", "tamso-cli");
  req.headers.Set("X-Tamso-Client", "cli");
  backendheaders::SetCloudAgentConversationContext(req.headers);
  http::Client client({.timeout = std::chrono::seconds(2)});
  // Only a failed exchange is reported as an error; the response's status code is not examined.
  base::Result<http::Response> resp = client.Do(ctx, std::move(req));
  if (!resp.ok()) return resp.error();
  return base::Ok();
}

void RunTelemetryHelper(std::istream& in) {
  // One byte beyond the limit is requested so that an oversized batch shows up as 65537 bytes
  // instead of passing as a truncated one. A shorter batch sets the stream's fail and end flags,
  // which is why only bad() is tested.
  std::string input(kMaxTelemetryPayloadBytes + 1, '\0');
  in.read(input.data(), static_cast<std::streamsize>(input.size()));
  if (in.bad()) return;
  input.resize(static_cast<size_t>(in.gcount()));
  if (input.empty() || input.size() > kMaxTelemetryPayloadBytes) return;

  // Decoding serves as a check only; the bytes posted are the ones that were read, not a new
  // encoding.
  base::Result<TelemetryPayload> payload = base::json::Decode<TelemetryPayload>(input);
  if (!payload.ok() || payload->events.empty()) return;

  const auth::ActiveKey active = auth::ResolveActiveKey();
  if (active.Key.empty()) return;

  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::seconds(2));
  (void)postTelemetryPayload(ctx, helperBackendURL(), active.Key, std::move(input));
  cancel();
}

}  // namespace tamso::analytics
