/*
 * Turns a configuration record into its stored text and compares two texts by what they compile
 * to. Marshalling writes block YAML, parses it and writes it again, and switches to the compact
 * JSON form as soon as either YAML text exceeds MaxConfigBytes. Comparison does not look at the
 * texts themselves, only at the project id and hash that CompileConfigBytes yields for each.
 */
#include "config/canonical_config.h"

#include "config/authored_config.h"
#include "config/compile.h"
#include "config/config_error.h"
#include "config/contracts.h"
#include "config/normalize.h"
#include "config/yaml_document.h"
#include "platform/yaml/emitter.h"

namespace tamso::config {
namespace {

base::Result<std::string> writeBlockYAML(const AuthoredConfig& config) {
  auto node = AuthoredConfigNode(config);
  if (!node.ok()) return base::Error::Wrap("marshal canonical config", node.error());
  auto text = platform::yaml::Emit(*node);
  if (!text.ok()) return base::Error::Wrap("marshal canonical config", text.error());
  return std::move(text).value();
}

}  // namespace

base::Result<std::string> MarshalCanonicalConfig(const AuthoredConfig& config) {
  TAMSO_TRY(ValidateContract(config));
  std::string first = TAMSO_TRY(writeBlockYAML(config));
  // Measured before the parse, so an oversized block text is not handed to ParseAuthoredConfig;
  // the compact form then starts from the caller's record.
  if (first.size() > MaxConfigBytes) return marshalCompactConfig(config);
  AuthoredConfig parsed = TAMSO_TRY(ParseAuthoredConfig(first));
  std::string second = TAMSO_TRY(writeBlockYAML(parsed));
  // Parsing may rewrite identifiers, so the second text can differ in length from the first and is
  // measured again.
  if (second.size() > MaxConfigBytes) return marshalCompactConfig(parsed);
  return second;
}

base::Result<std::string> marshalCompactConfig(const AuthoredConfig& config) {
  auto compact = encodeCanonicalAuthoredConfig(config);
  if (!compact.ok()) return base::Error::Wrap("marshal compact canonical config", compact.error());
  if (compact->size() > MaxConfigBytes) {
    return ConfigError{kStageRead, "config_too_large"}.ToError();
  }
  // Only success counts here: the parsed record is dropped and the text just read back is
  // returned.
  TAMSO_TRY(ParseAuthoredConfig(*compact));
  return std::move(compact).value();
}

base::Result<ConfigSemanticComparison> CompareConfigSemantics(std::string_view left,
                                                              std::string_view right,
                                                              const CompilationContext& context) {
  NormalizedProjectAggregate l = TAMSO_TRY(CompileConfigBytes(left, context));
  NormalizedProjectAggregate r = TAMSO_TRY(CompileConfigBytes(right, context));
  return ConfigSemanticComparison{
      .Equal =
          l.ProjectID == r.ProjectID && l.ProjectConfigurationHash == r.ProjectConfigurationHash,
      .LeftHash = l.ProjectConfigurationHash,
      .RightHash = r.ProjectConfigurationHash,
  };
}

}  // namespace tamso::config
