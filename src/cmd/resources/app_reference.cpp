// An app of the organisation named by UUID or by its exact name.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

#include "api/apps.h"
#include "api/apps_service.h"
#include "base/gotext.h"
#include "cli/command.h"
#include "cmd/resources/org_resources.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// The search results a name is looked up in.
constexpr int kAppSearchPageSize = 20;

}  // namespace

// The comparison covers the whole name and its case, so "myapp" does not select "MyApp".
base::Result<api::App> selectExactNameApp(const std::vector<api::App>& apps,
                                          std::string_view name) {
  std::vector<api::App> matches;
  for (const api::App& a : apps) {
    if (a.name == name) matches.push_back(a);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) return base::Error(fmt::format("app {} not found", base::Quote(name)));
  // Sorting by platform and then ID gives the error text a stable order, whatever order the search
  // returned.
  std::sort(matches.begin(), matches.end(), [](const api::App& a, const api::App& b) {
    return std::tie(a.platform, a.id) < std::tie(b.platform, b.id);
  });
  std::vector<std::string> lines;
  for (const api::App& a : matches)
    lines.push_back(fmt::format("  - {} ({})", a.id, a.platform));
  return base::Error(fmt::format("multiple apps named {} found. Use an app ID:\n{}",
                                 base::Quote(name), fmt::join(lines, "\n")));
}

base::Result<resolvedApp> resolveAppNameOrID(const cli::Command& cmd, const api::AppsService& apps,
                                             std::string_view reference) {
  // Looking like a UUID does not settle the matter: when GetApp fails for whatever reason, its
  // error is dropped and the reference is searched as a name, so an app with a UUID-like name can
  // still be found.
  if (workflowref::IsUUID(reference)) {
    if (auto app = apps.GetApp(cmd.Context(), reference); app.ok()) {
      return resolvedApp{std::string(reference), app->name};
    }
  }
  auto page = apps.SearchApps(cmd.Context(), reference, "", kAppSearchPageSize);
  if (!page.ok()) return base::Error::Wrap("failed to search apps", page.error());
  // The search may return similar names too, so the exact match is made here; no match and several
  // matches both end the call with an error.
  api::App app = TAMSO_TRY(selectExactNameApp(page->items, reference));
  return resolvedApp{app.id, app.name};
}

}  // namespace tamso::cmd
