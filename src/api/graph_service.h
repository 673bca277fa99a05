// Queries of the app knowledge graph.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class GraphService {
 public:
  virtual ~GraphService() = default;

  // A null answer gives no object.
  virtual base::Result<std::optional<TovraResponse>> GetTovraIndex(const base::Context& ctx,
                                                                   std::string_view search,
                                                                   int limit, int offset,
                                                                   bool content_only,
                                                                   bool olap_ready) const = 0;

  // A null answer gives an empty object.
  virtual base::Result<TovraResponse> GetTovraGraph(const base::Context& ctx,
                                                    const TovraQuery& query) const = 0;

  // The text of the answer's first JSON value when it opens an object ("{}"
  // for null), for readers that check and decode it themselves; answers of
  // another kind fail as GetTovraGraph fails.
  virtual base::Result<std::string> GetTovraGraphText(const base::Context& ctx,
                                                      const TovraQuery& query) const = 0;
  virtual base::Result<TovraResponse> GetTovraStructure(const base::Context& ctx,
                                                        const TovraQuery& query) const = 0;
  virtual base::Result<TovraResponse> GetTovraEntityObservations(const base::Context& ctx,
                                                                 std::string_view entity_id,
                                                                 const TovraQuery& query) const = 0;
  virtual base::Result<TovraResponse> GetTovraObservation(const base::Context& ctx,
                                                          std::string_view observation_id,
                                                          const TovraQuery& query) const = 0;

  // The record's include flags and limit are not sent; limit above 0 is. A
  // null answer gives no object.
  virtual base::Result<std::optional<TovraResponse>> GetTovraEdgeRuns(
      const base::Context& ctx, std::string_view source_id, std::string_view target_id,
      std::string_view action_type, const TovraQuery& query, std::string_view action_label,
      int limit) const = 0;
};

}  // namespace tamso::api
