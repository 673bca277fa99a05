// The records of the two status tools: setup_status (credentials and project
// setup together, with the one remedy) and auth_status (who the credentials
// belong to).
#pragma once

#include <optional>
#include <string>

#include "base/json/declare.h"
#include "mcp/auth_state.h"
#include "mcp/remediation.h"

namespace tamso::mcp {

struct SetupStatusInput {};
TAMSO_JSON_RECORD_DECLARE(SetupStatusInput);

struct SetupStatusOutput {
  bool Ready = false;
  std::string AuthState;
  std::string ProjectState;
  std::string Environment;  // "cloud" or "local"
  SetupEnvironmentSignals Signals;
  std::string ProjectDirectory;
  std::optional<mcp::Remediation> Remediation;
  // Where the key in force came from, when authenticated.
  std::string KeySource;
  // What could not be read of the credential sources, and what to do.
  std::string AuthError;
};
TAMSO_JSON_RECORD_DECLARE(SetupStatusOutput);

struct AuthStatusInput {};
TAMSO_JSON_RECORD_DECLARE(AuthStatusInput);

struct AuthStatusOutput {
  bool Authenticated = false;
  // Where the credentials stand: none, unchecked, accepted, rejected or
  // expired.
  std::string SignIn = "none";
  // What is wrong and how to sign in, when the credentials do not sign in.
  std::string Message;
  std::string Email;
  std::string UserID;
  std::string OrgID;
  std::string OrgName;
  std::string AuthMethod;
};
TAMSO_JSON_RECORD_DECLARE(AuthStatusOutput);

}  // namespace tamso::mcp
