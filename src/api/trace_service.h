// The trace hand-offs and spans the command line exports (api/trace_export.h).
// Every failure is for the caller to ignore.
//
// api::Client implements it; a caller that uses only this family takes it
// instead of the whole client, and a test fakes only these operations.
#pragma once

#include <string>
#include <string_view>

#include "api/forward.h"
#include "base/error.h"

namespace tamso::base {
class Context;
}  // namespace tamso::base

namespace tamso::api {

class TraceService {
 public:
  virtual ~TraceService() = default;

  // Trace export (trace_export.h). Every failure is for the caller to ignore.
  virtual base::Result<TraceHandoff> ExportDevTraceHandoff(const base::Context& ctx) const = 0;
  virtual base::Status ExportHotReloadLocalMetroSpan(
      const base::Context& ctx, const HotReloadLocalMetroSpanInput& input) const = 0;
};

}  // namespace tamso::api
