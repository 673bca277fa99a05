/*
 * Publishes a project's local configuration to the service as a read followed by a conditional
 * replace. ResolveCandidate gathers the identity, repository locator and converted configuration
 * from a working directory; Publish then reads the service's current state through a Client and
 * sends the replacement with a precondition describing that state. ServiceClient forwards both
 * calls to the API client. Selected API error codes become this namespace's Error, so callers can
 * test for them with AsError, while other failures pass through.
 */
#include "projectpublication/projectpublication.h"

#include "api/enums.h"
#include "api/errors.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "api/unions.h"
#include "base/json/codec.h"
#include "config/authored_config.h"
#include "config/project_context.h"
#include "gitremote/gitremote.h"
#include "projectpublication/candidate.h"

namespace tamso::projectpublication {

namespace {

// The two states a read may report; the same words are sent back in the precondition of the
// replace.
constexpr std::string_view kPresent = "present";
constexpr std::string_view kAbsent = "absent";

base::Error codeError(std::string_view code) {
  return base::Error::Of(Error{std::string(code)});
}
// Keeps the API error as the cause, so its details stay reachable behind the code.
base::Error codeError(std::string_view code, const base::Error& cause) {
  return base::Error::Of(Error{std::string(code)}, cause);
}

}  // namespace

// Converts by encoding to JSON and decoding as the API type, so the two types must agree on their
// JSON form; a field added to one has to be matched in the other. Either step's failure carries
// the same prefix.
base::Result<api::AuthoredTamsoConfig> AuthoredConfigForAPI(
    const config::AuthoredConfig& authored) {
  auto text = base::json::Encode(authored);
  if (!text.ok()) return base::Error::Wrap("encode project configuration", text.error());
  auto converted = base::json::Decode<api::AuthoredTamsoConfig>(*text);
  if (!converted.ok()) return base::Error::Wrap("encode project configuration", converted.error());
  return std::move(converted).value();
}

base::Result<api::ProjectConfigurationReadResponse> ServiceClient::ReadProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationReadRequest& req) const {
  // The read takes the locator as separate arguments, whereas the replace sends its request whole.
  const auto& l = req.locator;
  return client_.ReadProjectConfiguration(ctx, project_id, l.namespace_, l.provider,
                                          l.repository_name, l.repository_relative_project_root);
}

base::Result<api::ProjectConfigurationReplaceResponse> ServiceClient::ReplaceProjectConfiguration(
    const base::Context& ctx, std::string_view project_id,
    const api::ProjectConfigurationReplaceRequest& req) const {
  return client_.ReplaceProjectConfiguration(ctx, project_id, req);
}

const Error* AsError(const base::Error& err) {
  return base::As<Error>(err);
}

// Only these three codes are turned into Error, with the original as cause; another API error, or
// one that is no API error, is returned as it came.
base::Error actionableReadError(const base::Error& err) {
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err != nullptr &&
      (api_err->Code == kProjectConfigurationInaccessible || api_err->Code == kProjectRemoved ||
       api_err->Code == kRepositoryProviderUnavailable)) {
    return codeError(api_err->Code, err);
  }
  return err;
}

base::Error actionableWriteError(const base::Error& err) {
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err == nullptr) return err;
  const std::string& code = api_err->Code;
  if (code == kProjectRemoved) return codeError(kProjectRemoved, err);
  // Carries no cause, which makes it the same error Publish returns when the read alone already
  // shows that git holds authority.
  if (code == kGitAuthorityRejectsManualWrite) return codeError(kGitAuthorityRejectsManualWrite);
  // Three codes collapse into one, so a caller has a single case to handle when the stored
  // configuration no longer matches the precondition; the cause still tells which it was.
  if (code == kObservedConfigurationChanged || code == "observed_configuration_now_present" ||
      code == "observed_configuration_no_longer_present") {
    return codeError(kObservedConfigurationChanged, err);
  }
  return err;
}

base::Result<Candidate> ResolveCandidate(const std::string& cwd) {
  config::ProjectContext project = TAMSO_TRY(config::ResolveProjectContext(cwd, ""));
  // The repository is looked up from the worktree root, not from `cwd`, which may be a directory
  // further down.
  gitremote::RepoSlug slug = TAMSO_TRY(gitremote::ResolveSlug(project.WorktreeRoot, ""));
  api::AuthoredTamsoConfig configuration = TAMSO_TRY(AuthoredConfigForAPI(project.Authored));
  Candidate candidate;
  candidate.ProjectID = project.Authored.Project.ID;
  // Filled by position, so the values must follow the locator's field order. The provider is
  // always "github". AllowGitAuthorityOverride keeps its default of false, and a caller wanting
  // the override sets it on the returned candidate.
  candidate.Locator = {slug.Owner, "github", slug.Repo, project.RepositoryRelativeProjectRoot};
  candidate.Configuration = std::move(configuration);
  return candidate;
}

// Makes one read and at most one replace, with no retry. After kObservedConfigurationChanged,
// calling again reads afresh and builds a new precondition.
base::Result<api::ProjectConfigurationReplaceResponse> Publish(const base::Context& ctx,
                                                               const Client& client,
                                                               const Candidate& candidate) {
  auto read = client.ReadProjectConfiguration(
      ctx, candidate.ProjectID, api::ProjectConfigurationReadRequest{candidate.Locator});
  if (!read.ok()) return actionableReadError(read.error());
  const api::ProjectConfigurationReadResponse& current = *read;
  // A missing state is an invalid one: a decoded answer is never absent.
  api::ProjectConfigurationReplaceRequest_Precondition precondition;
  if (current.state == kPresent) {
    // Guards the dereferences below, which need the resource for its authority and hash.
    if (!current.resource) {
      return base::Error("server returned present configuration without a resource");
    }
    // Refuses before anything is sent; with the override set, the replace goes ahead and `force`
    // is added to the request.
    if (current.resource->authority == api::ConfigurationAuthority::GitDefaultBranch &&
        !candidate.AllowGitAuthorityOverride) {
      return codeError(kGitAuthorityRejectsManualWrite);
    }
    // The hash ties the replace to the very configuration just read, so that a change made in
    // between can be told apart from it.
    TAMSO_TRY(precondition.FromProjectConfigurationPresentPrecondition(
        {current.resource->project_configuration_hash, std::string(kPresent)}));
  } else if (current.state == kAbsent) {
    // With nothing stored there is no hash to send; the precondition states only that the
    // configuration is absent.
    TAMSO_TRY(precondition.FromProjectConfigurationAbsentPrecondition({std::string(kAbsent)}));
  } else {
    return base::Error("server returned invalid project configuration state");
  }

  api::ProjectConfigurationReplaceRequest req;
  req.configuration = candidate.Configuration;
  if (candidate.AllowGitAuthorityOverride) req.force = true;
  // The same locator as in the read, so the precondition and the write concern one project
  // location.
  req.locator = candidate.Locator;
  req.precondition = std::move(precondition);
  auto replaced = client.ReplaceProjectConfiguration(ctx, candidate.ProjectID, req);
  if (!replaced.ok()) return actionableWriteError(replaced.error());
  return std::move(replaced).value();
}

}  // namespace tamso::projectpublication
