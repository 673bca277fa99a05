// The compile pipeline from configuration bytes to the compiled aggregate.
#pragma once

#include <string_view>

#include "base/error.h"
#include "config/authored_config.h"
#include "config/normalize.h"

namespace tamso::config {

// ParseAuthoredConfig, then NormalizeAuthoredConfig under the context. The
// stages run in the order: read limits, YAML syntax, structure, scalar types,
// classification, key validation, record decoding, identifier
// canonicalisation, contracts, normalization; the first failure is returned.
base::Result<NormalizedProjectAggregate> CompileConfigBytes(std::string_view bytes,
                                                            const CompilationContext& context);

}  // namespace tamso::config
