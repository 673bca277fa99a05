// Build steps of a recipe: plain shell commands, command mappings and typed
// steps (code signing and store uploads that only remote builders run).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/value.h"
#include "platform/yaml/node.h"

namespace tamso::config {

// A location in the configuration document: one element per mapping key and
// one per list position in decimal from "0".
using KeyPath = std::vector<std::string>;

// `path` with one more element.
inline KeyPath JoinPath(const KeyPath& path, std::string_view element) {
  KeyPath out = path;
  out.emplace_back(element);
  return out;
}

// One step of `setup_commands` or `build_commands`: either a plain command
// (Step absent) or a step mapping (Step holds a JSON object).
//
// A command mapping is {"run": text} with an optional "name"; a typed step is
// {<step type>: {inputs...}} with an optional "name".
struct BuildStepItem {
  // The shell command of a plain step; meaningful only when Step is absent.
  std::string Command;
  // The step mapping: an object of dynamic values (text, integers, floats,
  // booleans, null, lists and objects).
  std::optional<base::json::Value> Step;

  static BuildStepItem Plain(std::string command);
  // `step` must be an object.
  static BuildStepItem Mapping(base::json::Value step);

  bool IsCommand() const { return !Step.has_value(); }
  // "run" for a plain step; otherwise the first key of Step other than
  // "name" (keys in byte order), or "" when there is none.
  std::string Type() const;
  // The text value of "name"; empty otherwise and for plain steps.
  std::string Name() const;
  // The command of a plain step, or the text value of "run"; nothing
  // otherwise (a typed step).
  std::optional<std::string> RunCommand() const;
  // The object under Type() in a mapping step, or nullptr.
  const base::json::Value* Inputs() const;

  // A mapping step as its JSON object, a plain step as a JSON string.
  base::Result<std::string> MarshalJSON() const;
  // A JSON string (or null: the empty command) is a plain step, a JSON object
  // a mapping step whose numbers become floating-point values; anything else
  // fails with "build step must be a string or a mapping".
  base::Status UnmarshalJSON(std::string_view text);
  // A mapping step as a mapping (keys in byte order), a plain step as a text
  // scalar.
  platform::yaml::Node MarshalYAML() const;
  // A mapping node becomes a mapping step with values typed as the node
  // tree's tags say; a scalar a plain step with its text; anything else fails
  // with "build step must be a string or a mapping".
  base::Status UnmarshalYAML(const platform::yaml::Node& node);

  bool operator==(const BuildStepItem&) const = default;
};

// The inputs one typed step accepts. The lists keep the order in which the
// rules visit the names and join them into messages.
struct typedBuildStepSpec {
  // The recipe platform the step belongs to: "ios" or "android".
  std::string platform;
  std::vector<std::string> required;
  // When not empty, at least one of these must be present.
  std::vector<std::string> requireAnyOf;
  // When not empty, all or none of these must be present.
  std::vector<std::string> allOrNone;
  // Inputs holding a text scalar.
  std::vector<std::string> strings;
  // Inputs holding a non-empty sequence of text scalars.
  std::vector<std::string> stringList;
  // Inputs holding a mapping of text or boolean scalars.
  std::vector<std::string> stringOrBoolMap;

  // strings, then stringList, then stringOrBoolMap.
  std::vector<std::string> AllowedInputs() const;
};

// The step types by name: "ios-signing", "android-signing",
// "app-store-connect-deploy" and "google-play-deploy".
const std::map<std::string, typedBuildStepSpec>& typedBuildStepSpecs();

// The shell commands of a step list, for local builds. A typed step fails the
// whole call with "<type> steps run only in Tamso remote builds; use --remote".
base::Result<std::vector<std::string>> CommandStrings(const std::vector<BuildStepItem>& items);

// The display line of a step list: each command, or "<type>" for a typed
// step, joined with " && ".
std::string CommandSummary(const std::vector<BuildStepItem>& items);

// Deep copies.
std::vector<BuildStepItem> cloneBuildStepItems(const std::vector<BuildStepItem>& items);
std::optional<base::json::Value> cloneAnyMap(const std::optional<base::json::Value>& map);

// Key validation of a step list node (absent: nullptr) at `path`, on a tree
// typed by the strict loader. Failures are "contract" ConfigErrors.
base::Status validateBuildStepSequence(const platform::yaml::Node* node, const KeyPath& path);
// One mapping item of a step list.
base::Status validateBuildStepMappingNode(const platform::yaml::Node& node, const KeyPath& path);
// The inputs of a typed step at its step path.
base::Status validateTypedBuildStepInputs(const platform::yaml::Node& node, const KeyPath& path,
                                          const typedBuildStepSpec& spec);

// Contract of decoded steps at `path`: no blank commands, known step types
// only, and (when `platform` is not empty) only steps of that platform.
base::Status validateBuildStepItems(const std::vector<BuildStepItem>& items, const KeyPath& path,
                                    std::string_view platform);

}  // namespace tamso::config
