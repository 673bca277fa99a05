/*
 * Builds app bundles and archives, converts them to zips and compares the listings entry by entry,
 * then drives the stages beneath directly: staging a tar, validating its layout, extracting
 * members and cleaning up. The conversion tests make their input in one TempDir and then open a
 * ScopedTmpdir, so that directory holds just what the conversion itself leaves behind. One
 * archiveWorkspaceBudget is handed from stage to stage and charged along the way, so several
 * expectations are exact byte counts. Links are recorded during extraction and come after the
 * files in a converted archive's zip.
 */
#include "build/archive_repacking.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "build/archive_budget.h"
#include "build/archive_extraction.h"
#include "build/archive_fixture.h"
#include "build/archive_staging.h"
#include "platform/archive/io.h"
#include "platform/archive/tar_reader.h"
#include "platform/fs/fs.h"

namespace tamso::build {
namespace {

using ::testing::HasSubstr;
using testing::RunPython;
using testing::ScopedTmpdir;
using testing::ZipListing;

// The expected listings compute the size from this text, so it can be edited freely as long as it
// stays at 64 bytes or more; below that ZipListing prints the content instead.
constexpr const char* kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
    "<key>CFBundleIdentifier</key><string>com.example.app</string></dict></plist>";

// MyApp.app with a plist, an executable, a nested folder and a link.
void MakeBundle(const harness::TempDir& dir, const std::string& parent) {
  dir.Write(parent + "/MyApp.app/Info.plist", kPlist, 0644);
  dir.Write(parent + "/MyApp.app/MyApp", "#!/bin/sh\necho hi\n", 0755);
  // At 4000 bytes the file is listed by size, not by content.
  dir.Write(parent + "/MyApp.app/Frameworks/Lib.framework/Lib", std::string(4000, 'L'), 0644);
  ASSERT_EQ(::symlink("MyApp", dir.Path(parent + "/MyApp.app/Current").c_str()), 0);
  // Folder modes would otherwise depend on the umask, and the listings expect 0o40755. The empty
  // string stands for the parent folder itself. The writes above must come first, as they create
  // these folders.
  for (auto d :
       {"", "/MyApp.app", "/MyApp.app/Frameworks", "/MyApp.app/Frameworks/Lib.framework"}) {
    ASSERT_EQ(::chmod(dir.Path(parent + d).c_str(), 0755), 0);
  }
}

// A second reader besides Python's zipfile, so a zip that only one of them tolerates is noticed.
void ExpectZipinfoReads(const std::string& zip) {
  auto r = harness::RunProgram("/usr/bin/zipinfo", {.args = {zip}});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("MyApp.app/Info.plist"));
}

TEST(ZipAppBundleTest, DirectoryOnDiskKeepsItsModesAndLinks) {
  harness::TempDir src("tamso-bundle-");
  MakeBundle(src, "build");
  ScopedTmpdir tmp;
  auto zip = ZipAppBundle(src.Path("build/MyApp.app"));
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  EXPECT_EQ(::access(zip->c_str(), F_OK), 0);
  struct stat st {};
  ASSERT_EQ(::stat(zip->c_str(), &st), 0);
  // The mask drops the file type bits; the output zip is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectZipinfoReads(*zip);
  // Entries come in sorted order, and the bundle folder itself has none. Method 8 is deflate and 0
  // is stored, which folders use. The link has type bits 0o120000 and its target as content, and
  // 0x10 is the DOS directory attribute.
  EXPECT_EQ(ZipListing(*zip),
            "MyApp.app/Current 8 0o120777 0x0 3 b'MyApp'\n"
            "MyApp.app/Frameworks/ 0 0o40755 0x10 3 b''\n"
            "MyApp.app/Frameworks/Lib.framework/ 0 0o40755 0x10 3 b''\n"
            "MyApp.app/Frameworks/Lib.framework/Lib 8 0o100644 0x0 3 <4000 bytes>\n"
            "MyApp.app/Info.plist 8 0o100644 0x0 3 <" +
                std::to_string(std::string(kPlist).size()) +
                " bytes>\n"
                "MyApp.app/MyApp 8 0o100755 0x0 3 b'#!/bin/sh\\necho hi\\n'\n");
  ::unlink(zip->c_str());
}

TEST(ZipAppBundleTest, BundlePathThatIsALinkIsOneLinkEntry) {
  harness::TempDir src("tamso-bundle-");
  MakeBundle(src, "real");
  // The link is not followed: the zip holds no bundle content, only one entry under the link's
  // name with the absolute target as its data.
  ASSERT_EQ(::symlink(src.Path("real/MyApp.app").c_str(), src.Path("Linked.app").c_str()), 0);
  ScopedTmpdir tmp;
  auto zip = ZipAppBundle(src.Path("Linked.app"));
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  EXPECT_EQ(ZipListing(*zip),
            "Linked.app 8 0o120777 0x0 3 b'" + src.Path("real/MyApp.app") + "'\n");
}

TEST(ZipAppBundleTest, ArtifactCapFailsAndRemovesThePartialZip) {
  harness::TempDir src("tamso-bundle-");
  MakeBundle(src, "build");
  ScopedTmpdir tmp;
  // The workspace limit stays at its full size so that only the artifact cap of 200 can fail. Six
  // entries need at least 6 * (30 + 46) = 456 bytes of zip headers, so the cap is passed however
  // well the content compresses.
  archiveWorkspaceBudget budget{archiveWorkspaceLimitBytes, 0};
  auto zip = zipAppBundle(src.Path("build/MyApp.app"), nullptr, budget, 200);
  ASSERT_FALSE(zip.ok());
  // A search anchored at position 0 is a prefix test; what follows the prefix is left open.
  EXPECT_EQ(zip.error().text().rfind("failed to create zip: normalized archive exceeds the "
                                     "200-byte artifact limit; use a smaller app "
                                     "artifact",
                                     0),
            0u)
      << zip.error().text();
  EXPECT_TRUE(tmp.Leftovers().empty());
}

TEST(ExtractAppFromArchiveTest, TarGzFromTarUsesArchiveModes) {
  harness::TempDir src("tamso-bundle-");
  MakeBundle(src, "Payload");
  // The -C option makes the members start with Payload/. That folder must not show up in the
  // resulting zip, whose names begin at the bundle.
  auto t = harness::RunProgram(
      "/usr/bin/tar", {.args = {"-czf", src.Path("app.tar.gz"), "-C", src.path(), "Payload"}});
  ASSERT_EQ(t.exit_code, 0) << t.Describe();
  ScopedTmpdir tmp;
  auto zip = ExtractAppFromTarGz(src.Path("app.tar.gz"));
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  ExpectZipinfoReads(*zip);
  // Walked entries first (modes from the archive), then the link records.
  EXPECT_EQ(ZipListing(*zip),
            "MyApp.app/Frameworks/ 0 0o40755 0x10 3 b''\n"
            "MyApp.app/Frameworks/Lib.framework/ 0 0o40755 0x10 3 b''\n"
            "MyApp.app/Frameworks/Lib.framework/Lib 8 0o100644 0x0 3 <4000 bytes>\n"
            "MyApp.app/Info.plist 8 0o100644 0x0 3 <" +
                std::to_string(std::string(kPlist).size()) +
                " bytes>\n"
                "MyApp.app/MyApp 8 0o100755 0x0 3 b'#!/bin/sh\\necho hi\\n'\n"
                "MyApp.app/Current 8 0o120777 0x0 3 b'MyApp'\n");
  // Only the output zip is left.
  EXPECT_EQ(tmp.Leftovers().size(), 1u);
  ::unlink(zip->c_str());
}

TEST(ExtractAppFromArchiveTest, ZipFromZipIsRepacked) {
  harness::TempDir src("tamso-bundle-");
  MakeBundle(src, "Payload");
  // The -y option stores the link as a link. Without it zip would follow Current and pack a second
  // copy of the executable.
  auto z = harness::RunProgram(
      "/usr/bin/zip",
      {.args = {"-q", "-r", "-y", src.Path("app.ipa.tgz"), "Payload"}, .cwd = src.path()});
  ASSERT_EQ(z.exit_code, 0) << z.Describe();
  ScopedTmpdir tmp;
  // The name says gzip; the content decides.
  auto zip = ExtractAppFromArchive(src.Path("app.ipa.tgz"));
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  ExpectZipinfoReads(*zip);
  EXPECT_EQ(ZipListing(*zip),
            "MyApp.app/Frameworks/ 0 0o40755 0x10 3 b''\n"
            "MyApp.app/Frameworks/Lib.framework/ 0 0o40755 0x10 3 b''\n"
            "MyApp.app/Frameworks/Lib.framework/Lib 8 0o100644 0x0 3 <4000 bytes>\n"
            "MyApp.app/Info.plist 8 0o100644 0x0 3 <" +
                std::to_string(std::string(kPlist).size()) +
                " bytes>\n"
                "MyApp.app/MyApp 8 0o100755 0x0 3 b'#!/bin/sh\\necho hi\\n'\n"
                "MyApp.app/Current 8 0o120777 0x0 3 b'MyApp'\n");
  // The one name left is the output zip; the extraction directory has to be gone.
  EXPECT_EQ(tmp.Leftovers().size(), 1u);
  ::unlink(zip->c_str());
}

TEST(ExtractAppFromArchiveTest, MsDosZipGetsDosModes) {
  harness::TempDir src("tamso-bundle-");
  // Creator system 0 marks the entries as made under MS-DOS, so their attributes are DOS bits and
  // not Unix modes. The names use backslashes, and the first entry is a folder by its attribute
  // 0x10.
  RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, attr, data in [('Payload\\', 0x10, b''), ('Payload\\A.app\\Info.plist', 0, sys.argv[2].encode()),
                             ('Payload\\A.app\\ro.txt', 0x01, b'ro')]:
        zi = zipfile.ZipInfo(name)
        zi.create_system = 0
        zi.external_attr = attr
        z.writestr(zi, data)
)PY",
            {src.Path("dos.zip"), kPlist});
  ScopedTmpdir tmp;
  auto zip = ExtractAppFromArchive(src.Path("dos.zip"));
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  // A plain DOS file becomes mode 0666, and the read-only bit 0x01 gives 0444, which is listed
  // with attribute 0x1 again. Backslashes have turned into slashes.
  EXPECT_EQ(ZipListing(*zip), "A.app/Info.plist 8 0o100666 0x0 3 <" +
                                  std::to_string(std::string(kPlist).size()) +
                                  " bytes>\n"
                                  "A.app/ro.txt 8 0o100444 0x1 3 b'ro'\n");
  ::unlink(zip->c_str());
}

// Archives made with Python's tarfile: argv[1] the output, then name=kind pairs.
constexpr const char* kTarMaker = R"PY(
import io, sys, tarfile
with tarfile.open(sys.argv[1], 'w:gz') as t:
    for spec in sys.argv[2:]:
        name, kind, data = spec.split('|', 2)
        ti = tarfile.TarInfo(name)
        if kind == 'dir':
            ti.type = tarfile.DIRTYPE
            t.addfile(ti)
        elif kind == 'sym':
            ti.type, ti.linkname = tarfile.SYMTYPE, data
            t.addfile(ti)
        elif kind == 'hard':
            ti.type, ti.linkname = tarfile.LNKTYPE, data
            t.addfile(ti)
        else:
            mode, _, times = kind.partition('x')
            body = data.encode() * int(times or 1)
            ti.size, ti.mode = len(body), int(mode, 8)
            t.addfile(ti, io.BytesIO(body))
)PY";

// An empty argument still gives a well-formed plist with an empty dictionary, which other tests
// here use as a sufficient Info.plist.
std::string Plist(const std::string& extra) {
  return std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>") + extra +
         "</dict></plist>";
}

struct BundleChoice {
  const char* label;
  // Each member is written as name|kind|data for kTarMaker. The kind is dir, sym, hard or an octal
  // mode, with an optional repeat count: 644x160 is mode 0644 with the data repeated 160 times.
  std::vector<std::string> members;
  std::string expected;  // the first name of the zip's entries, or the error
};

TEST(PreferredIOSAppBundleTest, Table) {
  const std::string ok = Plist("<key>CFBundleIdentifier</key><string>x</string>");
  const std::string watch = Plist("<key>WKWatchKitApp</key><true/>");
  const std::string clip = Plist("<key>NSAppClip</key><dict/>");
  const std::string none =
      "no supported iOS .app bundle found in archive; include an iPhone app or a standalone App "
      "Clip with "
      "NSAppClip metadata";
  // A malformed plist loses to a readable one even when its path sorts first, but is still taken
  // when it stands alone. An app clip counts only outside a host app. In the linked plist case
  // real.plist is listed first because link records follow the walked files.
  const std::vector<BundleChoice> cases = {
      {"watch app inside",
       {"Runner.app/Info.plist|644|" + ok, "Runner.app/Watch/W.app/Info.plist|644|" + watch},
       "Runner.app/Info.plist"},
      {"lower-cased path sorts first",
       {"b.app/Info.plist|644|" + ok, "A.app/Info.plist|644|" + ok},
       "A.app/Info.plist"},
      {"shallower first",
       {"Payload/Main.app/Info.plist|644|" + ok, "Other.app/Info.plist|644|" + ok},
       "Other.app/Info.plist"},
      {"embedded clip only", {"Host.app/AppClips/Clip.app/Info.plist|644|" + clip}, none},
      {"standalone clip", {"Clip.app/Info.plist|644|" + clip}, "Clip.app/Info.plist"},
      {"malformed loses",
       {"A.app/Info.plist|644|not a plist", "B.app/Info.plist|644|" + ok},
       "B.app/Info.plist"},
      {"malformed alone", {"A.app/Info.plist|644|not a plist"}, "A.app/Info.plist"},
      {"plist through a link",
       {"A.app/real.plist|644|" + ok, "A.app/Info.plist|sym|real.plist"},
       "A.app/real.plist"},
      {"no plist", {"A.app/x|644|x"}, none},
  };
  for (const auto& c : cases) {
    harness::TempDir src("tamso-bundle-");
    std::vector<std::string> args = {src.Path("in.tgz")};
    args.insert(args.end(), c.members.begin(), c.members.end());
    RunPython(kTarMaker, args);
    ScopedTmpdir tmp;
    auto zip = ExtractAppFromArchive(src.Path("in.tgz"));
    // Refused cases carry the error text in the same field, so an unexpected failure is compared
    // too and shows up. A refusal must also leave the temporary directory empty.
    if (!zip.ok()) {
      EXPECT_EQ(zip.error().text(), c.expected) << c.label;
      EXPECT_TRUE(tmp.Leftovers().empty()) << c.label;
      continue;
    }
    std::string listing = ZipListing(*zip);
    // The entry name runs up to the first blank, which works because no member name in the table
    // contains one.
    EXPECT_EQ(listing.substr(0, listing.find(' ')), c.expected) << c.label << "\n" << listing;
  }
}

TEST(ExtractAppFromArchiveTest, HardLinkToLaterFileCarriesItsMode) {
  harness::TempDir src("tamso-bundle-");
  // The hard link comes before its target in the archive, so it cannot be resolved while the
  // members are read in order.
  RunPython(kTarMaker, {src.Path("in.tgz"), "A.app/h|hard|A.app/bin",
                        "A.app/Info.plist|644|" + Plist(""), "A.app/bin|4755|exe"});
  ScopedTmpdir tmp;
  auto zip = ExtractAppFromArchive(src.Path("in.tgz"));
  // Links are staged after every file, so the later target exists.
  ASSERT_TRUE(zip.ok()) << zip.error().text();
  // The hard link comes out as a file with its own copy of the content, sorted among the others.
  // Mode 4755 keeps its set-user-id bit in both entries, hence 0o104755.
  EXPECT_EQ(ZipListing(*zip), "A.app/Info.plist 8 0o100644 0x0 3 b'" + Plist("") +
                                  "'\n"
                                  "A.app/bin 8 0o104755 0x0 3 b'exe'\n"
                                  "A.app/h 8 0o104755 0x0 3 b'exe'\n");
  ::unlink(zip->c_str());
}

TEST(ExtractAppFromArchiveTest, ShortGzipFailsOnTheGzipRoad) {
  harness::TempDir src("tamso-bundle-");
  // Two bytes are too few for a zip signature, so the input is treated as gzip, where the header
  // ends early.
  src.Write("x.gz", "PK");
  ScopedTmpdir tmp;
  auto zip = ExtractAppFromArchive(src.Path("x.gz"));
  ASSERT_FALSE(zip.ok());
  EXPECT_EQ(zip.error().text(), "failed to open gzip stream: unexpected EOF");
  EXPECT_TRUE(tmp.Leftovers().empty());
}

TEST(ExtractAppFromArchiveTest, WorkspaceBudgetFailureLeavesNothing) {
  harness::TempDir src("tamso-bundle-");
  // The 50000 blanks compress to very little, so the archive file is small. It is the unpacked
  // data that passes the 20000-byte workspace.
  RunPython(kTarMaker,
            {src.Path("in.tgz"), "A.app/Info.plist|644|" + Plist("") + std::string(50000, ' ')});
  ScopedTmpdir tmp;
  auto zip =
      extractAppFromArchive(src.Path("in.tgz"), archiveLimits{20000, archiveUploadLimitBytes});
  ASSERT_FALSE(zip.ok());
  EXPECT_THAT(zip.error().text(), HasSubstr("20000-byte temporary workspace limit"));
  EXPECT_TRUE(tmp.Leftovers().empty());
}

// Stages and extracts a tar.gz as the upload does, with the staged copy in
// memory up to `bound`: a listing of the extracted tree and of the budget
// used, or the error.
std::string StageAndExtract(const std::string& tgz, int64_t bound, int64_t workspace) {
  harness::TempDir work("tamso-stage-test-");
  // Each call works in its own directory, so paths in error texts are replaced by a fixed word.
  // Otherwise two runs with the same failure would not compare equal.
  auto text = [&](const base::Error& e) {
    std::string t = e.text();
    for (size_t at; (at = t.find(work.path())) != std::string::npos;)
      t.replace(at, work.path().size(), "<work>");
    return "error: " + t;
  };
  archiveWorkspaceBudget budget{workspace, 0};
  auto src = platform::fs::Open(tgz, O_RDONLY);
  if (!src.ok()) return text(src.error());
  platform::archive::FdReader reader(src->get(), tgz);
  auto staged = stageValidatedTar(reader, work.path(), budget, bound);
  if (!staged.ok()) return text(staged.error());
  // The bound is inclusive: a tar of exactly that size stays in memory.
  EXPECT_EQ(staged->in_memory, staged->size <= bound);
  struct stat st {};
  EXPECT_EQ(::fstat(staged->file.get(), &st), 0);
  // The backing file exists in both cases but holds nothing when the copy is in memory.
  EXPECT_EQ(st.st_size, staged->in_memory ? 0 : staged->size);
  const std::string root = work.Path("app");
  ::mkdir(root.c_str(), 0700);
  auto staged_reader = openStagedTar(*staged);
  platform::archive::TarReader tar(*staged_reader);
  // Second pass over the same bytes: staging has checked the members and built the layout, and
  // extraction follows it while charging the same budget.
  auto records = extractValidatedTar(tar, root, staged->layout, budget);
  // The reader is dropped before the copy it was opened on is released.
  staged_reader.reset();
  releaseStagedTar(*staged);
  // Once extracted, the staged file holds nothing left to write back.
  EXPECT_EQ(::fstat(staged->file.get(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // Looked at only after the release, so the check for an emptied file above also runs for
  // archives that extraction refuses.
  if (!records.ok()) return text(records.error());
  std::vector<std::string> lines;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string line = e.path().string().substr(root.size());
    ::lstat(e.path().c_str(), &st);
    // The mode comes from lstat and is printed in decimal with its type bits, so a link would show
    // as a link and not as its target.
    line += " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) {
      std::string body = work.Read("app" + e.path().string().substr(root.size()));
      // Bodies above 4096 bytes are replaced by their hash, which keeps failure output readable
      // and still detects any difference.
      line += " " + (body.size() > 4096 ? "sha256 " + base::Sha256Hex(body) : body);
    }
    lines.push_back(line);
  }
  // Directory iteration has no fixed order, so the lines are sorted before they are compared.
  std::sort(lines.begin(), lines.end());
  // The staged size and the budget are part of the text, so equal results also mean equal
  // accounting.
  std::string out = "staged " + std::to_string(staged->size) + ", budget " +
                    std::to_string(budget.usedBytes) + "\n";
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

// Letters in a pattern that does not repeat within n.
std::string Varied(size_t n) {
  std::string out(n, 'a');
  // Steps of 7 visit all 26 letters before returning, and i / 26 moves each run on by one: i = 0
  // gives a, 1 gives h and 26 gives b.
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return out;
}

// The staged copy is in memory up to a bound and in its file beyond it: what
// is extracted, and what is refused, is the same on either side.
TEST(StagedTarTest, InMemoryOrInAFileTheResultsAreTheSame) {
  const std::string plist = "A.app/Info.plist|644|" + Plist("");
  struct Case {
    const char* label;
    std::vector<std::string> members;
    int64_t workspace = archiveWorkspaceLimitBytes;
    // Refusal is the default, so only the cases that must succeed spell out the last field.
    bool refused = true;
  };
  // In the refused cases one member climbs out by its name and another by a link to ../.. that a
  // later member passes through; the third is simply too large for its workspace of 20000 bytes.
  const std::vector<Case> cases = {
      {"bundle",
       {plist, "A.app/bin|755|" + std::string(70000, 'b'), "A.app/h|hard|A.app/bin",
        "A.app/l|sym|bin", "A.app/d|dir|"},
       archiveWorkspaceLimitBytes,
       false},
      // Past one block of the staged copy in memory, with a period that no
      // block boundary meets evenly.
      {"several memory blocks",
       {plist, "A.app/big|644x160|" + Varied(60001), "A.app/after|644|tail"},
       archiveWorkspaceLimitBytes,
       false},
      {"traversal", {plist, "../escape|644|x"}},
      {"through a link", {plist, "A.app/l|sym|../..", "A.app/l/x|644|x"}},
      {"over the workspace", {plist, "A.app/big|644|" + std::string(50000, 'w')}, 20000},
  };
  for (const Case& c : cases) {
    harness::TempDir src("tamso-bundle-");
    std::vector<std::string> args = {src.Path("in.tgz")};
    args.insert(args.end(), c.members.begin(), c.members.end());
    RunPython(kTarMaker, args);
    const std::string in_memory =
        StageAndExtract(src.Path("in.tgz"), archiveStagingMemoryBytes, c.workspace);
    // The reference run is checked against the expected outcome first; comparing the other bounds
    // with it would prove little if all of them failed.
    EXPECT_EQ(in_memory.rfind("error: ", 0) == 0, c.refused) << c.label << "\n" << in_memory;
    // Bound 0 puts every tar in the file. With 6 MiB (6291456 bytes) the bundle case stays in
    // memory, while the large case, 60001 * 160 = 9600160 bytes, still goes to the file.
    for (int64_t bound : {int64_t{0}, int64_t{4096}, int64_t{6} << 20}) {
      EXPECT_EQ(StageAndExtract(src.Path("in.tgz"), bound, c.workspace), in_memory)
          << c.label << ", bound " << bound;
    }
  }
}

// The gzip trailer's size decides whether staging starts in memory; what is
// not a gzip file with a trailer keeps the bound.
TEST(StagedTarTest, TheTrailerSizeChoosesTheMemoryBound) {
  constexpr int64_t kBound = 1 << 20;
  harness::TempDir src("tamso-bundle-");
  RunPython(kTarMaker, {src.Path("small.tgz"), "A.app/Info.plist|644|" + Plist("")});
  RunPython(kTarMaker, {src.Path("large.tgz"), "A.app/big|644x200|" + Varied(10000)});
  src.Write("short.tgz", "\x1f\x8b");
  struct Case {
    std::string path;
    int64_t want;
  };
  // The large archive unpacks to more than 10000 * 200 = 2000000 bytes, above the bound of
  // 1048576, so staging starts in the file at once. The two-byte file and the null device have no
  // trailer to read and keep the bound.
  const Case cases[] = {
      {src.Path("small.tgz"), kBound},
      {src.Path("large.tgz"), 0},  // 2 MB of tar
      {src.Path("short.tgz"), kBound},
      {"/dev/null", kBound},
  };
  for (const Case& c : cases) {
    auto fd = platform::fs::Open(c.path, O_RDONLY);
    ASSERT_TRUE(fd.ok()) << c.path;
    EXPECT_EQ(stagingMemoryBytesFor(fd->get(), kBound), c.want) << c.path;
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The write end is still open and nothing was written, so an attempt to read from the pipe would
  // block forever. The answer has to come without reading.
  EXPECT_EQ(stagingMemoryBytesFor(pipe_fds[0], kBound), kBound);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Overrides Read alone, so content from this source takes the plain copying road.
class StringSource : public platform::archive::Reader {
 public:
  explicit StringSource(std::string s) : s_(std::move(s)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // Clamped to what is left, so a read at the end returns 0, which means end of input.
    n = std::min(n, s_.size() - pos_);
    std::copy_n(s_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

// A source that lends its bytes in pieces of at most `piece`, as the staged
// copy does.
class LendingSource : public platform::archive::Reader {
 public:
  LendingSource(std::string s, size_t piece) : s_(std::move(s)), piece_(piece) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    std::string_view got = Take(n);
    std::copy_n(got.data(), got.size(), buf);
    return got.size();
  }
  // Lent bytes count as consumed, just like read ones. The end is an empty view inside a filled
  // optional, not an empty optional. The views point into s_ and are valid only while this object
  // lives.
  base::Result<std::optional<std::string_view>> Lend(size_t n) override {
    return std::optional<std::string_view>(Take(std::min(n, piece_)));
  }

 private:
  std::string_view Take(size_t n) {
    std::string_view got = std::string_view(s_).substr(pos_, n);
    pos_ += got.size();
    return got;
  }
  std::string s_;
  size_t piece_;
  size_t pos_ = 0;
};

// The content behind a descriptor, as the staged copy's file is: a regular
// file, which the kernel copies from, or a pipe, which it does not.
class DescriptorSource : public platform::archive::Reader {
 public:
  DescriptorSource(const std::string& s, bool piped) {
    if (piped) {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      // Nobody reads yet, so the content must fit into the pipe's buffer or this call would block;
      // the tests write about 100 bytes. Closing the write end afterwards lets the reader see the
      // end of input.
      EXPECT_TRUE(platform::fs::WriteAll(fds[1], s).ok());
      ::close(fds[1]);
      fd_ = platform::fs::Fd(fds[0]);
    } else {
      dir_.Write("content", s);
      fd_ = std::move(platform::fs::Open(dir_.Path("content"), O_RDONLY).value());
    }
    reader_ = std::make_unique<platform::archive::FdReader>(fd_.get(), "content");
  }
  base::Result<size_t> Read(char* buf, size_t n) override { return reader_->Read(buf, n); }
  // Passes on the reader's own answer, so a descriptor that cannot be copied within the kernel is
  // left to the caller's fallback.
  base::Result<std::optional<size_t>> CopyTo(int out, size_t n) override {
    return reader_->CopyTo(out, n);
  }

 private:
  // Members are destroyed in reverse order: the reader goes first, then the descriptor it borrows,
  // then the directory with the file.
  harness::TempDir dir_{"tamso-content-"};
  platform::fs::Fd fd_;
  std::unique_ptr<platform::archive::FdReader> reader_;
};

TEST(ArchiveExtractorTest, LinkedDirectoriesOwnerOnlyFilesAndRecords) {
  harness::TempDir root("tamso-extract-test-");
  using platform::archive::kModeDir;
  using platform::archive::kModeSymlink;
  // The third member is named through the link, so l/f must be resolved to d/f on disk.
  auto layout = validateArchiveMembers({{"d", "", false, false, true, kModeDir | 0755},
                                        {"l", "d", true, false, false, kModeSymlink | 0777},
                                        {"l/f", "", false, false, false, 0755}});
  ASSERT_TRUE(layout.ok()) << layout.error().text();
  archiveWorkspaceBudget budget{1 << 20, 0};
  auto ex = newArchiveExtractor(root.path(), *layout, budget);
  ASSERT_TRUE(ex.ok());
  StringSource content("data");
  // Members are extracted in layout order, and those without content get a null reader. stageLinks
  // runs last, after the files that links may refer to are in place.
  ASSERT_TRUE(ex->extractMember(layout->members[0], nullptr).ok());
  ASSERT_TRUE(ex->extractMember(layout->members[1], nullptr).ok());
  ASSERT_TRUE(ex->extractMember(layout->members[2], &content).ok());
  ASSERT_TRUE(ex->stageLinks().ok());
  struct stat st {};
  ASSERT_EQ(::stat(root.Path("d/f").c_str(), &st), 0);
  // On disk the file is 0600 although the archive says 0755. The archive's mode survives only in
  // the metadata record looked up below, from which a zip entry can take it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(root.Path("d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(::lstat(root.Path("l").c_str(), &st), 0);  // links are records only
  auto rec = ex->metadata.lookup(root.Path("d/f"));
  ASSERT_TRUE(rec.ok() && rec->has_value());
  EXPECT_EQ((*rec)->mode, 0755u);
  auto link = ex->metadata.lookup(root.Path("l"));
  ASSERT_TRUE(link.ok() && link->has_value());
  EXPECT_EQ((*link)->linkTarget, "d");
  // root, d, file, link record (4096 each) plus the content and the target.
  EXPECT_EQ(budget.usedBytes, 4 * 4096 + 4 + 1);
}

// Read in copies, lent in pieces or copied within the kernel, the content
// meets the same edge.
TEST(ArchiveExtractorTest, FileAtTheBudgetEdge) {
  struct Source {
    const char* label;
    std::function<std::unique_ptr<platform::archive::Reader>(std::string)> make;
  };
  const Source sources[] = {
      {"read", [](std::string s) { return std::make_unique<StringSource>(std::move(s)); }},
      {"lent whole",
       [](std::string s) { return std::make_unique<LendingSource>(std::move(s), 1 << 20); }},
      {"lent in pieces",
       [](std::string s) { return std::make_unique<LendingSource>(std::move(s), 7); }},
      {"copied from a file within the kernel",
       [](std::string s) { return std::make_unique<DescriptorSource>(s, false); }},
      {"read from a pipe",
       [](std::string s) { return std::make_unique<DescriptorSource>(s, true); }},
  };
  for (const Source& source : sources) {
    // One byte below the limit, exactly at it and one byte above.
    for (int extra : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(source.label) + ", " + std::to_string(extra) + " over");
      harness::TempDir root("tamso-extract-test-");
      auto layout = validateArchiveMembers({{"f", "", false, false, false, 0644}});
      ASSERT_TRUE(layout.ok());
      // 12388 bytes in total. The extractor takes 4096 for the root, the line after next adds
      // 4096, and the file entry costs 4096 more, which leaves exactly 100 for content.
      archiveWorkspaceBudget budget{3 * 4096 + 100, 0};
      auto ex = newArchiveExtractor(root.path(), *layout, budget);
      ASSERT_TRUE(ex.ok());
      budget.usedBytes += 4096;  // room for the file entry and 100 bytes
      auto content = source.make(std::string(100 + extra, 'x'));
      auto s = ex->extractMember(layout->members[0], content.get());
      if (extra < 0) {
        // Only what was written is charged.
        ASSERT_TRUE(s.ok()) << s.error().text();
        EXPECT_EQ(root.Read("f"), std::string(99, 'x'));
        // 12388 - 3 * 4096 - 99 = 1, so the charge follows the bytes written and not the room that
        // was available.
        EXPECT_EQ(budget.remainingBytes(), 1);
      } else if (extra == 0) {
        ASSERT_TRUE(s.ok()) << s.error().text();
        EXPECT_EQ(root.Read("f"), std::string(100, 'x'));
        EXPECT_EQ(budget.remainingBytes(), 0);
        // With nothing left even a single byte is refused, and this message names the whole limit.
        EXPECT_EQ(budget.reserve(1).error().text(),
                  "archive conversion exceeds the 12388-byte temporary workspace limit; use a "
                  "smaller app artifact");
      } else {
        ASSERT_FALSE(s.ok());
        // Here the message names the 100 bytes that were left for the content, not the total of
        // 12388.
        EXPECT_EQ(s.error().text(),
                  "failed to extract archive file: archive content exceeds its remaining 100-byte "
                  "processing budget; "
                  "use a smaller app artifact");
      }
    }
  }
}

TEST(CleanupArchiveExtractionTest, RemovalFailures) {
  harness::TempDir dir("tamso-cleanup-");
  dir.Write("out.zip", "zip");
  // Stands in for the removal of the extraction directory, so its failure can be produced at will.
  auto failing = [](const std::string&) -> base::Status { return base::Error("busy"); };
  std::string path = dir.Path("out.zip");
  std::optional<base::Error> err = base::Error("boom");
  // After a failed conversion the removal error is added on a second line, the partial zip is
  // deleted and the output path is cleared, so the caller cannot pick up a stale name.
  cleanupArchiveExtraction(dir.Path("x"), path, err, failing);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "boom\nfailed to remove archive extraction directory: busy");
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(dir.Exists("out.zip"));

  std::string kept = dir.Path("kept.zip");
  std::optional<base::Error> none;
  // After a successful conversion the same removal failure is dropped: no error appears and the
  // output path stays, because the finished zip matters more than a directory left behind.
  cleanupArchiveExtraction(dir.Path("x"), kept, none, failing);
  EXPECT_FALSE(none);
  EXPECT_EQ(kept, dir.Path("kept.zip"));
}

}  // namespace
}  // namespace tamso::build
