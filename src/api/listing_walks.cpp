/*
 * Reads paged listings of the service to their end through WalkListing. Each walk settles a page
 * size, then hands over a fetch that asks one service method for a page and turns the answer into
 * a ListedPage. Most listings are asked by item offset, apps and builds by page number. The same
 * size must go to the request and to the walker, which takes a page shorter than it as a sign of
 * the end. The fetches capture their arguments by reference, which holds because the walk finishes
 * before the function returns.
 */
#include "api/listing_walks.h"

#include <string>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/executions.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/records.h"
#include "api/runs_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/context.h"

namespace tamso::api {

using base::Result;

namespace {

// A total of 0 beside items is no total: some answers leave it unset.
std::optional<int64_t> totalOf(int64_t total) {
  // An empty listing also loses its total of 0 this way; the walk then ends without a gap on its
  // first, empty page. Passing 0 on beside 3 items would instead report more items than the total.
  if (total > 0) return total;
  return std::nullopt;
}

// A view into the item, not a copy: it must be used before the item is moved, and WalkListing does
// so by calling Keep first.
template <class T>
std::string_view idOf(const T& item) {
  return item.id;
}

// Leaving more out means the service does not say whether pages follow, so the total and the
// page's length decide.
template <class T>
ListedPage<T> pageOf(std::vector<T> items, int64_t total, std::optional<bool> more = {}) {
  return {std::move(items), totalOf(total), more};
}

}  // namespace

// page_limit bounds each request, not the walk: 10 pages with a limit of 5 seconds may take up to
// 50. Zero or less sets no limit beyond that of ctx.
Result<Walked<SimpleTest>> WalkOrgTests(const TestsService& tests, const base::Context& ctx,
                                        int page_size, std::chrono::nanoseconds page_limit) {
  // Settled before the walk starts, so that request and walker agree: 0 becomes 200 and 800
  // becomes 500.
  if (page_size <= 0) page_size = 200;
  if (page_size > 500) page_size = 500;
  return WalkListing<SimpleTest>(
      "tests", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<SimpleTest>> {
        // The narrowing holds for pages no longer than asked: the default bound of 1000 pages at
        // 500 items gives at most 500000.
        const int at = static_cast<int>(offset);
        // A function of its own so that the page's result, good or failed, is in hand and the
        // timeout cancelled before TAMSO_TRY can leave the fetch.
        auto asked = [&]() -> Result<CLISimpleTestListResponse> {
          if (page_limit <= std::chrono::nanoseconds::zero()) {
            return tests.ListOrgTests(ctx, page_size, at);
          }
          // Made anew for every page, so a slow page takes no time from the next.
          auto [page_ctx, cancel] = base::WithTimeout(ctx, page_limit);
          auto page = tests.ListOrgTests(page_ctx, page_size, at);
          cancel();
          return page;
        };
        CLISimpleTestListResponse page = TAMSO_TRY(asked());
        return pageOf(std::move(page.tests), page.count);
      },
      idOf<SimpleTest>);
}

// Only a size of 0 or less is replaced; a large one is passed on as it is, with no upper limit as
// in WalkOrgTests.
Result<Walked<TestWithTags>> WalkOrgTestsWithTags(const TestsService& tests,
                                                  const base::Context& ctx, int page_size) {
  if (page_size <= 0) page_size = 150;
  return WalkListing<TestWithTags>(
      "tests with tags", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<TestWithTags>> {
        CLITestListWithTagsResponse page =
            TAMSO_TRY(tests.ListOrgTestsWithTags(ctx, page_size, static_cast<int>(offset)));
        return pageOf(std::move(page.tests), page.count);
      },
      idOf<TestWithTags>);
}

// Any size outside 1 to 100 becomes 100, so 0 and 250 ask for the same pages.
Result<Walked<App>> WalkApps(const AppsService& apps, const base::Context& ctx,
                             std::string_view platform, int page_size) {
  if (page_size < 1 || page_size > 100) page_size = 100;
  return WalkListing<App>(
      "apps", page_size,
      [&](int page, int64_t) -> Result<ListedPage<App>> {
        // The service's pages count from 1 and the walker's from 0, hence the added 1; without it
        // the first request would ask for page 0.
        CLIPaginatedAppsResponse got = TAMSO_TRY(apps.ListApps(ctx, platform, page + 1, page_size));
        // has_next ends the walk when false, even on a full page. If fewer items than the total
        // were kept by then, Finish reports the gap.
        return pageOf(std::move(got.items), got.total, got.has_next);
      },
      idOf<App>);
}

// Paged like the apps: by number, with has_next deciding the end.
Result<Walked<BuildVersion>> WalkBuildVersions(const AppsService& apps, const base::Context& ctx,
                                               std::string_view app_id, int page_size) {
  if (page_size < 1 || page_size > 100) page_size = 100;
  return WalkListing<BuildVersion>(
      "builds", page_size,
      [&](int page, int64_t) -> Result<ListedPage<BuildVersion>> {
        BuildVersionsPage got =
            TAMSO_TRY(apps.ListBuildVersionsPage(ctx, app_id, page + 1, page_size));
        return pageOf(std::move(got.items), got.total, got.has_next);
      },
      idOf<BuildVersion>);
}

// With no total, 400 scripts in pages of 200 take three requests, the last one empty. A gap can
// come only from a page made up wholly of repeats; a listing cut short by the service goes
// unnoticed.
Result<Walked<CLIScriptInfo>> WalkScripts(const LibraryService& library, const base::Context& ctx,
                                          std::string_view runtime, int page_size) {
  if (page_size <= 0) page_size = 200;
  return WalkListing<CLIScriptInfo>(
      "scripts", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<CLIScriptInfo>> {
        CLIScriptListResponse page =
            TAMSO_TRY(library.ListScripts(ctx, runtime, page_size, static_cast<int>(offset)));
        // The answer's count is not known to be the listing's total (the
        // service may count the page): the walk ends at a short page.
        return ListedPage<CLIScriptInfo>{std::move(page.scripts), std::nullopt, std::nullopt};
      },
      idOf<CLIScriptInfo>);
}

// The answer's count serves as the total here, unlike for scripts, so files that are missing or
// repeated show up as a gap.
Result<Walked<CLIOrgFile>> WalkOrgFiles(const LibraryService& library, const base::Context& ctx,
                                        int page_size) {
  if (page_size <= 0) page_size = 100;
  return WalkListing<CLIOrgFile>(
      "files", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<CLIOrgFile>> {
        CLIOrgFileListResponse page =
            TAMSO_TRY(library.ListOrgFiles(ctx, page_size, static_cast<int>(offset)));
        return pageOf(std::move(page.files), page.count);
      },
      idOf<CLIOrgFile>);
}

// A version added during the walk can move the total, say from 60 to 61; the walk then stops with
// a gap and keeps the items read so far, that page's included.
Result<Walked<ModuleVersionInfo>> WalkModuleVersions(const LibraryService& library,
                                                     const base::Context& ctx,
                                                     std::string_view module_id, int page_size) {
  if (page_size <= 0) page_size = 50;
  return WalkListing<ModuleVersionInfo>(
      "module versions", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<ModuleVersionInfo>> {
        ModuleVersionListResponse page = TAMSO_TRY(
            library.GetModuleVersions(ctx, module_id, page_size, static_cast<int>(offset)));
        return pageOf(std::move(page.versions), page.total);
      },
      idOf<ModuleVersionInfo>);
}

// Sessions that start during the walk can shift the offsets, so one may be served twice; it is
// kept once.
Result<Walked<DeviceSessionHistoryItem>> WalkDeviceSessionHistory(const DevicesService& devices,
                                                                  const base::Context& ctx,
                                                                  int page_size) {
  if (page_size <= 0) page_size = 100;
  return WalkListing<DeviceSessionHistoryItem>(
      "device sessions", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<DeviceSessionHistoryItem>> {
        DeviceSessionHistoryResponse page =
            TAMSO_TRY(devices.GetDeviceSessionHistory(ctx, page_size, static_cast<int>(offset)));
        return pageOf(std::move(page.sessions), page.total);
      },
      idOf<DeviceSessionHistoryItem>);
}

// The total is named total_count in this answer; a value of 0 beside items counts as none.
Result<Walked<CLIEnhancedHistoryItem>> WalkTestRuns(const RunsService& runs,
                                                    const base::Context& ctx,
                                                    std::string_view test_id, int page_size) {
  if (page_size <= 0) page_size = 100;
  return WalkListing<CLIEnhancedHistoryItem>(
      "test runs", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<CLIEnhancedHistoryItem>> {
        CLIEnhancedHistoryResponse page = TAMSO_TRY(
            runs.GetTestEnhancedHistory(ctx, test_id, page_size, static_cast<int>(offset)));
        return pageOf(std::move(page.items), page.total_count);
      },
      idOf<CLIEnhancedHistoryItem>);
}

Result<Walked<CLIWorkflowStatusResponse>> WalkWorkflowRuns(const RunsService& runs,
                                                           const base::Context& ctx,
                                                           std::string_view workflow_id,
                                                           int page_size) {
  if (page_size <= 0) page_size = 100;
  return WalkListing<CLIWorkflowStatusResponse>(
      "workflow runs", page_size,
      [&](int, int64_t offset) -> Result<ListedPage<CLIWorkflowStatusResponse>> {
        CLIWorkflowHistoryResponse page = TAMSO_TRY(
            runs.GetWorkflowHistory(ctx, workflow_id, page_size, static_cast<int>(offset)));
        // The runs are told apart by execution_id, so idOf, which reads a member named id, is not
        // used here.
        return pageOf(std::move(page.executions), page.total_count);
      },
      [](const CLIWorkflowStatusResponse& run) -> std::string_view { return run.execution_id; });
}

}  // namespace tamso::api
