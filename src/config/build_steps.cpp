/*
 * Keeps a build step, plain or mapping, in one value type, converts it to and from JSON and YAML,
 * and checks step lists. Checking has two halves: validateBuildStepSequence and the functions
 * below it inspect the node tree, where key counts, input names and value types can be reported at
 * their exact path, while validateBuildStepItems inspects decoded items for blank commands and the
 * recipe platform. Decoding itself checks little beyond the outer shape. Both halves read the same
 * table of typed steps, so a step type added there is known to both. RunCommand is what separates
 * commands from typed steps for the local-build helpers and the item check.
 */
#include "config/build_steps.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "base/json/writer.h"
#include "base/text.h"
#include "config/config_keys.h"
#include "config/yaml_document.h"

namespace tamso::config {

namespace yaml = platform::yaml;
using base::json::Value;
using yaml::Node;

namespace {

constexpr char kRunKey[] = "run";
constexpr char kNameKey[] = "name";
constexpr char kStepShapeError[] = "build step must be a string or a mapping";

// JSON numbers inside a decoded step mapping are floating-point values.
void NumbersToFloat(Value& v) {
  // Integers beyond 2^53 can lose their last digits here: 9007199254740993 becomes
  // 9007199254740992.
  if (v.is_number_integer() || v.is_number_unsigned()) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (auto& child : v)
      NumbersToFloat(child);
  }
}

// A node's value with the types of its tags; integers that overflow 64 bits
// become floating-point values.
Value DynamicValue(const Node& n) {
  switch (n.kind) {
    case yaml::Kind::Mapping: {
      Value obj = Value::object();
      // A repeated key overwrites the earlier value, so the last one wins.
      for (size_t i = 0; i < n.MappingSize(); ++i)
        obj[n.KeyAt(i).value] = DynamicValue(n.ValueAt(i));
      return obj;
    }
    case yaml::Kind::Sequence: {
      Value arr = Value::array();
      for (const Node& item : n.children)
        arr.push_back(DynamicValue(item));
      return arr;
    }
    default:
      break;
  }
  if (n.tag == yaml::kIntTag) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success; a stale value would turn an
    // ordinary integer into a floating-point one.
    errno = 0;
    long long v = std::strtoll(n.value.c_str(), &end, 10);
    // The whole text must be consumed without overflow. "9223372036854775808" is one above the
    // largest 64-bit value, so it falls through to strtod and becomes about 9.22e18.
    if (errno == 0 && end != nullptr && *end == '\0') return static_cast<int64_t>(v);
    return std::strtod(n.value.c_str(), nullptr);
  }
  // Looks at the first letter alone, relying on the tag to have settled that the text is a
  // spelling of true or false.
  if (n.tag == yaml::kBoolTag) return n.value[0] == 't' || n.value[0] == 'T';
  if (n.tag == yaml::kNullTag) return nullptr;
  return n.value;
}

// Tests for the key alone: a key whose value is null still counts as present.
bool Present(const Node& mapping, const std::string& key) {
  return mapping.Find(key) != nullptr;
}

}  // namespace

BuildStepItem BuildStepItem::Plain(std::string command) {
  BuildStepItem item;
  item.Command = std::move(command);
  return item;
}

BuildStepItem BuildStepItem::Mapping(Value step) {
  BuildStepItem item;
  item.Step = std::move(step);
  return item;
}

// Skips "name" because it may sort before the step key: {"name": "Build", "run": "make"} visits
// "name" first and returns "run".
std::string BuildStepItem::Type() const {
  if (!Step) return kRunKey;
  if (!Step->is_object()) return "";
  for (auto it = Step->begin(); it != Step->end(); ++it) {
    if (it.key() != kNameKey) return it.key();
  }
  return "";
}

std::string BuildStepItem::Name() const {
  if (!Step || !Step->is_object()) return "";
  auto it = Step->find(kNameKey);
  if (it == Step->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Looks up "run" directly instead of going through Type(). A "run" that is not text gives nothing,
// so the callers treat such a mapping as a typed step, and validateBuildStepItems refuses it since
// "run" is not in the table.
std::optional<std::string> BuildStepItem::RunCommand() const {
  if (!Step) return Command;
  if (!Step->is_object()) return std::nullopt;
  auto it = Step->find(kRunKey);
  if (it == Step->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer leads into Step and is valid only while this item lives and Step is not replaced or
// changed.
const Value* BuildStepItem::Inputs() const {
  if (!Step || !Step->is_object()) return nullptr;
  auto it = Step->find(Type());
  if (it == Step->end() || !it->is_object()) return nullptr;
  return &*it;
}

base::Result<std::string> BuildStepItem::MarshalJSON() const {
  if (Step) return base::json::Write(*Step);
  return base::json::Write(Value(Command));
}

// The item is changed only on success. Each accepted form clears the other field, which matters
// because the defaulted comparison looks at both Command and Step.
base::Status BuildStepItem::UnmarshalJSON(std::string_view text) {
  auto parsed = base::json::Parse(text);
  if (!parsed.ok()) return parsed.error();
  Value v = std::move(*parsed);
  if (v.is_string() || v.is_null()) {
    Command = v.is_string() ? v.get<std::string>() : "";
    Step.reset();
    return base::Ok();
  }
  if (v.is_object()) {
    NumbersToFloat(v);
    Command.clear();
    Step = std::move(v);
    return base::Ok();
  }
  return base::Error(kStepShapeError);
}

Node BuildStepItem::MarshalYAML() const {
  if (Step) return NodeFromGenericDocument(*Step);
  return Node::Text(Command);
}

// More lenient than validateBuildStepSequence: any scalar is taken, so an unquoted 8080 becomes
// the command "8080".
base::Status BuildStepItem::UnmarshalYAML(const Node& node) {
  if (node.IsMapping()) {
    Command.clear();
    // Integers that fit 64 bits stay integers here, whereas UnmarshalJSON turns them into
    // floating-point values.
    Step = DynamicValue(node);
    return base::Ok();
  }
  if (node.IsScalar()) {
    // Without the null test, the way null was spelled in the document, such as "~", would become
    // the command.
    Command = node.IsNull() ? "" : node.value;
    Step.reset();
    return base::Ok();
  }
  return base::Error(kStepShapeError);
}

// The names in required, requireAnyOf and allOrNone are not added, so each of them must also stand
// in one of the three typed lists to be allowed as a key.
std::vector<std::string> typedBuildStepSpec::AllowedInputs() const {
  std::vector<std::string> out = strings;
  out.insert(out.end(), stringList.begin(), stringList.end());
  out.insert(out.end(), stringOrBoolMap.begin(), stringOrBoolMap.end());
  return out;
}

const std::map<std::string, typedBuildStepSpec>& typedBuildStepSpecs() {
  // Built once, on the first call, and constant afterwards, so references into it stay valid. The
  // designated initializers must follow the field order of the struct.
  static const std::map<std::string, typedBuildStepSpec> specs = {
      {"ios-signing",
       {.platform = "ios",
        .required = {"certificate"},
        .requireAnyOf = {"provisioning_profiles", "api_key"},
        .allOrNone = {"api_key", "key_id", "issuer_id"},
        .strings = {"certificate", "certificate_password", "api_key", "key_id", "issuer_id",
                    "export_method"},
        .stringList = {"provisioning_profiles"},
        .stringOrBoolMap = {"export_options"}}},
      {"android-signing",
       {.platform = "android",
        .required = {"keystore", "keystore_password"},
        .strings = {"keystore", "keystore_password", "key_alias", "key_password"}}},
      {"app-store-connect-deploy",
       {.platform = "ios",
        .required = {"api_key", "key_id", "issuer_id"},
        .strings = {"api_key", "key_id", "issuer_id", "ipa", "apple_id"}}},
      {"google-play-deploy",
       {.platform = "android",
        .required = {"service_account", "package_name"},
        .strings = {"service_account", "aab", "track", "release_status", "mapping_file",
                    "package_name"}}},
  };
  return specs;
}

// All or nothing: one typed step anywhere discards the commands collected before it.
base::Result<std::vector<std::string>> CommandStrings(const std::vector<BuildStepItem>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const BuildStepItem& item : items) {
    auto command = item.RunCommand();
    if (!command) {
      return base::Error(
          fmt::format("{} steps run only in Tamso remote builds; use --remote", item.Type()));
    }
    out.push_back(std::move(*command));
  }
  return out;
}

// Unlike CommandStrings it does not fail on typed steps: "make" followed by an ios-signing step
// gives "make && <ios-signing>".
std::string CommandSummary(const std::vector<BuildStepItem>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += " && ";
    auto command = items[i].RunCommand();
    out += command ? *command : "<" + items[i].Type() + ">";
  }
  return out;
}

std::vector<BuildStepItem> cloneBuildStepItems(const std::vector<BuildStepItem>& items) {
  std::vector<BuildStepItem> out;
  out.reserve(items.size());
  for (const BuildStepItem& item : items) {
    // Copied field by field, so a field added to BuildStepItem has to be added here too.
    BuildStepItem copy;
    copy.Command = item.Command;
    copy.Step = cloneAnyMap(item.Step);
    out.push_back(std::move(copy));
  }
  return out;
}

std::optional<Value> cloneAnyMap(const std::optional<Value>& map) {
  // Trees are values: a copy shares nothing with the original.
  return map;
}

base::Status validateBuildStepSequence(const Node* node, const KeyPath& path) {
  // An absent list is valid, and so is an empty one, since the loop below then has nothing to
  // check.
  if (node == nullptr) return base::Ok();
  if (!node->IsSequence()) return shapeError(*node, path, "a list");
  for (size_t i = 0; i < node->children.size(); ++i) {
    const Node& item = node->children[i];
    KeyPath item_path = JoinPath(path, std::to_string(i));
    if (item.IsScalar()) {
      // Text is required, so a bare true is refused and has to be quoted to serve as a command.
      if (!item.IsText()) return shapeError(item, std::move(item_path), "text or a mapping");
      continue;
    }
    TAMSO_TRY(validateBuildStepMappingNode(item, item_path));
  }
  return base::Ok();
}

base::Status validateBuildStepMappingNode(const Node& node, const KeyPath& path) {
  if (!node.IsMapping()) return shapeError(node, path, "a mapping");
  const auto& specs = typedBuildStepSpecs();
  const Node* step_key = nullptr;
  const Node* step_value = nullptr;
  int step_keys = 0;
  for (size_t i = 0; i < node.MappingSize(); ++i) {
    const Node& key = node.KeyAt(i);
    const Node& value = node.ValueAt(i);
    if (key.value == kNameKey) {
      if (!value.IsText()) return shapeError(value, JoinPath(path, kNameKey), "text");
    } else if (key.value == kRunKey || specs.contains(key.value)) {
      ++step_keys;
      step_key = &key;
      step_value = &value;
    } else {
      return contractError("unknown_field", JoinPath(path, key.value));
    }
  }
  // Also guards the pointers used below, which are null when no step key was found. A mapping with
  // just a name counts 0 and one with both "run" and "ios-signing" counts 2; both are refused.
  if (step_keys != 1) return contractError("invalid_contract", path);
  KeyPath step_path = JoinPath(path, step_key->value);
  // "run" has no entry in the table, so it must be handled before specs.at, which throws for an
  // unknown key.
  if (step_key->value == kRunKey) {
    if (!step_value->IsText()) return shapeError(*step_value, std::move(step_path), "text");
    return base::Ok();
  }
  return validateTypedBuildStepInputs(*step_value, step_path, specs.at(step_key->value));
}

base::Status validateTypedBuildStepInputs(const Node& node, const KeyPath& path,
                                          const typedBuildStepSpec& spec) {
  if (!node.IsMapping()) return shapeError(node, path, "a mapping");
  // Comes before the search for missing inputs, so a misspelt required input is refused under the
  // key as written.
  TAMSO_TRY(validateAllowedKeys(&node, path, spec.AllowedInputs()));
  for (const std::string& input : spec.required) {
    if (!Present(node, input)) return contractError("missing_field", JoinPath(path, input));
  }
  for (const std::string& input : spec.strings) {
    const Node* value = node.Find(input);
    if (value != nullptr && !value->IsText()) {
      return shapeError(*value, JoinPath(path, input), "text");
    }
  }
  for (const std::string& input : spec.stringList) {
    const Node* value = node.Find(input);
    // value may be nullptr here, as a list input is optional. The emptiness test follows, when the
    // node is known to be a list.
    TAMSO_TRY(validateStringSequence(value, JoinPath(path, input)));
    if (value != nullptr && value->children.empty()) {
      return contractError("invalid_contract", JoinPath(path, input),
                           input + " must not be empty when given");
    }
  }
  if (!spec.requireAnyOf.empty()) {
    bool any = false;
    // Presence is enough here; whether the values have the right type was settled by the loops
    // above.
    for (const std::string& input : spec.requireAnyOf)
      any = any || Present(node, input);
    if (!any)
      return contractError("invalid_contract", path,
                           "needs " + base::text::Join(spec.requireAnyOf, " or "));
  }
  if (!spec.allOrNone.empty()) {
    size_t present = 0;
    for (const std::string& input : spec.allOrNone)
      present += Present(node, input) ? 1 : 0;
    // For ios-signing, api_key with key_id but no issuer_id counts 2 of 3 and is refused; 0 and 3
    // pass. So api_key alone satisfies requireAnyOf but fails here.
    if (present > 0 && present < spec.allOrNone.size()) {
      return contractError("invalid_contract", path,
                           base::text::Join(spec.allOrNone, ", ") + " must be given together");
    }
  }
  for (const std::string& input : spec.stringOrBoolMap) {
    const Node* value = node.Find(input);
    if (value == nullptr) continue;
    KeyPath input_path = JoinPath(path, input);
    if (!value->IsMapping()) return shapeError(*value, input_path, "a mapping");
    for (size_t i = 0; i < value->MappingSize(); ++i) {
      const Node& entry = value->ValueAt(i);
      // Nested mappings, lists and numbers are refused, with the entry's own key in the path. An
      // empty mapping passes.
      if (!entry.IsText() && !entry.IsScalarTagged(yaml::kBoolTag)) {
        return shapeError(entry, JoinPath(input_path, value->KeyAt(i).value),
                          "text, true or false");
      }
    }
  }
  return base::Ok();
}

// Does not count the keys of a mapping or look inside typed inputs; those rules belong to the node
// checks above.
base::Status validateBuildStepItems(const std::vector<BuildStepItem>& items, const KeyPath& path,
                                    std::string_view platform) {
  const auto& specs = typedBuildStepSpecs();
  for (size_t i = 0; i < items.size(); ++i) {
    const BuildStepItem& item = items[i];
    auto fail = [&](std::string message) {
      return contractError("invalid_contract", JoinPath(path, std::to_string(i)),
                           std::move(message));
    };
    // Commands skip the platform test below, as they fit any recipe.
    if (auto command = item.RunCommand()) {
      if (base::text::TrimSpace(*command).empty()) {
        return fail("build commands must not contain blank commands");
      }
      continue;
    }
    std::string type = item.Type();
    auto spec = specs.find(type);
    // An empty Type() finds no entry and ends here as well, as does a known step whose value is
    // not an object.
    if (spec == specs.end() || item.Inputs() == nullptr) {
      return fail("build step mapping must name exactly one known step");
    }
    // With platform "android", an ios-signing step fails with "ios-signing is not valid in an
    // android recipe".
    if (!platform.empty() && platform != spec->second.platform) {
      return fail(fmt::format("{} is not valid in an {} recipe", type, platform));
    }
  }
  return base::Ok();
}

}  // namespace tamso::config
