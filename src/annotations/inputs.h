// The inputs that every annotation change shares: the finding severity, the
// client request id that makes a change safe to retry, @{alias} mentions
// bound to organisation members, and attachment ids.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/enums.h"
#include "base/context.h"
#include "base/error.h"
#include "base/uuid.h"

namespace tamso::api {
class AnnotationsService;
struct OrganizationMemberSummary;
struct TovraAnnotationMentionInput;
}  // namespace tamso::api

namespace tamso::annotations {

// The severity of `text` unless cleared or not given. given: the flag was
// named on the command line (even with an empty value).
base::Result<std::optional<api::TovraAnnotationSeverity>> resolveAnnotationSeverity(
    std::string_view text, bool given, bool clear);

// The canonical lower-case id of the text, or a new random one when it is
// blank.
base::Result<std::string> resolveAnnotationRequestID(std::string_view text);

// An alias of a mention token @{alias}: one or more ASCII letters, digits,
// underscores or hyphens.
inline constexpr std::string_view annotationMentionAliasPattern = "^[A-Za-z0-9_-]+$";
bool isAnnotationMentionAlias(std::string_view alias);

// A binding checked against the body, before its member is looked up; start
// and end are the byte offsets of its token in the body.
struct pendingAnnotationMentionBinding {
  std::string alias;
  std::string userID;
  size_t start = 0;
  size_t end = 0;
};

struct resolvedAnnotationMentions {
  std::string body;
  std::vector<api::TovraAnnotationMentionInput> mentions;
};

// The member search, one call per binding (the service's member lookup in
// the program, a table in tests).
using annotationMemberLookup =
    std::function<base::Result<std::vector<api::OrganizationMemberSummary>>(std::string_view query,
                                                                            int limit)>;

// Checks every alias=user-id binding against the body, looks each member up
// and replaces each token with "@" and the member's display name; the
// mention ranges count UTF-16 code units of the final body.
base::Result<resolvedAnnotationMentions> resolveAnnotationMentions(
    std::string_view body, const std::vector<std::string>& bindings,
    const annotationMemberLookup& lookup);
// The same with the service's member search.
base::Result<resolvedAnnotationMentions> resolveAnnotationMentions(
    const base::Context& ctx, const api::AnnotationsService& annotations, std::string_view body,
    const std::vector<std::string>& bindings);

// UTF-16 code units of a text: two for a character above U+FFFF, one for
// any other character and for each byte that is not valid UTF-8.
int64_t annotationUTF16Length(std::string_view text);

// Why a text is not a UUID: "invalid UUID length: %d" or "invalid UUID
// format".
base::Error annotationUUIDError(std::string_view text);

// Each value trimmed and parsed as a UUID, in order.
base::Result<std::vector<base::UUID>> parseAnnotationAttachmentIDs(
    const std::vector<std::string>& values);

}  // namespace tamso::annotations
