/*
 * Turns the status, body and key origin of a failed answer into an APIError, and answers questions
 * about such an error. parseAPIErrorBody does the main work: it decodes the body key by key, fills
 * Message and Detail from the JSON, falls back to the body's own text when both are empty, adds
 * the validation issues and picks the hint last. The order matters, because each step reads what
 * the earlier ones left in the error. The predicates look for an APIError in an error chain and
 * answer false when there is none. Nothing is kept between calls.
 */
#include "api/errors.h"

#include <fmt/format.h>

#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "base/text_cut.h"
#include "base/trimmed.h"
#include "platform/http/http.h"

namespace tamso::api {
namespace {

namespace json = base::json;

// Counts the kept text only: kCutMark is added on top, so a cut text can reach 503 bytes.
constexpr size_t kMaxBodyText = 500;
// Where a body's text was cut.
constexpr char kCutMark[] = "...";
// The most of a service's message or detail an error keeps; the rest is
// cut between words and the cut said.
constexpr size_t kMaxServiceText = 4096;

// The note is added on top of the limit. For 5000 bytes of which PrefixWords keeps 4090, the
// result ends in "... [910 more bytes cut]".
std::string cutServiceText(std::string text) {
  if (text.size() <= kMaxServiceText) return text;
  std::string kept(base::text::PrefixWords(text, kMaxServiceText));
  return fmt::format("{}... [{} more bytes cut]", kept, text.size() - kept.size());
}
constexpr std::string_view kAllowanceHint =
    "Your workspace has used its included allowance. Choose a plan with more monthly usage:\n"
    "  \u2192 tamso auth billing";
// The last resort of extractHTMLError, so an HTML page without any text still gives the error a
// detail.
constexpr std::string_view kHTMLErrorPage =
    "Server returned an HTML error page (check backend logs for details)";

// One entry of "errors" as received; parseAPIErrorBody trims it into an APIValidationIssue.
struct apiErrorIssue {
  std::string field;
  std::string message;
  std::string type;
};
TAMSO_JSON_RECORD(apiErrorIssue) {
  field("field", &Self::field);
  field("message", &Self::message);
  field("type", &Self::type);
}

// The error body the service sends. Every key is optional and is read on its
// own: a key of an unexpected type stays empty without losing the others.
struct apiErrorCode {
  std::string code;
};
TAMSO_JSON_RECORD(apiErrorCode) {
  field("code", &Self::code);
}
struct apiErrorText {
  std::string error;
};
TAMSO_JSON_RECORD(apiErrorText) {
  field("error", &Self::error);
}
struct apiErrorDetail {
  // Kept as raw JSON because its type varies: parseAPIErrorBody handles a string, an object and
  // other values differently.
  json::RawJSON detail;
};
TAMSO_JSON_RECORD(apiErrorDetail) {
  field("detail", &Self::detail);
}
struct apiErrorMessage {
  std::string message;
};
TAMSO_JSON_RECORD(apiErrorMessage) {
  field("message", &Self::message);
}
struct apiErrorIssues {
  std::vector<apiErrorIssue> errors;
};
TAMSO_JSON_RECORD(apiErrorIssues) {
  field("errors", &Self::errors);
}

// Collects the results of the separate one-key decodes. It has no JSON record of its own, since
// decoding all keys at once would let one bad key spoil the rest.
struct apiErrorBody {
  std::string code;
  std::string error;
  json::RawJSON detail;
  std::string message;
  std::vector<apiErrorIssue> errors;
};

// One key of the body; empty when it is absent or of another type.
template <class Record, class Field>
Field DecodeKey(std::string_view body, Field Record::*member) {
  Record one{};
  // Record should declare one key only, so that a failed decode costs that key and no other.
  if (!json::DecodeInto(body, one).ok()) return Field{};
  return std::move(one.*member);
}

apiErrorBody DecodeErrorBody(std::string_view body) {
  apiErrorBody out;
  // Text that is not JSON leaves every key empty, which later sends parseAPIErrorBody to its plain
  // text or HTML fallback.
  if (!json::Validate(body).ok()) return out;
  out.code = DecodeKey(body, &apiErrorCode::code);
  out.error = DecodeKey(body, &apiErrorText::error);
  out.detail = DecodeKey(body, &apiErrorDetail::detail);
  out.message = DecodeKey(body, &apiErrorMessage::message);
  // The list is one decode: if that fails, no issue is kept, but the four keys above stay.
  out.errors = DecodeKey(body, &apiErrorIssues::errors);
  return out;
}

bool textContains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// A failed write gives "", which leaves Detail empty and so still open to the fallback on the
// body's text.
std::string Compact(const json::Value& v) {
  auto text = json::Write(v, json::kCompact);
  return text.ok() ? *text : "";
}

}  // namespace

std::string APIError::Error() const {
  std::string base;
  if (!Message.empty() && !Detail.empty()) {
    base = Message + ": " + Detail;
  } else if (!Message.empty()) {
    base = Message;
  } else if (!Detail.empty()) {
    base = Detail;
  } else {
    base = fmt::format("HTTP {}: {}", StatusCode, platform::http::StatusText(StatusCode));
  }
  // The text may already quote the hint; the check keeps it from being shown twice.
  if (!Hint.empty() && !textContains(base, Hint)) base += "\n" + Hint;
  return base;
}

// A detail that is the plain string "version_conflict" does not count, because DetailObject is set
// only for a JSON object.
bool APIError::IsTestVersionConflict() const {
  return StatusCode == 409 && DetailString("error") == "version_conflict";
}

std::string APIError::DetailString(std::string_view key) const {
  if (!DetailObject) return "";
  auto it = DetailObject->find(std::string(key));
  // A missing key, a value of another type and an empty string all give "", so callers cannot tell
  // them apart.
  if (it == DetailObject->end() || !it->second.is_string()) return "";
  return it->second.get<std::string>();
}

bool APIError::DetailBool(std::string_view key) const {
  if (!DetailObject) return false;
  auto it = DetailObject->find(std::string(key));
  return it != DetailObject->end() && it->second.is_boolean() && it->second.get<bool>();
}

const APIError* AsAPIError(const base::Error& err) {
  return base::As<APIError>(err);
}

bool IsTestVersionConflict(const base::Error& err) {
  const APIError* e = AsAPIError(err);
  return e && e->IsTestVersionConflict();
}

bool IsKeyRejected(const base::Error& err) {
  const APIError* e = AsAPIError(err);
  return e && e->StatusCode == 401;
}

// Narrower than IsKeyRejected: a rejected stored key gives true there and false here. It relies on
// the Origin that parseAPIErrorBody recorded.
bool IsVariableKeyRejected(const base::Error& err) {
  const APIError* e = AsAPIError(err);
  return e && e->StatusCode == 401 && e->Origin == KeyOrigin::kEnvironment;
}

std::string RejectedVariableKeyRetry(std::string_view retry) {
  return fmt::format(
      "TAMSO_API_KEY holds a key the service rejects; set it to a valid API key, or unset it to "
      "use a stored sign-in, then retry {}",
      retry);
}

// Only the 401 hint depends on the origin. The "" for other statuses makes Error() add no hint
// line.
std::string authHintForStatus(int status, KeyOrigin origin) {
  if (status == 401) {
    return std::string(origin == KeyOrigin::kEnvironment ? kRejectedVariableKeyHint
                                                         : kSessionExpiredHint);
  }
  if (status == 402) return std::string(kAllowanceHint);
  return "";
}

bool isConcurrencyLimitMessage(std::string_view text) {
  std::string lower = base::text::ToLower(text);
  // The text is lowered first, so a phrase added here must be in lower case or it will never
  // match. Matching is by substring: "Error: Concurrency limit reached (5)" counts.
  for (std::string_view phrase : {"concurrency limit reached", "concurrency limit exceeded",
                                  "concurrency is fully utilized", "not enough concurrency"}) {
    if (textContains(lower, phrase)) return true;
  }
  return false;
}

// Compares the whole code, not a part of it: " concurrency_limit " matches after trimming and
// upper-casing, "MY_CONCURRENCY_LIMIT" does not.
bool isConcurrencyLimitCode(std::string_view text) {
  std::string upper = base::text::ToUpper(base::text::TrimSpace(text));
  return upper == "CONCURRENCY_LIMIT" || upper == "CONCURRENCY_LIMIT_REACHED" ||
         upper == "CONCURRENCY_LIMIT_EXCEEDED";
}

std::string withConcurrencyUpgradeHint(std::string_view message) {
  // Looks for the command rather than the whole hint, so a message that already names it in other
  // words is left as it is.
  if (isConcurrencyLimitMessage(message) && !textContains(message, "tamso auth billing")) {
    return std::string(message) + "\n" + std::string(kConcurrencyUpgradeHint);
  }
  return std::string(message);
}

// Text is gathered in run and moved to out at each "<" or ">". For "<b>Not</b> found<br>here" the
// runs are "Not", " found" and "here", giving "Not found here". Entities such as "&amp;" are kept
// as written.
std::string stripHTMLTags(std::string_view text) {
  std::string out;
  std::string run;  // the text since the last tag
  // A tag parts the words on either side of it.
  auto endRun = [&] {
    std::string_view words = base::text::TrimSpace(run);
    if (!words.empty()) {
      if (!out.empty()) out += ' ';
      out += words;
    }
    run.clear();
  };
  bool in_tag = false;
  while (!text.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(text);
    text.remove_prefix(r.size);
    if (r.rune == '<') {
      endRun();
      in_tag = true;
    } else if (r.rune == '>') {
      endRun();
      in_tag = false;
    } else if (!in_tag) {
      base::text::AppendRune(run, r.rune);
    }
  }
  // The text after the last tag has no "<" to end it, so it is added here.
  endRun();
  return out;
}

std::string extractHTMLError(std::string_view page) {
  for (std::string_view marker : {"<pre>", "<code>"}) {
    // Searches from the end, so the last block on the page wins. Only the bare tag matches, not
    // one with attributes.
    size_t open = page.rfind(marker);
    if (open == std::string_view::npos) continue;
    // Dropping the marker's "<" and putting "</" before it turns "<pre>" into "</pre>".
    std::string closing = "</" + std::string(marker.substr(1));
    size_t close = page.find(closing, open);
    if (close == std::string_view::npos) continue;
    size_t start = open + marker.size();
    std::string text = base::text::Trimmed(stripHTMLTags(page.substr(start, close - start)));
    // A block with tags or blanks only is passed over for the next marker, then for the whole
    // page.
    if (text.empty()) continue;
    // The end of a long block, cut between words, the cut marked.
    if (text.size() > kMaxBodyText) {
      text = kCutMark + std::string(base::text::SuffixWords(text, kMaxBodyText));
    }
    return text;
  }
  std::string text = base::text::Trimmed(stripHTMLTags(page));
  // Here the start is kept and the mark goes at the end, the reverse of a long block above.
  if (text.size() > kMaxBodyText) {
    text = std::string(base::text::PrefixWords(text, kMaxBodyText)) + kCutMark;
  }
  if (!text.empty()) return text;
  return std::string(kHTMLErrorPage);
}

APIError parseAPIErrorBody(int status, std::string_view body, KeyOrigin origin) {
  // A body that is not a JSON object is kept only as text (below).
  const apiErrorBody decoded = DecodeErrorBody(body);

  APIError e;
  e.StatusCode = status;
  e.Code = decoded.code;
  // "error" wins; "message" is used only when "error" is absent, empty or not a string.
  e.Message = !decoded.error.empty() ? decoded.error : decoded.message;

  // A JSON null counts as no detail, so it does not block the fallback below.
  if (!decoded.detail.empty() && decoded.detail.text != "null") {
    auto value = json::Parse(decoded.detail.text);
    if (value.ok()) {
      if (value->is_string()) {
        e.Detail = value->get<std::string>();
      } else if (value->is_object()) {
        // The whole object is kept even when its "message" becomes Detail, since DetailString and
        // DetailBool read its other keys.
        e.DetailObject = value->get<json::Object>();
        auto message = value->find("message");
        e.Detail = message != value->end() && message->is_string() ? message->get<std::string>()
                                                                   : Compact(*value);
      } else {
        e.Detail = Compact(*value);
      }
    }
  }

  // Cut before the issues are joined on, so those come on top of the limit. DetailObject is not
  // cut.
  e.Message = cutServiceText(std::move(e.Message));
  e.Detail = cutServiceText(std::move(e.Detail));
  // With an empty body both texts stay empty, and unless issues fill Detail, Error() shows the
  // HTTP status instead.
  if (e.Message.empty() && e.Detail.empty()) {
    if (textContains(body, "<html") || textContains(body, "<!DOCTYPE")) {
      e.Detail = extractHTMLError(body);
    } else if (!body.empty()) {
      e.Detail = body.size() > kMaxBodyText
                     ? std::string(base::text::PrefixWords(body, kMaxBodyText)) + kCutMark
                     : std::string(body);
    }
  }

  std::string joined;
  for (const apiErrorIssue& raw : decoded.errors) {
    APIValidationIssue issue{base::text::Trimmed(raw.field), base::text::Trimmed(raw.message),
                             base::text::Trimmed(raw.type)};
    std::string part;
    if (!issue.Field.empty() && !issue.Message.empty()) {
      part = issue.Field + ": " + issue.Message;
    } else {
      part = !issue.Field.empty() ? issue.Field : issue.Message;
    }
    // Issues {name, required} and {no field, too long} become "name: required; too long".
    if (!part.empty()) joined += (joined.empty() ? "" : "; ") + part;
    // An issue without field and message adds no text but is still recorded, with its type. The
    // move comes last because part is built from the issue.
    e.ValidationIssues.push_back(std::move(issue));
  }
  if (!joined.empty()) {
    // A detail whose text is just "null" tells the user nothing, so the issues replace it instead
    // of following it.
    if (e.Detail.empty() || e.Detail == "null") {
      e.Detail = joined;
    } else if (!textContains(e.Detail, joined)) {
      e.Detail = base::text::Trimmed(e.Detail + "; " + joined);
    }
  }

  e.Origin = origin;
  e.Hint = authHintForStatus(status, origin);
  // Runs after Detail is complete, so a limit reported only in a validation issue is found too.
  // authHintForStatus gives "" for 409 and 429, so no other hint is lost here.
  if (status == 409 || status == 429) {
    if (isConcurrencyLimitMessage(e.Message + " " + e.Detail) || isConcurrencyLimitCode(e.Code) ||
        isConcurrencyLimitCode(e.DetailString("code")) ||
        isConcurrencyLimitCode(e.DetailString("error_type"))) {
      e.Hint = std::string(kConcurrencyUpgradeHint);
    }
  }
  return e;
}

}  // namespace tamso::api
