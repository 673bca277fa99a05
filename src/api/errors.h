// Service errors: every answer of 400 or more becomes an APIError, whatever
// its body holds (JSON with any of the service's keys, validation issues, an
// HTML error page, plain text or nothing).
//
//   if (const api::APIError* e = api::AsAPIError(err); e && e->StatusCode == 404) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/credential.h"
#include "base/error.h"
#include "base/hint_lines.h"
#include "base/json/value.h"

namespace tamso::api {

struct APIValidationIssue {
  std::string Field;
  std::string Message;
  std::string Type;

  bool operator==(const APIValidationIssue&) const = default;
};

struct APIError {
  int StatusCode = 0;
  std::string Code;
  std::string Message;
  std::string Detail;
  std::vector<APIValidationIssue> ValidationIssues;
  // The body's "detail" when it is a JSON object.
  std::optional<base::json::Object> DetailObject;
  std::string Hint;
  // Where the key the request carried came from (kStored without one).
  KeyOrigin Origin = KeyOrigin::kStored;

  // The text shown to users: "message: detail", either alone, or
  // "HTTP <status>: <reason>", then a line feed and the hint unless the text
  // already holds it.
  std::string Error() const;
  std::string Text() const { return Error(); }

  // A 409 whose detail object's "error" is "version_conflict".
  bool IsTestVersionConflict() const;
  // The detail object's value for key when it is a string (or a boolean),
  // else "" (or false).
  std::string DetailString(std::string_view key) const;
  bool DetailBool(std::string_view key) const;
};

// The APIError anywhere in err's chain, or null.
const APIError* AsAPIError(const base::Error& err);
// IsTestVersionConflict of the APIError in err's chain; false without one.
bool IsTestVersionConflict(const base::Error& err);
// The service answered 401 somewhere in err's chain: it does not take the
// key.
bool IsKeyRejected(const base::Error& err);
// The service answered 401 for a key from TAMSO_API_KEY: signing in does not
// replace it, its value has to change.
bool IsVariableKeyRejected(const base::Error& err);
// What a command says then, ending with the command to retry (as shown).
std::string RejectedVariableKeyRetry(std::string_view retry);

// Decodes a failed answer's body; never fails. A 401's hint is worded for
// the origin of the key the request carried.
APIError parseAPIErrorBody(int status, std::string_view body,
                           KeyOrigin origin = KeyOrigin::kStored);

// The text to show for an HTML error page: its last <pre> block, else its
// last <code> block (at most the block's last 500 bytes), else the page's
// text (at most its first 500 bytes and "..."), else a fixed sentence.
std::string extractHTMLError(std::string_view page);
// The text without anything between "<" and ">" (nor those two): its runs of
// text between tags, each trimmed, joined by one space.
std::string stripHTMLTags(std::string_view text);

// message with the concurrency upgrade hint on a new line when it reports a
// concurrency limit and does not already name "tamso auth billing".
std::string withConcurrencyUpgradeHint(std::string_view message);
bool isConcurrencyLimitMessage(std::string_view text);
bool isConcurrencyLimitCode(std::string_view text);
// The hint for 401 (for a key of that origin) and 402, else "".
std::string authHintForStatus(int status, KeyOrigin origin = KeyOrigin::kStored);

// How much of an error answer's body is read.
inline constexpr size_t kMaxErrorBodyBytes = 64 * 1024;
// The largest successful answer the client holds whole (a record, a report,
// a screenshot); a larger one fails, naming the answer. The decoded size
// counts, so a small compressed body that inflates past it is refused too.
inline constexpr int64_t kMaxAnswerBytes = int64_t{64} << 20;

inline constexpr std::string_view kSessionExpiredHint = base::kSessionExpiredHint;
inline constexpr std::string_view kRejectedVariableKeyHint = base::kRejectedVariableKeyHint;
inline constexpr std::string_view kConcurrencyUpgradeHint = base::kConcurrencyUpgradeHint;

}  // namespace tamso::api
