// The streamed gzip and tar writers, read back by our readers and by the
// system's tar.
#include "platform/archive/tar_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/archive/gzip_reader.h"
#include "platform/archive/gzip_writer.h"
#include "platform/archive/tar_reader.h"
#include "support/temp_dirs.h"

namespace tamso::platform::archive {
namespace {

// In-memory source for the readers. It owns its string, so the bytes outlive the temporary it was
// built from.
class Bytes : public Reader {
 public:
  explicit Bytes(std::string s) : s_(std::move(s)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // At the end the remainder is 0 and Read returns 0. The clamp also keeps pos_ from passing the
    // size, where the unsigned subtraction would wrap.
    n = std::min(n, s_.size() - pos_);
    std::copy_n(s_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

std::string command(const std::string& line) {
  std::string out;
  FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  // The exit status is known after the output has been drained, so a failing command prints its
  // own words, stderr included.
  EXPECT_EQ(::pclose(p), 0) << out;
  return out;
}

TEST(GzipWriter, RoundTripsLargeAndEmptyStreams) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{3} << 20}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>((i * 7919) >> 3);
    StringWriter sink;
    GzipWriter gz(sink);
    // Written in uneven pieces.
    for (size_t at = 0; at < data.size(); at += 100003)
      ASSERT_TRUE(gz.Write(std::string_view(data).substr(at, 100003)).ok());
    ASSERT_TRUE(gz.Close().ok());
    // A closed stream has its trailer written, so later data has to be refused.
    EXPECT_FALSE(gz.Write("late").ok());
    Bytes src(sink.str());
    auto reader = GzipReader::Open(src);
    ASSERT_TRUE(reader.ok()) << reader.error().text();
    // The limit is ten bytes above the expected size, so surplus output would show in the
    // comparison instead of being cut off.
    auto back = ReadUpTo(**reader, data.size() + 10);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, data);
  }
}

TEST(TarWriter, EntriesReadBackWithLongNamesAndLinks) {
  const std::string long_dir(120, 'd');
  // 120 + 1 + 110 = 231 bytes. The sole slash leaves a 110-byte last part, and a ustar name field
  // holds 100.
  const std::string long_name = long_dir + "/" + std::string(110, 'f');              // needs pax
  // 90 + 1 + 60 = 151 bytes, too long for the name field alone, but the slash splits it into a
  // prefix of 90 (limit 155) and a name of 60.
  const std::string split_name = std::string(90, 'p') + "/" + std::string(60, 'n');  // ustar prefix
  // Longer than the 100 bytes of the ustar link field.
  const std::string long_target(150, 't');
  struct Entry {
    TarEntry header;
    std::string content;
  };
  std::vector<Entry> entries = {
      {{.name = "src/main.c", .mode = 0644, .size = 5, .mtime = 1700000000}, "hello"},
      {{.name = "bin/run.sh", .mode = 0755, .size = 600, .mtime = 1}, std::string(600, 'x')},
      {{.name = long_name, .size = 2}, "ok"},
      {{.name = split_name, .size = 0}, ""},
      {{.name = "link", .typeflag = '2', .linkname = "src/main.c"}, ""},
      {{.name = "far", .typeflag = '2', .linkname = long_target}, ""},
  };
  StringWriter sink;
  TarWriter tar(sink);
  for (const Entry& e : entries) {
    ASSERT_TRUE(tar.WriteHeader(e.header).ok()) << e.header.name;
    ASSERT_TRUE(tar.Write(e.content).ok());
  }
  ASSERT_TRUE(tar.Close().ok());
  EXPECT_EQ(sink.str().size() % 512, 0u);

  Bytes src(sink.str());
  TarReader reader(src);
  for (const Entry& e : entries) {
    auto h = reader.Next();
    ASSERT_TRUE(h.ok()) << h.error().text();
    ASSERT_TRUE(h->has_value());
    EXPECT_EQ((*h)->name, e.header.name);
    EXPECT_EQ((*h)->typeflag, e.header.typeflag);
    EXPECT_EQ((*h)->linkname, e.header.linkname);
    EXPECT_EQ((*h)->mode & 07777, e.header.mode);
    EXPECT_EQ((*h)->mtime, e.header.mtime);
    auto body = ReadUpTo(reader, 1 << 20);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, e.content);
  }
  auto end = reader.Next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());

  // The system's tar agrees, names and link targets included.
  harness::TempDir dir;
  std::ofstream(dir.Path("a.tar"), std::ios::binary) << sink.str();
  std::string listing = command("tar -tvf " + dir.Path("a.tar"));
  // The newline anchors the end of the name, so a truncated name would not match.
  EXPECT_NE(listing.find(long_name + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(split_name + "\n"), std::string::npos);
  EXPECT_NE(listing.find("far -> " + long_target), std::string::npos);
  // This is the 0755 of bin/run.sh as tar prints it.
  EXPECT_NE(listing.find("-rwxr-xr-x"), std::string::npos);
}

TEST(TarWriter, RefusesShortAndLongContent) {
  StringWriter sink;
  TarWriter tar(sink);
  ASSERT_TRUE(tar.WriteHeader({.name = "a", .size = 4}).ok());
  // The refused write must count for nothing: after it, "12" is still accepted and brings the
  // entry to two of its four bytes.
  EXPECT_FALSE(tar.Write("12345").ok());
  ASSERT_TRUE(tar.Write("12").ok());
  EXPECT_FALSE(tar.WriteHeader({.name = "b"}).ok()) << "two bytes are missing";
  EXPECT_FALSE(tar.Close().ok());
  // A new writer is needed because the first is stuck inside its unfinished entry.
  TarWriter other(sink);
  EXPECT_FALSE(other.WriteHeader({.name = ""}).ok());
}

}  // namespace
}  // namespace tamso::platform::archive
