// The scripts a user and a contributor start with. scripts/tamso and
// scripts/demo-run build what they run when it is missing or out of date: one
// line says so before a build starts, on a terminal one more line counts its
// steps, and nothing of the build shows when nothing needs building.
// scripts/test builds and runs the named test programs alone. They run here
// from a copy of this clone's scripts over a small project whose presets build
// shell scripts in the places of the real programs, so a build takes a second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/run_tamso.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct LaunchScript {
  const char* name;  // scripts/<name>
  std::vector<std::string> args;
  const char* preset;
  const char* what;             // what its build line names
  const char* ran;              // a line of output that shows the program ran
  const char* label = nullptr;  // the case's name, when not the script's
};

void PrintTo(const LaunchScript& script, std::ostream* os) {
  *os << "scripts/" << script.name;
  for (const std::string& arg : script.args)
    *os << " " << arg;
}

const LaunchScript kLaunchScripts[] = {
    {"tamso", {"version"}, "release", "tamso", "tamso ran: version"},
    {"demo-run", {}, "demo", "the demo", "tamso ran: test run login-flow --no-open"},
    {"demo-run", {"--serve", "--log"}, "demo", "the demo", "stand-in ran: --log", "demorun_serve"},
};

// The build the small project plans.
struct BuildPlan {
  const char* name;
  bool globbed;  // its folders are globbed, as this tree's are: their re-check is always due
  int steps;
  int description_bytes;
};

void PrintTo(const BuildPlan& plan, std::ostream* os) {
  *os << plan.name;
}

const BuildPlan kBuildPlans[] = {
    {"GlobbedFolders", true, 3, 10},
    // A dry run writes far more than a pipe holds: a reader that stops at its
    // first line ends it with SIGPIPE.
    {"LargerThanAPipe", false, 64, 16 * 1024},
};

// `tamso` at the top of the tree, made from src/program.sh after the plan's
// steps, which src/library.sh feeds, and the demo's stand-in from
// src/stand-in.sh.
constexpr char kScratchCMakeLists[] = R"(cmake_minimum_required(VERSION 3.25)
project(launch_scratch NONE)
@GLOB@
string(REPEAT . @BYTES@ padding)
set(steps)
foreach(i RANGE 1 @STEPS@)
  add_custom_command(OUTPUT step${i} COMMAND ${CMAKE_COMMAND} -E touch step${i}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/library.sh COMMENT "step ${i} ${padding}")
  list(APPEND steps step${i})
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tamso
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/program.sh ${CMAKE_BINARY_DIR}/tamso
  DEPENDS ${CMAKE_SOURCE_DIR}/src/program.sh ${steps})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tests/support/tamso-stand-in
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/stand-in.sh
          ${CMAKE_BINARY_DIR}/tests/support/tamso-stand-in
  DEPENDS ${CMAKE_SOURCE_DIR}/src/stand-in.sh)
add_custom_target(program DEPENDS ${CMAKE_BINARY_DIR}/tamso)
add_custom_target(tamso-stand-in DEPENDS ${CMAKE_BINARY_DIR}/tests/support/tamso-stand-in)
)";

std::string ProjectCMakeLists(const BuildPlan& plan) {
  std::string text = kScratchCMakeLists;
  const std::pair<std::string, std::string> fills[] = {
      {"@GLOB@",
       plan.globbed ? "file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*)" : ""},
      {"@BYTES@", std::to_string(plan.description_bytes)},
      {"@STEPS@", std::to_string(plan.steps)},
  };
  for (const auto& [mark, value] : fills)
    text.replace(text.find(mark), mark.size(), value);
  return text;
}

constexpr char kScratchPresets[] = R"({
  "version": 6,
  "configurePresets": [
    {"name": "release", "generator": "Ninja", "binaryDir": "${sourceDir}/build/release"},
    {"name": "demo", "generator": "Ninja", "binaryDir": "${sourceDir}/build/demo"}
  ]
})";

constexpr char kScratchProgram[] = "#!/bin/sh\necho \"tamso ran: $*\"\n";
// It serves until stopped, unless given arguments (those of demo-run --serve).
constexpr char kScratchStandIn[] =
    "#!/bin/sh\n"
    "echo \"stand-in ran: $*\"\n"
    "echo '  export TAMSO_BACKEND_URL=http://127.0.0.1:9'\n"
    "echo '  export TAMSO_APP_URL=http://127.0.0.1:9'\n"
    "echo '  export TAMSO_API_KEY=stand-in-key'\n"
    "if [ $# -gt 0 ]; then exit 0; fi\n"
    "exec sleep 600\n";

// A clone of this one's scripts over a small project of its own.
TempDir ScratchClone(const std::string& presets, const std::string& cmake_lists) {
  TempDir clone("scripts-clone-");
  std::filesystem::copy(SourceDir() + "/scripts", clone.Path("scripts"),
                        std::filesystem::copy_options::recursive);
  clone.Write("CMakePresets.json", presets);
  clone.Write("CMakeLists.txt", cmake_lists);
  return clone;
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

class LaunchScriptTest : public ::testing::TestWithParam<std::tuple<LaunchScript, BuildPlan>> {
 protected:
  LaunchScriptTest() {
    clone_.Write("src/program.sh", kScratchProgram, 0755);
    clone_.Write("src/library.sh", "# what the steps are made from\n");
    clone_.Write("src/stand-in.sh", kScratchStandIn, 0755);
  }

  const LaunchScript& script() const { return std::get<0>(GetParam()); }
  const BuildPlan& plan() const { return std::get<1>(GetParam()); }
  std::string what() const { return script().what; }
  std::string built(const std::string& name) const {
    return clone_.Path(std::string("build/") + script().preset + "/" + name);
  }

  RunResult Run(bool terminal) const {
    return RunProgram(clone_.Path(std::string("scripts/") + script().name),
                      {.args = script().args,
                       .timeout = Scaled(std::chrono::minutes(2)),
                       .pty = terminal,
                       .cols = 100});
  }

  // Makes a source newer than what was built from it, whatever the file
  // system's time resolution.
  void ChangeSource(const std::string& name) const {
    namespace fs = std::filesystem;
    const fs::path source = clone_.Path("src/" + name);
    fs::last_write_time(source,
                        std::max(fs::last_write_time(source), fs::last_write_time(built("tamso"))) +
                            std::chrono::seconds(1));
  }
  // One step of the plan due.
  void ChangeProgramSource() const { ChangeSource("program.sh"); }
  // Every step of the plan due, as after a fresh checkout over older objects.
  void ChangeEverySource() const {
    for (const char* name : {"program.sh", "library.sh", "stand-in.sh"})
      ChangeSource(name);
  }

  TempDir clone_ = ScratchClone(kScratchPresets, ProjectCMakeLists(plan()));
};

TEST_P(LaunchScriptTest, SaysSoBeforeEachBuildAndNothingWhenBuilt) {
  const std::string first_build = "building " + what() + " for the first time (several minutes) …";
  const std::string rebuild = "building " + what() + ": rebuilding what changed …";
  const std::string most = "building " + what() + ": rebuilding most of it (several minutes) …";
  const std::string counter = "building " + what() + " [";

  RunResult first = Run(true);
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  const std::string shown = WithoutCarriageReturns(first.out);
  EXPECT_THAT(shown, HasSubstr(first_build + "\n")) << first.Describe();
  EXPECT_THAT(shown, HasSubstr(counter)) << first.Describe();
  EXPECT_THAT(shown, HasSubstr(script().ran)) << first.Describe();
  EXPECT_LT(shown.find(first_build), shown.find(counter)) << first.Describe();
  EXPECT_LT(shown.find(counter), shown.find(script().ran)) << first.Describe();

  // Built: only what the script itself prints.
  RunResult again = Run(true);
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_THAT(again.out, Not(HasSubstr("building"))) << again.Describe();
  EXPECT_THAT(again.out, Not(HasSubstr("ninja"))) << again.Describe();
  EXPECT_THAT(again.out, HasSubstr(script().ran)) << again.Describe();
  if (std::string(script().name) == "tamso") {
    EXPECT_EQ(WithoutCarriageReturns(again.out), "tamso ran: version\n") << again.Describe();
  }

  ChangeProgramSource();
  RunResult changed = Run(true);
  ASSERT_EQ(changed.exit_code, 0) << changed.Describe();
  EXPECT_THAT(WithoutCarriageReturns(changed.out), HasSubstr(rebuild + "\n")) << changed.Describe();
  EXPECT_THAT(changed.out, HasSubstr(counter)) << changed.Describe();
  EXPECT_THAT(changed.out, HasSubstr(script().ran)) << changed.Describe();

  // Off a terminal: the one line on standard error, the build's own output
  // held back, standard output the script's alone.
  ChangeProgramSource();
  RunResult piped = Run(false);
  ASSERT_EQ(piped.exit_code, 0) << piped.Describe();
  EXPECT_EQ(piped.err, rebuild + "\n") << piped.Describe();
  EXPECT_THAT(piped.out, HasSubstr(script().ran)) << piped.Describe();
  EXPECT_THAT(piped.out, Not(HasSubstr("building"))) << piped.Describe();

  // With most of the plan due, the line says it takes a while, on a terminal
  // and off one.
  ChangeEverySource();
  RunResult most_due = Run(true);
  ASSERT_EQ(most_due.exit_code, 0) << most_due.Describe();
  EXPECT_THAT(WithoutCarriageReturns(most_due.out), HasSubstr(most + "\n")) << most_due.Describe();
  EXPECT_THAT(most_due.out, Not(HasSubstr("rebuilding what changed"))) << most_due.Describe();
  EXPECT_THAT(most_due.out, HasSubstr(counter)) << most_due.Describe();
  ChangeEverySource();
  RunResult most_piped = Run(false);
  ASSERT_EQ(most_piped.exit_code, 0) << most_piped.Describe();
  EXPECT_EQ(most_piped.err, most + "\n") << most_piped.Describe();
}

TEST_P(LaunchScriptTest, AFailedBuildShowsWhyAndRunsNothing) {
  ASSERT_EQ(Run(false).exit_code, 0);
  std::filesystem::remove(clone_.Path("src/program.sh"));
  for (bool terminal : {false, true}) {
    RunResult r = Run(terminal);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(terminal ? r.out : r.err, HasSubstr("src/program.sh")) << r.Describe();
    EXPECT_THAT(r.out, Not(HasSubstr("tamso ran:"))) << r.Describe();
    EXPECT_THAT(r.out, Not(HasSubstr(script().ran))) << r.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, LaunchScriptTest,
                         ::testing::Combine(::testing::ValuesIn(kLaunchScripts),
                                            ::testing::ValuesIn(kBuildPlans)),
                         [](const ::testing::TestParamInfo<LaunchScriptTest::ParamType>& info) {
                           const LaunchScript& script = std::get<0>(info.param);
                           std::string name = script.label ? script.label : script.name;
                           std::erase(name, '-');
                           return name + "_" + std::get<1>(info.param).name;
                         });

// Two test programs, each a script whose one test prints its name; each
// test carries its program's name as a label, as tamso_test gives it.
constexpr char kTestTreePresets[] = R"({
  "version": 6,
  "configurePresets": [
    {"name": "test", "generator": "Ninja", "binaryDir": "${sourceDir}/build/test"}
  ]
})";

constexpr char kTestTreeCMakeLists[] = R"(cmake_minimum_required(VERSION 3.25)
project(test_scratch NONE)
enable_testing()
foreach(program first_test second_test)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${program}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/src/case.sh ${CMAKE_BINARY_DIR}/bin/${program}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/case.sh)
  add_custom_target(${program} ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/${program})
  add_test(NAME ${program}.Case COMMAND ${CMAKE_BINARY_DIR}/bin/${program})
  set_tests_properties(${program}.Case PROPERTIES LABELS "unit;${program}")
endforeach()
)";

struct TestScriptCase {
  std::vector<std::string> args;
  std::vector<std::string> built;
  std::vector<std::string> not_built;
  std::vector<std::string> ran;
  std::vector<std::string> not_ran;
};

TEST(TestScript, BuildsAndRunsTheNamedProgramsAlone) {
  const TestScriptCase cases[] = {
      {{"first_test"}, {"first_test"}, {"second_test"}, {"first_test.Case"}, {"second_test.Case"}},
      {{"first_test", "second_test"},
       {"first_test", "second_test"},
       {},
       {"first_test.Case", "second_test.Case"},
       {}},
      // Arguments after the names go to CTest.
      {{"second_test", "-R", "Case"},
       {"second_test"},
       {"first_test"},
       {"second_test.Case"},
       {"first_test.Case"}},
      // Without a name: the whole tree, and CTest's filter.
      {{"-R", "first"},
       {"first_test", "second_test"},
       {},
       {"first_test.Case"},
       {"second_test.Case"}},
      {{}, {"first_test", "second_test"}, {}, {"first_test.Case", "second_test.Case"}, {}},
  };
  for (const auto& c : cases) {
    TempDir clone = ScratchClone(kTestTreePresets, kTestTreeCMakeLists);
    clone.Write("src/case.sh", "#!/bin/sh\necho \"case of $0\"\n", 0755);
    std::string line = "scripts/test";
    for (const auto& a : c.args)
      line += " " + a;
    RunResult r = RunProgram(clone.Path("scripts/test"),
                             {.args = c.args, .timeout = Scaled(std::chrono::minutes(2))});
    EXPECT_EQ(r.exit_code, 0) << line << "\n" << r.Describe();
    for (const auto& program : c.built)
      EXPECT_TRUE(clone.Exists("build/test/bin/" + program)) << line << ": " << program;
    for (const auto& program : c.not_built)
      EXPECT_FALSE(clone.Exists("build/test/bin/" + program)) << line << ": " << program;
    for (const auto& test : c.ran)
      EXPECT_THAT(r.out, HasSubstr(test + " ")) << line << "\n" << r.Describe();
    for (const auto& test : c.not_ran)
      EXPECT_THAT(r.out, Not(HasSubstr(test + " "))) << line << "\n" << r.Describe();
  }
}

TEST(TestScript, AnUnknownProgramFailsAndRunsNothing) {
  TempDir clone = ScratchClone(kTestTreePresets, kTestTreeCMakeLists);
  clone.Write("src/case.sh", "#!/bin/sh\necho case\n", 0755);
  RunResult r = RunProgram(clone.Path("scripts/test"),
                           {.args = {"no_such_test"}, .timeout = Scaled(std::chrono::minutes(2))});
  EXPECT_NE(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out + r.err, HasSubstr("no_such_test")) << r.Describe();
  EXPECT_THAT(r.out, Not(HasSubstr(".Case "))) << r.Describe();
}

// In this tree: every case of a test program carries the program's name as a
// label, which is what scripts/test selects by.
TEST(TestScript, EachTestProgramsCasesCarryItsName) {
  RunResult r = RunProgram("ctest", {.args = {"--test-dir", BinaryDir(), "--show-only=json-v1"}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  const nlohmann::json listing = nlohmann::json::parse(r.out);
  const std::string programs = BinaryDir() + "/tests/";
  int checked = 0;
  for (const auto& test : listing.at("tests")) {
    if (!test.contains("command") || test.at("command").empty()) continue;
    const std::string command = test.at("command").at(0).get<std::string>();
    const std::string program = std::filesystem::path(command).filename().string();
    if (command.rfind(programs, 0) != 0 || !program.ends_with("_test")) continue;
    std::vector<std::string> labels;
    for (const auto& property : test.value("properties", nlohmann::json::array()))
      if (property.at("name") == "LABELS") labels = property.at("value");
    EXPECT_THAT(labels, ::testing::Contains(program)) << test.at("name");
    ++checked;
  }
  // This program is built: its own cases at least were checked.
  EXPECT_GT(checked, 0) << r.out.substr(0, 2000);
}

}  // namespace
}  // namespace tamso::harness
