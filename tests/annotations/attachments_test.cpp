// Attachment kinds, limits, upload ids and time limits, and the uploads
// against the stand-in's declarations and signed addresses.
#include "annotations/attachments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/fake_tovra_annotations.h"
#include "support/temp_dirs.h"

namespace tamso::annotations {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kMiB = 1024 * 1024;

TEST(AnnotationAttachmentKinds, ContentTypeKindAndLimit) {
  struct Case {
    std::string path, type, tier;
    int64_t limit;
  };
  for (const Case& c : std::vector<Case>{
           {"shot.png", "image/png", "image", 10 * kMiB},
           {"dir/SHOT.PNG", "image/png", "image", 10 * kMiB},
           {"a.jpeg", "image/jpeg", "image", 10 * kMiB},
           {"a.gif", "image/gif", "image", 10 * kMiB},
           {"a.webp", "image/webp", "image", 10 * kMiB},
           {"clip.mp4", "video/mp4", "video", 64 * kMiB},
           {"clip.webm", "video/webm", "video", 64 * kMiB},
           {"doc.pdf", "application/pdf", "pdf", 25 * kMiB},
           {"README", "application/octet-stream", "download", 25 * kMiB},
           {"v1.2/README", "application/octet-stream", "download", 25 * kMiB},
           {"a.png\\b", "application/octet-stream", "download", 25 * kMiB},
       }) {
    EXPECT_EQ(annotationAttachmentContentType(c.path), c.type) << c.path;
    annotationAttachmentKind kind = annotationAttachmentKindOf(c.type);
    EXPECT_EQ(kind.tier, c.tier) << c.path;
    EXPECT_EQ(kind.limit, c.limit) << c.path;
  }
  EXPECT_EQ(annotationAttachmentContentType("notes.txt").find(';'), std::string::npos);
}

TEST(AnnotationAttachmentKinds, SizeBucketsAndUploadTimeLimits) {
  EXPECT_EQ(annotationAttachmentSizeBucket(10 * kMiB + 1), "up_to_25_mib");
  EXPECT_EQ(annotationAttachmentSizeBucket(25 * kMiB), "up_to_25_mib");
  EXPECT_EQ(annotationAttachmentSizeBucket(25 * kMiB + 1), "up_to_64_mib");
  EXPECT_EQ(annotationAttachmentSizeBucket(70 * kMiB), "up_to_128_mib");
  EXPECT_EQ(annotationAttachmentSizeBucket(256 * kMiB), "up_to_256_mib");
  EXPECT_EQ(annotationAttachmentSizeBucket(256 * kMiB + 1), "over_256_mib");
  using std::chrono::seconds;
  EXPECT_EQ(annotationUploadTimeout(1), seconds(30));
  EXPECT_EQ(annotationUploadTimeout(10 * kMiB), seconds(80));
  EXPECT_EQ(annotationUploadTimeout(25 * kMiB), seconds(155));
  EXPECT_EQ(annotationUploadTimeout(54 * kMiB), seconds(300));
  EXPECT_EQ(annotationUploadTimeout(1 << 30), seconds(300));
}

TEST(AnnotationAttachmentKinds, UploadIDsDeriveFromTheRequestID) {
  base::Result<base::UUID> first =
      annotationClientUploadID("0d000000-0000-4000-8000-000000000001", 0);
  ASSERT_TRUE(first.ok());
  // uuid.uuid5(UUID("0d000000-..-000000000001"), "attachment:0")
  EXPECT_EQ(first->String(), "e42183d1-4a71-534f-9d9d-94821413a576");
  EXPECT_EQ(first->Version(), 5);
  EXPECT_EQ(*annotationClientUploadID("0d000000-0000-4000-8000-000000000001", 0), *first);
  EXPECT_NE(*annotationClientUploadID("0d000000-0000-4000-8000-000000000001", 1), *first);
  EXPECT_EQ(annotationClientUploadID("nope", 0).error().text(), "invalid UUID length: 4");
}

class AnnotationUploads : public ::testing::Test {
 protected:
  AnnotationUploads() : notes_(svc_, "k", "app-1"), client_(svc_.url(), "k") {}

  std::string File(const std::string& name, int64_t size) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size_t(size), 'x');
    return path;
  }
  uploadedAnnotationAttachments Upload(const std::vector<std::string>& paths) {
    return uploadAnnotationAttachments(base::Background(), client_, "app-1",
                                       "0d000000-0000-4000-8000-000000000001", paths);
  }

  harness::TempDir dir_{"tamso-attach-"};
  harness::FakeService svc_;
  harness::FakeTovraAnnotations notes_;
  api::Client client_;
};

TEST_F(AnnotationUploads, RefusedFilesTouchNoService) {
  const std::string ok = File("a.png", 3);
  uploadedAnnotationAttachments five = Upload({ok, ok, ok, ok, ok});
  ASSERT_TRUE(five.error);
  EXPECT_EQ(five.error->text(), "a comment supports at most four attachments");
  const std::string empty = File("empty.png", 0);
  EXPECT_EQ(Upload({empty}).error->text(),
            "attachment \"" + empty + "\" must be a non-empty regular file");
  EXPECT_EQ(Upload({dir_.path()}).error->text(),
            "attachment \"" + dir_.path() + "\" must be a non-empty regular file");
  EXPECT_EQ(Upload({dir_.path() + "/missing.png"}).error->text(),
            "inspect attachment \"" + dir_.path() + "/missing.png\": stat " + dir_.path() +
                "/missing.png: no such file or directory");
  const std::string exact = File("exact.png", 10 * kMiB);
  const std::string over = File("over.png", 10 * kMiB + 1);
  uploadedAnnotationAttachments big = Upload({over});
  ASSERT_TRUE(big.error);
  EXPECT_EQ(big.error->text(), "attachment \"" + over + "\" exceeds the 10 MiB limit");
  EXPECT_TRUE(big.ids.empty());
  EXPECT_TRUE(big.texts.empty());
  EXPECT_TRUE(notes_.Routes().empty());
  uploadedAnnotationAttachments at_limit = Upload({exact});
  EXPECT_FALSE(at_limit.error) << at_limit.error->text();
}

TEST_F(AnnotationUploads, DeclaredUploadedAndCompletedInOrder) {
  const std::string a = File("a.png", 5), b = File("b.bin", 7);
  uploadedAnnotationAttachments up = Upload({a, b});
  ASSERT_FALSE(up.error) << up.error->text();
  ASSERT_EQ(up.ids.size(), 2u);
  EXPECT_THAT(up.texts, ElementsAre(up.ids[0].String(), up.ids[1].String()));
  EXPECT_EQ(notes_.Uploaded(up.texts[0]), "xxxxx");
  EXPECT_EQ(notes_.Uploaded(up.texts[1]), "xxxxxxx");
  auto declared =
      svc_.Requests("POST", "/api/v1/tovra/v2/apps/{app}/annotation-attachments/uploads");
  ASSERT_EQ(declared.size(), 2u);
  EXPECT_EQ(declared[1].Json()["content_type"], "application/octet-stream");
  EXPECT_EQ(declared[1].Json()["filename"], "b.bin");
  auto puts = svc_.Requests("PUT", "/annotation-uploads/{id}");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].Header("X-Upload-Token"), "t-" + up.texts[0]);
  EXPECT_EQ(puts[0].Header("Authorization"), "") << "signed addresses get no credential";

  // Again with the same request id: both files are ready, nothing is sent.
  uploadedAnnotationAttachments again = Upload({a, b});
  ASSERT_FALSE(again.error);
  EXPECT_EQ(again.texts, up.texts);
  EXPECT_EQ(svc_.Requests("PUT", "/annotation-uploads/{id}").size(), 2u);
}

TEST_F(AnnotationUploads, ARefusalOtherThan403IsNotRetried) {
  notes_.RefuseUploads(1, 400);
  const std::string a = File("a.png", 5);
  uploadedAnnotationAttachments up = Upload({a});
  ASSERT_TRUE(up.error);
  EXPECT_EQ(up.error->text(),
            "upload attachment \"" + a + "\": upload failed with status 400 (AccessDenied)");
  EXPECT_TRUE(up.ids.empty());
  EXPECT_EQ(up.texts.size(), 1u) << "the issued id is kept for the failure report";
  EXPECT_EQ(
      svc_.Requests("POST", "/api/v1/tovra/v2/apps/{app}/annotation-attachments/uploads").size(),
      1u);
}

TEST_F(AnnotationUploads, AnAnswerWithoutAnIDOrAddressFails) {
  const std::string a = File("a.png", 5);
  svc_.Script("POST", "/api/v1/tovra/v2/apps/{app}/annotation-attachments/uploads",
              {harness::Reply::Json({{"attachment_id", "x-1"}, {"status", "pending"}}),
               harness::Reply::Json({{"attachment_id", "a7000000-0000-4000-8000-000000000009"},
                                     {"status", "ready"}})});
  EXPECT_EQ(Upload({a}).error->text(),
            "backend returned an invalid attachment id: invalid UUID length: 3");
  uploadedAnnotationAttachments ready_without = Upload({a});
  EXPECT_EQ(ready_without.error->text(), "backend did not return an upload URL for \"" + a + "\"");
  EXPECT_THAT(ready_without.texts, ElementsAre("a7000000-0000-4000-8000-000000000009"));
}

}  // namespace
}  // namespace tamso::annotations
