/*
 * Chains parsing and normalization; a parse failure returns first, so the context matters only for
 * text that parses.
 */
#include "config/compile.h"

namespace tamso::config {

base::Result<NormalizedProjectAggregate> CompileConfigBytes(std::string_view bytes,
                                                            const CompilationContext& context) {
  AuthoredConfig config = TAMSO_TRY(ParseAuthoredConfig(bytes));
  return NormalizeAuthoredConfig(config, context);
}

}  // namespace tamso::config
