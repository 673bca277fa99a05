/*
 * Checks resource names and share flags, builds and prints report links, and turns times and
 * durations into short text. Name checks compare the alias form of a name with the reserved words,
 * so the two functions must agree on lower case. Share flags go through checkShareFlags, which
 * rejects a contradictory pair before it parses the expiry. The functions keep no changing state
 * between calls.
 */
#include "cmd/io/helpers.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/gotext.h"
#include "base/text.h"
#include "base/time.h"
#include "base/url.h"
#include "config/base_urls.h"
#include "config/run_report_url.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

namespace {

// Compared with the size in bytes, so a letter that takes two bytes in UTF-8 counts twice.
constexpr size_t kMaxResourceNameBytes = 128;

// Tries the full form with a zone first, so a given offset is respected. Otherwise "2024-05-01
// 10:20:30.5" is rewritten to "2024-05-01T10:20:30.5Z" and parsed again, and that second parse
// checks the digits of the date and time.
std::optional<base::Time> parseTimestamp(std::string_view text) {
  if (auto t = base::ParseRFC3339(text); t.ok()) return *t;
  // A date and time without a zone ("T" or a blank between them), taken as UTC.
  if (text.size() < 19 || (text[10] != 'T' && text[10] != ' ')) return std::nullopt;
  std::string_view rest = text.substr(19);
  // After the 19 characters of date and time only a fraction with at least one digit may follow.
  // Anything else, such as a malformed offset, is refused before a Z is added.
  if (!rest.empty()) {
    if (rest[0] != '.' || rest.size() < 2) return std::nullopt;
    for (char c : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  std::string utc(text);
  utc[10] = 'T';
  utc += 'Z';
  if (auto t = base::ParseRFC3339(utc); t.ok()) return *t;
  return std::nullopt;
}

}  // namespace

const std::set<std::string, std::less<>>& reservedNames() {
  static const std::set<std::string, std::less<>> kNames = {
      "run",  "create", "delete",  "open",   "cancel", "list",     "remote",
      "push", "pull",   "sync",    "diff",   "rename", "validate", "setup",
      "help", "status", "history", "report", "share",
  };
  return kNames;
}

base::Status validateResourceName(std::string_view name, std::string_view kind) {
  if (name.empty()) return base::Error(fmt::format("{} name cannot be empty", kind));
  if (name.size() > kMaxResourceNameBytes) {
    return base::Error(fmt::format("{} name too long ({} chars, max {})", kind, name.size(),
                                   kMaxResourceNameBytes));
  }
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return base::Error(fmt::format(
        "{} name cannot contain path separators — use a plain name (e.g. 'login-flow')", kind));
  }
  // Lowered first so that "Login.YAML" is refused like "login.yaml".
  std::string lower = base::text::ToLower(name);
  if (lower.ends_with(".yaml") || lower.ends_with(".yml") || lower.ends_with(".json")) {
    return base::Error(
        fmt::format("{} name should not include a file extension (got '{}')", kind, name));
  }
  // The alias form is compared, not the name as typed: "Run!" becomes "run" and is refused.
  if (reservedNames().count(sanitizeNameForAlias(name)) > 0) {
    return base::Error(
        fmt::format("'{}' is a reserved command name and cannot be used as a {} name", name, kind));
  }
  return base::Ok();
}

// Lowers the text, turns blanks into dashes, drops other characters, merges runs of dashes and
// trims them at both ends. "Login  Flow!" becomes "login--flow" and then "login-flow". Merging
// needs its own pass after dropping, because a dropped character can bring two dashes together, as
// in "a-!-b". Underscores are kept as they are.
std::string sanitizeNameForAlias(std::string_view name) {
  std::string kept;
  for (char c : base::text::ToLower(name)) {
    if (c == ' ') c = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') kept += c;
  }
  std::string out;
  for (char c : kept) {
    if (c == '-' && !out.empty() && out.back() == '-') continue;
    out += c;
  }
  size_t begin = out.find_first_not_of('-');
  if (begin == std::string::npos) return "";
  size_t end = out.find_last_not_of('-');
  return out.substr(begin, end - begin + 1);
}

// Returns hours, so "30d" gives 720 and "4w" gives 672. An empty optional is a success and means
// no expiry, which is distinct from an error.
base::Result<std::optional<int64_t>> parseExpirationFlag(std::string_view value) {
  std::string v = base::text::ToLower(base::text::TrimSpace(value));
  if (v.empty() || v == "never" || v == "0") return std::optional<int64_t>();
  base::Error invalid("invalid --expires value " + base::Quote(v) +
                      " (use e.g. 24h, 30d, 4w, or never)");
  int64_t unit = 0;
  switch (v.back()) {
    case 'h':
      unit = 1;
      break;
    case 'd':
      unit = 24;
      break;
    case 'w':
      unit = 168;
      break;
    default:
      return invalid;
  }
  std::string_view digits = std::string_view(v).substr(0, v.size() - 1);
  // std::from_chars does not accept a leading plus, so one is removed here; a second one still
  // fails.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The end check refuses leftovers such as the ".5" in "1.5h", and the sign check refuses "-5h".
  // Dividing the maximum by unit tests for overflow before the multiplication happens; unit is not
  // zero here, because an unknown suffix has already returned.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n <= 0 ||
      n > std::numeric_limits<int64_t>::max() / unit) {
    return invalid;
  }
  return std::optional<int64_t>(n * unit);
}

base::Status validatePrivateShareFlags(bool is_private, std::string_view expires) {
  // Any text that is not blank conflicts with a private share, even "never", which would otherwise
  // parse as no expiry.
  if (is_private && !base::text::TrimSpace(expires).empty()) {
    return base::Error("--expires applies only to public links; drop it or omit --private");
  }
  return base::Ok();
}

bool looksLikeUUID(std::string_view text) {
  return workflowref::IsUUID(text);
}

// n counts bytes, not characters; text of n bytes or fewer comes back whole.
std::string truncatePrefix(std::string_view text, size_t n) {
  return std::string(text.size() > n ? text.substr(0, n) : text);
}

std::string capitalizeFirst(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is required, since std::toupper is undefined for negative values
  // other than EOF. Only the first byte is changed.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

bool blank(std::string_view text) {
  return base::text::TrimSpace(text).empty();
}

base::Result<std::string> workingDirectory() {
  std::error_code ec;
  // The overload with an error code reports a failure, such as a deleted folder, as a value
  // instead of throwing.
  std::filesystem::path wd = std::filesystem::current_path(ec);
  if (ec) return base::Error::Wrap("failed to get current directory", base::Error(ec.message()));
  return wd.string();
}

std::string organizationTestReportLink(bool dev_mode, std::string_view task_id) {
  return config::TestReportURL(dev_mode, task_id);
}

std::string organizationWorkflowReportLink(bool dev_mode, std::string_view task_id) {
  return config::WorkflowReportURL(dev_mode, task_id);
}

std::string organizationSessionLink(bool dev_mode, std::string_view session_id) {
  // Escaping keeps a slash or question mark in the id from changing the path of the link.
  return config::GetAppURL(dev_mode) + "/sessions/" + base::url::PathEscape(session_id);
}

void printOrganizationShareLink(std::string_view link, bool open_in_browser) {
  ui::Println();
  ui::PrintSuccess("Organization link ready");
  ui::Println();
  ui::PrintLink("Link", link);
  ui::PrintInfo("Only members of your Tamso organization can open it; no public link was created.");
  if (!open_in_browser) return;
  // The link is already printed, so a browser that does not open causes only a warning.
  if (base::Status st = ui::OpenBrowser(link); !st.ok()) {
    ui::PrintWarning("Could not open browser: {}", st.error().text());
  }
}

// Prints the error and also returns it, so a caller that prints it again would show it twice.
base::Result<std::optional<int64_t>> checkShareFlags(bool is_private, std::string_view expires) {
  if (base::Status st = validatePrivateShareFlags(is_private, expires); !st.ok()) {
    ui::PrintError("{}", st.error().text());
    return st.error();
  }
  auto hours = parseExpirationFlag(expires);
  if (!hours.ok()) ui::PrintError("{}", hours.error().text());
  return hours;
}

void printPublicShareLink(const std::string& link, bool open_in_browser) {
  ui::Println();
  ui::PrintSuccess("Shareable link generated");
  ui::Println();
  ui::PrintLink("Link", link);
  if (open_in_browser) (void)ui::OpenBrowser(link);
}

std::string formatDurationSecs(double seconds) {
  if (seconds < 1) return "<1s";
  double ns = seconds * 1e9;
  // The largest int64_t is about 9.22e18, and converting a larger double is undefined, so long
  // durations are capped before the cast.
  int64_t d = ns >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(ns);
  int64_t total_seconds = d / 1000000000;
  int64_t hours = total_seconds / 3600;
  int64_t minutes = (total_seconds / 60) % 60;
  int64_t secs = total_seconds % 60;
  // From one hour on the seconds are dropped: 3725 gives "1h 2m" and 3605 gives "1h". Below that,
  // 125 gives "2m 5s" and 120 gives "2m".
  if (hours >= 1) {
    return minutes == 0 ? fmt::format("{}h", hours) : fmt::format("{}h {}m", hours, minutes);
  }
  if (minutes == 0) return fmt::format("{}s", secs);
  if (secs == 0) return fmt::format("{}m", minutes);
  return fmt::format("{}m {}s", minutes, secs);
}

std::string formatAbsoluteTime(std::string_view timestamp) {
  if (timestamp.empty()) return "-";
  std::optional<base::Time> t = parseTimestamp(timestamp);
  // Text that cannot be parsed is shown as received, cut to 16 bytes, the length of
  // "2024-05-01T10:20".
  if (!t) return std::string(timestamp.substr(0, 16));
  // The zero time stands for no time at all.
  if (t->IsZero()) return "never";
  base::Time local = t->Local();
  // The offset is added to the seconds and the sum is split as if it were UTC, which yields the
  // local clock time: 10:00 UTC with an offset of 7200 shows 12:00.
  std::time_t shown = static_cast<std::time_t>(local.unix_seconds + local.offset_seconds);
  std::tm tm{};
  gmtime_r(&shown, &tm);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{} {:02d}, {:02d}:{:02d}", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

}  // namespace tamso::cmd
