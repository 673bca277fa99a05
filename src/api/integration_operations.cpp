// The code-host integration and hot-reload relays.
#include "api/endpoint.h"
#include "api/integrations.h"
#include "api/records.h"
#include "api/trace_handoff.h"
#include "base/text.h"

namespace tamso::api {

using base::Context;

Result<GithubInstallURLResponse> Client::GetGithubInstallURL(const Context& ctx) const {
  return Call<GithubInstallURLResponse>(*this, ctx, Get("/api/v1/integrations/github/install-url"));
}

Result<GithubRepositoriesResponse> Client::GetGithubRepositories(const Context& ctx) const {
  return Call<GithubRepositoriesResponse>(*this, ctx,
                                          Get("/api/v1/integrations/github/repositories"));
}

// The trace hand-off of the context, when it has one, travels as headers.
Result<HotReloadRelaySession> Client::CreateHotReloadRelay(const Context& ctx,
                                                           std::string_view provider,
                                                           std::string_view platform) const {
  ExtraHeaders headers;
  if (std::optional<TraceHandoff> handoff = TraceHandoffFromContext(ctx)) {
    if (auto set = handoff->Headers()) headers = std::move(*set);
  }
  return Call<HotReloadRelaySession>(
      *this, ctx, Post("/api/v1/hotreload/relays").WithHeaders(&headers),
      HotReloadRelayCreateParams{std::string(provider), std::string(platform)});
}

// The relay id is trimmed.
Result<HotReloadRelayHeartbeatStatus> Client::HeartbeatHotReloadRelay(
    const Context& ctx, std::string_view relay_id) const {
  return Call<HotReloadRelayHeartbeatStatus>(
      *this, ctx, Post("/api/v1/hotreload/relays/%s/heartbeat", base::text::TrimSpace(relay_id)));
}

// The relay id is trimmed.
Status Client::RevokeHotReloadRelay(const Context& ctx, std::string_view relay_id) const {
  return Call(*this, ctx, Delete("/api/v1/hotreload/relays/%s", base::text::TrimSpace(relay_id)));
}

}  // namespace tamso::api
