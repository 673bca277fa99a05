// The handlers of the catalogue's tools, bound family by family. A binder
// looks at one catalogue entry: when the tool is of its family it registers
// the tool's handler on the protocol server and returns true; otherwise it
// leaves the definition alone and returns false. A tool no binder takes
// answers that it is not available in this version.
#pragma once

namespace tamso::mcp::protocol {
class Server;
struct ToolDef;
}  // namespace tamso::mcp::protocol

namespace tamso::mcp {

class Server;
struct ToolSpec;

using ToolBinder = bool (*)(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                            protocol::ToolDef& def);

// setup_status and auth_status.
bool bindStatusTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                    protocol::ToolDef& def);
// get_run_summary, get_run_identity, get_run_state, get_run_traces.
bool bindRunInspectTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                        protocol::ToolDef& def);
// The workflow tools, their settings and their test lists.
bool bindWorkflowTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                      protocol::ToolDef& def);
// list_builds, upload_build, create_app, delete_app.
bool bindBuildTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                   protocol::ToolDef& def);
// The tag, test-tag and organisation-file tools.
bool bindTagFileTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                     protocol::ToolDef& def);
// start_dev_loop, get_dev_status, stop_dev_loop, rebuild, wait_for_rebuild.
bool bindDevLoopTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                     protocol::ToolDef& def);
// The module, script and test-variable tools.
bool bindLibraryTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                     protocol::ToolDef& def);

}  // namespace tamso::mcp
