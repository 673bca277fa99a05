/*
 * Ranks the screens of a graph against a typed query and builds the answer document. Both forms of
 * a screen, a raw JSON node and a ScreenRecord, are first reduced to the same list of lower-cased,
 * weighted texts, so one scorer serves them. buildTovraSearch scores the nodes, sorts and cuts the
 * ranking, then turns what is left into result objects. Nothing is kept between calls.
 */
#include "appgraph/search.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "api/apps.h"
#include "appgraph/graph_answer.h"
#include "appgraph/navigation.h"
#include "appgraph/records.h"
#include "appgraph/values.h"
#include "base/json/value.h"
#include "base/shown_command.h"
#include "base/text.h"

namespace tamso::appgraph {

namespace {

struct SearchField {
  const char* name;
  std::string text;  // lower-cased
  int64_t weight;
};

// Go's strings.Fields: the text split at runs of Unicode white space.
std::vector<std::string> searchTerms(std::string_view text) {
  // Bytes are copied as they stand, and a run of spaces gives no empty term. The loop relies on
  // each decoded rune taking at least one byte off the text.
  std::vector<std::string> out;
  std::string term;
  while (!text.empty()) {
    base::text::DecodedRune r = base::text::DecodeRune(text);
    if (base::text::IsSpace(r.rune)) {
      if (!term.empty()) out.push_back(std::move(term));
      // A moved-from string has no guaranteed content, so it is emptied before the next word
      // starts.
      term.clear();
    } else {
      term.append(text.substr(0, r.size));
    }
    text.remove_prefix(r.size);
  }
  if (!term.empty()) out.push_back(std::move(term));
  return out;
}

// A term holds no white space, so with a space between the entries it cannot match across the end
// of one and the start of the next.
std::string stringsOf(const Value& list) {
  return base::text::Join(tovraStringSlice(list), " ");
}

// A term found in all seven fields adds 114. The texts are lower-cased because scoreFields
// compares bytes with terms it has lowered the same way.
std::vector<SearchField> searchFields(const Value& node) {
  auto lower = [](std::string text) { return base::text::ToLower(text); };
  return {
      {"name", lower(tovraScreenLabel(node)), 40},
      {"description", lower(stringMember(node, "semantic_description")), 16},
      {"product_area", lower(stringMember(node, "product_area")), 12},
      {"screen_kind", lower(stringMember(node, "screen_kind")), 10},
      {"primary_actions", lower(stringsOf(member(node, "primary_actions"))), 14},
      {"primary_objects", lower(stringsOf(member(node, "primary_objects"))), 14},
      {"visible_labels",
       lower(stringsOf(member(member(node, "semantic_summary"), "visible_labels"))), 8},
  };
}

// Names and weights must stay equal to those of the node form above, or a screen would score
// differently by the form it is held in.
std::vector<SearchField> searchFields(const ScreenRecord& screen) {
  auto lower = [](std::string text) { return base::text::ToLower(text); };
  auto text = [](const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  return {
      {"name", lower(screen.name), 40},
      {"description", lower(text(screen.description)), 16},
      {"product_area", lower(screen.area), 12},
      {"screen_kind", lower(text(screen.screen_kind)), 10},
      {"primary_actions", lower(stringsOf(screen.primary_actions)), 14},
      {"primary_objects", lower(stringsOf(screen.primary_objects)), 14},
      {"visible_labels", lower(base::text::Join(screen.visible_labels, " ")), 8},
  };
}

// Every term must be found in some field; label is the screen's name.
TovraSearchScore scoreFields(const std::vector<SearchField>& fields, std::string_view label,
                             std::string_view query) {
  const std::string_view trimmed = base::text::TrimSpace(query);
  const std::vector<std::string> terms = searchTerms(base::text::ToLower(trimmed));
  if (terms.empty()) return {};
  TovraSearchScore out;
  std::set<std::string> matched;
  // For the query "home page" and a screen named "Home Page" with no other matching field, the
  // terms give 40 + 40 and the name bonus 100, so 180. A term typed twice counts twice, while the
  // set keeps the field name once.
  for (const std::string& term : terms) {
    bool found = false;
    for (const SearchField& field : fields) {
      if (field.text.find(term) == std::string::npos) continue;
      out.score += field.weight;
      matched.insert(field.name);
      found = true;
    }
    // One missing term also discards what earlier terms had gathered.
    if (!found) return {};
  }
  // The whole trimmed query is compared, not its terms, so "page home" gets no bonus for "Home
  // Page".
  if (base::text::EqualFold(trimmed, label)) out.score += 100;
  out.matched.assign(matched.begin(), matched.end());
  return out;
}

}  // namespace

TovraSearchScore tovraNodeSearchScore(const Value& node, std::string_view query) {
  if (base::text::TrimSpace(query).empty()) return {};
  return scoreFields(searchFields(node), tovraScreenLabel(node), query);
}

TovraSearchScore tovraScreenSearchScore(const ScreenRecord& screen, std::string_view query) {
  if (base::text::TrimSpace(query).empty()) return {};
  return scoreFields(searchFields(screen), screen.name, query);
}

Value buildTovraSearch(const api::App* app, const Value& graph, std::string_view query,
                       int64_t limit) {
  // A matching screen: its raw node, score and matched field names.
  struct rankedNode {
    // Points into graph, which must stay alive and unchanged until the results are built.
    const Value* node;
    int64_t score;
    std::vector<std::string> matched;
  };
  std::vector<rankedNode> ranked;
  for (const Value* node : tovraMaps(member(graph, "nodes"))) {
    TovraSearchScore score = tovraNodeSearchScore(*node, query);
    if (score.score > 0) ranked.push_back({node, score.score, std::move(score.matched)});
  }
  // Equal scores fall back to the observation count, where a missing count reads as 0. Screens
  // equal in both keep the order of the graph's nodes.
  std::stable_sort(ranked.begin(), ranked.end(), [](const rankedNode& a, const rankedNode& b) {
    if (a.score != b.score) return a.score > b.score;
    return tovraInt(member(*a.node, "observation_count")) >
           tovraInt(member(*b.node, "observation_count"));
  });
  // Taken before the cut, because the truncation flag compares it with the limit.
  const size_t matched = ranked.size();
  // The test for at least 1 comes before the cast, which would turn a negative limit into a huge
  // size.
  if (limit >= 1 && static_cast<size_t>(limit) < ranked.size()) {
    ranked.resize(static_cast<size_t>(limit));
  }
  const bool truncated = trueMember(member(graph, "projection"), "truncated") ||
                         (limit >= 1 && matched > static_cast<size_t>(limit));

  Value results = Value::array();
  for (rankedNode& r : ranked) {
    Value screen = tovraAgentScreen(*r.node);
    Value fields = Value::array();
    for (std::string& name : r.matched)
      fields.push_back(std::move(name));
    screen["matched_fields"] = std::move(fields);
    screen["relevance"] = r.score;
    results.push_back(std::move(screen));
  }
  const std::string app_id = stringMember(graph, "app_id");
  Value out = Value::object();
  out["app"] = tovraAppObject(app, graph);
  out["contract"] = "tovra_search.v1";
  // Counts the results returned, not the matches: 5 matches under a limit of 2 give count 2 and
  // has_more true.
  out["count"] = results.size();
  out["has_more"] = truncated;
  // Reads results, so this step and the count must come before results is moved into out. Without
  // a match the document has no next_actions.
  if (!results.empty()) {
    const std::string first = stringMember(results[0], "id");
    out["next_actions"] =
        Value::array({tovraScreenAction(first, app_id), tovraNeighborsAction(first, app_id)});
  }
  out["projection"] = tovraProjectionObject(graph);
  out["query"] = std::string(query);
  out["results"] = std::move(results);
  out["truncated"] = truncated;
  return out;
}

}  // namespace tamso::appgraph
