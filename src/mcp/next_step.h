// One suggested follow-up tool call in a tool's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/declare.h"

namespace tamso::mcp {

// tool and reason always written; params ("task_id=…") when set.
struct NextStep {
  std::string Tool;
  std::string Params;
  std::string Reason;

  bool operator==(const NextStep&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(NextStep);

// How a step's parameter writes its value: as it is when the value is plain
// (ASCII letters, digits and "-_.:/@+"), else between double quotes; or
// always between double quotes.
enum class ParamQuotes { kWhenNeeded, kAlways };

// The one way a value from outside (the service, a worker, the caller)
// enters a next step: "key=value", the value written as data (between double
// quotes, escaped as a JSON string, when it is not plain or quotes are
// asked for), so that no quote or line in it reads as the tool's own words.
// Nothing for an empty value: no step is offered with an empty argument.
std::optional<std::string> StepParam(std::string_view key, std::string_view value,
                                     ParamQuotes quotes = ParamQuotes::kWhenNeeded);

// The step with that parameter, or nothing when the value is empty.
std::optional<NextStep> StepWith(std::string tool, std::string_view key, std::string_view value,
                                 std::string reason, ParamQuotes quotes = ParamQuotes::kWhenNeeded);

}  // namespace tamso::mcp
