// The interactive device choice on the terminal it is started on: asks for a
// device for test "t-1" of the service at TAMSO_BACKEND_URL, then prints
// "chosen <model>|<os version>" or "failed: <error>".
#include <iostream>

#include "api/client.h"
#include "cli/command.h"
#include "cmd/run_options.h"

using namespace tamso;

int main() {
  api::Client client = api::NewClientWithDevMode("key-1", false);
  cli::Command command{cli::CommandSpec{}};
  // The flag values play no part once the choice is interactive.
  auto got = cmd::resolveDeviceSelection(command, "t-1", client, true, "Flag Model", "1.0");
  if (!got.ok()) {
    std::cout << "failed: " << got.error().text() << std::endl;
    return 1;
  }
  std::cout << "chosen " << got->Model << "|" << got->OsVersion << std::endl;
  return 0;
}
