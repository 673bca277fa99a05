// Small routines that many command handlers share: resource-name checks,
// alias sanitising, the share flags, short text formats.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::cmd {

// How to answer a delete's question when none can be asked.
inline constexpr std::string_view kDeleteWithoutAsking = "use --force to delete without asking";

// Command words that no test, workflow or module name may sanitise to.
const std::set<std::string, std::less<>>& reservedNames();

// kind is the word of the messages: "test", "workflow", "module".
base::Status validateResourceName(std::string_view name, std::string_view kind);
// Lower-cased, blanks as "-", only a-z 0-9 - _ kept, no "--", no "-" at the ends.
std::string sanitizeNameForAlias(std::string_view name);

// Hours of a --expires value ("24h", "30d", "4w"); nothing for never, "0"
// or empty.
base::Result<std::optional<int64_t>> parseExpirationFlag(std::string_view value);
base::Status validatePrivateShareFlags(bool is_private, std::string_view expires);

// The UUID test of every name-or-id resolver.
bool looksLikeUUID(std::string_view text);
// The first n bytes, without an ellipsis.
std::string truncatePrefix(std::string_view text, size_t n);
// The first byte upper-cased.
std::string capitalizeFirst(std::string_view text);
// Empty or only white space.
bool blank(std::string_view text);

// The process's current directory.
base::Result<std::string> workingDirectory();

// Organisation-only links of the web app for the dev-mode flag: a test run's
// and a workflow run's report (the task id as a query value) and a device
// session (the id as a path segment). No service call.
std::string organizationTestReportLink(bool dev_mode, std::string_view task_id);
std::string organizationWorkflowReportLink(bool dev_mode, std::string_view task_id);
std::string organizationSessionLink(bool dev_mode, std::string_view session_id);

// The printout of an organisation-only link, opened in the browser when asked.
void printOrganizationShareLink(std::string_view link, bool open_in_browser);

// Checks a share command's --private and --expires, printing a refusal; the
// public link's lifetime in hours (none: the service's default).
base::Result<std::optional<int64_t>> checkShareFlags(bool is_private, std::string_view expires);

// The text of a public link just generated, opened in the browser on request.
void printPublicShareLink(const std::string& link, bool open_in_browser);

// "<1s", "59s", "1m", "1m 30s", "1h", "1h 2m".
std::string formatDurationSecs(double seconds);
// "Jan 02, 15:04" in the local zone; "-" for empty; the first 16 bytes of a
// text that is no known timestamp.
std::string formatAbsoluteTime(std::string_view timestamp);

}  // namespace tamso::cmd
