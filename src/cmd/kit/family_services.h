// The steps of the services value that the families provide: each family
// sets its own fields of the program's services, or gives the default of a
// field (defaultServices calls or takes them all), so the root wires the
// families without including them.
#pragma once

namespace tamso::cmd {

struct Services;
struct exploreSignalQueue;

// selectOrCreateBuildAppForInvocation.
void setBuildServices(Services& s);
// devBeforeSession and devAuthBypass: a runtime slot of its own for each
// services value (its copies share it).
void setDeviceServices(Services& s);
// resolveTestClient.
void setTestServices(Services& s);
// The version check of the hooks (one check per services value) and the
// upgrade steps.
void setUpgradeServices(Services& s);
// wfSettingsSetupClient.
void setWorkflowServices(Services& s);
// exploreSignals: the ends of the front end (platform/signal/ends.h)
// delivered to a queue of room 2 until stop is called.
exploreSignalQueue subscribeExploreSignals();

}  // namespace tamso::cmd
