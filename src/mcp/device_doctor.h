// The device doctor: a report of the credentials, the active session, its
// worker and device, and the server's own settings, with what to do next.
// Private to mcp.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/declare.h"
#include "mcp/next_step.h"

namespace tamso::mcp::protocol {
struct CallRequest;
}

namespace tamso::mcp {

class Server;

struct DeviceDoctorInput {};
TAMSO_JSON_RECORD_DECLARE(DeviceDoctorInput);

// One row: status "pass", "fail", "none" or "info".
struct DiagnosticCheck {
  std::string Name;
  std::string Status;
  std::string Detail;
  std::string Fix;

  bool operator==(const DiagnosticCheck&) const = default;
};
TAMSO_JSON_RECORD_DECLARE(DiagnosticCheck);

struct DeviceDoctorOutput {
  std::vector<DiagnosticCheck> Checks;
  bool AllPassed = false;
  std::vector<std::string> TroubleshootTips;
  std::vector<NextStep> NextSteps;
};
TAMSO_JSON_RECORD_DECLARE(DeviceDoctorOutput);

// Never fails: every problem is a row marked "fail" or "none". Reads the
// environment and the file system on every call; never shows the API key.
DeviceDoctorOutput handleDeviceDoctor(Server& server, const base::Context& ctx,
                                      const protocol::CallRequest* req,
                                      const DeviceDoctorInput& in);

}  // namespace tamso::mcp
