/*
 * Opens shared libraries at run time and binds functions from them, with the system's zlib as the
 * real example. The LibraryTest cases use Library directly and check the error text and its
 * LoadError payload. The LoadOnceTest cases go through LoadOnce with small tables and binder
 * functions that count their runs. Those counters are globals compared with exact values, so a
 * table type shared with a further test could upset the counts.
 */
#include "platform/dynlib/dynlib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/temp_dirs.h"

namespace tamso::platform::dynlib {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// zlib: installed wherever the program runs; this test does not link it.
constexpr const char* kZlib = "libz.so.1";

TEST(LibraryTest, OpenFailsNamingTheLibraryAndWhatItIsNeededFor) {
  harness::TempDir folder("tamso-dynlib-");
  const std::string junk = folder.Write("libjunk.so.1", "not a shared object\n");
  struct Case {
    std::string name;
    std::string reason;  // part of the dynamic loader's words
  };
  // One name matches no library. The other is a real file whose 20 bytes are fewer than an ELF
  // header, so the loader complains of its length.
  const Case cases[] = {
      {"libtamso-no-such-library.so.9", "cannot open shared object file"},
      {junk, "file too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto library = Library::Open(c.name.c_str(), "testing");
    ASSERT_FALSE(library.ok());
    EXPECT_THAT(library.error().text(),
                StartsWith("cannot load " + c.name + " (needed for testing): "));
    EXPECT_THAT(library.error().text(), HasSubstr(c.reason));
    const LoadError* payload = base::As<LoadError>(library.error());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->library, c.name);
    EXPECT_EQ(payload->needed_for, "testing");
  }
}

TEST(LibraryTest, FindsFunctionsAndNamesAMissingOne) {
  auto library = Library::Open(kZlib, "checksums");
  ASSERT_TRUE(library.ok()) << library.error().text();
  // The operand of decltype is not evaluated, so the exact type comes from zlib.h without a
  // link-time reference to the function.
  decltype(&::adler32) checksum = nullptr;
  ASSERT_TRUE(library->Bind(checksum, "adler32").ok());
  EXPECT_EQ(checksum(1, reinterpret_cast<const Bytef*>("Wikipedia"), 9), 0x11E60398u);

  void (*missing)() = nullptr;
  auto bound = library->Bind(missing, "tamso_no_such_function");
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(
      bound.error().text(),
      "cannot load libz.so.1 (needed for checksums): it lacks the function tamso_no_such_function");
  EXPECT_NE(base::As<LoadError>(bound.error()), nullptr);
  // A failed Bind leaves the pointer as it was, here null.
  EXPECT_EQ(missing, nullptr);
}

// Tables of the shapes a package declares; each type is loaded once.
#define ZLIB_FUNCTIONS(X) X(zlibVersion) X(adler32)
// One list of names yields both the members here and the binding in BindZlib, so the two cannot
// drift apart.
struct ZlibTable {
  ZLIB_FUNCTIONS(TAMSO_DYNLIB_MEMBER)
};
int zlib_binds = 0;
base::Status BindZlib(const Library& library, ZlibTable& table) {
  ++zlib_binds;
  ZLIB_FUNCTIONS(TAMSO_DYNLIB_BIND)
  return base::Ok();
}

// The first member exists in zlib and the second does not, so binding stops with the table half
// filled.
struct LackingTable {
  decltype(&::adler32) adler32 = nullptr;
  void (*tamso_no_such_function)() = nullptr;
};
int lacking_binds = 0;
base::Status BindLacking(const Library& library, LackingTable& table) {
  ++lacking_binds;
  TAMSO_TRY(library.Bind(table.adler32, "adler32"));
  TAMSO_TRY(library.Bind(table.tamso_no_such_function, "tamso_no_such_function"));
  return base::Ok();
}

struct AbsentTable {
  void (*f)() = nullptr;
};
int absent_binds = 0;
base::Status BindAbsent(const Library&, AbsentTable&) {
  ++absent_binds;
  return base::Ok();
}

TEST(LoadOnceTest, BindsOnceAndKeepsTheTable) {
  auto first = LoadOnce<ZlibTable>(kZlib, "checksums", BindZlib);
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto second = LoadOnce<ZlibTable>(kZlib, "checksums", BindZlib);
  ASSERT_TRUE(second.ok());
  // Equal pointers mean that both callers share one table.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(zlib_binds, 1);
  EXPECT_THAT((*first)->zlibVersion(), StartsWith("1."));
  EXPECT_EQ((*first)->adler32(1, reinterpret_cast<const Bytef*>("Wikipedia"), 9), 0x11E60398u);
}

TEST(LoadOnceTest, FailuresAreKeptAndNoHalfBoundTableIsHandedOut) {
  // The second round must get the same errors from the stored result: lacking_binds stays at 1
  // over both.
  for (int i = 0; i < 2; ++i) {
    auto lacking = LoadOnce<LackingTable>(kZlib, "checksums", BindLacking);
    ASSERT_FALSE(lacking.ok());
    EXPECT_EQ(lacking.error().text(),
              "cannot load libz.so.1 (needed for checksums): it lacks the function "
              "tamso_no_such_function");

    auto absent = LoadOnce<AbsentTable>("libtamso-no-such-library.so.9", "nothing", BindAbsent);
    ASSERT_FALSE(absent.ok());
    EXPECT_THAT(absent.error().text(),
                StartsWith("cannot load libtamso-no-such-library.so.9 (needed for nothing): "));
  }
  EXPECT_EQ(lacking_binds, 1);
  EXPECT_EQ(absent_binds, 0) << "no binder runs without the library";
}

}  // namespace
}  // namespace tamso::platform::dynlib
