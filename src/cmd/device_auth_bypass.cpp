// The project's auth-bypass settings as a session start uses them: extra
// launch variables and the deep link opened once the app runs.
#include <fmt/format.h>

#include <mutex>

#include "base/gotext.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/before_session.h"
#include "cmd/device_cmd.h"
#include "device/session_manager.h"
#include "device/worker_request.h"
#include "ui/output.h"

namespace tamso::cmd {

authBypassRuntime::authBypassRuntime(config::AuthoredAuthBypass cfg)
    : cfg_(std::move(cfg)),
      state_(base::text::TrimSpace(cfg_.DeepLink.value_or("")).empty() ? "configured"
                                                                        : "pending") {}

std::string authBypassRuntime::DeepLink() const { return cfg_.DeepLink.value_or(""); }

std::string authBypassRuntime::State() const {
  std::shared_lock lock(mu_);
  return state_;
}

base::Status authBypassRuntime::FireDeepLink(const base::Context& ctx,
                                             device::DeviceSessionManager& mgr,
                                             const device::DeviceSession& session) {
  if (base::text::TrimSpace(DeepLink()).empty()) return base::Ok();
  std::string link = applySessionValuesToDeepLink(DeepLink());
  base::Status opened = openURLAfterLaunch(ctx, mgr, session, link);
  std::unique_lock lock(mu_);
  if (!opened.ok()) {
    state_ = "failed";
    return base::Error::Wrap("auth bypass deep link failed", opened.error());
  }
  state_ = "ready";
  lock.unlock();
  ui::PrintDim("Fired auth bypass deep link");
  return base::Ok();
}

std::unique_ptr<authBypassRuntime>& devAuthBypass() {
  static std::unique_ptr<authBypassRuntime> runtime;
  return runtime;
}

void initDevAuthBypass(const std::optional<config::AuthoredAuthBypass>& cfg) {
  std::unique_ptr<authBypassRuntime>& runtime = devAuthBypass();
  if (!cfg || (cfg->LaunchVars.empty() && base::text::TrimSpace(cfg->DeepLink.value_or("")).empty())) {
    runtime.reset();
    return;
  }
  if (runtime && runtime->settings() == *cfg) return;
  runtime = std::make_unique<authBypassRuntime>(*cfg);
}

base::Status openURLAfterLaunch(const base::Context& ctx, device::DeviceSessionManager& mgr,
                                const device::DeviceSession& session, std::string_view url) {
  std::string target(base::text::TrimSpace(url));
  if (target.empty()) return base::Ok();
  bool isTemplate = target.find("${") != std::string::npos;
  base::json::Value body = base::json::Value::object();
  body[isTemplate ? "url_template" : "url"] = target;
  std::string text = TAMSO_TRY(base::json::Write(body));
  std::string answer = TAMSO_TRY(mgr.WorkerRequestOnSession(
      ctx, &session, isTemplate ? "/open_url_template" : "/open_url",
      device::WorkerBody::JSON(std::move(text))));
  return device::EnsureWorkerActionSucceeded(answer, "open_url");
}

}  // namespace tamso::cmd
