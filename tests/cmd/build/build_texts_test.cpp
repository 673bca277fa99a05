// The build family's texts and flag helpers: the elapsed-time text, the
// upload's --header and shown source URL, the short commit of a build's
// metadata and the cache sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/build/build_cache.h"
#include "cmd/build/build_cmd.h"
#include "cmd/build/build_list.h"
#include "cmd/build/build_upload.h"

namespace tamso::cmd {
namespace {

using Map = std::map<std::string, std::string>;

// The cases sit on the edges of the format: either side of the half second below a minute, a
// single-digit remainder that needs its padding zero, and a full hour, which is still written as
// "60m".
TEST(BuildSettings, ElapsedTimeText) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds in;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{milliseconds(0), "0s"},
                                         {milliseconds(7000), "7s"},
                                         {milliseconds(59400), "59s"},
                                         {milliseconds(59500), "1m"},
                                         {milliseconds(65000), "1m05s"},
                                         {milliseconds(3725000), "62m05s"},
                                         {milliseconds(3600000), "60m"}}) {
    // Prints the input in milliseconds on a mismatch, since the expected text alone does not
    // identify the case.
    EXPECT_EQ(formatBuildProgressDuration(c.in), c.want) << c.in.count();
  }
}

TEST(BuildSettings, UploadFlagHelpers) {
  auto headers = parseHeaderFlags({"Authorization: Bearer t", "X-Empty:", " X-A : 1 ", "X-A: 2"});
  ASSERT_TRUE(headers.ok()) << headers.error().text();
  // Four flags give three entries, because the two X-A headers fall together under their trimmed
  // name. "Bearer t" keeps its inner space: just the ends of a value are trimmed.
  EXPECT_EQ(*headers, (Map{{"Authorization", "Bearer t"}, {"X-Empty", ""}, {"X-A", "2"}}));
  EXPECT_EQ(parseHeaderFlags({"nocolon"}).error().text(),
            "invalid --header format \"nocolon\": expected \"Name: value\"");
  EXPECT_EQ(parseHeaderFlags({":v"}).error().text(),
            "invalid --header format \":v\": expected \"Name: value\"");
  // Three blank-name inputs, two messages: the position of the colon is judged on the raw text,
  // the emptiness of the name after trimming.
  EXPECT_EQ(parseHeaderFlags({"  :v"}).error().text(),
            "invalid --header format \"  :v\": header name is empty");

  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://host/a/app.apk", "https://host/a/app.apk"},
           {"https://u:p@host:8443/a.apk?sig=1#f", "https://host:8443/a.apk"},
           {"https://host/a.apk?X-Amz-Signature=x", "https://host/a.apk"},
           {"https://tok@host", "https://host"},
           {"s3-bucket/key.apk?x", "s3-bucket/key.apk"},
       }) {
    // What goes missing from the text is the part that can carry credentials: "u:p@" and "tok@"
    // before the host, and a signature in the query.
    EXPECT_EQ(displayedSourceURL(c.in), c.want) << c.in;
  }
  // A blank second argument gives no preview URL, even though it is not empty.
  EXPECT_EQ(buildPreviewURL(false, "  "), "");
}

TEST(BuildSettings, ShortCommitOfMetadata) {
  using base::json::Value;
  struct Case {
    base::json::Object in;
    std::string want;
  };
  // Forty characters, the length of a full SHA-1 commit id, so that the cut to 12 is visible.
  const std::string full(40, 'a');
  for (const Case& c : std::vector<Case>{
           {{}, ""},
           {{{"git", Value{{"commit_short", " abcdef1234567890 "}, {"commit", full}}}},
            "abcdef1234567890"},
           {{{"git", Value{{"commit", full}}}}, full.substr(0, 12)},
           {{{"git", Value{{"commit", 7}}},
             {"source_metadata", Value{{"commit_sha", "1234567890abcdef"}}}},
            "1234567890ab"},
           {{{"git", "text"}}, ""},
       }) {
    // The value is looked for in the order commit_short, commit, then the source metadata. The
    // number 7 is passed over rather than turned into text, which lets the later place answer.
    EXPECT_EQ(extractBuildCommit(c.in), c.want) << Value(c.in).dump();
  }
  EXPECT_EQ(readMetadataString({{"k", " v "}}, "k"), "v");
  EXPECT_EQ(readMetadataString({{"k", 1}}, "k"), "");
}

// 1023 is the last size shown in plain bytes and 1024 the first with a decimal; 1536 / 1024 gives
// "1.5 KB". The largest case is 1024^5, the start of PB, and needs the 64-bit type.
TEST(BuildCaches, SizeText) {
  struct Case {
    int64_t bytes;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{0, "0 B"},
                                         {1023, "1023 B"},
                                         {1024, "1.0 KB"},
                                         {1536, "1.5 KB"},
                                         {1048575, "1024.0 KB"},
                                         {1048576, "1.0 MB"},
                                         {5368709120LL, "5.0 GB"},
                                         {1125899906842624LL, "1.0 PB"}}) {
    EXPECT_EQ(formatCacheSize(c.bytes), c.want) << c.bytes;
  }
}

}  // namespace
}  // namespace tamso::cmd
