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

base::Status EnsureWorkerActionSucceeded(std::string_view answer, std::string_view expected) {
  base::Result<base::json::Value> doc = base::json::Parse(answer);
  if (!doc.ok() || !doc->is_object()) {
    base::Error cause = doc.ok() ? base::Error("json: cannot unmarshal into an object") : doc.error();
    return base::Error::Wrap(fmt::format("failed to parse worker {} response", expected), cause);
  }
  std::string action = doc->contains("action") && (*doc)["action"].is_string()
                           ? (*doc)["action"].get<std::string>()
                           : "";
  if (!action.empty() && !expected.empty() && action != expected) {
    return base::Error(fmt::format("worker returned action={}, expected {}", base::Quote(action),
                                   base::Quote(expected)));
  }
  std::optional<bool> ok;
  if (doc->contains("Success") && (*doc)["Success"].is_boolean()) {
    ok = (*doc)["Success"].get<bool>();
  } else if (doc->contains("success") && (*doc)["success"].is_boolean()) {
    ok = (*doc)["success"].get<bool>();
  }
  if (!ok) return base::Error(fmt::format("device action {} returned an unexpected response", expected));
  if (*ok) return base::Ok();
  std::string why = doc->contains("error") && (*doc)["error"].is_string()
                        ? std::string(base::text::TrimSpace((*doc)["error"].get<std::string>()))
                        : "";
  if (why.empty()) why = fmt::format("device action {} failed", expected);
  return base::Error(why);
}

base::Status openURLAfterLaunch(const base::Context& ctx, device::DeviceSessionManager& mgr,
                                const device::DeviceSession& session, std::string_view url) {
  std::string target(base::text::TrimSpace(url));
  if (target.empty()) return base::Ok();
  bool isTemplate = target.find("${") != std::string::npos;
  base::json::Value body = base::json::Value::object();
  body[isTemplate ? "url_template" : "url"] = target;
  std::string text = TAMSO_TRY(base::json::Write(body));
  std::string answer = TAMSO_TRY(
      deviceWorkerRequest(ctx, mgr, session, isTemplate ? "/open_url_template" : "/open_url", text));
  return EnsureWorkerActionSucceeded(answer, "open_url");
}

}  // namespace tamso::cmd
