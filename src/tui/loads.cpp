// The hub's background commands: sign-in from the stored credentials and the
// dashboard's loads. Each captures what it needs and returns one message.
#include <algorithm>
#include <mutex>
#include <thread>

#include "api/executions.h"
#include "api/tests.h"
#include "base/text.h"
#include "config/project_context.h"
#include "tui/hub.h"

namespace tamso::tui {

Cmd authenticateCmd(std::shared_ptr<const HubServices> services, bool devMode) {
  return [services = std::move(services), devMode](const base::Context&) -> term_msg {
    auto token = services->activeToken();
    if (!token.ok() || token->empty()) {
      return AuthMsg{nullptr, "", base::Error("not authenticated — run 'tamso auth login' first")};
    }
    return AuthMsg{services->newClient(*token, devMode), *token, std::nullopt};
  };
}

Cmd fetchTestsCmd(std::shared_ptr<const HubServices> services,
                  std::shared_ptr<const HubClient> client) {
  return [services = std::move(services),
          client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(15));
    TestListMsg msg;
    auto wd = services->workingDirectory();
    if (!wd.ok()) {
      msg.Err = base::Error::Wrap("resolve current project", wd.error());
      cancel();
      return msg;
    }
    if (auto project = config::ResolveProjectContext(*wd, ""); !project.ok()) {
      std::string root =
          services->programArgs ? commandRootFromArgs(services->programArgs(), *wd) : "";
      msg.Err = actionableProjectConfigError(
          base::Error::Wrap("resolve current project", project.error()), root);
      cancel();
      return msg;
    }
    auto remote = client->ListAllOrgTests(ctx, 200);
    cancel();
    if (!remote.ok()) {
      msg.Err = base::Error::Wrap("failed to fetch tests", remote.error());
      return msg;
    }
    // A later record with the same id replaces an earlier one, in its place.
    std::vector<api::SimpleTest> unique;
    for (const api::SimpleTest& t : *remote) {
      auto same = std::find_if(unique.begin(), unique.end(),
                               [&](const api::SimpleTest& u) { return u.id == t.id; });
      if (same != unique.end()) {
        *same = t;
      } else {
        unique.push_back(t);
      }
    }
    for (const api::SimpleTest& t : unique) {
      msg.Tests.push_back(TestItem{.ID = t.id,
                                   .Name = t.name,
                                   .Platform = t.platform,
                                   .AppID = t.app_id,
                                   .AppName = t.app_name,
                                   .SyncStatus = "remote-only",
                                   .Source = "remote"});
    }
    std::stable_sort(msg.Tests.begin(), msg.Tests.end(), [](const TestItem& a, const TestItem& b) {
      std::string la = base::text::ToLower(a.Name), lb = base::text::ToLower(b.Name);
      if (la != lb) return la < lb;
      return a.ID < b.ID;
    });
    return msg;
  };
}

Cmd fetchDashboardMetricsCmd(std::shared_ptr<const HubClient> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto metrics = client->GetDashboardMetrics(ctx);
    cancel();
    if (!metrics.ok()) return DashboardDataMsg{std::nullopt, metrics.error()};
    return DashboardDataMsg{*metrics, std::nullopt};
  };
}

Cmd fetchRecentRunsCmd(std::shared_ptr<const HubClient> client, std::vector<TestItem> tests,
                       int count) {
  return [client = std::move(client), tests = std::move(tests),
          count](const base::Context& parent) -> term_msg {
    RecentRunsMsg msg;
    if (tests.empty()) return msg;
    std::mutex mu;
    std::vector<std::thread> tasks;
    size_t n = std::min(tests.size(), static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < n; ++i) {
      tasks.emplace_back([&, test = tests[i]] {
        auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(8));
        auto history = client->GetTestEnhancedHistory(ctx, test.ID, 1, 0);
        cancel();
        if (!history.ok() || history->items.empty()) return;
        const api::CLIEnhancedHistoryItem& item = history->items.front();
        RecentRun run{.TestID = test.ID, .TestName = test.Name, .Status = item.status};
        if (!item.execution_time.empty()) {
          if (auto t = base::ParseRFC3339(item.execution_time); t.ok()) run.Time = *t;
        }
        if (item.duration) run.Duration = std::to_string(std::llround(*item.duration)) + "s";
        run.TaskID = item.id;
        std::lock_guard lock(mu);
        msg.Runs.push_back(std::move(run));
      });
    }
    for (std::thread& t : tasks)
      t.join();
    std::stable_sort(msg.Runs.begin(), msg.Runs.end(), [](const RecentRun& a, const RecentRun& b) {
      if (a.Time.IsZero() != b.Time.IsZero()) return b.Time.IsZero();
      return a.Time > b.Time;
    });
    if (msg.Runs.size() > 5) msg.Runs.resize(5);
    return msg;
  };
}

}  // namespace tamso::tui
