/*
 * Decodes text and lists of text from a node tree and words the errors for values that do not fit.
 * The constructor walks the tree once to tie each alias to its target; the decoding methods then
 * pass nodes through Resolve before looking at their kind. The maps hold pointers into the tree,
 * so it must outlive the reader and stay unchanged.
 */
#include "platform/yaml/record_reader.h"

#include <fmt/format.h>

#include <map>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::platform::yaml {

RecordReader::RecordReader(const Node& root, Options options) : options_(options) {
  Index(root);
}

// Visits every node once in document order, recording anchors and the target
// of each alias (the latest node before it with that anchor).
void RecordReader::Index(const Node& n) {
  // Recorded before the children are visited, so an alias inside an anchored collection can refer
  // to that collection. A later node with the same anchor affects only the aliases after it: in
  // [&a 1, *a, &a 2, *a] the aliases give 1 and 2.
  if (!n.anchor.empty()) anchors_[n.anchor] = &n;
  if (n.IsAlias()) {
    auto it = anchors_.find(n.alias);
    // An unknown anchor is stored as null and becomes an error only when Resolve meets the alias.
    targets_[&n] = it == anchors_.end() ? nullptr : it->second;
  }
  for (const Node& c : n.children)
    Index(c);
}

base::Result<const Node*> RecordReader::Resolve(const Node& n) {
  const Node* cur = &n;
  for (int hops = 0; cur->IsAlias(); ++hops) {
    const Node* target = targets_[cur];
    if (!target) return Fail("unknown anchor '" + cur->alias + "' referenced");
    if (hops > kMaxDepth) return Fail("anchor '" + cur->alias + "' value contains itself");
    cur = target;
  }
  // Counts calls and not distinct nodes, so a small document whose aliases repeat a large part
  // many times still reaches the limit.
  if (++visited_ > kMaxVisited) return Fail("document contains excessive aliasing");
  return cur;
}

base::Status RecordReader::Text(const Node& in, std::string& out) {
  const Node* n = TAMSO_TRY(Resolve(in));
  if (!n->IsScalar()) return TypeError(*n, "string");
  // The text of a null may be "null" or "~", so it is replaced by an empty string.
  out = n->IsNull() ? "" : n->value;
  return base::Ok();
}

base::Status RecordReader::TextList(const Node& in, std::vector<std::string>& out) {
  const Node* n = TAMSO_TRY(Resolve(in));
  if (n->IsNull()) {
    out.clear();
    return base::Ok();
  }
  if (!n->IsSequence()) return TypeError(*n, "[]string");
  // Sized up front because each element is decoded into its own slot. If one fails, it and those
  // after it stay empty.
  out.assign(n->children.size(), "");
  for (size_t i = 0; i < n->children.size(); ++i)
    TAMSO_TRY(Element(i, [&] { return Text(n->children[i], out[i]); }));
  return base::Ok();
}

base::Status RecordReader::CheckUniqueKeys(const Node& n) {
  std::map<std::string, int> seen;
  for (size_t i = 0; i < n.MappingSize(); ++i) {
    const Node* key = TAMSO_TRY(Resolve(n.KeyAt(i)));
    // Merge keys are skipped, so several may stand in one mapping. Other scalar keys compare by
    // text without their tag, so 1 and "1" count as duplicates.
    if (!key->IsScalar() || key->IsScalarTagged(kMergeTag)) continue;
    // On a duplicate, emplace keeps the existing entry, so the error can name the line of the
    // first definition.
    auto [it, fresh] = seen.emplace(key->value, n.KeyAt(i).line);
    if (!fresh) {
      return Unmarshal(n.KeyAt(i).line, fmt::format("mapping key {} already defined at line {}",
                                                    base::Quote(key->value), it->second));
    }
  }
  return base::Ok();
}

base::Status RecordReader::Enter() {
  if (++depth_ > kMaxDepth) return Fail("exceeded max depth");
  return base::Ok();
}

base::Error RecordReader::Fail(std::string_view why) {
  return base::Error(fmt::format("yaml: {}", why));
}

base::Error RecordReader::Unmarshal(int line, std::string_view why) {
  return base::Error(fmt::format("yaml: line {}: {}", line, why));
}

namespace {

// What a value decoded into the Go type target must be, in words.
std::string_view expectedShape(std::string_view target) {
  if (target == "string") return "text";
  if (target == "bool") return "true or false";
  if (target == "float32" || target == "float64") return "a number";
  if (target.starts_with("int") || target.starts_with("uint")) return "a whole number";
  if (target.starts_with("[]")) return "a list";
  return "a mapping";
}

constexpr size_t kShownScalarRunes = 40;

}  // namespace

std::string FoundShape(const Node& n) {
  if (n.IsMapping()) return "a mapping";
  if (n.IsSequence()) return "a list";
  if (n.IsNull()) return "nothing";
  std::string_view shown = base::text::TruncateRunes(n.value, kShownScalarRunes);
  // A 45-character text shows its first 40, quoted, with the dots after the quotes to mark the
  // cut.
  return base::Quote(shown) + (shown.size() < n.value.size() ? "..." : "");
}

base::Error RecordReader::TypeError(const Node& n, std::string_view target) const {
  std::string where;
  for (const std::string& step : path_) {
    // Index steps join without a dot: the steps servers, [2] and port give "servers[2].port".
    if (!where.empty() && !step.starts_with('[')) where += '.';
    where += step;
  }
  if (!where.empty()) where += ": ";
  return Unmarshal(
      n.line, fmt::format("{}expected {}, found {}", where, expectedShape(target), FoundShape(n)));
}

}  // namespace tamso::platform::yaml
