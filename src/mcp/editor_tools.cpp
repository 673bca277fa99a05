// The test editor with hot reload: the editor's address of a test, opened in
// the browser, and the server's one hot reload session (the project's dev
// server behind the service's relay), tied to the test it was started for.
#include <fmt/format.h>

#include <memory>
#include <string>

#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "config/project_context.h"
#include "execution/create.h"
#include "hotreload/hotreload.h"
#include "hotreload/manager.h"
#include "hotreload/providers.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "ui/output.h"

namespace tamso::mcp {

// TestNameOrID is the one value the handler insists on. The others may stay at their defaults: an
// empty Provider leaves the choice to the hot reload setup, and a Port of 0 or less leaves the
// port which that setup found.
struct OpenTestEditorInput {
  std::string TestNameOrID;
  bool NoOpen = false;
  std::string Provider;
  int64_t Port = 0;
};
TAMSO_JSON_RECORD(OpenTestEditorInput) {
  field("test_name_or_id", &Self::TestNameOrID, "Test name (from config) or UUID");
  field("no_open", &Self::NoOpen, kOmitEmpty, "Skip opening the browser (just return URLs)");
  field("provider", &Self::Provider, kOmitEmpty,
        "Hot reload provider (expo/swift/android). Auto-detected if not specified.");
  field("port", &Self::Port, kOmitEmpty, "Dev server port (default: from config or 8081)");
}

// Success speaks for the editor address, HotReload for the live session. When hot reload cannot
// start, the answer has Success true, HotReload false and the reason in Error, so a filled Error
// alone does not mean that the call failed.
struct OpenTestEditorOutput {
  bool Success = false;
  std::string TestID;
  std::string EditorURL;
  bool HotReload = false;
  std::string TunnelURL;
  std::string DeepLinkURL;
  int64_t DevServerPort = 0;
  std::string Error;
};
TAMSO_JSON_RECORD(OpenTestEditorOutput) {
  field("success", &Self::Success);
  field("test_id", &Self::TestID);
  field("editor_url", &Self::EditorURL);
  field("hot_reload", &Self::HotReload);
  field("tunnel_url", &Self::TunnelURL, kOmitEmpty);
  field("deep_link_url", &Self::DeepLinkURL, kOmitEmpty);
  field("dev_server_port", &Self::DevServerPort, kOmitEmpty);
  field("error", &Self::Error, kOmitEmpty);
}

// The tool takes no arguments, but AddTypedTool is typed on an input record, so an empty one
// stands in.
struct StopHotReloadInput {};
TAMSO_JSON_RECORD(StopHotReloadInput) {}

struct StopHotReloadOutput {
  bool Success = false;
  std::string Message;
  std::string Error;
};
TAMSO_JSON_RECORD(StopHotReloadOutput) {
  field("success", &Self::Success);
  field("message", &Self::Message);
  field("error", &Self::Error, kOmitEmpty);
}

struct HotReloadStatusInput {};
TAMSO_JSON_RECORD(HotReloadStatusInput) {}

// An inactive session leaves all the other fields at their defaults. TestID and the addresses mean
// something only while Active is true.
struct HotReloadStatusOutput {
  bool Active = false;
  std::string TestID;
  std::string EditorURL;
  std::string TunnelURL;
  std::string DeepLinkURL;
  int64_t DevServerPort = 0;
};
TAMSO_JSON_RECORD(HotReloadStatusOutput) {
  field("active", &Self::Active);
  field("test_id", &Self::TestID, kOmitEmpty);
  field("editor_url", &Self::EditorURL, kOmitEmpty);
  field("tunnel_url", &Self::TunnelURL, kOmitEmpty);
  field("deep_link_url", &Self::DeepLinkURL, kOmitEmpty);
  field("dev_server_port", &Self::DevServerPort, kOmitEmpty);
}

namespace {

// The id is escaped because it becomes a query value: an & in it would otherwise begin a second
// parameter, and is sent as %26 instead.
std::string editorURLOf(const std::string& test_id) {
  return fmt::format("{}/tests/execute?testUid={}", config::GetAppURL(false),
                     base::url::QueryEscape(test_id));
}

// The outcome of opening the browser is dropped on purpose: the address is in the answer anyway,
// so a machine without a browser still gets a usable result.
void openEditorUnless(bool no_open, const std::string& url) {
  if (!no_open) (void)ui::OpenBrowser(url);
}

OpenTestEditorOutput handleOpenTestEditor(Server& s, const base::Context& ctx,
                                          const OpenTestEditorInput& in) {
  OpenTestEditorOutput out;
  if (in.TestNameOrID.empty()) {
    out.Error = "test_name_or_id is required";
    return out;
  }
  std::string tests_dir;
  if (s.project()) {
    tests_dir = s.project()->TestsDir;
  } else if (base::text::TrimSpace(in.TestNameOrID).size() != 36) {
    auto project = s.resolveOptionalCanonicalProject();
    if (!project.ok()) {
      out.Error = project.error().text();
      return out;
    }
    if (*project) tests_dir = (*project)->TestsDir;
  }
  auto remote = s.localTestRemoteID(in.TestNameOrID);
  if (!remote.ok()) {
    out.Error = remote.error().text();
    return out;
  }
  // A name that has a remote id in the local tests is replaced by that id. An empty remote id is
  // no error: the caller's text goes on unchanged.
  execution::OpenTestEditorResult editor = execution::OpenTestEditor(
      {.TestNameOrID = remote->empty() ? in.TestNameOrID : *remote, .TestsDir = tests_dir});
  out.TestID = editor.test_id;
  out.EditorURL = editor.test_url;

  // The slot stays in scope until the function returns, so the running check, the stop of an old
  // session and the start of a new one all work on the same slot. Stop and status reach the
  // session through the same lockHotReload.
  Server::HotReloadSlot slot = s.lockHotReload();
  if (slot.manager && slot.manager->IsRunning()) {
    // A second call for the same test reuses the running session and answers from the stored start
    // result. It returns before the browser step and does not look at the Provider or Port of the
    // new call.
    if (slot.testID == out.TestID) {
      out.Success = true;
      out.HotReload = true;
      if (slot.result) {
        out.TunnelURL = slot.result->TunnelURL;
        out.DeepLinkURL = slot.result->DeepLinkURL;
        out.DevServerPort = slot.result->DevServerPort;
      }
      return out;
    }
    // There is one session per server, so one that runs for another test has to end first. All
    // three members are cleared together: if the new start then fails, the slot is empty and does
    // not still name the old test.
    slot.manager->Stop();
    slot.manager.reset();
    slot.testID.clear();
    slot.result.reset();
  }

  // Wrapped in a lambda so that TAMSO_TRY leaves just this block. A failed setup or start becomes
  // a value to be looked at below, and the editor is still opened.
  auto started = [&]() -> base::Result<hotreload::StartResult> {
    hotreload::SetupOptions options;
    options.WorkDir = s.workDir();
    options.ExplicitProvider = base::text::Trimmed(in.Provider);
    hotreload::SetupResult setup = TAMSO_TRY(s.setUpHotReload(ctx, options));
    if (in.Port > 0) setup.Config.Port = static_cast<int>(in.Port);
    std::unique_ptr<hotreload::Manager> manager =
        hotreload::NewManager(setup.ProviderName, &setup.Config, s.workDir());
    s.connectHotReload(*manager);
    // The session outlives the call: not the call's context.
    hotreload::StartResult result = TAMSO_TRY(manager->Start(base::Background()));
    // The slot is filled after Start has succeeded. On failure the local unique_ptr destroys the
    // new manager, and the slot never refers to a session that did not start.
    slot.manager = std::move(manager);
    slot.testID = out.TestID;
    slot.result = std::make_unique<hotreload::StartResult>(result);
    return result;
  }();
  openEditorUnless(in.NoOpen, out.EditorURL);
  // Set before the start result is checked, because an editor address without hot reload still
  // counts as success.
  out.Success = true;
  if (!started.ok()) {
    out.Error = "hot reload unavailable (opening editor only): " + started.error().text();
    return out;
  }
  out.HotReload = true;
  out.TunnelURL = started->TunnelURL;
  out.DeepLinkURL = started->DeepLinkURL;
  out.DevServerPort = started->DevServerPort;
  return out;
}

// Safe to repeat: with no manager in the slot the call succeeds and merely says so. A manager that
// is present is stopped without asking IsRunning, so one that ended by itself is cleared from the
// slot too.
StopHotReloadOutput handleStopHotReload(Server& s) {
  Server::HotReloadSlot slot = s.lockHotReload();
  if (!slot.manager) return {.Success = true, .Message = "No active hot reload session"};
  slot.manager->Stop();
  slot.manager.reset();
  slot.testID.clear();
  slot.result.reset();
  return {.Success = true, .Message = "Hot reload session stopped"};
}

// Reads the slot and changes nothing. A manager that is no longer running is reported as inactive
// but stays in the slot until a stop or a new start. The editor address is not stored, so it is
// built again from the test id.
HotReloadStatusOutput handleHotReloadStatus(Server& s) {
  Server::HotReloadSlot slot = s.lockHotReload();
  HotReloadStatusOutput out;
  if (!slot.manager || !slot.manager->IsRunning()) return out;
  out.Active = true;
  out.TestID = slot.testID;
  out.EditorURL = editorURLOf(slot.testID);
  if (slot.result) {
    out.TunnelURL = slot.result->TunnelURL;
    out.DeepLinkURL = slot.result->DeepLinkURL;
    out.DevServerPort = slot.result->DevServerPort;
  }
  return out;
}

// The lambda keeps a plain pointer to the server, which therefore has to outlive the registered
// tool. The definition is moved from, so the caller must not count on its contents afterwards.
void bindOpenTestEditor(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<OpenTestEditorInput, OpenTestEditorOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context& ctx, const protocol::CallRequest&,
                    const OpenTestEditorInput& in) {
        return protocol::TypedAnswer<OpenTestEditorOutput>{.output =
                                                               handleOpenTestEditor(*s, ctx, in)};
      });
}

void bindStopHotReload(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<StopHotReloadInput, StopHotReloadOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context&, const protocol::CallRequest&, const StopHotReloadInput&) {
        return protocol::TypedAnswer<StopHotReloadOutput>{.output = handleStopHotReload(*s)};
      });
}

void bindHotReloadStatus(Server& server, protocol::Server& protocol_server,
                         protocol::ToolDef& def) {
  protocol::AddTypedTool<HotReloadStatusInput, HotReloadStatusOutput>(
      protocol_server, std::move(def),
      [s = &server](const base::Context&, const protocol::CallRequest&,
                    const HotReloadStatusInput&) {
        return protocol::TypedAnswer<HotReloadStatusOutput>{.output = handleHotReloadStatus(*s)};
      });
}

}  // namespace

// The table is static, so the span handed out stays valid after the return; a local array would
// leave it dangling.
std::span<const ToolBinding> editorToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"open_test_editor", bindOpenTestEditor},
      {"stop_hot_reload", bindStopHotReload},
      {"hot_reload_status", bindHotReloadStatus},
  };
  return kBindings;
}

}  // namespace tamso::mcp
