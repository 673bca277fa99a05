// Reading a node tree into records the way Go's YAML decoding does: aliases
// resolved to their anchors (with the same limits), merge keys applied under a
// mapping's own keys. A value of the wrong shape is reported with its line and
// key: "yaml: line 2: test.blocks: expected a list, found a mapping".
//
//   class Decoder : public yaml::RecordReader {
//     base::Status Decode(const Node& root, Out& out) {
//       return Mapping(root, "pkg.Out", [&](std::string_view key, const Node& v) {
//         if (key == "name") return Text(v, out.name);
//         return base::Ok();
//       });
//     }
//   };
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "platform/yaml/node.h"
#include "platform/yaml/reader.h"

namespace tamso::platform::yaml {

// What a node holds, in words, for an error that says what was found: "a
// mapping", "a list", "nothing", or its text quoted (at most 40 characters,
// then "...").
std::string FoundShape(const Node& n);

class RecordReader {
 public:
  struct Options {
    // A key written twice in one mapping is an error (as the strict reader
    // reports it) instead of the last value winning.
    bool refuse_duplicate_keys = false;
  };

  explicit RecordReader(const Node& root) : RecordReader(root, Options{}) {}
  RecordReader(const Node& root, Options options);

  // The node an alias stands for; the node itself otherwise.
  base::Result<const Node*> Resolve(const Node& n);

  // Calls fn(key, value) for each entry of a mapping: entries brought in by
  // merge keys first, so that the mapping's own keys win (and of a list of
  // merged mappings, earlier ones win over later ones); a null node leaves
  // the record as it is; anything else is a type error naming target.
  template <class Fn>
  base::Status Mapping(const Node& in, std::string_view target, Fn&& fn) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) return base::Ok();
    if (!n->IsMapping()) return TypeError(*n, target);
    TAMSO_TRY(Enter());
    if (options_.refuse_duplicate_keys) TAMSO_TRY(CheckUniqueKeys(*n));
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < n->MappingSize(); ++i) {
        const Node* key = TAMSO_TRY(Resolve(n->KeyAt(i)));
        const bool merge = key->IsScalarTagged(kMergeTag);
        if (merge != (pass == 0)) continue;
        if (merge) {
          TAMSO_TRY(
              EachMerged(n->ValueAt(i), [&](const Node& m) { return Mapping(m, target, fn); }));
          continue;
        }
        if (!key->IsScalar()) return TypeError(*key, "string");
        const std::string_view name =
            key->IsNull() ? std::string_view() : std::string_view(key->value);
        pathStep step(path_, std::string(name));
        TAMSO_TRY(fn(name, n->ValueAt(i)));
      }
    }
    Leave();
    return base::Ok();
  }

  // Each mapping a merge key's value brings in, lowest precedence first (a
  // list's last mapping first), so that applying them in turn lets earlier
  // ones win.
  template <class Fn>
  base::Status EachMerged(const Node& in, Fn&& each) {
    const Node* v = TAMSO_TRY(Resolve(in));
    if (v->IsMapping()) return each(*v);
    if (!v->IsSequence()) return Fail("map merge requires map or sequence of maps as the value");
    for (size_t i = v->children.size(); i-- > 0;) {
      const Node* item = TAMSO_TRY(Resolve(v->children[i]));
      if (!item->IsMapping()) {
        return Fail("map merge requires map or sequence of maps as the value");
      }
      TAMSO_TRY(each(*item));
    }
    return base::Ok();
  }

  // Calls fn() with element i of a sequence as the innermost step of the key
  // path that errors name ("blocks[2]").
  template <class Fn>
  auto Element(size_t i, Fn&& fn) {
    pathStep step(path_, "[" + std::to_string(i) + "]");
    return fn();
  }

  // Any scalar as text (null as ""); anything else a type error.
  base::Status Text(const Node& in, std::string& out);
  // A sequence of scalars as texts (null as an empty list).
  base::Status TextList(const Node& in, std::vector<std::string>& out);

  // "mapping key %q already defined at line %d" for a key given twice.
  base::Status CheckUniqueKeys(const Node& n);

  // One level deeper into the tree ("exceeded max depth" past kMaxDepth);
  // Leave undoes it.
  base::Status Enter();
  void Leave() { --depth_; }

  // "yaml: <why>".
  static base::Error Fail(std::string_view why);
  // "yaml: line N: <why>".
  static base::Error Unmarshal(int line, std::string_view why);
  // "yaml: line N: <key path>: expected <what target holds>, found <what n
  // is>" at the node's line; target is the Go type the value decodes into
  // ("string", "int", "float64", "bool", "[]T", "map[K]V", or a record).
  base::Error TypeError(const Node& n, std::string_view target) const;

 private:
  // One step of the key path for as long as it lives.
  class pathStep {
   public:
    pathStep(std::vector<std::string>& path, std::string step) : path_(path) {
      path_.push_back(std::move(step));
    }
    ~pathStep() { path_.pop_back(); }
    pathStep(const pathStep&) = delete;
    pathStep& operator=(const pathStep&) = delete;

   private:
    std::vector<std::string>& path_;
  };

  void Index(const Node& n);

  static constexpr size_t kMaxVisited = 10'000'000;
  Options options_;
  std::unordered_map<std::string, const Node*> anchors_;
  std::unordered_map<const Node*, const Node*> targets_;
  size_t visited_ = 0;
  int depth_ = 0;
  // The keys and sequence positions from the root to the value being read.
  std::vector<std::string> path_;
};

}  // namespace tamso::platform::yaml
