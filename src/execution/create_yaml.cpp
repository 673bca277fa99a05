/*
 * Turns the YAML text of a test definition into tags, a build name and blocks held as JSON values.
 * decodeCreateTestYAML reads one document and passes its root to DefinitionDecoder, which descends
 * through "test" into "metadata", "build" and "blocks" and skips other keys at those levels.
 * Blocks have no fixed shape, so they take a separate path: Generic recurses through sequences and
 * mappings, and Scalar picks the JSON type from the node's tag. The first error ends the whole
 * decode.
 */
#include "execution/create_yaml.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "base/gotext.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/record_reader.h"
#include "platform/yaml/resolve.h"

namespace tamso::execution {

namespace yaml = platform::yaml;
using yaml::Node;

namespace {

class DefinitionDecoder : public yaml::RecordReader {
 public:
  explicit DefinitionDecoder(const Node& root)
      : RecordReader(root, {.refuse_duplicate_keys = true}) {}

  base::Status Decode(const Node& root, createTestYAMLDefinition& out) {
    return Mapping(root, "execution.createTestYAMLDefinition",
                   [&](std::string_view key, const Node& v) -> base::Status {
                     if (key != "test") return base::Ok();
                     return Mapping(v, "execution.createTestYAMLContent",
                                    [&](std::string_view k, const Node& x) -> base::Status {
                                      if (k == "metadata") return Metadata(x, out);
                                      if (k == "build") return Build(x, out);
                                      if (k == "blocks") return Blocks(x, out.Blocks);
                                      return base::Ok();
                                    });
                   });
  }

 private:
  base::Status Metadata(const Node& in, createTestYAMLDefinition& out) {
    return Mapping(in, "execution.createTestYAMLMetadata",
                   [&](std::string_view key, const Node& v) -> base::Status {
                     if (key != "tags") return base::Ok();
                     return TextList(v, out.Tags);
                   });
  }

  base::Status Build(const Node& in, createTestYAMLDefinition& out) {
    return Mapping(in, "execution.createTestYAMLBuild",
                   [&](std::string_view key, const Node& v) -> base::Status {
                     if (key == "name") return Text(v, out.BuildName);
                     return base::Ok();
                   });
  }

  // A null "blocks" counts as an empty list; a mapping or a scalar is a type error. The list is
  // cleared first, so the result holds the entries of this node alone.
  base::Status Blocks(const Node& in, std::vector<base::json::Value>& out) {
    // The alias is followed before the type checks, so these judge the node it stands for.
    const Node* n = TAMSO_TRY(Resolve(in));
    out.clear();
    if (n->IsNull()) return base::Ok();
    if (!n->IsSequence()) return TypeError(*n, "[]interface {}");
    out.reserve(n->children.size());
    for (size_t i = 0; i < n->children.size(); ++i) {
      out.push_back(TAMSO_TRY(Element(i, [&] { return Generic(n->children[i]); })));
    }
    return base::Ok();
  }

  // Enter and Leave bracket each level of nesting. Leave is reached on success alone, which
  // suffices because a failure abandons the decoder, a local of decodeCreateTestYAML.
  base::Result<base::json::Value> Generic(const Node& in) {
    const Node* n = TAMSO_TRY(Resolve(in));
    TAMSO_TRY(Enter());
    base::json::Value out;
    if (n->IsSequence()) {
      out = base::json::Value::array();
      for (const Node& item : n->children)
        out.push_back(TAMSO_TRY(Generic(item)));
    } else if (n->IsMapping()) {
      out = TAMSO_TRY(GenericMapping(*n));
    } else {
      out = TAMSO_TRY(Scalar(*n));
    }
    Leave();
    return out;
  }

  // A mapping's own entries win over merged ones, earlier merged mappings
  // over later ones.
  base::Result<base::json::Value> GenericMapping(const Node& n) {
    // Block mappings do not pass through Mapping, so the check for repeated keys is made here.
    TAMSO_TRY(CheckUniqueKeys(n));
    base::json::Value out = base::json::Value::object();
    // Merge entries are set aside until the own keys are in, so the place of a merge key within
    // the mapping does not matter.
    std::vector<const Node*> merges;
    for (size_t i = 0; i < n.MappingSize(); ++i) {
      const Node* key = TAMSO_TRY(Resolve(n.KeyAt(i)));
      if (key->IsScalarTagged(yaml::kMergeTag)) {
        merges.push_back(&n.ValueAt(i));
        continue;
      }
      if (!key->IsText()) {
        std::string shown = key->IsScalar() ? base::Quote(key->value) : std::string("a collection");
        return Fail(fmt::format("line {}: block key {} is not text", n.KeyAt(i).line, shown));
      }
      out[key->value] = TAMSO_TRY(Generic(n.ValueAt(i)));
    }
    // Merged mappings come lowest precedence first; an own key is never
    // replaced.
    base::json::Value merged = base::json::Value::object();
    // Two rules work together: assignment into merged lets a later visit win, while emplace keeps
    // what is already there. With own {a: 1} and visits {a: 2, b: 2}, then {b: 3}, merged becomes
    // {a: 2, b: 3} and the result {a: 1, b: 3}.
    for (const Node* merge : merges) {
      TAMSO_TRY(EachMerged(*merge, [&](const Node& m) -> base::Status {
        base::json::Value more = TAMSO_TRY(GenericMapping(m));
        for (auto& [k, v] : more.items())
          merged[k] = v;
        return base::Ok();
      }));
    }
    for (auto& [k, v] : merged.items())
      out.emplace(k, v);
    return out;
  }

  base::Result<base::json::Value> Scalar(const Node& n) {
    if (n.IsNull()) return base::json::Value();
    if (n.IsScalarTagged(yaml::kBoolTag)) {
      // The first letter decides: True and TRUE give true, False gives false.
      return base::json::Value(n.value.starts_with('t') || n.value.starts_with('T'));
    }
    if (n.IsScalarTagged(yaml::kIntTag)) {
      if (auto v = Integer(n.value)) return *v;
    }
    if (n.IsScalarTagged(yaml::kIntTag) || n.IsScalarTagged(yaml::kFloatTag)) {
      // Also reached by integers that Integer turned down. A text that does not parse here either
      // falls through and is kept as a string.
      std::optional<double> d = yaml::ParseFloatText(n.value);
      if (d && !std::isfinite(*d)) {
        return Fail(
            fmt::format("line {}: the number {} in a block has no JSON form", n.line, n.value));
      }
      if (d) return base::json::Value(*d);
    }
    return base::json::Value(n.value);
  }

  // 9223372036854775808 is one too large for int64 and is kept by its magnitude.
  // -9223372036854775809 has no such form, so nullopt sends it on to the floating-point reading.
  static std::optional<base::json::Value> Integer(std::string_view s) {
    std::optional<yaml::IntText> v = yaml::ParseIntText(s);
    if (!v) return std::nullopt;
    if (auto small = v->Int64()) return base::json::Value(*small);
    if (v->negative) return std::nullopt;
    return base::json::Value(v->magnitude);
  }
};

}  // namespace

base::Result<createTestYAMLDefinition> decodeCreateTestYAML(std::string_view text) {
  yaml::Reader reader(text);
  std::optional<Node> root = TAMSO_TRY(reader.Next());
  createTestYAMLDefinition out;
  // Text without a document gives an empty definition, not an error.
  if (!root) return out;
  DefinitionDecoder decoder(*root);
  TAMSO_TRY(decoder.Decode(*root, out));
  return out;
}

}  // namespace tamso::execution
