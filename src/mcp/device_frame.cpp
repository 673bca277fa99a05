/*
 * Picks the session a device tool acts on, checks the inputs such tools share, and turns an
 * error's text into one suggested next step. A session is looked up in the manager's table first;
 * the service is asked only when the lookup error says the table is empty or lacks the index, and
 * one more lookup follows. Both the retry and the suggestions match fragments of error messages,
 * so rewording a message elsewhere can change what happens here. These functions keep no state of
 * their own; the session table belongs to the server's session manager.
 */
#include "mcp/device_frame.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "base/gotext.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "device/session_manager.h"
#include "diag/logger.h"
#include "mcp/server.h"

namespace tamso::mcp {

using base::Error;
using base::Result;

int64_t requestedSessionIndex(const std::optional<int64_t>& index) {
  if (!index || *index < 0) return -1;
  return *index;
}

base::Status syncSessionsBestEffort(Server& server, const base::Context& ctx) {
  device::DeviceSessionManager& mgr = server.sessionMgr();
  base::Status synced = mgr.SyncSessions(ctx);
  if (synced.ok()) return synced;
  // A key the service refuses is the sign-in to mend, not a reason to
  // answer from the local table.
  if (api::IsKeyRejected(synced.error())) return synced;
  // Only failures other than a refused key get here; the stored table then stands in for the
  // service's answer.
  diag::Debugf("session sync failed; falling back to persisted cache: {}", synced.error().text());
  (void)mgr.LoadPersistedSession();
  // The failure is still returned after the reload, so a caller can tell a cached table from a
  // reconciled one.
  return synced;
}

bool shouldRetryResolveAfterSync(const Error* err) {
  if (!err) return false;
  const std::string& text = err->text();
  return text.find("no active device sessions") != std::string::npos ||
         text.find("no session at index") != std::string::npos;
}

Result<device::DeviceSession> resolveSessionWithHydration(Server& server, const base::Context& ctx,
                                                          int64_t index) {
  Result<device::DeviceSession> first = server.sessionMgr().ResolveSession(index);
  if (first.ok() || !shouldRetryResolveAfterSync(&first.error())) return first;
  // Only a refused key stops the second lookup. After another sync failure the table may have been
  // filled from the store, so it is worth asking again; the lookup below is the last, with no
  // loop.
  if (base::Status synced = syncSessionsBestEffort(server, ctx);
      !synced.ok() && api::IsKeyRejected(synced.error())) {
    return synced.error();
  }
  return server.sessionMgr().ResolveSession(index);
}

NextStep screenshotStep(std::string reason) {
  return NextStep{.Tool = "screenshot", .Params = "", .Reason = std::move(reason)};
}

// The first match wins, so the order is part of the result: a text holding both "grounding" and
// "worker" asks for a screenshot, not for device_doctor. Matching is case-sensitive.
std::vector<NextStep> errorNextSteps(std::string_view text) {
  auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  // The singular fragment also matches "no active device sessions", the text that makes resolution
  // retry.
  if (has("no active device session")) {
    return {{.Tool = "start_device_session",
             .Params = "platform=\"android\"",
             .Reason = "Start a session first"}};
  }
  if (has("screenshot required") || has("screen_token") || has("action limit reached") ||
      has("re-anchor")) {
    return {screenshotStep("Re-anchor to the latest screen before continuing")};
  }
  if (has("could not locate") || has("grounding")) {
    return {screenshotStep("See the screen and rephrase the target description")};
  }
  // The service refused the key (on any road, the device proxy included):
  // the variable's value, or the sign-in, is what to mend.
  if (has(api::kRejectedVariableKeyHint)) {
    return {{.Tool = "setup_status",
             .Params = "",
             .Reason = "The service rejected the key in TAMSO_API_KEY: set it to a valid API key, "
                       "or unset it to use a stored sign-in, then check here"}};
  }
  if (has(api::kSessionExpiredHint)) {
    return {{.Tool = "setup_status",
             .Params = "",
             .Reason = "The service rejected the key: run 'tamso auth login', then check here"}};
  }
  if (has("worker")) {
    return {{.Tool = "device_doctor", .Params = "", .Reason = "Diagnose the worker issue"}};
  }
  return {{.Tool = "device_doctor",
           .Params = "",
           .Reason = "Run diagnostics to understand the failure"}};
}

Result<std::string> normalizeRequiredToolInput(std::string_view value,
                                               std::string_view field_name) {
  std::string trimmed = base::text::Trimmed(value);
  if (trimmed.empty()) return Error(fmt::format("{} is required", field_name));
  return trimmed;
}

bool isInternalAddress(const platform::net::IPAddress& addr) {
  const auto& b = addr.bytes;
  bool v4 = addr.v4;
  // The first bytes hold an IPv4 address; a mapped one has its octets from byte 12 on, and these
  // three are replaced below.
  uint8_t a0 = b[0], a1 = b[1], a2 = b[2];
  if (!v4) {
    // ::ffff:a.b.c.d is the IPv4 address a.b.c.d.
    bool mapped = b[10] == 0xff && b[11] == 0xff;
    for (int i = 0; i < 10; ++i)
      mapped = mapped && b[i] == 0;
    if (mapped) {
      v4 = true;
      a0 = b[12];
      a1 = b[13];
      a2 = b[14];
    }
  }
  if (v4) {
    if (a0 == 127 || a0 == 10 || a0 == 0) return true;  // loopback, private, "this host"
    // The mask keeps the upper four bits, so 16 to 31 match: 31 & 0xf0 is 16, while 32 & 0xf0
    // stays 32.
    if (a0 == 172 && (a1 & 0xf0) == 16) return true;
    if (a0 == 192 && a1 == 168) return true;
    if (a0 == 169 && a1 == 254) return true;
    if (a0 == 224 && a1 == 0 && a2 == 0) return true;
    return false;
  }
  bool zero_prefix = true;
  for (int i = 0; i < 15; ++i)
    zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix && (b[15] == 1 || b[15] == 0)) return true;  // ::1 and ::
  if ((b[0] & 0xfe) == 0xfc) return true;                      // fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;      // fe80::/10
  if (b[0] == 0xff && b[1] == 0x02) return true;               // ff02::/16
  return false;
}

Result<std::string> validateExternalURL(std::string_view raw, const HostResolver& resolve) {
  Result<base::url::URL> parsed = base::url::Parse(raw);
  if (!parsed.ok()) return Error::Wrap("invalid URL", parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return Error(
        fmt::format("URL scheme {} is not allowed (only http/https)", base::Quote(parsed->scheme)));
  }
  std::string host = parsed->Hostname();
  if (host.empty()) return Error("URL has no hostname");
  std::vector<platform::net::IPAddress> addresses;
  if (auto literal = platform::net::ParseIP(host)) {
    addresses.push_back(*literal);
  } else {
    Result<std::vector<platform::net::IPAddress>> found = resolve(host);
    // An empty answer is refused like a failed one; otherwise the loop below would have nothing to
    // check and the URL would pass.
    if (!found.ok() || found->empty()) {
      return Error(fmt::format("URL host {} could not be resolved — not allowed", host));
    }
    addresses = std::move(*found);
  }
  for (const platform::net::IPAddress& addr : addresses) {
    // One internal address is enough to refuse the host, even when its other addresses are public.
    if (isInternalAddress(addr)) {
      return Error(
          fmt::format("URL host {} resolves to a private/internal address — not allowed", host));
    }
  }
  return std::string(raw);
}

Result<StartArtifactInputs> normalizeStartArtifactInputs(std::string_view app_id,
                                                         std::string_view build_version_id,
                                                         std::string_view app_url) {
  StartArtifactInputs out{base::text::Trimmed(app_id), base::text::Trimmed(build_version_id),
                          base::text::Trimmed(app_url)};
  // Each bool adds 0 or 1 after trimming, so a blank value does not count. None given is accepted;
  // app_id with app_url gives 2 and is refused.
  int given = !out.AppID.empty() + !out.BuildVersionID.empty() + !out.AppURL.empty();
  if (given >= 2) return Error("provide only one of app_id, build_version_id, or app_url");
  return out;
}

double elapsedMilliseconds(std::chrono::steady_clock::time_point start) {
  // The cast drops the fraction: 12.9 ms is reported as 12.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  return static_cast<double>(ms.count());
}

}  // namespace tamso::mcp
