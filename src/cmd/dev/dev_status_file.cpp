/*
 * Supplies the status-file writers of devloop with the state of the command's auth-bypass and
 * before-session runtimes, encoded as raw JSON. The sources hold callbacks, not values: each write
 * that calls one looks up the runtime again and encodes its current Status().
 */
#include "cmd/dev/dev_status_file.h"

#include <memory>

#include "base/json/record.h"
#include "cmd/kit/services.h"
#include "cmd/session/before_session.h"
#include "ui/ui.h"

namespace tamso::cmd {

// The runtimes' parts of the status file.
TAMSO_JSON_RECORD(authBypassStatus) {
  field("configured", &Self::configured);
  field("launch_vars", &Self::launch_vars, kOmitEmpty);
  field("deep_link_configured", &Self::deep_link_configured);
  field("state", &Self::state);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD(beforeSessionStatus) {
  field("configured", &Self::configured);
  field("script", &Self::script);
  field("keys", &Self::keys, kOmitEmpty);
  field("state", &Self::state);
  field("error", &Self::error, kOmitEmpty);
}

namespace {

template <class T>
base::json::RawJSON rawOf(const T& record) {
  // An encoding failure gives the same empty value as a missing runtime, so it does not stop the
  // status write.
  auto text = base::json::Encode(record);
  return text.ok() ? base::json::RawJSON{*text} : base::json::RawJSON{};
}

base::json::RawJSON authBypassRuntimeStatus(const Services& s) {
  const std::unique_ptr<authBypassRuntime>& runtime = s.devAuthBypass();
  if (!runtime) return {};
  return rawOf(runtime->Status());
}

base::json::RawJSON beforeSessionRuntimeStatus(const Services& s) {
  const std::unique_ptr<beforeSessionRuntime>& runtime = s.devBeforeSession();
  if (!runtime) return {};
  return rawOf(runtime->Status());
}

}  // namespace

devloop::StatusFileSources devStatusSources(const Services& s) {
  // The callbacks capture s by reference, so the Services object must outlive the returned
  // sources. A runtime created after this call is still picked up.
  return {.authBypassState = [&s] { return authBypassRuntimeStatus(s); },
          .beforeSessionState = [&s] { return beforeSessionRuntimeStatus(s); },
          .warn = [](std::string_view text) { ui::PrintDim(text); }};
}

}  // namespace tamso::cmd
