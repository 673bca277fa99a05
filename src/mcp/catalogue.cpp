#include "mcp/catalogue.h"

#include <algorithm>
#include <initializer_list>

namespace tamso::mcp {

namespace {

constexpr Hint kU = Hint::kUnset;
constexpr Hint kF = Hint::kFalse;
constexpr Hint kT = Hint::kTrue;

ToolSpec tool(std::string name, std::string title, Hint r, Hint d, Hint o, std::string description,
              std::string ui_resource = {}) {
  return ToolSpec{std::move(name),        std::move(title),      r, d, o,
                  std::move(description), std::move(ui_resource)};
}

ToolSpec screenshotTool() {
  return tool("screenshot", "Take Screenshot", kT, kU, kU,
              "Capture the current device screen as a PNG image. Returns the image natively for "
              "rendering.",
              kScreenshotPageURI);
}

ToolSpec deviceNavigateTool() {
  return tool("device_navigate", "Navigate to URL", kU, kT, kT,
              "Open a URL or deep link on the device.");
}

std::vector<ToolSpec> rebuildTools() {
  return {
      tool("rebuild", "Rebuild", kU, kT, kT,
           "Trigger one local or remote rebuild and return immediately with a handle."),
      tool("wait_for_rebuild", "Wait For Rebuild", kU, kU, kT,
           "Wait for a rebuild handle, stream progress when supported, and return its terminal "
           "result."),
  };
}

ToolSpec setupStatusTool() {
  return tool("setup_status", "Check Tamso Setup", kT, kU, kU,
              "Report Tamso authentication, project setup, and exact remediation commands when "
              "needed.");
}

// One action of a composite tool: its name, what it does, and its parameter
// keys as the description lists them ("" when it takes none).
struct CompositeAction {
  std::string_view name;
  std::string_view phrase;
  std::string_view params;
};

std::string compositeDescription(std::string_view first_line, std::string_view preamble,
                                 std::initializer_list<CompositeAction> actions) {
  size_t width = 0;
  for (const auto& a : actions)
    width = std::max(width, a.name.size());
  std::string out(first_line);
  out += "\n\n";
  if (!preamble.empty()) {
    out += preamble;
    out += "\n\n";
  }
  out += "Actions:";
  for (const auto& a : actions) {
    out += "\n  ";
    out += a.name;
    out.append(width - a.name.size(), ' ');
    out += " - ";
    out += a.phrase;
    out += ' ';
    if (a.params.empty()) {
      out += "No params required.";
    } else {
      out += "Params: ";
      out += a.params;
    }
  }
  return out;
}

std::vector<ToolSpec> makeDeviceTools() {
  std::vector<ToolSpec> tools = {
      tool("start_device_session", "Start Device Session", kU, kF, kT,
           "Provision a cloud-hosted Android or iOS device. Only platform is required; optionally "
           "provide app_id, build_version_id, app_url, or app_link. Returns a viewer_url to watch "
           "the device live in a browser."),
      tool("stop_device_session", "Stop Device Session", kU, kT, kT,
           "Release the current device session and stop billing."),
      tool("device_tap", "Tap Element", kU, kT, kT,
           "Tap an element by description (grounded) or coordinates (raw). Provide target OR "
           "x+y."),
      tool("device_double_tap", "Double Tap Element", kU, kT, kT,
           "Double-tap an element by description (grounded) or coordinates (raw). Provide target "
           "OR x+y."),
      tool("device_long_press", "Long Press Element", kU, kT, kT,
           "Long press an element by description (grounded) or coordinates (raw). Provide target "
           "OR x+y."),
      tool("device_type", "Type Text", kU, kT, kT,
           "Type text into an element by description (grounded) or coordinates (raw). Provide "
           "target OR x+y, plus text."),
      tool("device_swipe", "Swipe on Device", kU, kT, kT,
           "Swipe from an element. direction='up' moves finger up (scrolls content down). Provide "
           "target OR x+y, plus direction."),
      tool("device_drag", "Drag on Device", kU, kT, kT,
           "Drag from one point to another using raw coordinates."),
      tool("device_pinch", "Pinch/Zoom", kU, kT, kT,
           "Pinch/zoom at an element by description (grounded) or coordinates (raw). Provide "
           "target OR x+y. Use scale>1 to zoom in, <1 to zoom out."),
      tool("device_clear_text", "Clear Text", kU, kT, kT,
           "Clear text from an input by description (grounded) or coordinates (raw). Provide "
           "target OR x+y."),
      tool("device_wait", "Wait", kU, kF, kU,
           "Pause for duration_ms before continuing. Useful for explicit UI settle windows."),
      tool("device_back", "Back Button", kU, kF, kT,
           "Press the Android back button (returns an error on unsupported platforms)."),
      tool("device_key", "Send Key", kU, kT, kT,
           "Send a non-printable key to the focused field (ENTER or BACKSPACE)."),
      tool("device_shake", "Shake Device", kU, kF, kT, "Trigger a shake gesture on the device."),
      screenshotTool(),
      tool("install_app", "Install App", kU, kT, kT,
           "Install an app on the device. Provide either app_url (direct URL to .apk/.ipa) or "
           "build_version_id (from a previous upload_build). Returns the detected bundle_id for "
           "use with launch_app."),
      tool("launch_app", "Launch App", kU, kT, kT,
           "Launch an app on the device. Omit bundle_id to launch the app this session installed "
           "\u2014 do not guess an ID; a bundle the device does not have is rejected with the list "
           "of what is installed."),
      tool("device_go_home", "Go Home", kU, kF, kT, "Return to the device home screen."),
      tool("device_kill_app", "Kill App", kU, kT, kT, "Kill the installed app on the device."),
      tool("device_open_app", "Open App", kU, kT, kT,
           "Open a system app by friendly name (e.g. 'settings', 'safari', 'chrome') or raw bundle "
           "ID. Falls back to raw bundle ID if the name is not recognized."),
      deviceNavigateTool(),
      tool("device_set_location", "Set Location", kU, kT, kT,
           "Set device GPS coordinates (latitude and longitude)."),
      tool("device_download_file", "Download File", kU, kT, kT,
           "Download a file to the device from a URL."),
      tool("device_instruction", "Run Instruction Step", kU, kT, kT,
           "Run one high-level instruction step directly on the active live device session."),
      tool("device_validation", "Run Validation Step", kU, kF, kT,
           "Run one high-level validation step directly on the active live device session."),
      tool("device_extract", "Run Extract Step", kU, kF, kT,
           "Run one high-level extract step directly on the active live device session."),
      tool("device_code_execution", "Run Code Execution Step", kU, kT, kT,
           "Run one high-level code_execution step directly on the active live device session "
           "using a script ID."),
      tool("get_session_info", "Get Session Info", kT, kU, kU,
           "Get current device session status, platform, viewer URL, and time remaining."),
      tool("get_session_report", "Get Session Report", kT, kU, kU,
           "Get the report for the current device session, including steps, actions, video URL, "
           "and status."),
      tool("device_doctor", "Device Doctor", kT, kU, kU,
           "Run diagnostics on auth, session health, worker reachability, grounding model "
           "availability, and environment. First aid for any issue."),
      tool("list_device_sessions", "List Device Sessions", kT, kU, kU,
           "List all active device sessions with their index, platform, status, and uptime."),
      tool("switch_device_session", "Switch Active Session", kU, kF, kU,
           "Switch the active session to the given index. Subsequent commands will target this "
           "session by default."),
  };
  for (ToolSpec& t : rebuildTools())
    tools.push_back(std::move(t));
  std::vector<ToolSpec> rest = {
      tool("poll_performance_metrics", "Poll Performance Metrics", kT, kU, kU,
           "Poll live CPU, memory, and FPS metrics from an active device session. Returns "
           "incremental samples since the last cursor. Use with cursor=\"0\" for the first call, "
           "then pass next_cursor from the response for subsequent calls."),
      tool("device_state_list", "List Device State", kT, kU, kT,
           "List all UserDefaults plist files and SQLite databases in the app's data container, "
           "with table schemas and row counts. Use this first to discover what's available before "
           "calling device_state_query."),
      tool("device_state_snapshot", "Snapshot Device State", kT, kU, kT,
           "Capture a full snapshot of the app's UserDefaults + SQLite state and return a "
           "snapshot_id. Pass that id to device_state_diff after performing actions to see what "
           "changed."),
      tool("device_state_diff", "Diff Device State", kT, kU, kT,
           "Return a rollup of all device-state changes since the given snapshot_id. UserDefaults "
           "diffs are precise (key/from/to). SQLite diffs include schema changes and row count "
           "deltas."),
      tool("device_state_query", "Query Device State", kT, kU, kT,
           "Targeted read of one UserDefaults key OR read-only SQL against one SQLite DB. Set "
           "target='userdefaults' with plist_path (and optional key) OR target='sqlite' with "
           "db_path, sql, and optional params. SQL must be a single SELECT or WITH...SELECT."),
      tool("poll_network_requests", "Poll Network Requests", kT, kU, kU,
           "Poll live network requests from an active device session. Returns incremental request "
           "rows since the last cursor. Use with cursor=\"0\" for the first call, then pass "
           "next_cursor from the response for subsequent calls."),
  };
  for (ToolSpec& t : rest)
    tools.push_back(std::move(t));
  return tools;
}

std::vector<ToolSpec> makeDevLoopTools() {
  return {
      tool("start_dev_loop", "Start Dev Loop", kU, kU, kT,
           "Start or reuse the canonical detached Tamso dev loop and return the viewer "
           "immediately.",
           kScreenshotPageURI),
      tool("get_dev_status", "Get Dev Status", kT, kU, kU,
           "Get canonical device and build status for the active dev context."),
      tool("stop_dev_loop", "Stop Dev Loop", kU, kU, kU,
           "Stop the canonical dev context and its owned device session."),
  };
}

std::vector<ToolSpec> makeRunInspectTools() {
  return {
      tool("get_run_summary", "Get Run Summary", kT, kU, kT,
           "Get a finished test run's outcome, step list, and identity highlights (who was logged "
           "in, what org). Pass the task_id (the execution_id returned when the run started). The "
           "result has 1-based step indices, per-step status, which artifacts are available, and "
           "a small set of identity highlights; call get_run_identity for the full list."),
      tool("get_run_identity", "Get Run Identity", kT, kU, kT,
           "Identify who was signed in during a finished test run: the user, the organization or "
           "account, role flags, and which vendor analytics identifiers were active (for example "
           "Statsig, Segment, Sentry, Datadog, Sardine, Intercom). Use it to debug permission or "
           "role failures, or to jump to the vendors' dashboards."),
      tool("get_run_state", "Get Run State", kT, kU, kT,
           "Inspect the captured UserDefaults / SQLite for a finished run. Without path, lists "
           "every captured file (plist or SQLite); with path, returns that file's latest captured "
           "snapshot (plist values, or each SQLite table's schema and row count). Use it as the "
           "fallback when get_run_summary and get_run_identity lack what you need."),
      tool("get_run_traces", "Get Run Traces", kT, kU, kT,
           "Surface the trace identifiers that the app's observability SDK (currently Sentry) was "
           "about to send during the run. Each record carries an event, trace, or replay ID that "
           "can be pasted into Sentry's UI, the step range, and the on-disk envelope it came "
           "from. Output is de-duplicated by vendor, kind, and value: one record per ID with the "
           "first and last step it was seen."),
  };
}

std::vector<ToolSpec> makeFlatProjectTools() {
  return {
      // 1-16: tests, workflows, builds and the account.
      tool("run_test", "Run Test", kU, kU, kT,
           "Run a Tamso test by name or ID. Returns test results including pass/fail status and "
           "report URL."),
      tool("run_workflow", "Run Workflow", kU, kU, kT,
           "Run a Tamso workflow (collection of tests) by name or ID. Returns workflow results "
           "including pass/fail counts."),
      tool("list_tests", "List Tests", kT, kU, kU,
           "List available tests from the project's .tamso/config.yaml file."),
      tool("get_test_status", "Get Test Status", kT, kU, kU,
           "Get the current status of a running or completed test execution."),
      tool("create_test", "Create Test", kU, kU, kU,
           "Create a new runnable test from YAML content and optional module imports.\n\n"
           "RECOMMENDED: Before writing the test, read the app's source code (screens, "
           "components, routes) to learn the real UI labels, navigation flow, and user-facing "
           "outcomes. Use get_schema for the YAML format reference, and module_names_or_ids "
           "where reusable flows already exist."),
      tool("create_workflow", "Create Workflow", kU, kU, kU,
           "Create a new workflow (collection of tests)."),
      tool("get_schema", "Get Schema", kT, kU, kU,
           "Get the complete CLI command schema and YAML test schema for LLM reference."),
      tool("list_builds", "List Builds", kT, kU, kU,
           "List available build versions for the project."),
      tool("open_workflow_editor", "Open Workflow Editor", kT, kU, kU,
           "Get the URL to open a workflow in the browser editor."),
      tool("cancel_test", "Cancel Test", kU, kT, kU, "Cancel a running test execution by task ID."),
      tool("cancel_workflow", "Cancel Workflow", kU, kT, kU,
           "Cancel a running workflow execution by task ID."),
      tool("delete_test", "Delete Test", kU, kT, kU,
           "Delete a test by name (alias from config) or UUID."),
      tool("delete_workflow", "Delete Workflow", kU, kT, kU,
           "Delete a workflow by name (alias from config) or UUID."),
      tool("list_remote_tests", "List Remote Tests", kT, kU, kU,
           "List all tests in the organization from the remote API (not just local config)."),
      tool("list_workflows", "List Workflows", kT, kU, kU,
           "List all workflows in the organization from the remote API."),
      tool("auth_status", "Auth Status", kT, kU, kU,
           "Check current authentication status and return user info."),
      // 17-18: apps.
      tool("create_app", "Create App", kU, kU, kU, "Create a new app for build uploads."),
      tool("delete_app", "Delete App", kU, kT, kU,
           "Delete an app and all its build versions by app ID."),
      // 19-23: modules.
      tool("list_modules", "List Modules", kT, kU, kU,
           "List all reusable test modules in the organization. Modules are groups of test blocks "
           "that can be imported into any test via module_import blocks."),
      tool("get_module", "Get Module", kT, kU, kU,
           "Get details of a specific module by ID, including its blocks."),
      tool("create_module", "Create Module", kU, kU, kU,
           "Create a new reusable test module from a list of blocks."),
      tool("delete_module", "Delete Module", kU, kT, kU,
           "Delete a module by ID. Returns 409 if the module is in use by tests."),
      tool("insert_module_block", "Insert Module Block", kT, kU, kU,
           "Given a module name or ID, returns a module_import block YAML snippet ready to insert "
           "into a test. Use this to compose tests with reusable modules."),
      // 24-28: tags.
      tool("list_tags", "List Tags", kT, kU, kU,
           "List all tags in the organization with test counts. Tags are used to categorize and "
           "filter tests."),
      tool("create_tag", "Create Tag", kU, kU, kU,
           "Create a new tag. If a tag with the same name already exists, the existing tag is "
           "returned (upsert behavior)."),
      tool("delete_tag", "Delete Tag", kU, kT, kU,
           "Delete a tag by name or ID. This removes it from all tests."),
      tool("get_test_tags", "Get Test Tags", kT, kU, kU,
           "Get all tags assigned to a specific test."),
      tool("set_test_tags", "Set Test Tags", kU, kU, kU,
           "Replace all tags on a test with the given tag names. Tags are auto-created if they "
           "don't exist."),
      // 29-34: organisation files.
      tool("list_files", "List Files", kT, kU, kU,
           "List all files uploaded to the organization. Files can be certificates, configs, "
           "images, or media used in tests via tamso-file:// references."),
      tool("upload_file", "Upload File", kU, kU, kT,
           "Upload a local file to the organization. Supports certs (.pem, .cer, .crt, .key, "
           ".p12, .pfx, .der), configs (.json, .xml, .yaml, .yml, .toml, .csv, .txt, .conf, "
           ".cfg, .ini, .properties), images (.png, .jpg, .jpeg, .gif, .pdf), and media (.mp4, "
           ".mp3)."),
      tool("download_file", "Download File", kU, kU, kT,
           "Download an organization file to a local path."),
      tool("get_file_download_url", "Get File Download URL", kT, kU, kU,
           "Get a presigned download URL for an organization file. Useful when the agent cannot "
           "write to disk directly."),
      tool("edit_file", "Edit File", kU, kU, kT,
           "Edit file metadata (filename, description) and/or replace file content. The file ID "
           "is preserved when replacing content, so tamso-file:// references remain valid."),
      tool("delete_file", "Delete File", kU, kT, kU,
           "Delete an organization file. Warning: tests referencing this file via tamso-file:// "
           "will fail."),
      // 35-38: test variables.
      tool("list_variables", "List Variables", kT, kU, kU,
           "List all test variables for a test. Test variables use {{name}} syntax in step "
           "descriptions and are substituted at runtime."),
      tool("set_variable", "Set Variable", kU, kU, kU,
           "Add or update a test variable. Test variables use {{name}} syntax in step "
           "descriptions. If the variable name already exists, its value is updated. Variable "
           "names must use letters, numbers, hyphens, or underscores (no spaces)."),
      tool("delete_variable", "Delete Variable", kU, kU, kU, "Delete a test variable by name."),
      tool("delete_all_variables", "Delete All Variables", kU, kT, kU,
           "Delete ALL test variables for a test."),
      // 39-45: workflow settings and workflow tests.
      tool("get_workflow_settings", "Get Workflow Settings", kT, kU, kU,
           "Get workflow settings including location override and app override configuration."),
      tool("set_workflow_location", "Set Workflow Location", kU, kU, kU,
           "Set a stored GPS location override for all tests in a workflow."),
      tool("clear_workflow_location", "Clear Workflow Location", kU, kT, kU,
           "Remove the stored GPS location override from a workflow."),
      tool("set_workflow_app", "Set Workflow App", kU, kU, kU,
           "Set stored app overrides (per platform) for all tests in a workflow. App IDs are "
           "validated."),
      tool("clear_workflow_app", "Clear Workflow App", kU, kT, kU,
           "Remove stored app overrides from a workflow."),
      tool("add_tests_to_workflow", "Add Tests to Workflow", kU, kU, kU,
           "Add one or more tests to an existing workflow. Tests are appended (duplicates are "
           "ignored). Accepts test names (from config) or UUIDs."),
      tool("remove_tests_from_workflow", "Remove Tests from Workflow", kU, kU, kU,
           "Remove one or more tests from an existing workflow. Accepts test names (from config) "
           "or UUIDs."),
      // 46-48.
      tool("add_remove_test_tags", "Add/Remove Test Tags", kU, kU, kU,
           "Add and/or remove tags on a test without replacing all existing tags."),
      tool("upload_build", "Upload Build", kU, kU, kT,
           "Upload a local build file (.apk, .ipa, or .zip) to an existing app. Returns the new "
           "version ID."),
      tool("update_test", "Update Test", kU, kU, kU,
           "Update an existing test's YAML content (blocks). Pushes new blocks to the remote "
           "test.\n\nUse get_schema for the YAML format reference. The YAML must include the full "
           "test definition with metadata, build, and blocks sections."),
      // 49-54: scripts.
      tool("list_scripts", "List Scripts", kT, kU, kU,
           "List all code execution scripts in the organization. Scripts contain reusable code "
           "that runs in sandboxed environments during test execution."),
      tool("get_script", "Get Script", kT, kU, kU,
           "Get details of a specific script by ID, including its source code."),
      tool("create_script", "Create Script", kU, kU, kU,
           "Create a new code execution script. Scripts can be referenced in tests via "
           "code_execution blocks."),
      tool("update_script", "Update Script", kU, kU, kU,
           "Update an existing script's name, code, runtime, or description."),
      tool("delete_script", "Delete Script", kU, kT, kU, "Delete a script by ID."),
      tool("insert_script_block", "Insert Script Block", kT, kU, kU,
           "Given a script name or ID, returns a code_execution block YAML snippet ready to insert "
           "into a test."),
      // 55-57: live editing. open_test_editor starts a dev server behind the relay and opens a
      // browser, so it is not hinted read-only.
      tool("open_test_editor", "Open Test Editor", kU, kU, kU,
           "Open a test in the browser editor, optionally with hot reload. Starts dev server and "
           "tunnel if hot reload is configured. Opens the browser by default."),
      tool("stop_hot_reload", "Stop Hot Reload", kU, kU, kU,
           "Stop the hot reload session (dev server and tunnel). Call this when done with live "
           "editing."),
      tool("hot_reload_status", "Hot Reload Status", kT, kU, kU,
           "Check if a hot reload session is active and get current URLs."),
  };
}

std::vector<ToolSpec> makeCoreCompositeTools() {
  return {
      tool("manage_tests", "Manage Tests", kU, kU, kT,
           compositeDescription(
               "Manage Tamso tests. Use the \"action\" param to select an operation.", "",
               {
                   {"run", "Run a test by name or ID.",
                    "test_name (required), retries, build_version_id, location, device_model, "
                    "os_version, orientation, launch_vars, launch_arg_sets, launch_arguments, "
                    "disable_inherited_launch_vars"},
                   {"list", "List tests from .tamso/config.yaml.", ""},
                   {"list_remote", "List all tests in the organization.", ""},
                   {"create", "Create a test from YAML.",
                    "yaml_content (required), module_names_or_ids"},
                   {"update", "Update a test's YAML.",
                    "test_name_or_id (required), yaml_content (required)"},
                   {"delete", "Delete a test.", "test_name_or_id (required)"},
                   {"status", "Get execution status.", "task_id (required)"},
                   {"cancel", "Cancel a running test.", "task_id (required)"},
               })),
      tool("manage_builds", "Manage Builds", kU, kU, kT,
           compositeDescription(
               "Manage app builds. Use the \"action\" param to select an operation.", "",
               {
                   {"list", "List available build versions.", "platform"},
                   {"upload", "Upload a build file.",
                    "file_path (required), app_id (required), version"},
                   {"create_app", "Create a new app.", "name (required), platform (required)"},
                   {"delete_app", "Delete an app.", "app_id (required)"},
               })),
  };
}

std::vector<ToolSpec> makeUtilityTools() {
  const std::vector<ToolSpec>& flat = flatProjectTools();
  auto find = [&](std::string_view name) {
    return *std::find_if(flat.begin(), flat.end(),
                         [&](const ToolSpec& t) { return t.name == name; });
  };
  return {setupStatusTool(), find("auth_status"), find("get_schema")};
}

std::vector<ToolSpec> makeFullCompositeTools() {
  return {
      tool("manage_workflows", "Manage Workflows", kU, kU, kT,
           compositeDescription(
               "Manage Tamso workflows. Use the \"action\" param to select an operation.", "",
               {
                   {"list", "List all workflows.", ""},
                   {"create", "Create a workflow.", "name (required)"},
                   {"delete", "Delete a workflow.", "workflow_name_or_id (required)"},
                   {"run", "Run a workflow.",
                    "workflow_name (required), retries, launch_vars, launch_arg_sets, "
                    "launch_arguments, disable_inherited_launch_vars"},
                   {"cancel", "Cancel a running workflow.", "task_id (required)"},
                   {"add_tests", "Add tests to a workflow.",
                    "workflow_name_or_id (required), test_names_or_ids (required)"},
                   {"remove_tests", "Remove tests from a workflow.",
                    "workflow_name_or_id (required), test_names_or_ids (required)"},
                   {"get_settings", "Get workflow settings.", "workflow_name_or_id (required)"},
                   {"set_location", "Set GPS override.",
                    "workflow_name_or_id (required), latitude (required), longitude (required)"},
                   {"set_app", "Set app overrides.",
                    "workflow_name_or_id (required), ios_app_id, android_app_id"},
                   {"open_editor", "Get browser editor URL.", "workflow_name_or_id (required)"},
               })),
      tool(
          "manage_modules", "Manage Modules", kU, kU, kU,
          compositeDescription(
              "Manage reusable test modules. Use the \"action\" param to select an operation.", "",
              {
                  {"list", "List all modules.", ""},
                  {"get", "Get module details.", "module_id (required)"},
                  {"create", "Create a module.", "name (required), blocks (required), description"},
                  {"delete", "Delete a module.", "module_id (required)"},
                  {"insert", "Get a module_import YAML snippet.", "module_name_or_id (required)"},
              })),
      tool(
          "manage_scripts", "Manage Scripts", kU, kU, kU,
          compositeDescription(
              "Manage code execution scripts. Use the \"action\" param to select an operation.", "",
              {
                  {"list", "List all scripts.", ""},
                  {"get", "Get script details and code.", "script_id (required)"},
                  {"create", "Create a script.",
                   "name (required), code (required), runtime (required), description"},
                  {"update", "Update a script.",
                   "script_id (required), name, code, runtime, description"},
                  {"delete", "Delete a script.", "script_id (required)"},
                  {"insert", "Get a canonical code_execution YAML snippet using script: <name>.",
                   "script_name_or_id (required)"},
              })),
      tool("manage_tags", "Manage Tags", kU, kU, kU,
           compositeDescription(
               "Manage test tags. Use the \"action\" param to select an operation.", "",
               {
                   {"list", "List all tags with test counts.", ""},
                   {"create", "Create a tag (upsert).", "name (required), color"},
                   {"delete", "Delete a tag.", "tag_name_or_id (required)"},
                   {"get_test_tags", "Get tags for a test.", "test_name_or_id (required)"},
                   {"set_test_tags", "Replace all tags on a test.",
                    "test_name_or_id (required), tag_names (required)"},
                   {"add_remove", "Add/remove tags without replacing.",
                    "test_name_or_id (required), tags_to_add, tags_to_remove"},
               })),
      tool("manage_files", "Manage Files", kU, kU, kT,
           compositeDescription(
               "Manage organization files. Use the \"action\" param to select an operation.", "",
               {
                   {"list", "List all files.", ""},
                   {"upload", "Upload a file.", "file_path (required), description"},
                   {"download", "Download a file.", "file_id (required), dest_path (required)"},
                   {"edit", "Edit file metadata or replace content.",
                    "file_id (required), filename, description, file_path"},
                   {"delete", "Delete a file.", "file_id (required)"},
                   {"get_url", "Get presigned download URL.", "file_id (required)"},
               })),
      tool("manage_variables", "Manage Variables", kU, kU, kU,
           compositeDescription(
               "Manage a test's variables. Use the \"action\" param to select an operation.",
               "Test variables are referenced as {{name}} in step descriptions. Environment "
               "variables and launch vars are not managed here; use the device-session "
               "launch_vars inputs instead.",
               {
                   {"list_vars", "List test variables.", "test_name_or_id (required)"},
                   {"set_var", "Set a test variable.",
                    "test_name_or_id (required), name (required), value (required)"},
                   {"delete_var", "Delete a test variable.",
                    "test_name_or_id (required), name (required)"},
                   {"delete_all_vars", "Delete all test variables.", "test_name_or_id (required)"},
               })),
  };
}

std::vector<ToolSpec> makeLiveEditorTools() {
  return {
      tool("open_test_editor", "Open Test Editor", kU, kU, kU,
           "Open a test in the browser editor, optionally with hot reload."),
      tool("stop_hot_reload", "Stop Hot Reload", kU, kU, kU,
           "Stop the hot reload session (dev server and tunnel)."),
      tool("hot_reload_status", "Hot Reload Status", kT, kU, kU,
           "Check if a hot reload session is active and get current URLs."),
  };
}

std::vector<ToolSpec> makeDevProfileTools() {
  std::vector<ToolSpec> tools = {setupStatusTool(), screenshotTool(), deviceNavigateTool()};
  for (const ToolSpec& t : devLoopTools())
    tools.push_back(t);
  tools.push_back(tool("interact", "Interact With Device", kU, kT, kT,
                       "Capture the screen, resolve natural-language targets in Tamso, execute "
                       "the interaction, and return the resulting screen.",
                       kScreenshotPageURI));
  tools.push_back(tool("device_session", "Manage Device Session", kU, kU, kT,
                       "Start, stop, list, switch, inspect, or diagnose Tamso device sessions."));
  for (ToolSpec& t : rebuildTools())
    tools.push_back(std::move(t));
  tools.push_back(tool("device_validation", "Validate Device Outcome", kT, kU, kT,
                       "Validate one visible outcome and return an authoritative semantic result.",
                       kScreenshotPageURI));
  return tools;
}

}  // namespace

// Each group is built once, on first use, and never changes.
const std::vector<ToolSpec>& deviceTools() {
  static const std::vector<ToolSpec> tools = makeDeviceTools();
  return tools;
}
const std::vector<ToolSpec>& devLoopTools() {
  static const std::vector<ToolSpec> tools = makeDevLoopTools();
  return tools;
}
const std::vector<ToolSpec>& runInspectTools() {
  static const std::vector<ToolSpec> tools = makeRunInspectTools();
  return tools;
}
const std::vector<ToolSpec>& flatProjectTools() {
  static const std::vector<ToolSpec> tools = makeFlatProjectTools();
  return tools;
}
const std::vector<ToolSpec>& coreCompositeTools() {
  static const std::vector<ToolSpec> tools = makeCoreCompositeTools();
  return tools;
}
const std::vector<ToolSpec>& utilityTools() {
  static const std::vector<ToolSpec> tools = makeUtilityTools();
  return tools;
}
const std::vector<ToolSpec>& fullCompositeTools() {
  static const std::vector<ToolSpec> tools = makeFullCompositeTools();
  return tools;
}
const std::vector<ToolSpec>& liveEditorTools() {
  static const std::vector<ToolSpec> tools = makeLiveEditorTools();
  return tools;
}
const std::vector<ToolSpec>& devProfileTools() {
  static const std::vector<ToolSpec> tools = makeDevProfileTools();
  return tools;
}

std::vector<std::string> profileToolNames(std::string_view profile) {
  std::vector<const std::vector<ToolSpec>*> groups;
  if (profile == kProfileDev) {
    groups = {&devProfileTools()};
  } else if (profile == kProfileCore || profile == kProfileFull) {
    groups = {&deviceTools(), &devLoopTools(), &coreCompositeTools(), &utilityTools()};
    if (profile == kProfileFull) {
      groups.push_back(&fullCompositeTools());
      groups.push_back(&liveEditorTools());
    }
  } else {
    groups = {&deviceTools(), &devLoopTools(), &runInspectTools(), &flatProjectTools()};
  }
  std::vector<std::string> names;
  for (const auto* group : groups) {
    for (const ToolSpec& spec : *group)
      names.push_back(spec.name);
  }
  return names;
}

bool isKnownProfile(std::string_view profile) {
  return profile.empty() || profile == kProfileDev || profile == kProfileCore ||
         profile == kProfileFull;
}

}  // namespace tamso::mcp
