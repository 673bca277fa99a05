// Detection of the AI coding agent that runs the program, from its
// environment variables.
#pragma once

#include <string>

namespace tamso::agentinfo {

struct AgentInfo {
  std::string Name;        // "codex", "cursor", "claude_code"; empty when none
  std::string SessionID;   // the agent's session or thread id, when it has one
  std::string Originator;  // a finer origin the agent reports
  bool Remote = false;     // the agent runs in the cloud

  bool operator==(const AgentInfo&) const = default;
};

// Reads the environment afresh at each call.
AgentInfo Detect();

}  // namespace tamso::agentinfo
