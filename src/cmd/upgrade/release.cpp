// The release lookup on the code host.
#include "cmd/upgrade/release.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/url.h"
#include "cmd/kit/cmd.h"

namespace tamso::cmd {

namespace http = platform::http;

TAMSO_JSON_RECORD(GitHubRelease) {
  field("tag_name", &Self::TagName);
  field("name", &Self::Name);
  field("prerelease", &Self::Prerelease);
  field("draft", &Self::Draft);
  field("published_at", &Self::PublishedAt);
  field("html_url", &Self::HTMLURL);
}

TAMSO_JSON_RECORD(gitHubAPIErrorResponse) {
  field("message", &Self::Message);
  field("documentation_url", &Self::DocumentationURL);
}

namespace {

// A variable that is unset or blank gives the fallback. Trailing slashes are dropped from either
// one, because callers append their own: "base//" becomes "base".
std::string settingOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  std::string text = value != nullptr ? base::text::Trimmed(value) : "";
  if (text.empty()) text = fallback;
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  return text;
}

// Go's strconv.Atoi on a 64-bit platform: an optional sign and decimal digits.
std::optional<int64_t> atoi64(std::string_view s) {
  // std::from_chars accepts a minus sign but no plus sign, so the plus is removed by hand.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be used up, so "12s" is no number; a value outside 64 bits is refused as
  // well.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// --- HTTP dates ---

constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads one date text against a layout, the way Go's time.Parse does for the
// three layouts HTTP uses.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : s_(text) {}

  // Consumes the text only on a match. A mismatch leaves the reader where it was, which
  // parseAsctimeDate relies on for its optional space.
  bool Literal(std::string_view lit) {
    if (!s_.starts_with(lit)) return false;
    s_.remove_prefix(lit.size());
    return true;
  }
  // One of the names, ASCII case ignored; its index.
  template <size_t N>
  std::optional<int> Name(const std::array<std::string_view, N>& names) {
    // The first match wins, which is unambiguous because no name in these tables begins with
    // another. "MON" and "mon" both give index 1 in the day tables.
    for (size_t i = 0; i < N; ++i) {
      if (s_.size() >= names[i].size() &&
          base::text::EqualFold(s_.substr(0, names[i].size()), names[i])) {
        s_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    return std::nullopt;
  }
  // Exactly `width` digits.
  std::optional<int> Fixed(size_t width) {
    if (s_.size() < width) return std::nullopt;
    int v = 0;
    for (size_t i = 0; i < width; ++i) {
      // The cast is needed because std::isdigit is undefined for negative char values, which bytes
      // above 127 can be.
      if (!std::isdigit(static_cast<unsigned char>(s_[i]))) return std::nullopt;
      v = v * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(width);
    return v;
  }
  // One or two digits.
  std::optional<int> Loose() {
    if (s_.empty() || !std::isdigit(static_cast<unsigned char>(s_[0]))) return std::nullopt;
    // Takes two digits when both are there: "17:05" yields 17 and "7:05" yields 7.
    if (s_.size() >= 2 && std::isdigit(static_cast<unsigned char>(s_[1]))) return Fixed(2);
    return Fixed(1);
  }
  // A zone abbreviation such as GMT or MST; read as UTC.
  bool Zone() {
    size_t n = 0;
    // Takes at most five capitals, and fewer than three are refused. A sixth letter stays in the
    // text and then fails the AtEnd check.
    while (n < s_.size() && n < 5 && s_[n] >= 'A' && s_[n] <= 'Z')
      ++n;
    if (n < 3) return false;
    s_.remove_prefix(n);
    return true;
  }
  bool AtEnd() const { return s_.empty(); }

 private:
  std::string_view s_;
};

bool leapYear(int y) {
  // Thus 2000 and 2024 are leap years, but 1900 is not.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table; toTime checks that first.
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the end. For 1970-01-01 this makes y 1969, era 4, yoe 369, doy 306 and doe
  // 135080; then 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // The correction rounds towards minus infinity. January of year 0 becomes y = -1, which must
  // fall into era -1 with yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<base::Time> toTime(const DateParts& p) {
  // The month is tested before daysIn uses it as an index. A date such as 30 February is refused
  // instead of rolling over into March.
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysIn(p.month, p.year)) {
    return std::nullopt;
  }
  // Only upper bounds are needed, because the reader takes digits without a sign. A leap second
  // written as 60 is refused.
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  int64_t days = daysFromCivil(p.year, p.month, p.day);
  // The 64-bit day count keeps the sum from overflowing int. 1970-01-02 01:00:00 gives 86400 +
  // 3600 = 90000.
  return base::Time::FromUnix(days * 86400 + p.hour * 3600 + p.minute * 60 + p.second);
}

// "15:04:05" with a loose hour.
bool readClock(DateReader& r, DateParts& p) {
  auto h = r.Loose();
  if (!h || !r.Literal(":")) return false;
  auto m = r.Fixed(2);
  if (!m || !r.Literal(":")) return false;
  auto s = r.Fixed(2);
  if (!s) return false;
  // The parts are stored only after all three were read, and their ranges are left to toTime.
  p.hour = *h;
  p.minute = *m;
  p.second = *s;
  return true;
}

// "Mon, 02 Jan 2006 15:04:05 GMT"
std::optional<base::Time> parseIMFDate(std::string_view text) {
  DateReader r(text);
  DateParts p;
  // The day name must be a valid one but is not compared with the date.
  if (!r.Name(kShortDays) || !r.Literal(", ")) return std::nullopt;
  auto day = r.Fixed(2);
  if (!day || !r.Literal(" ")) return std::nullopt;
  auto month = r.Name(kMonths);
  if (!month || !r.Literal(" ")) return std::nullopt;
  auto year = r.Fixed(4);
  if (!year || !r.Literal(" ") || !readClock(r, p) || !r.Literal(" GMT") || !r.AtEnd()) {
    return std::nullopt;
  }
  p.day = *day;
  // Name returns an index from 0, while DateParts counts months from 1.
  p.month = *month + 1;
  p.year = *year;
  return toTime(p);
}

// "Monday, 02-Jan-06 15:04:05 MST"
std::optional<base::Time> parseRFC850Date(std::string_view text) {
  DateReader r(text);
  DateParts p;
  if (!r.Name(kLongDays) || !r.Literal(", ")) return std::nullopt;
  auto day = r.Fixed(2);
  if (!day || !r.Literal("-")) return std::nullopt;
  auto month = r.Name(kMonths);
  if (!month || !r.Literal("-")) return std::nullopt;
  auto year = r.Fixed(2);
  // Unlike the fixed GMT of the first layout, this one takes a zone abbreviation and applies no
  // offset for it.
  if (!year || !r.Literal(" ") || !readClock(r, p) || !r.Literal(" ") || !r.Zone() || !r.AtEnd()) {
    return std::nullopt;
  }
  p.day = *day;
  p.month = *month + 1;
  // Two digits are split at 69: 94 means 1994, 69 means 1969 and 68 means 2068.
  p.year = *year >= 69 ? 1900 + *year : 2000 + *year;
  return toTime(p);
}

// "Mon Jan _2 15:04:05 2006"
std::optional<base::Time> parseAsctimeDate(std::string_view text) {
  DateReader r(text);
  DateParts p;
  if (!r.Name(kShortDays) || !r.Literal(" ")) return std::nullopt;
  auto month = r.Name(kMonths);
  if (!month || !r.Literal(" ")) return std::nullopt;
  // The result is ignored on purpose: a one-digit day is padded with a second space, as in "Nov
  // 6", and a two-digit day is not.
  r.Literal(" ");
  auto day = r.Loose();
  if (!day || !r.Literal(" ") || !readClock(r, p) || !r.Literal(" ")) return std::nullopt;
  auto year = r.Fixed(4);
  if (!year || !r.AtEnd()) return std::nullopt;
  p.day = *day;
  p.month = *month + 1;
  p.year = *year;
  return toTime(p);
}

base::Duration secondsDuration(int64_t seconds) {
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000000000;
  // The limit is the number of whole seconds that fit into 64-bit nanoseconds, 9223372036. A
  // larger count becomes the longest duration instead of overflowing in the conversion.
  if (seconds > kMaxSeconds) return base::Duration::max();
  return std::chrono::seconds(seconds);
}

std::string releaseAddress(bool include_prerelease) {
  std::string address =
      fmt::format("{}/repos/{}/{}/releases", gitHubAPIBaseURL(), kGitHubRepoOwner, kGitHubRepoName);
  // The plain address answers with a list and "/latest" with a single release, so
  // parseGitHubReleaseResponse must get the same flag.
  if (!include_prerelease) address += "/latest";
  return address;
}

}  // namespace

// Passes when each override is unset, blank, https, or http to a loopback host. fetchLatestRelease
// calls it before it builds a request, because the token would travel with that request.
base::Status checkReleaseAddressSettings() {
  for (const char* name : {"TAMSO_GITHUB_API_URL", "TAMSO_GITHUB_URL"}) {
    const char* raw = std::getenv(name);
    // Trimmed as in settingOr, so the value that is checked is the one that will be used.
    const std::string value = raw != nullptr ? base::text::Trimmed(raw) : "";
    if (value.empty()) continue;
    auto scheme = [&](std::string_view s) {
      return value.size() >= s.size() && base::text::EqualFold(value.substr(0, s.size()), s);
    };
    if (scheme("https://")) continue;
    if (scheme("http://")) {
      std::string_view authority = std::string_view(value).substr(7);
      authority = authority.substr(0, authority.find_first_of("/?#"));
      // What stands before the last "@" is user information, not the host. In "localhost@other:80"
      // the host to judge is "other".
      if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
      }
      std::string_view host = authority;
      if (host.starts_with('[')) {
        // An IPv6 host stands in brackets: "[::1]:8080" gives "::1". With no closing bracket the
        // host is empty.
        host = host.substr(1, host.find(']') == std::string_view::npos ? 0 : host.find(']') - 1);
      } else {
        host = host.substr(0, host.find(':'));
      }
      if (http::IsLoopbackHost(host)) continue;
    }
    return base::Error(fmt::format(
        "{}={} is refused: the release lookup goes over https only (GITHUB_TOKEN goes with it)",
        name, base::Quote(base::url::ShownAddress(value))));
  }
  return base::Ok();
}

std::string gitHubAPIBaseURL() {
  return settingOr("TAMSO_GITHUB_API_URL", kGitHubAPIBaseURL);
}

std::string gitHubDownloadBaseURL() {
  return fmt::format("{}/{}/{}/releases/download", settingOr("TAMSO_GITHUB_URL", kGitHubWebBaseURL),
                     kGitHubRepoOwner, kGitHubRepoName);
}

std::optional<base::Time> parseHTTPDate(std::string_view text) {
  // The layouts part ways right after the day name, as in "Sun, ", "Sunday, " and "Sun ", so a
  // text that fails one can be tried from its start with the next.
  if (auto t = parseIMFDate(text)) return t;
  if (auto t = parseRFC850Date(text)) return t;
  return parseAsctimeDate(text);
}

// GITHUB_TOKEN comes before GH_TOKEN, and a blank value falls through to the next name. An empty
// result makes fetchLatestRelease send no Authorization header.
std::string gitHubAuthToken() {
  for (const char* name : {"GITHUB_TOKEN", "GH_TOKEN"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    std::string_view token = base::text::TrimSpace(value);
    if (!token.empty()) return std::string(token);
  }
  return "";
}

bool isRetryableGitHubStatus(int status) {
  // A 403 is not retried even when it reports a rate limit; it goes to formatGitHubAPIError at
  // once.
  return status == 429 || status >= 500;
}

// The header holds either a number of seconds or an HTTP date. "120" gives two minutes, and a date
// 30 seconds after now gives 30 seconds. Zero stands for no usable hint: an empty or unreadable
// text, a count that is not positive, or a date already past.
base::Duration parseGitHubRetryAfter(std::string_view value, const base::Time& now) {
  std::string_view text = base::text::TrimSpace(value);
  if (text.empty()) return base::Duration::zero();
  if (std::optional<int64_t> seconds = atoi64(text)) {
    return *seconds > 0 ? secondsDuration(*seconds) : base::Duration::zero();
  }
  std::optional<base::Time> at = parseHTTPDate(text);
  if (!at) return base::Duration::zero();
  base::Duration until = at->Sub(now);
  return until > base::Duration::zero() ? until : base::Duration::zero();
}

base::Duration parseGitHubRetryAfter(std::string_view value) {
  return parseGitHubRetryAfter(value, base::Time::Now());
}

// A null answer means that the request failed without a response, so there is no header to
// consult. A hint from the host is used as given; the maximum applies only to the computed delay.
base::Duration gitHubRetryDelay(const http::Response* answer, int attempt) {
  if (answer != nullptr) {
    base::Duration hinted = parseGitHubRetryAfter(answer->headers.Get("Retry-After"));
    if (hinted > base::Duration::zero()) return hinted;
  }
  base::Duration delay = gitHubRetryBaseDelay;
  // The attempt counts from 0, so the first wait is the base delay. With a base of 1 and a maximum
  // of 5, the waits would be 1, 2, 4 and 5. Stopping at the maximum also keeps a high attempt
  // number from overflowing the delay.
  for (int i = 0; i < attempt && delay < gitHubRetryMaxDelay; ++i)
    delay *= 2;
  return std::min(delay, gitHubRetryMaxDelay);
}

base::Status waitForGitHubRetry(const base::Context& ctx, const http::Response* answer,
                                int attempt) {
  return base::Sleep(ctx, gitHubRetryDelay(answer, attempt));
}

// The header carries Unix seconds. A missing or unreadable one gives the empty string, and
// formatGitHubRateLimitError then leaves out the reset time.
std::string parseGitHubRateLimitReset(std::string_view value) {
  std::optional<int64_t> seconds = atoi64(base::text::TrimSpace(value));
  if (!seconds) return "";
  return base::FormatRFC3339(base::Time::FromUnix(*seconds));
}

bool isGitHubRateLimitError(int status, std::string_view message) {
  // Status 429 is enough by itself, but 403 also covers other refusals, so there the message has
  // to name a rate limit.
  if (status == 429) return true;
  if (status != 403) return false;
  std::string lowered = base::text::ToLower(message);
  return lowered.find("rate limit exceeded") != std::string::npos ||
         lowered.find("secondary rate limit") != std::string::npos;
}

base::Error formatGitHubRateLimitError(std::string_view reset_header, std::string_view message) {
  std::string text(base::text::TrimSpace(message));
  if (text.empty()) text = "GitHub API rate limit exceeded";
  std::string reset = parseGitHubRateLimitReset(reset_header);
  if (!reset.empty()) {
    return base::Error(fmt::format(
        "{} (resets at {}). Set GITHUB_TOKEN or GH_TOKEN to increase the limit", text, reset));
  }
  return base::Error(fmt::format("{}. Set GITHUB_TOKEN or GH_TOKEN to increase the limit", text));
}

base::Error formatGitHubAPIError(const http::Response& answer) {
  // A body that was not read properly is not decoded, and the error falls back to the status
  // alone. The same happens when the body is not the expected JSON or has an empty message, even
  // for a 429.
  if (!answer.body_error) {
    auto decoded = base::json::Decode<gitHubAPIErrorResponse>(answer.body);
    if (decoded.ok() && !decoded->Message.empty()) {
      if (isGitHubRateLimitError(answer.status, decoded->Message)) {
        return formatGitHubRateLimitError(answer.headers.Get("X-RateLimit-Reset"),
                                          decoded->Message);
      }
      return base::Error(
          fmt::format("GitHub API returned status {}: {}", answer.status, decoded->Message));
    }
  }
  return base::Error(fmt::format("GitHub API returned status {}", answer.status));
}

base::Result<GitHubRelease> parseGitHubReleaseResponse(std::string_view body,
                                                       bool include_prerelease) {
  // The flag decides the shape that is expected: a single release object, or a list.
  if (!include_prerelease) {
    return base::json::Decode<GitHubRelease>(body).Wrap("failed to parse release");
  }
  auto releases = base::json::Decode<std::vector<GitHubRelease>>(body);
  if (!releases.ok()) return base::Error::Wrap("failed to parse releases", releases.error());
  for (GitHubRelease& release : *releases) {
    // Takes the first entry that is not a draft, in the order of the answer, whether or not it is
    // a prerelease. An empty list or one of drafts only ends in the error below.
    if (!release.Draft) return std::move(release);
  }
  return base::Error("no releases found");
}

// Each attempt builds a request, sends it and either returns or waits for the next. Transport
// errors and retryable statuses lead to another attempt; all other results end the loop.
base::Result<GitHubRelease> fetchLatestRelease(const base::Context& ctx, bool include_prerelease) {
  TAMSO_TRY(checkReleaseAddressSettings());
  const std::string address = releaseAddress(include_prerelease);
  const http::Client client({.timeout = std::chrono::seconds(30)});
  // The first try comes on top of the retries, and at least one attempt is made whatever the
  // setting.
  const int attempts = std::max(gitHubMaxRetries + 1, 1);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Checked at the start of each attempt, so a cancelled command sends no further request.
    if (auto err = ctx.Err()) return *err;
    const bool last = attempt == attempts - 1;

    http::Request req{.method = "GET", .url = address};
    req.headers.Set("Accept", "application/vnd.github.v3+json");
    req.headers.Set("User-Agent", "tamso-cli/" + resolvedVersion());
    if (std::string token = gitHubAuthToken(); !token.empty()) {
      req.headers.Set("Authorization", "Bearer " + token);
    }
    // A malformed request would fail the same way each time, so it is reported at once and not
    // retried.
    if (base::Status valid = http::Validate(req); !valid.ok()) {
      return std::move(valid).Wrap("failed to create request").error();
    }
    req.body_limit = kMaxReleaseAnswerBytes;
    // The host's refusals are a line of JSON; the message is in the first bytes.
    req.error_body_limit = 64 * 1024;

    // The request is moved away here, which is why the loop builds it anew for each attempt.
    base::Result<http::Response> answer = client.Do(ctx, std::move(req));
    if (!answer.ok()) {
      // The same answer again would be as large.
      const bool too_large = base::As<http::BodyTooLargeError>(answer.error()) != nullptr;
      if (last || too_large) return std::move(answer).Wrap("failed to fetch releases").error();
      // With no response there is no Retry-After header, so the wait comes from the attempt number
      // alone.
      TAMSO_TRY(waitForGitHubRetry(ctx, nullptr, attempt));
      continue;
    }
    if (answer->status == 200) {
      // A success status whose body could not be read in full is reported as a parse failure and
      // not retried.
      if (answer->body_error) {
        return base::Error::Wrap(
            include_prerelease ? "failed to parse releases" : "failed to parse release",
            *answer->body_error);
      }
      return parseGitHubReleaseResponse(answer->body, include_prerelease);
    }
    // On the last attempt a retryable status falls through, so the caller gets the host's own
    // message instead of one more wait.
    if (isRetryableGitHubStatus(answer->status) && !last) {
      TAMSO_TRY(waitForGitHubRetry(ctx, &*answer, attempt));
      continue;
    }
    return formatGitHubAPIError(*answer);
  }
  return base::Error("failed to fetch releases");
}

}  // namespace tamso::cmd
