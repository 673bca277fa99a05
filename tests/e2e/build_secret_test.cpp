// `tamso build secret set|list|delete` through the real binary against the
// stand-in's organisation launch variables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_launch_vars.h"
#include "support/fake_service.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

class BuildSecretTest : public TamsoTest {
 protected:
  BuildSecretTest() : vars_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", "key-1"}}, .stdin_data = ""};
  }

  FakeLaunchVars vars_;
};

TEST_F(BuildSecretTest, StdinValuesLoseOneLineEnding) {
  struct Case {
    std::string input;
    std::string stored;
  };
  int i = 0;
  for (const Case& c : std::vector<Case>{{"abc\r\n", "abc"},
                                         {"abc\n\n", "abc\n"},
                                         {"abc\r", "abc"},
                                         {"line1\nline2\n", "line1\nline2"},
                                         {" spaced ", " spaced "},
                                         {std::string(524288, 'x'), std::string(524288, 'x')}}) {
    const std::string name = "SECRET_" + std::to_string(i++);
    RunResult r = run({"build", "secret", "set", name, "--stdin"}, {.stdin_data = c.input});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_EQ(vars_.Value(name), c.stored);
    EXPECT_THAT(r.err, HasSubstr("Stored encrypted build secret '" + name + "'"));
    if (c.stored.size() < 100) EXPECT_THAT(r.out + r.err, Not(HasSubstr(c.stored)));
  }
  for (const std::string& bad : {std::string(), std::string("\n")}) {
    RunResult r = run({"build", "secret", "set", "EMPTY", "--stdin"}, {.stdin_data = bad});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("build secret value cannot be empty"));
  }
  RunResult r = run({"build", "secret", "set", "BIG", "--stdin"},
                    {.stdin_data = std::string(524288, 'x') + "\n"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("build secret value must be 512 KB or smaller"));
  EXPECT_FALSE(vars_.Value("EMPTY"));
  EXPECT_FALSE(vars_.Value("BIG"));
}

TEST_F(BuildSecretTest, NamesAndExistingVariables) {
  for (const std::string& ok : {"_X", "a1", " FOO "}) {
    RunResult r = run({"build", "secret", "set", ok, "--stdin"}, {.stdin_data = "v"});
    EXPECT_EQ(r.exit_code, 0) << ok << r.Describe();
  }
  EXPECT_TRUE(vars_.Value("FOO"));
  for (const std::string& bad : {"1ABC", "FOO-BAR", "FOO.BAR", "CAFÉ"}) {
    RunResult r = run({"build", "secret", "set", bad, "--stdin"}, {.stdin_data = "v"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("invalid build secret name \"" + bad +
                                 "\": name must match [A-Za-z_][A-Za-z0-9_]*"));
  }
  const size_t before = svc_.Count("GET", "/api/v1/variables/org_launch_env");
  EXPECT_EQ(before, 3u) << "a refused name asks the service nothing";

  vars_.Add("PLAIN", "visible", false);
  RunResult r = run({"build", "secret", "set", "PLAIN", "--stdin"}, {.stdin_data = "new"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("\"PLAIN\" exists as a non-secret launch variable; rename it or "
                               "make it secret before using it as a build secret"));
  EXPECT_EQ(vars_.Value("PLAIN"), "visible");
  r = run({"build", "secret", "delete", "PLAIN", "--force"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(vars_.Find("PLAIN"));

  vars_.Add("SIGNING", "old", true, "Keystore password");
  r = run({"--json", "build", "secret", "set", "SIGNING", "--stdin"}, {.stdin_data = "rotated"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(vars_.Value("SIGNING"), "rotated");
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["name"], "SIGNING");
  EXPECT_EQ(doc["description"], "Keystore password");
  EXPECT_FALSE(doc.contains("value"));
  EXPECT_THAT(r.out, Not(HasSubstr("rotated")));
}

TEST_F(BuildSecretTest, PromptedValueIsReadBeforeCredentials) {
  PtySession term(TamsoBinary(), {.args = {"build", "secret", "set", "TOKEN"},
                                  .service = &svc_,
                                  .unset = {"TAMSO_API_KEY"},
                                  .pty = true});
  ASSERT_TRUE(term.WaitForText("Value for TOKEN:")) << term.Output();
  term.Send("hunter2" + keys::kEnter);
  RunResult r = term.Wait();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("not authenticated"));
  EXPECT_THAT(r.out, Not(HasSubstr("hunter2"))) << "the value is not echoed";
  EXPECT_EQ(vars_.size(), 0u);

  RunResult piped = run({"build", "secret", "set", "TOKEN"});
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_THAT(piped.err,
              HasSubstr("no answer to \"Value for TOKEN:\" (standard input is not a terminal): "
                        "use --stdin to read the value from standard input"));
}

TEST_F(BuildSecretTest, ListShowsNamesOnly) {
  RunResult r = run({"--json", "build", "secret", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(json::parse(r.out), json({{"secrets", json::array()}}));
  r = run({"build", "secret", "list"});
  EXPECT_THAT(r.err, HasSubstr("No encrypted build secrets found"));

  vars_.Add("b", "value-b", true);
  vars_.Add("A", "value-A", true, "first", 2);
  vars_.Add("a", "value-a", true);
  vars_.Add("PLAIN", "value-plain", false);
  r = run({"--json", "build", "secret", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  ASSERT_EQ(doc["secrets"].size(), 3u);
  EXPECT_EQ(doc["secrets"][0], json({{"name", "A"},
                                     {"description", "first"},
                                     {"updated_at", "2026-12-01T09:00:00Z"},
                                     {"attached_test_count", 2}}));
  EXPECT_EQ(doc["secrets"][1]["name"], "a");
  EXPECT_EQ(doc["secrets"][2]["name"], "b");
  r = run({"build", "secret", "list"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.err, HasSubstr("ATTACHED TESTS"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("value-")));
  EXPECT_THAT(r.err, Not(HasSubstr("PLAIN")));
}

TEST_F(BuildSecretTest, DeleteAsksUnlessForced) {
  vars_.Add("SHARED", "v", true, "", 3);
  RunResult r = run({"build", "secret", "delete", "SHARED"},
                    {.pty = true, .cols = 200, .steps = {{"[y/N]", keys::kEnter}}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Deleting this shared secret also detaches it from 3 test(s)"));
  EXPECT_THAT(r.out, HasSubstr("Delete encrypted build secret \"SHARED\"?"));
  EXPECT_THAT(r.out, HasSubstr("Cancelled"));
  EXPECT_TRUE(vars_.Find("SHARED"));

  r = run({"build", "secret", "delete", "SHARED", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, Not(HasSubstr("detaches it")));
  EXPECT_THAT(r.err, HasSubstr("Deleted encrypted build secret 'SHARED'"));
  EXPECT_THAT(r.err, HasSubstr("Detached from 3 test(s)"));
  EXPECT_FALSE(vars_.Find("SHARED"));

  r = run({"build", "secret", "delete", "SHARED", "--force"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("build secret \"SHARED\" not found"));
}

}  // namespace
}  // namespace tamso::harness
