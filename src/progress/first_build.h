// What the first build reports beside the notes every engine sends: a build
// and its end, what explains a failed one, an upload and its end, the
// summary of a batch, the apps it would create, the prerequisites a React
// Native build lacks, an Expo profile that builds no simulator app, the key
// to build next. Data only: each front end's printer decides how it looks.
#pragma once

#include <string_view>
#include <vector>

#include "progress/sink.h"

namespace tamso::progress {

// A first build of one key began, running its command.
struct FirstBuildBegan {
  std::string_view command;
};

// How a first build of one key ended.
struct FirstBuildEnded {
  std::string_view key;
  bool ok = true;
  std::string_view took;   // a finished build's rounded duration
  std::string_view error;  // a failed build's, when the flow names it
};

// What explains a failed build: a likely cause and its fix, a missing tool's
// guidance (lines separated by line feeds), an EAS command run without npx.
struct BuildFailureHelp {
  enum class Kind { kLikelyCause, kToolGuidance, kEASWithoutNpx };
  Kind kind = Kind::kLikelyCause;
  std::string_view key;
  std::string_view cause;     // a likely cause's
  std::string_view fix;       // a likely cause's; may be empty
  std::string_view guidance;  // a missing tool's
};

// An upload of a first build began or ended well.
struct FirstUpload {
  bool done = false;
  std::string_view file;       // a begun upload's
  std::string_view app;        // a finished upload's
  std::string_view version;    // the build version
  std::string_view versionID;  // a finished upload's; may be empty
};

// An app the first build would create for a key.
struct PlannedApp {
  std::string_view name;
  std::string_view platform;
};

// What the first build asks about or suggests between its steps.
struct FirstBuildPlan {
  enum class Kind {
    kResults,               // the summary of a batch follows
    kAppsToCreate,          // apps
    kMissingPrerequisites,  // platform, problems
    kNotSimulatorProfile,   // profile, key, and whether an alternative is offered
    kNextBuild              // key
  };
  Kind kind = Kind::kResults;
  std::string_view key;
  std::string_view platform;
  std::string_view profile;
  bool alternative = false;
  const std::vector<PlannedApp>* apps = nullptr;
  const std::vector<std::string_view>* problems = nullptr;
};

}  // namespace tamso::progress
