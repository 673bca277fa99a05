/*
 * Checks Detect against a table of environments. For each row an AgentEnv clears the listed agent
 * variables, sets the row's own and puts the earlier values back when the row ends, so rows do not
 * affect one another and tests started from within an agent give the same outcome.
 */
#include "agentinfo/agentinfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace tamso::agentinfo {
namespace {

// A variable used by a case has to be listed here, because only listed ones are cleared beforehand
// and restored afterwards.
const char* const kVariables[] = {
    "CODEX_SHELL",        "CODEX_CI",
    "CODEX_THREAD_ID",    "CODEX_INTERNAL_ORIGINATOR_OVERRIDE",
    "CURSOR_AGENT",       "CURSOR_EXTENSION_HOST_ROLE",
    "CLAUDE_CODE_REMOTE", "CLAUDECODE",
};

// Sets exactly the given agent variables for its lifetime.
class AgentEnv {
 public:
  explicit AgentEnv(const std::map<std::string, std::string>& values) {
    for (const char* name : kVariables) {
      const char* v = getenv(name);
      // The value is copied at once, since the pointer from getenv may not survive the unsetenv
      // that follows. An empty optional records a variable that was not set, which is different
      // from one set to empty text.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
    for (const auto& [name, value] : values)
      setenv(name.c_str(), value.c_str(), 1);
  }
  ~AgentEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AgentInfoTest, DetectsTheAgentFromTheEnvironment) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    AgentInfo want;
  };
  // The expected values are name, session ID, originator and remote. Blanks are treated
  // differently by variable: CODEX_SHELL of two blanks counts, CODEX_THREAD_ID of three does not,
  // and CURSOR_AGENT has to be exactly "1", so " 1" finds nothing. Rows with two agents fix the
  // order: codex before cursor, cursor before claude_code.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"codex shell", {{"CODEX_SHELL", "1"}}, {"codex", "", "", false}},
      {"codex shell of blanks counts", {{"CODEX_SHELL", "  "}}, {"codex", "", "", false}},
      {"codex ci with thread and originator",
       {{"CODEX_CI", "1"},
        {"CODEX_THREAD_ID", " t-42 "},
        {"CODEX_INTERNAL_ORIGINATOR_OVERRIDE", " vscode\n"}},
       {"codex", "t-42", "vscode", false}},
      {"codex thread alone", {{"CODEX_THREAD_ID", "t-1"}}, {"codex", "t-1", "", false}},
      {"codex thread of blanks does not count", {{"CODEX_THREAD_ID", "   "}}, {}},
      {"codex wins over cursor",
       {{"CODEX_CI", "1"}, {"CURSOR_AGENT", "1"}},
       {"codex", "", "", false}},
      {"cursor",
       {{"CURSOR_AGENT", "1"}, {"CURSOR_EXTENSION_HOST_ROLE", " agent-exec "}},
       {"cursor", "", "agent-exec", false}},
      {"cursor true is not cursor", {{"CURSOR_AGENT", "true"}}, {}},
      {"cursor blank one is not cursor", {{"CURSOR_AGENT", " 1"}}, {}},
      {"remote claude code",
       {{"CLAUDE_CODE_REMOTE", "true"}, {"CLAUDECODE", "1"}},
       {"claude_code", "", "", true}},
      {"remote in capitals is not remote",
       {{"CLAUDE_CODE_REMOTE", "TRUE"}, {"CLAUDECODE", "1"}},
       {"claude_code", "", "", false}},
      {"remote in capitals alone", {{"CLAUDE_CODE_REMOTE", "TRUE"}}, {}},
      {"claude code", {{"CLAUDECODE", "1"}}, {"claude_code", "", "", false}},
      {"cursor wins over claude",
       {{"CURSOR_AGENT", "1"}, {"CLAUDECODE", "1"}},
       {"cursor", "", "", false}},
      {"empty values are unset", {{"CODEX_SHELL", ""}, {"CODEX_CI", ""}, {"CLAUDECODE", ""}}, {}},
  };
  for (const Case& c : cases) {
    AgentEnv env(c.env);
    const AgentInfo got = Detect();
    EXPECT_EQ(got, c.want) << c.name << ": got " << got.Name << "/" << got.SessionID << "/"
                           << got.Originator << "/" << got.Remote;
  }
}

}  // namespace
}  // namespace tamso::agentinfo
