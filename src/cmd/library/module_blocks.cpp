/*
 * Turns a YAML blocks file into generic JSON values and writes such values back as YAML. Parsing
 * reads one document into a node tree, and GenericDecoder walks the tree depth first, keeping its
 * anchors and a running value count between calls. The `blocks` array is then lifted out of the
 * decoded mapping. Rendering goes the other way, from values to nodes to text, and uses no
 * decoder.
 */
#include "cmd/library/module_blocks.h"

#include <cmath>
#include <map>

#include "config/yaml_document.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/resolve.h"

namespace tamso::cmd {

namespace {

namespace yaml = platform::yaml;
using base::json::Value;

std::string at(const yaml::Node& n) {
  return "line " + std::to_string(n.line) + ", column " + std::to_string(n.column);
}

// Values an expanded document may hold: aliases copy what they refer to, so
// a few lines could otherwise grow into billions of values.
constexpr size_t kMaxExpandedValues = 1 << 20;

// Converts in document order, so an alias refers to the latest anchor of its
// name read before it.
class GenericDecoder {
 public:
  // The root starts at depth 0, and each nested sequence or mapping adds one. An error at any
  // level ends the whole decode.
  base::Result<Value> Decode(const yaml::Node& n, int depth = 0) {
    if (depth > yaml::kMaxDepth) return base::Error("yaml: exceeded max depth");
    const size_t before = values_;
    if (++values_ > kMaxExpandedValues) return tooLarge();
    Value out;
    switch (n.kind) {
      case yaml::Kind::Alias: {
        auto it = anchors_.find(n.alias);
        if (it == anchors_.end()) {
          return base::Error("yaml: unknown anchor '" + n.alias + "' referenced");
        }
        // An alias costs itself plus the size of what it copies: an anchored list of three scalars
        // has size 4, so each alias to it adds 5. The limit is checked before the copy is made.
        values_ += it->second.second;
        if (values_ > kMaxExpandedValues) return tooLarge();
        return it->second.first;
      }
      case yaml::Kind::Scalar:
        out = TAMSO_TRY(Scalar(n));
        break;
      case yaml::Kind::Sequence:
        out = Value::array();
        for (const yaml::Node& item : n.children)
          out.push_back(TAMSO_TRY(Decode(item, depth + 1)));
        break;
      case yaml::Kind::Mapping:
        out = Value::object();
        for (size_t i = 0; i < n.MappingSize(); ++i) {
          const yaml::Node& key = n.KeyAt(i);
          if (!key.IsScalar()) {
            return base::Error("yaml: " + at(key) + ": mapping keys must be text");
          }
          out[key.value] = TAMSO_TRY(Decode(n.ValueAt(i), depth + 1));
        }
        break;
    }
    // Stored only once the node is complete, so an alias inside its own anchor cannot recurse; it
    // finds an earlier anchor of that name or fails.
    if (!n.anchor.empty()) anchors_[n.anchor] = {out, values_ - before};
    return out;
  }

 private:
  static base::Error tooLarge() {
    return base::Error("yaml: document is too large after expanding aliases");
  }

  static base::Result<Value> Scalar(const yaml::Node& n) {
    if (n.tag == yaml::kNullTag) return Value(nullptr);
    if (n.tag == yaml::kBoolTag) {
      const std::string& v = n.value;
      return Value(v == "true" || v == "True" || v == "TRUE");
    }
    if (n.tag == yaml::kIntTag) {
      if (auto i = yaml::ParseIntText(n.value)) {
        // Integers outside the int64 range fall back in steps: the unsigned magnitude if not
        // negative, then a double, then the text itself.
        if (auto small = i->Int64()) return Value(*small);
        if (!i->negative) return Value(i->magnitude);
      }
      if (auto d = yaml::ParseFloatText(n.value)) return Value(*d);
      return Value(n.value);
    }
    if (n.tag == yaml::kFloatTag) {
      auto d = yaml::ParseFloatText(n.value);
      if (!d) return Value(n.value);
      // JSON has no infinity or NaN, so `.inf` and `.nan` are refused with their position.
      if (!std::isfinite(*d)) {
        return base::Error("yaml: " + at(n) + ": " + n.value + " cannot be sent as JSON");
      }
      return Value(*d);
    }
    return Value(n.value);
  }

  std::map<std::string, std::pair<Value, size_t>> anchors_;  // value, its size
  size_t values_ = 0;
};

}  // namespace

base::Result<std::vector<Value>> parseModuleBlocksYAML(std::string_view text) {
  yaml::Reader reader(text);
  std::optional<yaml::Node> root = TAMSO_TRY(reader.Next());
  std::vector<Value> blocks;
  if (!root) return blocks;
  // An empty plain scalar counts as an empty document, while a quoted "" goes on and fails the
  // mapping check below.
  if (root->IsScalar() && root->value.empty() && root->IsPlain()) return blocks;
  GenericDecoder decoder;
  // The whole document is decoded, so a bad value under an ignored key still fails the parse.
  Value doc = TAMSO_TRY(decoder.Decode(*root));
  if (!doc.is_object()) {
    return base::Error("yaml: the document must be a mapping with a 'blocks' key");
  }
  auto it = doc.find("blocks");
  if (it == doc.end() || it->is_null()) return blocks;
  if (!it->is_array()) return base::Error("yaml: 'blocks' must be a sequence of blocks");
  // Moving is fine here because `doc` is local and not read again.
  for (Value& b : *it)
    blocks.push_back(std::move(b));
  return blocks;
}

base::Result<std::string> renderModuleBlocksYAML(const std::vector<Value>& blocks) {
  yaml::Node root = yaml::Node::Mapping();
  yaml::Node list = yaml::Node::Sequence();
  for (const Value& b : blocks)
    list.children.push_back(config::NodeFromGenericDocument(b));
  root.Add("blocks", std::move(list));
  return yaml::Emit(root);
}

}  // namespace tamso::cmd
