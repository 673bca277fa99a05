// The getting-started guide of the help screen: the checklist derived from
// the health checks, what enter does on each step, and the children of the
// program that sign in and initialise the project.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/term/runtime.h"
#include "tui/project_config.h"

namespace tamso::tui {

struct HealthCheck;
struct HubServices;
struct hubModel;

struct SetupStep {
  std::string Label;
  // "done", "current", "hint" or "blocked".
  std::string Status;
  std::string Message;
  setupAction Action;
};

struct setupGuideState {
  std::vector<SetupStep> setupSteps;
  int64_t setupCursor = 0;
  // The actions whose child is still running; enter on them starts nothing.
  std::set<setupAction> running;
};

bool isSelectableStep(const SetupStep& step);
std::vector<SetupStep> deriveSetupSteps(const std::vector<HealthCheck>& checks);
// The steps of new checks, the cursor kept on a selectable step.
setupGuideState guideAfterHealthCheck(setupGuideState guide,
                                      const std::vector<HealthCheck>& checks);
// The next (down) or previous selectable step from the cursor, cyclically;
// the cursor itself when there is none.
int64_t moveSetupCursor(const std::vector<SetupStep>& steps, int64_t cursor, bool down);
std::pair<hubModel, platform::term::Cmd> executeSetupStep(const std::vector<SetupStep>& steps,
                                                          int64_t index, const hubModel& model);
std::string renderSetupGuide(const std::vector<SetupStep>& steps, int64_t cursor, int width,
                             const std::set<setupAction>& running = {});

// The program's own "auth login" (with "--api-key"), after "--dev" in dev
// mode.
platform::term::ExecSpec authLoginCmd(const HubServices& services, bool useAPIKey, bool devMode);
// The sign-in child on the terminal; answers SetupActionMsg "login".
platform::term::Cmd runAuthLoginCmd(std::shared_ptr<const HubServices> services, bool useAPIKey,
                                    bool devMode);
// The program's own "init --non-interactive" in the background, its output
// captured; answers SetupActionMsg "initialize_project".
platform::term::Cmd initProjectCmd(std::shared_ptr<const HubServices> services);
}  // namespace tamso::tui
