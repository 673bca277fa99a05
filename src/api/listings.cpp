// The listing operations: single pages and the walks over the whole
// catalogue of tests, apps, workflows and build versions.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "api/apps.h"
#include "api/endpoint.h"
#include "api/listing_walks.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/workflows.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::api {

using base::Context;
using base::Error;

namespace {

// Serves the paged catalogues of tests, apps, workflows and build versions, either one page at a
// time or whole. The single-page calls bring their arguments into range and send one request. The
// whole lists of tests and apps go through the shared walks, while workflows have a loop of their
// own that checks each page against the ones before it. App pages can be completed afterwards by a
// small group of threads that look up missing version summaries.
constexpr int kMaxWorkflowPages = 1000;
// Upper bound on the threads, and so on the lookups in flight, that one page of apps can cause.
constexpr size_t kSummaryLookups = 8;

bool Blank(std::string_view s) {
  return base::text::TrimSpace(s).empty();
}

}  // namespace

// --- Tests ---

Result<CLISimpleTestListResponse> Client::ListOrgTests(const Context& ctx, int limit,
                                                       int offset) const {
  // The limit has a default but no upper bound here, so a large value goes to the service as
  // given.
  if (limit <= 0) limit = 100;
  if (offset < 0) offset = 0;
  return Call<CLISimpleTestListResponse>(
      *this, ctx, Get("/api/v1/tests/get_simple_tests?limit=%d&offset=%d", limit, offset));
}

// The api:: qualifier matters: inside the class the plain name would find this member and not the
// free function below.
Result<std::vector<SimpleTest>> Client::ListAllOrgTests(const Context& ctx, int page_size) const {
  return api::ListAllOrgTests(*this, ctx, page_size);
}

// Takes any TestsService, so it can run without a full Client. A page_limit above zero bounds each
// page request and not the walk as a whole.
Result<std::vector<SimpleTest>> ListAllOrgTests(const TestsService& tests, const Context& ctx,
                                                int page_size,
                                                std::chrono::nanoseconds page_limit) {
  return Whole(WalkOrgTests(tests, ctx, page_size, page_limit));
}

// --- Apps ---

Result<CLIPaginatedAppsResponse> Client::listApps(const Context& ctx, std::string_view platform,
                                                  std::string_view search, int page, int page_size,
                                                  bool fill_summaries) const {
  // Out-of-range values are corrected without an error: page 0 becomes 1, page size 0 becomes 50
  // and 500 becomes 100.
  if (page <= 0) page = 1;
  if (page_size <= 0) page_size = 50;
  if (page_size > 100) page_size = 100;
  base::url::Values query;
  query.Set("page", std::to_string(page));
  query.Set("page_size", std::to_string(page_size));
  if (!platform.empty()) query.Set("platform", ServicePlatform(platform));
  // A search of spaces alone counts as no search; otherwise the trimmed text is sent.
  if (!Blank(search)) query.Set("search", base::text::Trimmed(search));
  CLIPaginatedAppsResponse out =
      TAMSO_TRY(Call<CLIPaginatedAppsResponse>(*this, ctx, Get("/api/v1/apps/").Query(query)));
  // Filling summaries can cost one more request for each incomplete app on the page, which is why
  // the caller chooses it.
  if (fill_summaries) out.items = hydrateAppVersionSummaries(ctx, out.items);
  return out;
}

Result<CLIPaginatedAppsResponse> Client::ListApps(const Context& ctx, std::string_view platform,
                                                  int page, int page_size) const {
  return listApps(ctx, platform, "", page, page_size, true);
}

// Returns the first page of matches and leaves the summaries as the service sent them.
Result<CLIPaginatedAppsResponse> Client::SearchApps(const Context& ctx, std::string_view query,
                                                    std::string_view platform,
                                                    int page_size) const {
  return listApps(ctx, platform, query, 1, page_size, false);
}

Result<std::vector<App>> Client::ListAllApps(const Context& ctx, std::string_view platform,
                                             int page_size) const {
  return Whole(WalkApps(*this, ctx, platform, page_size));
}

// Asks for a page of one build: its total gives the count and its single item, the newest, gives
// the version. With 37 builds, one item arrives and versions_count becomes 37. A failed lookup
// leaves the app unchanged, so a listing does not fail because a summary could not be read.
void Client::hydrateSingleAppVersionSummary(const Context& ctx, App& app) const {
  Result<BuildVersionsPage> page = ListBuildVersionsPage(ctx, app.id, 1, 1);
  if (!page.ok()) return;
  app.versions_count = page->total;
  // A version already present is kept; the count above is overwritten either way.
  if (app.latest_version.empty() && !page->items.empty()) {
    app.latest_version = base::text::Trimmed(page->items.front().version);
  }
}

// Works on a copy and returns it with the order and number of apps unchanged. An app needs a
// lookup when it has an id but lacks a count or a version.
std::vector<App> Client::hydrateAppVersionSummaries(const Context& ctx,
                                                    const std::vector<App>& apps) const {
  std::vector<App> out = apps;
  std::vector<size_t> needed;
  for (size_t i = 0; i < out.size(); ++i) {
    const App& a = out[i];
    if (!Blank(a.id) && (a.versions_count == 0 || Blank(a.latest_version))) needed.push_back(i);
  }
  if (needed.empty()) return out;
  // A gate of kSummaryLookups slots: each worker takes the next app waiting
  // for a slot; apps still waiting when ctx ends are left as they were.
  std::atomic<size_t> next{0};
  // fetch_add hands each index to one worker, so no two threads write the same element of out and
  // no lock is needed. This holds as long as out and needed are not resized while workers run.
  auto work = [&] {
    while (!ctx.Err()) {
      size_t k = next.fetch_add(1);
      if (k >= needed.size()) return;
      hydrateSingleAppVersionSummary(ctx, out[needed[k]]);
    }
  };
  std::vector<std::thread> workers;
  // Three incomplete apps start three threads, twenty start eight.
  const size_t n = std::min(kSummaryLookups, needed.size());
  workers.reserve(n);
  for (size_t i = 0; i < n; ++i)
    workers.emplace_back(work);
  // The workers refer to locals of this function, so all must be joined before it returns.
  for (std::thread& t : workers)
    t.join();
  return out;
}

// --- Workflows ---

Result<CLIWorkflowListResponse> Client::ListWorkflowsPage(const Context& ctx, int limit,
                                                          int offset) const {
  // A limit outside 1..200 becomes 200, so 500 and 0 both ask for 200.
  if (limit < 1 || limit > 200) limit = 200;
  if (offset < 0) offset = 0;
  return Call<CLIWorkflowListResponse>(
      *this, ctx,
      Get("/api/v1/workflows/get_with_last_status?limit=%d&offset=%d&history_limit=1", limit,
          offset));
}

// Gives the first 200 workflows at most; ListAllWorkflows follows the later pages.
Result<CLIWorkflowListResponse> Client::ListWorkflows(const Context& ctx) const {
  return ListWorkflowsPage(ctx, 200, 0);
}

Result<std::vector<SimpleWorkflow>> Client::ListAllWorkflows(const Context& ctx,
                                                             int page_size) const {
  return listWorkflows(ctx, page_size, 0);
}

// Zero must be refused here because listWorkflows reads it as having no maximum.
Result<std::vector<SimpleWorkflow>> Client::ListWorkflowsBounded(const Context& ctx, int page_size,
                                                                 int max_workflows) const {
  if (max_workflows <= 0) return Error("maximum workflow count must be positive");
  return listWorkflows(ctx, page_size, max_workflows);
}

// Collects pages until the service reports or implies the end. Any sign that the catalogue shifted
// between pages is an error, since offset paging could then skip or repeat entries. With a total
// of 450 and pages of 200, the offsets are 0, 200 and 400, and the last page brings 50.
Result<std::vector<SimpleWorkflow>> Client::listWorkflows(const Context& ctx, int page_size,
                                                          int max_workflows) const {
  const bool bounded = max_workflows > 0;
  if (page_size < 1 || page_size > 200) page_size = 200;
  // A maximum of 50 asks for pages of 50, so no more is requested at once than may be kept.
  if (bounded && max_workflows < page_size) page_size = max_workflows;
  auto limit_error = [&](std::optional<int64_t> total) {
    return Error::Of(WorkflowCatalogLimitError{max_workflows, total});
  };
  std::vector<SimpleWorkflow> all;
  std::set<std::string> seen;
  std::optional<int64_t> first_total;
  int64_t offset = 0;
  for (int pages = 0;; ++pages) {
    if (pages == kMaxWorkflowPages) {
      return Error(fmt::format("workflow catalog pagination exceeded {} pages", kMaxWorkflowPages));
    }
    CLIWorkflowListResponse page =
        TAMSO_TRY(ListWorkflowsPage(ctx, page_size, static_cast<int>(offset)));
    const std::optional<int64_t> total = page.total_count;
    // A total above the maximum fails on the page that reports it, before its items are added.
    if (bounded && total && *total > max_workflows) return limit_error(total);
    if (total && *total < 0)
      return Error("workflow catalog returned an invalid negative total_count");
    if (total && first_total && *total != *first_total) {
      return Error(fmt::format(
          "workflow catalog changed while it was read (its total_count went from {} to {})",
          *first_total, *total));
    }
    if (total && !first_total) first_total = total;
    if (page.offset && *page.offset != offset) {
      return Error("workflow catalog returned an unexpected offset");
    }
    // An empty page is a proper end when nothing more was promised. It must be handled here,
    // because offset would not advance and the loop would ask for the same page again.
    if (page.data.empty()) {
      if (page.has_more.value_or(false) || (total && *total > offset)) {
        return Error("workflow catalog pagination ended before all workflows were returned");
      }
      return all;
    }
    const int64_t got = static_cast<int64_t>(page.data.size());
    if (bounded && static_cast<int64_t>(all.size()) + got > max_workflows) {
      return limit_error(std::nullopt);
    }
    for (SimpleWorkflow& workflow : page.data) {
      // Workflows without an id cannot be compared, so they are kept without the duplicate check.
      if (!workflow.id.empty() && !seen.insert(workflow.id).second) {
        return Error(
            fmt::format("workflow catalog returned workflow {} twice; it changed while it was read",
                        workflow.id));
      }
      all.push_back(std::move(workflow));
    }
    offset += got;
    if (total && *total < offset) {
      return Error("workflow catalog returned more workflows than total_count");
    }
    bool more = false;
    // Without has_more the total decides; without either, a full page implies another. So 400
    // workflows in pages of 200 take a third, empty page to end.
    if (!page.has_more) {
      more = total ? *total > offset : got >= page_size;
    } else if (*page.has_more) {
      if (total && *total <= offset) {
        return Error("workflow catalog pagination metadata is inconsistent");
      }
      more = true;
    } else if (total && *total > offset) {
      return Error("workflow catalog pagination ended before total_count was reached");
    }
    if (!more) return all;
    // More is expected but the maximum is reached: the caller gets an error and not a shortened
    // list.
    if (bounded && offset >= max_workflows) return limit_error(total);
  }
}

// --- Build versions ---

Result<BuildVersionsPage> Client::ListBuildVersionsPage(const Context& ctx, std::string_view app_id,
                                                        int page, int page_size) const {
  if (page <= 0) page = 1;
  if (page_size <= 0) page_size = 20;
  if (page_size > 100) page_size = 100;
  // A null items list decodes as an empty one.
  return Call<BuildVersionsPage>(
      *this, ctx, Get("/api/v1/apps/%s/builds?page=%d&page_size=%d", app_id, page, page_size));
}

// Returns the first page, at most 20 builds; WalkBuildVersions covers the longer lists.
Result<std::vector<BuildVersion>> Client::ListBuildVersions(const Context& ctx,
                                                            std::string_view app_id) const {
  BuildVersionsPage page = TAMSO_TRY(ListBuildVersionsPage(ctx, app_id, 1, 20));
  return std::move(page.items);
}

}  // namespace tamso::api
