/*
 * Classifies errors by type where one is available and by message text otherwise, so callers can
 * treat a cancellation, an unknown worker route or a missing session apart from real failures. A
 * null error matches none of them.
 */
#include "devloop/session_errors.h"

#include <fmt/format.h>

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "device/worker_request.h"

namespace tamso::devloop {

using base::text::Trimmed;

bool isContextCanceledError(const base::Error* err) {
  if (err == nullptr) return false;
  if (base::Is(*err, base::Canceled())) return true;
  // Catches a cancellation that survives only as text, in any letter case, such as "Context
  // canceled" inside a longer message.
  return base::text::ToLower(err->text()).find("context canceled") != std::string::npos;
}

bool isUnsupportedWorkerRoute(const base::Error* err, std::string_view path) {
  if (err == nullptr) return false;
  const device::WorkerHTTPError* http = base::As<device::WorkerHTTPError>(*err);
  if (http == nullptr || http->StatusCode != 404) return false;
  // A 404 for another path does not count; surrounding blanks are ignored on both sides.
  return Trimmed(http->Path) == Trimmed(path);
}

bool isNoSessionAtIndexError(const base::Error* err, int64_t index) {
  if (err == nullptr) return false;
  return err->text().find(fmt::format("no session at index {}", index)) != std::string::npos;
}

}  // namespace tamso::devloop
