// The controls every dev loop shares (devloop/loop_controls.h) under the
// names the dev commands use.
#pragma once

#include "devloop/loop_controls.h"

namespace tamso::cmd {

using devloop::defaultDevSessionPollInterval;
using devloop::devCleanupStack;
using devloop::devKeyInput;
using devloop::devLoopStopper;
using devloop::devSessionAliveCheck;
using devloop::exitDevLoopProcess;
using devloop::kDevSessionCheckTimeout;
using devloop::monitorSessionDuringRebuild;
using devloop::monitorSessionDuringRebuildWith;
using devloop::readStdinKeys;
using devloop::readTerminalKeys;
using devloop::RebuildSignal;
using devloop::requestDevLoopStop;
using devloop::startDevLoopSignalHandler;

}  // namespace tamso::cmd
