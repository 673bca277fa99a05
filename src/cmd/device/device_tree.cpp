// The `device` command tree: every subcommand with its texts, argument rule
// and flags, in the order help lists them.
#include "cmd/device/device_actions.h"
#include "cmd/device/device_cmd.h"
#include "cmd/device/device_options.h"
#include "cmd/io/options_handler.h"
#include "cmd/kit/commands.h"

namespace tamso::cmd {

namespace {

using cli::Command;
using cli::CommandSpec;

// Gives back the command as held by its parent, so the caller can attach flags or subcommands
// after adding it. Callers keep this reference and not the spec, which has been moved away.
Command& add(Command& parent, CommandSpec spec) {
  return parent.AddCommand(std::move(spec));
}

// Set J.
void jsonFlag(Command& cmd, bool& json) {
  // The flag writes through the pointer when the command line is parsed, long after this function
  // has returned. The bool must therefore live in an options object that lasts as long as the
  // command, not in a local variable.
  cmd.Flags().Bool("json", false, "Output as JSON", &json);
}

// Set T.
void elementTargetFlagSet(Command& cmd, elementTargetFlags& at) {
  // Two ways to point at an element: a description or raw coordinates. All three flags are
  // declared with neutral defaults and nothing here makes them exclude each other, so choosing
  // between them is left to the handler.
  cmd.Flags().String("target", "", "Element description (grounded)", &at.target);
  cmd.Flags().Int("x", 0, "X coordinate (raw)", &at.x);
  cmd.Flags().Int("y", 0, "Y coordinate (raw)", &at.y);
}

// Set F.
void pollingFlags(Command& cmd, devicePollOptions& opts) {
  // Both flags exist because following is the default: `--no-follow` turns it off, and `-f` spells
  // out the default. runPollLoop follows only when the first is true and the second false, so
  // giving both makes one poll.
  cmd.Flags().Bool("follow", true, "Continuously poll (default: true)", &opts.follow).Short('f');
  cmd.Flags().Bool("no-follow", false, "Single snapshot then exit", &opts.no_follow);
  // Kept as text and parsed in runPollLoop, which falls back to two seconds, the same as this
  // default. If one is changed, the other should follow.
  cmd.Flags().String("interval", "2s", "Poll interval (e.g. 1s, 500ms)", &opts.interval);
  // Declared here and not through jsonFlag, since the help differs: a stream writes JSON per poll,
  // not one document. Callers must not add jsonFlag or js as well, or `--json` would be declared
  // twice on one command.
  cmd.Flags().Bool("json", false, "Output raw JSON per poll", &opts.json);
}

// The usual pair for an action on one session: `--json` and the flags that choose the session.
// Commands that concern no single session, such as start, list, targets and history, take jsonFlag
// alone.
void js(Command& cmd, bool& json) {
  jsonFlag(cmd, json);
  registerSessionTargetFlags(cmd);
}

// For gestures that act on an element: the target flags, then those of js. A gesture adds its own
// flags after this call, so `--json` and the session flags must not be declared again there.
void tjs(Command& cmd, deviceGestureOptions& opts) {
  elementTargetFlagSet(cmd, opts.at);
  js(cmd, opts.json);
}

CommandSpec handled(cli::Handler handler, CommandSpec spec) {
  // Replaces whatever `run` the spec had. This lets the specs below leave the handler out and have
  // it set in one place.
  spec.run = std::move(handler);
  return spec;
}

// A command of handler over a new options value; bind(command, options)
// declares its flags.
template <class Options, class Run, class Bind>
Command& addWith(Command& parent, Run handler, CommandSpec spec, Bind bind) {
  // One options value per command, shared between the flags, which write into it, and the handler,
  // which reads it. The flags hold plain addresses inside the object, so the shared pointer given
  // to withOptions has to keep it alive until parsing and the run are done.
  auto opts = std::make_shared<Options>();
  // The command is added before `bind` runs, because flags can be declared only on the command
  // that the parent holds, not on the spec.
  Command& cmd = add(parent, handled(withOptions(opts, handler), std::move(spec)));
  bind(cmd, *opts);
  return cmd;
}

// A command whose one flag is --json, with the session target flags.
template <class Run>
Command& addJS(Command& parent, Run handler, CommandSpec spec) {
  // Fits handlers whose input is the positional arguments, the session and the output form. A
  // command that gains a flag of its own has to move to addWith with a wider options type.
  return addWith<deviceJSONOptions>(parent, handler, std::move(spec),
                                    [](Command& c, deviceJSONOptions& o) { js(c, o.json); });
}

void addStart(Command& device) {
  // Built by hand and not through addWith: the shared options are made first, then captured by the
  // handler in the spec and bound to the flags below. The steps are the same ones, in the same
  // order.
  auto opts = std::make_shared<deviceStartOptions>();
  Command& c = add(device, {
                               .use = "start",
                               .short_help = "Start a device session",
                               .example = "  tamso device start --platform ios\n"
                                          "  tamso device start --platform android --timeout 600\n"
                                          "  tamso device start --platform ios --launch-var "
                                          "API_URL --launch-var DEBUG\n"
                                          "  tamso device start --platform ios --json",
                               .args = cli::ArbitraryArgs(),
                               .run = withOptions(opts, runDeviceStart),
                           });
  // The session flags are left out on purpose of the command's job: start creates a session, so
  // there is no existing one to choose.
  jsonFlag(c, opts->json);
  auto& f = c.Flags();
  // The default is empty and not "ios", so the handler can tell that the flag was omitted and
  // infer the platform from the app or build. A default of "ios" here would hide that case.
  f.String("platform", "",
           "Platform: ios or android (inferred from --app-id/--build-version-id when omitted, "
           "defaults to ios)",
           &opts->platform);
  // In seconds: 900 is 15 minutes, and the 600 in the example above is 10.
  f.Int("timeout", 900, "Idle timeout in seconds", &opts->timeout);
  f.Bool("open", true, "Open viewer in browser after device is ready", &opts->open);
  f.String("app-id", "", "App ID to resolve latest build from", &opts->app_id);
  f.String("build-version-id", "", "Build version ID to install", &opts->build_version_id);
  f.String("app-url", "", "Direct app artifact URL (.apk/.ipa/.zip)", &opts->app_url);
  f.String("app-link", "", "Deep link to launch after app start", &opts->app_link);
  // Collects one entry per use of the flag, so `--launch-var API_URL --launch-var DEBUG` leaves
  // two entries in the list. Without the flag the list is empty.
  f.StringArray("launch-var", {},
                "Org launch variable key or ID to apply to a raw session (repeatable)",
                &opts->launch_vars);
  f.StringArray("launch-arg-set", {}, "Stored iOS argument-set name or ID to apply (repeatable)",
                &opts->launch_arg_sets);
  // A list and not one string, so a token with spaces needs no second round of splitting. The
  // sequence matters, since the help promises that the tokens keep their order.
  f.StringArray("launch-arg", {},
                "Inline non-secret iOS app argument token (repeatable; order preserved)",
                &opts->launch_args);
  f.Bool("no-inherited-launch-vars", false,
         "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch variables still "
         "apply",
         &opts->no_inherited_launch_vars);
  // Entries are stored as raw KEY=VALUE text; nothing here splits them or checks for the equals
  // sign. The help also sets a rule to keep: these override the variables named by `--launch-var`.
  f.StringArray("launch-env", {},
                "Inline launch environment variable as KEY=VALUE applied to the app launch "
                "(repeatable; overrides --launch-var)",
                &opts->launch_env);
  f.String("locale", "", "Initial device locale identifier (e.g. en_US, fr_FR)", &opts->locale);
  f.String("orientation", "", "Initial device orientation (portrait or landscape)",
           &opts->orientation);
  // A switch that asks for an interactive choice, not the name of a device. Model, OS version and
  // preset name have their own text flags below, for use without a prompt.
  f.Bool("device", false, "Interactively select device model and OS version", &opts->device);
  f.String("device-model", "", "Target device model (e.g. \"iPhone 16\")", &opts->device_model);
  f.String("os-version", "", "Target OS version (e.g. \"iOS 18.5\")", &opts->os_version);
  f.String("device-name", "",
           "Named device preset (e.g. \"tamso-android-phone\", \"tamso-ios-iphone\")",
           &opts->device_name);
}

void addStop(Command& device) {
  auto opts = std::make_shared<deviceStopOptions>();
  Command& c =
      add(device, {
                      .use = "stop",
                      .short_help = "Stop a device session (-s <index or session ID> or --all)",
                      .example = "  tamso device stop\n  tamso device stop --all\n"
                                 "  tamso device stop -s 1",
                      .args = cli::ArbitraryArgs(),
                      .run = withOptions(opts, runDeviceStop),
                  });
  // The session flags apply to a single stop. runDeviceStop tests `--all` first and does not look
  // at the chosen session in that case, so `--all -s 1` stops every session.
  js(c, opts->json);
  c.Flags().Bool("all", false, "Stop all sessions", &opts->all);
}

void addCaptures(Command& device) {
  // Screenshot and hierarchy use the same options type, but each addWith call makes its own
  // object, so an `--out` given to one does not reach the other.
  addWith<deviceCaptureOptions>(
      device, runDeviceScreenshot,
      {.use = "screenshot",
       .short_help = "Capture device screenshot",
       .example = "  tamso device screenshot\n  tamso device screenshot --out before.png",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceCaptureOptions& o) {
        js(c, o.json);
        c.Flags().String("out", "", "Output file path", &o.out);
      });
  addWith<deviceCaptureOptions>(
      device, runDeviceHierarchy,
      {.use = "hierarchy",
       .short_help = "Dump the device UI hierarchy (Android XML / iOS JSON)",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceCaptureOptions& o) {
        // Not done through js, because `--json` means something else here: the hierarchy is
        // already XML or JSON, and the flag wraps it in an envelope. The flag is declared by hand
        // to carry that help text.
        registerSessionTargetFlags(c);
        c.Flags().String("out", "", "Output file path (write raw hierarchy to file)", &o.out);
        c.Flags().Bool("json", false, "Wrap output in a JSON envelope", &o.json);
      });
}

void addGestures(Command& device) {
  // Shared by the gestures that need a target and nothing more: tap, double-tap and clear-text.
  // Gestures with extra flags use their own lambda, which starts with the same tjs call.
  auto target = [](Command& c, deviceGestureOptions& o) { tjs(c, o); };
  addWith<deviceGestureOptions>(device, runDeviceTap,
                                {.use = "tap",
                                 .short_help = "Tap an element (--target or --x/--y)",
                                 .example = "  tamso device tap --target \"Sign In button\"\n"
                                            "  tamso device tap --x 200 --y 450\n"
                                            "  tamso device tap --target \"Submit\" --json",
                                 .args = cli::ArbitraryArgs()},
                                target);
  addWith<deviceGestureOptions>(device, runDeviceDoubleTap,
                                {.use = "double-tap",
                                 .short_help = "Double-tap an element (--target or --x/--y)",
                                 .args = cli::ArbitraryArgs()},
                                target);
  addWith<deviceGestureOptions>(
      device, runDeviceLongPress,
      {.use = "long-press",
       .short_help = "Long press an element (--target or --x/--y, --duration)",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceGestureOptions& o) {
        tjs(c, o);
        // Long press, swipe and pinch all bind the same `duration` field with defaults of 1500,
        // 500 and 300 ms. This works because each command has its own options object; sharing one
        // would leave a single default for all three.
        c.Flags().Int("duration", 1500, "Press duration in ms", &o.duration);
      });
  addWith<deviceGestureOptions>(device, runDeviceType,
                                {.use = "type",
                                 .short_help = "Type text (--target or --x/--y, plus --text)",
                                 .example = "  tamso device type --target \"email field\" --text "
                                            "\"user@example.com\"\n"
                                            "  tamso device type --x 200 --y 300 --text \"hello\"",
                                 .args = cli::ArbitraryArgs()},
                                [](Command& c, deviceGestureOptions& o) {
                                  tjs(c, o);
                                  // The default is an empty string and the flag is not marked with
                                  // Require, so an omitted text reaches the handler as an empty
                                  // value instead of being stopped by the flag itself.
                                  c.Flags().String("text", "", "Text to type (required)", &o.text);
                                  // True by default, so typing replaces what the field holds. Text
                                  // is appended only when the flag is turned off explicitly.
                                  c.Flags().Bool("clear-first", true, "Clear field before typing",
                                                 &o.clear_first);
                                });
  // The direction can come as a word or through `--direction`. The argument rule therefore allows
  // zero or one word: an exact count would refuse the flag form shown in the third example.
  addWith<deviceGestureOptions>(
      device, runDeviceSwipe,
      {.use = "swipe [direction]",
       .short_help = "Swipe (--target or --x/--y, plus direction)",
       .example = "  tamso device swipe down\n"
                  "  tamso device swipe up --target \"product list\"\n"
                  "  tamso device swipe --direction down --x 200 --y 400",
       .args = cli::MaximumNArgs(1)},
      [](Command& c, deviceGestureOptions& o) {
        tjs(c, o);
        c.Flags().String("direction", "", "Direction: up, down, left, right (required)",
                         &o.direction);
        c.Flags().Int("duration", 500, "Swipe duration in ms", &o.duration);
      });
  addWith<deviceDragOptions>(
      device, runDeviceDrag,
      {.use = "drag",
       .short_help = "Drag from one point to another (--start-x/--start-y/--end-x/--end-y)",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceDragOptions& o) {
        // Drag has its own options type, since it needs two points and takes no element
        // description. That is why it uses js and not tjs, which would add a `--target` and a
        // single x and y.
        js(c, o.json);
        c.Flags().Int("start-x", 0, "Starting X coordinate", &o.start_x);
        c.Flags().Int("start-y", 0, "Starting Y coordinate", &o.start_y);
        c.Flags().Int("end-x", 0, "Ending X coordinate", &o.end_x);
        c.Flags().Int("end-y", 0, "Ending Y coordinate", &o.end_y);
      });
  addWith<deviceWaitOptions>(device, runDeviceWait,
                             {.use = "wait",
                              .short_help = "Wait for a fixed duration on the device session",
                              .args = cli::ArbitraryArgs()},
                             [](Command& c, deviceWaitOptions& o) {
                               js(c, o.json);
                               // The unit is part of the flag name here, unlike `--duration` on
                               // the gestures, and the value goes into a field of its own. 1000 is
                               // one second.
                               c.Flags().Int("duration-ms", 1000, "Wait duration in milliseconds",
                                             &o.duration_ms);
                             });
  addWith<deviceGestureOptions>(
      device, runDevicePinch,
      {.use = "pinch",
       .short_help = "Pinch/zoom an element (--target or --x/--y, plus --scale)",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceGestureOptions& o) {
        tjs(c, o);
        // A ratio and not a distance: the default of 2 zooms in, 0.5 would zoom out, and 1 is the
        // neutral point between them.
        c.Flags().Float64("scale", 2, "Zoom scale (>1 zoom in, <1 zoom out)", &o.scale);
        c.Flags().Int("duration", 300, "Pinch duration in ms", &o.duration);
      });

  addWith<deviceGestureOptions>(device, runDeviceClearText,
                                {.use = "clear-text",
                                 .short_help = "Clear text in an element (--target or --x/--y)",
                                 .args = cli::ArbitraryArgs()},
                                target);
  addJS(device, runDeviceBack,
        {.use = "back", .short_help = "Press Android back button", .args = cli::ArbitraryArgs()});
  // deviceArgOrFlagOptions is for commands that take their one value either as a word or as a
  // flag. The flag form lands in `value` and the word stays in the argument list, so the handler
  // has to look at both. Key, launch, open-app and navigate are built this way.
  addWith<deviceArgOrFlagOptions>(device, runDeviceKey,
                                  {.use = "key [key]",
                                   .short_help = "Send a non-printable key (ENTER or BACKSPACE)",
                                   .example = "  tamso device key ENTER\n"
                                              "  tamso device key BACKSPACE\n"
                                              "  tamso device key --key ENTER",
                                   .args = cli::MaximumNArgs(1)},
                                  [](Command& c, deviceArgOrFlagOptions& o) {
                                    js(c, o.json);
                                    c.Flags().String("key", "", "Key to send (ENTER or BACKSPACE)",
                                                     &o.value);
                                  });
  addJS(device, runDeviceShake,
        {.use = "shake", .short_help = "Trigger shake gesture", .args = cli::ArbitraryArgs()});
}

void addAppActions(Command& device) {
  addWith<deviceInstallOptions>(
      device, runDeviceInstall,
      {.use = "install",
       .short_help = "Install an app from a URL, build version ID, or app ID",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceInstallOptions& o) {
        // The flags below name the app in three ways: an app id for its latest build, one exact
        // build version, or a direct URL. They are declared side by side without a rule between
        // them, so their precedence lies with the handler.
        js(c, o.json);
        c.Flags().String("app-id", "", "App ID to resolve latest build from", &o.app_id);
        c.Flags().String(
            "build-version-id", "",
            "Build version ID from a previous upload; download URL is resolved automatically",
            &o.build_version_id);
        c.Flags().String("app-url", "", "URL to download app from (.apk or .ipa)", &o.app_url);
        c.Flags().String("bundle-id", "", "Bundle ID (optional, auto-detected)", &o.bundle_id);
      });

  // A bare `launch` must stay valid, as it means the app this session installed. The argument rule
  // is therefore an upper limit of one and not an exact count.
  addWith<deviceArgOrFlagOptions>(
      device, runDeviceLaunch,
      {.use = "launch [bundle-id]",
       .short_help = "Launch an app (defaults to the app this session installed)",
       .long_help = "Launch an app on the session's device.\n\nThe bundle ID is optional. Omitted, "
                    "the worker launches the app this session\ninstalled \u2014 which is what you "
                    "want when attaching to a running \"tamso dev\"\nsession, where the installed "
                    "bundle ID is not something you can know from the\noutside. A bundle ID the "
                    "device does not have is rejected immediately, listing\nthe apps that are "
                    "installed.",
       .example = "  tamso device launch\n  tamso device launch com.example.app\n"
                  "  tamso device launch --bundle-id com.example.app",
       .args = cli::MaximumNArgs(1)},
      [](Command& c, deviceArgOrFlagOptions& o) {
        js(c, o.json);
        c.Flags().String("bundle-id", "", "App bundle ID to launch (required)", &o.value);
      });

  addJS(device, runDeviceHome,
        {.use = "home", .short_help = "Go to device home screen", .args = cli::ArbitraryArgs()});
  addJS(device, runDeviceKillApp,
        {.use = "kill-app", .short_help = "Kill the installed app", .args = cli::ArbitraryArgs()});

  addWith<deviceArgOrFlagOptions>(
      device, runDeviceOpenApp,
      {.use = "open-app [app]",
       .short_help = "Open a system app by name (e.g. settings, safari, chrome)",
       .example = "  tamso device open-app settings\n"
                  "  tamso device open-app --app safari",
       .args = cli::MaximumNArgs(1)},
      [](Command& c, deviceArgOrFlagOptions& o) {
        js(c, o.json);
        // Bound to the same field as `--bundle-id` of launch and `--url` of navigate, but in this
        // command's own object. Friendly names and raw bundle ids both arrive as plain text, with
        // no check at this point.
        c.Flags().String("app", "", "App name (e.g. settings, safari) or raw bundle ID (required)",
                         &o.value);
      });

  addWith<deviceArgOrFlagOptions>(device, runDeviceNavigate,
                                  {.use = "navigate [url]",
                                   .short_help = "Open a URL or deep link on device",
                                   .example = "  tamso device navigate https://example.com\n"
                                              "  tamso device navigate --url https://example.com",
                                   .args = cli::MaximumNArgs(1)},
                                  [](Command& c, deviceArgOrFlagOptions& o) {
                                    js(c, o.json);
                                    c.Flags().String(
                                        "url", "", "URL or deep link to open (required)", &o.value);
                                  });

  addWith<deviceSetLocationOptions>(
      device, runDeviceSetLocation,
      {.use = "set-location",
       .short_help = "Set device GPS location",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceSetLocationOptions& o) {
        js(c, o.json);
        // Zero is a real latitude and longitude, so the value alone does not tell an omitted flag
        // from a given 0. The ranges in the help are not enforced by the flag type, which takes
        // any float.
        c.Flags().Float64("lat", 0, "Latitude (-90 to 90, required)", &o.lat);
        c.Flags().Float64("lon", 0, "Longitude (-180 to 180, required)", &o.lon);
      });

  // Like navigate it takes the URL as a word or a flag, but the optional file name is a second
  // value, so deviceArgOrFlagOptions with its single field does not fit.
  addWith<deviceDownloadFileOptions>(
      device, runDeviceDownloadFile,
      {.use = "download-file [url]",
       .short_help = "Download a file to device from URL",
       .example = "  tamso device download-file https://example.com/report.pdf\n"
                  "  tamso device download-file --url "
                  "https://example.com/report.pdf --filename report.pdf",
       .args = cli::MaximumNArgs(1)},
      [](Command& c, deviceDownloadFileOptions& o) {
        js(c, o.json);
        c.Flags().String("url", "", "URL to download from (required)", &o.url);
        c.Flags().String("filename", "", "Optional destination filename on the device",
                         &o.filename);
      });
}

void addLiveSteps(Command& device) {
  // At least one word, with no upper limit, so a description passes the argument rule with or
  // without quotes: `instruction log in` arrives as two words and `instruction "log in"` as one.
  addJS(device, runDeviceInstruction,
        {.use = "instruction <description>",
         .short_help = "Run one instruction step on the active device",
         .args = cli::MinimumNArgs(1)});
  addJS(device, runDeviceValidation,
        {.use = "validation <description>",
         .short_help = "Run one validation step on the active device",
         .args = cli::MinimumNArgs(1)});
  // Uses the same options type as the local-var commands. Only `--variable-name` is bound, so
  // `value` keeps its default here.
  addWith<deviceVariableOptions>(
      device, runDeviceExtract,
      {.use = "extract <description>",
       .short_help = "Run one extract step on the active device",
       .args = cli::MinimumNArgs(1)},
      [](Command& c, deviceVariableOptions& o) {
        js(c, o.json);
        c.Flags().String("variable-name", "",
                         "Optional variable name to store extracted data under", &o.variable_name);
      });

  // The script id is optional, because modes 2 and 3 name their code through a flag and give no
  // word. An exact count of one would refuse both.
  addWith<deviceCodeExecutionOptions>(
      device, runDeviceCodeExecution,
      {.use = "code-execution [script-id]",
       .short_help = "Run one code_execution step on the active device",
       .long_help = "Run a code execution step on the active device session.\n\nThree modes:\n"
                    "  1. By script ID:    tamso device code-execution <script-id>\n"
                    "  2. From local file: tamso device code-execution --file ./script.py "
                    "--runtime python\n"
                    "  3. Inline code:     tamso device code-execution --code \"print('hello')\" "
                    "--runtime python\n\n"
                    "Modes 2 and 3 create an ephemeral script on the backend, execute it, then "
                    "clean up.",
       .args = cli::MaximumNArgs(1)},
      [](Command& c, deviceCodeExecutionOptions& o) {
        js(c, o.json);
        c.Flags().String("file", "", "Run code from a local file (creates ephemeral script)",
                         &o.file);
        c.Flags().String("code", "", "Run inline code string (creates ephemeral script)", &o.code);
        // Needed for `--file` and `--code`, where no stored script says how to run the code. With
        // the default, `--code "print('hello')"` works as Python without the flag.
        c.Flags().String("runtime", "python",
                         "Script runtime for --file/--code (python, javascript, typescript, bash)",
                         &o.runtime);
        c.Flags().String("variable-name", "",
                         "Optional variable name to store code execution stdout under",
                         &o.variable_name);
      });

  // A group without a handler of its own. Its four commands are added to `localVar` and not to
  // `device`; otherwise names like `list` would collide with the `list` command of the device
  // itself.
  Command& localVar =
      add(device, {.use = "local-var",
                   .short_help = "Manage runtime local variables on the active device session"});
  // Covers get and delete in full, while set adds `--value` to it. List names no variable and uses
  // addJS.
  auto named = [](Command& c, deviceVariableOptions& o) {
    js(c, o.json);
    c.Flags().String("variable-name", "", "Runtime local variable name", &o.variable_name);
  };
  addWith<deviceVariableOptions>(localVar, runDeviceLocalVarSet,
                                 {.use = "set",
                                  .short_help = "Create or update a runtime local variable",
                                  .args = cli::ArbitraryArgs()},
                                 [named](Command& c, deviceVariableOptions& o) {
                                   named(c, o);
                                   c.Flags().String("value", "", "Runtime local variable value",
                                                    &o.value);
                                 });
  addWith<deviceVariableOptions>(
      localVar, runDeviceLocalVarGet,
      {.use = "get", .short_help = "Read a runtime local variable", .args = cli::ArbitraryArgs()},
      named);
  addJS(
      localVar, runDeviceLocalVarList,
      {.use = "list", .short_help = "List runtime local variables", .args = cli::ArbitraryArgs()});
  addWith<deviceVariableOptions>(localVar, runDeviceLocalVarDelete,
                                 {.use = "delete",
                                  .short_help = "Delete a runtime local variable",
                                  .args = cli::ArbitraryArgs()},
                                 named);
}

void addInventory(Command& device) {
  addJS(device, runDeviceInfo,
        {.use = "info",
         .short_help = "Show session info (-s <index or session ID> for a specific session)",
         .args = cli::ArbitraryArgs()});
  addJS(device, runDeviceDoctor,
        {.use = "doctor",
         .short_help = "Run diagnostics on auth, session, worker, and grounding health",
         .args = cli::ArbitraryArgs()});
  // Uses the JSON options without the session flags and so cannot go through addJS: the command
  // shows all sessions, and choosing one would have no meaning.
  addWith<deviceJSONOptions>(device, runDeviceList,
                             {.use = "list",
                              .short_help = "List all active device sessions",
                              .args = cli::ArbitraryArgs()},
                             [](Command& c, deviceJSONOptions& o) { jsonFlag(c, o.json); });
  // The handler goes straight into the spec without withOptions, since the command has no flags
  // and thus no options to share. Exactly one word is required: there is no default session to
  // switch to.
  add(device, {.use = "use <index>",
               .short_help = "Switch active session to the given index",
               .args = cli::ExactArgs(1),
               .run = runDeviceUse});
  // Like `use`, it has one required word and no flags. The id may be a prefix, so the argument
  // rule checks just the count and leaves the length to the handler.
  add(device,
      {.use = "attach <session-id>",
       .short_help = "Attach to an existing session by ID",
       .long_help =
           "Attach to a running device session using its session ID.\n\nThis bypasses normal "
           "session discovery and directly connects to the specified\nsession, making it your "
           "active session. All subsequent device commands will\ntarget this session.\n\nThe "
           "session ID can be found in the browser session viewer (Connect button)\nor from the "
           "sessions API.\n\nExamples:\n"
           "  tamso device attach e2b927a6-723f-4ddb-b9a3-ff8f652d4c58\n"
           "  tamso device attach e2b927a6    # prefix match (at least 8 chars)",
       .args = cli::ExactArgs(1),
       .run = runDeviceAttach});

  addWith<deviceReportOptions>(
      device, runDeviceReport,
      {.use = "report",
       .short_help = "View the report for a device session",
       .long_help = "View the report for a device session. By default uses the active session.\n\n"
                    "Use --session-id (or -s with a session ID) to fetch a report by session ID\n"
                    "directly without needing to attach first.\n\n"
                    "\tExamples:\n"
                    "\t  tamso device report                                          # active "
                    "session\n"
                    "\t  tamso device report --session-id e2b927a6-723f-4ddb-...      # by ID\n"
                    "\t  tamso device report -s e2b927a6-723f-4ddb-...                # same, "
                    "shorthand\n"
                    "\t  tamso device report --session-id e2b927a6-723f-... --json    # JSON "
                    "output\n"
                    "\t  tamso device report --artifact perf                          # print perf "
                    "artifact URL\n"
                    "\t  tamso device report --artifact network --download            # download "
                    "network artifact",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceReportOptions& o) {
        // The session flags also give access to a report by id without attaching first, as the
        // help above describes. They are the same flags the actions use, so `-s` keeps one meaning
        // across the tree.
        registerSessionTargetFlags(c);
        jsonFlag(c, o.json);
        // The three flags build on each other: `--artifact` picks what to fetch, `--download`
        // saves it instead of showing its URL, and `--output` names the file for that download.
        // Nothing at this level rejects one given without the other.
        c.Flags().String("artifact", "", "Artifact to fetch: perf, network, or trace", &o.artifact);
        c.Flags().Bool("download", false, "Download the selected artifact to a local file",
                       &o.download);
        c.Flags().String("output", "",
                         "Local output path for --download (defaults to a sensible filename)",
                         &o.output);
      });

  addWith<deviceTargetsOptions>(
      device, runDeviceTargets,
      {.use = "targets",
       .short_help = "List available device models and OS versions",
       .long_help = "List available device models and OS versions for each platform.",
       .args = cli::ArbitraryArgs()},
      [](Command& c, deviceTargetsOptions& o) {
        jsonFlag(c, o.json);
        // Empty means both platforms. runDeviceTargets narrows its list only when this is set, and
        // checks the name there, so the flag itself accepts any text.
        c.Flags().String("platform", "", "Filter to a specific platform (ios or android)",
                         &o.platform);
      });

  addWith<deviceHistoryOptions>(device, runDeviceHistory,
                                {.use = "history",
                                 .short_help = "Show device session history",
                                 .long_help = "Show recent device session history from the server.",
                                 .args = cli::ArbitraryArgs()},
                                [](Command& c, deviceHistoryOptions& o) {
                                  // History comes from the server and covers many sessions, so
                                  // there are no session flags, just the output form and the
                                  // limit.
                                  jsonFlag(c, o.json);
                                  c.Flags().Int("limit", 20, "Maximum number of sessions to show",
                                                &o.limit);
                                });
}

void addStreams(Command& device) {
  // Perf, requests and logs share one options type and one pair of flag calls, because all three
  // handlers end in runPollLoop and differ only in the stream kind they pass. A new polling flag
  // belongs in pollingFlags, so that the three stay alike.
  addWith<devicePollOptions>(
      device, runDevicePerf,
      {.use = "perf",
       .short_help = "Poll live performance metrics (CPU%, RSS, FPS) from an active session",
       .long_help = "Stream live performance metrics from a device session.\n\nBy default, "
                    "polls continuously (--follow) printing one compact line per batch.\n"
                    "Use --no-follow for a single snapshot. Columns adapt to the "
                    "platform:\n  Android: TIME  CPU%  RSS  SYS MEM\n"
                    "  iOS:     TIME  CPU%  RSS  FPS",
       .example = "  tamso device perf\n  tamso device perf --no-follow\n"
                  "  tamso device perf --interval 5s --json\n"
                  "  tamso device perf -s 0 -f --json",
       .args = cli::ArbitraryArgs()},
      [](Command& c, devicePollOptions& o) {
        // The session flags are registered directly and not through js, because pollingFlags
        // brings its own `--json`.
        registerSessionTargetFlags(c);
        pollingFlags(c, o);
      });

  addWith<devicePollOptions>(
      device, runDeviceRequests,
      {.use = "requests",
       .short_help = "Poll live network requests from an active session",
       .long_help = "Stream live network requests from a device session.\n\nBy "
                    "default, polls continuously (--follow) printing one compact "
                    "row per request.\nUse --no-follow for a single snapshot.",
       .example = "  tamso device requests\n  tamso device requests --no-follow\n"
                  "  tamso device requests --interval 5s --json\n"
                  "  tamso device requests -s 0 -f --json",
       .args = cli::ArbitraryArgs()},
      [](Command& c, devicePollOptions& o) {
        registerSessionTargetFlags(c);
        pollingFlags(c, o);
      });

  addWith<devicePollOptions>(
      device, runDeviceLogs,
      {.use = "logs",
       .short_help = "Poll live device logs from an active session",
       .long_help = "Stream live device logs from a device session.\n\nBy default, polls "
                    "continuously (--follow) printing one captured log line per entry\n"
                    "(logcat on Android, OSLog/NSLog on iOS). Use --no-follow for a single "
                    "snapshot.",
       .example = "  tamso device logs\n  tamso device logs --no-follow\n"
                  "  tamso device logs --interval 5s --json\n"
                  "  tamso device logs -s 0 -f --json",
       .args = cli::ArbitraryArgs()},
      [](Command& c, devicePollOptions& o) {
        registerSessionTargetFlags(c);
        pollingFlags(c, o);
      });

  // Made here and not by addWith, because push and its subcommand apns must share one options
  // object: flags declared on push are read by the handler of apns as well.
  auto push_opts = std::make_shared<devicePushOptions>();
  Command& push = add(device, handled(withOptions(push_opts, runDevicePush),
                                      {.use = "push",
                                       .short_help = "Deliver a notification to the session's app",
                                       .example = "  tamso device push --title \"Order shipped\" "
                                                  "--body \"Track it now\"\n"
                                                  "  tamso device push apns payload.apns",
                                       .args = cli::NoArgs()}));
  // This form is registered on push and again on apns below, so that each can choose its session.
  // The state group uses the persistent variant once instead.
  registerSessionTargetFlags(push);
  // Title, body and badge are ordinary flags of push, since a raw payload file carries its own
  // content. The fields still exist in the object that apns shares, where they keep their
  // defaults.
  push.Flags().String("title", "", "Notification title", &push_opts->title);
  push.Flags().String("body", "", "Notification body", &push_opts->body);
  push.Flags().Int("badge", 0, "Badge count", &push_opts->badge);
  // Persistent, so that `push apns payload.apns --json` works too: both levels write into the same
  // `push_opts`. Making these plain flags would take them away from apns.
  push.PersistentFlags().String("bundle-id", "", "Target app bundle id", &push_opts->bundle_id);
  push.PersistentFlags().Bool("json", false, "Output as JSON", &push_opts->json);
  // Added to `push` and not to `device`, and given the same options pointer. A fresh object here
  // would leave the handler blind to `--bundle-id` and `--json`.
  Command& apns =
      add(push, handled(withOptions(push_opts, runDevicePushAPNs),
                        {.use = "apns [file]",
                         .short_help = "Deliver a raw APNs payload file to the session's app",
                         .args = cli::ExactArgs(1)}));
  registerSessionTargetFlags(apns);
}

void addState(Command& device) {
  Command& state = add(
      device,
      {.use = "state",
       .short_help = "Inspect on-device UserDefaults + SQLite state",
       .long_help = "Inspect or query the running app's UserDefaults plists and SQLite\n"
                    "databases. Requires an active dev-loop session (see 'tamso device start')."});
  // Registered once on the group for the whole subtree, which is why none of the subcommands below
  // registers session flags itself.
  registerPersistentSessionTargetFlags(state);
  // One object for all five subcommands. `json` is bound on the group, while `since`, `key` and
  // `params` are each bound by a single subcommand, so the others see them at their defaults.
  auto opts = std::make_shared<deviceStateOptions>();
  state.PersistentFlags().Bool("json", false, "Emit raw JSON instead of pretty-printed output",
                               &opts->json);

  add(state, handled(withOptions(opts, runDeviceStateList),
                     {.use = "list",
                      .short_help = "List all UserDefaults plists and SQLite DBs in the app's "
                                    "container, with schemas",
                      .example = "  tamso device state list",
                      .args = cli::ArbitraryArgs()}));
  // The id it prints is the input of diff. In the second example xargs puts that id in place of
  // the braces, so the output without `--json` has to stay usable as a bare value.
  add(state, handled(withOptions(opts, runDeviceStateSnapshot),
                     {.use = "snapshot",
                      .short_help = "Capture a baseline snapshot and print the snapshot_id",
                      // check-shown-commands: the braces are xargs's
                      .example = "  tamso device state snapshot\n"
                                 "  tamso device state snapshot | xargs -I{} tamso device state "
                                 "diff --since {}",
                      .args = cli::ArbitraryArgs()}));
  Command& diff = add(state, handled(withOptions(opts, runDeviceStateDiff),
                                     {.use = "diff --since <snapshot_id>",
                                      .short_help = "Show what's changed since a snapshot",
                                      .example = "  tamso device state diff --since 4823\n"
                                                 "  tamso device state diff --since 4823 --json",
                                      .args = cli::ArbitraryArgs()}));
  // Marked with Require on the flag itself, the one such case in this tree, because a diff has no
  // starting point without a snapshot id. It stays a flag, so the argument rule above does not ask
  // for it.
  diff.Flags()
      .String("since", "", "Snapshot id returned by a prior `device state snapshot` (required)",
              &opts->since)
      .Require();
  Command& defaults =
      add(state, handled(withOptions(opts, runDeviceStateUserDefaults),
                         {.use = "userdefaults <plist-path> [--key <k>]",
                          .short_help = "Read one UserDefaults plist or a single key",
                          .example = "  tamso device state userdefaults "
                                     "Library/Preferences/com.example.plist\n"
                                     "  tamso device state userdefaults "
                                     "Library/Preferences/com.example.plist --key userId",
                          .args = cli::ExactArgs(1)}));
  // Empty stands for the whole plist, so a key whose name is the empty string cannot be asked for.
  // The path is the one required word.
  defaults.Flags().String("key", "", "Read only this top-level key (omit to read the full plist)",
                          &opts->key);
  // The two required words are the database path and the SQL text. The `--` keeps what follows
  // from being read as flags. SQL in quotes counts as one word, and the rule also lets more words
  // through.
  Command& sqlite = add(
      state,
      handled(withOptions(opts, runDeviceStateSqlite),
              {.use = "sqlite <db-path> -- <SQL> [--param value ...]",
               .short_help = "Run a read-only SELECT/WITH against an app sqlite database",
               .example = "  tamso device state sqlite \"Library/Application Support/db.sqlite\" "
                          "-- \\\n    \"SELECT count(*) FROM users\"\n"
                          "  tamso device state sqlite Documents/app.db -- \\\n"
                          "    \"SELECT email FROM users WHERE id = ?\" --param 42",
               .args = cli::MinimumNArgs(2)}));
  // One entry per use, matched by position: the first `--param` belongs to the first `?`. In the
  // example above the list holds the single text "42", as values are collected as strings.
  sqlite.Flags().StringArray("param", {}, "Positional SQL parameter (repeat for each `?`)",
                             &opts->params);
}

}  // namespace

// The caller owns the tree. The root lives on the heap, so the references used while it is being
// built stay valid when the pointer is handed on. The root has no handler of its own, just help
// texts and subcommands.
std::unique_ptr<cli::Command> newDeviceTree() {
  auto device = std::make_unique<Command>(CommandSpec{
      .use = "device",
      .short_help = "Cloud device sessions and actions (start, tap, type, screenshot, etc.)",
      .long_help =
          "Provision cloud-hosted Android/iOS devices and interact with them directly.\n\n"
          "Device sessions are the foundation for all device interaction. Use 'tamso dev'\n"
          "to layer a local development loop (hot reload, rebuild, tunnel) on top of a\n"
          "device session.\n\nExamples:\n"
          "  tamso device start --platform android --open\n"
          "  tamso device tap --target \"Sign In\"\n"
          "  tamso device screenshot --out screen.png\n"
          "  tamso device instruction \"log in with test@example.com and verify the dashboard "
          "loads\"",
  });
  // These calls set the order in which help lists the commands, as does the order inside each
  // function. Moving a line changes the help output but not what a command does.
  addStart(*device);
  addStop(*device);
  addCaptures(*device);
  addGestures(*device);
  addAppActions(*device);
  addLiveSteps(*device);
  addInventory(*device);
  addStreams(*device);
  addState(*device);
  return device;
}

std::unique_ptr<cli::Command> newDeviceCmd() {
  // Each call builds a new tree with new options objects, so values parsed in one tree do not show
  // up in another.
  return newDeviceTree();
}

}  // namespace tamso::cmd
