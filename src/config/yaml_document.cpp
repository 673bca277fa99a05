#include "config/yaml_document.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json/writer.h"
#include "base/text.h"
#include "config/config_error.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"

namespace tamso::config {

namespace yaml = platform::yaml;
using yaml::Kind;
using yaml::Node;

namespace {

base::Error Fail(const char* stage, const char* code, int line = 0, int column = 0) {
  ConfigError e;
  e.Stage = stage;
  e.Code = code;
  e.Line = line;
  e.Column = column;
  return e.ToError();
}

base::Error FailAt(const char* code, const Node& n) {
  return Fail(kStageYAMLSyntax, code, n.line, n.column);
}

// "yaml_syntax" / "invalid_yaml" with the line and column named in the
// reader's failure text; its wording stays only as the cause.
base::Error InvalidYAML(const base::Error& cause) {
  static const RE2 line_re(R"((?:^|[ ,])line ([0-9]+))");
  static const RE2 column_re(R"((?:^|[ ,])column ([0-9]+))");
  ConfigError e;
  e.Stage = kStageYAMLSyntax;
  e.Code = "invalid_yaml";
  if (!RE2::PartialMatch(cause.text(), line_re, &e.Line)) e.Line = 0;
  if (!RE2::PartialMatch(cause.text(), column_re, &e.Column)) e.Column = 0;
  return base::Error::Of(e, cause);
}

std::string Place(const Node& n) {
  return "yaml: line " + std::to_string(n.line) + ", column " + std::to_string(n.column) + ": ";
}

bool IsConfigInt(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  if (s[0] == '0') return s.size() == 1;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

enum class Mode { Strict, Lenient };

// Validates and types the tree in document order (the checks of both loaders).
class Validator {
 public:
  explicit Validator(Mode mode) : mode_(mode) {}

  base::Status Visit(Node& n, bool is_key) {
    if (!n.written_tag.empty()) return FailAt("unsupported_yaml_structure", n);
    if (mode_ == Mode::Strict) {
      if (!n.anchor.empty() || n.IsAlias()) return FailAt("unsupported_yaml_structure", n);
    } else {
      if (n.IsAlias()) {
        if (!anchors_.contains(n.alias)) return FailAt("unsupported_yaml_structure", n);
        return base::Ok();
      }
      if (!n.anchor.empty()) anchors_.insert(n.anchor);
    }
    if (n.IsMapping()) TAMSO_TRY(CheckKeys(n));
    if (n.IsScalar()) {
      bool merge_key = mode_ == Mode::Lenient && is_key && n.IsPlain() && n.value == "<<";
      if (!merge_key) n.tag = std::string(ConfigScalarTag(n));
    }
    bool mapping = n.IsMapping();
    for (size_t i = 0; i < n.children.size(); ++i) {
      TAMSO_TRY(Visit(n.children[i], mapping && i % 2 == 0));
    }
    return base::Ok();
  }

 private:
  base::Status CheckKeys(const Node& n) {
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
      const Node& k = n.children[i];
      bool text = k.IsScalar() && k.tag == yaml::kStrTag;
      bool merge = mode_ == Mode::Lenient && k.IsScalar() && k.tag == yaml::kMergeTag;
      if (!text && !merge) return FailAt("invalid_mapping_key", k);
      if (!seen.insert(k.value).second) return FailAt("duplicate_mapping_key", k);
    }
    return base::Ok();
  }

  Mode mode_;
  std::unordered_set<std::string> anchors_;
};

nlohmann::json ScalarValue(const Node& n) {
  if (n.tag == yaml::kIntTag) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(n.value.data(), n.value.data() + n.value.size(), v);
    if (ec == std::errc() && end == n.value.data() + n.value.size()) return v;
    return n.value;  // outside the 64-bit range
  }
  if (n.tag == yaml::kBoolTag) return n.value[0] == 't' || n.value[0] == 'T';
  if (n.tag == yaml::kNullTag) return nullptr;
  return n.value;
}

// Decodes a validated tree into the generic document, expanding aliases and
// merge keys, with a bound on the nodes it may produce.
class Decoder {
 public:
  // Aliases are bound only when `expand` is set; strict trees have none.
  Decoder(const Node& root, bool expand) : expand_(expand) {
    if (expand) FindTargets(root);
  }

  // The expansion outgrew what its written form could hold (see Spend).
  bool too_large() const { return too_large_; }

  base::Result<nlohmann::json> Decode(const Node& n, int depth = 1) {
    if (depth > yaml::kMaxDepth) {
      return base::Error(Place(Where(n)) + "expansion nests deeper than " +
                         std::to_string(yaml::kMaxDepth) + " levels");
    }
    if (++count_ > MaxConfigBytes) {
      return base::Error(Place(Where(n)) + "expansion holds more than " +
                         std::to_string(MaxConfigBytes) + " nodes");
    }
    if (n.kind != Kind::Alias) TAMSO_TRY(Spend(n));
    switch (n.kind) {
      case Kind::Alias: {
        auto it = targets_.find(&n);
        if (it == targets_.end()) return base::Error(Place(n) + "unknown anchor '" + n.alias + "'");
        if (it->second == nullptr) {
          return base::Error(Place(n) + "anchor '" + n.alias + "' value contains itself");
        }
        const Node* outer = expanding_;
        if (outer == nullptr) expanding_ = &n;
        --count_;  // the alias stands for its target
        auto r = Decode(*it->second, depth);
        expanding_ = outer;
        return r;
      }
      case Kind::Scalar:
        return ScalarValue(n);
      case Kind::Sequence: {
        nlohmann::json arr = nlohmann::json::array();
        for (const Node& item : n.children)
          arr.push_back(TAMSO_TRY(Decode(item, depth + 1)));
        return arr;
      }
      case Kind::Mapping:
        return Mapping(n, depth);
    }
    return nlohmann::json();
  }

 private:
  base::Result<nlohmann::json> Mapping(const Node& n, int depth) {
    nlohmann::json obj = nlohmann::json::object();
    const Node* merge = nullptr;
    for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
      const Node& key = n.children[i];
      if (key.tag == yaml::kMergeTag) {
        merge = &n.children[i + 1];
        continue;
      }
      if (++count_ > MaxConfigBytes) {
        return base::Error(Place(Where(key)) + "expansion holds more than " +
                           std::to_string(MaxConfigBytes) + " nodes");
      }
      TAMSO_TRY(Spend(key));
      obj[key.value] = TAMSO_TRY(Decode(n.children[i + 1], depth + 1));
    }
    if (merge == nullptr) return obj;
    // Keys written in the mapping win over merged ones; of several merged
    // mappings, the earlier wins.
    std::vector<const Node*> sources;
    const Node* m = Resolve(merge);
    if (m != nullptr && m->IsSequence()) {
      for (const Node& item : m->children)
        sources.push_back(Resolve(&item));
    } else {
      sources.push_back(m);
    }
    for (const Node* src : sources) {
      if (src == nullptr || !src->IsMapping()) {
        return base::Error(Place(*merge) +
                           "map merge requires a mapping or a sequence of mappings as its value");
      }
      nlohmann::json sub = TAMSO_TRY(Decode(*src, depth + 1));
      for (auto& [k, v] : sub.items()) {
        if (!obj.contains(k)) obj[k] = std::move(v);
      }
    }
    return obj;
  }

  // The node an alias stands for (the node itself otherwise); nullptr for an
  // alias that cannot be expanded, which Decode reports.
  const Node* Resolve(const Node* n) const {
    if (!n->IsAlias()) return n;
    auto it = targets_.find(n);
    return it == targets_.end() ? nullptr : it->second;
  }

  // Binds every alias to the latest node before it with that anchor. An
  // alias inside the node it refers to is bound to nullptr.
  void FindTargets(const Node& root) {
    std::unordered_map<std::string_view, const Node*> anchors;
    std::vector<const Node*> open;  // the nodes that contain the current one
    struct Walk {
      std::unordered_map<std::string_view, const Node*>& anchors;
      std::vector<const Node*>& open;
      std::unordered_map<const Node*, const Node*>& targets;
      void operator()(const Node& n) {
        if (n.IsAlias()) {
          auto it = anchors.find(n.alias);
          if (it == anchors.end()) return;
          bool contains = std::find(open.begin(), open.end(), it->second) != open.end();
          targets[&n] = contains ? nullptr : it->second;
          return;
        }
        if (!n.anchor.empty()) anchors[n.anchor] = &n;
        open.push_back(&n);
        for (const Node& c : n.children)
          (*this)(c);
        open.pop_back();
      }
    };
    Walk{anchors, open, targets_}(root);
  }

  const Node& Where(const Node& n) const { return expanding_ ? *expanding_ : n; }

  // Every node takes at least one byte besides its text when the expansion
  // is written out, so an expansion past this bound could never be loaded
  // again: it is refused before more of it is built.
  base::Status Spend(const Node& n) {
    if (!expand_) return base::Ok();
    bytes_ += 1 + n.value.size();
    if (bytes_ > MaxConfigBytes) {
      too_large_ = true;
      return base::Error(Place(Where(n)) + "expansion is larger than " +
                         std::to_string(MaxConfigBytes) + " bytes");
    }
    return base::Ok();
  }

  std::unordered_map<const Node*, const Node*> targets_;
  size_t count_ = 0;
  size_t bytes_ = 0;
  bool expand_ = false;
  bool too_large_ = false;
  const Node* expanding_ = nullptr;  // outermost alias being expanded
};

// Steps shared by both loaders: size, encoding, one document with a mapping
// at its root.
base::Result<Node> ReadSingleMapping(std::string_view bytes) {
  if (bytes.size() > MaxConfigBytes) return Fail(kStageRead, "config_too_large");
  if (!base::text::ValidUTF8(bytes)) return Fail(kStageRead, "invalid_utf8");
  yaml::Reader reader(bytes);
  auto first = reader.Next();
  if (!first.ok()) return InvalidYAML(first.error());
  if (!first->has_value()) return InvalidYAML(base::Error("yaml: the text holds no document"));
  auto second = reader.Next();
  if (!second.ok()) return InvalidYAML(second.error());
  if (second->has_value() || !(*first)->IsMapping()) {
    return Fail(kStageYAMLSyntax, "single_mapping_document_required");
  }
  return std::move(**first);
}

}  // namespace

std::string_view ConfigScalarTag(const Node& n) {
  if (!n.IsPlain()) return yaml::kStrTag;
  const std::string& v = n.value;
  if (IsConfigInt(v)) return yaml::kIntTag;
  if (v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE") {
    return yaml::kBoolTag;
  }
  if (v == "~" || v == "null" || v == "Null" || v == "NULL") return yaml::kNullTag;
  return yaml::kStrTag;
}

base::Result<LoadedYAMLDocument> loadYAMLDocument(std::string_view bytes) {
  LoadedYAMLDocument out;
  out.root = TAMSO_TRY(ReadSingleMapping(bytes));
  TAMSO_TRY(Validator(Mode::Strict).Visit(out.root, false));
  auto doc = Decoder(out.root, false).Decode(out.root);
  if (!doc.ok()) return InvalidYAML(doc.error());
  out.document = std::move(*doc);
  return out;
}

base::Result<LoadedYAMLDocument> loadLegacyMigrationYAMLDocument(std::string_view bytes) {
  Node root = TAMSO_TRY(ReadSingleMapping(bytes));
  TAMSO_TRY(Validator(Mode::Lenient).Visit(root, false));
  Decoder decoder(root, true);
  auto doc = decoder.Decode(root);
  // Written out, the expansion would exceed what the strict loader reads.
  if (!doc.ok() && decoder.too_large()) return Fail(kStageRead, "expanded_config_too_large");
  if (!doc.ok()) return InvalidYAML(doc.error());
  auto text = yaml::Emit(NodeFromGenericDocument(*doc));
  if (!text.ok()) return InvalidYAML(text.error());
  auto loaded = loadYAMLDocument(*text);
  // The text itself was within the limit: what it expands to is not.
  if (const ConfigError* e = loaded.ok() ? nullptr : AsConfigError(loaded.error());
      e != nullptr && e->Code == "config_too_large") {
    return Fail(kStageRead, "expanded_config_too_large");
  }
  return loaded;
}

namespace {

// How a JSON document's objects and floats become nodes.
struct jsonNodeRules {
  bool sort_keys;        // mapping keys in byte order, else in the document's
  bool shortest_floats;  // base::json::FormatFloat, else the document's own text
};

template <class Document>
Node nodeFromJSON(const Document& v, const jsonNodeRules& rules) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      Node m = Node::Mapping();
      for (auto it = v.begin(); it != v.end(); ++it)
        m.Add(it.key(), nodeFromJSON(it.value(), rules));
      if (rules.sort_keys) m.SortKeys();
      return m;
    }
    case nlohmann::json::value_t::array: {
      Node s = Node::Sequence();
      for (const auto& child : v)
        s.children.push_back(nodeFromJSON(child, rules));
      return s;
    }
    case nlohmann::json::value_t::string:
      return Node::Text(v.template get<std::string>());
    case nlohmann::json::value_t::boolean:
      return Node::Bool(v.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Node::Int(v.template get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Node{.kind = Kind::Scalar,
                  .style = yaml::Style::Plain,
                  .tag = std::string(yaml::kIntTag),
                  .value = std::to_string(v.template get<uint64_t>())};
    case nlohmann::json::value_t::number_float:
      return Node::Float(rules.shortest_floats ? base::json::FormatFloat(v.template get<double>())
                                               : v.dump());
    default:
      return Node::Null();
  }
}

}  // namespace

Node NodeFromGenericDocument(const nlohmann::json& v) {
  return nodeFromJSON(v, {.sort_keys = true, .shortest_floats = false});
}

Node NodeFromOrderedDocument(const nlohmann::ordered_json& v) {
  return nodeFromJSON(v, {.sort_keys = false, .shortest_floats = true});
}

}  // namespace tamso::config
