// A workflow named by a user (its name or its ID) turned into the workflow's
// ID, and the one test that tells a canonical UUID from a name.
//
//   auto r = TAMSO_TRY(workflowref::Resolve(ctx, &client, "Smoke tests"));
//   // r.ID, r.Name
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::workflowref {

// True when the trimmed text is a UUID in the hyphenated 36-character form,
// in any letter case (braces, the URN form and bare digits do not count).
bool IsUUID(std::string_view reference);
// 36 bytes with hyphens at 8, 13, 18 and 23 (only chooses a message).
bool looksUUIDLike(std::string_view reference);

// A workflow as the service lists or returns it.
struct WorkflowRecord {
  std::string ID;
  std::string Name;
};

// What Resolve needs of the service.
class Client {
 public:
  virtual ~Client() = default;
  // The workflow with that ID; nothing when the service does not know it
  // (HTTP 404).
  virtual base::Result<std::optional<WorkflowRecord>> GetWorkflow(const base::Context& ctx,
                                                                  std::string_view id) const = 0;
  // The whole catalogue, page by page.
  virtual base::Result<std::vector<WorkflowRecord>> ListAllWorkflows(const base::Context& ctx,
                                                                     int page_size) const = 0;
};

// What ResolveExactNamesBestEffort needs of the service.
class BoundedCatalogClient {
 public:
  virtual ~BoundedCatalogClient() = default;
  // The catalogue; fails when it holds more than maximum workflows.
  virtual base::Result<std::vector<WorkflowRecord>> ListWorkflowsBounded(const base::Context& ctx,
                                                                         int page_size,
                                                                         int maximum) const = 0;
  // Whether err (from ListWorkflowsBounded) is that limit.
  virtual bool IsCatalogLimitError(const base::Error& err) const = 0;
};

inline constexpr int kCatalogPageSize = 200;
inline constexpr int kBoundedCatalogMaximum = 5000;

struct Resolution {
  std::string ID;
  std::string Name;
  std::string Input;  // the reference, trimmed
  bool InputWasUUID = false;
};

// The cause of Resolve's error when the service has no workflow of that
// reference (base::Is); any other failure (the service unreachable or
// refusing, a name that several workflows share) is not it.
const base::Error& ErrWorkflowNotFound();

// A canonical UUID is fetched (its lower-case form); one the service does not
// know, and any other reference, is looked up by exact name.
base::Result<Resolution> Resolve(const base::Context& ctx, const Client* client,
                                 std::string_view reference);

// The exact-name lookup of Resolve.
base::Result<Resolution> resolveByExactName(const base::Context& ctx, const Client& client,
                                            const std::string& reference, bool from_uuid);

enum class ExactNameResolutionErrorKind {
  NotFound,
  Ambiguous,
  InvalidInput,
  InvalidWorkflowID,
  CatalogUnavailable,
  CatalogLimitExceeded,
};
// "not_found", "ambiguous", "invalid_input", "invalid_workflow_id",
// "catalog_unavailable", "catalog_limit_exceeded".
std::string_view KindName(ExactNameResolutionErrorKind kind);

// One name (or the whole batch, with an empty Name) that did not resolve.
struct ExactNameResolutionError {
  ExactNameResolutionErrorKind Kind = ExactNameResolutionErrorKind::NotFound;
  std::string Name;
  std::vector<std::string> WorkflowIDs;  // ambiguous: sorted canonical IDs
  std::optional<base::Error> Err;        // catalogue kinds: the read failure

  std::string Text() const;
  base::Error ToError() const;
};

struct ExactNameResolutions {
  std::map<std::string, Resolution> resolved;
  std::map<std::string, ExactNameResolutionError> issues;
};

// Many names at once, each failing on its own; keyed by trimmed name. The
// catalogue is read once (at most 5000 workflows). A batch-wide failure is
// an error carrying an ExactNameResolutionError.
base::Result<ExactNameResolutions> ResolveExactNamesBestEffort(
    const base::Context& ctx, const BoundedCatalogClient* client,
    const std::vector<std::string>& names);

}  // namespace tamso::workflowref
