// ConfigError: the one error kind of the configuration code.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::config {

// Pipeline stages of a configuration failure.
inline constexpr char kStageRead[] = "read";
inline constexpr char kStageYAMLSyntax[] = "yaml_syntax";
inline constexpr char kStageClassification[] = "classification";
inline constexpr char kStageContract[] = "contract";
inline constexpr char kStageNormalization[] = "normalization";
inline constexpr char kStageSelection[] = "selection";
inline constexpr char kStageValidation[] = "validation";
inline constexpr char kStageWrite[] = "write";
inline constexpr char kStageLegacyTranslation[] = "legacy_translation";

struct ConfigError {
  std::string Stage;
  std::string Code;
  // Key path into the document: mapping keys, and list positions in decimal.
  std::vector<std::string> Path;
  std::string Message;
  // 1-based position in the YAML text; 0 when not given.
  int Line = 0;
  int Column = 0;
  // A value of the wrong shape: what it should have been and what it is
  // ("expected a list, found a mapping"); empty otherwise.
  std::string Shape;

  // The message when there is one, else "<stage>: <code>".
  std::string Error() const;
  // The same; the text of the base::Error that carries this value.
  std::string Text() const { return Error(); }

  // A base::Error that carries this value (found again with base::As).
  base::Error ToError() const { return base::Error::Of(*this); }

  bool operator==(const ConfigError&) const = default;
};

// JSON form: "stage", "code", "path" (always, [] when empty), "message"
// (left out when empty), "line" and "column" (left out when 0), "shape"
// (left out when empty).
TAMSO_JSON_RECORD_DECLARE(ConfigError);

// The ConfigError anywhere in the chain of err, or nullptr.
inline const ConfigError* AsConfigError(const base::Error& err) {
  return base::As<ConfigError>(err);
}

}  // namespace tamso::config
