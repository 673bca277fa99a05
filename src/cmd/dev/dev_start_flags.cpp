// The start flags of a dev loop. `dev` and `dev start` both register them and
// both bind the same variables, so either spelling is the same request.
#include "cli/command.h"
#include "cmd/dev/dev_start.h"

namespace tamso::cmd {

std::string devStartProfile;
std::string devStartPlatform;
std::string devStartAppID;
std::string devStartBuildVerID;
bool devStartBuild = false;
bool devStartNoBuild = false;
bool devStartRemote = false;
bool devStartSeedLatest = false;
std::string devStartTunnelURL;
std::vector<std::string> devStartLaunchVars;
std::vector<std::string> devStartLaunchArgSets;
std::vector<std::string> devStartLaunchArguments;
bool devDisableInheritedLaunchVars = false;
std::string devStartDeviceRunnerID;
int64_t devStartPort = 8081;
int64_t devStartTimeout = 300;
int64_t devStartReadyTimeout = 60;
int64_t devStartPrewarmTimeout = 300;
bool devStartOpen = true;
bool devStartNoOpen = false;
bool devStartForceHotReload = false;
bool devStartDetach = false;
bool devStartJSON = false;

void registerDevStartFlags(cli::Command& cmd) {
  cli::FlagSet& f = cmd.Flags();
  f.String("profile", "", "Named build profile to use", &devStartProfile);
  f.String("platform", "", "Device platform to start (ios or android)", &devStartPlatform);
  f.String("app-id", "", "App ID to resolve latest build from", &devStartAppID);
  f.String("build-version-id", "", "Specific build version ID to use", &devStartBuildVerID);
  f.Bool("build", false, "Force build+upload before starting", &devStartBuild);
  f.Bool("no-build", false, "Never run build commands; require a pre-existing build",
         &devStartNoBuild);
  f.Bool("remote", false, "Build native iOS changes on a remote Tamso build runner",
         &devStartRemote);
  f.Bool("seed-latest", false,
         "With --remote, install the latest existing build immediately (seed) so the app is "
         "interactive within seconds, then hot-swap the fresh build when it lands",
         &devStartSeedLatest);
  f.String("tunnel", "",
           "Use an external Expo tunnel URL or dev-client deep link instead of the Tamso relay",
           &devStartTunnelURL);
  f.StringArray("launch-var", {},
                "Org launch variable key or ID to apply when starting the device session "
                "(repeatable)",
                &devStartLaunchVars);
  f.StringArray("launch-arg-set", {},
                "Stored iOS argument-set name or ID to apply when starting the session "
                "(repeatable)",
                &devStartLaunchArgSets);
  f.StringArray("launch-arg", {},
                "Inline non-secret iOS app argument token (repeatable; order preserved)",
                &devStartLaunchArguments);
  f.Bool("no-inherited-launch-vars", false,
         "Ignore TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS entirely; explicit launch variables still "
         "apply",
         &devDisableInheritedLaunchVars);
  f.String("device-runner", "", "Target a specific device runner ID", &devStartDeviceRunnerID);
  f.Int("port", 8081, "Port for local dev server", &devStartPort);
  f.Int("timeout", 300, "Device idle timeout in seconds", &devStartTimeout);
  f.Int("ready-timeout", 60,
        "Seconds to wait for the dev-server relay to become reachable (env: "
        "TAMSO_READY_TIMEOUT)",
        &devStartReadyTimeout);
  f.Int("prewarm-timeout", 300,
        "Seconds to wait for a cold Expo bundle prewarm (env: TAMSO_PREWARM_TIMEOUT)",
        &devStartPrewarmTimeout);
  f.Bool("open", true, "Open live device viewer in browser", &devStartOpen);
  f.Bool("no-open", false, "Do not open the live device viewer in browser", &devStartNoOpen);
  f.Bool("force-hot-reload", false,
         "Diagnostic launch after Expo relay transport, even if manifest readiness cannot be "
         "proven",
         &devStartForceHotReload);
  f.Bool("detach", false,
         "Run the dev loop in the background and return once the device session is ready",
         &devStartDetach);
  f.Bool("json", false,
         "With --detach, print a machine-readable handshake once the session is ready",
         &devStartJSON);
}

}  // namespace tamso::cmd
