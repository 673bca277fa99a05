// The app that an app-graph command's --app text names.
#include "cmd/annotation/tovra_app.h"

#include <fmt/format.h>

#include <vector>

#include "api/apps_service.h"
#include "appgraph/scope.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "cli/command.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Caps the single search page that a name lookup reads, and so also the number of candidates an
// ambiguous name can list.
constexpr int kTovraAppSearchPageSize = 10;

}  // namespace

// An id found in the text is fetched directly; other text is searched for, and tovraAppCandidates
// narrows the page. Only a sole candidate is accepted: two of them end in an error after both are
// listed, so a command never runs on a guessed app.
base::Result<api::App> resolveTovraApp(const cli::Command& cmd, const api::AppsService& apps,
                                       std::string_view text) {
  if (text.empty()) return base::Error("--app is required");
  if (std::string id = appgraph::tovraAppUUID(text); !id.empty()) {
    return apps.GetApp(cmd.Context(), id);
  }
  api::CLIPaginatedAppsResponse page =
      TAMSO_TRY(apps.SearchApps(cmd.Context(), text, "", kTovraAppSearchPageSize));
  std::vector<api::App> candidates = appgraph::tovraAppCandidates(page.items, text);
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    ui::PrintError(fmt::format("App {} not found", base::Quote(text)));
    ui::PrintInfo("Run 'tamso tovra apps' to list apps.");
    return base::Error("app not found");
  }
  ui::PrintError(
      fmt::format("App {} is ambiguous. Use one of these exact app ids:", base::Quote(text)));
  // Name and platform follow the id so that apps with the same name can be told apart.
  for (const api::App& app : candidates) {
    ui::PrintDim(
        fmt::format("  {}    # {} ({})",
                    base::ShownCommand::Of("tamso", "tovra", "brief", "--app", app.id).Shown(),
                    app.name, app.platform));
  }
  return base::Error("ambiguous app");
}

}  // namespace tamso::cmd
