/*
 * Builds the CI and review identity from environment variables, the GitHub event file or explicit
 * upload arguments. An identity stored in the context wins over detection, and GitHub Actions is
 * tried before Buildkite. Detection does not fail: what cannot be read or parsed stays empty or 0.
 * Explicit arguments, in contrast, are validated strictly and give an error, and only the run
 * fields and the system name are then taken from detection.
 */
#include "agentinfo/ci_context.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "agentinfo/env.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"

namespace tamso::agentinfo {
namespace {

constexpr std::string_view kGitHubHost = "github.com";

// The part of a GitHub Actions event file that is read.
struct githubActionsCommit {
  std::string sha;
};
TAMSO_JSON_RECORD(githubActionsCommit) {
  field("sha", &Self::sha);
}

struct githubActionsPullRequest {
  std::string html_url;
  int64_t number = 0;
  githubActionsCommit head;
  githubActionsCommit base;
};
TAMSO_JSON_RECORD(githubActionsPullRequest) {
  field("html_url", &Self::html_url);
  field("number", &Self::number);
  field("head", &Self::head);
  field("base", &Self::base);
}

// A default-constructed event, with empty texts and number 0, is also what a failed read yields,
// so the detection needs no separate error path.
struct githubActionsEvent {
  githubActionsPullRequest pull_request;
};
TAMSO_JSON_RECORD(githubActionsEvent) {
  field("pull_request", &Self::pull_request);
}

// The key under which an explicit identity travels in a context; only this
// file can name it.
const char uploadSCMContextKey = 0;

using internal::Env;
using internal::TrimmedEnv;

// Returns the trimmed form of the first value that is more than white space, so a blank variable
// does not hide a later one that is filled.
std::string firstNonEmpty(std::initializer_list<std::string> values) {
  for (const auto& v : values) {
    std::string t = base::text::Trimmed(v);
    if (!t.empty()) return t;
  }
  return "";
}

// The whole trimmed text must be a decimal number above 0. "42" gives 42, while "", "false",
// "12a", "-3", "0" and a number too large for int64_t all give 0, which callers read as no number.
int64_t parsePositiveInt(std::string_view text) {
  std::string t = base::text::Trimmed(text);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n <= 0) return 0;
  return n;
}

// Cuts at the first slash and sets both outputs or leaves both empty: "acme/tool" gives "acme" and
// "tool", while "acme/" gives nothing. A further slash would stay in the name, as there is no
// character check here.
void splitRepository(const std::string& repository, std::string& owner, std::string& name) {
  owner.clear();
  name.clear();
  auto slash = repository.find('/');
  if (slash == std::string::npos) return;
  std::string o = base::text::Trimmed(std::string_view(repository).substr(0, slash));
  std::string n = base::text::Trimmed(std::string_view(repository).substr(slash + 1));
  if (o.empty() || n.empty()) return;
  owner = o;
  name = n;
}

// The character list has no slash, so a name that still holds further path segments is refused.
// "." and ".." pass the character list and need their own test, since they mean directories in a
// path.
bool IsRepoPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Owner and name of a GitHub repository address (https, http, ssh, git or
// the scp-like git@github.com:owner/name form).
bool parseGitHubRepository(std::string address, std::string& owner, std::string& name) {
  const std::string scp = "git@" + std::string(kGitHubHost) + ":";
  if (address.starts_with(scp)) {
    address = "ssh://git@" + std::string(kGitHubHost) + "/" + address.substr(scp.size());
  }
  auto parsed = base::url::Parse(address);
  if (!parsed.ok()) return false;
  if (!base::text::EqualFold(parsed->Hostname(), kGitHubHost)) return false;
  std::string scheme = base::text::ToLower(parsed->scheme);
  if (scheme != "git" && scheme != "ssh" && scheme != "http" && scheme != "https") return false;
  std::string path = parsed->path;
  // The trailing slash goes before the suffix test, otherwise "/acme/tool.git/" would keep its
  // ".git". After these steps that path reads "acme/tool". One slash is removed at each end, so a
  // doubled one leads to refusal.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".git") == 0)
    path.resize(path.size() - 4);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  auto slash = path.find('/');
  if (slash == std::string::npos) return false;
  std::string o = path.substr(0, slash);
  std::string n = path.substr(slash + 1);
  // The outputs are written only after both parts pass, so a refused address leaves the caller's
  // strings untouched.
  if (!IsRepoPart(o) || !IsRepoPart(n)) return false;
  owner = o;
  name = n;
  return true;
}

std::string GitHubPullRequestURL(const std::string& repository, int64_t number) {
  return "https://" + std::string(kGitHubHost) + "/" + repository + "/pull/" +
         std::to_string(number);
}

// A missing path, an unreadable file and text that does not decode all give the empty event. The
// job is then described by its environment variables alone.
githubActionsEvent readGitHubActionsEvent() {
  std::string path = TrimmedEnv("GITHUB_EVENT_PATH");
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto event = base::json::Decode<githubActionsEvent>(text.str());
  if (!event.ok()) return {};
  return std::move(event).value();
}

CIContext detectGitHubActions() {
  githubActionsEvent event = readGitHubActionsEvent();
  const githubActionsPullRequest& pr = event.pull_request;
  CIContext ci;
  ci.Repository = TrimmedEnv("GITHUB_REPOSITORY");
  splitRepository(ci.Repository, ci.SCMNamespace, ci.SCMProject);
  std::string server = TrimmedEnv("GITHUB_SERVER_URL");
  // Without trailing slashes the addresses joined below get exactly one slash after the server.
  while (!server.empty() && server.back() == '/')
    server.pop_back();
  ci.RunID = TrimmedEnv("GITHUB_RUN_ID");
  ci.Actor = TrimmedEnv("GITHUB_ACTOR");
  // The pull request's head commit goes first, because on pull_request events GITHUB_SHA names a
  // merge commit that GitHub makes, not the commit under review.
  ci.CommitSHA = firstNonEmpty({pr.head.sha, Env("TAMSO_PR_HEAD_SHA"), Env("GITHUB_SHA")});
  ci.Branch = TrimmedEnv("GITHUB_REF_NAME");
  ci.ReviewURL = base::text::Trimmed(pr.html_url);
  ci.BaseSHA = base::text::Trimmed(pr.base.sha);
  ci.ReviewNumber = pr.number;
  ci.System = "github-actions";
  if (!ci.Repository.empty()) ci.SCMProvider = "github";
  if (!server.empty() && !ci.Actor.empty()) ci.ActorURL = server + "/" + ci.Actor;
  // All three parts are needed, since a link with one of them blank would lead nowhere useful.
  if (!server.empty() && !ci.Repository.empty() && !ci.RunID.empty()) {
    ci.RunURL = server + "/" + ci.Repository + "/actions/runs/" + ci.RunID;
  }
  return ci;
}

CIContext detectBuildkite() {
  CIContext ci;
  std::string owner, name;
  // A repository that is not on GitHub leaves the repository and provider fields empty, and the
  // rest of the build is still reported.
  if (parseGitHubRepository(TrimmedEnv("BUILDKITE_REPO"), owner, name)) {
    ci.Repository = owner + "/" + name;
    ci.SCMProvider = "github";
    ci.SCMNamespace = owner;
    ci.SCMProject = name;
  }
  // Buildkite sets this to "false" for a build without a pull request, which parses to 0 and so
  // also suppresses the review address below.
  ci.ReviewNumber = parsePositiveInt(Env("BUILDKITE_PULL_REQUEST"));
  if (!ci.Repository.empty() && ci.ReviewNumber > 0) {
    ci.ReviewURL = GitHubPullRequestURL(ci.Repository, ci.ReviewNumber);
  }
  ci.CommitSHA =
      firstNonEmpty({Env("BUILDKITE_PULL_REQUEST_HEAD_COMMIT"), Env("BUILDKITE_COMMIT")});
  ci.Branch = TrimmedEnv("BUILDKITE_BRANCH");
  ci.RunID = TrimmedEnv("BUILDKITE_BUILD_ID");
  ci.RunURL = TrimmedEnv("BUILDKITE_BUILD_URL");
  ci.Actor = TrimmedEnv("BUILDKITE_BUILD_CREATOR");
  ci.System = "buildkite";
  return ci;
}

// Empty text passes, so callers must check the length themselves, as WithUploadSCMContext does
// beforehand.
bool IsHex(std::string_view s) {
  for (unsigned char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::optional<CIContext> DetectCIContext() {
  if (Env("GITHUB_ACTIONS") == "true") return detectGitHubActions();
  if (Env("BUILDKITE") == "true") return detectBuildkite();
  return std::nullopt;
}

std::optional<CIContext> CIContextFromContext(const base::Context& ctx) {
  if (const CIContext* stored = ctx.ValueAs<CIContext>(&uploadSCMContextKey)) return *stored;
  return DetectCIContext();
}

base::Result<base::Context> WithUploadSCMContext(const base::Context& ctx,
                                                 std::string_view repository,
                                                 std::string_view commit, int64_t review_number) {
  std::string repo = base::text::Trimmed(repository);
  std::string sha = base::text::Trimmed(commit);
  std::string owner, name;
  // The parser is more lenient than the flag may be, so its result must also spell the input
  // exactly. "acme/tool.git" parses as "acme/tool", differs from what was given and is refused, as
  // is "acme/tool/".
  if (!parseGitHubRepository("https://" + std::string(kGitHubHost) + "/" + repo, owner, name) ||
      owner + "/" + name != repo) {
    return base::Error("invalid --repo: use the PR's base GitHub repository in owner/name format");
  }
  // Git object names have 40 hexadecimal digits with SHA-1 and 64 with SHA-256, so abbreviated
  // hashes stop here.
  if (sha.size() != 40 && sha.size() != 64) {
    return base::Error(
        "invalid --commit: supply the full PR head commit SHA (40 or 64 hexadecimal characters)");
  }
  if (!IsHex(sha)) {
    return base::Error("invalid --commit: supply the full PR head commit SHA in hexadecimal");
  }
  if (review_number < 0) {
    return base::Error(
        "invalid --pr: supply a positive PR number or omit the flag to match by commit");
  }
  std::optional<CIContext> detected = DetectCIContext();
  CIContext ci;
  ci.System = detected ? detected->System : "external";
  // Hexadecimal digits are accepted in either case, and lower case gives each commit a single
  // spelling for comparisons.
  ci.CommitSHA = base::text::ToLower(sha);
  ci.Repository = repo;
  ci.SCMProvider = "github";
  ci.SCMNamespace = owner;
  ci.SCMProject = name;
  ci.ReviewNumber = review_number;
  // Only fields about the run are copied. Branch and BaseSHA stay empty, because the detected ones
  // belong to the job's own checkout, which may differ from the repository and commit given here.
  if (detected) {
    ci.RunID = detected->RunID;
    ci.RunURL = detected->RunURL;
    ci.Actor = detected->Actor;
    ci.ActorURL = detected->ActorURL;
  }
  if (review_number > 0) ci.ReviewURL = GitHubPullRequestURL(repo, review_number);
  // The key is the variable's address, not its value, so CIContextFromContext must look up the
  // same variable.
  return base::WithValue(ctx, &uploadSCMContextKey, ci);
}

}  // namespace tamso::agentinfo
