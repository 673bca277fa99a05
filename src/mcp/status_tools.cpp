// setup_status and auth_status: the server's own reports.
#include "base/json/value.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/status_records.h"
#include "mcp/tool_bindings.h"

namespace tamso::mcp {

namespace {

// The handler holds server by reference, so the Server must outlive the tool registered on
// protocol_server. def is moved from and must not be used by the caller afterwards. The request
// and the empty input are ignored.
void bindSetupStatus(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<SetupStatusInput, SetupStatusOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest&, const SetupStatusInput&) {
        return protocol::TypedAnswer<SetupStatusOutput>{.output = server.handleSetupStatus(ctx)};
      });
}

// Works as bindSetupStatus does, with the same lifetime rule for server.
void bindAuthStatus(Server& server, protocol::Server& protocol_server, protocol::ToolDef& def) {
  protocol::AddTypedTool<AuthStatusInput, AuthStatusOutput>(
      protocol_server, std::move(def),
      [&server](const base::Context& ctx, const protocol::CallRequest&, const AuthStatusInput&) {
        return protocol::TypedAnswer<AuthStatusOutput>{.output = server.handleAuthStatus(ctx)};
      });
}

}  // namespace

std::span<const ToolBinding> statusToolBindings() {
  // Static because the returned span points into this array; an ordinary local would be gone on
  // return.
  static constexpr ToolBinding kBindings[] = {
      {"setup_status", bindSetupStatus},
      {"auth_status", bindAuthStatus},
  };
  return kBindings;
}

}  // namespace tamso::mcp
