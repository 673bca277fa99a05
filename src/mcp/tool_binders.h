// The handlers of the catalogue's tools, bound family by family. A binder
// looks at one catalogue entry: when the tool is of its family it registers
// the tool's handler on the protocol server and returns true; otherwise it
// leaves the definition alone and returns false. A tool no binder takes
// answers that it is not available in this version.
#pragma once

namespace tamso::mcp::protocol {
class Server;
struct ToolDef;
// The session tools: start, stop, list, switch, info and report.
bool bindDeviceSessionTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                           protocol::ToolDef& def);
// The eight gestures.
bool bindDeviceGestureTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                           protocol::ToolDef& def);
// The ten device control tools.
bool bindDeviceControlTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                           protocol::ToolDef& def);

}  // namespace tamso::mcp::protocol

namespace tamso::mcp {

class Server;
struct ToolSpec;

using ToolBinder = bool (*)(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                            protocol::ToolDef& def);

// setup_status and auth_status.
bool bindStatusTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                    protocol::ToolDef& def);
// The eight manage_ tools, which run the flat tools' handlers by action.
bool bindCompositeTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                       protocol::ToolDef& def);
// run_test, run_workflow, get_test_status, cancel_test and cancel_workflow.
bool bindExecutionTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                       protocol::ToolDef& def);
// list_tests, list_remote_tests, create_test, update_test and delete_test.
bool bindTestTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                  protocol::ToolDef& def);
// open_test_editor, stop_hot_reload and hot_reload_status.
bool bindEditorTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                    protocol::ToolDef& def);

// The session tools: start, stop, list, switch, info and report.
bool bindDeviceSessionTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                           protocol::ToolDef& def);
// The eight gestures.
bool bindDeviceGestureTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                           protocol::ToolDef& def);
// The ten device control tools.
bool bindDeviceControlTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                           protocol::ToolDef& def);
// device_instruction, device_validation, device_extract and
// device_code_execution.
bool bindDeviceLiveStepTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                            protocol::ToolDef& def);
// The dev profile's own tools: interact, device_session and its
// device_validation. Binds nothing in the other profiles.
bool bindDevProfileTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                        protocol::ToolDef& def);
// screenshot, install_app and launch_app.
bool bindDeviceScreenshotTool(Server& server, protocol::Server& protocol_server,
                              const ToolSpec& spec, protocol::ToolDef& def);
// device_doctor.
bool bindDeviceDoctorTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                          protocol::ToolDef& def);
// The four on-device state tools and the two capture polls.
bool bindDeviceStateTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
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
// get_schema.
bool bindSchemaTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                    protocol::ToolDef& def);
// start_dev_loop, get_dev_status, stop_dev_loop, rebuild, wait_for_rebuild.
bool bindDevLoopTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                     protocol::ToolDef& def);
// The module, script and test-variable tools.
bool bindLibraryTool(Server& server, protocol::Server& protocol_server, const ToolSpec& spec,
                     protocol::ToolDef& def);

}  // namespace tamso::mcp
