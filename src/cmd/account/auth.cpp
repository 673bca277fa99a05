// The `auth` command group: login (device approval, API key, loopback
// browser), logout, status, billing and persist-cloud-env.
#include "auth/auth.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "api/account.h"
#include "api/account_service.h"
#include "api/errors.h"
#include "api/records.h"
#include "auth/active_key.h"
#include "base/chan.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "cmd/account/auth.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/kit/services.h"
#include "cmd/org_binding/org_binding.h"
#include "cmd/test_files/sync_project_files.h"
#include "config/base_urls.h"
#include "config/config_error.h"
#include "config/local_tests.h"
#include "config/project_context.h"
#include "platform/signal/ends.h"
#include "platform/signal/signal.h"
#include "ui/layout.h"
#include "ui/output.h"
#include "ui/prompt.h"
#include "ui/terminal_text.h"

namespace tamso::cmd {

namespace {

// The flags of `auth login`; whether --api-key was given counts too.
struct loginOptions {
  // Holds the word "prompt" when the flag came without a value, and is empty both without the flag
  // and for --api-key= with nothing after it.
  std::string api_key;
  bool browser = false;
};

// Bounds each call that checks a key during login, including the check of a login stored earlier.
// The wait for the browser is bounded separately by kBrowserLoginTimeout.
constexpr auto kValidateTimeout = std::chrono::seconds(30);
constexpr auto kStatusLookupTimeout = std::chrono::seconds(10);
constexpr auto kRemoteCallTimeout = std::chrono::seconds(15);
constexpr auto kBrowserLoginTimeout = std::chrono::seconds(300);
// Passed to the credential store for an interactive result that is not saved as an API key with an
// ID; the save of such a key takes no lifetime.
constexpr auto kBrowserTokenLifetime = std::chrono::minutes(30);

// Runs call to its end on the calling thread and cancels the context right after, whether or not
// the limit was reached. The result is taken by value before that, so call must not leave work
// behind that still needs ctx.
template <class F>
auto withTimeout(const base::Context& parent, base::Duration timeout, F&& call) {
  auto [ctx, cancel] = base::WithTimeout(parent, timeout);
  auto result = call(ctx);
  cancel();
  return result;
}

// The account family of the command's services for a credential, in that
// mode.
std::shared_ptr<const api::AccountService> accountFor(const cli::Command& cmd,
                                                      const api::Credential& key, bool dev_mode) {
  // The account service is reached through families, so the owning pointer is handed over together
  // with it; a plain pointer to the service would say nothing about how long its owner lives.
  std::shared_ptr<const api::Families> families = services(cmd).serviceFamiliesFor(key, dev_mode);
  return familyOf(families, families->account);
}

// The service's answer about a key, and where the key stands after it.
struct checkedIdentity {
  // Holds the error when the call failed, for example at the time limit; standing is filled in
  // either way.
  base::Result<api::ValidateAPIKeyResponse> who;
  api::SignInState standing = api::SignInState::kUnchecked;
};

checkedIdentity checkIdentity(const cli::Command& cmd, const api::Credential& key, bool dev_mode,
                              base::Duration limit) {
  // One families object makes the call and afterwards gives the standing, in that order, so that
  // the state read at the end can take the answer into account. A failed call does not end this
  // function early: the caller finds the error in who.
  std::shared_ptr<const api::Families> families = services(cmd).serviceFamiliesFor(key, dev_mode);
  auto who = withTimeout(cmd.Context(), limit, [&](const base::Context& ctx) {
    return families->account.ValidateAPIKey(ctx);
  });
  return {std::move(who), families->signIn.State()};
}

constexpr char kCredentialsSaved[] = "Credentials saved to ~/.tamso/credentials.json";

// Whether TAMSO_API_KEY counts: a login beside it becomes the local
// override.
bool envAPIKeyCounts(const auth::Manager& manager) {
  return manager.EnvironmentAPIKey().has_value();
}

// An error that carries no APIError, such as one met before the service answered, matches no
// status. Callers then treat it as a general failure and not as a refused key.
bool isStatus(const base::Error& err, int status) {
  const api::APIError* api_error = base::As<api::APIError>(err);
  return api_error && api_error->StatusCode == status;
}

// Picks the hints by the state of the project found from the working directory: one with tests
// gets a run of its first alias, one without gets build and create, and a ConfigError is matched
// by its code. Any other error adds no step. With --json nothing is printed at all.
void printAuthNextSteps(const RootFlags& root) {
  if (root.json) return;
  std::error_code ec;
  std::filesystem::path wd = std::filesystem::current_path(ec);
  // The login is complete by now, so a working directory that cannot be read costs the hints and
  // nothing else.
  if (ec) return;

  std::vector<ui::NextStep> steps;
  auto project = resolveSyncProjectFiles(wd.string());
  if (project.ok()) {
    std::vector<std::string> aliases = config::ListLocalTestAliases(project->TestsDir);
    if (!aliases.empty()) {
      steps.push_back(
          {"Run a test:", base::ShownCommand::Of("tamso", "test", "run", aliases.front())});
    } else {
      steps.push_back({"Build and upload:", "tamso build"});
      steps.push_back({"Create a test:", "tamso test create <name>"});
    }
  } else if (const config::ConfigError* e = config::AsConfigError(project.error())) {
    // This case has two ways out, so both are offered: pull the configuration of a project that
    // exists already, or start a new one.
    if (e->Code == "config_not_found") {
      steps.push_back({"Restore existing project:", cliRecoveryCommand(root, {"config", "pull"})});
      steps.push_back({"Or initialize a new project:", cliRecoveryCommand(root, {"init", "-y"})});
    } else if (e->Code == "mixed_config_formats" || e->Code == "legacy_config_requires_migration") {
      steps.push_back({"Migrate configuration:", cliRecoveryCommand(root, {"config", "migrate"})});
    } else if (e->Code == "git_worktree_unavailable") {
      // Two commands in one step, git's init first and then the CLI's own, so that the repository
      // exists when the second one runs.
      steps.push_back(
          {"Initialize this repository:", gitRecoveryCommand(wd.string(), {"init"})
                                              .AndThen(cliRecoveryCommand(root, {"init", "-y"}))});
    } else {
      // Codes not named above end here, so a new ConfigError code gets the validate hint until it
      // has a branch of its own.
      steps.push_back({"Repair configuration:", cliRecoveryCommand(root, {"config", "validate"})});
    }
  }
  ui::PrintNextSteps(steps);
}

void printAuthenticated(const std::string& email, const std::string& org_id) {
  ui::Println();
  if (!email.empty()) {
    ui::PrintSuccess("Successfully authenticated as {}", email);
  } else {
    ui::PrintSuccess("Successfully authenticated!");
  }
  if (!org_id.empty()) ui::PrintInfo("Organization: {}", org_id);
}

// The organisation check and the next steps of a completed login.
void afterLogin(const cli::Command& cmd, bool dev_mode) {
  // Both login paths come here last, after the credentials are stored and the success is printed.
  // Nothing is returned, so neither the organisation warning nor the hints can turn a finished
  // login into a failure.
  warnIfOrgMismatchAfterLogin(cmd.Context(), cmd.Name(), dev_mode);
  printAuthNextSteps(rootFlags(cmd));
}

// Gets a key, lets the service accept it, and only then stores it with the identity from the
// answer, so a mistyped key does not replace credentials stored before. Most failures are both
// printed and returned: the printed lines carry the advice, the returned error the short reason.
base::Status loginWithAPIKey(cli::Command& cmd, const auth::Manager& manager, bool dev_mode,
                             std::string key) {
  ui::PrintInfo("Authenticate with API Key");
  ui::Println();
  if (dev_mode) ui::PrintInfo("Using local development server");

  // The flag without a value arrives as the word "prompt" (NoOptDefault in newLoginCmd), and
  // --api-key= arrives empty; both lead to the question. With --api-key=abc the block is skipped
  // and abc is used as given, without the trimming a typed answer gets.
  if (key.empty() || key == "prompt") {
    // Where nobody can answer, or the input ends first, no key was given:
    // said as an empty key, with how to give one.
    auto answer = ui::PromptSecret("Enter your API key:",
                                   "give the key as the flag's value (tamso auth login "
                                   "--api-key=<key>), or set TAMSO_API_KEY");
    // An unanswered question falls through to the empty-key message below; a different failure of
    // the prompt is returned as it is.
    if (!answer.ok() && !base::As<ui::UnansweredQuestion>(answer.error())) return answer.error();
    key = answer.ok() ? base::text::Trimmed(*answer) : "";
  }
  if (key.empty()) {
    ui::PrintError("API key cannot be empty");
    ui::PrintInfo(
        "Give it as the flag's value (tamso auth login --api-key=<key>), or set TAMSO_API_KEY, "
        "which every command reads without a login");
    return base::Error("API key cannot be empty");
  }

  ui::PrintInfo("Validating API key...");
  std::shared_ptr<const api::AccountService> account =
      accountFor(cmd, api::Credential{key}, dev_mode);
  auto who = withTimeout(cmd.Context(), kValidateTimeout,
                         [&](const base::Context& ctx) { return account->ValidateAPIKey(ctx); });
  if (!who.ok()) {
    // A 401 is the service's verdict on the key itself. A timeout or another status says nothing
    // about the key, so it gets the general message with its reason.
    if (isStatus(who.error(), 401)) {
      ui::PrintError("Invalid API key");
      // The production web app unless TAMSO_APP_URL names another; never
      // the --dev one.
      ui::PrintInfo("Get your API key from {}/settings/api-keys", config::GetAppURL(false));
      return base::Error("invalid API key");
    }
    ui::PrintError("Failed to validate API key: {}", who.error().text());
    return who.error();
  }

  // The identity is stored beside the key, which lets runStatus show it even when the service does
  // not answer.
  if (base::Status st = manager.SaveAPIKeyCredentials(key, who->email, who->org_id, who->user_id);
      !st.ok()) {
    ui::PrintError("Failed to save credentials: {}", st.error().text());
    return st;
  }
  // Beside TAMSO_API_KEY the key entered here is the one local commands use,
  // or signing in again would not replace a key the service rejects.
  const bool env_key = envAPIKeyCounts(manager);
  // Read once, so that setting the override and printing the notice further down rest on the same
  // answer. A failed override only warns, because the credentials are stored by now.
  if (env_key) {
    if (base::Status st = manager.SetLocalAuthOverride(); !st.ok()) {
      ui::PrintWarning("Could not persist local auth override: {}", st.error().text());
    }
  }
  printAuthenticated(who->email, who->org_id);
  if (env_key) {
    ui::PrintDim("  API key login is now active (overriding TAMSO_API_KEY for local commands)");
  }
  ui::PrintInfo(kCredentialsSaved);
  afterLogin(cmd, dev_mode);
  return base::Ok();
}

// The common end of the browser and device flows: the token is checked with the service, stored,
// completed with the service's identity, tested for expiry, and finally put ahead of
// TAMSO_API_KEY. Up to and including the first save a failure ends the login; later trouble with
// the store just warns.
base::Status completeInteractiveLogin(cli::Command& cmd, const auth::Manager& manager,
                                      bool dev_mode, const auth::BrowserAuthResult& result) {
  ui::PrintInfo("Validating credentials...");
  std::shared_ptr<const api::AccountService> account =
      accountFor(cmd, api::Credential{result.Token}, dev_mode);
  auto who = withTimeout(cmd.Context(), kValidateTimeout,
                         [&](const base::Context& ctx) { return account->ValidateAPIKey(ctx); });
  if (!who.ok()) {
    if (isStatus(who.error(), 401)) {
      ui::PrintError("Authentication token is invalid");
      return base::Error("invalid authentication token");
    }
    ui::PrintError("Failed to validate credentials: {}", who.error().text());
    return who.error();
  }

  // The API key form needs both the method and a key ID. The ID matters at logout: runLogout asks
  // the service to revoke a key only if the stored credentials have one. A result without it is
  // saved as a token with kBrowserTokenLifetime.
  base::Status saved = result.AuthMethod == auth::kAuthMethodAPIKey && !result.APIKeyID.empty()
                           ? manager.SaveBrowserAPIKeyCredentials(result, result.APIKeyID)
                           : manager.SaveBrowserCredentials(result, kBrowserTokenLifetime);
  if (!saved.ok()) {
    ui::PrintError("Failed to save credentials: {}", saved.error().text());
    return saved;
  }

  // Complete the stored identity from the service's answer.
  auto stored = manager.GetFileCredentials();
  // A successful read may still hold no credentials. That is not reported, and then there is
  // nothing to complete and no expiry to test.
  if (!stored.ok()) {
    ui::PrintWarning("Could not enrich credentials with user info: {}", stored.error().text());
  } else if (stored->has_value()) {
    auth::Credentials creds = **stored;
    bool changed = false;
    // Takes over a value only if it is not empty and differs. With "o1" stored, an answer of "o2"
    // replaces it and marks a change, while an empty answer keeps "o1". Without a change the store
    // is not written a second time.
    auto fill = [&](std::string& field, const std::string& value) {
      if (!value.empty() && value != field) {
        field = value;
        changed = true;
      }
    };
    fill(creds.Email, who->email);
    fill(creds.OrgID, who->org_id);
    fill(creds.UserID, who->user_id);
    if (changed) {
      if (base::Status st = manager.SaveCredentials(creds); !st.ok()) {
        ui::PrintWarning("Could not save enriched credentials: {}", st.error().text());
      }
    }
    // A token that has already expired by this computer's clock is no
    // sign-in: no command could use it.
    if (creds.IsExpired()) {
      // The return comes before SetLocalAuthOverride, so an expired sign-in is not put ahead of a
      // TAMSO_API_KEY that may still work.
      ui::PrintError("The sign-in has already expired by this computer's clock");
      ui::PrintInfo("Check the system clock, then run 'tamso auth login' again");
      return base::Error("the sign-in has already expired");
    }
  }

  const bool env_key = envAPIKeyCounts(manager);
  if (env_key) {
    if (base::Status st = manager.SetLocalAuthOverride(); !st.ok()) {
      ui::PrintWarning("Could not persist local auth override: {}", st.error().text());
    }
  }

  printAuthenticated(who->email, who->org_id);
  if (env_key) {
    ui::PrintDim("  Browser login is now active (overriding TAMSO_API_KEY for local commands)");
  }
  ui::PrintInfo(kCredentialsSaved);
  afterLogin(cmd, dev_mode);
  return base::Ok();
}

// While it lives, an end of the front end (Ctrl+C, SIGTERM, a hang-up, a
// lost output) cancels its context instead of ending the program, so that a
// login's wait ends as a cancelled login.
class interruptibleWait {
 public:
  // The context, its cancel function and the signal subscription are in place before the thread
  // starts, because the watcher uses them at once. It waits a single time: either a signal arrives
  // and cancels the context, or the context ends first, and the thread is done.
  explicit interruptibleWait(const base::Context& parent) {
    auto [ctx, cancel] = base::WithCancel(parent);
    ctx_ = std::move(ctx);
    cancel_ = std::move(cancel);
    platform::signal::NotifyEnds(signals_);
    watcher_ = std::thread([this] {
      base::Selector sel;
      sel.OnRecv<int>(signals_, [this](std::optional<int>) { cancel_(); });
      (void)sel.Wait(ctx_);
    });
  }
  // The order matters. Stop ends the delivery to signals_, cancel_ wakes a watcher that has seen
  // no signal, and join waits for it to finish; without the cancel, the join could block for good
  // after a login that ended normally. When a signal did arrive, cancel_ runs a second time here,
  // so it has to bear repeated calls.
  ~interruptibleWait() {
    platform::signal::Stop(signals_);
    cancel_();
    watcher_.join();
  }
  // The watcher thread captures this, so the object must stay where it was built. Declaring the
  // copy operations rules out implicit moves as well.
  interruptibleWait(const interruptibleWait&) = delete;
  interruptibleWait& operator=(const interruptibleWait&) = delete;

  const base::Context& context() const { return ctx_; }

 private:
  base::Chan<int> signals_{2};
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::thread watcher_;
};

base::Status loginWithBrowser(cli::Command& cmd, const auth::Manager& manager, bool dev_mode) {
  ui::PrintInfo("Opening browser to authenticate...");
  ui::Println();
  const std::string app_url = config::GetAppURL(dev_mode);
  if (dev_mode) ui::PrintInfo("Using local development server: {}", app_url);

  // The login request carries this ID, so a failure to read or create it ends the login before
  // Authenticate is called.
  auto instance_id = manager.GetOrCreateClientInstanceID();
  if (!instance_id.ok()) {
    ui::PrintError("Failed to prepare local CLI identity: {}", instance_id.error().text());
    return instance_id.error();
  }
  auth::BrowserAuth login = auth::NewBrowserAuth({.AppURL = app_url,
                                                  .Timeout = kBrowserLoginTimeout,
                                                  .ClientInstanceID = *instance_id,
                                                  .DeviceLabel = auth::CurrentDeviceLabel()});
  // The lambda limits the life of wait to the call of Authenticate. Once it returns, the signals
  // are released and the watcher is joined, so a Ctrl+C during the validation that follows is no
  // longer turned into a cancelled wait.
  auto result = [&] {
    interruptibleWait wait(cmd.Context());
    ui::PrintInfo("Waiting for authentication (press Ctrl+C to cancel)...");
    return login.Authenticate(wait.context());
  }();
  if (!result.ok()) {
    ui::PrintError("Authentication failed: {}", result.error().text());
    ui::Println();
    ui::PrintInfo("If browser didn't open, try: tamso auth login --api-key");
    return result.error();
  }
  return completeInteractiveLogin(cmd, manager, dev_mode, *result);
}

// Registers a request with the backend, shows its address and code, and waits for the outcome.
// Unlike loginWithBrowser, it hands the command's own context to the wait and sets no time limit
// here.
base::Status loginWithDeviceApproval(cli::Command& cmd, const auth::Manager& manager,
                                     bool dev_mode) {
  const std::string backend = config::GetBackendURL(dev_mode);
  if (dev_mode) {
    ui::PrintInfo("Using local development server: {}", base::url::ShownAddress(backend));
  }

  auto instance_id = manager.GetOrCreateClientInstanceID();
  if (!instance_id.ok()) {
    ui::PrintError("Failed to prepare local CLI identity: {}", instance_id.error().text());
    return instance_id.error();
  }
  auth::DeviceAuth login = auth::NewDeviceAuth({.BackendURL = backend,
                                                .ClientInstanceID = *instance_id,
                                                .DeviceLabel = auth::CurrentDeviceLabel(),
                                                .ClientSource = auth::ClientSourceFromEnv()});
  // If this fails there is no address or code to show yet, so the hint points to the API key
  // login, which needs no approval.
  auto created = login.CreateAuthorization(cmd.Context());
  if (!created.ok()) {
    ui::PrintError("Could not start authorization: {}", created.error().text());
    ui::Println();
    ui::PrintInfo("For an unattended machine, use: tamso auth login --api-key");
    return created.error();
  }

  // The address as the screen shows it, on one line without terminal
  // controls. Only a well-formed web address is opened, which has none of
  // them, so the browser gets exactly what the screen shows.
  const std::string& address = created->VerificationUriComplete;
  const std::string shown = base::url::ShownAddress(ui::StripToOneLine(address));
  // This one result decides both the wording and whether a browser is started. A refused address
  // does not end the login: it is still shown, with a warning, and the wait for approval goes on,
  // so the user can decide about it.
  const base::Status openable =
      auth::CheckVerificationAddress(address, backend, config::GetAppURL(dev_mode));
  if (openable.ok()) {
    ui::PrintInfo("Open this URL to approve, then confirm the code below:");
  } else {
    ui::PrintWarning("The approval address from the service is not opened: {}",
                     openable.error().text());
    ui::PrintInfo("Check it before you open it yourself, then confirm the code below:");
  }
  ui::Println();
  ui::PrintInfo("  {}", shown);
  ui::PrintInfo("  Code: {}", created->UserCode);
  ui::Println();
  // The address is on screen, so a browser that does not open is no failure.
  if (openable.ok()) (void)ui::OpenBrowser(shown);
  ui::PrintInfo("Waiting for approval (press Ctrl+C to cancel)...");

  auto result = login.WaitForApproval(cmd.Context(), *created);
  if (!result.ok()) {
    // A denied and an expired request are ordinary ends of the wait and get words of their own;
    // other errors are printed with their text. The error itself is returned unchanged in each
    // case.
    if (base::Is(result.error(), auth::ErrDeviceAuthorizationDenied())) {
      ui::PrintError("The request was denied");
    } else if (base::Is(result.error(), auth::ErrDeviceAuthorizationExpired())) {
      ui::PrintError("The request expired before it was approved");
      ui::PrintInfo("Run 'tamso auth login' again to start a new one");
    } else {
      ui::PrintError("Authentication failed: {}", result.error().text());
    }
    return result.error();
  }
  return completeInteractiveLogin(cmd, manager, dev_mode, *result);
}

// Whether the service rejects the token in force: a stored login it no
// longer accepts. Any other outcome (accepted, not reached) is not.
bool storedLoginRejected(const cli::Command& cmd, const auth::ActiveKey& active, bool dev_mode) {
  // Without a key there is nothing to ask about and no call is made. If the service cannot be
  // reached the answer is false as well, so runLogin then keeps the stored login instead of
  // starting a new one.
  if (active.Key.empty()) return false;
  return checkIdentity(cmd, active.credential(), dev_mode, kValidateTimeout).standing ==
         api::SignInState::kRejected;
}

// Settles first whether a login is needed and then which kind. A stored login that is not rejected
// ends the command with success and a hint to log out; a rejected one, a key from the environment
// or no key at all goes on. --api-key wins over --browser when both are given, and device approval
// is the default.
base::Status runLogin(cli::Command& cmd, const std::vector<std::string>& args,
                      const loginOptions& opts) {
  // Nothing reads an argument: a key written after a blank ("--api-key KEY")
  // must not be dropped in silence, nor shown.
  if (!args.empty()) {
    return base::Error(
        "tamso auth login takes no arguments; to give an API key, write it after an equals "
        "sign: tamso auth login --api-key=<key>");
  }
  ui::PrintBanner(resolvedVersion());
  // Changed is needed because the text alone cannot tell --api-key= from a command line without
  // the flag; the first must still lead to the API key login and its question.
  const bool api_key_given = cmd.Changed("api-key");
  const std::string& api_key = opts.api_key;
  const bool browser = opts.browser;
  const bool dev_mode = rootFlags(cmd).dev;

  auth::Manager manager = TAMSO_TRY(auth::NewManager());
  const auth::ActiveKey active = auth::ResolveActiveKey(manager);
  if (!active.Key.empty()) {
    // Dereferenced without a test, which relies on ResolveActiveKey giving credentials whenever it
    // gives a key that is not empty.
    const auth::Credentials& creds = *active.Resolution.Credentials;
    // A key from the environment does not stop the login and is not checked with the service: the
    // new credentials are stored beside it and made the local override. A key from another source
    // ends the command here unless the service rejects it.
    if (active.Source != auth::KeySource::kEnvironment) {
      // A stored login that the service refuses is what the 401 hint of
      // every command sends here for: sign in again in its place.
      if (!storedLoginRejected(cmd, active, dev_mode)) {
        ui::PrintWarning("Already authenticated as {}", creds.GetDisplayName());
        ui::PrintInfo("Run 'tamso auth logout' first to re-authenticate");
        return base::Ok();
      }
      ui::PrintWarning("The service no longer accepts the stored credentials of {}",
                       creds.GetDisplayName());
      ui::PrintDim("Signing in again replaces them");
      ui::Println();
    } else {
      ui::PrintWarning("TAMSO_API_KEY env var is set");
      ui::PrintDim(api_key_given
                       ? "The key given here will override it for local interactive commands"
                       : "Browser login will override it for local interactive commands");
      ui::Println();
    }
  }

  if (api_key_given) return loginWithAPIKey(cmd, manager, dev_mode, api_key);
  if (browser) return loginWithBrowser(cmd, manager, dev_mode);
  return loginWithDeviceApproval(cmd, manager, dev_mode);
}

// The order is fixed: copy the stored credentials, clear the local state, then revoke the key at
// the service. Clearing takes away what the revocation needs, so the copy comes first, and
// clearing before the remote call means that a service that does not answer cannot keep the user
// signed in here.
base::Status runLogout(cli::Command& cmd, const std::vector<std::string>&) {
  const bool dev_mode = rootFlags(cmd).dev;
  auth::Manager manager = TAMSO_TRY(auth::NewManager());
  std::optional<auth::Credentials> old;
  // A store that cannot be read leaves old empty. The clearing still goes ahead, and just the
  // revocation is left out.
  if (auto stored = manager.GetFileCredentials(); stored.ok()) old = *stored;

  if (base::Status st = manager.ClearAuthenticationState(); !st.ok()) {
    ui::PrintError("Failed to clear authentication state: {}", st.error().text());
    return st;
  }

  // The service is asked to revoke only the key of an interactive login, and both parts are needed
  // for it: the key to sign in with and the ID to name what is revoked.
  if (old && auth::IsInteractiveLoginAuthMethod(old->AuthMethod) && !old->APIKeyID.empty() &&
      !old->APIKey.empty()) {
    std::shared_ptr<const api::AccountService> account =
        accountFor(cmd, api::Credential{old->APIKey}, dev_mode);
    base::Status revoked = withTimeout(
        cmd.Context(), kRemoteCallTimeout,
        [&](const base::Context& ctx) { return account->RevokeCLIAPIKey(ctx, old->APIKeyID); });
    // After 401 or 404 the key is not accepted or not known any more, which is what a logout is
    // after, so both pass in silence. Another failure warns, and the command still succeeds
    // because the local credentials are gone.
    if (!revoked.ok() && !isStatus(revoked.error(), 401) && !isStatus(revoked.error(), 404)) {
      ui::PrintWarning("Could not revoke browser auth key remotely: {}", revoked.error().text());
    }
  }

  ui::PrintSuccess("Cleared stored credentials");
  // A process cannot unset a variable in the shell that started it, so this last step is left to
  // the user.
  if (envAPIKeyCounts(manager)) {
    ui::PrintWarning("TAMSO_API_KEY env var is still set — it will continue to authenticate.");
    ui::PrintInfo("To fully log out: unset TAMSO_API_KEY");
  }
  return base::Ok();
}

// What `auth status --json` prints, its keys in alphabetical order.
struct authStatusOutput {
  std::optional<std::string> app_url;  // while TAMSO_APP_URL is set
  std::string auth_method;
  bool authenticated = false;
  std::optional<std::string> backend_url;  // while TAMSO_BACKEND_URL is set
  std::string email;
  // Why the credential store could not be read, and what to do.
  std::string error;
  std::optional<bool> expired;
  // null for a key that never expires; absent when nothing is known
  std::optional<std::optional<int64_t>> expires_in_seconds;
  // Where the key came from: "environment", "local_override", "cloud_context"
  // or "stored_login".
  std::string key_source;
  std::string org_id;
  std::string org_name;
  std::string user_id;
};
TAMSO_JSON_RECORD(authStatusOutput) {
  field("app_url", &Self::app_url, kOptional);
  field("auth_method", &Self::auth_method, kOmitEmpty);
  // Has no option, so it is written even when false. With nobody signed in the other members are
  // empty or unset, and this one is what remains of the document.
  field("authenticated", &Self::authenticated);
  field("backend_url", &Self::backend_url, kOptional);
  field("email", &Self::email, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
  field("expired", &Self::expired, kOptional);
  field("expires_in_seconds", &Self::expires_in_seconds, kOptional);
  field("key_source", &Self::key_source, kOmitEmpty);
  field("org_id", &Self::org_id, kOmitEmpty);
  field("org_name", &Self::org_name, kOmitEmpty);
  field("user_id", &Self::user_id, kOmitEmpty);
}

// Not being signed in is an answer here and no failure: those paths return Ok, and an error can
// come only from encoding the JSON document. The local state is settled first, and the service is
// asked just about a key whose standing is still kUnchecked.
base::Status runStatus(cli::Command& cmd, const std::vector<std::string>&) {
  const RootFlags root = rootFlags(cmd);
  const bool json = root.json;
  const bool dev_mode = root.dev;

  // The document is encoded completely before any of it is written, so a failed encoding leaves no
  // partial JSON on the output.
  auto write = [&](const authStatusOutput& doc) -> base::Status {
    auto text = base::json::Encode(doc, base::json::kIndented);
    if (!text.ok()) return text.error();
    cmd.DocumentOut() << *text << std::flush;
    return base::Ok();
  };

  const auth::ActiveKey key = auth::ResolveActiveKey();
  const std::optional<auth::Credentials>& creds = key.Resolution.Credentials;
  api::SignInState standing = key.Standing;
  // Tested before the standing, so that a store that could not be read is reported with its reason
  // and not as a plain absence of a login.
  if (!key.Status.ok()) {
    // The store could not be read: why, and what to do.
    if (json) return write(authStatusOutput{.error = key.Status.error().text()});
    ui::PrintWarning("Not authenticated: {}", key.Status.error().text());
    return base::Ok();
  }
  if (standing == api::SignInState::kNone) {
    if (json) return write(authStatusOutput{});
    ui::PrintWarning("Not authenticated");
    // When there is such a sentence it takes the place of the login hint, since the variable is
    // then what the user has to look at.
    if (std::string blank = auth::BlankKeyVariableSentence(key); !blank.empty()) {
      ui::PrintInfo("{}", blank);
      return base::Ok();
    }
    ui::PrintInfo("Run 'tamso auth login' to authenticate");
    return base::Ok();
  }

  // creds is an optional read without a test from here on. That relies on the returns above having
  // dealt with the cases that have no credentials.
  std::string email = creds->Email;
  std::string org_id = creds->OrgID;
  std::string user_id = creds->UserID;
  std::string org_name;
  // An expired token is not sent; the service says where any other stands.
  if (standing == api::SignInState::kUnchecked) {
    checkedIdentity checked = checkIdentity(cmd, key.credential(), dev_mode, kStatusLookupTimeout);
    standing = checked.standing;
    if (checked.who.ok()) {
      // The stored email and user ID win over the answer, but the answer wins for the
      // organisation: with "o1" stored and "o2" answered, "o2" is shown, and an empty answer keeps
      // "o1". The organisation's name comes from the answer alone, so it is absent when the lookup
      // fails.
      if (email.empty()) email = checked.who->email;
      if (user_id.empty()) user_id = checked.who->user_id;
      if (!checked.who->org_id.empty()) org_id = checked.who->org_id;
      org_name = checked.who->org_name;
    }
  }
  // A standing that is still kUnchecked after the lookup is neither rejected nor expired, so the
  // output calls it authenticated on the word of the stored credentials.
  const bool rejected = standing == api::SignInState::kRejected;
  const bool expired = standing == api::SignInState::kExpired;
  // The token the credentials hold, shown masked: the active one, else the
  // expired access token.
  const std::string shown_token = !key.Key.empty() ? key.Key : creds->AccessToken;

  const std::string& method = creds->AuthMethod;
  const bool persistent = auth::IsPersistentAPIKeyAuthMethod(method);
  std::optional<base::Duration> remaining;
  // Negative once the expiry has passed, and unset when the credentials name no expiry.
  if (creds->ExpiresAt) remaining = creds->ExpiresAt->Sub(base::Time::Now());
  const bool override_set = config::HasURLOverride();

  if (json) {
    authStatusOutput doc;
    doc.authenticated = !rejected && !expired;
    // Each address depends on its own variable here, whereas the text output prints both under one
    // test. A variable set to nothing counts as set, since getenv then returns an empty string and
    // not null.
    if (std::getenv("TAMSO_BACKEND_URL")) {
      doc.backend_url = base::url::ShownAddress(config::GetBackendURL(dev_mode));
    }
    if (std::getenv("TAMSO_APP_URL")) doc.app_url = config::GetAppURL(dev_mode);
    doc.email = email;
    doc.user_id = user_id;
    doc.org_id = org_id;
    doc.org_name = org_name;
    doc.auth_method = method;
    doc.key_source = std::string(auth::Text(key.Source));
    if (persistent) {
      // Fills the outer optional with an empty inner one, which is written as null. Assigning
      // std::nullopt instead would empty the outer one and drop the field. This branch comes
      // first, so a persistent key has no end whatever ExpiresAt holds.
      doc.expires_in_seconds.emplace(std::nullopt);
      doc.expired = false;
    } else if (remaining) {
      // The cast cuts toward zero: 59.9 seconds left is written as 59, and half a second past the
      // end as 0. The expired field below tests the uncut duration, so it is true in the second
      // case.
      doc.expires_in_seconds.emplace(
          std::chrono::duration_cast<std::chrono::seconds>(*remaining).count());
      doc.expired = expired || remaining->count() <= 0;
    }
    return write(doc);
  }

  if (rejected) {
    ui::PrintWarning("Not authenticated: the service rejected these credentials");
  } else if (expired) {
    ui::PrintWarning("Not authenticated: the sign-in has expired");
  } else {
    ui::PrintSuccess("Authenticated");
  }
  if (override_set) {
    ui::PrintInfo("Backend: {}", base::url::ShownAddress(config::GetBackendURL(dev_mode)));
    ui::PrintInfo("App: {}", config::GetAppURL(dev_mode));
  }
  if (!email.empty()) ui::PrintInfo("Email: {}", email);
  if (!user_id.empty()) ui::PrintInfo("User ID: {}", user_id);
  if (!org_name.empty()) {
    ui::PrintInfo("Organization: {} ({})", org_name, org_id);
  } else if (!org_id.empty()) {
    ui::PrintInfo("Organization: {}", org_id);
  }
  if (!method.empty()) {
    ui::PrintInfo("Auth Method: {}", method == auth::kAuthMethodBrowserAPIKey
                                         ? std::string("browser (persistent key)")
                                         : method);
  }
  ui::PrintInfo("Key from: {}", auth::Describe(key.Source));
  if (persistent) {
    ui::PrintInfo("Token expires: never");
  } else if (remaining) {
    // The lookup above can take seconds, so a token that was valid when it was resolved may have
    // run out since. The time left is therefore tested beside the standing.
    if (expired || remaining->count() <= 0) {
      ui::PrintWarning("Token expired - run {} to re-authenticate",
                       base::ShellCommandInText(base::ShownCommand("tamso auth login"), '\''));
    } else {
      ui::PrintInfo("Token expires in: {}", formatDuration(*remaining));
    }
  }
  if (!shown_token.empty()) {
    // 12 is the length up to which maskToken hides the whole text. A persistent key that short is
    // therefore shown as "Token: ****", and a longer one as "API Key:" with its two ends.
    if (shown_token.size() > 12 && persistent) {
      ui::PrintInfo("API Key: {}", maskToken(shown_token));
    } else {
      ui::PrintInfo("Token: {}", maskToken(shown_token));
    }
  }
  if (rejected) ui::PrintInfo("{}", auth::RejectedKeyAdvice(key.Source));
  return base::Ok();
}

// Shows the plan and opens the billing page. It returns Ok on every path: having no key, a failed
// lookup and a browser that does not open each end in a message for the user.
base::Status runBilling(cli::Command& cmd, const std::vector<std::string>&) {
  const bool dev_mode = rootFlags(cmd).dev;
  const auth::ActiveKey key = auth::ResolveActiveKey();
  if (key.Key.empty()) {
    ui::PrintWarning("Not authenticated");
    if (!key.Status.ok()) ui::PrintInfo("{}", key.Status.error().text());
    if (std::string blank = auth::BlankKeyVariableSentence(key); !blank.empty()) {
      ui::PrintInfo("{}", blank);
      return base::Ok();
    }
    ui::PrintInfo("Run 'tamso auth login' first, then 'tamso auth billing'");
    return base::Ok();
  }

  std::shared_ptr<const api::AccountService> account = accountFor(cmd, key.credential(), dev_mode);
  auto plan = withTimeout(cmd.Context(), kRemoteCallTimeout,
                          [&](const base::Context& ctx) { return account->GetBillingPlan(ctx); });
  // A failed lookup only warns and goes on to open the page, which does not depend on the answer.
  // Of the outcomes of the lookup, the exempt plan is the one that returns before the browser.
  if (!plan.ok()) {
    ui::PrintWarning("Could not check billing status: {}", plan.error().text());
  } else if (plan->plan == "billing_exempt") {
    ui::PrintSuccess("Plan active: Billing Exempt");
    return base::Ok();
  } else if (plan->plan == "none" || plan->plan.empty()) {
    ui::PrintInfo("Opening billing page...");
    ui::PrintInfo("Choose a plan when you need more monthly usage.");
  } else {
    ui::PrintSuccess("Plan active: {}", plan->display_name);
    ui::PrintInfo("Opening billing settings to manage your plan...");
  }

  const std::string address = fmt::format("{}/settings/billing", config::GetAppURL(dev_mode));
  // The address is printed when the browser cannot be started, so the command is still of use on a
  // machine without one.
  if (ui::OpenBrowser(address).ok()) {
    ui::PrintSuccess("Opened billing page in browser");
  } else {
    ui::PrintInfo("Open this URL in your browser:");
    ui::PrintInfo("  {}", address);
  }
  return base::Ok();
}

// Describes a success only: both flags are set to true together, and a failure is returned as an
// error instead of a document with false in it.
struct authPersistCloudEnvironmentOutput {
  bool CloudContextPersisted = false;
  bool CredentialPersisted = false;
  std::string Source;
};
TAMSO_JSON_RECORD(authPersistCloudEnvironmentOutput) {
  field("cloud_context_persisted", &Self::CloudContextPersisted);
  field("credential_persisted", &Self::CredentialPersisted);
  field("source", &Self::Source, kOmitEmpty);
}

base::Result<authPersistCloudEnvironmentOutput> persistCloudAuthenticationContext(
    const auth::Manager& manager) {
  // Looks at the environment alone. A stored login is not taken in its place, because the command
  // exists to copy the variable that this shell has.
  const std::optional<std::string> key = manager.EnvironmentAPIKey();
  if (!key) {
    return base::Error(
        "TAMSO_API_KEY is not present in this shell, so there is no secret to bridge; add "
        "TAMSO_API_KEY as a Runtime Secret and start a fresh agent, or run 'tamso auth login' on "
        "a machine with a browser");
  }
  if (base::Status st = manager.SaveCloudRuntimeContext(*key, true); !st.ok()) {
    return base::Error::Wrap("failed to persist Cloud authentication context", st.error());
  }
  // Filled by position, so the order of the struct's members counts: the two flags have the same
  // type, and swapping them would still compile.
  return authPersistCloudEnvironmentOutput{true, true, auth::kAPIKeyVariable};
}

base::Status runPersistCloudEnv(cli::Command& cmd, const std::vector<std::string>&) {
  auth::Manager manager = TAMSO_TRY(auth::NewManager());
  authPersistCloudEnvironmentOutput out = TAMSO_TRY(persistCloudAuthenticationContext(manager));
  if (rootFlags(cmd).json) {
    auto text = base::json::Encode(out, base::json::kCompactLine);
    // The key is already in the store when this fails, so the error concerns the report and does
    // not undo the copy.
    if (!text.ok()) {
      return base::Error::Wrap("failed to encode Cloud credential result", text.error());
    }
    cmd.DocumentOut() << *text << std::flush;
    return base::Ok();
  }
  ui::PrintSuccess("Bridged the injected API key into the credential store");
  ui::PrintDim("The MCP server picks this up on its next tool call; no restart needed");
  return base::Ok();
}

std::unique_ptr<cli::Command> newLoginCmd() {
  // The flags below write through pointers into this object after this function has returned, so
  // it lives on the heap and is shared with the run function through withOptions.
  auto opts = std::make_shared<loginOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "login",
      .short_help = "Authenticate with Tamso",
      .long_help =
          "Authenticate with Tamso.\n\n"
          "By default the CLI uses device approval:\n"
          "  1. The CLI registers a sign-in request with Tamso\n"
          "  2. It prints an approval URL and a short code\n"
          "  3. You sign in and confirm the code in any browser, on this machine or another\n"
          "  4. The CLI receives its credential and saves it\n\n"
          "With --api-key:\n"
          "  1. Get an API key from the API keys page of your Tamso settings\n"
          "  2. Enter it when prompted (or pass it as the flag's value)\n"
          "  3. Credentials are saved to ~/.tamso/credentials.json\n\n"
          "--browser uses the legacy loopback browser login instead.",
      .example = "  tamso auth login\n"
                 "  tamso auth login --api-key\n"
                 "  tamso auth login --browser\n"
                 "  TAMSO_API_KEY=<key> tamso auth status",
      .run = withOptions(opts, runLogin),
  });
  // NoOptDefault lets the flag stand without a value, so a value has to be joined with an equals
  // sign. In "--api-key KEY" the flag becomes "prompt" and KEY is left as an argument, which
  // runLogin refuses without repeating it.
  cmd->Flags()
      .String("api-key", "", "API key for headless auth (omit value to be prompted)",
              &opts->api_key)
      .NoOptDefault("prompt");
  cmd->Flags().Bool("browser", false,
                    "Use the legacy loopback browser login instead of device approval",
                    &opts->browser);
  return cmd;
}

}  // namespace

// Rounds to the nearest minute before splitting into hours and minutes: 90 seconds is 1.5 and
// becomes "2 minutes", and 125 minutes and 20 seconds becomes "2 hours 5 minutes". A negative
// duration gives "less than a minute", so runStatus sorts out expired tokens before calling this.
std::string formatDuration(base::Duration d) {
  if (d < std::chrono::minutes(1)) return "less than a minute";
  const double exact = std::chrono::duration<double, std::ratio<60>>(d).count();
  const int64_t minutes = static_cast<int64_t>(std::floor(exact + 0.5));
  if (d < std::chrono::hours(1))
    return minutes == 1 ? "1 minute" : fmt::format("{} minutes", minutes);
  const int64_t hours = minutes / 60;
  const int64_t rest = minutes % 60;
  if (rest > 0) {
    return fmt::format("{} {} {} {}", hours, hours == 1 ? "hour" : "hours", rest,
                       rest == 1 ? "minute" : "minutes");
  }
  return hours == 1 ? "1 hour" : fmt::format("{} hours", hours);
}

std::string maskToken(std::string_view token) {
  // Shows the first 8 and the last 4 characters, so "abcdefghijklmnop" becomes "abcdefgh...mnop".
  // At 12 characters or fewer these two pieces would cover the whole token, so nothing of it is
  // shown and the stars do not tell its length.
  if (token.size() > 12) {
    return fmt::format("{}...{}", token.substr(0, 8), token.substr(token.size() - 4));
  }
  return "****";
}

std::unique_ptr<cli::Command> newAuthCmd() {
  auto group = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "auth",
      .short_help = "Manage authentication",
      .long_help =
          "Manage authentication.\n\n"
          "Commands:\n"
          "  login              Sign in (device approval by default)\n"
          "  logout             Remove stored credentials\n"
          "  status             Show who is signed in\n"
          "  persist-cloud-env  Bridge a hosted agent's TAMSO_API_KEY into the credential store\n\n"
          "Ways to authenticate:\n"
          "  - Device approval (default): works the same locally, in a cloud agent, over SSH or "
          "in a container\n"
          "  - API key (--api-key): for CI and unattended machines\n"
          "  - Loopback browser login (--browser): the legacy flow, kept for one release\n"
          "  - Cloud bridge (persist-cloud-env): for hosted agents when nobody can approve\n\n"
          "Credentials are stored in ~/.tamso/credentials.json.",
  });
  // Built by a function of its own because it has flags and needs storage for their values; the
  // others here are plain specifications without flags.
  group->AddCommand(newLoginCmd());
  group->AddCommand(cli::CommandSpec{
      .use = "logout",
      .short_help = "Remove stored credentials",
      .long_help = "Remove stored credentials from ~/.tamso/credentials.json",
      .run = runLogout,
  });
  group->AddCommand(cli::CommandSpec{
      .use = "status",
      .short_help = "Show authentication status",
      .long_help = "Show current authentication status and user information.",
      .run = runStatus,
  });
  group->AddCommand(cli::CommandSpec{
      .use = "billing",
      .short_help = "Manage billing and payment method",
      .long_help = "Open the billing page in your browser to add a payment method, choose a plan "
                   "or manage billing.",
      .example = "  tamso auth billing\n  tamso auth billing --dev   # local development web app",
      .run = runBilling,
  });
  // NoArgs is given here, whereas login does its own check in runLogin in order to explain how a
  // key has to be written.
  group->AddCommand(cli::CommandSpec{
      .use = "persist-cloud-env",
      .short_help = "Bridge a hosted agent's injected TAMSO_API_KEY into the credential store",
      .long_help =
          "Hosted agents inject TAMSO_API_KEY into the shell, but the MCP server runs as a "
          "separate process that may not see it. This command copies the key from this shell "
          "into ~/.tamso so that the MCP server uses it on its next tool call, without a "
          "restart. It reads an existing secret and cannot create one.",
      .example = "  tamso auth persist-cloud-env\n  tamso auth persist-cloud-env --json",
      .args = cli::NoArgs(),
      .run = runPersistCloudEnv,
  });
  return group;
}

}  // namespace tamso::cmd
