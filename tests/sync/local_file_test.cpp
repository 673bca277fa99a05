// The file a pulled or pushed record goes to.
#include <gmock/gmock.h>

#include <fstream>

#include "sync_fixture.h"

namespace tamso::sync::testing {
namespace {

class LocalFileTest : public SyncFixture {};

TEST_F(LocalFileTest, TheAliasesOwnFileElseItsFileSafeName) {
  std::ofstream(path("Login Flow")) << "x: 1\n";
  std::ofstream(path("..")) << "x: 1\n";
  struct Case {
    std::string alias;
    std::string want;  // the file's alias
  } cases[] = {
      {"Login Flow", "Login Flow"},  // on disk: updated in place
      {"Checkout Flow", "checkout-flow"},
      {"../Checkout", "checkout"},  // never a path of its own
      {"..", "test-abcdef12"},      // nothing file-safe is left
      {"", "test-abcdef12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    LocalTestFile file = localTestWriteFile(dir_, c.alias, " ABCDEF12-3456 ");
    EXPECT_EQ(file.alias, c.want);
    EXPECT_EQ(file.path, path(c.want));
  }
}

}  // namespace
}  // namespace tamso::sync::testing
