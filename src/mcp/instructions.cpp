// What the server tells an agent at initialize: a short brief for the dev
// profile, a tool guide for every other profile.
#include <string>

#include "mcp/catalogue.h"
#include "mcp/server.h"

namespace tamso::mcp {

namespace {

// Adjacent string literals are joined with nothing between them, so this brief is one paragraph
// without line breaks. Each piece but the last therefore ends in a space; dropping one would run
// two words together, as in "andreturn". The tool names, the action value "stop" and the field
// name restart_required are plain text here, so renaming any of them elsewhere means editing this
// brief by hand.
constexpr char kDevInstructions[] =
    "Tamso runs agent-driven mobile development on cloud devices. Call start_dev_loop first and "
    "return its viewer to the user at once when it succeeds. If it reports a setup failure, "
    "follow its one remediation action and retry start_dev_loop once; setup_status is optional "
    "diagnostics, not a prerequisite. Stop and report the remediation when restart_required is "
    "true or the one retry fails. Use rebuild to start local or remote work without blocking, "
    "wait_for_rebuild when you need its result, and get_dev_status for independent status "
    "snapshots; do not infer build success from device readiness. Use screenshot, interact and "
    "device_validation for device work: interact takes its own before and after screenshots and "
    "resolves natural-language targets in Tamso, so never compute or pass coordinates. Treat the "
    "structured outcome fields as authoritative, including validation results and degraded build "
    "states. Always call stop_dev_loop, or device_session with action \"stop\", when finished "
    "unless the user explicitly asked to keep the device alive.";

// A raw string literal: line breaks, quotes and Markdown marks reach the agent exactly as typed,
// and a backslash would not escape anything. The text ends at the first closing parenthesis
// directly followed by a double quote, so that pair must not occur inside it. A quoted phrase such
// as "tap (twice)" would cut the guide short and break the build, while ("Continue", "Email
// field") is fine because there the quote comes first. The module, script and variable tools
// listed here carry the names bound in library_tools.cpp, and a rename there has to be repeated
// here.
constexpr char kToolGuide[] = R"(# Tamso MCP Server

Cloud Android and iOS devices for AI agents, plus test, workflow, module, script and build management.

## Tool Categories

**Device session:** start_device_session, stop_device_session, get_session_info, get_session_report, list_device_sessions, switch_device_session
**Device actions (grounded by default):** device_tap, device_double_tap, device_long_press, device_type, device_swipe, device_pinch, device_clear_text
**Manual controls:** device_drag, device_wait, device_back, device_key, device_shake, device_go_home, device_navigate, device_set_location, device_download_file
**Vision:** screenshot, device_instruction, device_validation, device_extract, device_code_execution
**App management:** install_app, launch_app, device_kill_app, device_open_app
**Diagnostics:** device_doctor, poll_performance_metrics, poll_network_requests, device_state_list, device_state_snapshot, device_state_diff, device_state_query
**Tests:** run_test, get_test_status, cancel_test (run and monitor); list_tests, list_remote_tests, create_test, update_test, delete_test (CRUD); get_schema (YAML reference); open_test_editor, stop_hot_reload, hot_reload_status (test editor with hot reload)
**Workflows:** run_workflow, cancel_workflow (run); list_workflows, create_workflow, delete_workflow (CRUD); get_workflow_settings, set_workflow_location, clear_workflow_location, set_workflow_app, clear_workflow_app (settings); add_tests_to_workflow, remove_tests_from_workflow, open_workflow_editor (editor)
**Builds and apps:** list_builds, upload_build, create_app, delete_app
**Modules:** list_modules, get_module, create_module, delete_module, insert_module_block
**Scripts:** list_scripts, get_script, create_script, update_script, delete_script, insert_script_block
**Tags:** list_tags, create_tag, delete_tag, get_test_tags, set_test_tags, add_remove_test_tags
**Files:** list_files, upload_file, download_file, get_file_download_url, edit_file, delete_file
**Test variables:** list_variables, set_variable, delete_variable, delete_all_variables
**Account:** auth_status

## Getting Started (Device Interaction)

1. start_device_session with a platform (and an app if you have one).
2. screenshot to see the screen.
3. Act with target descriptions: device_tap(target="Sign in button").
4. screenshot after every action to verify what happened.
5. stop_device_session when done, to stop billing.

## Getting Started (Test Authoring)

1. get_schema for the YAML test format.
2. create_test with the YAML.
3. run_test to run it on a cloud device.

## Multi-Session Support

Sessions get indexes automatically, starting at 0. list_device_sessions shows them, switch_device_session changes the active one, and any action tool takes session_index to target another session. stop_device_session with all=true stops every session.

## Device Tools: Grounded by Default

Give either a natural-language target, which AI vision resolves on the current screen, or raw x and y coordinates. Good targets, in priority order: visible text or labels ("Continue", "Email field"), visual characteristics ("blue round button"), spatial anchors ("icon left of the search bar"). Describe what is visible, not UI framework jargon.

## Efficient Interaction Pattern

Take a screenshot, describe what you see, take the one best action, then take a screenshot to verify. The next_steps in tool outputs are advisory hints: never act on them without a fresh screenshot. Short bursts of two actions are acceptable for deterministic steps (focus a field, then type), but re-anchor with a screenshot right after. Action tools already ground targets internally; do not locate elements yourself first.

## Swipe Direction Semantics

direction="up" moves the finger up and scrolls the content down; direction="down" moves the finger down and scrolls the content up.

## Idle Timeout

Sessions end after 15 minutes without activity. Every tool call resets the timer, failed ones included. During long work away from the device, call screenshot or get_session_info every few minutes. Compare idle_seconds with idle_timeout_seconds to see how much time is left.

## Error Recovery

- No active session: start one with start_device_session.
- Target not found: take a screenshot and rephrase the target.
- Worker 5xx errors: call device_doctor; restart the session if it says so.
- Grounding failure: check the network and call device_doctor.

When in doubt, call device_doctor: it checks auth, session, worker, grounding and environment.
)";

}  // namespace

// Chooses the text by profile alone. The tool guide is not picked here: it reaches an agent only
// when the caller passes it, for instance from toolGuideInstructions, as the fallback. The result
// is a string of its own, so it does not depend on how long the caller keeps the fallback.
std::string instructionsForProfile(const Profile& profile, const std::string& fallback) {
  // For the dev profile the fallback is ignored, even when it holds text.
  if (profile == kProfileDev) return kDevInstructions;
  // Any other profile, one unknown to this function included, gets the fallback unchanged; an
  // empty fallback gives an empty result, not an error.
  return fallback;
}

// Gives code outside this file its way to the guide, since the array sits in an unnamed namespace
// and cannot be named elsewhere.
std::string toolGuideInstructions() {
  // Builds a new string on each call. The conversion from a character array stops at the first
  // null character, so the guide must not contain one.
  return kToolGuide;
}

}  // namespace tamso::mcp
