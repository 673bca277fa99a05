// What a dev loop reports beside what every engine reports: what it builds,
// a cached manifest it could not read, the files it watches, that it is
// ready, how the developer drives it, each rebuild, the background upload of
// a full build and its stop.
// Data only: each front end's printer decides how it looks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "progress/sink.h"

namespace tamso::progress {

// What a dev loop builds, reported with its start.
struct LoopStart {
  Loop loop = Loop::kNative;
  std::string_view framework;  // the recipe's, as written
  std::string_view profile;
  std::string_view platform;
};

// How the code a hot-reload loop serves reaches the device.
enum class DeepLink {
  kNone,    // no deep link: the native and remote loops
  kOpened,  // the worker opened it on the device
  kManual,  // the developer opens it on the device
  kTunnel,  // bare React Native: the app loads its bundle from the tunnel
};

struct LoopReady {
  Loop loop = Loop::kNative;
  std::string_view cockpit;  // the local cockpit's address; blank when it did not start
  std::string_view viewer;   // the hosted viewer's
  // What the app loads its code from, and how it reached the device.
  std::string_view deepLink;
  DeepLink link = DeepLink::kNone;
  std::string_view installedBuild;  // the native loop's first build, as the service names it
  std::string_view installedApp;    // the native loop's app; may be empty
  std::string_view context;
  int64_t sessionIndex = 0;
  bool rebuilds = true;  // false for a hot-reload loop run without rebuilds
};

// How the developer asks the loop for a rebuild and a stop.
struct LoopControls {
  Loop loop = Loop::kNative;
  bool keys = false;  // single keys; else the commands (`dev rebuild`, Ctrl+C)
};

struct LoopRebuild {
  enum class Outcome {
    kRebuilt,
    kUnchanged,     // nothing changed: no push
    kBuildFailed,   // the build (a remote loop's: the build or its download address)
    kPushFailed,    // bringing the device up to date
    kInstallFailed  // a remote loop's install
  };
  Loop loop = Loop::kNative;
  Outcome outcome = Outcome::kRebuilt;
  std::string_view error;  // a failure's
  std::chrono::nanoseconds elapsed{0};
  std::chrono::nanoseconds build{0};
  std::chrono::nanoseconds deviceUpdate{0};
  bool dataPreserved = false;     // a delta kept the app's data; else it was reinstalled
  bool backgroundUpload = false;  // the full build goes up in the background
  std::string_view platform;      // the device's
  bool keys = false;              // how the next rebuild is asked for (LoopControls)
};

// How the background upload of a full build ended.
struct LoopUpload {
  enum class Outcome {
    kUploaded,
    kNoOutputPath,  // skipped: the recipe names no output path
    kNoArtifact,    // skipped: nothing at the output path
    kNoApp,         // skipped: no app to upload to
    kFailed
  };
  Outcome outcome = Outcome::kUploaded;
  std::string_view error;  // a failure's
};

struct LoopStop {
  enum class Reason {
    kRequested,                 // by a key, a signal, the cockpit or a lost output
    kForced,                    // a second request: the loop exits at once
    kSessionEnded,              // the device session ended
    kSessionEndedDuringRebuild  // the device session ended while a rebuild ran
  };
  Reason reason = Reason::kRequested;
  std::string_view detail;  // why the session ended
};

}  // namespace tamso::progress
