#include "cmd/dev/dev_status_file.h"

#include <memory>

#include "base/json/record.h"
#include "cmd/device/before_session.h"
#include "cmd/services.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

base::json::RawJSON rawOf(const base::json::OrderedValue& value) {
  auto text = base::json::Encode(value);
  return text.ok() ? base::json::RawJSON{*text} : base::json::RawJSON{};
}

base::json::RawJSON authBypassRuntimeStatus(const Services& s) {
  const std::unique_ptr<authBypassRuntime>& runtime = s.devAuthBypass();
  if (!runtime) return {};
  authBypassStatus st = runtime->Status();
  base::json::OrderedValue out = base::json::OrderedValue::object();
  out["configured"] = st.configured;
  if (!st.launch_vars.empty()) out["launch_vars"] = st.launch_vars;
  out["deep_link_configured"] = st.deep_link_configured;
  out["state"] = st.state;
  if (!st.error.empty()) out["error"] = st.error;
  return rawOf(out);
}

base::json::RawJSON beforeSessionRuntimeStatus(const Services& s) {
  const std::unique_ptr<beforeSessionRuntime>& runtime = s.devBeforeSession();
  if (!runtime) return {};
  beforeSessionStatus st = runtime->Status();
  base::json::OrderedValue out = base::json::OrderedValue::object();
  out["configured"] = st.configured;
  out["script"] = st.script;
  if (!st.keys.empty()) out["keys"] = st.keys;
  out["state"] = st.state;
  if (!st.error.empty()) out["error"] = st.error;
  return rawOf(out);
}

}  // namespace

devloop::StatusFileSources devStatusSources(const Services& s) {
  return {.authBypassState = [&s] { return authBypassRuntimeStatus(s); },
          .beforeSessionState = [&s] { return beforeSessionRuntimeStatus(s); },
          .warn = [](std::string_view text) { ui::PrintDim(text); }};
}

}  // namespace tamso::cmd
