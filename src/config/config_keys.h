// Key validation of the configuration document on the strictly loaded node
// tree: allowed and required keys, node kinds and scalar types. Every
// failure is a "contract" ConfigError ("unknown_field", "missing_field" or
// "invalid_contract") with the path of the offending node and no message;
// only the first failure is reported.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/build_steps.h"
#include "platform/yaml/node.h"

namespace tamso::config {

// The whole document, sections in the order project, session, build,
// pr_review whatever their order in the text.
base::Status validateContractKeys(const platform::yaml::Node& root);

// The `session` value (nullptr when the key is missing).
base::Status validateSessionNode(const platform::yaml::Node* session);

// The `pr_review` value (nullptr when the key is missing).
base::Status validateReviewKeys(const platform::yaml::Node* review);

// Node rules. A nullptr node is a key the document does not hold.

// The first key of a mapping outside `allowed` gives "unknown_field" at
// path + key. Other nodes pass (the caller tests the kind).
base::Status validateAllowedKeys(const platform::yaml::Node* node, const KeyPath& path,
                                 std::initializer_list<std::string_view> allowed);
base::Status validateAllowedKeys(const platform::yaml::Node* node, const KeyPath& path,
                                 const std::vector<std::string>& allowed);
// Absent, null, or an integer from 1 to 2147483647.
base::Status validateSecondsNode(const platform::yaml::Node* node, const KeyPath& path);
// A text scalar equal to one of `allowed`.
base::Status validateEnumStringNode(const platform::yaml::Node& node, const KeyPath& path,
                                    std::initializer_list<std::string_view> allowed);
// Absent, or a sequence of text scalars.
base::Status validateStringSequence(const platform::yaml::Node* node, const KeyPath& path);
// Absent, or a mapping of text scalars.
base::Status validateStringMap(const platform::yaml::Node* node, const KeyPath& path);
// Absent, or a sequence of {key, paths} mappings.
base::Status validateCacheNodes(const platform::yaml::Node* node, const KeyPath& path);

// A ConfigError as a base::Error.
base::Error configFailure(std::string_view stage, std::string_view code, KeyPath path = {},
                          std::string message = {});
// The same with the stage "contract".
base::Error contractError(std::string_view code, KeyPath path, std::string message = {});
// An "invalid_contract" value of the wrong shape: its line and Shape
// ("expected <expected>, found a list").
base::Error shapeError(const platform::yaml::Node& n, KeyPath path, std::string_view expected);

}  // namespace tamso::config
