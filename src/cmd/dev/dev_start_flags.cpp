// The start flags of a dev loop. `dev` and `dev start` both register them, so
// either spelling is the same request.
#include "cli/command.h"
#include "cmd/dev/dev_start_options.h"

namespace tamso::cmd {

// Each flag is bound to the address of its field, so parsing writes straight into opts and no
// copying step follows. The defaults given here repeat the initialisers in devStartOptions (port
// 8081, timeout 300, readyTimeout 60, open true); change both together, or an options value built
// without a command starts from different settings.
void registerDevStartFlags(cli::Command& cmd, devStartOptions& opts) {
  cli::FlagSet& f = cmd.Flags();
  f.String("profile", "", "Named build profile to use", &opts.profile);
  f.String("platform", "", "Device platform to start (ios or android)", &opts.platform);
  f.String("app-id", "", "App ID to resolve latest build from", &opts.appID);
  f.String("build-version-id", "", "Specific build version ID to use", &opts.buildVersionID);
  // --build and --no-build fill two independent fields. With neither given both stay false, which
  // leaves the choice of build to the start.
  f.Bool("build", false, "Force build+upload before starting", &opts.build);
  f.Bool("no-build", false, "Never run build commands; require a pre-existing build",
         &opts.noBuild);
  f.Bool("remote", false, "Build native iOS changes on a remote Tamso build runner", &opts.remote);
  f.Bool("seed-latest", false,
         "With --remote, install the latest existing build immediately (seed) so the app is "
         "interactive within seconds, then hot-swap the fresh build when it lands",
         &opts.seedLatest);
  f.String("tunnel", "",
           "Use an external Expo tunnel URL or dev-client deep link instead of the Tamso relay",
           &opts.tunnelURL);
  f.StringArray("launch-var", {},
                "Org launch variable key or ID to apply when starting the device session "
                "(repeatable)",
                &opts.launchVars);
  f.StringArray("launch-arg-set", {},
                "Stored iOS argument-set name or ID to apply when starting the session "
                "(repeatable)",
                &opts.launchArgSets);
  f.StringArray("launch-arg", {},
                "Inline non-secret iOS app argument token (repeatable; order preserved)",
                &opts.launchArguments);
  f.Bool("no-inherited-launch-vars", false,
         "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch variables still "
         "apply",
         &opts.disableInheritedLaunchVars);
  f.String("device-runner", "", "Target a specific device runner ID", &opts.deviceRunnerID);
  // The default is itself a usable port, so the value 8081 cannot show whether the user typed it.
  // That is why resolveDevServerPort takes a separate explicit_port argument.
  f.Int("port", 8081, "Port for local dev server", &opts.port);
  // As with the port, 300 may be typed or defaulted, and only an explicit value beats the
  // configured idle time-out.
  f.Int("timeout", 300, "Device idle timeout in seconds", &opts.timeout);
  f.Int("ready-timeout", 60,
        "Seconds to wait for the dev-server relay to become reachable (env: "
        "TAMSO_READY_TIMEOUT)",
        &opts.readyTimeout);
  // The environment variable named in the help is not read here; the field receives the flag's
  // value or 300.
  f.Int("prewarm-timeout", 300,
        "Seconds to wait for a cold Expo bundle prewarm (env: TAMSO_PREWARM_TIMEOUT)",
        &opts.prewarmTimeout);
  // Two fields answer one question: --no-open sets noOpen and leaves open at true, so code that
  // reads open alone misses it.
  f.Bool("open", true, "Open live device viewer in browser", &opts.open);
  f.Bool("no-open", false, "Do not open the live device viewer in browser", &opts.noOpen);
  f.Bool("force-hot-reload", false,
         "Diagnostic launch after Expo relay transport, even if manifest readiness cannot be "
         "proven",
         &opts.forceHotReload);
  f.Bool("detach", false,
         "Run the dev loop in the background and return once the device session is ready",
         &opts.detach);
  f.Bool("json", false,
         "With --detach, print a machine-readable handshake once the session is ready", &opts.json);
}

}  // namespace tamso::cmd
