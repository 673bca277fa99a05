// The program's failures in its own words: which flag and what it takes,
// where a test file has the wrong shape, why a named test cannot be pushed,
// a hint said once, the shells completion knows, and a long error page cut
// between words with the cut marked. The words of other runtimes (Go's
// strconv and YAML decoder, internal type names) never show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kOwnWordsConfig[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";

class OwnWordsTest : public TamsoTest {
 protected:
  OwnWordsTest() : org_(ServeSampleOrganisation(svc_)), wt_(kOwnWordsConfig) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }
  SampleOrganisation org_;
  TempWorktree wt_;
};

TEST_F(OwnWordsTest, FailuresSayWhatWentWrongInTheProgramsWords) {
  // An error page whose text a byte budget alone would cut inside "Server".
  std::string page = "<html><body><p>500 ";
  for (int i = 0; i < 30; ++i)
    page += "Internal Server Error ";
  page += "</p></body></html>";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<void()> setup;
    std::vector<std::string> said;  // each in standard error
    std::vector<std::string> once;  // each exactly once
  };
  const std::vector<Case> cases = {
      {"whole-number flag",
       {"test", "run", "login", "--timeout", "abc"},
       nullptr,
       {"Error: invalid argument \"abc\" for \"-t, --timeout\" flag: it takes a whole number\n"}},
      {"number flag",
       {"device", "pinch", "--scale", "big"},
       nullptr,
       {"Error: invalid argument \"big\" for \"--scale\" flag: it takes a number\n"}},
      {"duration flag",
       {"explore", "run", "--max-duration", "30"},
       nullptr,
       {"Error: invalid argument \"30\" for \"--max-duration\" flag: it takes a duration such as "
        "30s, 5m or 1h30m\n"}},
      {"true-or-false flag",
       {"test", "list", "--json=maybe"},
       nullptr,
       {"Error: invalid argument \"maybe\" for \"--json\" flag: it takes true or false\n"}},
      {"a test file of the wrong shape, pushed by name",
       {"test", "push", "login"},
       [&] { wt_.WriteTestFile("login", "test:\n    blocks: {a: 1}\n"); },
       {"Error: the file of test login (login.yaml) could not be read: failed to parse test file: "
        "yaml: line 2: test.blocks: expected a list, found a mapping\n"}},
      {"a block of the wrong shape",
       {"test", "push", "login"},
       [&] {
         wt_.WriteTestFile("login",
                           "test:\n    blocks:\n        - type: step\n        - type: [tap]\n");
       },
       {"yaml: line 4: test.blocks[1].type: expected text, found a list\n"}},
      {"an unknown workflow",
       {"workflow", "run", "No Such Workflow"},
       nullptr,
       {"workflow \"No Such Workflow\" not found", "Error: workflow not found\n"},
       {"Hint: Run 'tamso workflow list' to see all available workflows."}},
      {"a shell completion does not know",
       {"completion", "tcsh"},
       nullptr,
       {"Error: invalid argument \"tcsh\" for \"tamso completion\": it takes one of bash, zsh, "
        "fish, powershell\n"}},
      {"a long error page",
       {"test", "remote"},
       [&] { svc_.On("GET", "/api/v1/tests/get_simple_tests", Reply::Html(500, page)); },
       {"Internal Server Error Internal...\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup) c.setup();
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    for (const std::string& s : c.said)
      EXPECT_THAT(r.err, HasSubstr(s)) << r.Describe();
    for (const std::string& s : c.once)
      EXPECT_EQ(CountOccurrences(r.err, s), 1u) << s << "\n" << r.Describe();
    for (const char* foreign : {"strconv", "time: ", "unmarshal", "!!", "config.Test",
                                "test not found", "Ser...", "[]interface"}) {
      EXPECT_THAT(r.err, Not(HasSubstr(foreign))) << r.Describe();
    }
  }
}

}  // namespace
}  // namespace tamso::harness
