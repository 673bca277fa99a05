/*
 * Runs the gzip, tar and zip readers and the zip writer on archives that are mostly made by
 * Python, so the code is checked against another implementation and not just against itself. A
 * test writes an archive to a temporary directory, loads its bytes, and feeds them through a small
 * in-memory Reader or straight to the zip reader. Other cases damage chosen bytes or cut the input
 * short and compare the exact error text. Descriptor copies inside the kernel are tested with real
 * files and a pipe. The tests need /usr/bin/python3.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/archive/gzip_reader.h"
#include "platform/archive/tar_reader.h"
#include "platform/archive/zip_reader.h"
#include "platform/archive/zip_writer.h"
#include "platform/fs/fs.h"
#include "support/temp_dirs.h"

namespace tamso::platform::archive {
namespace {

// Runs a Python program with the output path as its argument and returns
// the file it wrote.
std::string MakeWithPython(const harness::TempDir& dir, const std::string& program) {
  const std::string script = dir.Path("make.py"), out = dir.Path("out.bin");
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << program;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. If
  // Python fails, the test goes on with whatever was written, possibly an empty string.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " " + out).c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A Reader over a string it owns. A read of 0 bytes means the end, which is how callers know to
// stop.
class Bytes : public Reader {
 public:
  explicit Bytes(std::string s) : s_(std::move(s)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap around; at the end it gives 0.
    n = std::min(n, s_.size() - pos_);
    std::copy_n(s_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

TEST(TarReaderTest, FoldsPaxAndLongNamesAndKeepsGlobalHeaders) {
  harness::TempDir dir;
  // Two complete archives are written one after the other into the same file: a PAX one with a
  // global header, a long non-ASCII name, a setuid mode and a 200-byte link target, then a GNU
  // one.
  std::string tar = MakeWithPython(dir, R"PY(
import io, sys, tarfile
with open(sys.argv[1], 'wb') as f:
    with tarfile.open(fileobj=f, mode='w', format=tarfile.PAX_FORMAT, pax_headers={'comment': 'g'}) as t:
        ti = tarfile.TarInfo('p' * 150 + '/\u00e9'); ti.size = 3; ti.mode = 0o4755
        t.addfile(ti, io.BytesIO(b'abc'))
        ti = tarfile.TarInfo('s'); ti.type = tarfile.SYMTYPE; ti.linkname = 'x' * 200
        t.addfile(ti)
    with tarfile.open(fileobj=f, mode='w', format=tarfile.GNU_FORMAT) as t:
        ti = tarfile.TarInfo('g' * 120); ti.size = 1
        t.addfile(ti, io.BytesIO(b'z'))
)PY");
  Bytes src(tar);
  TarReader r(src);
  auto g = r.Next();
  ASSERT_TRUE(g.ok() && g->has_value()) << (g.ok() ? "end" : g.error().text());
  // The global header comes back as an entry of its own, while the per-file PAX headers are folded
  // into the entries they describe.
  EXPECT_EQ((*g)->typeflag, 'g');
  auto f = r.Next();
  ASSERT_TRUE(f.ok() && f->has_value());
  EXPECT_EQ((*f)->name, std::string(150, 'p') + "/\u00e9");
  EXPECT_EQ((*f)->size, 3);
  // The raw mode 04755 is split: the permission bits stay 0755 and the setuid bit becomes a
  // separate flag.
  EXPECT_EQ((*f)->Mode(), 0755 | kModeSetuid);
  EXPECT_EQ(ReadUpTo(r, 100).value(), "abc");
  auto s = r.Next();
  ASSERT_TRUE(s.ok() && s->has_value());
  EXPECT_EQ((*s)->typeflag, '2');
  EXPECT_EQ((*s)->linkname, std::string(200, 'x'));
  EXPECT_EQ((*s)->Mode() & kModeType, kModeSymlink);
  // The first archive's end blocks end the archive.
  auto end = r.Next();
  // The bytes of the GNU archive still follow, but Next reports the end as a success without a
  // value and does not go on to them.
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

TEST(TarReaderTest, DamagedHeadersFail) {
  // A header with a name and nothing else. It is not all zeros, so it cannot be taken for an end
  // block, and its empty checksum field does not match the sum of its bytes.
  std::string block(512, '\0');
  block.replace(0, 4, "name");
  Bytes src(block + std::string(512, 'x'));
  TarReader r(src);
  auto h = r.Next();
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error().text(), "archive/tar: invalid tar header");
  // 300 bytes is less than one 512-byte block, so the input ends inside the header.
  Bytes cut(std::string(300, 'a'));
  TarReader r2(cut);
  EXPECT_EQ(r2.Next().error().text(), "unexpected EOF");
}

// A file's bytes go to another file within the kernel, an entry's never past
// its end; a pipe, which the kernel does not copy from, leaves its bytes to
// Read, and nothing is lost either way.
TEST(FdReaderTest, CopiesWithinTheKernelWhereItCanAndLeavesTheRestToRead) {
  harness::TempDir dir;
  std::string tar = MakeWithPython(dir, R"PY(
import io, sys, tarfile
with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT) as t:
    for name, body in (('a', b'x' * 70000), ('b', b'second')):
        ti = tarfile.TarInfo(name); ti.size = len(body)
        t.addfile(ti, io.BytesIO(body))
)PY");
  auto in = fs::Open(dir.Path("out.bin"), O_RDONLY);
  auto out = fs::Open(dir.Path("copy"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(in.ok() && out.ok());
  // The reader gets a bare descriptor, and in remains its owner, so in has to outlive the reader.
  FdReader file(in->get(), dir.Path("out.bin"));
  TarReader r(file);
  ASSERT_TRUE(r.Next().ok());
  size_t copied = 0;
  // The loop ends on an empty optional, not on a count of 0. Each call asks for 1 MiB, far more
  // than the entry's 70000 bytes, so a copy that ignored the entry's end would run into the header
  // of b. If the kernel could not copy, the loop would stop early and the total below would be
  // short.
  while (auto got = r.CopyTo(out->get(), 1 << 20).value())
    copied += *got;
  EXPECT_EQ(copied, 70000u);
  EXPECT_EQ(ReadUpTo(r, 10).value(), "");  // the entry's end
  // Finding b intact proves that the kernel copy and the reader's own position agree.
  auto b = r.Next();
  ASSERT_TRUE(b.ok() && b->has_value()) << (b.ok() ? "end" : b.error().text());
  EXPECT_EQ((*b)->name, "b");
  EXPECT_EQ(ReadUpTo(r, 100).value(), "second");
  EXPECT_EQ(fs::ReadFileNoFollow(dir.Path("copy")).value(), std::string(70000, 'x'));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Five bytes fit in the pipe's buffer, so this write does not wait for a reader. Closing the
  // write end afterwards lets the later Read see the end of the data.
  ASSERT_TRUE(fs::WriteAll(fds[1], "piped").ok());
  ::close(fds[1]);
  FdReader pipe(fds[0], "pipe");
  auto refused = pipe.CopyTo(out->get(), 5);
  // A descriptor that cannot be copied from is no error: the result is ok but empty, and the bytes
  // are still in the pipe for Read.
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(ReadUpTo(pipe, 100).value(), "piped");
  ::close(fds[0]);
}

TEST(GzipReaderTest, ConcatenatedMembersAndTrailingBytes) {
  harness::TempDir dir;
  std::string gz = MakeWithPython(dir, R"PY(
import gzip, sys
open(sys.argv[1], 'wb').write(gzip.compress(b'hello ' * 1000) + gzip.compress(b'world'))
)PY");
  Bytes src(gz);
  auto r = GzipReader::Open(src);
  ASSERT_TRUE(r.ok());
  // A gzip file may hold several members, and their contents come out as one stream: 6000 bytes
  // from the first, then "world".
  auto all = ReadUpTo(**r, 1 << 20);
  ASSERT_TRUE(all.ok()) << all.error().text();
  std::string want;
  for (int i = 0; i < 1000; ++i)
    want += "hello ";
  EXPECT_EQ(*all, want + "world");

  // After a member's trailer the reader expects the end or another member, so the four extra bytes
  // are tried as a header and rejected. Open succeeds, because the fault lies behind valid
  // members.
  Bytes junk(gz + "junk");
  auto r2 = GzipReader::Open(junk);
  ASSERT_TRUE(r2.ok());
  auto bad = ReadUpTo(**r2, 1 << 20);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "gzip: invalid header");

  Bytes empty("");
  // Empty input already fails in Open, and as a plain EOF, not as an unexpected one.
  EXPECT_EQ(GzipReader::Open(empty).error().text(), "EOF");
}

// Hands its bytes on at most `step` at a time, so a trailer straddles reads.
class Trickle : public Reader {
 public:
  Trickle(std::string s, size_t step) : s_(std::move(s)), step_(step) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // step_ has to be at least 1, since a read of 0 bytes would be taken for the end of the input.
    n = std::min({n, step_, s_.size() - pos_});
    std::copy_n(s_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t step_;
  size_t pos_ = 0;
};

// Unpacks gz with both chunk sizes under control: step limits what the source hands over,
// read_size what is asked of the gzip reader. An error from Open or from a read is returned and
// the partial output dropped. read_size must not be 0, as a read of 0 bytes ends the loop.
Result<std::string> Gunzip(const std::string& gz, size_t step, size_t read_size) {
  Trickle src(gz, step);
  auto r = GzipReader::Open(src);
  if (!r.ok()) return r.error();
  std::string out;
  std::string buf(read_size, '\0');
  for (;;) {
    size_t got = TAMSO_TRY((*r)->Read(buf.data(), buf.size()));
    if (got == 0) return out;
    out.append(buf, 0, got);
  }
}

TEST(GzipReaderTest, EachMembersChecksumAndSizeAreChecked) {
  harness::TempDir dir;
  // A large member (its body spans many reads), a small one, and the header
  // of the second carrying its own CRC (FHCRC), as written by hand.
  std::string gz = MakeWithPython(dir, R"PY(
import gzip, random, struct, sys, zlib
random.seed(7)
big = bytes(random.getrandbits(8) for _ in range(300000)) + b'z' * 200000
def member(data, hcrc):
    head = b'\x1f\x8b\x08' + bytes([0x02 if hcrc else 0]) + b'\0\0\0\0\0\xff'
    if hcrc: head += struct.pack('<H', zlib.crc32(head) & 0xffff)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = c.compress(data) + c.flush()
    return head + body + struct.pack('<II', zlib.crc32(data), len(data))
open(sys.argv[1], 'wb').write(member(big, False) + member(b'small tail', True))
)PY");
  // The first 300000 bytes of the large member are pseudo-random and hardly compress, so its body
  // must span many reads. The fixed seed keeps the data the same from run to run.
  ASSERT_GT(gz.size(), 300000u);
  // The second member's length is known: 10 bytes of fixed header, 2 of header CRC, 12 of deflated
  // "small tail" and 8 of trailer, 32 in all. The 12 come from 3 header bits, 10 literals of 8
  // bits and a 7-bit end code, which is 90 bits rounded up to bytes.
  const size_t big_end = gz.size() - (10 + 2 + 12 + 8);  // the second member's start
  // Guards the offset above: if the deflated size ever differed, the magic bytes would not be here
  // and the damage offsets below would miss their targets.
  ASSERT_EQ(gz.substr(big_end, 3), "\x1f\x8b\x08");
  auto whole = Gunzip(gz, 1 << 20, 64 * 1024);
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  ASSERT_EQ(whole->size(), 500000u + 10);
  EXPECT_EQ(whole->substr(500000), "small tail");
  // Any split of the source and of the reads gives the same bytes.
  for (auto [step, read_size] :
       {std::pair<size_t, size_t>{1, 4096}, {3, 1}, {7, 100000}, {4096, 513}, {65536, 1 << 20}}) {
    auto got = Gunzip(gz, step, read_size);
    ASSERT_TRUE(got.ok()) << step << "/" << read_size << ": " << got.error().text();
    EXPECT_EQ(*got, *whole) << step << "/" << read_size;
  }

  struct Damage {
    const char* what;
    // Offset of the byte to damage. A trailer is 4 bytes of CRC and then 4 of size, so the large
    // member's CRC covers big_end - 8 to big_end - 5 and its size big_end - 4 to big_end - 1.
    // Hitting the first and last byte of a field shows that its full width is compared.
    size_t at;
    const char* error;
  };
  const Damage damages[] = {
      {"the large member's CRC", big_end - 8, "gzip: invalid checksum"},
      {"the large member's CRC, last byte", big_end - 5, "gzip: invalid checksum"},
      {"the large member's size", big_end - 4, "gzip: invalid checksum"},
      {"the large member's size, last byte", big_end - 1, "gzip: invalid checksum"},
      {"the small member's CRC", gz.size() - 8, "gzip: invalid checksum"},
      {"the small member's size", gz.size() - 1, "gzip: invalid checksum"},
      {"the small member's header CRC", big_end + 10, "flate: corrupt input (header crc mismatch)"},
  };
  for (const Damage& d : damages) {
    std::string bad = gz;
    // XOR flips one bit, so the byte is sure to change whatever it held, which writing a fixed
    // value would not guarantee.
    bad[d.at] = static_cast<char>(bad[d.at] ^ 0x10);
    for (size_t step : {size_t{1}, size_t{5}, size_t{1} << 20}) {
      auto got = Gunzip(bad, step, 8192);
      ASSERT_FALSE(got.ok()) << d.what << ", step " << step;
      EXPECT_EQ(got.error().text(), d.error) << d.what << ", step " << step;
    }
  }
}

TEST(ZipReaderTest, Zip64AndMakerModes) {
  harness::TempDir dir;
  std::string zip = MakeWithPython(dir, R"PY(
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, system, attr in [('unix', 3, (stat.S_IFREG | 0o4750) << 16), ('mac', 19, (stat.S_IFLNK | 0o777) << 16),
                               ('dosdir', 0, 0x10), ('ntfs-ro', 11, 0x01), ('vfat', 14, 0), ('dir/', 3, 0),
                               ('other', 7, 0xffff0000)]:
        zi = zipfile.ZipInfo(name); zi.create_system = system; zi.external_attr = attr
        z.writestr(zi, b'')
    zi = zipfile.ZipInfo('big'); zi.create_system = 3
    with z.open(zi, 'w', force_zip64=True) as w:
        w.write(b'q' * 70000)
)PY");
  auto r = ZipReader::FromBytes(zip);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)->EntryCount(), 8u);
  auto entries = (*r)->ReadDirectory();
  ASSERT_TRUE(entries.ok()) << entries.error().text();
  // Expected modes in the order the program adds the entries. For unix and mac the mode sits in
  // the upper 16 bits of the attributes; dosdir, ntfs-ro and vfat go by the low DOS bits, where
  // 0x10 gives a directory and 0x01 drops the write permission, 0666 becoming 0444. The trailing
  // slash makes dir/ a directory. System 7 yields 0 although all its upper bits are set.
  const std::vector<FileMode> want = {0750 | kModeSetuid,
                                      kModeSymlink | 0777,
                                      kModeDir | 0777,
                                      0444,
                                      0666,
                                      kModeDir | 0600,
                                      0};  // Python gives attribute-less entries 0600
  // Runs over the seven listed modes; the eighth entry, big, is checked by its content below.
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ((*entries)[i].Mode(), want[i]) << (*entries)[i].name;
  // Index 7 is big, written with forced Zip64 fields, so its sizes have to be read correctly
  // although they are small.
  auto content = (*r)->OpenEntry((*entries)[7]);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(ReadUpTo(**content, 1 << 20).value(), std::string(70000, 'q'));
}

TEST(ZipReaderTest, DamagedContentFailsItsChecks) {
  StringWriter out;
  ZipWriter w(out);
  // Stored and not deflated, so that "payload" appears literally in the archive and can be found
  // and changed.
  ASSERT_TRUE(w.CreateEntry({"f", kZipStore, 0644, 1700000000}).ok());
  ASSERT_TRUE(w.Write("payload").ok());
  ASSERT_TRUE(w.Close().ok());
  std::string bytes = out.take();
  // The length stays the same, so the stored CRC is the one thing that no longer fits. The archive
  // still opens, and the error shows up when the content is read.
  bytes[bytes.find("payload")] = 'X';
  auto r = ZipReader::FromBytes(bytes);
  ASSERT_TRUE(r.ok());
  auto entries = (*r)->ReadDirectory();
  ASSERT_TRUE(entries.ok());
  auto content = (*r)->OpenEntry((*entries)[0]);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(ReadUpTo(**content, 100).error().text(), "zip: checksum error");
  // The input starts with a local header signature but has no end record, and that is enough to
  // refuse it.
  EXPECT_EQ(ZipReader::FromBytes("PK\x03\x04 not a zip").error().text(),
            "zip: not a valid zip file");
}

TEST(ZipWriterTest, ManyEntriesGetZip64EndRecordsThatPythonReads) {
  harness::TempDir dir;
  StringWriter out;
  ZipWriter w(out);
  // The classic end record counts entries in 16 bits, at most 65535, so 70000 entries need the
  // Zip64 records.
  for (int i = 0; i < 70000; ++i) {
    ASSERT_TRUE(w.CreateEntry({"f" + std::to_string(i), kZipDeflate, 0640, std::nullopt}).ok());
    ASSERT_TRUE(w.Write("x").ok());
  }
  ASSERT_TRUE(w.Close().ok());
  // As a temporary the stream closes with this statement, so the archive is complete before Python
  // opens it.
  std::ofstream(dir.Path("many.zip"), std::ios::binary) << out.str();
  auto r = ZipReader::FromBytes(out.str());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->EntryCount(), 70000u);
  // Python reads the archive independently of this library's reader. 0o100640 is the regular-file
  // type plus the 0640 given above, and testzip returns None when the CRC of each entry matches.
  std::ofstream(dir.Path("check.py")) << R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
assert len(names) == 70000, len(names)
assert z.read('f69999') == b'x'
assert z.getinfo('f5').external_attr >> 16 == 0o100640
assert z.testzip() is None
)PY";
  // A failed assert makes Python exit with a non-zero status, which is how its checks reach this
  // test.
  EXPECT_EQ(std::system(
                ("/usr/bin/python3 " + dir.Path("check.py") + " " + dir.Path("many.zip")).c_str()),
            0);
}

}  // namespace
}  // namespace tamso::platform::archive
