/*
 * Checks the shape and key names of a test's YAML, leaving most values uninspected.
 * CheckTestContent reads the first document, hands its root to ContentChecker, then asks the
 * reader for a second document, which must not exist. The checker goes through the top level, the
 * test and its blocks, giving Mapping a callback that accepts, descends into or refuses a key. The
 * first failure ends the check, and the path text built on the way down tells where it happened.
 */
#include "config/test_content.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "base/gotext.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/record_reader.h"

namespace tamso::config {

namespace yaml = platform::yaml;
using yaml::Node;

namespace {

using Keys = std::span<const std::string_view>;

constexpr std::string_view kMetaKeys[] = {"remote_id",      "remote_version", "local_version",
                                          "last_synced_at", "last_synced_by", "checksum"};
// Serves only the hint for misplaced keys. The keys under test are matched one by one in Check, so
// a new one has to be added in both places.
constexpr std::string_view kTestKeys[] = {"metadata", "build",    "device", "variables",
                                          "env_vars", "location", "blocks"};
constexpr std::string_view kMetadataKeys[] = {"name", "platform", "description", "tags"};
constexpr std::string_view kBuildKeys[] = {"name", "pinned_version", "system_prompt"};
constexpr std::string_view kDeviceKeys[] = {"model", "os_version", "orientation"};
constexpr std::string_view kLocationKeys[] = {"latitude", "longitude"};
constexpr std::string_view kBlockKeys[] = {
    "id",     "type", "step_type",     "step_description", "condition", "then",
    "else",   "body", "variable_name", "module_id",        "script_id", "script",
    "module", "file", "file_uri"};

base::Error refuse(std::string message) {
  return base::Error::Of(TestContentRefusal{std::move(message)});
}

bool known(Keys keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string where(std::string_view path) {
  return path.empty() ? std::string("at the top level") : fmt::format("in {}", path);
}

class ContentChecker : public yaml::RecordReader {
 public:
  explicit ContentChecker(const Node& root) : RecordReader(root, {.refuse_duplicate_keys = true}) {}

  base::Status Check(const Node& root, const TestContentRules& rules) {
    const Node* n = TAMSO_TRY(Resolve(root));
    if (n->IsNull()) return refuse("the document is empty");
    if (!n->IsMapping()) return refuse("the document is not a mapping");
    // Looks for test ahead of the main pass, so the hint below does not depend on key order: with
    // blocks written above test, blocks gets the plain unknown-key message.
    bool has_test = false;
    for (size_t i = 0; i < n->MappingSize(); ++i) {
      const Node* key = TAMSO_TRY(Resolve(n->KeyAt(i)));
      has_test = has_test || (key->IsScalar() && key->value == "test");
    }
    std::optional<const Node*> test;
    TAMSO_TRY(
        Mapping(*n, "config.LocalTest", [&](std::string_view key, const Node& v) -> base::Status {
          if (key == "test") {
            // Only remembered here and checked after the pass, so a wrong top-level key is
            // reported before anything inside test. The pointer is used after the callback returns
            // and so relies on the node living on in the tree.
            test = &v;
            return base::Ok();
          }
          if (key == "_meta") return Keyed(v, "_meta", kMetaKeys);
          if (!has_test && known(kTestKeys, key)) {
            return refuse(
                fmt::format("unknown key {} at the top level: the test's keys go under \"test\"",
                            base::Quote(key)));
          }
          return unknown(key, "");
        }));
    if (!test) return refuse("no \"test\" mapping at the top level");
    const Node* t = TAMSO_TRY(Resolve(**test));
    if (!t->IsMapping()) return refuse("\"test\" is not a mapping");
    bool has_blocks = false;
    TAMSO_TRY(Mapping(*t, "config.TestDefinition",
                      [&](std::string_view key, const Node& v) -> base::Status {
                        if (key == "metadata") return Keyed(v, "test.metadata", kMetadataKeys);
                        if (key == "build") return Keyed(v, "test.build", kBuildKeys);
                        if (key == "device") return Keyed(v, "test.device", kDeviceKeys);
                        if (key == "location") return Keyed(v, "test.location", kLocationKeys);
                        // Nothing beneath these two is inspected, neither key names nor the kind
                        // of value.
                        if (key == "variables" || key == "env_vars") return base::Ok();
                        if (key == "blocks") {
                          const Node* b = TAMSO_TRY(Resolve(v));
                          // A null blocks counts as missing although Blocks accepts null, while
                          // "blocks: []" is a sequence and counts as given. This keeps a forgotten
                          // list apart from a deliberately empty one.
                          has_blocks = !b->IsNull();
                          return Blocks(v, "test.blocks");
                        }
                        return unknown(key, "test");
                      }));
    if (rules.blocks_required && !has_blocks) {
      return refuse(std::string(kBlocksMissing));
    }
    return base::Ok();
  }

 private:
  static base::Status unknown(std::string_view key, std::string_view path) {
    return refuse(fmt::format("unknown key {} {}", base::Quote(key), where(path)));
  }

  // A mapping (or null) whose keys are all known; the values are left to the
  // decoder.
  base::Status Keyed(const Node& in, std::string_view path, Keys keys) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (!n->IsNull() && !n->IsMapping()) return refuse(fmt::format("{} is not a mapping", path));
    return Mapping(*n, path, [&](std::string_view key, const Node&) -> base::Status {
      return known(keys, key) ? base::Ok() : unknown(key, path);
    });
  }

  // Checks a list of blocks and, through then, else and body, the lists nested in it. The path
  // grows with each level: an unknown key in the first then entry of the third block is reported
  // in test.blocks[2].then[0]. A null list passes, but an entry has to be a mapping.
  base::Status Blocks(const Node& in, const std::string& path) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) return base::Ok();
    if (!n->IsSequence()) return refuse(fmt::format("{} is not a list", path));
    TAMSO_TRY(Enter());
    for (size_t i = 0; i < n->children.size(); ++i) {
      const std::string at = fmt::format("{}[{}]", path, i);
      const Node* block = TAMSO_TRY(Resolve(n->children[i]));
      if (!block->IsMapping()) return refuse(fmt::format("{} is not a mapping", at));
      TAMSO_TRY(Mapping(*block, at, [&](std::string_view key, const Node& v) -> base::Status {
        // Must precede the kBlockKeys lookup, which also holds these three names and would accept
        // them without descending.
        if (key == "then" || key == "else" || key == "body") {
          return Blocks(v, fmt::format("{}.{}", at, key));
        }
        return known(kBlockKeys, key) ? base::Ok() : unknown(key, at);
      }));
    }
    Leave();
    return base::Ok();
  }
};

}  // namespace

base::Status CheckTestContent(std::string_view text, const TestContentRules& rules) {
  yaml::Reader reader(text);
  std::optional<Node> root = TAMSO_TRY(reader.Next());
  if (!root) return refuse("the document is empty");
  ContentChecker checker(*root);
  TAMSO_TRY(checker.Check(*root, rules));
  // Read only after the check, so a refusal of the first document is reported ahead of a second
  // one.
  std::optional<Node> more = TAMSO_TRY(reader.Next());
  if (more) return refuse("the text holds more than one YAML document");
  return base::Ok();
}

}  // namespace tamso::config
