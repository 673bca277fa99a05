/*
 * Turns workflow references into IDs, one at a time or in a batch. Resolve sends a UUID to
 * GetWorkflow first and falls back to the exact-name search, which reads the whole catalogue;
 * other text goes straight to that search. ResolveExactNamesBestEffort checks all names before it
 * makes a request, reads a bounded catalogue once and puts each name into resolved or issues. The
 * two match differently: the single search compares a catalogue name as it stands, the batch
 * compares it trimmed.
 */
#include "workflowref/workflowref.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/gotext.h"
#include "base/text.h"
#include "base/uuid.h"

namespace tamso::workflowref {

namespace {

std::string ambiguousText(const std::string& name, const std::vector<std::string>& ids) {
  return fmt::format("multiple workflows named {} found -- use UUID to disambiguate:\n  {}",
                     base::Quote(name), base::text::Join(ids, "\n  "));
}

std::string notFoundText(const std::string& name) {
  return fmt::format(
      "workflow {} not found\n\nHint: Run 'tamso workflow list' to see all available workflows.",
      base::Quote(name));
}

// A reference the service has no workflow for.
base::Error notFound(std::string text) {
  return base::Error::WithCause(std::move(text), ErrWorkflowNotFound());
}

base::Error batchError(ExactNameResolutionErrorKind kind, std::optional<base::Error> err = {}) {
  return ExactNameResolutionError{.Kind = kind, .Err = std::move(err)}.ToError();
}

}  // namespace

const base::Error& ErrWorkflowNotFound() {
  // A function-local static is built on first use, so the value does not depend on the order in
  // which other files' statics are set up, and each call returns the same object.
  static const base::Error err("no workflow of that name or ID");
  return err;
}

bool IsUUID(std::string_view reference) {
  return base::IsCanonicalUUID(base::text::TrimSpace(reference));
}

bool looksUUIDLike(std::string_view reference) {
  std::string_view r = base::text::TrimSpace(reference);
  // The length test comes first so that the four index reads stay in bounds. The other characters
  // are not looked at, so 36 bytes with a "z" among them still pass.
  return r.size() == 36 && r[8] == '-' && r[13] == '-' && r[18] == '-' && r[23] == '-';
}

base::Result<Resolution> Resolve(const base::Context& ctx, const Client* client,
                                 std::string_view reference) {
  std::string ref(base::text::TrimSpace(reference));
  if (ref.empty()) return base::Error("workflow name or UUID is required");
  if (client == nullptr) return base::Error("workflow resolver requires an API client");
  if (!IsUUID(ref)) return resolveByExactName(ctx, *client, ref, false);

  // The dereference relies on CanonicalUUID giving a value for whatever IsUUID accepts; IsUUID has
  // just held for ref.
  std::string canonical = *base::CanonicalUUID(ref);
  auto fetched = client->GetWorkflow(ctx, canonical);
  if (!fetched.ok()) {
    return base::Error::Wrap(
        fmt::format("workflow UUID {} could not be resolved", base::Quote(ref)), fetched.error());
  }
  // The name search gets the text as typed, not its lower-case form, because names are compared
  // with case. The flag true selects the UUID message and ends up in InputWasUUID.
  if (!fetched->has_value()) return resolveByExactName(ctx, *client, ref, true);
  const WorkflowRecord& wf = **fetched;
  Resolution r{.ID = canonical, .Name = wf.Name, .Input = ref, .InputWasUUID = true};
  // The service's own spelling of the ID wins; the requested one stands in when the record comes
  // back with a blank ID.
  if (!base::text::TrimSpace(wf.ID).empty()) r.ID = wf.ID;
  return r;
}

base::Result<Resolution> resolveByExactName(const base::Context& ctx, const Client& client,
                                            const std::string& reference, bool from_uuid) {
  auto all = client.ListAllWorkflows(ctx, kCatalogPageSize);
  if (!all.ok()) {
    return base::Error::Wrap(
        fmt::format("failed to search for workflow {}", base::Quote(reference)), all.error());
  }
  // The pointers refer into the list held by all, which must stay unchanged while they are in use.
  std::vector<const WorkflowRecord*> matches;
  for (const auto& wf : *all) {
    // Case and blanks count here. Resolve passes a trimmed reference, so a catalogue name stored
    // with outer blanks is not matched.
    if (wf.Name == reference) matches.push_back(&wf);
  }
  if (matches.size() == 1) {
    return Resolution{.ID = matches[0]->ID,
                      .Name = matches[0]->Name,
                      .Input = reference,
                      .InputWasUUID = from_uuid};
  }
  if (matches.empty()) {
    if (from_uuid) {
      return notFound(
          fmt::format("{} is a valid UUID, but no workflow with that ID or exact name was found",
                      base::Quote(reference)));
    }
    // This picks the wording only: a text shaped like a UUID that IsUUID refused, for example with
    // a letter beyond "f", is more likely a mistyped ID than a name.
    if (looksUUIDLike(reference)) {
      return notFound(
          fmt::format("{} is not a valid UUID and no workflow with that exact name was found",
                      base::Quote(reference)));
    }
    return notFound(notFoundText(reference));
  }
  std::vector<std::string> ids;
  for (const auto* wf : matches)
    ids.push_back(wf->ID);
  // Sorting keeps the message the same whatever order the catalogue came in.
  std::sort(ids.begin(), ids.end());
  return base::Error(ambiguousText(reference, ids));
}

std::string_view KindName(ExactNameResolutionErrorKind kind) {
  switch (kind) {
    case ExactNameResolutionErrorKind::NotFound:
      return "not_found";
    case ExactNameResolutionErrorKind::Ambiguous:
      return "ambiguous";
    case ExactNameResolutionErrorKind::InvalidInput:
      return "invalid_input";
    case ExactNameResolutionErrorKind::InvalidWorkflowID:
      return "invalid_workflow_id";
    case ExactNameResolutionErrorKind::CatalogUnavailable:
      return "catalog_unavailable";
    case ExactNameResolutionErrorKind::CatalogLimitExceeded:
      return "catalog_limit_exceeded";
  }
  // Reached only by a value outside the enumeration, since the switch covers every named kind.
  return "";
}

std::string ExactNameResolutionError::Text() const {
  switch (Kind) {
    case ExactNameResolutionErrorKind::Ambiguous:
      return ambiguousText(Name, WorkflowIDs);
    case ExactNameResolutionErrorKind::NotFound:
      return notFoundText(Name);
    case ExactNameResolutionErrorKind::InvalidInput:
      return "workflow names must not be blank";
    case ExactNameResolutionErrorKind::InvalidWorkflowID:
      return fmt::format("workflow {} has an invalid server ID; contact Tamso support",
                         base::Quote(Name));
    case ExactNameResolutionErrorKind::CatalogUnavailable:
    case ExactNameResolutionErrorKind::CatalogLimitExceeded:
      return "failed to load the complete workflow catalog: " + (Err ? Err->text() : "<nil>");
  }
  return "workflow name resolution failed";
}

base::Error ExactNameResolutionError::ToError() const {
  if (Err) return base::Error::Of(*this, *Err);
  return base::Error::Of(*this);
}

base::Result<ExactNameResolutions> ResolveExactNamesBestEffort(
    const base::Context& ctx, const BoundedCatalogClient* client,
    const std::vector<std::string>& names) {
  if (client == nullptr) return batchError(ExactNameResolutionErrorKind::InvalidInput);
  std::vector<std::string> requested;
  // The set serves twice: it drops repeated names here, while requested keeps the order of first
  // occurrence, and it filters the catalogue below. Its transparent comparator lets that lookup
  // take a string_view without building a string.
  std::set<std::string, std::less<>> seen;
  for (const auto& raw : names) {
    std::string name(base::text::TrimSpace(raw));
    // One blank name fails the whole batch, before the catalogue is read.
    if (name.empty()) return batchError(ExactNameResolutionErrorKind::InvalidInput);
    if (seen.insert(name).second) requested.push_back(name);
  }
  ExactNameResolutions out;
  if (requested.empty()) return out;

  auto catalog = client->ListWorkflowsBounded(ctx, kCatalogPageSize, kBoundedCatalogMaximum);
  if (!catalog.ok()) {
    auto kind = client->IsCatalogLimitError(catalog.error())
                    ? ExactNameResolutionErrorKind::CatalogLimitExceeded
                    : ExactNameResolutionErrorKind::CatalogUnavailable;
    return batchError(kind, catalog.error());
  }
  std::map<std::string, std::vector<const WorkflowRecord*>, std::less<>> by_name;
  for (const auto& wf : *catalog) {
    std::string_view trimmed = base::text::TrimSpace(wf.Name);
    // Only names that were asked for are grouped. Since the key is trimmed, catalogue entries
    // "Smoke" and " Smoke " both count for "Smoke" and make it ambiguous.
    if (seen.count(trimmed) > 0) by_name[std::string(trimmed)].push_back(&wf);
  }
  for (const auto& name : requested) {
    // The subscript adds an empty list for a name without matches, so the reference is valid in
    // every branch below.
    const auto& matches = by_name[name];
    std::vector<std::string> ids;
    bool invalid = false;
    for (const auto* wf : matches) {
      auto canonical = base::CanonicalUUID(base::text::TrimSpace(wf->ID));
      if (!canonical) {
        // One ID that is not a UUID decides the outcome even when other matches are fine: the name
        // is reported as having an invalid ID, not as ambiguous. The break leaves ids incomplete,
        // and that branch does not use it.
        invalid = true;
        break;
      }
      ids.push_back(*canonical);
    }
    ExactNameResolutionError issue{.Name = name};
    if (invalid) {
      issue.Kind = ExactNameResolutionErrorKind::InvalidWorkflowID;
    } else if (matches.empty()) {
      issue.Kind = ExactNameResolutionErrorKind::NotFound;
    } else if (matches.size() == 1) {
      // The ID is the canonical form, unlike the one the single search returns. Name keeps the
      // catalogue's spelling, outer blanks included, while the key and Input are the trimmed
      // request.
      out.resolved[name] =
          Resolution{.ID = ids[0], .Name = matches[0]->Name, .Input = name, .InputWasUUID = false};
      continue;
    } else {
      std::sort(ids.begin(), ids.end());
      issue.Kind = ExactNameResolutionErrorKind::Ambiguous;
      issue.WorkflowIDs = std::move(ids);
    }
    out.issues.emplace(name, std::move(issue));
  }
  return out;
}

}  // namespace tamso::workflowref
