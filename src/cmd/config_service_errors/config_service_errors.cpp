/*
 * Turns the error of a failed repository-bound configuration request into one sentence that names
 * the commands to run. actionableProjectConfigurationAPIError is the entry: it builds the recovery
 * lines once, then tests the error from the most specific sign to the least, and the first match
 * decides the text. Publication codes come first, then errors that are no service answer, service
 * codes, repository access and last the HTTP status. Repository access may ask the service for
 * more facts, while status 422 looks at the local configuration before the service's answer.
 * Nothing is kept between calls.
 */
#include "cmd/config_service_errors/config_service_errors.h"

#include <fmt/format.h>

#include "api/errors.h"
#include "api/families.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/repository_rules/repository_rules.h"
#include "config/project_context.h"
#include "projectpublication/projectpublication.h"
#include "util/file_paths.h"

namespace tamso::cmd {

namespace {

using base::Quote;

// Only erases: there is no replacement text. The search resumes at the place of the erasure, so
// text that closes up into a new match there is erased too. from must not be empty, since an empty
// match removes nothing and the loop would not end.
void replaceAll(std::string& s, std::string_view from) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at))
    s.erase(at, from.size());
}

// Joins both halves with a slash and strips slashes at the two ends, so a locator with one half
// blank still gives a usable name: "acme" and "" make "acme/", which becomes "acme".
std::string repositoryFullName(const api::ProjectConfigurationRepositoryLocator& locator) {
  std::string name =
      base::text::Trimmed(locator.namespace_) + "/" + base::text::Trimmed(locator.repository_name);
  // With both halves blank the name is just "/", which has no other character to start from. The
  // generic phrase then keeps the sentences built around it readable.
  size_t start = name.find_first_not_of('/');
  if (start == std::string::npos) return "the current repository";
  size_t end = name.find_last_not_of('/');
  return name.substr(start, end - start + 1);
}

// Project IDs in their canonical text form, compared without regard to case.
bool sameProjectID(std::string_view a, std::string_view b) {
  return base::text::EqualFold(base::text::TrimSpace(a), base::text::TrimSpace(b));
}

// The pointer refers into the caller's vector, so it holds only while that vector lives unchanged.
// An empty vector gives null, which the users of this function test before reading a field.
const config::ProjectContext* firstContext(const std::vector<config::ProjectContext>& contexts) {
  return contexts.empty() ? nullptr : &contexts.front();
}

// Filled once in actionableProjectConfigurationAPIError and passed on by const reference, so that
// the stages show the same commands. T is the caller's retry command; the other lines are built
// there from the root flags.
struct recoveryLines {
  base::ShownCommand T, Lg, Ls, Gs, Gc, P, V, F, D, path;
};

// An empty platform means unknown or mixed, and the filter is then left out so that the list
// covers the apps of either platform. With "ios" the arguments become app list --platform ios.
base::ShownCommand appListLine(const RootFlags& root, const std::string& platform) {
  if (platform.empty()) return cliRecoveryCommand(root, {"app", "list"});
  return cliRecoveryCommand(root, {"app", "list", "--platform", platform});
}

// Stage 3: the repository or the project identity is not reachable.
base::Error repositoryAccessError(const base::Context& ctx, const RootFlags& root,
                                  const projectConfigurationFamilies& families,
                                  const api::ProjectConfigurationRepositoryLocator& locator,
                                  std::string_view project_id, const api::APIError& api_err,
                                  const recoveryLines& r,
                                  const std::vector<config::ProjectContext>& local_contexts) {
  const std::string N = repositoryFullName(locator);
  {
    // This answer only sharpens the wording. If the lookup itself fails, nothing is claimed about
    // the GitHub App and the checks below go on.
    auto repos = families.integrations.GetGithubRepositories(ctx);
    if (repos.ok()) {
      // Connection is tested before access to the repository, because the second sentence states
      // that the App is connected.
      if (!api::IsConnected(&*repos)) {
        return base::Error(fmt::format(
            "Tamso cannot access {} because the GitHub App is not connected for the active "
            "account and organization; run {} to verify them, run {}, then retry {}",
            N, base::ShellCommandInText(r.Ls, '"'), base::ShellCommandInText(r.Gc, '"'),
            base::ShellCommandInText(r.T, '"')));
      }
      if (!githubRepositoryAvailable(&*repos, locator.namespace_, locator.repository_name)) {
        return base::Error(fmt::format(
            "the Tamso GitHub App is connected but cannot access {}; grant that repository to "
            "the existing GitHub App, run {} to verify access, then retry {}",
            N, base::ShellCommandInText(r.Gs, '"'), base::ShellCommandInText(r.T, '"')));
      }
    }
  }
  // The catalogue can help only when the service refused this configuration and there is a project
  // ID to compare. A 404 with another code, or a blank ID, goes straight to the general sentence
  // at the end.
  if (api_err.Code == "project_configuration_inaccessible" &&
      !base::text::TrimSpace(project_id).empty()) {
    auto catalog = families.projects.ListRepositoryProjects(ctx, locator.namespace_, "github",
                                                            locator.repository_name);
    if (catalog.ok()) {
      // First pass: another project already holds this root. It covers the whole catalogue before
      // the second pass starts, so this finding wins whatever the order of entries. With local ID
      // A at "apps/x" and a catalogue of A at "." and B at "apps/x", the answer is to pull B,
      // although A is listed first.
      for (const auto& project : catalog->projects) {
        std::string id = project.project_id.String();
        if (project.repository_relative_project_root == locator.repository_relative_project_root &&
            !sameProjectID(id, project_id)) {
          return base::Error(fmt::format(
              "{} already has a different Tamso project at this project root; run {}, move that "
              "local file aside, then run {}",
              N, base::ShellCommandInText(r.path, '"'),
              base::ShellCommandInText(
                  cliRecoveryCommand(root, {"config", "pull", "--project", id}), '"')));
        }
      }
      // Second pass: the project exists but is registered at another root. IDs are compared
      // without regard to case or outer blanks, roots exactly as written.
      for (const auto& project : catalog->projects) {
        std::string id = project.project_id.String();
        if (sameProjectID(id, project_id) &&
            project.repository_relative_project_root != locator.repository_relative_project_root) {
          return base::Error(fmt::format(
              "Tamso project {} belongs to repository root {}, not {}; run {} from that "
              "registered project root",
              project_id, Quote(project.repository_relative_project_root),
              Quote(locator.repository_relative_project_root),
              base::ShellCommandInText(
                  registeredProjectPullRecoveryCommand(root, local_contexts,
                                                       project.repository_relative_project_root,
                                                       std::string(project_id)),
                  '"')));
        }
      }
    }
  }
  // Reached when the lookups failed, were skipped or found nothing to explain the refusal, so the
  // text says only that verification did not succeed and offers both a check and a restore.
  return base::Error(fmt::format(
      "Tamso could not verify {} or its project identity; run {}, then retry {}; if repository "
      "access is healthy, run {} to restore the registered project configuration",
      N, base::ShellCommandInText(r.Gs, '"'), base::ShellCommandInText(r.T, '"'),
      base::ShellCommandInText(r.P, '"')));
}

// Words a 422 from the most exact cause to the vaguest: app_id fields missing in the local file,
// app references the service rejected, the service's own detail, and last a general sentence. Each
// ends with the same validate-and-retry phrase.
base::Error unprocessableError(const RootFlags& root, const api::APIError& api_err,
                               const recoveryLines& r,
                               const std::vector<config::ProjectContext>& local_contexts) {
  const std::string VR = projectConfigurationValidateAndRetry(r.V, r.T);
  // The local file is looked at first because it yields the exact paths to fill in, whatever the
  // service reported.
  missingAppIDPaths missing = missingManagedReviewAppIDPaths(local_contexts);
  if (!missing.paths.empty()) {
    return base::Error(fmt::format(
        "the managed PR-review profile is missing a required app_id at {}; run {}, set each "
        "reported app_id to an App ID from that list (or follow its create-app instruction if "
        "empty), then {}",
        base::text::Join(missing.paths, ", "),
        base::ShellCommandInText(appListLine(root, missing.platform), '"'), VR));
  }
  const std::string detail = projectConfigurationValidationDetail(api_err.Detail);
  // The first matching issue is enough to return, since the sentence speaks for all of them: the
  // platform is worked out over the whole issue list, and the detail belongs to the whole error.
  for (const auto& issue : api_err.ValidationIssues) {
    if (issue.Type != "referenced_app_not_available") continue;
    std::string platform = projectConfigurationAppIssuePlatform(api_err);
    // The label carries its own trailing space, so an empty one leaves "the app reference" without
    // a double blank.
    std::string label = platform == "ios" ? "iOS " : platform == "android" ? "Android " : "";
    return base::Error(fmt::format(
        "Tamso rejected the {}app reference: {}; run {}, replace each reported app_id field in "
        ".tamso/config.yaml with an App ID from that list (or follow its create-app instruction "
        "if empty), then {}",
        label,
        detail.empty() ? "one or more reported app_id fields do not resolve to an active app "
                         "accessible to this organization"
                       : detail,
        base::ShellCommandInText(appListLine(root, platform), '"'), VR));
  }
  if (!detail.empty()) {
    return base::Error(
        fmt::format("Tamso rejected the repository-bound configuration: {}; then {}", detail, VR));
  }
  return base::Error(fmt::format(
      "Tamso rejected a repository-bound configuration reference; repair the referenced "
      "organization resource, then {}",
      VR));
}

}  // namespace

// The members are references, so the services they refer to must outlive this object.
projectConfigurationFamilies::projectConfigurationFamilies(const api::Families& families)
    : projects(families.projects), integrations(families.integrations) {}

// local may be null. A null context or a blank root is shown as ".", the repository root.
base::Error removedProjectConfigurationError(const config::ProjectContext* local) {
  std::string root = ".";
  if (local != nullptr && !base::text::TrimSpace(local->RepositoryRelativeProjectRoot).empty()) {
    root = local->RepositoryRelativeProjectRoot;
  }
  // The command is a fixed text with a placeholder, not a line built from the root flags, because
  // the replacement root is not known until the user has created the project.
  return base::Error(fmt::format(
      "the Tamso project for repository root {} was deleted; this local configuration still "
      "works for local-only commands, but it cannot synchronize or restore automation under its "
      "deleted identity; create a replacement project at the intended root in GitHub settings, "
      "then run {}",
      Quote(root), Quote("tamso -C <replacement-root> config pull")));
}

// Returns a phrase, not a sentence: it begins with a lower-case verb and has no full stop, because
// callers place it after "then".
std::string projectConfigurationValidateAndRetry(const base::ShownCommand& validate_command,
                                                 const base::ShownCommand& retry_command) {
  // When the command that failed was the validation itself, both lines have equal arguments, and
  // naming it twice would read "run X and retry X". Only the retry is given then.
  if (retry_command.Argvs() == validate_command.Argvs())
    return fmt::format("retry {}", base::ShellCommandInText(retry_command, '"'));
  return fmt::format("run {} and retry {}", base::ShellCommandInText(validate_command, '"'),
                     base::ShellCommandInText(retry_command, '"'));
}

// reference_name is placed after the article "a", so it must be a singular noun that fits there,
// as "build secret" does.
base::Error unavailableProjectConfigurationReferenceError(
    std::string_view reference_name, const base::ShownCommand& list_command,
    const base::ShownCommand& validate_command, const base::ShownCommand& retry_command) {
  return base::Error(fmt::format(
      "Tamso rejected a {} reference because it is not available to this organization; run {}, "
      "repair the reference in .tamso/config.yaml, then {}",
      reference_name, base::ShellCommandInText(list_command, '"'),
      projectConfigurationValidateAndRetry(validate_command, retry_command)));
}

// Trims the service's detail so that it can stand in the middle of a sentence: "app_id is unknown,
// then republish." becomes "app_id is unknown". A blank detail gives "", which unprocessableError
// tests to choose another wording.
std::string projectConfigurationValidationDetail(std::string_view detail) {
  std::string s(base::text::TrimSpace(detail));
  // The longer form must go first. The shorter one is its beginning, so after erasing that the
  // longer form could no longer match and its full stop would stay behind.
  replaceAll(s, ", then republish.");
  replaceAll(s, ", then republish");
  s = base::text::Trimmed(s);
  // Callers continue with ";" after the detail, so a closing full stop is dropped. Just one is
  // taken: "bad value.." keeps its first.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Prefers a line that runs in the registered project's own directory. Without a local context, a
// worktree root or a valid project root it falls back to the plain pull line under the current
// root flags.
base::ShownCommand registeredProjectPullRecoveryCommand(
    const RootFlags& root, const std::vector<config::ProjectContext>& local_contexts,
    const std::string& repository_relative_project_root, const std::string& project_id) {
  const config::ProjectContext* first = firstContext(local_contexts);
  const std::vector<std::string> args = {"config", "pull", "--project", project_id};
  // The project root may come from the service's catalogue, so it must pass
  // validRepositoryProjectRoot before it is joined to a local path.
  if (first != nullptr && !base::text::TrimSpace(first->WorktreeRoot).empty() &&
      validRepositoryProjectRoot(repository_relative_project_root)) {
    // Root "." stands for the worktree itself and is not joined: worktree "/w" gives "/w" for ".",
    // and "/w/apps/shop" for "apps/shop".
    std::string dir =
        repository_relative_project_root == "."
            ? first->WorktreeRoot
            : util::paths::Join({first->WorktreeRoot, repository_relative_project_root});
    return cliRecoveryCommandInDirectory(dir, args);
  }
  return cliRecoveryCommand(root, args);
}

// Collects the app_id fields absent from the profile that the review policy builds with. The
// result is empty when there is no local context, no review policy, a build of another kind or no
// named profile, and callers read empty paths as nothing missing.
missingAppIDPaths missingManagedReviewAppIDPaths(
    const std::vector<config::ProjectContext>& local_contexts) {
  missingAppIDPaths out;
  const config::ProjectContext* first = firstContext(local_contexts);
  if (first == nullptr || !first->Aggregate.ReviewPolicy) return out;
  const auto& build = first->Aggregate.ReviewPolicy->Build;
  if (build.Kind != "tamso" || !build.Profile) return out;
  bool shared = true;
  for (const auto& profile : first->Aggregate.Profiles) {
    if (profile.Name != *build.Profile) continue;
    for (const auto& configuration : profile.Configurations) {
      // Only absence counts here; an app_id that is present is skipped without a look at its
      // value.
      if (configuration.AppID) continue;
      // The first gap sets the platform that later ones are compared with. Gaps on ios and android
      // in profile "release" give build.profiles.release.ios.app_id and
      // build.profiles.release.android.app_id, and the platform ends up empty because no single
      // filter fits both.
      if (out.paths.empty()) {
        out.platform = configuration.Platform;
      } else if (out.platform != configuration.Platform) {
        shared = false;
      }
      out.paths.push_back("build.profiles." + profile.Name + "." + configuration.Platform +
                          ".app_id");
    }
  }
  if (!shared) out.platform.clear();
  return out;
}

// Reads the platform out of the field paths, as the issues are not asked for one directly. The
// result feeds both the label in the sentence and the filter of the app list.
std::string projectConfigurationAppIssuePlatform(const api::APIError& err) {
  std::string found;
  bool any = false;
  for (const auto& issue : err.ValidationIssues) {
    if (issue.Type != "referenced_app_not_available") continue;
    std::string platform;
    // The dots on both sides make this match a whole path segment, as in
    // build.profiles.release.ios.app_id, and not part of a longer name.
    if (issue.Field.find(".ios.") != std::string::npos) {
      platform = "ios";
    } else if (issue.Field.find(".android.") != std::string::npos) {
      platform = "android";
    }
    // Issues on two platforms, such as ios and then android, have no common filter, so the answer
    // is "" and the app list stays unfiltered.
    if (any && platform != found) return "";
    if (!platform.empty()) {
      found = platform;
      any = true;
    }
  }
  return found;
}

// The order of the stages is part of the behaviour: a specific code must be tested before the
// status that carries it. A 422 with code referenced_secret_not_available thus gets the sentence
// about build secrets and does not reach unprocessableError. A blank project_id is allowed and
// merely rules out the catalogue lookup.
base::Error actionableProjectConfigurationAPIError(
    const base::Context& ctx, const RootFlags& root, const projectConfigurationFamilies& families,
    const api::ProjectConfigurationRepositoryLocator& locator, std::string_view project_id,
    const base::Error& err, const base::ShownCommand& retry_command,
    const std::vector<config::ProjectContext>& local_contexts) {
  recoveryLines r;
  r.T = retry_command;
  r.Lg = cliRecoveryCommand(root, {"auth", "login"});
  r.Ls = cliRecoveryCommand(root, {"auth", "status"});
  r.Gs = cliRecoveryCommand(root, {"github", "status"});
  r.Gc = cliRecoveryCommand(root, {"github", "connect"});
  r.P = cliRecoveryCommand(root, {"config", "pull"});
  r.V = cliRecoveryCommand(root, {"config", "validate"});
  r.F = cliRecoveryCommand(root, {"config", "push", "--force"});
  r.D = cliRecoveryCommand(root, {"doctor"});
  r.path = cliRecoveryCommand(root, {"config", "path"});
  const config::ProjectContext* first = firstContext(local_contexts);

  // Stage 1: publication codes.
  if (const projectpublication::Error* pub = projectpublication::AsError(err)) {
    if (pub->Code == projectpublication::kObservedConfigurationChanged) {
      return base::Error(fmt::format(
          "project configuration changed on Tamso; run {}, review the result, and retry {}",
          base::ShellCommandInText(r.P, '"'), base::ShellCommandInText(r.T, '"')));
    }
    if (pub->Code == projectpublication::kGitAuthorityRejectsManualWrite) {
      return base::Error(fmt::format(
          "configuration is managed from the default branch; run {}, then commit the designated "
          ".tamso/config.yaml; to publish once without changing that management mode, run {}",
          base::ShellCommandInText(r.V, '"'), base::ShellCommandInText(r.F, '"')));
    }
    if (pub->Code == projectpublication::kProjectRemoved) {
      return removedProjectConfigurationError(first);
    }
  }

  // Without a service answer there is no code or status to go by. A text that contains "tamso " in
  // lower case is taken to name a command already and is returned unchanged; other text is wrapped
  // with a retry and the doctor command.
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err == nullptr) {
    // Stage 5: not a service answer.
    if (err.text().find("tamso ") != std::string::npos) return err;
    return base::Error(fmt::format(
        "Tamso could not complete the repository-bound configuration request: {}; retry {}, then "
        "run {} if it still fails",
        err.text(), base::ShellCommandInText(r.T, '"'), base::ShellCommandInText(r.D, '"')));
  }

  // Stage 2: service codes.
  const std::string& code = api_err->Code;
  // The same removal can also arrive as a publication code above; both give the same sentence.
  if (code == "project_removed") return removedProjectConfigurationError(first);
  // This and the next two codes differ only in the noun and in the command that lists the valid
  // values.
  if (code == "referenced_secret_not_available") {
    return unavailableProjectConfigurationReferenceError(
        "build secret", cliRecoveryCommand(root, {"build", "secret", "list"}), r.V, r.T);
  }
  if (code == "referenced_workflow_not_available") {
    return unavailableProjectConfigurationReferenceError(
        "workflow_id", cliRecoveryCommand(root, {"workflow", "list"}), r.V, r.T);
  }
  if (code == "referenced_launch_variable_not_available") {
    return unavailableProjectConfigurationReferenceError(
        "launch variable", cliRecoveryCommand(root, {"global", "launch-var", "list"}), r.V, r.T);
  }
  if (code == "repository_provider_unavailable" ||
      code == "repository_projects_provider_unavailable") {
    return base::Error(
        fmt::format("GitHub repository verification is temporarily unavailable; retry {}",
                    base::ShellCommandInText(r.T, '\'')));
  }
  if (code == "repository_projects_limit_exceeded") {
    return base::Error(fmt::format(
        "this repository has more Tamso projects than the bounded project catalog can return "
        "safely; contact Tamso support to repair or raise the repository project limit before "
        "retrying {}",
        base::ShellCommandInText(r.T, '\'')));
  }
  // Built ahead of its use because two exits share it: the payload code just below and a bare
  // status 413 further down.
  const std::string too_large = fmt::format(
      "the project configuration exceeds Tamso's request-size limit; run {} to locate it, reduce "
      "its size, then {}",
      base::ShellCommandInText(r.path, '"'), projectConfigurationValidateAndRetry(r.V, r.T));
  if (code == "project_configuration_payload_too_large") return base::Error(too_large);

  // Stage 3: repository access.
  if (api_err->StatusCode == 404 || code == "project_configuration_inaccessible" ||
      code == "repository_projects_inaccessible") {
    // Each path in this call returns a sentence, so the stage by status does not see a 404.
    return repositoryAccessError(ctx, root, families, locator, project_id, *api_err, r,
                                 local_contexts);
  }

  // Stage 4: by status.
  const int status = api_err->StatusCode;
  // Must stand before the general 401 test, which would otherwise take this case and advise a
  // login.
  if (status == 401 && api_err->Origin == api::KeyOrigin::kEnvironment) {
    // Signing in does not replace the variable's key: its value is what to
    // change.
    return base::Error(api::RejectedVariableKeyRetry(base::ShellCommandInText(r.T, '"')));
  }
  if (status == 401) {
    return base::Error(fmt::format("Tamso authentication is no longer valid; run {}, then retry {}",
                                   base::ShellCommandInText(r.Lg, '"'),
                                   base::ShellCommandInText(r.T, '"')));
  }
  // These two keep the service's own error, unchanged and with no retry line added.
  if (status == 402 || status == 426) return err;
  if (status == 403) {
    return base::Error(fmt::format(
        "the active Tamso account cannot access this project; run {} to verify the account and "
        "organization, ask an organization admin for member access if needed, then retry {}",
        base::ShellCommandInText(r.Ls, '"'), base::ShellCommandInText(r.T, '"')));
  }
  if (status == 409) {
    return base::Error(
        fmt::format("the project configuration changed; run {}, review the result, then retry {}",
                    base::ShellCommandInText(r.P, '"'), base::ShellCommandInText(r.T, '"')));
  }
  if (status == 413) return base::Error(too_large);
  if (status == 422) return unprocessableError(root, *api_err, r, local_contexts);
  // Takes what is left below 500, such as a 400, and points at the local configuration. From 500
  // upwards the advice is to retry first and then run the doctor command.
  if (status < 500) {
    return base::Error(fmt::format(
        "Tamso could not complete the repository-bound configuration request; run {}, then "
        "retry {}",
        base::ShellCommandInText(r.V, '"'), base::ShellCommandInText(r.T, '"')));
  }
  return base::Error(fmt::format(
      "Tamso or GitHub could not complete repository verification; retry {}, then run {} if it "
      "still fails",
      base::ShellCommandInText(r.T, '"'), base::ShellCommandInText(r.D, '"')));
}

}  // namespace tamso::cmd
