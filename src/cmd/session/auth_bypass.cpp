// The project's auth-bypass settings as a session start uses them: extra
// launch variables and the deep link opened once the app runs.
#include <fmt/format.h>

#include <mutex>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "cmd/kit/services.h"
#include "cmd/session/before_session.h"
#include "cmd/session/session_target.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "ui/output.h"

namespace tamso::cmd {

authBypassRuntime::authBypassRuntime(config::AuthoredAuthBypass cfg)
    : cfg_(std::move(cfg)),
      state_(base::text::TrimSpace(cfg_.DeepLink.value_or("")).empty() ? "configured" : "pending") {
}

std::string authBypassRuntime::DeepLink() const {
  return cfg_.DeepLink.value_or("");
}

std::string authBypassRuntime::State() const {
  std::shared_lock lock(mu_);
  return state_;
}

bool authBypassRuntime::matchesConfig(const std::optional<config::AuthoredAuthBypass>& cfg) const {
  if (!cfg) return false;
  return cfg_.LaunchVars == cfg->LaunchVars &&
         base::text::TrimSpace(cfg_.DeepLink.value_or("")) ==
             base::text::TrimSpace(cfg->DeepLink.value_or(""));
}

authBypassStatus authBypassRuntime::Status() const {
  std::shared_lock lock(mu_);
  return authBypassStatus{true, cfg_.LaunchVars,
                          !base::text::TrimSpace(cfg_.DeepLink.value_or("")).empty(), state_,
                          lastError_};
}

void authBypassRuntime::setAttemptState(std::string_view state, std::string_view publicError) {
  std::unique_lock lock(mu_);
  state_ = std::string(state);
  lastError_ = base::text::Trimmed(publicError);
}

bool authoredAuthBypassConfigured(const std::optional<config::AuthoredAuthBypass>& cfg) {
  return cfg &&
         (!cfg->LaunchVars.empty() || !base::text::TrimSpace(cfg->DeepLink.value_or("")).empty());
}

std::string authBypassPublicError(const base::Error& err) {
  if (base::Is(err, base::Canceled())) return "auth bypass deep link request was cancelled";
  if (base::Is(err, base::DeadlineExceeded())) return "auth bypass deep link request timed out";
  if (const device::WorkerHTTPError* http = base::As<device::WorkerHTTPError>(err)) {
    return fmt::format("auth bypass deep link failed to open (worker status {})", http->StatusCode);
  }
  return "auth bypass deep link failed to open";
}

void fireAuthBypassAfterLaunch(const Services& s, const base::Context& ctx,
                               device::DeviceSessionManager& mgr,
                               const device::DeviceSession& session) {
  const std::unique_ptr<authBypassRuntime>& runtime = s.devAuthBypass();
  if (!runtime) return;
  if (base::Status st = runtime->FireDeepLink(s, ctx, mgr, session); !st.ok()) {
    ui::PrintWarning(st.error().text());
  }
}

base::Status authBypassRuntime::FireDeepLink(const Services& s, const base::Context& ctx,
                                             device::DeviceSessionManager& mgr,
                                             const device::DeviceSession& session) {
  if (base::text::TrimSpace(DeepLink()).empty()) return base::Ok();
  std::string link = applySessionValuesToDeepLink(s, base::text::Trimmed(DeepLink()));
  base::Status opened = openURLAfterLaunch(ctx, mgr, session, link);
  if (!opened.ok()) {
    const std::string text = authBypassPublicError(opened.error());
    setAttemptState("failed", text);
    return base::Error(text);
  }
  setAttemptState("ready", "");
  ui::PrintDim("Fired auth bypass deep link");
  return base::Ok();
}

void initDevAuthBypass(const Services& s, const std::optional<config::AuthoredAuthBypass>& cfg) {
  std::unique_ptr<authBypassRuntime>& runtime = s.devAuthBypass();
  if (!authoredAuthBypassConfigured(cfg)) {
    runtime.reset();
    return;
  }
  if (runtime && runtime->matchesConfig(cfg)) return;
  runtime = std::make_unique<authBypassRuntime>(*cfg);
}

namespace {

// The worker's request to open an address, or an address template.
struct openURLBody {
  std::optional<std::string> url;
  std::optional<std::string> url_template;
};
TAMSO_JSON_RECORD(openURLBody) {
  field("url", &Self::url, kOptional);
  field("url_template", &Self::url_template, kOptional);
}

}  // namespace

base::Status openURLAfterLaunch(const base::Context& ctx, device::DeviceSessionManager& mgr,
                                const device::DeviceSession& session, std::string_view url) {
  std::string target(base::text::TrimSpace(url));
  if (target.empty()) return base::Ok();
  bool isTemplate = target.find("${") != std::string::npos;
  openURLBody body;
  (isTemplate ? body.url_template : body.url) = target;
  std::string text = TAMSO_TRY(base::json::Encode(body));
  std::string answer = TAMSO_TRY(
      mgr.WorkerRequestOnSession(ctx, &session, isTemplate ? "/open_url_template" : "/open_url",
                                 device::WorkerBody::JSON(std::move(text))));
  return device::EnsureWorkerActionSucceeded(answer, "open_url");
}

}  // namespace tamso::cmd
