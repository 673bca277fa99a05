// The walks of the service's paged listings, each over the family that
// answers its pages (see api/listing_walk.h for what a walk checks).
#pragma once

#include <chrono>
#include <string_view>

#include "api/forward.h"
#include "api/listing_walk.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class AppsService;
class DevicesService;
class LibraryService;
class RunsService;
class TestsService;

// The organisation's tests (page size <= 0 becomes 200, above 500 becomes
// 500). With a page limit above zero each page is asked under a deadline of
// its own that long (within ctx).
base::Result<Walked<SimpleTest>> WalkOrgTests(const TestsService& tests, const base::Context& ctx,
                                              int page_size,
                                              std::chrono::nanoseconds page_limit = {});
// The organisation's tests with their tags.
base::Result<Walked<TestWithTags>> WalkOrgTestsWithTags(const TestsService& tests,
                                                        const base::Context& ctx, int page_size);
// The organisation's apps of a platform (every platform when empty), their
// version summaries filled in (page size outside 1..100 becomes 100).
base::Result<Walked<App>> WalkApps(const AppsService& apps, const base::Context& ctx,
                                   std::string_view platform, int page_size);
// The builds of an app, newest first as the service orders them.
base::Result<Walked<BuildVersion>> WalkBuildVersions(const AppsService& apps,
                                                     const base::Context& ctx,
                                                     std::string_view app_id, int page_size);
// The organisation's scripts of a runtime (every runtime when empty). Their
// listing gives no total the walk can check.
base::Result<Walked<CLIScriptInfo>> WalkScripts(const LibraryService& library,
                                                const base::Context& ctx, std::string_view runtime,
                                                int page_size);
// The organisation's files.
base::Result<Walked<CLIOrgFile>> WalkOrgFiles(const LibraryService& library,
                                              const base::Context& ctx, int page_size);
// The versions of a module, as the service orders them.
base::Result<Walked<ModuleVersionInfo>> WalkModuleVersions(const LibraryService& library,
                                                           const base::Context& ctx,
                                                           std::string_view module_id,
                                                           int page_size);
// The organisation's past device sessions.
base::Result<Walked<DeviceSessionHistoryItem>> WalkDeviceSessionHistory(
    const DevicesService& devices, const base::Context& ctx, int page_size);
// The runs of a test.
base::Result<Walked<CLIEnhancedHistoryItem>> WalkTestRuns(const RunsService& runs,
                                                          const base::Context& ctx,
                                                          std::string_view test_id, int page_size);
// The runs of a workflow.
base::Result<Walked<CLIWorkflowStatusResponse>> WalkWorkflowRuns(const RunsService& runs,
                                                                 const base::Context& ctx,
                                                                 std::string_view workflow_id,
                                                                 int page_size);

}  // namespace tamso::api
