// The `doctor` and `ping` commands.
#include "cmd/doctor/doctor.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "analytics/errors.h"
#include "api/account_service.h"
#include "api/families.h"
#include "api/records.h"
#include "api/sign_in.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "auth/active_key.h"
#include "backendheaders/backendheaders.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/url.h"
#include "build/detect.h"
#include "cmd/config_sentences/config_sentences.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/api_key.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "config/base_urls.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "platform/http/http.h"
#include "platform/term/style.h"
#include "ui/layout.h"
#include "ui/output.h"

namespace tamso::cmd {

TAMSO_JSON_RECORD_FIELDS(DoctorCheck) {
  field("name", &Self::Name);
  field("status", &Self::Status);
  field("message", &Self::Message);
  field("details", &Self::Details, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DoctorResult) {
  field("checks", &Self::Checks);
  field("issues", &Self::Issues);
  field("healthy", &Self::Healthy);
}

namespace {

// The flags of `doctor`.
struct doctorOptions {
  bool json = false;
};

constexpr auto kHealthTimeout = std::chrono::seconds(10);

constexpr char kOK[] = "ok";
constexpr char kWarning[] = "warning";
constexpr char kError[] = "error";

base::Result<std::string> doctorWorkingDirectory() {
  std::error_code ec;
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) return base::Error("getwd: " + ec.message());
  return wd.string();
}

int64_t millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The ids of every test of the organisation, 200 per page.
// Applies a check's counting rule to the result.
void count(DoctorResult& result, const DoctorCheck& check) {
  const std::string& name = check.Name;
  if (check.Status == kError && (name == "Version" || name == "Authentication" ||
                                 name == "API Connection" || name == "Project Config")) {
    result.Healthy = false;
    result.Issues++;
  } else if (check.Status == kWarning && (name == "Version" || name == "Sync Status")) {
    result.Issues++;
  }
}

std::string statusIcon(std::string_view status) {
  if (status == kOK) return ui::SuccessStyle.Render("✓");
  if (status == kError) return ui::ErrorStyle.Render("✗");
  if (status == kWarning) return ui::WarningStyle.Render("⚠");
  return "";
}

base::Status runDoctor(cli::Command& cmd, const std::vector<std::string>&,
                       const doctorOptions& opts) {
  const RootFlags root = rootFlags(cmd);
  const bool json = jsonOutput(cmd, opts.json);
  const bool dev = root.dev;
  const base::Context& ctx = cmd.Context();

  if (!json) {
    ui::PrintBanner(resolvedVersion());
    ui::PrintInfo("Running diagnostic checks...");
    ui::Println();
  }

  DoctorResult result;
  auto add = [&](DoctorCheck check) {
    count(result, check);
    result.Checks.push_back(std::move(check));
  };
  // One connection for the active token: the service's answers to its
  // calls say where the credentials stand.
  std::shared_ptr<const api::Families> families;
  const auth::ActiveKey active = activeKey();
  if (!active.Key.empty()) families = services(cmd).serviceFamiliesFor(active.credential(), dev);
  add(checkVersion());
  add(checkAuthentication(ctx, active, families.get()));
  add(checkAPIConnectivity(ctx, dev));
  auto [project_check, project] = inspectProjectConfig(root.chdir, services(cmd).configSteps);
  add(std::move(project_check));
  add(checkBuildSystem());
  if (project) add(checkSyncStatus(ctx, &*project, families ? &families->tests : nullptr));

  if (json) {
    auto text = base::json::Encode(result, base::json::kIndented);
    if (!text.ok()) return text.error();
    cmd.DocumentOut() << *text << std::flush;
  } else {
    printDoctorResults(result.Checks, result.Issues, result.Healthy);
  }
  if (result.Healthy) return base::Ok();
  return analytics::CompletedWithExitCode(
      base::Error("health check failed"),
      {.ExitCode = 1,
       .Domain = "doctor",
       .DomainStatus = "unhealthy",
       .Properties = {
           {"doctor_check_count", static_cast<int64_t>(result.Checks.size())},
           {"doctor_issue_count", static_cast<int64_t>(result.Issues)},
           {"doctor_error_count", static_cast<int64_t>(countDoctorChecks(result.Checks, kError))},
           {"doctor_warning_count",
            static_cast<int64_t>(countDoctorChecks(result.Checks, kWarning))},
       }});
}

// What `ping --json` prints, its keys in alphabetical order.
struct pingOutput {
  std::optional<int64_t> api_key_latency_ms;  // when credentials were checked
  std::optional<bool> api_key_valid;
  std::optional<std::string> error;  // when the service could not be reached
  std::optional<int64_t> latency_ms;
  bool ok = false;
  std::optional<int> status_code;  // of an answer other than 200
};
TAMSO_JSON_RECORD(pingOutput) {
  field("api_key_latency_ms", &Self::api_key_latency_ms, kOptional);
  field("api_key_valid", &Self::api_key_valid, kOptional);
  field("error", &Self::error, kOptional);
  field("latency_ms", &Self::latency_ms, kOptional);
  field("ok", &Self::ok);
  field("status_code", &Self::status_code, kOptional);
}

base::Status runPing(cli::Command& cmd, const std::vector<std::string>&) {
  const RootFlags root = rootFlags(cmd);
  const bool json = root.json;
  const bool dev = root.dev;
  const base::Context& ctx = cmd.Context();
  const std::string base_url = config::GetBackendURL(dev);

  auto write = [&](const pingOutput& doc) -> base::Status {
    auto text = base::json::Encode(doc, base::json::kIndented);
    if (!text.ok()) return text.error();
    cmd.DocumentOut() << *text << std::flush;
    return base::Ok();
  };

  if (!json) ui::PrintInfo("Pinging {}...", base::url::ShownAddress(base_url));
  healthProbe probe = probeHealth(ctx, base_url);
  if (probe.error) {
    const std::string reason = probe.error->text();
    if (json) {
      return write({.error = fmt::format(
                        "{}: {}", probe.built_ok ? "connection failed" : "failed to create request",
                        reason)});
    }
    if (!probe.built_ok) {
      ui::PrintError("Failed to create request: {}", reason);
      return *probe.error;
    }
    ui::PrintError("Connection failed: {}", reason);
    return *probe.error;
  }
  if (probe.status != 200) {
    if (json) {
      return write({.latency_ms = probe.latency_ms, .status_code = probe.status});
    }
    ui::PrintWarning("Received status {} (expected 200)", probe.status);
    return base::Error(fmt::format("unexpected status: {}", probe.status));
  }

  if (!json) ui::PrintSuccess("Connected in {}ms", probe.latency_ms);
  std::optional<bool> key_valid;
  int64_t key_latency = 0;
  std::optional<base::Error> key_error;
  if (const auth::ActiveKey active = activeKey(); !active.Key.empty()) {
    if (!json) ui::PrintInfo("Validating credentials...");
    std::shared_ptr<const api::Families> families =
        services(cmd).serviceFamiliesFor(active.credential(), dev);
    auto start = std::chrono::steady_clock::now();
    auto who = families->account.ValidateAPIKey(ctx);
    key_latency = millisSince(start);
    key_valid = who.ok();
    if (!who.ok()) key_error = who.error();
  }
  if (json) {
    pingOutput doc{.latency_ms = probe.latency_ms, .ok = true};
    if (key_valid) {
      doc.api_key_valid = *key_valid;
      doc.api_key_latency_ms = key_latency;
    }
    return write(doc);
  }
  if (key_valid) {
    if (key_error) {
      ui::PrintWarning("API key validation failed: {}", key_error->text());
    } else {
      ui::PrintSuccess("API key valid ({}ms)", key_latency);
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<localProject> resolveLocalProject(const std::string& working_directory) {
  return config::ResolveProjectContext(working_directory, "");
}

healthProbe probeHealth(const base::Context& ctx, const std::string& base_url) {
  healthProbe probe;
  auto start = std::chrono::steady_clock::now();
  platform::http::Request req{.method = "GET", .url = base_url + "/health_check"};
  backendheaders::SetCloudAgentConversationContext(req.headers);
  // An unusable address from the environment is named as such.
  base::Status valid = config::CheckBackendURLOverride();
  if (valid.ok() || base_url != config::GetBackendURL(false)) {
    valid = platform::http::Validate(req);
  }
  if (!valid.ok()) {
    probe.error = valid.error();
    probe.built_ok = false;
    return probe;
  }
  platform::http::Client client(platform::http::ClientOptions{.timeout = kHealthTimeout});
  bool answered = false;
  base::Status st = client.Stream(ctx, std::move(req),
                                  {.on_response =
                                       [&](const platform::http::Response& resp) {
                                         probe.latency_ms = millisSince(start);
                                         probe.status = resp.status;
                                         answered = true;
                                         return base::Ok();
                                       },
                                   .on_data = [](std::string_view) { return base::Ok(); }});
  // The body is not needed: a failure after the head still counts as an answer.
  if (!st.ok() && !answered) probe.error = st.error();
  return probe;
}

DoctorCheck checkVersion() {
  const std::string& version = resolvedVersion();
  if (version == "dev") {
    return {"Version", kWarning, "Development build",
            "Running a development build, not a released version"};
  }
  std::string_view bare = version;
  if (bare.starts_with("v")) bare.remove_prefix(1);
  BuildStamp stamp = builtInStamp();
  return {"Version", kOK, fmt::format("v{}", bare),
          fmt::format("Commit: {}, Built: {}", stamp.commit, stamp.date)};
}

DoctorCheck checkAuthentication(const base::Context& ctx, const auth::ActiveKey& active,
                                const api::Families* families) {
  const base::ShownCommand login("tamso auth login");
  const std::string relogin =
      "Run " + base::ShellCommandInText(login, '\'') + " to re-authenticate";
  if (!active.Status.ok()) {
    return {"Authentication", kError, "Not authenticated", active.Status.error().text()};
  }
  switch (active.Standing) {
    case api::SignInState::kExpired:
      return {"Authentication", kError, "Token expired", relogin};
    case api::SignInState::kUnchecked:
      break;
    default: {
      const std::string blank = auth::BlankKeyVariableSentence(active);
      return {"Authentication", kError, "Not authenticated",
              blank.empty() ? "Run 'tamso auth login' to authenticate" : blank};
    }
  }
  const auth::Credentials& creds = *active.Resolution.Credentials;
  const std::string source = "key from " + std::string(auth::Describe(active.Source));
  // The service says whether it takes the credentials; why its whole answer
  // did not arrive, none once it did.
  std::optional<base::Error> unanswered = base::Error("The credentials could not be read");
  // The identity the credentials hold, completed from the service's answer.
  std::string email = creds.Email;
  std::string user_id = creds.UserID;
  std::string org_id = creds.OrgID;
  if (families != nullptr) {
    auto [bounded, cancel] = base::WithTimeout(ctx, kHealthTimeout);
    auto who = families->account.ValidateAPIKey(bounded);
    cancel();
    if (who.ok()) {
      unanswered.reset();
      if (email.empty()) email = who->email;
      if (user_id.empty()) user_id = who->user_id;
      if (org_id.empty()) org_id = who->org_id;
    } else {
      unanswered = who.error();
    }
  }
  const api::SignInState standing =
      families != nullptr ? families->signIn.State() : api::SignInState::kUnchecked;
  if (standing == api::SignInState::kRejected) {
    return {"Authentication", kError, "Not authenticated: the service rejected these credentials",
            "The " + source + ". " + auth::RejectedKeyAdvice(active.Source)};
  }
  // A service that did not answer, or whose answer was cut, has not checked
  // them.
  if (standing != api::SignInState::kAccepted || unanswered) {
    DoctorCheck check{"Authentication", kError, "Could not check credentials",
                      unanswered ? unanswered->text() : "The service gave no answer"};
    check.nextStepLabel = "Test connectivity:";
    check.nextStepCommand = "tamso ping";
    return check;
  }
  DoctorCheck check{"Authentication", kOK, "Authenticated"};
  if (!email.empty()) {
    check.Message = fmt::format("Authenticated as {}", email);
  } else if (!user_id.empty()) {
    check.Message = fmt::format("Authenticated (user: {})", user_id);
  }
  check.Details = org_id.empty() ? "Key from " + std::string(auth::Describe(active.Source))
                                 : fmt::format("Organization: {}; {}", org_id, source);
  return check;
}

DoctorCheck checkAPIConnectivity(const base::Context& ctx, bool dev_mode) {
  const std::string base_url = config::GetBackendURL(dev_mode);
  const std::string shown_url = base::url::ShownAddress(base_url);
  healthProbe probe = probeHealth(ctx, base_url);
  DoctorCheck check{"API Connection"};
  if (probe.error) {
    check.Status = kError;
    if (!probe.built_ok) {
      check.Message = "Failed to create request";
      check.Details = probe.error->text();
    } else {
      check.Message = "Connection failed";
      check.Details = fmt::format("Could not reach {}: {}", shown_url, probe.error->text());
    }
    return check;
  }
  // Any other answer is a service the program cannot work with.
  if (probe.status != 200) {
    check.Status = kError;
    check.Message = fmt::format("Unexpected status: {}", probe.status);
    check.Details = fmt::format("Latency: {}ms", probe.latency_ms);
    return check;
  }
  check.Status = kOK;
  check.Message = fmt::format("Connected (latency: {}ms)", probe.latency_ms);
  if (config::HasURLOverride()) {
    check.Details = fmt::format("Using custom environment: {}", shown_url);
  } else if (dev_mode) {
    check.Details = fmt::format("Using development server: {}", shown_url);
  }
  return check;
}

std::pair<DoctorCheck, std::optional<localProject>> inspectProjectConfig(
    std::string_view change_directory, const ConfigSteps& steps) {
  DoctorCheck check{"Project Config"};
  auto wd = doctorWorkingDirectory();
  if (!wd.ok()) {
    check.Status = kError;
    check.Message = "Could not get current directory";
    check.Details = wd.error().text();
    return {check, std::nullopt};
  }
  auto project = resolveLocalProject(*wd);
  if (project.ok()) {
    check.Status = kOK;
    check.Message = fmt::format("Found at {}", project->ConfigPath);
    check.Details = fmt::format("Project ID: {}", project->Authored.Project.ID);
    if (int linked = config::CountLinkedTests(project->TestsDir); linked > 0) {
      check.Details += fmt::format(", {} test(s)", linked);
    }
    return {check, std::move(*project)};
  }

  const config::ConfigError* config_error = config::AsConfigError(project.error());
  const std::string code = config_error ? config_error->Code : "";
  if (code == "git_worktree_unavailable") {
    check.Status = kWarning;
    check.Message = "Not in a Git worktree";
    check.Details =
        "Run from the project directory or pass '-C <project-dir>'; for a new repository, run "
        "'git init', then 'tamso init -y'";
    return {check, std::nullopt};
  }
  if (code == "config_not_found") {
    check.Status = kWarning;
    auto roots = config::FindNestedProjectRoots(*wd);
    if (!roots.ok()) {
      check.Status = kError;
      check.Message = "Could not inspect nested projects";
      check.Details = roots.error().text();
    } else if (!roots->empty()) {
      check.Message = "Nested project selection required";
      std::vector<std::string> lines;
      for (const std::string& root : *roots) {
        base::ShownCommand line = cliRecoveryCommandInDirectory(root, {"doctor"});
        lines.push_back(line.Shown());
        check.nextSteps.push_back({"Check project:", line});
      }
      check.Details = "Choose a configured project: " + base::text::Join(lines, " or ");
    } else {
      base::ShownCommand restore =
          cliRecoveryCommandInDirectory(change_directory, {"config", "pull"});
      base::ShownCommand create = cliRecoveryCommandInDirectory(change_directory, {"init", "-y"});
      check.Message = "No project configuration";
      check.Details = fmt::format("Run {} to restore an existing project, or {} to create one",
                                  base::ShellCommandInText(restore, '"'),
                                  base::ShellCommandInText(create, '"'));
      check.nextSteps = {{"Restore project:", restore}, {"Create project:", create}};
    }
    return {check, std::nullopt};
  }

  check.Status = kError;
  check.Message = "Invalid project configuration";
  check.Details = actionableLocalConfigError(project.error(), change_directory, steps).text();
  if (code == "legacy_config_requires_migration" || code == "mixed_config_formats") {
    check.nextStepLabel = "Preview migration:";
    check.nextStepCommand =
        cliRecoveryCommandInDirectory(change_directory, {"config", "migrate", "--check"});
  }
  return {check, std::nullopt};
}

DoctorCheck checkBuildSystem() {
  DoctorCheck check{"Build System"};
  auto wd = doctorWorkingDirectory();
  if (!wd.ok()) {
    check.Status = kWarning;
    check.Message = "Could not detect";
    check.Details = wd.error().text();
    return check;
  }
  auto detected = build::Detect(*wd);
  if (!detected.ok() || detected->System == build::BuildSystem::SystemUnknown) {
    check.Status = kWarning;
    check.Message = "Not detected";
    check.Details = "Configure build settings in .tamso/config.yaml";
    return check;
  }
  check.Status = kOK;
  check.Message = fmt::format("Detected: {}", build::String(detected->System));
  if (!detected->Command.empty()) check.Details = fmt::format("Command: {}", detected->Command);

  const bool bazel = detected->System == build::BuildSystem::SystemBazel;
  if (bazel || detected->System == build::BuildSystem::SystemKMP) {
    bool any_command = false;
    if (detected->Platforms) {
      for (const auto& [key, platform] : *detected->Platforms) {
        if (!base::text::TrimSpace(platform.Command).empty()) any_command = true;
      }
    }
    if (!any_command) {
      check.Status = kWarning;
      check.Details =
          bazel ? "Bazel workspace detected but a platform-oriented build.framework and named "
                  "build.profiles recipe need manual configuration in .tamso/config.yaml"
                : "KMP layout detected but platform-oriented native build.profiles recipes need "
                  "configuration in .tamso/config.yaml";
    }
  }
  return check;
}

DoctorCheck checkSyncStatus(const base::Context& ctx, const localProject* project,
                            const api::TestsService* tests_service) {
  DoctorCheck check{"Sync Status"};
  if (!project) {
    check.Status = kWarning;
    check.Message = "Project context unavailable";
    return check;
  }
  auto tests = config::LoadLocalTests(project->TestsDir);
  if (!tests.ok()) {
    check.Status = kWarning;
    check.Message = "Could not read local tests";
    check.Details = tests.error().text();
    return check;
  }
  std::map<std::string, std::string> linked;  // alias -> remote id
  for (const auto& [alias, test] : *tests) {
    if (!base::text::TrimSpace(test.Meta.RemoteID).empty()) linked[alias] = test.Meta.RemoteID;
  }
  if (linked.empty()) {
    check.Status = kOK;
    check.Message = "No linked local tests";
    return check;
  }
  if (!tests_service) {
    check.Status = kOK;
    check.Message = fmt::format("{} linked local test(s)", linked.size());
    check.Details = "Remote verification skipped because authentication is unavailable";
    return check;
  }
  auto remote = tests_service->ListAllOrgTests(ctx, 200);
  if (!remote.ok()) {
    check.Status = kWarning;
    check.Message = "Could not verify linked tests";
    check.Details = remote.error().text();
    return check;
  }
  std::set<std::string> known;
  for (const auto& test : *remote)
    known.insert(test.id);
  std::vector<std::string> issues;
  for (const auto& [alias, id] : linked) {
    if (known.count(id)) continue;
    issues.push_back(fmt::format("Test '{}' ({}...) not found on server", alias, id.substr(0, 8)));
  }
  if (issues.empty()) {
    check.Status = kOK;
    check.Message = fmt::format("{} linked local test(s) verified", linked.size());
    return check;
  }
  check.Status = kWarning;
  check.Message = fmt::format("{} sync issue(s) detected", issues.size());
  check.Details = base::text::Join(issues, "\n    ") + "\n    Run 'tamso sync' to reconcile";
  return check;
}

int countDoctorChecks(const std::vector<DoctorCheck>& checks, std::string_view status) {
  int n = 0;
  for (const auto& check : checks) {
    if (check.Status == status) ++n;
  }
  return n;
}

void printDoctorResults(const std::vector<DoctorCheck>& checks, int issues, bool healthy) {
  // Straight to standard output, so the lines show also in quiet mode.
  std::string lines;
  for (const auto& check : checks) {
    lines +=
        fmt::format("  {} {:<16} {}\n", statusIcon(check.Status), check.Name + ":", check.Message);
    if (!check.Details.empty())
      lines += fmt::format("    {}\n", ui::DimStyle.Render(check.Details));
  }
  ui::PrintStyledPlain(lines);

  ui::Println();
  if (issues <= 0) {
    ui::PrintSuccess("All checks passed");
  } else {
    ui::PrintWarning("{} issue(s) found", issues);
  }

  std::vector<ui::NextStep> steps;
  // A step two checks suggest is offered once.
  auto suggest = [&steps](std::string label, base::ShownCommand command) {
    for (const ui::NextStep& step : steps) {
      if (step.Command.Line() == command.Line()) return;
    }
    steps.push_back({std::move(label), std::move(command)});
  };
  for (const auto& check : checks) {
    if (check.Name == "Authentication" && check.Status == kError) {
      if (!check.nextStepCommand.Empty()) {
        suggest(check.nextStepLabel, check.nextStepCommand);
      } else {
        suggest("Authenticate:", "tamso auth login");
      }
    } else if (check.Name == "Project Config" &&
               (check.Status == kError || check.Status == kWarning)) {
      if (!check.nextSteps.empty()) {
        steps.insert(steps.end(), check.nextSteps.begin(), check.nextSteps.end());
      } else if (!check.nextStepCommand.Empty()) {
        steps.push_back({check.nextStepLabel, check.nextStepCommand});
      } else {
        steps.push_back({"Initialize project:", "tamso init"});
      }
    } else if (check.Name == "API Connection" && check.Status == kError) {
      suggest("Test connectivity:", "tamso ping");
    }
  }
  if (healthy && steps.empty()) steps.push_back({"Run a test:", "tamso test run <name>"});
  ui::PrintNextSteps(steps);
}

std::unique_ptr<cli::Command> newDoctorCmd() {
  auto opts = std::make_shared<doctorOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "doctor",
      .short_help = "Check CLI health and connectivity",
      .long_help = "Check CLI health and connectivity.\n\n"
                   "Runs these checks:\n"
                   "  - Version: the CLI build\n"
                   "  - Authentication: stored or environment credentials\n"
                   "  - API Connection: reachability of the Tamso API\n"
                   "  - Project Config: .tamso/config.yaml of this project\n"
                   "  - Build System: the detected mobile build system\n"
                   "  - Sync Status: local tests linked to the server\n\n"
                   "Prints one line per check, or a JSON document with --json.",
      .example = "  tamso doctor\n  tamso doctor --json",
      .run = withOptions(opts, runDoctor),
  });
  cmd->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  return cmd;
}

std::unique_ptr<cli::Command> newPingCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "ping",
      .short_help = "Test API connectivity",
      .long_help = "Test API connectivity.\n\n"
                   "Performs a simple health check against the Tamso API and reports the "
                   "response time.",
      .example = "  tamso ping\n  tamso ping --dev",
      .run = runPing,
  });
}

}  // namespace tamso::cmd
