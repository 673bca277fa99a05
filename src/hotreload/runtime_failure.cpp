#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/text.h"
#include "hotreload/hotreload.h"
#include "platform/http/http.h"

namespace tamso::hotreload {

namespace {

// The payload of a failure used as an error value.
struct FailureText {
  std::string text;
  std::string Text() const { return text; }
};

}  // namespace

std::string RuntimeFailure::Error() const {
  if (!Detail.empty()) return Detail;
  if (Err) return Err->text();
  return Kind;
}

base::Error RuntimeFailure::AsError() const {
  if (Err) return base::Error::Of(FailureText{Error()}, *Err);
  return base::Error::Of(FailureText{Error()});
}

std::string RuntimeFailure::Message() const {
  if (Kind == kFailureMetro500) return "Metro returned an internal server error";
  if (Kind == kFailureBundleSlow) return "Expo bundle is too slow to load";
  if (Kind == kFailureRelayUnreachable) return "Hot reload relay became unreachable";
  if (Kind == kFailureManifestUnhealthy) return "Expo manifest became unhealthy";
  if (Kind == kFailureRelayLeaseExpired) return "Hot reload relay session expired";
  if (Kind == kFailureDeviceSessionEnded) return "Device session ended";
  if (Kind == kFailureLocalDevServerDown) {
    std::string provider(base::text::TrimSpace(Provider));
    if (provider.empty()) provider = "dev server";
    if (Port <= 0) return fmt::format("Local {} stopped responding", provider);
    return fmt::format("Local {} stopped responding on 127.0.0.1:{}", provider, Port);
  }
  return "Hot reload runtime failure";
}

std::string RuntimeFailure::Hint() const {
  if (Kind == kFailureMetro500)
    return "Check Metro logs for the JavaScript or bundler error; run with `--debug` to stream "
           "them.";
  if (Kind == kFailureBundleSlow)
    return "Wait for Metro to finish bundling, or rerun with `--debug` to inspect bundle output.";
  if (Kind == kFailureRelayUnreachable)
    return "Check your network/VPN connection and restart `tamso dev` if the relay cannot "
           "reconnect.";
  if (Kind == kFailureManifestUnhealthy)
    return "Check Expo manifest output and app scheme configuration; run with `--debug` for "
           "details.";
  if (Kind == kFailureRelayLeaseExpired) return "Restart `tamso dev` to create a fresh relay URL.";
  if (Kind == kFailureDeviceSessionEnded) return "Start a new dev session with `tamso dev`.";
  if (Kind == kFailureLocalDevServerDown)
    return "Restart `tamso dev`; run with `--debug` to capture Expo/Metro stdout and stderr.";
  return "Run with `--debug` for more detail.";
}

RuntimeFailure RuntimeFailure::WithDefaults(std::string_view provider, int port,
                                            std::string_view relay_id) const {
  RuntimeFailure out = *this;
  if (base::text::TrimSpace(out.Provider).empty()) out.Provider = std::string(provider);
  if (out.Port == 0) out.Port = port;
  if (base::text::TrimSpace(out.RelayID).empty()) out.RelayID = std::string(relay_id);
  return out;
}

bool isConnectionRefusedMessage(std::string_view text) {
  std::string lower = base::text::ToLower(text);
  return lower.find("connection refused") != std::string::npos ||
         lower.find("actively refused") != std::string::npos;
}

bool isLocalConnectionRefused(const std::optional<base::Error>& err) {
  if (!err) return false;
  if (const auto* transport = base::As<platform::http::TransportError>(*err)) {
    if (transport->os_errno == ECONNREFUSED) return true;
  }
  // The system's own text of ECONNREFUSED anywhere in the chain.
  const std::string refused = std::strerror(ECONNREFUSED);
  for (std::optional<base::Error> e = err; e; e = e->cause()) {
    if (e->text().find(refused) != std::string::npos) return true;
  }
  return isConnectionRefusedMessage(err->text());
}

namespace {
std::mutex& factoryMu() {
  static std::mutex mu;
  return mu;
}
ExpoDevServerFactory& expoSlot() {
  static ExpoDevServerFactory f;
  return f;
}
BareRNDevServerFactory& bareSlot() {
  static BareRNDevServerFactory f;
  return f;
}
}  // namespace

void RegisterExpoDevServerFactory(ExpoDevServerFactory factory) {
  std::lock_guard lock(factoryMu());
  expoSlot() = std::move(factory);
}
void RegisterBareRNDevServerFactory(BareRNDevServerFactory factory) {
  std::lock_guard lock(factoryMu());
  bareSlot() = std::move(factory);
}
const ExpoDevServerFactory& expoDevServerFactory() {
  std::lock_guard lock(factoryMu());
  return expoSlot();
}
const BareRNDevServerFactory& bareRNDevServerFactory() {
  std::lock_guard lock(factoryMu());
  return bareSlot();
}

}  // namespace tamso::hotreload
