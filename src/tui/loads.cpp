// The hub's background commands: sign-in from the stored credentials and the
// dashboard's loads. Each captures what it needs and returns one message.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "api/executions.h"
#include "api/families.h"
#include "api/reports_service.h"
#include "api/runs_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/text.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "sync/sync.h"
#include "tui/hub.h"
#include "tui/sign_in_text.h"
#include "tui/test_merge.h"

namespace tamso::tui {

// Turns the stored credentials into one sign-in answer, either a client with its key or an error
// with a null client and an empty key. authenticateCmd runs it as a command, while
// followCredentialStore calls it directly when the stored key has changed.
AuthMsg resolveSignIn(const HubServices& services, bool devMode) {
  auto token = services.activeToken();
  if (!token.ok()) return AuthMsg{nullptr, "", token.error()};
  // An empty key is no read error, so the reason is looked for here, the most specific first: an
  // expired sign-in, then a blank key variable, then the general text. Only the expired case
  // passes its standing on.
  if (token->key.empty()) {
    const storedSignIn stored =
        services.storedCredentials ? services.storedCredentials() : storedSignIn{};
    if (stored.standing == api::SignInState::kExpired) {
      return AuthMsg{nullptr, "", base::Error(expiredSignInText()), stored.standing};
    }
    if (!stored.blankKeyVariable.empty()) {
      return AuthMsg{nullptr, "", base::Error("not authenticated — " + stored.blankKeyVariable)};
    }
    return AuthMsg{nullptr, "", base::Error(std::string(kNotSignedInReason))};
  }
  return AuthMsg{services.newClient(*token, devMode), token->key, std::nullopt};
}

// The command shares ownership of the services, so they outlive the model that started it.
Cmd authenticateCmd(std::shared_ptr<const HubServices> services, bool devMode) {
  return [services = std::move(services), devMode](const base::Context&) -> term_msg {
    return resolveSignIn(*services, devMode);
  };
}

// Runs its steps in order: working directory, project, the service's tests, local tests, statuses.
// A failure in the first three ends the load with Err set and no tests. The client is used
// unchecked, so it must not be null.
Cmd fetchTestsCmd(std::shared_ptr<const HubServices> services,
                  std::shared_ptr<const api::Families> client) {
  return [services = std::move(services),
          client = std::move(client)](const base::Context& parent) -> term_msg {
    // Each page of the listing and then the status checks have 15 seconds
    // each: a large organisation on a slow service still opens.
    constexpr std::chrono::seconds kStepLimit{15};
    TestListMsg msg;
    auto wd = services->workingDirectory();
    if (!wd.ok()) {
      msg.Err = base::Error::Wrap("resolve current project", wd.error());
      return msg;
    }
    auto project = config::ResolveProjectContext(*wd, "");
    if (!project.ok()) {
      std::string root =
          services->programArgs ? commandRootFromArgs(services->programArgs(), *wd) : "";
      msg.Err = actionableProjectConfigError(
          base::Error::Wrap("resolve current project", project.error()), root);
      return msg;
    }
    // Gets the parent context and the limit separately; a context with the deadline already on it
    // would make all pages share one 15 seconds.
    auto remote = api::ListAllOrgTests(client->tests, parent, 200, kStepLimit);
    if (!remote.ok()) {
      msg.Err = base::Error::Wrap("failed to fetch tests", remote.error());
      return msg;
    }
    // Unreadable local tests count as none.
    auto local = config::LoadLocalTests(project->TestsDir);
    std::map<std::string, config::LocalTest> local_tests;
    if (local.ok()) local_tests = std::move(*local);
    // The clock for the status checks starts here, after the listing, so slow pages don't eat into
    // it.
    auto [ctx, cancel] = base::WithTimeout(parent, kStepLimit);
    std::vector<sync::TestSyncStatus> statuses =
        sync::NewResolver(sync::resolverServicesOf(*client), local_tests).GetAllStatuses(ctx);
    cancel();
    msg.Tests = mergeTestItems(*remote, local_tests, statuses);
    return msg;
  };
}

// The message carries either the metrics or the error, never both.
Cmd fetchDashboardMetricsCmd(std::shared_ptr<const api::Families> client) {
  return [client = std::move(client)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(10));
    auto metrics = client->reports.GetDashboardMetrics(ctx);
    cancel();
    if (!metrics.ok()) return DashboardDataMsg{std::nullopt, metrics.error()};
    return DashboardDataMsg{*metrics, std::nullopt};
  };
}

// Asks for the history of up to `count` tests at once, one thread each, and keeps the newest five
// runs. A test whose request fails or has no runs is left out without an error, so one bad answer
// doesn't lose the others.
Cmd fetchRecentRunsCmd(std::shared_ptr<const api::Families> client, std::vector<TestItem> tests,
                       int count) {
  return [client = std::move(client), tests = std::move(tests),
          count](const base::Context& parent) -> term_msg {
    RecentRunsMsg msg;
    // A test that exists only as a local file has no runs to ask for.
    std::vector<TestItem> asked;
    for (const TestItem& test : tests) {
      // Counts the tests taken, not those walked: with count = 3 and the first test local only,
      // tests two to four are asked. A count of zero or less asks none.
      if (static_cast<int>(asked.size()) >= count) break;
      if (!test.ID.empty()) asked.push_back(test);
    }
    if (asked.empty()) return msg;
    std::mutex mu;
    std::vector<std::thread> tasks;
    for (const TestItem& asked_test : asked) {
      // The references to the message, the mutex and the context hold because every thread is
      // joined before this command returns.
      tasks.emplace_back([&, test = asked_test] {
        auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(8));
        auto history = client->runs.GetTestEnhancedHistory(ctx, test.ID, 1, 0);
        cancel();
        if (!history.ok() || history->items.empty()) return;
        const api::CLIEnhancedHistoryItem& item = history->items.front();
        RecentRun run{.TestID = test.ID, .TestName = test.Name, .Status = item.status};
        if (!item.execution_time.empty()) {
          // A time that is missing or can't be parsed leaves run.Time unset, and the sort below
          // puts zero times last.
          if (auto t = base::ParseRFC3339(item.execution_time); t.ok()) run.Time = *t;
        }
        if (item.duration) run.Duration = fmt::format("{:.0f}s", *item.duration);
        run.TaskID = item.id;
        // Locked only for the append, so the requests themselves run side by side.
        std::lock_guard lock(mu);
        msg.Runs.push_back(std::move(run));
      });
    }
    for (std::thread& t : tasks)
      t.join();
    // Threads finish in no fixed order, so the runs are sorted newest first. Two runs without a
    // time compare as equal, which keeps the ordering valid.
    std::stable_sort(msg.Runs.begin(), msg.Runs.end(), [](const RecentRun& a, const RecentRun& b) {
      if (a.Time.IsZero() != b.Time.IsZero()) return b.Time.IsZero();
      return a.Time > b.Time;
    });
    if (msg.Runs.size() > 5) msg.Runs.resize(5);
    return msg;
  };
}

}  // namespace tamso::tui
