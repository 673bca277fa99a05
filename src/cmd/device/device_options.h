// The flags of the device commands, one value per command (or per group whose
// subcommands share persistent flags); the tree binds them, the handlers read
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamso::cmd {

// An element by description (grounded), or a point; whether --x and --y were
// given is read from the command.
struct elementTargetFlags {
  std::string target;
  int64_t x = 0;
  int64_t y = 0;
};

// A command whose one flag is --json.
struct deviceJSONOptions {
  bool json = false;
};

struct deviceStartOptions {
  bool json = false;
  std::string platform;
  int64_t timeout = 900;
  bool open = true;
  std::string app_id;
  std::string build_version_id;
  std::string app_url;
  std::string app_link;
  std::vector<std::string> launch_vars;
  std::vector<std::string> launch_arg_sets;
  std::vector<std::string> launch_args;
  bool no_inherited_launch_vars = false;
  std::vector<std::string> launch_env;
  std::string locale;
  std::string orientation;
  bool device = false;
  std::string device_model;
  std::string os_version;
  std::string device_name;
};

struct deviceStopOptions {
  bool json = false;
  bool all = false;
};

// screenshot and hierarchy.
struct deviceCaptureOptions {
  bool json = false;
  std::string out;
};

// tap, double-tap, clear-text, long-press, type, swipe and pinch; each binds
// the flags it declares.
struct deviceGestureOptions {
  bool json = false;
  elementTargetFlags at;
  int64_t duration = 0;
  std::string text;
  bool clear_first = true;
  std::string direction;
  double scale = 2;
};

struct deviceDragOptions {
  bool json = false;
  int64_t start_x = 0;
  int64_t start_y = 0;
  int64_t end_x = 0;
  int64_t end_y = 0;
};

struct deviceWaitOptions {
  bool json = false;
  int64_t duration_ms = 1000;
};

// A command whose positional argument may instead be given as one text flag:
// key, launch, open-app and navigate.
struct deviceArgOrFlagOptions {
  bool json = false;
  std::string value;
};

struct deviceInstallOptions {
  bool json = false;
  std::string app_id;
  std::string build_version_id;
  std::string app_url;
  std::string bundle_id;
};

struct deviceSetLocationOptions {
  bool json = false;
  double lat = 0;
  double lon = 0;
};

struct deviceDownloadFileOptions {
  bool json = false;
  std::string url;
  std::string filename;
};

// extract and the local-var commands; each binds the flags it declares.
struct deviceVariableOptions {
  bool json = false;
  std::string variable_name;
  std::string value;
};

struct deviceCodeExecutionOptions {
  bool json = false;
  std::string file;
  std::string code;
  std::string runtime = "python";
  std::string variable_name;
};

struct deviceReportOptions {
  bool json = false;
  std::string artifact;
  bool download = false;
  std::string output;
};

struct deviceTargetsOptions {
  bool json = false;
  std::string platform;
};

struct deviceHistoryOptions {
  bool json = false;
  int64_t limit = 20;
};

// perf, requests and logs.
struct devicePollOptions {
  bool follow = true;
  bool no_follow = false;
  std::string interval = "2s";
  bool json = false;
};

// push and push apns (--bundle-id and --json are push's persistent flags);
// whether --badge was given is read from the command.
struct devicePushOptions {
  std::string title;
  std::string body;
  int64_t badge = 0;
  std::string bundle_id;
  bool json = false;
};

// The state group (--json is its persistent flag) and its subcommands' flags.
struct deviceStateOptions {
  bool json = false;
  std::string since;
  std::string key;
  std::vector<std::string> params;
};

}  // namespace tamso::cmd
