// Which build output lines are shown, and how they are shortened.
#include "build/output_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build/runner.h"

namespace tamso::build {
namespace {

struct FilterCase {
  std::string line;
  std::optional<std::string> shown;
};

TEST(FilterBuildOutputLineTest, ShownHiddenAndShortened) {
  const FilterCase cases[] = {
      {"  SwiftCompile normal arm64 /src/App/View.swift (in target 'App' from project 'App')",
       "Compiling View.swift"},
      {"CompileC /b/x.o /src/lib/util.mm normal arm64 objective-c++", "Compiling util.mm"},
      {"CompileC normal arm64 no-path-here.c", "CompileC normal arm64 no-path-here.c"},
      {"SwiftCompile normal arm64 Compiling\\ View.swift",
       "SwiftCompile normal arm64 Compiling\\ View.swift"},
      {"Ld /build/App.app/App normal (in target 'App' from project 'App')", "Linking App"},
      {"Ld /build/App.app/App normal", "Ld /build/App.app/App normal"},
      {"CodeSign /build/Debug-iphonesimulator/App.app", "Signing App.app"},
      {"CodeSign /build/Debug-iphonesimulator/App.app/ (in target 'App')", "Signing App.app"},
      {"SwiftEmitModule normal arm64", "Emitting module"},
      {"SwiftEmitModule normal arm64 (in target 'Core' from project 'App')",
       "Emitting module Core"},
      {"\t** BUILD SUCCEEDED **", "** BUILD SUCCEEDED **"},
      {"> Task :app:assembleDebug", "> Task :app:assembleDebug"},
      {"BUILD SUCCESSFUL in 12s", "BUILD SUCCESSFUL in 12s"},
      {"Building app...", "Building app..."},
      {"/src/a.swift:1:2: error: nope", "/src/a.swift:1:2: error: nope"},
      {"ld: warning: dup symbol", "ld: warning: dup symbol"},
      {"[expo] Creating Build artifacts", "[expo] Creating Build artifacts"},
      {"Analyzing dependencies for pod install", "Analyzing dependencies for pod install"},
      {"Running expo prebuild now", "Running expo prebuild now"},
      {"Ld", std::nullopt},  // the prefix needs its blank
      {"xcodebuild: WARNING: Using the first of multiple matching destinations", std::nullopt},
      {"Build settings from command line:", std::nullopt},
      {"    SDKROOT = iphonesimulator18.0", std::nullopt},
      {"{ platform:iOS Simulator, id:ABC }", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"note: Using codesigning identity", std::nullopt},
      {"Warning: capitalised", std::nullopt},
      {"some progress 42%", std::nullopt},
  };
  for (const FilterCase& c : cases)
    EXPECT_EQ(FilterBuildOutputLine(c.line), c.shown) << c.line;
}

TEST(FilterBuildOutputLineTest, ShortFormHelpers) {
  EXPECT_EQ(extractTarget("x (in target 'App' from"), "App");
  EXPECT_EQ(extractTarget("x (in target 'App"), "");
  EXPECT_EQ(extractTarget("x in target App"), "");
  EXPECT_EQ(extractFilenameFromCompileLine("SwiftCompile a/b.h /x/y.cpp"), "y.cpp");
  EXPECT_EQ(extractFilenameFromCompileLine("SwiftCompile y.cpp"), "");
  EXPECT_EQ(extractLastPathComponent("/a/b/"), "b");
}

}  // namespace
}  // namespace tamso::build
