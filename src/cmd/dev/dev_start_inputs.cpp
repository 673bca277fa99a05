// The two inputs of the hot-reload loop's local side: the port of the
// JavaScript dev server and an external tunnel given with --tunnel.
#include <fmt/format.h>

#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "cmd/dev/dev_start.h"
#include "platform/net/port_check.h"

namespace tamso::cmd {

namespace {

constexpr int kDefaultDevServerPort = 8081;
// How many ports after the taken one are tried: from 8081 the search covers 8082 to 8101.
constexpr int kPortSearchSpan = 20;

bool httpScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

}  // namespace

// Zero is turned away before the probe because listening on port 0 lets the system pick a free
// port, which would succeed and say nothing about the port asked for.
bool isPortAvailable(int port) {
  return port > 0 && platform::net::CanListen(port);
}

base::Result<devServerPortResolution> resolveDevServerPort(const config::ProviderConfig* cfg,
                                                           std::string_view, bool explicit_port,
                                                           int requested) {
  // A null config and a configured port of zero or less both mean the default, so configured is
  // positive from here on.
  const int configured = (cfg && cfg->Port > 0) ? cfg->Port : kDefaultDevServerPort;
  int port = explicit_port ? requested : configured;
  // Only an explicit request can still be zero or negative here. --port 0 becomes 8081 but stays
  // explicit, so a taken 8081 is then an error and no search follows.
  if (port <= 0) port = kDefaultDevServerPort;
  if (isPortAvailable(port)) return devServerPortResolution{port, port, false};
  if (explicit_port) {
    return base::Error(fmt::format(
        "port {} is already in use. Stop the existing process or pass a different --port", port));
  }
  // Only a port the user did not ask for may move. With 8081 taken and 8082 free the result is
  // {8081, 8082, true}, which keeps the original for the caller to report.
  for (int candidate = port + 1; candidate <= port + kPortSearchSpan; ++candidate) {
    if (isPortAvailable(candidate)) return devServerPortResolution{port, candidate, true};
  }
  return base::Error(fmt::format(
      "port {} is already in use and no free port was found in {}-{}. Stop an existing dev "
      "server or pass --port",
      port, port + 1, port + kPortSearchSpan));
}

base::Result<externalTunnelInput> parseExternalTunnelInput(std::string_view raw) {
  const std::string input = base::text::Trimmed(raw);
  // No --tunnel is not an error: the result's empty() is true.
  if (input.empty()) return externalTunnelInput{};
  auto parsed = base::url::Parse(input);
  if (!parsed.ok() || parsed->scheme.empty()) {
    return base::Error("--tunnel must be an https:// tunnel URL or an Expo dev-client deep link");
  }
  // An http or https address is the tunnel itself; any other scheme is taken as a deep link that
  // must carry the tunnel in its url parameter.
  if (httpScheme(parsed->scheme)) {
    if (parsed->host.empty()) return base::Error("--tunnel URL must include a host");
    return externalTunnelInput{input, "", false};
  }
  const base::url::Values query = parsed->Query();
  const std::vector<std::string>* values = query.All("url");
  const std::string target =
      (values && !values->empty()) ? base::text::Trimmed(values->front()) : "";
  if (target.empty()) {
    return base::Error("--tunnel deep link must include a url=<https://...> parameter");
  }
  auto inner = base::url::Parse(target);
  if (!inner.ok() || inner->host.empty() || !httpScheme(inner->scheme)) {
    return base::Error("--tunnel deep link url parameter must be an http(s) tunnel URL");
  }
  return externalTunnelInput{target, input, true};
}

}  // namespace tamso::cmd
