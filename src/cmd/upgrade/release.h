// The program's releases on the code host: the newest release, looked up with
// a bounded retry policy that honours the host's back-off hints and explains
// rate limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "platform/http/http.h"

namespace tamso::cmd {

// The code host's addresses. TAMSO_GITHUB_API_URL and TAMSO_GITHUB_URL, when
// set, replace the defaults (tests point them at a stand-in on loopback).
inline constexpr std::string_view kGitHubAPIBaseURL = "https://api.github.com";
inline constexpr std::string_view kGitHubWebBaseURL = "https://github.com";
inline constexpr std::string_view kGitHubRepoOwner = "TamsoHQ";
inline constexpr std::string_view kGitHubRepoName = "tamso-cli";

// The REST API base address, without a trailing slash.
std::string gitHubAPIBaseURL();
// The release download base address: the web address, then
// "/TamsoHQ/tamso-cli/releases/download".
std::string gitHubDownloadBaseURL();
// The two address settings above go over https only, GITHUB_TOKEN with the
// first: an error naming the variable and its value for one that does not
// (plain http stays allowed to the machine's own loopback address).
base::Status checkReleaseAddressSettings();

// The most a release answer may be. One release is a few KiB of fields and
// assets plus its notes (the host takes at most 125,000 characters); the list
// that a pre-release lookup reads holds 30 of them, typically well under a
// MiB, and 16 MiB even if every one had the longest notes.
inline constexpr int64_t kMaxReleaseAnswerBytes = int64_t{16} << 20;

inline constexpr int gitHubMaxRetries = 2;
inline constexpr base::Duration gitHubRetryBaseDelay = std::chrono::milliseconds(500);
inline constexpr base::Duration gitHubRetryMaxDelay = std::chrono::seconds(5);

// One release as the code host describes it (other keys are ignored).
struct GitHubRelease {
  std::string TagName;
  std::string Name;
  bool Prerelease = false;
  bool Draft = false;
  base::Time PublishedAt;
  std::string HTMLURL;
};

// The code host's error body.
struct gitHubAPIErrorResponse {
  std::string Message;
  std::string DocumentationURL;
};

// The newest release: the latest published one, or with include_prerelease
// the first non-draft of the release list. The caller bounds the time.
base::Result<GitHubRelease> fetchLatestRelease(const base::Context& ctx, bool include_prerelease);

// GITHUB_TOKEN, else GH_TOKEN, trimmed; empty when neither has a value.
std::string gitHubAuthToken();

// Waits gitHubRetryDelay, or returns the context's error when it ends first.
base::Status waitForGitHubRetry(const base::Context& ctx, const platform::http::Response* answer,
                                int attempt);
// The answer's positive Retry-After, else the exponential back-off for the
// attempt (capped at gitHubRetryMaxDelay).
base::Duration gitHubRetryDelay(const platform::http::Response* answer, int attempt);
// Seconds, or an HTTP date measured from now; 0 for anything else or a time
// that has passed.
base::Duration parseGitHubRetryAfter(std::string_view value);
base::Duration parseGitHubRetryAfter(std::string_view value, const base::Time& now);

base::Error formatGitHubAPIError(const platform::http::Response& answer);
bool isGitHubRateLimitError(int status, std::string_view message);
base::Error formatGitHubRateLimitError(std::string_view reset_header, std::string_view message);
// The reset instant (Unix seconds) as RFC 3339 in UTC; empty when unreadable.
std::string parseGitHubRateLimitReset(std::string_view value);

base::Result<GitHubRelease> parseGitHubReleaseResponse(std::string_view body,
                                                       bool include_prerelease);
bool isRetryableGitHubStatus(int status);

// An HTTP date in any of the three forms HTTP defines (IMF-fixdate, the
// obsolete RFC 850 form, asctime); nothing when unreadable.
std::optional<base::Time> parseHTTPDate(std::string_view text);

}  // namespace tamso::cmd
