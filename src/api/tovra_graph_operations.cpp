// The app knowledge graph's read-only queries.
#include "api/endpoint.h"
#include "api/tovra_graph.h"

namespace tamso::api {

using base::Context;

namespace {

// The query's keys after the path (no "?" without any); a null answer is an
// empty object.
Result<TovraResponse> getTovra(const Client& c, const Context& ctx, Endpoint ep,
                               const TovraQuery& query) {
  base::url::Values values = query.values();
  if (!values.empty()) ep = std::move(ep).Query(values);
  std::optional<TovraResponse> out = TAMSO_TRY(Call<std::optional<TovraResponse>>(c, ctx, ep));
  return out ? std::move(*out) : TovraResponse{};
}

}  // namespace

// search only when not empty; olap_ready only when true. A null answer gives
// no object.
Result<std::optional<TovraResponse>> Client::GetTovraIndex(const Context& ctx,
                                                           std::string_view search, int limit,
                                                           int offset, bool content_only,
                                                           bool olap_ready) const {
  base::url::Values query;
  if (!search.empty()) query.Set("search", std::string(search));
  query.Set("limit", std::to_string(limit));
  query.Set("offset", std::to_string(offset));
  query.Set("content_only", content_only ? "true" : "false");
  if (olap_ready) query.Set("olap_ready", "true");
  return Call<std::optional<TovraResponse>>(*this, ctx, Get("/api/v1/tovra/v2/index").Query(query));
}

Result<TovraResponse> Client::GetTovraGraph(const Context& ctx, const TovraQuery& query) const {
  return getTovra(*this, ctx, Get("/api/v1/tovra/v2/apps/%s/graph", query.AppID), query);
}

Result<std::string> Client::GetTovraGraphText(const Context& ctx, const TovraQuery& query) const {
  Endpoint ep = Get("/api/v1/tovra/v2/apps/%s/graph", query.AppID);
  base::url::Values values = query.values();
  if (!values.empty()) ep = std::move(ep).Query(values);
  HTTPResponse resp = TAMSO_TRY(Send(*this, ctx, ep, {}));
  if (auto err = detail::errorOfStatus(resp)) return *err;
  if (resp.body_error) return detail::bodyReadError(*resp.body_error, resp.url);
  auto value = detail::firstJSONValue(resp.body);
  if (!value.ok()) return base::Error::Wrap("failed to parse response", value.error());
  // An object is left to the reader that decodes it to check.
  std::string_view text = *value;
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') {
    // Null reads as no members; any other kind fails as the map decoder says.
    std::optional<TovraResponse> probe;
    if (Status st = base::json::DecodeInto(text, probe); !st.ok()) {
      return base::Error::Wrap("failed to parse response", st.error());
    }
    return std::string("{}");
  }
  if (text.size() == resp.body.size()) return std::move(resp.body);
  return std::string(text);
}

Result<TovraResponse> Client::GetTovraStructure(const Context& ctx, const TovraQuery& query) const {
  return getTovra(*this, ctx, Get("/api/v1/tovra/v2/apps/%s/structure", query.AppID), query);
}

Result<TovraResponse> Client::GetTovraEntityObservations(const Context& ctx,
                                                         std::string_view entity_id,
                                                         const TovraQuery& query) const {
  return getTovra(*this, ctx,
                  Get("/api/v1/tovra/v2/apps/%s/entities/%s/observations", query.AppID, entity_id),
                  query);
}

Result<TovraResponse> Client::GetTovraObservation(const Context& ctx,
                                                  std::string_view observation_id,
                                                  const TovraQuery& query) const {
  return getTovra(*this, ctx,
                  Get("/api/v1/tovra/v2/apps/%s/observations/%s", query.AppID, observation_id),
                  query);
}

// The record's scope keys without its include flags and limit; source,
// target and action_type always; action_label when not empty; the limit
// argument when above 0. A null answer gives no object.
Result<std::optional<TovraResponse>> Client::GetTovraEdgeRuns(
    const Context& ctx, std::string_view source_id, std::string_view target_id,
    std::string_view action_type, const TovraQuery& query, std::string_view action_label,
    int limit) const {
  base::url::Values values = query.values();
  for (const char* key :
       {"include_variants", "include_details", "include_flows", "include_screenshots", "limit"}) {
    values.Del(key);
  }
  values.Set("source", std::string(source_id));
  values.Set("target", std::string(target_id));
  values.Set("action_type", std::string(action_type));
  if (!action_label.empty()) values.Set("action_label", std::string(action_label));
  if (limit > 0) values.Set("limit", std::to_string(limit));
  return Call<std::optional<TovraResponse>>(
      *this, ctx, Get("/api/v1/tovra/v2/apps/%s/edge-runs", query.AppID).Query(values));
}

}  // namespace tamso::api
