// Screenshot downloads against the stand-in on 127.0.0.1, into real
// directories.
#include "appgraph/screenshots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/context.h"
#include "support/fake_service.h"
#include "support/temp_dirs.h"

namespace tamso::appgraph {
namespace {

using harness::RecordedRequest;
using harness::Reply;
using nlohmann::json;
using ::testing::HasSubstr;
namespace stdfs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;

class TovraScreenshots : public ::testing::Test {
 protected:
  TovraScreenshots() {
    // A name without a case of its own gets a PNG whose body repeats that name, so a test can tell
    // from a saved file which address filled it. The listed names select a failure, a size around
    // the limit or a content type.
    svc_.On("GET", "/img/{name}", [](const RecordedRequest& r) {
      const std::string name = r.Param("name");
      if (name == "forbidden.png") return Reply::Error(403, "expired");
      if (name == "huge.png") return Reply::Text(std::string(25 * kMiB, 'x'), 200, "image/png");
      if (name == "limit.png") return Reply::Text(std::string(20 * kMiB, 'y'), 200, "image/png");
      if (name == "over.png") return Reply::Text(std::string(20 * kMiB + 1, 'z'), 200, "image/png");
      if (name == "webp") return Reply::Text("W", 200, "image/webp");
      if (name == "vector") return Reply::Text("S", 200, "image/svg+xml");
      if (name == "vector.GIF") return Reply::Text("G", 200, "image/svg+xml");
      return Reply::Text("image " + name, 200, "image/png");
    });
  }
  // The same name gives the same address, query included, so a test can work out the expected file
  // name by passing url(name) to tovraScreenshotFileName.
  std::string url(const std::string& name) const {
    return svc_.url() + "/img/" + name + "?X-Expires=60&X-Signature=abc";
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // directory_iterator throws on a missing directory, so a directory that was not made counts as
    // empty. Iteration order is unspecified, so a caller that expects several names has to sort
    // them or compare just the count.
    if (!stdfs::exists(dir_.path() + "/shots")) return out;
    for (const auto& entry : stdfs::directory_iterator(dir_.path() + "/shots"))
      out.push_back(entry.path().filename().string());
    return out;
  }
  ScreenshotDownloads downloads() const { return {.dir = dir_.path() + "/shots"}; }
  // The directory that materialisation makes before it downloads.
  void makeShotsDir() const { stdfs::create_directories(dir_.path() + "/shots"); }

  harness::FakeService svc_;
  harness::TempDir dir_{"tamso-tovra-shots-"};
  base::Context ctx_ = base::Background();
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TovraScreenshots, EachAddressIsFetchedOnceAndEveryObjectGetsItsPath) {
  // Nodes a and b share one address and c holds another one a level deeper, which makes two
  // requests for three paths. The empty string in d and the number in e are passed over without an
  // error.
  json doc = {{"nodes",
               {{{"id", "a"}, {"screenshot_url", url("a.png")}},
                {{"id", "b"}, {"screenshot_url", url("a.png")}},
                {{"id", "c"}, {"nested", {{"screenshot_url", url("c.png")}}}},
                {{"id", "d"}, {"screenshot_url", ""}},
                {{"id", "e"}, {"screenshot_url", 3}}}}};
  ASSERT_TRUE(materializeTovraScreenshots(ctx_, downloads(), doc).ok());
  EXPECT_EQ(svc_.Count("GET", "/img/{name}"), 2u);
  const std::string path_a = doc["nodes"][0]["local_screenshot_path"];
  EXPECT_EQ(doc["nodes"][1]["local_screenshot_path"], path_a);
  EXPECT_EQ(path_a, dir_.path() + "/shots/" + tovraScreenshotFileName(url("a.png"), ".png"));
  EXPECT_EQ(ReadFile(path_a), "image a.png");
  EXPECT_TRUE(doc["nodes"][2]["nested"].contains("local_screenshot_path"));
  EXPECT_FALSE(doc["nodes"][3].contains("local_screenshot_path"));
  EXPECT_FALSE(doc["nodes"][4].contains("local_screenshot_path"));

  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() + "/shots").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. 0700 here and 0600 for the image below give
  // access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path_a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A plain download: the service's credential is never sent with it.
  for (const RecordedRequest& r : svc_.Requests("GET", "/img/{name}"))
    EXPECT_FALSE(r.HasHeader("Authorization"));

  // A second document with the same address reuses the file without a request.
  json again = {{"screenshot_url", url("a.png")}};
  ASSERT_TRUE(materializeTovraScreenshots(ctx_, downloads(), again).ok());
  EXPECT_EQ(again["local_screenshot_path"], path_a);
  EXPECT_EQ(svc_.Count("GET", "/img/{name}"), 2u);
}

TEST_F(TovraScreenshots, AnExistingFileIsMadeOwnerOnlyAndReused) {
  ASSERT_TRUE(stdfs::create_directories(dir_.path() + "/shots"));
  const std::string path = dir_.path() + "/shots/" + tovraScreenshotFileName(url("k.png"), ".png");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode is changed and the download looks at it.
  std::ofstream(path) << "kept";
  ::chmod(path.c_str(), 0644);
  // A new memo knows no address, so the reuse has to come from the file on disk.
  ScreenshotMemo memo;
  auto got = downloadTovraScreenshot(ctx_, downloads(), url("k.png"), memo);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, path);
  // A download would have left "image k.png" here and a request count of 1.
  EXPECT_EQ(ReadFile(path), "kept");
  EXPECT_EQ(svc_.Count("GET", "/img/{name}"), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TovraScreenshots, AnImageOfTwentyMiBIsKeptOneByteMoreIsRefused) {
  // These tests call downloadTovraScreenshot directly and so skip the step in
  // materializeTovraScreenshots that makes the directory.
  makeShotsDir();
  ScreenshotMemo memo;
  // The limit is inclusive: 20 * 1024 * 1024 = 20971520 bytes pass, and the 20971521 bytes of
  // over.png do not.
  auto kept = downloadTovraScreenshot(ctx_, downloads(), url("limit.png"), memo);
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(stdfs::file_size(*kept), 20 * kMiB);

  for (const char* name : {"over.png", "huge.png"}) {
    // The memo is shared with the download above, but the names differ, so it has no entry that
    // could answer for these addresses.
    auto refused = downloadTovraScreenshot(ctx_, downloads(), url(name), memo);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().text(), "download screenshot: response exceeds 20 MiB");
  }
  // Only the image that was kept is in the directory: no partial file.
  EXPECT_EQ(files(), std::vector<std::string>{stdfs::path(*kept).filename().string()});
}

TEST_F(TovraScreenshots, FailuresEndTheWalk) {
  json doc = json::array({{{"screenshot_url", url("ok.png")}},
                          {{"screenshot_url", url("forbidden.png")}},
                          {{"screenshot_url", url("never.png")}}});
  // The array is walked in order: ok.png is saved, forbidden.png gets the 403 and the walk stops
  // before never.png. That gives two requests and one file.
  base::Status st = materializeTovraScreenshots(ctx_, downloads(), doc);
  ASSERT_FALSE(st.ok());
  // The message is built from the status line; the reply's own text, "expired", does not appear in
  // it.
  EXPECT_EQ(st.error().text(), "download screenshot: 403 Forbidden");
  EXPECT_EQ(svc_.Count("GET", "/img/{name}"), 2u);
  EXPECT_EQ(files().size(), 1u);  // the file written before the failure stays

  // A directory where the image belongs.
  const std::string taken =
      dir_.path() + "/shots/" + tovraScreenshotFileName(url("dir.png"), ".png");
  // The parent directory exists from the first walk. Occupying the exact path the image would get
  // makes the check of the cached file fail, since a directory can be neither reused nor taken for
  // a missing file.
  ASSERT_TRUE(stdfs::create_directory(taken));
  json blocked = {{"screenshot_url", url("dir.png")}};
  st = materializeTovraScreenshots(ctx_, downloads(), blocked);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(
      st.error().text(),
      "prepare cached Tovra screenshot: private runtime path is not a regular file: " + taken);
}

TEST_F(TovraScreenshots, ABlankDirectoryDownloadsNothing) {
  json doc = {{"screenshot_url", url("a.png")}};
  // Two spaces count as no directory. That is a success that leaves the document as it was, not an
  // error.
  ASSERT_TRUE(materializeTovraScreenshots(ctx_, {.dir = "  "}, doc).ok());
  EXPECT_FALSE(doc.contains("local_screenshot_path"));
  EXPECT_EQ(svc_.Count("GET", "/img/{name}"), 0u);
}

TEST_F(TovraScreenshots, TheContentTypeDecidesTheExtensionBeforeTheAddress) {
  makeShotsDir();
  ScreenshotMemo memo;
  struct Case {
    std::string name;
    std::string ext;
  };
  // webp has no extension in its address, so the type supplies it. image/svg+xml maps to no
  // extension: the address is asked next, which gives .gif in lower case for vector.GIF and the
  // fallback .img for vector.
  for (const Case& c :
       std::vector<Case>{{"webp", ".webp"}, {"vector", ".img"}, {"vector.GIF", ".gif"}}) {
    auto got = downloadTovraScreenshot(ctx_, downloads(), url(c.name), memo);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(stdfs::path(*got).extension().string(), c.ext) << c.name;
  }
}

TEST(TovraScreenshotNames, ExtensionsAndNames) {
  struct Case {
    std::string url;
    std::string content_type;
    std::string ext;
  };
  // A known type wins, in either case and with its parameters dropped; otherwise the last path
  // segment decides, without the query. A dot in an earlier segment (a.png/b), an extension
  // outside the accepted ones (.bmp) and an address that does not parse end in .img. A backslash
  // does not hide the extension after it. image/jpeg gives .jpg, while .jpeg in an address is kept
  // as written.
  for (const Case& c : std::vector<Case>{
           {"https://s.example/a/B.PNG?X-Signature=1", "", ".png"},
           {"https://s.example/a/b.jpeg", "", ".jpeg"},
           {"https://s.example/a/b", "image/webp", ".webp"},
           {"https://s.example/a/b", "IMAGE/PNG; charset=binary", ".png"},
           {"https://s.example/a/b", "image/jpeg", ".jpg"},
           {"https://s.example/a/b.gif", "image/svg+xml", ".gif"},
           {"https://s.example/a/b", "image/svg+xml", ".img"},
           {"https://s.example/a.png/b", "", ".img"},
           {"https://s.example/a\\b.webp", "", ".webp"},
           {"https://s.example/a/b.bmp", "not a type", ".img"},
           {"::not a url", "", ".img"},
       }) {
    EXPECT_EQ(tovraScreenshotExtension(c.url, c.content_type), c.ext)
        << c.url << " " << c.content_type;
  }
  // 16 bytes of the digest as 32 hex digits; the address's own file name plays no part.
  const std::string name = tovraScreenshotFileName("https://s.example/../../etc/passwd", ".png");
  EXPECT_THAT(name, ::testing::MatchesRegex("tovra-[0-9a-f]{32}\\.png"));
  // The SHA-256 of "abc" begins with these 32 digits. Pinning them keeps names stable: with
  // another digest or length, files already in a directory would no longer be found and would be
  // downloaded again.
  EXPECT_EQ(tovraScreenshotFileName("abc", ".img"), "tovra-ba7816bf8f01cfea414140de5dae2223.img");
}

TEST(TovraScreenshotNames, ContainsKeyLooksEverywhere) {
  // Member names are compared at any depth, through objects and arrays, and a null value still
  // counts as present. A string value equal to the key does not count, as the last two checks
  // show.
  EXPECT_TRUE(
      tovraContainsKey(json{{"a", {{"b", {{{"screenshot_s3_key", 1}}}}}}}, "screenshot_s3_key"));
  EXPECT_TRUE(tovraContainsKey(json::array({1, {{"k", nullptr}}}), "k"));
  EXPECT_FALSE(tovraContainsKey(json{{"a", "k"}}, "k"));
  EXPECT_FALSE(tovraContainsKey(json("k"), "k"));
}

}  // namespace
}  // namespace tamso::appgraph
