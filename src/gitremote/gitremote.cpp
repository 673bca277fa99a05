/*
 * Finds the GitHub owner and repository of a checkout, from an explicit slug or else from the
 * origin remote. ResolveSlug leads: a given slug goes to splitRepoSlug, otherwise OriginURL reads
 * the remote and ParseGithubRemote takes it apart with splitRemoteLocation and splitOwnerRepo. A
 * remote that yields no slug ends up in RepoNotResolvedError, after RedactRemote has removed its
 * user information. splitRemoteLocation and RedactRemote must keep telling the URL form from the
 * scp-like form by the same rule.
 */
#include "gitremote/gitremote.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <vector>

#include "base/context.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "platform/proc/proc.h"

namespace tamso::gitremote {

namespace {

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece, so
// callers test the parts for emptiness. The pieces are views into s and must not outlive it.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Removes one suffix only, so "shop.git.git" becomes "shop.git".
std::string_view trimGitSuffix(std::string_view s) {
  if (s.ends_with(".git")) s.remove_suffix(4);
  return s;
}

bool isDotSegment(std::string_view s) {
  return s == "." || s == "..";
}

}  // namespace

std::optional<RemoteLocation> splitRemoteLocation(std::string_view remote) {
  // The URL form wherever "://" appears, as RedactRemote reads it, so that
  // removing user information never changes where a remote points.
  if (size_t sep = remote.find("://"); sep != std::string_view::npos) {
    std::string_view rest = remote.substr(sep + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view path;
    // Only a "/" starts a path. When "?" or "#" ends the authority, the path stays empty even if a
    // slash follows later.
    if (end != std::string_view::npos && rest[end] == '/') {
      path = rest.substr(end);
      path = path.substr(0, path.find_first_of("?#"));
    }
    // The last "@" ends the user information, so a password that itself holds an "@" is dropped
    // whole.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // A bracketed IPv6 address has colons of its own, so it is kept whole, together with any port
    // after it.
    if (!authority.starts_with('[')) {
      if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        for (char c : port) {
          // One character that is no digit makes the whole remote unreadable. An empty port, as in
          // "host:", passes.
          if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        host = authority.substr(0, colon);
      }
    }
    return RemoteLocation{host, path};
  }
  // The scp-like form: a colon before any slash.
  size_t colon = remote.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view head = remote.substr(0, colon);
  // A slash before the colon means a path such as "./a:b", not a host.
  if (head.find('/') != std::string_view::npos) return std::nullopt;
  if (size_t at = head.rfind('@'); at != std::string_view::npos) head.remove_prefix(at + 1);
  return RemoteLocation{head, remote.substr(colon + 1)};
}

base::Result<std::string> OriginURL(const std::string& root) {
  auto out =
      platform::proc::Git(base::Background(), root, {"config", "--get", "remote.origin.url"});
  if (!out.ok()) return out.error();
  // Git ends the value with a newline, which must not become part of the URL.
  return base::text::Trimmed(*out);
}

std::string RedactRemote(std::string_view remote) {
  size_t scheme = remote.find("://");
  if (scheme != std::string_view::npos) {
    size_t authority = scheme + 3;
    // The search for "@" stops where the authority ends, so an "@" in the path or query is not
    // mistaken for user information.
    size_t end = remote.find_first_of("/?#", authority);
    std::string_view host_part = remote.substr(
        authority, end == std::string_view::npos ? std::string_view::npos : end - authority);
    size_t at = host_part.rfind('@');
    if (at == std::string_view::npos) return std::string(remote);
    return std::string(remote.substr(0, authority)) +
           std::string(remote.substr(authority + at + 1));
  }
  // The scp-like form: [user@]host:path, where the user part holds no ":" or "/".
  size_t colon = remote.find(':');
  // Without a colon the head is the whole remote, so "me@host" still loses its "me@".
  std::string_view head = remote.substr(0, colon);
  size_t at = head.rfind('@');
  if (at == std::string_view::npos || head.find('/') != std::string_view::npos) {
    return std::string(remote);
  }
  return std::string(remote.substr(at + 1));
}

// Takes the first two segments and ignores the rest: "/acme/shop/tree" gives "acme" and "shop".
// "acme//shop" is refused because its second segment is empty.
ParsedRemote splitOwnerRepo(std::string_view path) {
  while (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  auto parts = splitOn(path, '/');
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return {};
  return {RepoSlug{std::string(parts[0]), std::string(parts[1])}, true};
}

ParsedRemote ParseGithubRemote(std::string_view remote) {
  std::optional<RemoteLocation> where = splitRemoteLocation(base::text::TrimSpace(remote));
  // White space around the host counts for nothing, as it does around the remote.
  if (!where || base::text::TrimSpace(where->host) != kGithubWebHost) return {};
  // Trailing slashes go before the ".git", so "shop.git/" names "shop".
  std::string_view path = where->path;
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  ParsedRemote parsed = splitOwnerRepo(trimGitSuffix(path));
  // Checked after the suffix is cut, so that "acme/..git", whose name shrinks to ".", is refused
  // too.
  if (isDotSegment(parsed.Slug.Owner) || isDotSegment(parsed.Slug.Repo)) return {};
  return parsed;
}

base::Result<RepoSlug> splitRepoSlug(std::string_view slug) {
  auto parts = splitOn(base::text::TrimSpace(slug), '/');
  // Stricter than splitOwnerRepo: a third segment, or a slash at either end, is an error.
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
    return base::Error(fmt::format("invalid --repo {} (expected owner/name)", base::Quote(slug)));
  }
  return RepoSlug{std::string(parts[0]), std::string(trimGitSuffix(parts[1]))};
}

base::Result<RepoSlug> ResolveSlug(const std::string& root, std::string_view override_slug) {
  // A blank override counts as not given. Any other is final: if malformed, its error is returned
  // and the origin is not consulted.
  if (!base::text::TrimSpace(override_slug).empty()) return splitRepoSlug(override_slug);
  auto url = OriginURL(root);
  // A failed read and an empty URL give the same error, with no remote in it.
  if (!url.ok() || base::text::TrimSpace(*url).empty()) {
    return base::Error::Of(RepoNotResolvedError{});
  }
  ParsedRemote parsed = ParseGithubRemote(*url);
  if (parsed.Found) return std::move(parsed.Slug);
  // The remote is shown to the user by Text(), and a URL can carry a password, so it is redacted
  // before it is stored in the error.
  return base::Error::Of(RepoNotResolvedError{RedactRemote(base::text::TrimSpace(*url))});
}

std::string RepoNotResolvedError::Text() const {
  // An empty Remote marks that there was no origin URL to read, as opposed to one that could not
  // be parsed.
  if (Remote.empty()) return "could not determine the GitHub repo; pass --repo owner/name";
  return fmt::format("could not parse a GitHub repo from remote {}; pass --repo owner/name",
                     base::Quote(Remote));
}

}  // namespace tamso::gitremote
