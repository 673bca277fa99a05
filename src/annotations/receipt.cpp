#include "annotations/receipt.h"

#include <fcntl.h>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::annotations {

TAMSO_JSON_RECORD_FIELDS(reportAnnotationPreviewReceiptFile) {
  field("version", &Self::version);
  field("session_id", &Self::session_id);
  field("target", &Self::target);
  field("action_id", &Self::action_id, kOmitEmpty);
  field("screenshot_role", &Self::screenshot_role);
  field("preview_receipt", &Self::preview_receipt);
}

namespace {

std::string receiptDir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

base::Status writeReportAnnotationPreviewReceipt(
    const std::string& path, const reportAnnotationPreviewReceiptFile& receipt) {
  std::string encoded = TAMSO_TRY(base::json::Encode(receipt));
  platform::fs::TempFile temp = TAMSO_TRY(platform::fs::TempFile::Create(
      receiptDir(path), ".tamso-annotation-preview-receipt-*", 0600));
  TAMSO_TRY(temp.Chmod(0600));
  TAMSO_TRY(temp.Write(encoded));
  TAMSO_TRY(temp.Close());
  return temp.RenameOverUnsynced(path);
}

base::Result<reportAnnotationPreviewReceiptFile> parseReportAnnotationPreviewReceipt(
    std::string_view bytes) {
  if (bytes.size() > size_t(kMaxPreviewReceiptBytes)) {
    return base::Error("preview receipt exceeds 64 KiB");
  }
  reportAnnotationPreviewReceiptFile receipt;
  base::Status decoded = base::json::DecodeInto(bytes, receipt);
  if (!decoded.ok()) return base::Error::Wrap("read preview receipt", decoded.error());
  if (receipt.version != kPreviewReceiptVersion ||
      base::text::TrimSpace(receipt.preview_receipt).empty()) {
    return base::Error("unsupported or invalid preview receipt");
  }
  return receipt;
}

base::Result<reportAnnotationPreviewReceiptFile> readReportAnnotationPreviewReceipt(
    const std::string& path) {
  platform::fs::Fd fd = TAMSO_TRY(platform::fs::Open(path, O_RDONLY));
  std::string bytes =
      TAMSO_TRY(platform::fs::ReadAll(fd.get(), size_t(kMaxPreviewReceiptBytes) + 1, path));
  return parseReportAnnotationPreviewReceipt(bytes);
}

}  // namespace tamso::annotations
