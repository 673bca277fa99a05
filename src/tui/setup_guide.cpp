// The getting-started guide: its steps, what enter does on them, the sign-in
// and initialisation children, its block on the help screen, and the help
// screen's answers (the setup checks, the migration, the setup steps).
#include "tui/setup_guide.h"

#include <fmt/format.h>

#include <mutex>

#include "base/shown_command.h"
#include "base/trimmed.h"
#include "platform/proc/proc.h"
#include "tui/hub.h"
#include "tui/layout.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace term = platform::term;

namespace {

// The first check of that name wins. The pointer leads into the vector, so it holds only while the
// vector lives unchanged.
const HealthCheck* findCheck(const std::vector<HealthCheck>& checks, std::string_view name) {
  for (const HealthCheck& c : checks) {
    if (c.Name == name) return &c;
  }
  return nullptr;
}

// A check that is absent counts as not passed, so a step is not shown as done without a check that
// says so.
bool checkOK(const std::vector<HealthCheck>& checks, std::string_view name) {
  const HealthCheck* c = findCheck(checks, name);
  return c != nullptr && c->Status == "ok";
}

}  // namespace

bool isSelectableStep(const SetupStep& step) {
  return step.Status == "current" || step.Status == "hint";
}

// Each later step looks at its own check first and then at the steps it needs. With sign-in, API,
// project and app passed and nothing else, steps 1 to 4 are "done", step 5 is "hint" and step 6 is
// "current".
std::vector<SetupStep> deriveSetupSteps(const std::vector<HealthCheck>& checks) {
  // Without a sign-in the guide is this single step, and the other checks are not looked at.
  if (!checkOK(checks, "Authentication")) {
    return {{"Log in", "current", "enter: browser login  a: API key login", "login"}};
  }
  std::vector<SetupStep> steps;
  steps.push_back({"Log in", "done", "authenticated", "login"});

  bool api = checkOK(checks, "API Connection");
  steps.push_back(
      api ? SetupStep{"Connect to API", "done", "connected", "retry_api"}
          : SetupStep{"Connect to API", "current", "press enter to retry", "retry_api"});

  const HealthCheck* project = findCheck(checks, "Project Config");
  std::string code = project != nullptr ? project->Code : "";
  if (project != nullptr && project->Status == "ok") {
    // The order of the cases matters: the two configuration problems come before the test of the
    // API, so a migration is offered even while the API cannot be reached. Only a plain
    // initialisation waits for step 2.
    steps.push_back({"Initialize project", "done", "configured", "initialize_project"});
  } else if (code == "legacy_config_requires_migration" || code == "mixed_config_formats") {
    steps.push_back({"Migrate project config", "current", "enter: review proposal and confirm",
                     "migrate_project"});
  } else if (code == "nested_project_selection_required") {
    // The project check is present here, since its code was just matched. The step has no action:
    // the check's own message tells the user what to do.
    steps.push_back({"Select nested project", "blocked", project->Message, ""});
  } else if (api) {
    steps.push_back(
        {"Initialize project", "current", "press enter to set up", "initialize_project"});
  } else {
    steps.push_back({"Initialize project", "blocked", "requires step 2", "initialize_project"});
  }
  // Reads the step pushed last, so this must stay before the next push; app_done below works the
  // same way.
  bool project_done = steps.back().Status == "done";

  // A passed app check is enough by itself, even when the project step is not done.
  if (checkOK(checks, "App Linked")) {
    steps.push_back({"Link or create an app", "done", "app linked", "link_app"});
  } else if (project_done) {
    steps.push_back({"Link or create an app", "current", "press enter to set up", "link_app"});
  } else {
    steps.push_back({"Link or create an app", "blocked", "requires step 3", "link_app"});
  }
  bool app_done = steps.back().Status == "done";

  if (checkOK(checks, "Build Uploaded")) {
    steps.push_back({"Build and upload", "done", "build available", "build"});
  } else if (app_done) {
    // A hint shows a command to type. The cursor can rest on it, but executeSetupStep has no case
    // for "build", so enter changes nothing.
    steps.push_back({"Build and upload", "hint", "tamso build --platform <platform>", "build"});
  } else {
    steps.push_back({"Build and upload", "blocked", "requires step 4", "build"});
  }

  // The test step waits for the app and not for the build, so steps 5 and 6 can be open at the
  // same time.
  if (checkOK(checks, "Tests Configured")) {
    steps.push_back({"Create your first test", "done", "tests configured", "create_test"});
  } else if (app_done) {
    steps.push_back({"Create your first test", "current", "press enter to create", "create_test"});
  } else {
    steps.push_back({"Create your first test", "blocked", "requires step 4", "create_test"});
  }
  return steps;
}

// Replaces the steps and, if needed, the cursor; the set of running actions passes through
// unchanged, as new checks do not end a child.
setupGuideState guideAfterHealthCheck(setupGuideState guide,
                                      const std::vector<HealthCheck>& checks) {
  guide.setupSteps = deriveSetupSteps(checks);
  const auto& steps = guide.setupSteps;
  auto n = static_cast<int64_t>(steps.size());
  int64_t c = guide.setupCursor;
  // The range is tested because the list can shrink, from six steps to one when the sign-in is
  // lost. A cursor on index 3 stays while linking an app is "current"; once that step is "done",
  // the cursor goes to the first selectable step, here index 4.
  if (c >= 0 && c < n && isSelectableStep(steps[static_cast<size_t>(c)])) return guide;
  guide.setupCursor = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (isSelectableStep(steps[static_cast<size_t>(i)])) {
      guide.setupCursor = i;
      break;
    }
  }
  return guide;
}

int64_t moveSetupCursor(const std::vector<SetupStep>& steps, int64_t cursor, bool down) {
  auto n = static_cast<int64_t>(steps.size());
  // i stops short of n, so the cursor's own row is not tried and an empty list never reaches the
  // modulo.
  for (int64_t i = 1; i < n; ++i) {
    // In C++ the remainder of a negative number is negative, so n is added before the second
    // modulo: with six steps, going up from 1 by 2 gives -1, then 5.
    int64_t j = down ? (cursor + i) % n : ((cursor - i) % n + n) % n;
    if (isSelectableStep(steps[static_cast<size_t>(j)])) return j;
  }
  return cursor;
}

// An index out of range, a step that cannot be selected or an action already running returns the
// model unchanged with an empty command. Otherwise the change goes into a copy, and a long piece
// of work comes back as a command whose message updateHelpMessage answers.
std::pair<hubModel, term::Cmd> executeSetupStep(const std::vector<SetupStep>& steps, int64_t index,
                                                const hubModel& model) {
  if (index < 0 || index >= static_cast<int64_t>(steps.size())) return {model, term::Cmd()};
  const SetupStep& step = steps[static_cast<size_t>(index)];
  if (!isSelectableStep(step)) return {model, term::Cmd()};
  const setupAction& action = step.Action;
  // Keeps a second enter from starting the same child twice. The action leaves the set when its
  // message arrives, in setupActionDone or migrationDone.
  if (model.guide.running.contains(action)) return {model, term::Cmd()};
  hubModel m = model;
  if (action == "login") {
    // Asks for the dashboard once the sign-in succeeds; setupActionDone takes this back when the
    // sign-in fails.
    m.returnToDashboardAfterAuth = true;
    m.guide.running.insert(action);
    return {std::move(m), runAuthLoginCmd(m.services, false, m.devMode)};
  }
  // This action is not put into the running set: its answer is a HealthCheckMsg, which would not
  // take it out again. healthLoading marks the wait instead.
  if (action == "retry_api") {
    m.healthLoading = true;
    m.healthChecks.clear();
    return {std::move(m), runHealthChecksCmd(m.services, m.devMode, m.client)};
  }
  if (action == "initialize_project") {
    m.guide.running.insert(action);
    return {std::move(m), initProjectCmd(m.services)};
  }
  if (action == "migrate_project") {
    m.guide.running.insert(action);
    return {std::move(m), runProjectConfigMigrationCmd(m.services, m.devMode)};
  }
  if (action == "link_app") {
    if (!m.client) {
      m.currentView = viewAppList;
      m.appsView.appCursor = 0;
      m.appsView.appsLoading = true;
      return {std::move(m), term::Cmd()};
    }
    // The app list opens and loads as its quick action opens it.
    const auto& actions = quickActions();
    for (size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].Key != "apps") continue;
      // executeQuickAction acts on the entry under the dashboard's cursor, so a copy has its
      // cursor set to the "apps" entry for the call. The user's own cursor is put back into the
      // result.
      hubModel at = m;
      at.dashboard.actionCursor = static_cast<int64_t>(i);
      auto [opened, cmd] = executeQuickAction(at);
      opened.dashboard.actionCursor = m.dashboard.actionCursor;
      return {std::move(opened), std::move(cmd)};
    }
    return {std::move(m), term::Cmd()};
  }
  if (action == "create_test") return openCreateTest(m);
  return {std::move(m), term::Cmd()};
}

// Gives an empty text when there are no steps or all are done, so the guide vanishes once the
// setup is complete.
std::string renderSetupGuide(const std::vector<SetupStep>& steps, int64_t cursor, int width,
                             const std::set<setupAction>& running) {
  if (steps.empty()) return "";
  bool all_done = std::all_of(steps.begin(), steps.end(),
                              [](const SetupStep& s) { return s.Status == "done"; });
  if (all_done) return "";
  const auto& s = styles();
  // Counts from 1 and names the first selectable step, not the one under the cursor: with two
  // steps done and the third current it reads "step 3 of 6".
  int first = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (isSelectableStep(steps[i])) {
      first = static_cast<int>(i) + 1;
      break;
    }
  }
  std::string counter = fmt::format("step {} of {}", first, steps.size());
  // 17 is the length of "  GETTING STARTED", so the counter ends at the given width: at width 60,
  // pad is 43 and the 11 characters of "step 3 of 6" get 32 spaces before them. When there is no
  // room, the counter follows the heading unpadded.
  int pad = width - 17;
  if (pad > static_cast<int>(counter.size())) {
    counter = std::string(static_cast<size_t>(pad) - counter.size(), ' ') + counter;
  }
  std::string out = s.sectionStyle.Render("  GETTING STARTED" + s.dimStyle.Render(counter)) + "\n";
  out += "  " + separator(width < 0 ? 0 : width) + "\n";
  const term::Style hint_style = term::Style().Foreground(term::Color(gray));
  for (size_t j = 0; j < steps.size(); ++j) {
    const SetupStep& step = steps[j];
    bool on = static_cast<int64_t>(j) == cursor;
    std::string icon;
    // The dim style is the default for label and message; done and blocked steps keep it for both.
    const term::Style* label_style = &s.dimStyle;
    const term::Style* message_style = &s.dimStyle;
    // A message can be a health check's own text, so it is brought to one line to keep each step
    // on one row.
    std::string message = ui::StripToOneLine(step.Message);
    if (step.Status == "done") {
      icon = s.successStyle.Render("✓");
    } else if (isSelectableStep(step) && running.contains(step.Action)) {
      icon = s.runningStyle.Render("●");
      label_style = on ? &s.selectedStyle : &s.normalStyle;
      message = "running...";
    } else if (step.Status == "current") {
      icon = on ? s.selectedStyle.Render("▸") : s.normalStyle.Render("○");
      label_style = on ? &s.selectedStyle : &s.normalStyle;
      message_style = on ? &s.normalStyle : &s.dimStyle;
    } else if (step.Status == "hint") {
      icon = on ? s.selectedStyle.Render("▸") : s.dimStyle.Render("○");
      label_style = on ? &s.selectedStyle : &s.dimStyle;
      message_style = &hint_style;
    } else if (step.Status == "blocked") {
      icon = s.dimStyle.Render("·");
    }
    // The labels are padded to 26 cells, so that the messages start in one column.
    out +=
        fmt::format("  {} {}{} {}\n", icon, s.dimStyle.Render(fmt::format("{}. ", j + 1)),
                    label_style->Render(padCells(step.Label, 26)), message_style->Render(message));
  }
  return out;
}

term::ExecSpec authLoginCmd(const HubServices& services, bool useAPIKey, bool devMode) {
  term::ExecSpec spec;
  spec.argv = selfCommand(services, devMode);
  spec.argv.push_back("auth");
  spec.argv.push_back("login");
  if (useAPIKey) spec.argv.push_back("--api-key");
  return spec;
}

term::Cmd runAuthLoginCmd(std::shared_ptr<const HubServices> services, bool useAPIKey,
                          bool devMode) {
  return term::Exec(authLoginCmd(*services, useAPIKey, devMode),
                    [](base::Status status) -> term::Msg {
                      // The child's failure travels in the message and is not shown here;
                      // setupActionDone chooses what the user sees.
                      SetupActionMsg done{"login", std::nullopt};
                      if (!status.ok()) done.Err = status.error();
                      return done;
                    });
}

term::Cmd initProjectCmd(std::shared_ptr<const HubServices> services) {
  // The work is in the returned function, which shares ownership of the services, so they live
  // until the child has ended. It touches no model and reports by message alone.
  return [services = std::move(services)](const base::Context& ctx) -> term::Msg {
    std::vector<std::string> argv = selfCommand(*services, false);
    argv.push_back("init");
    // The child's output goes into a string and not to the screen, so the user could not see a
    // question it asked.
    argv.push_back("--non-interactive");
    platform::proc::Command cmd = platform::proc::MakeCommand(std::move(argv));
    // Both streams in the order they were written.
    auto output = std::make_shared<std::string>();
    // Both streams append to one string, so the sink's copies share the string and its lock;
    // without the lock, chunks arriving at the same time could corrupt it.
    auto mu = std::make_shared<std::mutex>();
    auto sink = [output, mu](std::string_view chunk) {
      std::lock_guard lock(*mu);
      output->append(chunk);
    };
    cmd.stdout_to = platform::proc::Output::Chunks(sink);
    cmd.stderr_to = platform::proc::Output::Chunks(sink);
    auto result = platform::proc::Run(ctx, cmd);
    SetupActionMsg done{"initialize_project", std::nullopt};
    std::optional<base::Error> failure;
    // Two kinds of failure meet here: the run itself gave an error, or the child ran and ended
    // with a failing exit code or a signal.
    if (!result.ok()) {
      failure = result.error();
    } else if (!result->success()) {
      platform::proc::ExitState state;
      state.exit_code = result->exit_code;
      state.signaled = result->signaled;
      state.signal = result->signal;
      failure = base::Error(state.Text());
    }
    if (!failure) return done;
    std::string detail;
    {
      std::lock_guard lock(*mu);
      // The child's own words are preferred to the exit state: output "no access" gives "project
      // initialization failed: no access", and the exit state or run error is used only when the
      // child printed nothing but blanks. After a success the output is dropped.
      detail = base::text::Trimmed(*output);
    }
    if (detail.empty()) detail = failure->text();
    done.Err = base::Error("project initialization failed: " + detail);
    return done;
  };
}

namespace {

// The return from the configuration migration: the configuration is read
// again; a configured project reloads the dashboard.
std::pair<hubModel, Cmd> migrationDone(const hubModel& model,
                                       const ProjectConfigMigrationDoneMsg& done) {
  hubModel m = model;
  m.guide.running.erase("migrate_project");
  m.currentView = viewDashboard;
  m.loading = false;
  // The configuration is read again whether the child failed or not, and the cases below go by the
  // state found as well as by the child's result.
  m.projectConfigStatus = currentProjectConfigStatus(*m.services);
  const projectConfigStatus& status = m.projectConfigStatus;
  // When the configuration cannot be used either, both texts are shown and its error becomes the
  // cause. Otherwise the child's error is wrapped with the command to retry.
  if (done.Err) {
    if (status.Err) {
      m.err = base::Error::WithCause("project configuration migration failed (" + done.Err->text() +
                                         "): " + status.Err->text(),
                                     *status.Err);
    } else {
      m.err = base::Error::Wrap(
          "project configuration migration failed; retry with " +
              base::ShellCommandInText(
                  projectConfigCommand(status.CommandRoot, {"config", "migrate"}), '\''),
          *done.Err);
    }
    return {std::move(m), Cmd()};
  }
  // A child can end without an error and still leave the configuration legacy, so this is tested
  // apart from done.Err. The recovery steps are kept where there are any, with a summary saying
  // that nothing was applied.
  if (status.State == "legacy" && status.Err) {
    auto recovery = projectConfigRecoveryForError(status.Err, status.CommandRoot);
    if (recovery) {
      recovery->Summary = "Migration was not applied; local configuration remains unchanged";
      m.err = base::Error::Of(projectConfigRecoveryError{*recovery}, *status.Err);
    } else {
      m.err = status.Err;
    }
    return {std::move(m), Cmd()};
  }
  if (status.State == "configured") {
    m.err.reset();
    m.loading = true;
    // Built from m after loading is set and before m is moved into the result.
    Cmd cmd = reloadDashboardCmd(m);
    return {std::move(m), std::move(cmd)};
  }
  if (status.Err) {
    m.err = actionableProjectConfigError(*status.Err, status.CommandRoot);
  } else {
    m.err =
        base::Error("project configuration is not ready; run " +
                    base::ShellCommandInText(
                        projectConfigCommand(status.CommandRoot, {"config", "validate"}), '\''));
  }
  return {std::move(m), Cmd()};
}

// The end of a setup step: a sign-in signs in again; a configuration step
// reads the configuration again and checks the setup anew.
std::pair<hubModel, Cmd> setupActionDone(const hubModel& model, const SetupActionMsg& done) {
  hubModel m = model;
  // Done first and for every outcome, so that a failed step can be started again.
  m.guide.running.erase(done.Action);
  if (done.Action == "login") {
    if (done.Err) {
      m.returnToDashboardAfterAuth = false;
      m.authErr = base::Error(
          "authentication canceled or failed; press Enter for browser login or 'a' for API key");
      // The checks run again after a failed sign-in, so the guide is derived anew from their
      // answer.
      m.healthLoading = true;
      m.healthChecks.clear();
      Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
      return {std::move(m), std::move(cmd)};
    }
    m.loading = true;
    m.authErr.reset();
    // The child has only finished its login; the hub now authenticates itself, with the spinner
    // turning meanwhile. returnToDashboardAfterAuth stays set for that answer.
    Cmd cmd = platform::term::Batch({m.spinner.Tick(), authenticateCmd(m.services, m.devMode)});
    return {std::move(m), std::move(cmd)};
  }
  // A failed configuration step leaves the guide for the dashboard, where the error is shown with
  // the command root known before the step.
  if (done.Err) {
    m.currentView = viewDashboard;
    m.loading = false;
    m.err = actionableProjectConfigError(*done.Err, m.projectConfigStatus.CommandRoot);
    return {std::move(m), Cmd()};
  }
  m.projectConfigStatus = currentProjectConfigStatus(*m.services);
  m.healthLoading = true;
  m.healthChecks.clear();
  Cmd cmd = runHealthChecksCmd(m.services, m.devMode, m.client);
  return {std::move(m), std::move(cmd)};
}

}  // namespace

// The pointer form of any_cast gives null for another type, so each message is tried in turn. An
// empty result says the message is none of these, so that the caller can offer it elsewhere.
std::optional<std::pair<hubModel, term::Cmd>> updateHelpMessage(const hubModel& model,
                                                                const term::Msg& msg) {
  if (const auto* health = std::any_cast<HealthCheckMsg>(&msg)) {
    hubModel m = model;
    m.healthLoading = false;
    // A failed run of the checks only ends the loading; the steps and the cursor stay as the last
    // good answer left them.
    if (health->Err) return std::pair{std::move(m), term::Cmd()};
    // An empty State means the message brings no configuration status, so the known one is kept.
    if (!health->ProjectConfigStatus.State.empty()) {
      m.projectConfigStatus = health->ProjectConfigStatus;
    }
    m.healthChecks = health->Checks;
    for (const HealthCheck& check : m.healthChecks) {
      // A passed sign-in check makes an earlier sign-in error out of date.
      if (check.Name == "Authentication" && check.Status == "ok") m.authErr.reset();
    }
    m.guide = guideAfterHealthCheck(std::move(m.guide), m.healthChecks);
    return std::pair{std::move(m), term::Cmd()};
  }
  if (const auto* migrated = std::any_cast<ProjectConfigMigrationDoneMsg>(&msg)) {
    return migrationDone(model, *migrated);
  }
  if (const auto* setup = std::any_cast<SetupActionMsg>(&msg)) {
    return setupActionDone(model, *setup);
  }
  return std::nullopt;
}

}  // namespace tamso::tui
