/*
 * Turns the text arguments of annotation commands into checked values, with errors that quote the
 * offending input. Severity, request id and attachment ids are each parsed on their own. Mentions
 * take more work: resolveAnnotationMentions checks the bindings against the body, looks up each
 * member, then rebuilds the body with display names and records where they landed. Offsets into
 * the original body are bytes, while those in the result are UTF-16 units.
 */
#include "annotations/inputs.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/annotations_service.h"
#include "api/tovra_annotations.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid_parse_error.h"

namespace tamso::annotations {

namespace {

constexpr size_t kMaxAnnotationMentions = 10;
constexpr int kAnnotationMemberPageSize = 25;

// The byte offsets of each occurrence of needle in haystack.
std::vector<size_t> annotationTokenOffsets(std::string_view haystack, std::string_view needle) {
  std::vector<size_t> out;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    out.push_back(at);
  }
  return out;
}

}  // namespace

base::Error annotationUUIDError(std::string_view text) {
  return base::Error(base::UUIDParseErrorText(text));
}

// An empty optional is returned both for clearing and for an absent option, so the caller has to
// consult its own clear flag to tell them apart.
base::Result<std::optional<api::TovraAnnotationSeverity>> resolveAnnotationSeverity(
    std::string_view text, bool given, bool clear) {
  if (clear && given) return base::Error("--severity and --clear are mutually exclusive");
  if (clear || !given) return std::optional<api::TovraAnnotationSeverity>();
  api::TovraAnnotationSeverity severity{base::text::TrimSpace(text)};
  if (!severity.Valid()) {
    return base::Error(
        fmt::format("invalid --severity {}: use blocker, issue, or polish", base::Quote(text)));
  }
  return std::optional<api::TovraAnnotationSeverity>(std::move(severity));
}

// A blank text gets a new random id, so runs that pass none do not share one. A given id is
// returned in the UUID's own text form, not as typed.
base::Result<std::string> resolveAnnotationRequestID(std::string_view text) {
  std::string_view trimmed = base::text::TrimSpace(text);
  if (trimmed.empty()) return base::UUID::NewRandom().String();
  std::optional<base::UUID> id = base::UUID::Parse(trimmed);
  if (!id) {
    return base::Error::Wrap("--client-request-id must be a UUID", annotationUUIDError(trimmed));
  }
  return id->String();
}

// Braces and "=" are excluded, so an alias can neither close its "@{...}" token early nor blur the
// split of alias=user-id.
bool isAnnotationMentionAlias(std::string_view alias) {
  if (alias.empty()) return false;
  return std::all_of(alias.begin(), alias.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

int64_t annotationUTF16Length(std::string_view text) {
  int64_t units = 0;
  while (!text.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(text);
    // Guarantees progress: a decoded size of 0 would otherwise leave the loop on the same byte.
    const size_t width = r.size == 0 ? 1 : r.size;
    // Runes above U+FFFF take a surrogate pair, so "a" followed by an emoji such as U+1F600 counts
    // 1 + 2 = 3. An invalid byte counts as one unit.
    units += (r.size > 1 && r.rune > 0xFFFF) ? 2 : 1;
    text.remove_prefix(width);
  }
  return units;
}

base::Result<resolvedAnnotationMentions> resolveAnnotationMentions(
    std::string_view body, const std::vector<std::string>& bindings,
    const annotationMemberLookup& lookup) {
  resolvedAnnotationMentions out{std::string(body), {}};
  // Without bindings the body is returned as it is, including any "@{name}" text in it.
  if (bindings.empty()) return out;
  if (bindings.size() > kMaxAnnotationMentions) {
    return base::Error("a comment supports at most ten mentions");
  }
  // The whole list is validated before the first lookup, so a malformed binding costs no member
  // request.
  std::vector<pendingAnnotationMentionBinding> pending;
  for (const std::string& value : bindings) {
    // Splits at the first "=", so "sam=u=1" gives alias "sam" and user id "u=1".
    const size_t eq = value.find('=');
    std::string alias, user_id;
    if (eq != std::string::npos) {
      alias = base::text::Trimmed(std::string_view(value).substr(0, eq));
      user_id = base::text::Trimmed(std::string_view(value).substr(eq + 1));
    }
    if (eq == std::string::npos || !isAnnotationMentionAlias(alias) || user_id.empty()) {
      return base::Error(
          fmt::format("invalid --mention {}; expected alias=user-id", base::Quote(value)));
    }
    for (const pendingAnnotationMentionBinding& seen : pending) {
      if (seen.alias == alias) {
        return base::Error(fmt::format("duplicate mention alias {}", base::Quote(alias)));
      }
      if (seen.userID == user_id) {
        return base::Error(fmt::format("member {} is bound more than once", base::Quote(user_id)));
      }
    }
    const std::string token = "@{" + alias + "}";
    std::vector<size_t> offsets = annotationTokenOffsets(body, token);
    // Both a missing token and a repeated one are refused, which leaves exactly one position for
    // each binding.
    if (offsets.size() != 1) {
      return base::Error(fmt::format("mention alias {} must appear exactly once as {}",
                                     base::Quote(alias), token));
    }
    // These are byte offsets into body, which is never edited; they stay valid while the new text
    // is built separately.
    pending.push_back({alias, user_id, offsets.front(), offsets.front() + token.size()});
  }

  // A binding whose member is known.
  struct annotationMentionBinding {
    std::string alias;
    api::OrganizationMemberSummary member;
    size_t start = 0;
    size_t end = 0;
  };
  std::vector<annotationMentionBinding> bound;
  for (const pendingAnnotationMentionBinding& b : pending) {
    base::Result<std::vector<api::OrganizationMemberSummary>> members =
        lookup(b.userID, kAnnotationMemberPageSize);
    if (!members.ok()) {
      return base::Error::Wrap(fmt::format("resolve mention {}", base::Quote(b.alias)),
                               members.error());
    }
    // The lookup takes a query and may return other members, so only an exact user id match is
    // accepted.
    auto found = std::find_if(
        members->begin(), members->end(),
        [&](const api::OrganizationMemberSummary& m) { return m.user_id == b.userID; });
    if (found == members->end()) {
      return base::Error(fmt::format("mention target {} is not a current organization member",
                                     base::Quote(b.userID)));
    }
    bound.push_back({b.alias, *found, b.start, b.end});
  }
  // Bindings arrive in the order given, not in body order. The copy loop needs ascending starts,
  // as otherwise m.start - copied would wrap around to a huge length.
  std::sort(bound.begin(), bound.end(),
            [](const annotationMentionBinding& a, const annotationMentionBinding& b) {
              return a.start < b.start;
            });

  std::string final_body;
  int64_t units = 0;
  size_t copied = 0;
  // For "Hi @{sam}, ok" and the display name "Sam Lee", "Hi " brings units to 3, which is the
  // start. "@Sam Lee" adds 8, so the exclusive end is 11. copied moves to byte 9, just past the
  // token, and ", ok" is left for the final append.
  for (const annotationMentionBinding& m : bound) {
    std::string_view between = body.substr(copied, m.start - copied);
    final_body.append(between);
    units += annotationUTF16Length(between);
    const std::string shown = "@" + m.member.display_name;
    api::TovraAnnotationMentionInput input;
    input.start_utf16 = units;
    // Counts the text shown, not the token it replaces, so later mentions are placed correctly in
    // the new body.
    units += annotationUTF16Length(shown);
    input.end_utf16 = units;
    input.user_id = m.member.user_id;
    final_body += shown;
    out.mentions.push_back(std::move(input));
    copied = m.end;
  }
  final_body.append(body.substr(copied));
  out.body = std::move(final_body);
  return out;
}

base::Result<resolvedAnnotationMentions> resolveAnnotationMentions(
    const base::Context& ctx, const api::AnnotationsService& annotations, std::string_view body,
    const std::vector<std::string>& bindings) {
  // The lambda is called only while this call runs, so capturing its arguments by reference is
  // sound. A failed member request becomes the lookup's error and gains the alias on its way out.
  return resolveAnnotationMentions(
      body, bindings,
      [&](std::string_view query,
          int limit) -> base::Result<std::vector<api::OrganizationMemberSummary>> {
        api::OrganizationMembersResponse page =
            TAMSO_TRY(annotations.ListTovraAnnotationMembers(ctx, query, limit));
        return std::move(page.members);
      });
}

// Order and duplicates are kept, and the first invalid value fails the whole list.
base::Result<std::vector<base::UUID>> parseAnnotationAttachmentIDs(
    const std::vector<std::string>& values) {
  std::vector<base::UUID> out;
  for (const std::string& value : values) {
    std::optional<base::UUID> id = base::UUID::Parse(base::text::TrimSpace(value));
    if (!id) {
      return base::Error::Wrap(fmt::format("invalid attachment id {}", base::Quote(value)),
                               annotationUUIDError(base::text::TrimSpace(value)));
    }
    out.push_back(*id);
  }
  return out;
}

}  // namespace tamso::annotations
