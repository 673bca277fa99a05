// The development selection of a dev loop and the small rules every loop
// applies to it: the app, the build request, the idle time-out, the browser
// and the launch settings of the device session.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "base/trimmed.h"
#include "cli/command.h"
#include "cmd/build_start/profile_recipe_choice.h"
#include "cmd/dev/dev_start.h"
#include "cmd/dev/dev_status_file.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "cmd/kit/terminal_sink.h"
#include "cmd/session/before_session.h"
#include "config/project_context.h"
#include "config/selection.h"
#include "device/start_session.h"
#include "devloop/loop_steps.h"
#include "launchvars/launchvars.h"
#include "ui/output.h"
#include "ui/prompt.h"

namespace tamso::cmd {

namespace {

constexpr int64_t kDefaultIdleSeconds = 300;

}  // namespace

devSelectFunc uiDevSelect() {
  return uiBuildSelect();
}

base::Result<projectDevInvocation> resolveDevInvocation(const std::string& working_directory,
                                                        const std::string& change_directory,
                                                        std::string_view profile_in,
                                                        std::string_view platform_in,
                                                        bool interactive,
                                                        const devSelectFunc& select) {
  config::ProjectContext project =
      TAMSO_TRY(config::ResolveProjectContext(working_directory, change_directory));
  profileRecipeChoice choice =
      TAMSO_TRY(chooseProfileRecipe(project, base::text::Trimmed(profile_in),
                                    base::text::Trimmed(platform_in), true, interactive, select));
  projectDevInvocation inv{invocationOfChoice(project, choice),
                           cloneDevSession(project.Aggregate.Session)};
  // A dev loop's build names no worktree root.
  inv.WorktreeRoot.clear();
  return inv;
}

config::AuthoredSession cloneDevSession(const config::AuthoredSession& session) {
  // The record holds values only, so a copy shares nothing with the original.
  return session;
}

const projectBuildInvocation& projectBuildInvocationFromDev(const projectDevInvocation& inv) {
  return inv;
}

base::Result<projectDevInvocation> ensureDevApp(cli::Command& cmd, const api::AppsService& apps,
                                                const projectDevInvocation& inv) {
  if (!base::text::TrimSpace(inv.AppID).empty()) return inv;
  std::string app_id = TAMSO_TRY(services(cmd).selectOrCreateBuildAppForInvocation(
      cmd, apps, projectBuildInvocationFromDev(inv)));
  return inv.withAppID(base::text::Trimmed(app_id));
}

int64_t devIdleTimeoutSeconds(const devStartOptions& flags, const cli::Command* cmd,
                              const projectDevInvocation& inv) {
  const int64_t flagged = flags.timeout > 0 ? flags.timeout : kDefaultIdleSeconds;
  if (cmd && cmd->Changed("timeout")) return flagged;
  if (inv.Session.IdleTimeoutSeconds && *inv.Session.IdleTimeoutSeconds > 0) {
    return *inv.Session.IdleTimeoutSeconds;
  }
  return flagged;
}

bool effectiveDevOpenBrowser(const devStartOptions& flags, const cli::Command& cmd,
                             std::string_view) {
  if (flags.noOpen) return false;
  if (cmd.Changed("open")) return flags.open;
  return true;
}

void fillDevLoopOptions(devloop::LoopOptions& opts, cli::Command& cmd, const devStartOptions& flags,
                        const projectDevInvocation& inv, const std::string& contextName) {
  opts.version = resolvedVersion();
  opts.root = inv.ProjectRoot;
  opts.contextName = contextName;
  opts.platformKey = inv.Platform;
  opts.profile = inv.Profile;
  opts.framework = inv.Recipe.Framework;
  opts.buildDefinitionHash = inv.BuildDefinitionHash;
  opts.statusSources = devStatusSources(services(cmd));
  // The browser opens at the loop's page when it waits for the developer.
  opts.out = &TerminalSink(effectiveDevOpenBrowser(flags, cmd, "") ? BrowserChoice::kOpen
                                                                   : BrowserChoice::kKeepClosed);
}

base::Result<device::StartSessionOptions> withDevStartLaunchVars(
    const Services& s, const base::Context& ctx, const devStartOptions& flags,
    const device::StartSessionOptions& opts) {
  device::StartSessionOptions out = opts;
  out.DisableInheritedLaunchVars = flags.disableInheritedLaunchVars;
  if (!flags.launchVars.empty()) out.LaunchVars = flags.launchVars;
  out.LaunchArgSets = flags.launchArgSets;
  out.LaunchArguments = flags.launchArguments;
  return prepareSessionStartOptions(s, ctx, out);
}

base::Status validateLaunchSettingsForSessionReuse(const std::vector<std::string>& launch_vars,
                                                   const std::vector<std::string>& arg_sets,
                                                   const std::vector<std::string>& arguments,
                                                   bool inherited_disabled) {
  if (launch_vars.empty() && arg_sets.empty() && arguments.empty() && !inherited_disabled) {
    return base::Ok();
  }
  return base::Error(
      "requested launch settings require a fresh device session; stop the existing loop "
      "(`stop_dev_loop` in MCP or `tamso dev stop` in the CLI), then retry");
}

void warnInheritedLaunchSettingsIgnoredForReusedDevSession(const devStartOptions& flags) {
  if (!launchvars::HasInherited(flags.disableInheritedLaunchVars)) return;
  ui::PrintWarning(
      "Ignoring inherited launch configurations because tamso dev reused an existing device "
      "session. Run `tamso dev stop` and rerun to apply them.");
}

base::Status acceptReusedDevSession(const devStartOptions& flags) {
  TAMSO_TRY(validateLaunchSettingsForSessionReuse(flags.launchVars, flags.launchArgSets,
                                                  flags.launchArguments,
                                                  flags.disableInheritedLaunchVars));
  warnInheritedLaunchSettingsIgnoredForReusedDevSession(flags);
  return base::Ok();
}

}  // namespace tamso::cmd
