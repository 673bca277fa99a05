// The native rebuild loop: an uploaded build on a cloud device, then one
// build-and-push pass per rebuild request (key, cockpit, rebuild signal or,
// for Flutter, a saved file) until the developer quits, a stop is requested
// or the session ends. What the loop takes of the outside world (the app's
// first build, the device session, the key reader, the pass and the
// background upload) comes through NativeLoopSteps; the loop owns what
// surrounds them: the context's files and status record, the cockpit, the
// request handling and the clean-ups.
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "device/session.h"
#include "devloop/loop_steps.h"

namespace tamso::devloop {

class devLoopScaffold;

// What the device gets first.
struct NativeInitialBuild {
  std::string buildVersionID;
  std::string buildLabel;               // as "Installed build: ..." shows it
  std::string downloadURL;              // trimmed
  std::string bundleID;                 // the build's package name, trimmed; may be empty
  std::string localSimulatorBuildPath;  // the simulator app uploaded at start, if any
};

struct NativeLoopSession {
  device::DeviceSession session;
  bool owned = false;  // the loop stops it at the end
};

struct NativeLaunched {
  std::string bundleID;      // the app the device runs; may be empty
  std::string installedApp;  // as "Installed app: ..." shows it; empty without a bundle id
  std::string viewerURL;
};

// The steps the loop takes of the outside world.
class NativeLoopSteps : public LoopSessionSteps, public RebuildPassSteps {
 public:
  // Before the loop's context exists: the app and the build to install first.
  virtual base::Result<NativeInitialBuild> prepareInitialBuild() = 0;
  // The device session: the context's saved one when it can be reused, else
  // a new one started under loop.ctx(); the stop of an owned session is left
  // with loop. None when a requested stop ended the start.
  virtual base::Result<std::optional<NativeLoopSession>> startSession(
      devLoopScaffold& loop, const NativeInitialBuild& first) = 0;
  // The first build installed and launched. None when a requested stop
  // ended it.
  virtual base::Result<std::optional<NativeLaunched>> installAndLaunch(
      devLoopScaffold& loop, const NativeLoopSession& session, const NativeInitialBuild& first) = 0;
};

struct NativeLoopOptions : LoopOptions {
  std::string outputPath;  // the recipe's output_path, as written
};

// The loop until it ends: no error when it ends by `q`, a stop request or
// the end of the session; the clean-ups have run when it returns.
base::Status runNativeLoop(const base::Context& parent, const NativeLoopOptions& options,
                           NativeLoopSteps& steps);

}  // namespace tamso::devloop
