// Feeds arbitrary bytes to the decoders of the service's annotation answers
// (attachment declarations, threads, comments, feedback pages, previews),
// the screenshot address search and the preview receipt reader. Beyond not
// crashing: an answer that decodes is written and decodes again, and a
// receipt that reads back is written the same way again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "annotations/preview.h"
#include "annotations/receipt.h"
#include "api/tovra_annotations.h"
#include "base/json/codec.h"
#include "base/json/value.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "annotation_answers: %s\n", what);
  std::abort();
}

template <class T>
void RoundTrip(std::string_view bytes, const char* what) {
  auto decoded = tamso::base::json::Decode<T>(bytes);
  if (!decoded.ok()) return;
  auto text = tamso::base::json::Encode(*decoded);
  if (text.ok() && !tamso::base::json::Decode<T>(*text).ok()) Broken(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RoundTrip<api::TovraAttachmentUploadResponse>(bytes, "an upload declaration answer");
  RoundTrip<api::TovraAnnotationThreadResponse>(bytes, "a thread answer");
  RoundTrip<api::TovraAnnotationCommentResponse>(bytes, "a comment answer");
  RoundTrip<api::TovraAnnotationFeedbackResponse>(bytes, "a feedback page");
  RoundTrip<api::TovraGroundedAnnotationThreadCreateResponse>(bytes, "a create answer");
  RoundTrip<api::TovraSessionAnnotationAnchorPreviewResponse>(bytes, "a session preview");
  auto doc = base::json::Parse(bytes);
  if (doc.ok()) (void)annotations::findTovraScreenshotURL(*doc);
  auto receipt = annotations::parseReportAnnotationPreviewReceipt(bytes);
  if (receipt.ok()) {
    auto text = base::json::Encode(*receipt);
    if (!text.ok()) Broken("a receipt does not encode");
    auto again = annotations::parseReportAnnotationPreviewReceipt(*text);
    if (!again.ok() || again->preview_receipt != receipt->preview_receipt) {
      Broken("a written receipt reads differently");
    }
  }
  return 0;
}
