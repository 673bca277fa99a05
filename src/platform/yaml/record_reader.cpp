#include "platform/yaml/record_reader.h"

#include <fmt/format.h>

#include <map>

#include "base/gotext.h"

namespace tamso::platform::yaml {

RecordReader::RecordReader(const Node& root, Options options) : options_(options) {
  Index(root);
}

// Visits every node once in document order, recording anchors and the target
// of each alias (the latest node before it with that anchor).
void RecordReader::Index(const Node& n) {
  if (!n.anchor.empty()) anchors_[n.anchor] = &n;
  if (n.IsAlias()) {
    auto it = anchors_.find(n.alias);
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
  if (++visited_ > kMaxVisited) return Fail("document contains excessive aliasing");
  return cur;
}

base::Status RecordReader::Text(const Node& in, std::string& out) {
  const Node* n = TAMSO_TRY(Resolve(in));
  if (!n->IsScalar()) return TypeError(*n, "string");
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
  out.assign(n->children.size(), "");
  for (size_t i = 0; i < n->children.size(); ++i)
    TAMSO_TRY(Text(n->children[i], out[i]));
  return base::Ok();
}

base::Status RecordReader::CheckUniqueKeys(const Node& n) {
  std::map<std::string, int> seen;
  for (size_t i = 0; i < n.MappingSize(); ++i) {
    const Node* key = TAMSO_TRY(Resolve(n.KeyAt(i)));
    if (!key->IsScalar() || key->IsScalarTagged(kMergeTag)) continue;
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
  return base::Error(fmt::format("yaml: unmarshal errors:\n  line {}: {}", line, why));
}

base::Error RecordReader::TypeError(const Node& n, std::string_view target) {
  std::string shown = n.tag;
  if (n.IsScalar()) shown += " `" + n.value + "`";
  return Unmarshal(n.line, fmt::format("cannot unmarshal {} into {}", shown, target));
}

}  // namespace tamso::platform::yaml
