// The preview receipt file: its exact bytes, its mode, and what reading it
// refuses.
#include "annotations/receipt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dirs.h"

namespace tamso::annotations {
namespace {

// Binary mode and stream-buffer iterators keep blanks and line ends, which the byte comparison
// below needs. A path that cannot be opened gives an empty string.
std::string ReadAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AnnotationReceipt, WrittenCompactOwnerOnlyAndReadBack) {
  harness::TempDir dir("tamso-receipt-");
  const std::string path = dir.path() + "/r.json";
  { std::ofstream(path) << "older content that is longer"; }
  // The fourth value is empty, and the expected text shows no key for it. The blanks around
  // "after" must survive.
  reportAnnotationPreviewReceiptFile receipt{1, "s-1", "the <button>", "", " after ", "opaque"};
  ASSERT_TRUE(writeReportAnnotationPreviewReceipt(path, receipt).ok());
  EXPECT_EQ(ReadAllOf(path), R"({"version":1,"session_id":"s-1","target":"the \u003cbutton\u003e",)"
                             R"("screenshot_role":" after ","preview_receipt":"opaque"})");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  receipt.action_id = "a7000000-0000-4000-8000-000000000001";
  ASSERT_TRUE(writeReportAnnotationPreviewReceipt(path, receipt).ok());
  base::Result<reportAnnotationPreviewReceiptFile> back = readReportAnnotationPreviewReceipt(path);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->action_id, receipt.action_id);
  EXPECT_EQ(back->target, "the <button>");
  EXPECT_EQ(back->screenshot_role, " after ");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "no temporary file stays behind";

  // The writer does not create a missing parent directory; it fails and leaves nothing behind.
  EXPECT_FALSE(writeReportAnnotationPreviewReceipt(dir.path() + "/missing/r.json", receipt).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
}

TEST(AnnotationReceipt, ReadingRefusesWhatIsNotAReceipt) {
  const std::string ok = R"({"version":1,"session_id":"s","target":"t","preview_receipt":"r"})";
  EXPECT_TRUE(parseReportAnnotationPreviewReceipt(ok).ok());
  // Exactly 64 KiB (padded with blanks) is read; one byte more is not.
  std::string exact = ok + std::string(65536 - ok.size(), ' ');
  EXPECT_TRUE(parseReportAnnotationPreviewReceipt(exact).ok());
  // The extra byte is a blank and the JSON is still valid, so the length alone causes the refusal.
  EXPECT_EQ(parseReportAnnotationPreviewReceipt(exact + " ").error().text(),
            "preview receipt exceeds 64 KiB");
  // A wrong version, an absent version and a blank receipt share one message.
  for (const char* bad : {R"({"version":2,"preview_receipt":"r"})", R"({"preview_receipt":"r"})",
                          R"({"version":1,"preview_receipt":"  "})"}) {
    EXPECT_EQ(parseReportAnnotationPreviewReceipt(bad).error().text(),
              "unsupported or invalid preview receipt")
        << bad;
  }
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // this prefix.
  EXPECT_EQ(parseReportAnnotationPreviewReceipt(R"({"version":"1"})")
                .error()
                .text()
                .rfind("read preview receipt: decode ", 0),
            0u);
  EXPECT_EQ(parseReportAnnotationPreviewReceipt("not json")
                .error()
                .text()
                .rfind("read preview receipt: ", 0),
            0u);
  // Unknown keys are ignored, whatever their value.
  EXPECT_TRUE(
      parseReportAnnotationPreviewReceipt(R"({"version":1,"preview_receipt":"r","extra":[1,2]})")
          .ok());

  harness::TempDir dir("tamso-receipt-");
  const std::string big = dir.path() + "/big.json";
  { std::ofstream(big) << exact << "  "; }
  // The file holds 65536 + 2 = 65538 bytes.
  EXPECT_EQ(readReportAnnotationPreviewReceipt(big).error().text(),
            "preview receipt exceeds 64 KiB");
  EXPECT_EQ(readReportAnnotationPreviewReceipt(dir.path() + "/none.json").error().text(),
            "open " + dir.path() + "/none.json: no such file or directory");
}

}  // namespace
}  // namespace tamso::annotations
