#include "mcp/next_step.h"

#include <algorithm>

#include "base/json/record.h"
#include "base/json/writer.h"

namespace tamso::mcp {

TAMSO_JSON_RECORD_FIELDS(NextStep) {
  field("tool", &Self::Tool);
  field("params", &Self::Params, kOmitEmpty);
  field("reason", &Self::Reason);
}

namespace {

bool plain(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '/' || c == '@' || c == '+';
  });
}

}  // namespace

std::optional<std::string> StepParam(std::string_view key, std::string_view value,
                                     ParamQuotes quotes) {
  if (value.empty()) return std::nullopt;
  if (quotes == ParamQuotes::kWhenNeeded && plain(value)) {
    return std::string(key) + "=" + std::string(value);
  }
  base::json::Writer w(/*escape_html=*/false);
  w.String(value);
  auto quoted = std::move(w).Finish(base::json::kCompact);
  return std::string(key) + "=" + (quoted.ok() ? *quoted : std::string("\"\""));
}

std::optional<NextStep> StepWith(std::string tool, std::string_view key, std::string_view value,
                                 std::string reason, ParamQuotes quotes) {
  std::optional<std::string> param = StepParam(key, value, quotes);
  if (!param) return std::nullopt;
  return NextStep{
      .Tool = std::move(tool), .Params = std::move(*param), .Reason = std::move(reason)};
}

}  // namespace tamso::mcp
