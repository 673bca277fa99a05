#include "build/archive_safety.h"

#include <gtest/gtest.h>

#include "build/archive_fixture.h"
#include "build/archive_repacking.h"

namespace tamso::build {
namespace {

using testing::RunPython;
using testing::ScopedTmpdir;

// Writes one hostile archive: argv[1] names the case, argv[2] the output.
constexpr const char* kMaker = R"PY(
import io, stat, sys, tarfile, zipfile
case, out = sys.argv[1], sys.argv[2]
PLIST = b'<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>x</string></dict></plist>'

def tar(members, fmt=tarfile.GNU_FORMAT, pax=None):
    with tarfile.open(out, 'w:gz', format=fmt, pax_headers=pax or {}) as t:
        for m in members:
            kind, name = m[0], m[1]
            ti = tarfile.TarInfo(name)
            data = b''
            if kind == 'file':
                data = m[2] if len(m) > 2 else b'x'
            elif kind == 'dir':
                ti.type = tarfile.DIRTYPE
            elif kind == 'sym':
                ti.type, ti.linkname = tarfile.SYMTYPE, m[2]
            elif kind == 'hard':
                ti.type, ti.linkname = tarfile.LNKTYPE, m[2]
            elif kind == 'fifo':
                ti.type = tarfile.FIFOTYPE
            elif kind == 'chr':
                ti.type = tarfile.CHRTYPE
            ti.size = len(data)
            t.addfile(ti, io.BytesIO(data) if data else None)

def zipf(members, system=3):
    with zipfile.ZipFile(out, 'w') as z:
        for m in members:
            kind, name = m[0], m[1]
            zi = zipfile.ZipInfo(name)
            zi.create_system = system
            if kind == 'file':
                zi.external_attr = (stat.S_IFREG | 0o644) << 16 if system == 3 else 0
                z.writestr(zi, m[2] if len(m) > 2 else b'x')
            elif kind == 'chr':
                zi.external_attr = (stat.S_IFCHR | 0o644) << 16
                z.writestr(zi, b'')
            elif kind == 'sym':
                zi.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(zi, m[2])
            elif kind == 'dosdir':
                zi.external_attr = 0x10
                z.writestr(zi, b'')

app = [('dir', 'Payload/'), ('file', 'Payload/A.app/Info.plist', PLIST)]
cases = {
    'tar_escape': lambda: tar(app + [('file', '../evil')]),
    'tar_escape_inner': lambda: tar(app + [('file', 'a/../../evil')]),
    'tar_absolute': lambda: tar(app + [('file', '/etc/evil')]),
    'tar_drive': lambda: tar(app + [('file', 'C:evil')]),
    'tar_nfc_nfd': lambda: tar(app + [('file', 'Payload/A.app/caf\u00e9'), ('file', 'Payload/A.app/cafe\u0301')]),
    'tar_case': lambda: tar(app + [('file', 'Payload/A.app/X'), ('file', 'payload/a.app/x')]),
    'tar_cycle': lambda: tar(app + [('sym', 'l', 'l')]),
    'tar_chain_cycle': lambda: tar(app + [('sym', 'a', 'b'), ('sym', 'b', 'a')]),
    'tar_link_escape': lambda: tar(app + [('sym', 'Payload/l', '../../x')]),
    'tar_link_through_link': lambda: tar(app + [('dir', 'a/'), ('sym', 'a/l', '..'), ('sym', 'm', 'a/l/../x')]),
    'tar_link_parent_aliased': lambda: tar(app + [('dir', 'd/'), ('sym', 'l', 'd'), ('sym', 'l/m', 'x')]),
    'tar_fifo': lambda: tar(app + [('fifo', 'Payload/A.app/pipe')]),
    'tar_device': lambda: tar(app + [('chr', 'Payload/A.app/tty')]),
    'tar_pax_global': lambda: tar(app, fmt=tarfile.PAX_FORMAT, pax={'comment': 'hi'}),
    'tar_file_parent': lambda: tar(app + [('file', 'Payload/f'), ('file', 'Payload/f/g')]),
    'tar_resolved_dup': lambda: tar(app + [('dir', 'd/'), ('sym', 'l', 'd'), ('file', 'd/f'), ('file', 'l/f')]),
    'tar_hardlink_missing': lambda: tar(app + [('hard', 'Payload/A.app/h', 'nowhere')]),
    'tar_hardlink_dir': lambda: tar(app + [('hard', 'Payload/A.app/h', 'Payload')]),
    'tar_too_many': lambda: tar([('file', 'f%d' % i, b'') for i in range(100001)]),
    'tar_root_file': lambda: tar(app + [('file', 'a/..')]),
    'tar_target_long': lambda: tar(app + [('sym', 'Payload/l', 'x' * 4097)], fmt=tarfile.PAX_FORMAT),
    'tar_target_absolute': lambda: tar(app + [('sym', 'Payload/l', '/etc/passwd')]),
    'zip_escape': lambda: zipf(app + [('file', '../evil')]),
    'zip_device': lambda: zipf(app + [('chr', 'Payload/A.app/tty')]),
    'zip_link_escape': lambda: zipf(app + [('sym', 'Payload/A.app/l', '../../../etc')]),
    'zip_too_many': lambda: zipf([('file', 'f%d' % i, b'') for i in range(100001)]),
    'msdos_backslash_escape': lambda: zipf([('dosdir', 'Payload/'), ('file', 'Payload\\A.app\\Info.plist', PLIST), ('file', '..\\evil')], system=0),
    'msdos_case_dup': lambda: zipf([('file', 'Payload\\A.app\\Info.plist', PLIST), ('file', 'PAYLOAD/a.APP/info.plist', PLIST)], system=0),
}
cases[case]()
)PY";

struct HostileCase {
  const char* name;
  std::string message;
};

// The case's name in GoogleTest's messages, in place of its raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kStage = "failed to stage and validate tar archive: ";

class HostileArchiveTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveTest, FailsWithItsMessageAndLeavesNothing) {
  const auto& c = GetParam();
  harness::TempDir src("tamso-archive-src-");
  const std::string archive = src.Path("input.tgz");
  RunPython(kMaker, {c.name, archive});
  ScopedTmpdir tmp;
  auto r = ExtractAppFromArchive(archive);
  ASSERT_FALSE(r.ok()) << *r;
  EXPECT_EQ(r.error().text(), c.message);
  EXPECT_TRUE(tmp.Leftovers().empty()) << ::testing::PrintToString(tmp.Leftovers());
}

INSTANTIATE_TEST_SUITE_P(
    Archives, HostileArchiveTest,
    ::testing::Values(
        HostileCase{"tar_escape",
                    (kStage + "unsafe archive entry \"../evil\": archive path escapes extraction "
                              "directory")},
        HostileCase{
            "tar_escape_inner",
            (kStage + "unsafe archive entry \"a/../../evil\": archive path escapes extraction "
                      "directory")},
        HostileCase{"tar_absolute",
                    (kStage + "unsafe archive entry \"/etc/evil\": archive path must be "
                              "relative and nonempty")},
        HostileCase{"tar_drive",
                    (kStage + "unsafe archive entry \"C:evil\": archive path must be relative "
                              "and nonempty")},
        HostileCase{"tar_nfc_nfd",
                    (kStage + "unsafe archive entry \"Payload/A.app/cafe\u0301\": duplicate "
                              "normalized member path")},
        HostileCase{"tar_case",
                    (kStage + "unsafe archive entry \"payload/a.app/x\": duplicate normalized "
                              "member path")},
        HostileCase{"tar_cycle",
                    (kStage + "unsafe archive entry \"l\": archive link chain is cyclic or "
                              "exceeds expansion limit")},
        HostileCase{"tar_chain_cycle",
                    (kStage + "unsafe archive entry \"a\": archive link chain is cyclic "
                              "or exceeds expansion limit")},
        HostileCase{"tar_link_escape",
                    (kStage + "unsafe archive entry \"Payload/l\": archive path escapes "
                              "extraction directory")},
        HostileCase{"tar_link_through_link",
                    (kStage + "unsafe archive entry \"m\": archive path escapes "
                              "extraction directory")},
        HostileCase{"tar_link_parent_aliased",
                    (kStage + "unsafe archive link \"l/m\": link parent is aliased")},
        HostileCase{"tar_fifo",
                    (kStage + "unsafe archive entry \"Payload/A.app/pipe\": unsupported "
                              "filesystem entry")},
        HostileCase{"tar_device",
                    (kStage + "unsafe archive entry \"Payload/A.app/tty\": unsupported "
                              "filesystem entry")},
        HostileCase{"tar_pax_global",
                    (kStage + "unsafe archive entry \"././@PaxHeader\": unsupported "
                              "filesystem entry")},
        HostileCase{"tar_file_parent",
                    (kStage + "unsafe archive entry \"payload/f/g\": file used as a "
                              "parent directory")},
        HostileCase{"tar_resolved_dup",
                    (kStage + "unsafe archive entry \"l/f\": duplicate resolved member path")},
        HostileCase{"tar_hardlink_missing",
                    "failed to extract temporary tar: archive hardlink "
                    "\"Payload/A.app/h\" must resolve to a regular file"},
        HostileCase{"tar_hardlink_dir",
                    "failed to extract temporary tar: archive hardlink \"Payload/A.app/h\" "
                    "must resolve to a regular file"},
        HostileCase{"tar_too_many", (kStage + "unsafe archive: member count exceeds 100000")},
        HostileCase{"tar_root_file",
                    (kStage + "unsafe archive entry \"a/..\": only directories may name "
                              "the extraction root")},
        HostileCase{"tar_target_long",
                    (kStage + "unsafe archive link \"Payload/l\": target exceeds size limit")},
        HostileCase{"tar_target_absolute",
                    (kStage + "unsafe archive link \"Payload/l\": archive path must "
                              "be relative and nonempty")},
        HostileCase{"zip_escape",
                    "unsafe archive entry \"../evil\": archive path escapes extraction directory"},
        HostileCase{"zip_device",
                    "unsafe archive entry \"Payload/A.app/tty\": unsupported filesystem entry"},
        HostileCase{
            "zip_link_escape",
            "unsafe archive entry \"Payload/A.app/l\": archive path escapes extraction directory"},
        HostileCase{"zip_too_many", "unsafe archive: member count exceeds 100000"},
        HostileCase{"msdos_backslash_escape",
                    "unsafe archive entry \"../evil\": archive path escapes extraction directory"},
        HostileCase{
            "msdos_case_dup",
            "unsafe archive entry \"PAYLOAD/a.APP/info.plist\": duplicate normalized member path"}),
    [](const auto& info) { return std::string(info.param.name); });

// Member lists checked directly: what passes, and the message of what fails.
struct MemberCase {
  const char* label;
  std::vector<archiveMember> members;
  std::string message;  // empty: accepted
};

archiveMember File(std::string name, FileMode mode = 0644) {
  return {std::move(name), "", false, false, false, mode};
}
archiveMember Dir(std::string name) {
  return {std::move(name), "", false, false, true, platform::archive::kModeDir | 0755};
}
archiveMember Sym(std::string name, std::string target) {
  return {std::move(name),
          std::move(target),
          true,
          false,
          false,
          platform::archive::kModeSymlink | 0777};
}
archiveMember Hard(std::string name, std::string target) {
  return {std::move(name), std::move(target), true, true, false, 0644};
}

TEST(ValidateArchiveMembersTest, Table) {
  const std::vector<MemberCase> cases = {
      {"parent of root as dir", {Dir("a/..")}, ""},
      {"parent of root as file",
       {File("a/..")},
       "unsafe archive entry \"a/..\": only directories may name the extraction root"},
      {"two root directories",
       {Dir("."), Dir("./")},
       "unsafe archive entry \"./\": duplicate normalized member path"},
      {"nul in name",
       {File(std::string("a\0b", 3))},
       "unsafe archive entry \"a\\x00b\": archive path must be relative and nonempty"},
      {"leading backslash",
       {File(normalizedArchivePath("\\x"))},
       "unsafe archive entry \"/x\": archive path must be relative and nonempty"},
      {"empty name",
       {File("")},
       "unsafe archive entry \"\": archive path must be relative and nonempty"},
      {"link to itself",
       {Sym("l", "l")},
       "unsafe archive entry \"l\": archive link chain is cyclic or exceeds expansion limit"},
      {"link one level up escapes",
       {Dir("a"), Sym("a/l", "../../x")},
       "unsafe archive entry \"a/l\": archive path escapes extraction directory"},
      {"link one level up stays", {Dir("a"), Sym("a/l", "../x")}, ""},
      {"file through linked dir", {Dir("d"), Sym("l", "d"), File("l/f")}, ""},
      {"link below a link",
       {Dir("d"), Sym("l", "d"), Sym("l/m", "x")},
       "unsafe archive link \"l/m\": link parent is aliased"},
      {"hard link to a missing member", {Hard("h", "missing")}, ""},
      {"target of 4096 bytes", {Sym("l", std::string(4096, 'x'))}, ""},
      {"target of 4097 bytes",
       {Sym("l", std::string(4097, 'x'))},
       "unsafe archive link \"l\": target exceeds size limit"},
      {"empty target",
       {Sym("l", "")},
       "unsafe archive link \"l\": archive path must be relative and nonempty"},
      {"absolute target",
       {Sym("l", "/etc")},
       "unsafe archive link \"l\": archive path must be relative and nonempty"},
      {"file as parent",
       {File("a"), File("a/b")},
       "unsafe archive entry \"a/b\": file used as a parent directory"},
      {"link as parent", {Sym("l", "x"), File("x/f")}, ""},
      {"sharp s folds to ss",
       {File("stra\u00dfe"), File("STRASSE")},
       "unsafe archive entry \"STRASSE\": duplicate normalized member path"},
      {"decomposed and precomposed",
       {File("\u00c5"), File("a\u030a")},
       "unsafe archive entry \"a\u030a\": duplicate normalized member path"},
  };
  for (const auto& c : cases) {
    auto r = validateArchiveMembers(c.members);
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << c.label << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << c.label;
      EXPECT_EQ(r.error().text(), c.message) << c.label;
    }
  }
}

TEST(ValidateArchiveMembersTest, HundredThousandMembersPass) {
  std::vector<archiveMember> members;
  for (int i = 0; i < 100000; ++i)
    members.push_back(File("d" + std::to_string(i % 100) + "/f" + std::to_string(i)));
  EXPECT_TRUE(validateArchiveMembers(std::move(members)).ok());
}

TEST(ResolveArchiveMemberTest, FollowsLinksFromTheirDirectoryOrTheRoot) {
  archiveLinks links;
  links[archivePathKey("a/l")] = Sym("a/l", "../x");
  links[archivePathKey("l")] = Sym("l", "d");
  links[archivePathKey("h")] = Hard("h", "d/f");
  EXPECT_EQ(*resolveArchiveMember("a/l", &links), "x");
  EXPECT_EQ(*resolveArchiveMember("l/f", &links), "d/f");
  EXPECT_EQ(*resolveArchiveMember("A/L", &links), "x");  // keys fold case
  EXPECT_EQ(*resolveArchiveMember("h", &links), "d/f");
  EXPECT_EQ(*resolveArchiveMember("a/..", nullptr), "");
  EXPECT_EQ(resolveArchiveMember("a/../..", nullptr).error().text(),
            "archive path escapes extraction directory");
}

}  // namespace
}  // namespace tamso::build
