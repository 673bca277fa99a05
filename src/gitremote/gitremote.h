// The GitHub owner and repository of a git worktree, from its "origin"
// remote or from an explicit owner/name slug. No state, no service.
//
//   auto slug = TAMSO_TRY(gitremote::ResolveSlug(ctx.WorktreeRoot, ""));
//   // slug.Owner, slug.Repo
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::gitremote {

// The web host matched in remote URLs: exactly, as the host of the remote.
inline constexpr std::string_view kGithubWebHost = "github.com";

struct RepoSlug {
  std::string Owner;  // letter case as written
  std::string Repo;   // without one trailing ".git"
};

struct ParsedRemote {
  RepoSlug Slug;
  bool Found = false;
};

// The origin remote names no GitHub repository: there is none (Remote empty)
// or it is not a GitHub URL (Remote is its redacted form). The text advises
// the command line's flag; other front ends read the payload and advise what
// they offer.
struct RepoNotResolvedError {
  std::string Remote;
  std::string Text() const;
};

// "git -C root config --get remote.origin.url", trimmed (may be empty); git's
// failure (a missing remote exits 1) unchanged.
base::Result<std::string> OriginURL(const std::string& root);

// Owner and repository of a GitHub remote in the scp-like, HTTPS or SSH URL
// form. Only the remote's host is matched; user information and port never
// take part, nor does the host name appearing elsewhere in the text.
ParsedRemote ParseGithubRemote(std::string_view remote);

// The override's owner/name when it is not blank (git is not run), else the
// origin remote's.
base::Result<RepoSlug> ResolveSlug(const std::string& root, std::string_view override_slug);

// The remote with any user information (user name, password, token) before
// the host removed: the only form of a remote URL fit for a message.
std::string RedactRemote(std::string_view remote);

// Where a remote points: its host (without user information and port) and
// the path after it. None for a local path.
struct RemoteLocation {
  std::string_view host;
  std::string_view path;
};

// Internal steps, exposed for tests.
std::optional<RemoteLocation> splitRemoteLocation(std::string_view remote);
base::Result<RepoSlug> splitRepoSlug(std::string_view slug);
ParsedRemote splitOwnerRepo(std::string_view path);

}  // namespace tamso::gitremote
