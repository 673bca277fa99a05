/*
 * Exercises the S3-like object storage that comes with a FakeService, using curl as the client. A
 * test takes the storage from its service, asks it for a signed PUT, GET, multipart or form
 * address, sends bytes there, and then looks at the stored state directly through Object, Parts
 * and State. The refusals are checked by status and by the error code in the XML body.
 */
#include "support/fake_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/curl.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes the parts in the order given and without checking them, so that a test can also build a
// document the storage must refuse. Quotes in an ETag are written as &#34;, which the storage has
// to decode before it compares.
std::string CompleteDocument(const std::vector<std::pair<int, std::string>>& parts) {
  std::string doc = "<CompleteMultipartUpload>";
  for (const auto& [n, etag] : parts) {
    std::string escaped;
    for (char c : etag)
      escaped += c == '"' ? std::string("&#34;") : std::string(1, c);
    doc += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>" + escaped +
           "</ETag></Part>";
  }
  return doc + "</CompleteMultipartUpload>";
}

// The bytes go through standard input, so they may hold zero bytes. "Content-Type:" with no value
// removes the header that curl would otherwise add for --data-binary.
CurlResult PutBytes(const std::string& url, const std::string& bytes) {
  return Curl({"-X", "PUT", "--data-binary", "@-", "-H", "Content-Type:", url}, bytes);
}

CurlResult PostXml(const std::string& url, const std::string& xml) {
  return Curl({"-X", "POST", "-H", "Content-Type: application/xml", "--data-binary", "@-", url},
              xml);
}

TEST(FakeStorage, SinglePutAnswersETagAndDownloadReturnsTheBytes) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  // The explicit length keeps the zero byte and what follows it: 6 + 1 + 4 = 11. Built from the
  // literal alone, the string would end after "binary".
  const std::string bytes = std::string("binary\0data", 11);
  CurlResult put = PutBytes(st.PutURL("builds/My App.ipa"), bytes);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(put.Header("ETag"), FakeStorage::ETagOf(bytes));
  EXPECT_EQ(FakeStorage::ETagOf(""), "\"d41d8cd98f00b204e9800998ecf8427e\"");
  EXPECT_EQ(st.Object("builds/My App.ipa"), bytes);
  EXPECT_THAT(st.Keys(), ::testing::ElementsAre("builds/My App.ipa"));

  CurlResult get = Curl({st.GetURL("builds/My App.ipa")});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, bytes);

  CurlResult missing = Curl({st.GetURL("nothing/here")});
  EXPECT_EQ(missing.status, 404);
  EXPECT_THAT(missing.body, HasSubstr("<Code>NoSuchKey</Code>"));
}

TEST(FakeStorage, RefusesAlteredOrUnsignedAddresses) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  std::string url = st.PutURL("a.bin");
  // A signature for one key does not open another.
  std::string other = url;
  // Swaps only the 6 characters of the key and leaves the query as it was, so the signature now
  // stands beside a key it was not made for.
  other.replace(other.find("/a.bin"), 6, "/b.bin");
  CurlResult moved = PutBytes(other, "x");
  EXPECT_EQ(moved.status, 403);
  EXPECT_THAT(moved.body, HasSubstr("<Code>SignatureDoesNotMatch</Code>"));
  // Nor does it serve as a download address.
  std::string as_get = url;
  // Without -X curl sends a GET. The address was signed for PUT, so the signature covers the
  // method as well as the key.
  EXPECT_EQ(Curl({as_get}).status, 403);
  // An address with no signature at all gets AccessDenied, a different code from that of a
  // signature that does not fit.
  CurlResult bare = PutBytes(svc.url() + "/storage/a.bin", "x");
  EXPECT_EQ(bare.status, 403);
  EXPECT_THAT(bare.body, HasSubstr("<Code>AccessDenied</Code>"));
  EXPECT_FALSE(st.Object("a.bin"));
  EXPECT_FALSE(st.Object("b.bin"));
}

TEST(FakeStorage, MultipartUploadAssemblesPartsOnCompletion) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  MultipartUpload up = st.StartMultipart("builds/big.apk", 3);
  ASSERT_EQ(up.part_urls.size(), 3u);
  // Part numbers start at 1 and the lists at 0, so part 3 is found at index 2 in both PartsJson
  // and part_urls.
  EXPECT_EQ(up.PartsJson()[2]["part_number"], 3);
  EXPECT_EQ(up.PartsJson()[2]["upload_url"], up.part_urls[2]);
  EXPECT_EQ(st.State(up.upload_id), FakeStorage::UploadState::kOpen);

  const std::vector<std::string> chunks = {"aaaa", "bbbb", "cc"};
  std::vector<std::pair<int, std::string>> etags;
  for (int n = 3; n >= 1; --n) {  // parts may arrive in any order
    CurlResult r = PutBytes(up.part_urls[n - 1], chunks[n - 1]);
    ASSERT_EQ(r.status, 200) << r.body;
    // Parts are sent as 3, 2, 1, and inserting at the front turns the list back into 1, 2, 3, the
    // order that the completion document needs.
    etags.insert(etags.begin(), {n, r.Header("ETag")});
  }
  EXPECT_EQ(st.Parts(up.upload_id).at(2), "bbbb");
  EXPECT_EQ(st.UploadedPartsJson(up.upload_id)[2]["size"], 2);
  EXPECT_EQ(st.UploadedPartsJson(up.upload_id)[0]["etag"], etags[0].second);

  CurlResult done = PostXml(up.complete_url, CompleteDocument(etags));
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_THAT(done.body, HasSubstr("<CompleteMultipartUploadResult"));
  EXPECT_THAT(done.body, HasSubstr("<Key>builds/big.apk</Key>"));
  // The ETag of an assembled object ends in the number of its parts, here -3, and its closing
  // quote is escaped in the XML.
  EXPECT_THAT(done.body, HasSubstr("-3&quot;</ETag>"));
  EXPECT_EQ(st.Object("builds/big.apk"), "aaaabbbbcc");
  EXPECT_EQ(st.State(up.upload_id), FakeStorage::UploadState::kCompleted);

  // A completed upload is gone, as in S3.
  CurlResult again = PostXml(up.complete_url, CompleteDocument(etags));
  EXPECT_EQ(again.status, 404);
  EXPECT_THAT(again.body, HasSubstr("<Code>NoSuchUpload</Code>"));
  EXPECT_EQ(PutBytes(up.part_urls[0], "late").status, 404);
}

TEST(FakeStorage, CompletionChecksTheDocument) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  MultipartUpload up = st.StartMultipart("k", 2);
  std::string e1 = PutBytes(up.part_urls[0], "one").Header("ETag");
  std::string e2 = PutBytes(up.part_urls[1], "two").Header("ETag");
  struct Case {
    std::string doc;
    int status;
    const char* code;
  };
  // All cases run against the same open upload. InvalidPart covers two faults: an ETag that
  // differs from the stored one, and a part 3 that was never uploaded.
  const Case cases[] = {
      {CompleteDocument({{2, e2}, {1, e1}}), 400, "InvalidPartOrder"},
      {CompleteDocument({{1, e1}, {2, "\"0000\""}}), 400, "InvalidPart"},
      {CompleteDocument({{1, e1}, {3, e2}}), 400, "InvalidPart"},
      {CompleteDocument({}), 400, "MalformedXML"},
      {"<Other/>", 400, "MalformedXML"},
  };
  for (const auto& c : cases) {
    CurlResult r = PostXml(up.complete_url, c.doc);
    EXPECT_EQ(r.status, c.status) << c.doc;
    EXPECT_THAT(r.body, HasSubstr(std::string("<Code>") + c.code + "</Code>")) << c.doc;
  }
  // A refused completion must leave the upload open, otherwise the good one that follows would get
  // a 404.
  EXPECT_EQ(st.State(up.upload_id), FakeStorage::UploadState::kOpen);
  // Unquoted ETags are accepted as well; one part of two makes a shorter object.
  CurlResult ok = PostXml(up.complete_url, CompleteDocument({{1, e1.substr(1, e1.size() - 2)}}));
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(st.Object("k"), "one");
}

TEST(FakeStorage, AbortAndExpiryEndTheUpload) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  MultipartUpload aborted = st.StartMultipart("a", 1);
  std::string etag = PutBytes(aborted.part_urls[0], "x").Header("ETag");
  EXPECT_EQ(Curl({"-X", "DELETE", aborted.abort_url}).status, 204);
  EXPECT_EQ(st.State(aborted.upload_id), FakeStorage::UploadState::kAborted);
  // Aborting discards the uploaded parts but keeps the upload's state on record, unlike the expiry
  // below.
  EXPECT_TRUE(st.Parts(aborted.upload_id).empty());
  EXPECT_EQ(PostXml(aborted.complete_url, CompleteDocument({{1, etag}})).status, 404);

  MultipartUpload expired = st.StartMultipart("b", 1);
  etag = PutBytes(expired.part_urls[0], "y").Header("ETag");
  st.Expire(expired.upload_id);
  // An expired upload is forgotten altogether, so its state is kUnknown and even the abort address
  // answers 404.
  EXPECT_EQ(st.State(expired.upload_id), FakeStorage::UploadState::kUnknown);
  CurlResult r = PostXml(expired.complete_url, CompleteDocument({{1, etag}}));
  EXPECT_EQ(r.status, 404);
  EXPECT_THAT(r.body, HasSubstr("NoSuchUpload"));
  EXPECT_EQ(Curl({"-X", "DELETE", expired.abort_url}).status, 404);
  EXPECT_FALSE(st.Object("a"));
  EXPECT_FALSE(st.Object("b"));
}

TEST(FakeStorage, FormPostStoresTheFileUnderTheKey) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  // The storage replaces ${filename} in the key with the name of the posted file, so src.tar.gz
  // ends up under sources/src.tar.gz.
  PresignedPost post = st.PostForm("sources/${filename}");
  std::vector<std::string> args;
  for (const auto& [name, value] : post.fields) {
    args.push_back("-F");
    args.push_back(name + "=" + value);
  }
  args.insert(args.end(), {"-F", "file=@-;filename=src.tar.gz", post.url});
  CurlResult r = Curl(args, "TARBALL");
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(st.Object("sources/src.tar.gz"), "TARBALL");

  // The file must come last; a wrong signature is refused.
  std::vector<std::string> file_first = {"-F", "file=@-;filename=x"};
  for (const auto& [name, value] : post.fields) {
    file_first.push_back("-F");
    file_first.push_back(name + "=" + value);
  }
  file_first.push_back(post.url);
  CurlResult misplaced = Curl(file_first, "X");
  EXPECT_EQ(misplaced.status, 400);
  EXPECT_THAT(misplaced.body, HasSubstr("last field"));
  CurlResult forged = Curl({"-F", "key=sources/${filename}", "-F", "x-amz-signature=forged", "-F",
                            "file=@-;filename=y", post.url},
                           "Y");
  EXPECT_EQ(forged.status, 403);
  EXPECT_FALSE(st.Object("sources/y"));
}

TEST(FakeStorage, FaultsLayerOverTheStorage) {
  FakeService svc;
  FakeStorage& st = svc.storage();
  MultipartUpload up = st.StartMultipart("k", 2);
  // Part 2 fails twice, everything else goes to the storage.
  int failures = 0;
  // This route is asked in place of the storage's own, so whatever it does not fail itself it has
  // to pass on through Handle. The counter needs no lock because each curl run ends before the
  // next begins.
  svc.On("PUT", "/storage/{key...}", [&](const RecordedRequest& r) {
    if (r.Query("partNumber") == "2" && failures < 2) {
      ++failures;
      return Reply::Xml(503, "<Error><Code>SlowDown</Code></Error>");
    }
    return st.Handle(r);
  });
  EXPECT_EQ(PutBytes(up.part_urls[0], "p1").status, 200);
  EXPECT_EQ(PutBytes(up.part_urls[1], "p2").status, 503);
  EXPECT_EQ(PutBytes(up.part_urls[1], "p2").status, 503);
  CurlResult ok = PutBytes(up.part_urls[1], "p2");
  EXPECT_EQ(ok.status, 200);
  EXPECT_THAT(ok.Header("ETag"), StartsWith("\""));
  EXPECT_EQ(st.Parts(up.upload_id).size(), 2u);
  // The count includes the failed tries: one PUT for part 1 and three for part 2.
  EXPECT_EQ(svc.Count("PUT", "/storage/{key...}"), 4u);
}

}  // namespace
}  // namespace tamso::harness
