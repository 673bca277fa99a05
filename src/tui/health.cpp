// The setup checks of the help screen and the configuration migration child.
#include <fmt/format.h>

#include <chrono>

#include "api/account_service.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/records.h"
#include "backendheaders/backendheaders.h"
#include "base/shown_command.h"
#include "build/detect.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "platform/http/http.h"
#include "tui/hub.h"
#include "tui/load_failure.h"
#include "tui/sign_in_text.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

namespace {

// Sends one blocking GET to the service and turns the outcome into a row. A request that fails
// validation or an exchange that fails gives "error", status 200 gives "ok" with the latency, and
// another status gives only "warning" because the service did answer.
HealthCheck apiConnectionCheck(const HubServices& services, bool devMode,
                               const base::Context& parent) {
  constexpr auto kLimit = std::chrono::seconds(5);
  platform::http::Request req;
  req.method = "GET";
  // An unset backendURL leaves just "/health_check", an address without scheme or host.
  req.url = (services.backendURL ? services.backendURL(devMode) : std::string()) + "/health_check";
  backendheaders::SetCloudAgentConversationContext(req.headers);
  if (!platform::http::Validate(req).ok()) {
    return {"API Connection", "error", "", "Failed to create request"};
  }
  platform::http::ClientOptions options;
  options.timeout = kLimit;
  platform::http::Client http(options);
  // The context carries the same five seconds as the client's own timeout and descends from
  // parent, so the command's context governs the request too.
  auto [ctx, cancel] = base::WithTimeout(parent, kLimit);
  // A steady clock keeps a change of the system time from distorting the latency. The figure spans
  // the whole exchange and drops fractions: 12.9 ms is shown as 12ms.
  auto started = std::chrono::steady_clock::now();
  auto resp = http.Do(ctx, std::move(req));
  auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count();
  cancel();
  if (!resp.ok()) {
    return {"API Connection", "error", "", "Connection failed: " + failureText(resp.error())};
  }
  if (resp->status == 200) {
    return {"API Connection", "ok", "", fmt::format("Connected (latency: {}ms)", latency)};
  }
  return {"API Connection", "warning", "", fmt::format("Unexpected status: {}", resp->status)};
}

// The sign-in row: none and an expired token from the credentials alone; a
// usable one as the service's answers to the hub's client left it, asked
// once more while they have said nothing.
HealthCheck authenticationCheck(const storedSignIn& stored, const api::Families* client,
                                const base::Context& parent) {
  constexpr std::string_view kSignInKeys = " — Enter for browser login, or 'a' for API key login";
  api::SignInState standing = stored.standing;
  // The service is asked only when neither the stored credentials nor the client's earlier answers
  // settle the matter. A missing or expired credential therefore costs no request, and without a
  // client the stored standing is kept.
  if (standing == api::SignInState::kUnchecked && client != nullptr) {
    standing = client->signIn.State();
    if (standing == api::SignInState::kUnchecked) {
      // The call's own result is dropped on purpose: what counts is the standing that the
      // service's answer leaves in client->signIn, which is read again below.
      auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(5));
      (void)client->account.ValidateAPIKey(ctx);
      cancel();
      standing = client->signIn.State();
    }
  }
  // An "error" row here also makes runHealthChecksCmd stop after it.
  if (standing == api::SignInState::kNone || signInLapsed(standing)) {
    std::string detail = std::string(signInProblem(standing)) + std::string(kSignInKeys);
    if (standing == api::SignInState::kExpired) {
      detail += " (or run " +
                base::ShellCommandInText(base::ShownCommand("tamso auth login"), '\'') + ")";
    }
    return {"Authentication", "error", "", detail};
  }
  return {"Authentication", "ok", "",
          stored.email.empty() ? "Authenticated" : "Authenticated as " + stored.email};
}

}  // namespace

// The command holds its own shared pointers, so services and client stay alive however long the
// checks take. The checks run one after another, and the order of the push_back calls is the order
// of the rows on the screen.
Cmd runHealthChecksCmd(std::shared_ptr<const HubServices> services, bool devMode,
                       std::shared_ptr<const api::Families> client) {
  return [services = std::move(services), devMode,
          client = std::move(client)](const base::Context& parent) -> term_msg {
    HealthCheckMsg msg;
    // Filled in before the first return, so that even a signed-out answer carries the state of the
    // project's configuration.
    msg.ProjectConfigStatus = currentProjectConfigStatus(*services);
    const projectConfigStatus& status = msg.ProjectConfigStatus;
    auto& checks = msg.Checks;

    // Without a storedCredentials function the default standing is kNone, which ends in the
    // signed-out row.
    const storedSignIn stored =
        services->storedCredentials ? services->storedCredentials() : storedSignIn{};
    checks.push_back(authenticationCheck(stored, client.get(), parent));
    // Signed out, the answer holds this single row. A failed API connection, by contrast, does not
    // stop the checks after it.
    if (checks.back().Status != "ok") return msg;
    checks.push_back(apiConnectionCheck(*services, devMode, parent));

    // Borrowed from msg and possibly null; each later use has to allow for a missing project.
    const config::ProjectContext* project = status.Project.get();
    if (status.State == "unavailable") {
      checks.push_back({"Project Config", "warning", "", "Could not determine working directory"});
    } else if (project != nullptr) {
      // A count of 3 reads "Configured, 3 tests"; a count of zero leaves the plain "Configured".
      int linked = config::CountLinkedTests(project->TestsDir);
      std::string text = "Configured";
      if (linked > 0) text += fmt::format(", {} tests", linked);
      checks.push_back({"Project Config", "ok", "", text});
    } else if (status.Err) {
      healthDiagnostic d = projectConfigHealthDiagnostic(*status.Err, status.CommandRoot);
      checks.push_back({"Project Config", "warning", d.Code, d.Message});
    }

    // Detection needs a directory: the project's root when one was loaded, else the working
    // directory. With neither known the row is left out.
    if (status.State != "unavailable") {
      std::string dir = project != nullptr ? project->ProjectRoot : status.WorkingDirectory;
      auto detected = build::Detect(dir);
      if (!detected.ok() || detected->System == build::BuildSystem::SystemUnknown) {
        checks.push_back({"Build System", "warning", "", "Not detected"});
      } else {
        checks.push_back(
            {"Build System", "ok", "", "Detected: " + build::String(detected->System)});
      }
    }

    // Called with a null project too. An empty list gives both app rows as warnings, so the build
    // row is still there and names what it waits for.
    std::vector<std::string> app_ids = canonicalConfiguredAppIDs(project);
    if (app_ids.empty()) {
      checks.push_back({"App Linked", "warning", "",
                        "No app linked — set app_id in config or use 'Manage apps'"});
      checks.push_back({"Build Uploaded", "warning", "", "Requires app link first"});
    } else {
      checks.push_back({"App Linked", "ok", "", "App linked"});
      // Without a client no build can be looked up, and the row is left out rather than shown as a
      // warning.
      if (client) {
        bool found = false;
        // One app with a build is enough, so the loop stops at the first. Each request has its own
        // five-second limit: three apps that never answer can hold the checks for about fifteen
        // seconds. A failed request counts like an empty list.
        for (const std::string& id : app_ids) {
          auto [ctx, cancel] = base::WithTimeout(parent, std::chrono::seconds(5));
          auto builds = client->apps.ListBuildVersions(ctx, id);
          cancel();
          if (builds.ok() && !builds->empty()) {
            found = true;
            break;
          }
        }
        if (found) {
          checks.push_back({"Build Uploaded", "ok", "", "Build available"});
        } else {
          checks.push_back({"Build Uploaded", "warning", "", "No builds — run 'tamso build'"});
        }
      }
    }

    // This row appears only with a loaded project.
    if (project != nullptr) {
      int linked = config::CountLinkedTests(project->TestsDir);
      if (linked > 0) {
        checks.push_back(
            {"Tests Configured", "ok", "", fmt::format("{} tests configured", linked)});
      } else {
        checks.push_back({"Tests Configured", "warning", "",
                          "No tests — use 'Create a test' or 'tamso test create'"});
      }
    }
    return msg;
  };
}

std::vector<std::string> selfCommand(const HubServices& services, bool devMode) {
  std::string self = services.selfExecutable ? services.selfExecutable() : std::string();
  // "--dev" comes right after the program so that callers can append their subcommand: in dev
  // mode, with no known path, the result is {"tamso", "--dev"}.
  std::vector<std::string> argv = {self.empty() ? std::string("tamso") : self};
  if (devMode) argv.push_back("--dev");
  return argv;
}

platform::term::ExecSpec configMigrationExecCmd(const HubServices& services, bool devMode) {
  platform::term::ExecSpec spec;
  spec.argv = selfCommand(services, devMode);
  spec.argv.push_back("config");
  spec.argv.push_back("migrate");
  return spec;
}

Cmd runProjectConfigMigrationCmd(std::shared_ptr<const HubServices> services, bool devMode) {
  // The command line is worked out now, not when the child starts, so the callback needs no
  // services. Err stays unset when the child succeeds.
  return platform::term::Exec(configMigrationExecCmd(*services, devMode),
                              [](base::Status status) -> term_msg {
                                ProjectConfigMigrationDoneMsg done;
                                if (!status.ok()) done.Err = status.error();
                                return done;
                              });
}

}  // namespace tamso::tui
