// The two inputs of the hot-reload loop's local side: the port of the
// JavaScript dev server and an external tunnel given with --tunnel.
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "cmd/dev/dev_start.h"

namespace tamso::cmd {

namespace {

constexpr int kDefaultDevServerPort = 8081;
constexpr int kPortSearchSpan = 20;

bool httpScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

}  // namespace

bool isPortAvailable(int port) {
  if (port <= 0 || port > 65535) return false;
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool dual = fd >= 0;
  if (dual) {
    int off = 0;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  } else {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
  }
  int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (dual) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc == 0) rc = ::listen(fd, 1);
  ::close(fd);
  return rc == 0;
}

base::Result<devServerPortResolution> resolveDevServerPort(const config::ProviderConfig* cfg,
                                                           std::string_view, bool explicit_port,
                                                           int requested) {
  const int configured = (cfg && cfg->Port > 0) ? cfg->Port : kDefaultDevServerPort;
  int port = explicit_port ? requested : configured;
  if (port <= 0) port = kDefaultDevServerPort;
  if (isPortAvailable(port)) return devServerPortResolution{port, port, false};
  if (explicit_port) {
    return base::Error(fmt::format(
        "port {} is already in use. Stop the existing process or pass a different --port", port));
  }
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
  if (input.empty()) return externalTunnelInput{};
  auto parsed = base::url::Parse(input);
  if (!parsed.ok() || parsed->scheme.empty()) {
    return base::Error("--tunnel must be an https:// tunnel URL or an Expo dev-client deep link");
  }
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
