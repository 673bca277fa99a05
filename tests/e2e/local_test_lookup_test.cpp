// A name looked up among the project's local test files: a file that is
// there but refused is named with the reason, and is not offered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kLookupConfig[] = "project:\n    id: 0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e\n";
constexpr size_t kMaxTestFileBytes = 1048576;

TEST(LocalTestLookup, ARefusedFileIsNamedWithItsReasonAndNotOffered) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree repo(kLookupConfig);
  repo.WriteTestFile("good", "test:\n    metadata:\n        name: Good\n");
  const std::string tests_dir = repo.Path(".tamso/tests");
  ASSERT_EQ(::mkfifo((tests_dir + "/pipe.yaml").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", tests_dir + "/zero.yaml");
  repo.WriteTestFile("huge", "# " + std::string(kMaxTestFileBytes, 'x') + "\n");
  repo.WriteTestFile("broken", "_meta:\n    remote_id: r\ntest: [\n");

  struct Case {
    std::string alias;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"pipe", "failed to read test file: " + tests_dir + "/pipe.yaml is not a regular file"},
           {"zero", "failed to read test file: " + tests_dir + "/zero.yaml is not a regular file"},
           {"huge", "failed to read test file: " + tests_dir + "/huge.yaml is larger than " +
                        std::to_string(kMaxTestFileBytes) + " bytes"},
           {"broken",
            "failed to parse test file: yaml: line 4, column 1: did not find expected node "
            "content"},
       }) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"test", "run", c.alias},
             {"test", "rename", c.alias, "Renamed"},
         }) {
      RunResult r = RunTamso({.args = args,
                              .env = {{"TAMSO_API_KEY", org.api_key}},
                              .service = &svc,
                              .cwd = repo.root(),
                              .timeout = std::chrono::milliseconds(60000)});
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(r.err, ContainsRegex("test '" + c.alias +
                                       "' not found\\. Available tests: \\[good\\] *\n"))
          << args[1] << " " << c.alias;
      EXPECT_THAT(r.err, HasSubstr("The local test file was refused: " + c.reason))
          << args[1] << " " << c.alias;
    }
  }
}

TEST(LocalTestLookup, AMissingFileIsNotCalledRefused) {
  FakeService svc;
  SampleOrganisation org = ServeSampleOrganisation(svc);
  TempWorktree repo(kLookupConfig);
  repo.WriteTestFile("good", "test:\n    metadata:\n        name: Good\n");
  RunResult r = RunTamso({.args = {"test", "run", "absent"},
                          .env = {{"TAMSO_API_KEY", org.api_key}},
                          .service = &svc,
                          .cwd = repo.root()});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(
      r.err, ContainsRegex("test 'absent' not found\\. Available tests: \\[good\\] *\n *\nHint: "));
  EXPECT_THAT(r.err, Not(HasSubstr("refused")));
}

}  // namespace
}  // namespace tamso::harness
