// The private receipt that carries a session preview (a dry run) over to a
// later create: the service's opaque receipt string with the session,
// target, action and screenshot role it was made for.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::annotations {

struct reportAnnotationPreviewReceiptFile {
  int64_t version = 0;
  std::string session_id;
  std::string target;
  std::string action_id;  // left out when empty
  std::string screenshot_role;
  std::string preview_receipt;
};
TAMSO_JSON_RECORD_DECLARE(reportAnnotationPreviewReceiptFile);

inline constexpr int64_t kPreviewReceiptVersion = 1;
inline constexpr int64_t kMaxPreviewReceiptBytes = 65536;

// Writes the compact JSON through a temporary file in the path's directory
// (created 0600, then renamed over path). Nothing is left behind on failure.
base::Status writeReportAnnotationPreviewReceipt(const std::string& path,
                                                 const reportAnnotationPreviewReceiptFile& receipt);

// Errors: the system's, "preview receipt exceeds 64 KiB", "read preview
// receipt: %w", "unsupported or invalid preview receipt".
base::Result<reportAnnotationPreviewReceiptFile> readReportAnnotationPreviewReceipt(
    const std::string& path);

// The receipt of bytes already read (the checks after reading).
base::Result<reportAnnotationPreviewReceiptFile> parseReportAnnotationPreviewReceipt(
    std::string_view bytes);

}  // namespace tamso::annotations
