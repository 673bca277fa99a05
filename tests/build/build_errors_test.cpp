// Compiler diagnostics pulled from build output.
#include "build/build_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/codec.h"

namespace tamso::build {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(BuildErrorsTest, XcodeDiagnosticsInOutputOrder) {
  std::string output =
      "CompileSwift normal arm64\r\n"
      "/src/App/View.swift:12:5: error: cannot find 'x' in scope\r\n"
      "  /src/App/Model.swift:3:1:  warning:  unused variable 'y'  \n"
      "/src/App/View.swift:12:5: error: cannot find 'x' in scope\n"
      "C:/weird:path/file.m:7:9: note: see here\n"
      "/src/App/View.swift:12: error: no column\n"
      "/src/App/View.swift:1:2: fatal: unknown severity";
  EXPECT_THAT(
      ParseXcodeBuildErrors(output),
      ElementsAre(BuildError{"/src/App/View.swift", 12, 5, "error", "cannot find 'x' in scope"},
                  BuildError{"/src/App/Model.swift", 3, 1, "warning", "unused variable 'y'"},
                  BuildError{"/src/App/View.swift", 12, 5, "error", "cannot find 'x' in scope"},
                  BuildError{"C:/weird:path/file.m", 7, 9, "note", "see here"}));
}

TEST(BuildErrorsTest, KotlinCompilerErrors) {
  std::string output =
      "> Task :app:compileDebugKotlin FAILED\n"
      "e: file:///src/app/Main.kt:7:3 Unresolved reference: foo\n"
      "w: file:///src/app/Main.kt:9:1 Deprecated\n"
      "e: /src/app/NoScheme.kt:1:1 missing scheme\n";
  EXPECT_THAT(
      ParseGradleBuildErrors(output),
      ElementsAre(BuildError{"/src/app/Main.kt", 7, 3, "error", "Unresolved reference: foo"}));
}

TEST(BuildErrorsTest, NothingFound) {
  EXPECT_THAT(ParseXcodeBuildErrors("BUILD SUCCEEDED\n"), IsEmpty());
  EXPECT_THAT(ParseGradleBuildErrors(""), IsEmpty());
  // A line number that does not fit is kept as 0.
  auto huge = ParseXcodeBuildErrors("/a.c:99999999999999999999:1: error: x");
  // Must be an ASSERT, because indexing an empty result on the next line would be undefined
  // behaviour.
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0].Line, 0);
}

TEST(BuildErrorsTest, StatusFileKeys) {
  // The comparison is on the whole text, so it fixes key order as well as the lower-case key
  // names.
  EXPECT_EQ(*base::json::Encode(BuildError{"/a.swift", 1, 2, "error", "m"}),
            R"({"file":"/a.swift","line":1,"column":2,"severity":"error","message":"m"})");
}

}  // namespace
}  // namespace tamso::build
