/*
 * Checks a file's size against the limit for its category before upload, and the size and type
 * texts shown for organisation files. The upload test creates files in a temporary directory at
 * the limit and one byte over it. The other tests are tables of plain values.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cmd/resources/org_resources.h"
#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

// Success becomes an empty string, so one comparison covers both outcomes.
std::string errorOf(const base::Result<platform::fs::FileInfo>& r) {
  return r.ok() ? "" : r.error().text();
}

// Opening the stream creates or empties the file, and the temporary closes it before truncate sets
// the length. No data is written, so even 500 MB takes little time. The function has to return
// void because ASSERT_EQ leaves it with a plain return.
void sized(const std::string& path, off_t size) {
  std::ofstream(path) << "";
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(ValidateFileForUpload, EachCategoryAllowsExactlyItsLimit) {
  harness::TempDir dir;
  struct Row {
    std::string name;
    off_t limit;
    std::string mb;
    std::string category;
    std::string over;
  };
  // 50 MB is 50 * 1024 * 1024 = 52428800 bytes. One byte more still rounds to 50.0 MB, so the
  // message shows equal numbers. The extension is matched in any case, and a PDF counts as an
  // image.
  for (const Row& row : {Row{"a.pem", 52428800, "50", "cert/config", "50.0 MB"},
                         Row{"b.JPG", 262144000, "250", "image", "250.0 MB"},
                         Row{"c.pdf", 262144000, "250", "image", "250.0 MB"},
                         Row{"d.aac", 524288000, "500", "media", "500.0 MB"}}) {
    sized(dir.Path(row.name), row.limit);
    EXPECT_EQ(errorOf(validateFileForUpload(dir.Path(row.name))), "") << row.name;
    sized(dir.Path(row.name), row.limit + 1);
    EXPECT_EQ(errorOf(validateFileForUpload(dir.Path(row.name))),
              "file " + row.name + " (" + row.over + ") exceeds " + row.mb + " MB limit for " +
                  row.category + " files")
        << row.name;
  }
}

TEST(FormatOrgFileSize, BinaryMultiplesWithOneDecimal) {
  struct Row {
    int64_t bytes;
    std::string text;
  };
  // Negative counts stay in bytes. 1048575 is still below the MB step and rounds to 1024.0 KB.
  for (const Row& row : {Row{-5, "-5 B"}, Row{0, "0 B"}, Row{1023, "1023 B"}, Row{1024, "1.0 KB"},
                         Row{1536, "1.5 KB"}, Row{1048575, "1024.0 KB"}, Row{1048576, "1.0 MB"},
                         Row{1073741824, "1.0 GB"}, Row{5368709120, "5.0 GB"}}) {
    EXPECT_EQ(formatOrgFileSize(row.bytes), row.text) << row.bytes;
  }
}

TEST(FileTypeLabel, TheLastElementsExtension) {
  struct Row {
    std::string name;
    std::string label;
  };
  // Only the last dot of the last path element counts, so dir.d/file has no extension and becomes
  // FILE. A name ending in a dot has an empty extension, and its label is empty, not FILE.
  for (const Row& row :
       {Row{"ca.pem", "PEM"}, Row{"archive.tar.gz", "GZ"}, Row{"README", "FILE"},
        Row{"trailing.", ""}, Row{"dir.d/file", "FILE"}, Row{"dir.d\\notes.txt", "TXT"}}) {
    EXPECT_EQ(fileTypeLabel(row.name), row.label) << row.name;
  }
}

}  // namespace
}  // namespace tamso::cmd
