// The canonical text of a configuration record, and whether two
// configuration texts mean the same thing.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::config {

struct AuthoredConfig;
struct CompilationContext;

// Validates the record's contracts, then writes it as block YAML (record-field
// key order, map keys sorted, absent optional fields left out), parses that
// text back and writes the parsed record again, so the text is one the parser
// reads and its identifiers are in their stored form. A text over
// MaxConfigBytes is replaced by the compact form. Writer failures read
// "marshal canonical config: %w".
base::Result<std::string> MarshalCanonicalConfig(const AuthoredConfig& config);

// The canonical JSON encoding of the record (also valid YAML), checked to fit
// MaxConfigBytes ("read" / "config_too_large") and to parse back.
base::Result<std::string> marshalCompactConfig(const AuthoredConfig& config);

struct ConfigSemanticComparison {
  bool Equal = false;
  std::string LeftHash;
  std::string RightHash;
};

// Compiles both texts under the context (left first; the first failure is
// returned). Equal when the project ids and the project configuration hashes
// are equal; layout, comments, key order and identifier forms do not count.
base::Result<ConfigSemanticComparison> CompareConfigSemantics(std::string_view left,
                                                              std::string_view right,
                                                              const CompilationContext& context);

}  // namespace tamso::config
